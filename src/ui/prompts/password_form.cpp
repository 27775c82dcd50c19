/*
 * Builds the form for choosing a master password, with a second box to repeat it, and serves as
 * the base of the form that asks for an existing one. Edits in either box, or focus entering the
 * second, lead to UpdateOK, which enables OK only while both boxes agree. A derived form calls
 * HideDoubleCheck to drop the second box and then FitToDesign to shrink the window.
 * AskNewMasterPassword shows the form and hands back the typed text.
 */
#include "ui/prompts/password_form.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/user_prompts.h"
#include "storage/sealed_vault.h"
#include "storage/secure_memory.h"
#include "ui/prompts/star_echo_style.h"
#include "ui/prompts/utf8_byte_limit.h"

namespace kelvane {
namespace {

// Shared by both boxes, so the two have the same byte limit and a password that fits the first can
// be repeated in the second.
QLineEdit* MakePasswordBox(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setEchoMode(QLineEdit::Password);
  // The rule of a format-2 password; an older vault's password is shorter, and the core judges it.
  new Utf8ByteLimit(box, kMaxFormat2PasswordBytes, Utf8ByteLimit::Counting::AfterNfc);
  box->setMinimumWidth(141);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setMinimumSize(75, 25);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The red warning under the boxes, wrapped to the designed width.
QLabel* MakeCautionLabel(QWidget* parent) {
  QLabel* label = MakeLabel(parent, "Label3",
                            QStringLiteral("CAUTION: Be sure to remember the master password to your password list.  "
                                           "If you forget this password, the password list cannot be accessed by anyone."));
  label->setWordWrap(true);
  label->setMinimumWidth(257);
  label->setContentsMargins(1, 0, 0, 0);
  QPalette caution = label->palette();
  // WindowText is the palette role a label draws its text with.
  caution.setColor(QPalette::WindowText, Qt::red);
  label->setPalette(caution);
  return label;
}

}  // namespace

// CustomizeWindowHint with only the title hint leaves out the title bar's close button, so the
// form is left by its own buttons or by the keyboard.
PasswordForm::PasswordForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmPassword"));
  setWindowTitle(QStringLiteral("Password"));

  passwordLabel = MakeLabel(this, "Label1", QStringLiteral("Enter the master password:"));
  passwordEdit = MakePasswordBox(this, "edtPassword");
  confirmLabel = MakeLabel(this, "Label2", QStringLiteral("Double-check the password:"));
  confirmEdit = MakePasswordBox(this, "edtCheck");
  cautionLabel = MakeCautionLabel(this);
  // Each label names its box, for screen readers.
  passwordLabel->setBuddy(passwordEdit);
  confirmLabel->setBuddy(confirmEdit);
  unprotectedFormatLabel = MakeLabel(
      this, "lblUnprotectedFormat",
      QStringLiteral(
          "A vault without a master password is unprotected: anyone who has its file can open it."));
  unprotectedFormatLabel->setWordWrap(true);
  unprotectedFormatLabel->setMinimumWidth(257);
  unprotectedFormatLabel->setContentsMargins(1, 0, 0, 0);
  okButton = MakeButton(this, "btnOK", QStringLiteral("OK"));
  okButton->setDefault(true);
  // OK starts disabled and waits for the first UpdateOK, even though two empty boxes already
  // agree.
  okButton->setEnabled(false);
  cancelButton = MakeButton(this, "btnCancel", QStringLiteral("Cancel"));

  // Created after the boxes so that it outlives them when the dialog's children are deleted.
  auto* echo = new StarEchoStyle();
  // setStyle does not take ownership of a style, so the form has to own it.
  echo->setParent(this);
  passwordEdit->setStyle(echo);
  confirmEdit->setStyle(echo);

  LayOutControls();

  setTabOrder(passwordEdit, confirmEdit);
  setTabOrder(confirmEdit, okButton);
  setTabOrder(okButton, cancelButton);

  // GetPasswordForm disconnects exactly this signal and slot to put its own check in place; a
  // change here must be matched there.
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirmEdit, &QLineEdit::textChanged, this, &PasswordForm::UpdateOK);
  connect(passwordEdit, &QLineEdit::textChanged, this, &PasswordForm::UpdateOK);
  // Needed for the empty password: with nothing typed no textChanged comes, and only the focus
  // event lets OK become enabled.
  confirmEdit->installEventFilter(this);

  // Comes last, since the size is worked out from the finished layout.
  FitToDesign(QSize(346, 143));
}

