#pragma once
// TfrmCCProp: "Credit Card Properties", the dialog that edits the current credit-card entry.
#include "ui/main/entry_prop_dialog.h"

namespace kelvane {

class TfrmCCProp : public TEntryPropDialog {
  Q_OBJECT

 public:
  // Bound to source; without one, to the vault document's card entries (dtsrcCards).
  explicit TfrmCCProp(QWidget* parent = nullptr, TDataSource* source = nullptr);

  TDBEdit* dbdtDesc;
  TDBEdit* dbdtCardNo;
  TDBEdit* dbdtExpDate;
  TDBEdit* dbdtPin;
  TDBEdit* dbdtCustSvc;
  TDBEdit* dbdtUser1;
  TDBEdit* dbdtUser2;
};

}  // namespace kelvane
