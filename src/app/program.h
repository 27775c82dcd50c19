#pragma once
// The tray program from start to end: the application object, the vault document, the tray form,
// one program per user, the message loop and the program's end in its order.
#include <QStringList>

namespace kelvane {

class TfrmSplash;
class TMainWindowHost;

// What a start asks of the program: the optional first switch and a vault file after it.
struct ProgramRequest {
  QString Switch;    // "-p", "-d" or empty
  QString FileName;  // absolute; empty when none was named
};

// arguments without the program's name; a relative file name is taken from folder.
ProgramRequest ParseRequest(const QStringList& arguments, const QString& folder);

// Runs a request handed over by a later start: the vault file named is opened as if chosen with
// Open (the main window is shown first, asking for the master password as a tray click does);
// without a file the main window is shown.
void RunRequest(const ProgramRequest& request, TfrmSplash& tray, TMainWindowHost& mainWindow);

// The program's entry; returns the process's exit code.
int RunProgram(int argc, char** argv);

}  // namespace kelvane
