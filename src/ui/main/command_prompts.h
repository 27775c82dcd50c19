#pragma once
// The main window's small questions, through Prompts(), and the guard that reports a failed command.
#include <QString>

#include "platform/failure_report.h"

class QWidget;

namespace kelvane {

// Plays the question sound, then asks message with Yes and No; true exactly when Yes was chosen.
bool ConfirmYesNo(QWidget* parent, const QString& message);
// A plain message with one OK button under the application's title.
void ShowPlainMessage(QWidget* parent, const QString& message);
// Runs a command; a failure it raises ends it and goes to the general error report.
template <class F>
void RunCommand(QWidget* parent, F&& command) {
  try {
    command();
  } catch (const std::exception& failure) {
    ReportFailure(parent, failure);
  }
}

}  // namespace kelvane