// The designed arrangement: boxes and caution on the left, the buttons in a column on the right.
void PasswordForm::LayOutControls() {
  auto* left = new QVBoxLayout();
  left->setSpacing(0);
  left->addWidget(passwordLabel);
  left->addSpacing(4);
  left->addWidget(passwordEdit, 0, Qt::AlignLeft);
  // The gaps around the second box and the notes are kept as members because hiding a widget does
  // not remove the spacers beside it. HideDoubleCheck sets them to zero; otherwise 8 + 4 + 7 + 6 =
  // 25 pixels of empty height would remain.
  checkGap_ = new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Fixed);
  left->addSpacerItem(checkGap_);
  left->addWidget(confirmLabel);
  checkLabelGap_ = new QSpacerItem(0, 4, QSizePolicy::Minimum, QSizePolicy::Fixed);
  left->addSpacerItem(checkLabelGap_);
  left->addWidget(confirmEdit, 0, Qt::AlignLeft);
  cautionGap_ = new QSpacerItem(0, 7, QSizePolicy::Minimum, QSizePolicy::Fixed);
  left->addSpacerItem(cautionGap_);
  left->addWidget(cautionLabel);
  formatNoteGap_ = new QSpacerItem(0, 6, QSizePolicy::Minimum, QSizePolicy::Fixed);
  left->addSpacerItem(formatNoteGap_);
  left->addWidget(unprotectedFormatLabel);
  left->addStretch(1);

  auto* right = new QVBoxLayout();
  right->setSpacing(7);
  right->addSpacing(1);
  right->addWidget(okButton);
  right->addWidget(cancelButton);
  right->addStretch(1);

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(7, 7, 6, 4);
  outer->setSpacing(0);
  outer->addLayout(left, 1);
  outer->addLayout(right);
}

// Each form holds its own copy of the expected password, so it wipes that copy however the dialog
// ended.
PasswordForm::~PasswordForm() { WipeMemory(ExpectedPassword.data(), ExpectedPassword.size()); }

// Gives a new UTF-8 copy on each call, exactly as typed; normalizing is left to the comparison.
std::string PasswordForm::TypedPassword() const { return passwordEdit->text().toStdString(); }

// Call it after the base constructor, and call FitToDesign afterwards. Removing the connections
// matters as much as hiding: a live UpdateOK would compare the typed text with the hidden empty
// box and disable OK. The state of OK is not changed here, so the caller enables it.
void PasswordForm::HideDoubleCheck() {
  disconnect(confirmEdit, nullptr, this, nullptr);
  disconnect(passwordEdit, nullptr, this, nullptr);
  confirmEdit->removeEventFilter(this);
  for (QWidget* w : {static_cast<QWidget*>(confirmLabel), static_cast<QWidget*>(confirmEdit),
                     static_cast<QWidget*>(cautionLabel), static_cast<QWidget*>(unprotectedFormatLabel)})
    w->hide();
  for (QSpacerItem* gap : {checkGap_, checkLabelGap_, cautionGap_, formatNoteGap_})
    gap->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
}

// Fixes the window at the designed size or larger where fonts or texts need more room. With a
// design of 346 by 73 and a layout that needs 360 by 90, the window becomes 360 by 90.
void PasswordForm::FitToDesign(QSize clientSize) {
  QLayout* l = layout();
  // Changing a spacer's size does not tell the layout, so its cached sizes are dropped first.
  l->invalidate();
  l->activate();
  const int width = std::max(clientSize.width(), l->totalMinimumSize().width());
  // The width is settled before the height because wrapped labels take fewer lines in a wider
  // window.
  const int needed = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalMinimumSize().height();
  setFixedSize(width, std::max(clientSize.height(), needed));
}

bool PasswordForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == confirmEdit && event->type() == QEvent::FocusIn) UpdateOK();
  // The event is only observed; it goes on to the base class, so the box still gets its focus.
  return QDialog::eventFilter(watched, event);
}

void PasswordForm::UpdateOK() {
  // Both sides are normalized, so the same password entered as different character sequences still
  // matches when the normalized forms are equal. Two empty boxes match too, which allows a vault
  // without a password.
  okButton->setEnabled(NormalizedPassword(TypedPassword()) ==
                       NormalizedPassword(confirmEdit->text().toStdString()));
}

QString MasterPasswordCaption(const std::string& fileName) {
  // For "/home/vaults/main.dat" the caption is "Master Password - main.dat".
  return QStringLiteral("Master Password - ") + QFileInfo(QString::fromStdString(fileName)).fileName();
}

// On Cancel password keeps its old value; on OK it is replaced by the first box's text, which may
// be empty. No confirmation is needed here, since OK can be pressed only while the boxes agree.
bool AskNewMasterPassword(const std::string& fileName, std::string& password) {
  PasswordForm dialog;
  dialog.ExpectedPassword = password;
  dialog.setWindowTitle(MasterPasswordCaption(fileName));
  if (Prompts().Exec(dialog) != QDialog::Accepted) return false;
  password = dialog.TypedPassword();
  return true;
}

}  // namespace kelvane
