#include "ui/main/card_entry_dialog.h"

#include "ui/main/field_edit.h"

namespace kelvane {

CardEntryDialog::CardEntryDialog(DataSetSource& source, const Settings& settings, QWidget* parent)
    : EntryDialog(source, settings, QStringLiteral("Credit Card Properties"), 16, parent) {
  setObjectName(QStringLiteral("frmCCProp"));
  dbdtDesc = AddBox(0, 0, 2, "dbdtDesc", "Description", QStringLiteral("&Description"), 211);
  dbdtCardNo = AddBox(1, 0, 2, "dbdtCardNo", "Number", QStringLiteral("&Card #"), 211);
  dbdtExpDate = AddBox(2, 0, 1, "dbdtExpDate", "Expiration", QStringLiteral("&Expiration Date"), 105);
  dbdtPin = AddBox(2, 1, 1, "dbdtPin", "Pin", QStringLiteral("&PIN #"), 92);
  dbdtCustSvc = AddBox(3, 0, 2, "dbdtCustSvc", "CustSvcPhone", QStringLiteral("&Customer Service Phone"), 211);
  dbdtUser1 = AddBox(4, 0, 2, "dbdtUser1", "User1", QStringLiteral("User &1"), 211);
  dbdtUser2 = AddBox(5, 0, 2, "dbdtUser2", "User2", QStringLiteral("User &2"), 211);
  FinishPages();
  MaskSecret(dbdtPin);
}

}  // namespace kelvane
