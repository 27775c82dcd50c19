/*
 * Wraps Prompts() in two fixed forms of message box.
 */
#include "ui/main/command_prompts.h"

#include "platform/user_prompts.h"

namespace kelvane {

// The sound comes before the box; any result other than Yes counts as a refusal.
bool ConfirmYesNo(QWidget* parent, const QString& message) {
  Prompts().Beep();
  return Prompts().Message(parent, QStringLiteral("Confirm"), message, MsgIcon::Question, MsgButtons::YesNo) ==
         MsgResult::Yes;
}

void ShowPlainMessage(QWidget* parent, const QString& message) {
  Prompts().Message(parent, ApplicationTitle(), message, MsgIcon::None, MsgButtons::OK);
}

}  // namespace kelvane
