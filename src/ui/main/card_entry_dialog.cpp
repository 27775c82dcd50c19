#include "ui/main/card_entry_dialog.h"

#include "ui/main/field_edit.h"

namespace kelvane {

CardEntryDialog::CardEntryDialog(DataSetSource& source, const Settings& settings, QWidget* parent)
    : EntryDialog(source, settings, QStringLiteral("Credit Card Properties"), 16, parent) {
  setObjectName(QStringLiteral("frmCCProp"));
  descriptionEdit = AddBox(0, 0, 2, "dbdtDesc", "Description", QStringLiteral("&Description"), 211);
  cardNumberEdit = AddBox(1, 0, 2, "dbdtCardNo", "Number", QStringLiteral("&Card #"), 211);
  expirationDateEdit = AddBox(2, 0, 1, "dbdtExpDate", "Expiration", QStringLiteral("&Expiration Date"), 105);
  pinEdit = AddBox(2, 1, 1, "dbdtPin", "Pin", QStringLiteral("&PIN #"), 92);
  customerServiceEdit =
      AddBox(3, 0, 2, "dbdtCustSvc", "CustSvcPhone", QStringLiteral("&Customer Service Phone"), 211);
  user1Edit = AddBox(4, 0, 2, "dbdtUser1", "User1", QStringLiteral("User &1"), 211);
  user2Edit = AddBox(5, 0, 2, "dbdtUser2", "User2", QStringLiteral("User &2"), 211);
  FinishPages();
  MaskSecret(pinEdit);
}

}  // namespace kelvane
