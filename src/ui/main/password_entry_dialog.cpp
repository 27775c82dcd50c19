#include "ui/main/password_entry_dialog.h"

#include <QEvent>
#include <QPushButton>

#include "storage/dataset.h"
#include "ui/prompts/cp1252_validator.h"
#include "ui/main/command_prompts.h"
#include "ui/main/field_edit.h"
#include "ui/main/password_generator_dialog.h"

namespace kelvane {

PasswordEntryDialog::PasswordEntryDialog(DataSetSource& source, const Settings& settings, QWidget* parent)
    : EntryDialog(source, settings, QStringLiteral("Password Item Properties"), 14, parent) {
  setObjectName(QStringLiteral("frmPwdProp"));
  dbdtDesc = AddBox(0, 0, 2, "dbdtDesc", "Description", QStringLiteral("&Description:"), 244);
  dbdtAccount = AddBox(1, 0, 1, "dbdtAccount", "Account", QStringLiteral("&Account:"), 112);
  dbdtPassword = AddBox(1, 1, 1, "dbdtPassword", "Password", QStringLiteral("&Password:"), 124);
  dbdtURL = AddBox(2, 0, 2, "dbdtURL", "URL", QStringLiteral("&URL:"), 244);
  dbdtUser1 = AddBox(3, 0, 2, "dbdtUser1", "User1", QStringLiteral("User &1:"), 244);
  dbdtUser2 = AddBox(4, 0, 2, "dbdtUser2", "User2", QStringLiteral("User &2:"), 244);
  dbdtCustomer = AddBox(5, 0, 2, "dbdtCustomer", "CustomerID", QStringLiteral("User &3:"), 244);
  dbdtLastAccessed = AddBox(6, 0, 1, "dbdtLastAccessed", "LastAccessed", QStringLiteral("&Last Accessed:"), 96);

  // The "..." button sits over the right end of the password box.
  btnGenPwd = new QPushButton(QStringLiteral("..."), dbdtPassword);
  btnGenPwd->setObjectName(QStringLiteral("btnGenPwd"));
  btnGenPwd->setToolTip(QStringLiteral("Generate a new password"));
  btnGenPwd->setCursor(Qt::ArrowCursor);
  btnGenPwd->setAutoDefault(false);
  btnGenPwd->setFixedSize(16, 18);
  dbdtPassword->setTextMargins(0, 0, btnGenPwd->width(), 0);
  dbdtPassword->installEventFilter(this);
  connect(btnGenPwd, &QPushButton::clicked, this, [this] { RunCommand(this, [this] { btnGenPwdClick(); }); });

  FinishPages();
  InsertInFocusOrder(dbdtPassword, btnGenPwd);
  MaskSecret(dbdtPassword, btnGenPwd->width());
}

void PasswordEntryDialog::btnGenPwdClick() {
  DataField* field = dbdtPassword->Field();
  const int width = field && field->Size() > 0 ? field->Size() : DefaultMaxPasswordLength;
  if (const std::optional<QString> password = ShowPasswordGenerator(this, width)) {
    ClientDataSet* table = DataSet();
    if (table->State() != dsEdit && table->State() != dsInsert) table->Edit();
    table->FieldByName("Password").SetAsString(Cp1252Validator::ToCp1252(*password));
  }
  dbdtPassword->setFocus(Qt::OtherFocusReason);
}

bool PasswordEntryDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dbdtPassword && event->type() == QEvent::Resize) {
    const QRect box = dbdtPassword->rect();
    btnGenPwd->move(box.right() - btnGenPwd->width() - 1, (box.height() - btnGenPwd->height()) / 2);
  }
  return EntryDialog::eventFilter(watched, event);
}

}  // namespace kelvane
