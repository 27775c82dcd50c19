#pragma once
// PasswordEntryDialog: "Password Item Properties", the dialog that edits the current password entry.
#include "ui/main/entry_dialog.h"

namespace kelvane {

class PasswordEntryDialog : public EntryDialog {
  Q_OBJECT

 public:
  // Bound to source: the vault document's passwordSource.
  PasswordEntryDialog(DataSetSource& source, const Settings& settings, QWidget* parent = nullptr);

  FieldEdit* descriptionEdit;
  FieldEdit* accountEdit;
  FieldEdit* passwordEdit;
  QPushButton* generatePasswordButton;
  FieldEdit* urlEdit;
  FieldEdit* user1Edit;
  FieldEdit* user2Edit;
  FieldEdit* customerIdEdit;
  FieldEdit* lastAccessedEdit;

  // Fills the password from the password generator when it closes with OK.
  void GeneratePasswordButtonClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kelvane
