/*
 * Turns the two-box password form into a single question with a limited number of tries. The
 * constructor strips the second box and takes over the OK button; each click then accepts, stays
 * open or ends with Abort.
 */
#include "ui/prompts/get_password_form.h"

#include <QLineEdit>
#include <QPushButton>

#include "platform/user_prompts.h"
#include "storage/password_compare.h"
#include "storage/secure_memory.h"

namespace kelvane {

GetPasswordForm::GetPasswordForm(QWidget* parent) : PasswordForm(parent) {
  setObjectName(QStringLiteral("frmGetPwd"));
  HideDoubleCheck();
  okButton->setEnabled(true);
  Tries = 3;
  // The base form's OK closes at once; left connected, it would accept a wrong password.
  disconnect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(okButton, &QPushButton::clicked, this, &GetPasswordForm::OkButtonClick);
  FitToDesign(QSize(346, 73));
}

void GetPasswordForm::OkButtonClick() {
  std::string typed = TypedPassword();
  // AcceptsPassword decides when set, and ExpectedPassword is then not compared. Tries runs 3, 2,
  // 1, 0, and 0 closes the form.
  const bool accepted = AcceptsPassword ? AcceptsPassword(typed) : SamePassword(typed, ExpectedPassword);
  WipeMemory(typed.data(), typed.size());
  if (accepted) {
    accept();
    return;
  }
  Prompts().Message(this, QStringLiteral("Error"), QStringLiteral("You have entered an invalid password."),
                    MsgIcon::Error, MsgButtons::OK);
  --Tries;
  passwordEdit->selectAll();
  passwordEdit->setFocus();
  if (Tries <= 0)
    done(Abort);
  else
    setResult(0);  // stays open for another try
}

}  // namespace kelvane
