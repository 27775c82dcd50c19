#pragma once
// PasswordEntryDialog: "Password Item Properties", the dialog that edits the current password entry.
#include "ui/main/entry_dialog.h"

namespace kelvane {

class PasswordEntryDialog : public EntryDialog {
  Q_OBJECT

 public:
  // Bound to source: the vault document's dtsrcPwd.
  PasswordEntryDialog(DataSetSource& source, const Settings& settings, QWidget* parent = nullptr);

  FieldEdit* dbdtDesc;
  FieldEdit* dbdtAccount;
  FieldEdit* dbdtPassword;
  QPushButton* btnGenPwd;
  FieldEdit* dbdtURL;
  FieldEdit* dbdtUser1;
  FieldEdit* dbdtUser2;
  FieldEdit* dbdtCustomer;
  FieldEdit* dbdtLastAccessed;

  // Fills the password from the password generator when it closes with OK.
  void btnGenPwdClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kelvane
