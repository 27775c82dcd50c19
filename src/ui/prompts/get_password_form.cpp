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
  btnOK->setEnabled(true);
  Tries = 3;
  disconnect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnOK, &QPushButton::clicked, this, &GetPasswordForm::btnOKClick);
  FitToDesign(QSize(346, 73));
}

void GetPasswordForm::btnOKClick() {
  std::string typed = TypedPassword();
  const bool accepted = AcceptsPassword ? AcceptsPassword(typed) : SamePassword(typed, ExpectedPassword);
  WipeMemory(typed.data(), typed.size());
  if (accepted) {
    accept();
    return;
  }
  Prompts().Message(this, QStringLiteral("Error"), QStringLiteral("You have entered an invalid password."),
                    MsgIcon::Error, MsgButtons::OK);
  --Tries;
  edtPassword->selectAll();
  edtPassword->setFocus();
  if (Tries <= 0)
    done(Abort);
  else
    setResult(0);  // stays open for another try
}

}  // namespace kelvane
