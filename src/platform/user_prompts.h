#pragma once
// Every modal question the program asks goes through UserPrompts: Qt dialogs in the program, a scripted
// double in tests (tests/support/scripted_prompts.h) that records what was asked and gives chosen answers.
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;
class QPrinter;

namespace kelvane {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { OK, YesNo, YesNoCancel, SaveDiscardCancel };
enum class MsgResult { OK, Yes, No, Cancel, Save, Discard };

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;

  // A message box with the given title, text, icon and buttons; the answer the user gave.
  virtual MsgResult Message(QWidget* parent, const QString& title, const QString& text, MsgIcon icon,
                            MsgButtons buttons) = 0;
  // File dialogs: the chosen file, or an empty text when cancelled. filter uses Qt's "Name (*.ext);;..." form;
  // selectedFilter, when given, receives the filter the user chose (where the file's type depends on it).
  virtual QString OpenFileName(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter, QString* selectedFilter = nullptr) = 0;
  virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter, const QString& defaultSuffix,
                               QString* selectedFilter = nullptr) = 0;
  // The print dialog for printer; true when the user chose to print.
  virtual bool PrintDialog(QWidget* parent, QPrinter& printer) = 0;
  // Runs one of our own modal dialogs (dialog.exec() in the program) and returns its result code.
  virtual int Exec(QDialog& dialog) = 0;
  // The question sound before a Yes/No question, where the platform has one.
  virtual void Beep() = 0;
};

// The process-wide prompts; Qt dialogs unless a test installed its double.
UserPrompts& Prompts();
// Installs prompts (not owned) for the process; nullptr restores the Qt dialogs.
void SetPrompts(UserPrompts* prompts);

}  // namespace kelvane
