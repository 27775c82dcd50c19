#pragma once
// CardEntryDialog: "Credit Card Properties", the dialog that edits the current credit-card entry.
#include "ui/main/entry_dialog.h"

namespace kelvane {

class CardEntryDialog : public EntryDialog {
  Q_OBJECT

 public:
  // Bound to source: the vault document's cardSource.
  CardEntryDialog(DataSetSource& source, const Settings& settings, QWidget* parent = nullptr);

  FieldEdit* descriptionEdit;
  FieldEdit* cardNumberEdit;
  FieldEdit* expirationDateEdit;
  FieldEdit* pinEdit;
  FieldEdit* customerServiceEdit;
  FieldEdit* user1Edit;
  FieldEdit* user2Edit;
};

}  // namespace kelvane
