#pragma once
// TfrmPwdProp: "Password Item Properties", the dialog that edits the current password entry.
#include "ui/main/entry_prop_dialog.h"

namespace kelvane {

class TfrmPwdProp : public TEntryPropDialog {
  Q_OBJECT

 public:
  // Bound to source; without one, to the vault document's password entries (dtsrcPwd).
  explicit TfrmPwdProp(QWidget* parent = nullptr, TDataSource* source = nullptr);

  TDBEdit* dbdtDesc;
  TDBEdit* dbdtAccount;
  TDBEdit* dbdtPassword;
  QPushButton* btnGenPwd;
  TDBEdit* dbdtURL;
  TDBEdit* dbdtUser1;
  TDBEdit* dbdtUser2;
  TDBEdit* dbdtCustomer;
  TDBEdit* dbdtLastAccessed;

  // Fills the password from the password generator when it closes with OK.
  void btnGenPwdClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kelvane
