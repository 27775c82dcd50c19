#pragma once
// CardEntryDialog: "Credit Card Properties", the dialog that edits the current credit-card entry.
#include "ui/main/entry_dialog.h"

namespace kelvane {

class CardEntryDialog : public EntryDialog {
  Q_OBJECT

 public:
  // Bound to source: the vault document's dtsrcCards.
  CardEntryDialog(DataSetSource& source, const Settings& settings, QWidget* parent = nullptr);

  FieldEdit* dbdtDesc;
  FieldEdit* dbdtCardNo;
  FieldEdit* dbdtExpDate;
  FieldEdit* dbdtPin;
  FieldEdit* dbdtCustSvc;
  FieldEdit* dbdtUser1;
  FieldEdit* dbdtUser2;
};

}  // namespace kelvane
