/*
 * Builds the form for one password entry: a grid of boxes, each tied to a field of the data set,
 * plus a small button laid over the password box. A password from the generator goes into the data
 * set's Password field rather than into the box. The button belongs to no layout, so the event
 * filter places it whenever the box changes size.
 */
#include "ui/main/password_entry_dialog.h"

#include <QEvent>
#include <QPushButton>

#include "storage/dataset.h"
#include "ui/main/command_prompts.h"
#include "ui/main/field_edit.h"
#include "ui/main/password_generator_dialog.h"

namespace kelvane {

PasswordEntryDialog::PasswordEntryDialog(DataSetSource& source, const Settings& settings, QWidget* parent)
    : EntryDialog(source, settings, QStringLiteral("Password Item Properties"), 14, parent) {
  setObjectName(QStringLiteral("frmPwdProp"));
  descriptionEdit = AddBox(0, 0, 2, "dbdtDesc", "Description", QStringLiteral("&Description:"), 244);
  accountEdit = AddBox(1, 0, 1, "dbdtAccount", "Account", QStringLiteral("&Account:"), 112);
  passwordEdit = AddBox(1, 1, 1, "dbdtPassword", "Password", QStringLiteral("&Password:"), 124);
  urlEdit = AddBox(2, 0, 2, "dbdtURL", "URL", QStringLiteral("&URL:"), 244);
  user1Edit = AddBox(3, 0, 2, "dbdtUser1", "User1", QStringLiteral("User &1:"), 244);
  user2Edit = AddBox(4, 0, 2, "dbdtUser2", "User2", QStringLiteral("User &2:"), 244);
  customerIdEdit = AddBox(5, 0, 2, "dbdtCustomer", "CustomerID", QStringLiteral("User &3:"), 244);
  lastAccessedEdit =
      AddBox(6, 0, 1, "dbdtLastAccessed", "LastAccessed", QStringLiteral("&Last Accessed:"), 96);

  // The "..." button sits over the right end of the password box.
  generatePasswordButton = new QPushButton(QStringLiteral("..."), passwordEdit);
  generatePasswordButton->setObjectName(QStringLiteral("btnGenPwd"));
  generatePasswordButton->setToolTip(QStringLiteral("Generate a new password"));
  // Without a cursor of its own the button would inherit the text cursor of the box it sits in.
  generatePasswordButton->setCursor(Qt::ArrowCursor);
  generatePasswordButton->setAutoDefault(false);
  generatePasswordButton->setFixedSize(16, 18);
  // Keeps long passwords from running under the button.
  passwordEdit->setTextMargins(0, 0, generatePasswordButton->width(), 0);
  passwordEdit->installEventFilter(this);
  connect(generatePasswordButton, &QPushButton::clicked, this,
          [this] { RunCommand(this, [this] { GeneratePasswordButtonClick(); }); });

  FinishPages();
  InsertInFocusOrder(passwordEdit, generatePasswordButton);
  MaskSecret(passwordEdit, generatePasswordButton->width());
}

void PasswordEntryDialog::GeneratePasswordButtonClick() {
  if (const std::optional<QString> password = ShowPasswordGenerator(this)) {
    ClientDataSet* table = DataSet();
    // The field can be written only while the record is being edited. An insert in progress is
    // left as it is.
    if (table->State() != dsEdit && table->State() != dsInsert) table->Edit();
    table->FieldByName("Password").SetAsString((*password).toStdString());
  }
  // Focus returns to the box after Cancel too.
  passwordEdit->setFocus(Qt::OtherFocusReason);
}

bool PasswordEntryDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == passwordEdit && event->type() == QEvent::Resize) {
    const QRect box = passwordEdit->rect();
    // A box 120 wide and 22 high has right() 119, so the 16 by 18 button goes to x = 102, y = 2.
    generatePasswordButton->move(box.right() - generatePasswordButton->width() - 1,
                                 (box.height() - generatePasswordButton->height()) / 2);
  }
  return EntryDialog::eventFilter(watched, event);
}

}  // namespace kelvane
