#pragma once
// TfrmGetPwd: asks for the existing master password, three tries per showing.
#include "storage/prompts/password_form.h"

namespace kelvane {

class TfrmGetPwd : public TfrmPassword {
  Q_OBJECT

 public:
  explicit TfrmGetPwd(QWidget* parent = nullptr);

 private:
  // OK accepts the expected password; a wrong one costs a try, and the last try closes with Abort.
  void btnOKClick();
};

}  // namespace kelvane
