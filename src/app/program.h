#pragma once
// The tray program from start to end: the application object, the vault document, the tray form,
// one program per user, the message loop and the program's end in its order.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QSocketNotifier;

namespace kelvane {

class TrayForm;
class MainWindowHost;
class RecoveryWriter;

// What a start asks of the program: the optional first switch and a vault file after it.
struct ProgramRequest {
  QString Switch;    // "-p", "-d" or empty
  QString FileName;  // absolute; empty when none was named
};

// arguments without the program's name; a relative file name is taken from folder.
ProgramRequest ParseRequest(const QStringList& arguments, const QString& folder);

// Marks an unsaved vault in the main window's caption and the tray icon's tip, as the recovery
// writer learns that the vault went from saved to unsaved or back.
void ShowUnsavedChanges(RecoveryWriter& recovery, MainWindowHost& mainWindow, const QPointer<TrayForm>& tray);

// The first argument that begins with '-' and is neither -p nor -d; empty when there is none.
// Such a command line is refused, whatever else it holds.
QString UnknownOption(const QStringList& arguments);

// Runs a request handed over by a later start: the vault file named is opened as if chosen with
// Open (the main window is shown first, asking for the master password as a tray click does);
// without a file the main window is shown.
void RunRequest(const ProgramRequest& request, TrayForm& tray, MainWindowHost& mainWindow);

// The requests later starts hand over (and the start's own), run one at a time once the program is
// free: no modal dialog open and the tray's open flow not running. Run inside a dialog's loop, a
// request would replace the vault under the dialog, which would then edit the new vault.
class HandOverQueue final : public QObject {
 public:
  HandOverQueue(TrayForm& tray, MainWindowHost& mainWindow);
  ~HandOverQueue() override;

  void Receive(const ProgramRequest& request);
  // A request as the single-instance server delivers it.
  void Receive(const QStringList& handed);
  bool Pending() const { return !pending_.isEmpty(); }

 protected:
  // Watches for windows hiding while requests wait: a modal dialog's end may free the program.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Free() const;
  void RunWhenFree();
  void Watch(bool on);

  QPointer<TrayForm> tray_;
  MainWindowHost& mainWindow_;
  QList<ProgramRequest> pending_;
  bool running_ = false;
  bool watching_ = false;
  bool checkQueued_ = false;
};

// Posts what each open entry dialog holds as its OK would post it and closes it; a row that cannot
// be posted is dropped, as Cancel would.
void PostOpenEntryDialogs();

// Ends the program: what an open entry dialog holds is posted as its OK would post it (a row that
// cannot be posted is dropped, as Cancel would), then the message loops end and program end
// follows, which saves.
void EndProgram();

// While it lives, SIGTERM, SIGINT and SIGHUP (logout, shutdown, kill) end the program through
// EndProgram; the previous handling comes back when it goes.
class EndSignals final {
 public:
  EndSignals();
  ~EndSignals();
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

// The program's entry; returns the process's exit code.
int RunProgram(int argc, char** argv);

}  // namespace kelvane
