/*
 * Shows a password form and turns its result into true, false or an exception.
 */
#include "storage/prompts/password_dlg.h"

#include "platform/user_prompts.h"
#include "storage/errors.h"
#include "storage/prompts/get_password_form.h"

namespace kelvane {

TPasswordDlg::TPasswordDlg(QObject* parent) : QObject(parent) {}

std::unique_ptr<TfrmPassword> TPasswordDlg::FormClass() const { return std::make_unique<TfrmGetPwd>(); }

bool TPasswordDlg::Execute() {
  std::unique_ptr<TfrmPassword> dialog = FormClass();
  // Password is both input and output: the expected password before, the typed text after
  // acceptance; otherwise it stays unchanged.
  dialog->ExpectedPassword = Password;
  dialog->setWindowTitle(MasterPasswordCaption(FileName));
  const int result = Prompts().Exec(*dialog);
  if (result == QDialog::Accepted) {
    Password = dialog->TypedPassword();
    return true;
  }
  // Any result other than Accepted or Abort counts as cancelled.
  if (result == TfrmPassword::Abort) throw EInvalidPassword("Invalid password");
  return false;
}

}  // namespace kelvane
