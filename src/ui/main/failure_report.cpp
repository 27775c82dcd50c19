/*
 * Shows an exception's text, read as UTF-8, in an error box, with a fixed title when the
 * application has no display name.
 */
#include "ui/main/failure_report.h"

#include <QApplication>

#include "platform/user_prompts.h"

namespace kelvane {

void ReportFailure(QWidget* parent, const std::exception& failure) {
  QString title = QApplication::applicationDisplayName();
  if (title.isEmpty()) title = QStringLiteral("Kelvane");
  Prompts().Message(parent, title, QString::fromUtf8(failure.what()), MsgIcon::Error, MsgButtons::OK);
}

}  // namespace kelvane
