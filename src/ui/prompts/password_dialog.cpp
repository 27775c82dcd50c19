/*
 * Runs the form that FormClass makes, hands it the password or check to judge by, and turns its
 * result into true, false or an exception. A derived class can swap the form and keep this
 * handling.
 */
#include "ui/prompts/password_dialog.h"

#include "platform/user_prompts.h"
#include "storage/errors.h"
#include "storage/secure_memory.h"
#include "ui/prompts/get_password_form.h"

namespace kelvane {

PasswordDialog::PasswordDialog(QObject* parent) : QObject(parent) {}

std::unique_ptr<PasswordForm> PasswordDialog::FormClass() const { return std::make_unique<GetPasswordForm>(); }

bool PasswordDialog::Execute() {
  std::unique_ptr<PasswordForm> dialog = FormClass();
  dialog->ExpectedPassword = Password;
  dialog->AcceptsPassword = Check;
  dialog->setWindowTitle(MasterPasswordCaption(FileName));
  const int result = Prompts().Exec(*dialog);
  if (result == QDialog::Accepted) {
    // Wiped before the assignment, which may release the old buffer with its text still in it.
    WipeMemory(Password.data(), Password.size());
    Password = dialog->TypedPassword();
    return true;
  }
  if (result == PasswordForm::Abort) throw EInvalidPassword("Invalid password");
  return false;
}

}  // namespace kelvane
