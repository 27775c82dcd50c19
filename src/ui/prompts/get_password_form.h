#pragma once
// GetPasswordForm: asks for the existing master password, three tries per showing.
#include "ui/prompts/password_form.h"

namespace kelvane {

class GetPasswordForm : public PasswordForm {
  Q_OBJECT

 public:
  explicit GetPasswordForm(QWidget* parent = nullptr);

 private:
  // OK accepts the expected password; a wrong one costs a try, and the last try closes with Abort.
  void OkButtonClick();
};

}  // namespace kelvane
