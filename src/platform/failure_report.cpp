/*
 * Turns a caught exception into an error box with an OK button, reading its text as UTF-8 and
 * titling it through ApplicationTitle.
 */
#include "platform/failure_report.h"

#include <QGuiApplication>

#include "platform/user_prompts.h"

namespace kelvane {

QString ApplicationTitle() {
  const QString title = QGuiApplication::applicationDisplayName();
  return title.isEmpty() ? QStringLiteral("Kelvane") : title;
}

void ReportFailure(QWidget* parent, const std::exception& failure) {
  Prompts().Message(parent, ApplicationTitle(), QString::fromUtf8(failure.what()), MsgIcon::Error, MsgButtons::OK);
}

}  // namespace kelvane
