#pragma once
// CardEntryDialog: "Credit Card Properties", the dialog that edits the current credit-card entry.
#include "ui/main/entry_dialog.h"

namespace kelvane {

class CardEntryDialog : public EntryDialog {
  Q_OBJECT

 public:
  // Bound to source; without one, to the vault document's card entries (dtsrcCards).
  explicit CardEntryDialog(QWidget* parent = nullptr, DataSetSource* source = nullptr);

  FieldEdit* dbdtDesc;
  FieldEdit* dbdtCardNo;
  FieldEdit* dbdtExpDate;
  FieldEdit* dbdtPin;
  FieldEdit* dbdtCustSvc;
  FieldEdit* dbdtUser1;
  FieldEdit* dbdtUser2;
};

}  // namespace kelvane
