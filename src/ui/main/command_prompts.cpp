#include "ui/main/command_prompts.h"

#include <QApplication>

#include "platform/user_prompts.h"

namespace kelvane {

QString AppTitle() {
  const QString title = QApplication::applicationDisplayName();
  return title.isEmpty() ? QStringLiteral("Kelvane") : title;
}

bool ConfirmYesNo(QWidget* parent, const QString& message) {
  Prompts().Beep();
  return Prompts().Message(parent, QStringLiteral("Confirm"), message, MsgIcon::Question, MsgButtons::YesNo) ==
         MsgResult::Yes;
}

void ShowPlainMessage(QWidget* parent, const QString& message) {
  Prompts().Message(parent, AppTitle(), message, MsgIcon::None, MsgButtons::OK);
}

}  // namespace kelvane
