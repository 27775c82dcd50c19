#include "shell/options_dialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTreeWidget>

#include "platform/failure_report.h"
#include "platform/user_prompts.h"
#include "shell/settings.h"
#include "shell/show_form.h"

namespace kelvane {
namespace {

QSpinBox* CountBox(QWidget* parent, const char* name, const QString& unit) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(0, 9999);
  box->setSuffix(unit);
  box->setSpecialValueText(QStringLiteral("Never"));  // shown for 0
  return box;
}

enum BrowserColumn { kNameColumn, kBrowserColumn, kApprovedColumn, kLastUsedColumn };
constexpr int kIdRole = Qt::UserRole;

QString When(const QDateTime& time, const QString& otherwise) {
  return time.isValid() ? QLocale().toString(time, QLocale::ShortFormat) : otherwise;
}

}  // namespace

OptionsDialog::OptionsDialog(Settings& settings, QWidget* parent)
    : QDialog(parent ? parent : MainForm()), settings_(settings) {
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("Options"));

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  ckbStayOnTop = new QCheckBox(QStringLiteral("Stay On Top"), this);
  ckbShowPasswords = new QCheckBox(QStringLiteral("Show Passwords"), this);
  ckbShowOnlyUnassigned = new QCheckBox(QStringLiteral("Show Only Unassigned Items at Top Level"), this);
  ckbCompatibleVaults = new QCheckBox(QStringLiteral("Keep vaults readable by older versions"), this);
  ckbCompatibleVaults->setToolTip(
      QStringLiteral("New vaults with a master password are saved in the compatible format, which anyone "
                     "with the file and any copy of the program can read, master password included, instead "
                     "of being sealed with the master password."));
  spnClipboardClearSeconds = CountBox(this, "spnClipboardClearSeconds", QStringLiteral(" s"));
  spnLockAfterIdleMinutes = CountBox(this, "spnLockAfterIdleMinutes", QStringLiteral(" min"));
  spnLockAfterSystemIdleMinutes = CountBox(this, "spnLockAfterSystemIdleMinutes", QStringLiteral(" min"));
  ckbLockOnScreenLock = new QCheckBox(QStringLiteral("Lock when the screen locks or the computer sleeps"), this);
  ckbLockOnScreenLock->setObjectName(QStringLiteral("ckbLockOnScreenLock"));
  // Made last, so that it stays out of the designed focus chain.
  lblCompatibleVaultsWarning = new QLabel(
      QStringLiteral("In such a vault the master password itself can be read from the file: never use one there "
                     "that you use anywhere else."),
      this);
  lblCompatibleVaultsWarning->setObjectName(QStringLiteral("lblCompatibleVaultsWarning"));
  lblCompatibleVaultsWarning->setWordWrap(true);
  grpPairedBrowsers = new QGroupBox(QStringLiteral("Paired browsers"), this);
  grpPairedBrowsers->setObjectName(QStringLiteral("grpPairedBrowsers"));
  lstPairedBrowsers = new QTreeWidget(grpPairedBrowsers);
  lstPairedBrowsers->setObjectName(QStringLiteral("lstPairedBrowsers"));
  lstPairedBrowsers->setRootIsDecorated(false);
  lstPairedBrowsers->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Browser"),
                                      QStringLiteral("Approved"), QStringLiteral("Last used")});
  lstPairedBrowsers->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
  btnRenameBrowser = new QPushButton(QStringLiteral("&Rename"), grpPairedBrowsers);
  btnRenameBrowser->setObjectName(QStringLiteral("btnRenameBrowser"));
  btnRevokeBrowser = new QPushButton(QStringLiteral("Re&voke"), grpPairedBrowsers);
  btnRevokeBrowser->setObjectName(QStringLiteral("btnRevokeBrowser"));
  grpPairedBrowsers->hide();
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  ckbStayOnTop->setObjectName(QStringLiteral("ckbStayOnTop"));
  ckbShowPasswords->setObjectName(QStringLiteral("ckbShowPasswords"));
  ckbShowOnlyUnassigned->setObjectName(QStringLiteral("ckbShowOnlyUnassigned"));
  ckbCompatibleVaults->setObjectName(QStringLiteral("ckbCompatibleVaults"));

  LayOutControls();

  btnCancel->setDefault(true);
  setTabOrder(btnOK, btnCancel);
  setTabOrder(btnCancel, ckbStayOnTop);
  setTabOrder(ckbStayOnTop, ckbShowPasswords);
  setTabOrder(ckbShowPasswords, ckbShowOnlyUnassigned);
  setTabOrder(ckbShowOnlyUnassigned, ckbCompatibleVaults);
  setTabOrder(ckbCompatibleVaults, spnClipboardClearSeconds);
  setTabOrder(spnClipboardClearSeconds, spnLockAfterIdleMinutes);
  setTabOrder(spnLockAfterIdleMinutes, spnLockAfterSystemIdleMinutes);
  setTabOrder(spnLockAfterSystemIdleMinutes, ckbLockOnScreenLock);

  connect(btnOK, &QPushButton::clicked, this, &OptionsDialog::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnRenameBrowser, &QPushButton::clicked, this, [this] {
    if (QTreeWidgetItem* item = lstPairedBrowsers->currentItem())
      lstPairedBrowsers->editItem(item, kNameColumn);
  });
  connect(btnRevokeBrowser, &QPushButton::clicked, this, &OptionsDialog::RevokeSelectedBrowser);
  connect(lstPairedBrowsers, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (!listing_ && column == kNameColumn) RenameSelectedBrowser();
  });
  connect(lstPairedBrowsers, &QTreeWidget::currentItemChanged, this, &OptionsDialog::UpdateBrowserButtons);
}

void OptionsDialog::SetPairedBrowsers(PairedBrowsers* browsers) {
  pairedBrowsers_ = browsers;
  grpPairedBrowsers->setVisible(browsers != nullptr);
  resize(size().expandedTo(sizeHint()));
  if (isVisible()) ListPairedBrowsers();
}

void OptionsDialog::ListPairedBrowsers() {
  if (!pairedBrowsers_) return;
  listing_ = true;
  lstPairedBrowsers->clear();
  try {
    for (const PairedBrowser& paired : pairedBrowsers_->List()) {
      auto* item = new QTreeWidgetItem(lstPairedBrowsers);
      item->setText(kNameColumn, paired.name);
      item->setData(kNameColumn, kIdRole, QString::fromStdString(paired.id));
      item->setText(kBrowserColumn, QStringLiteral("%1 (%2)").arg(paired.browser, paired.profile));
      item->setText(kApprovedColumn, When(paired.approved, QStringLiteral("Unknown")));
      item->setText(kLastUsedColumn, When(paired.lastUsed, QStringLiteral("Never")));
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
  }
  listing_ = false;
  for (int column = 0; column < lstPairedBrowsers->columnCount(); ++column)
    lstPairedBrowsers->resizeColumnToContents(column);
  if (lstPairedBrowsers->topLevelItemCount() > 0)
    lstPairedBrowsers->setCurrentItem(lstPairedBrowsers->topLevelItem(0));
  UpdateBrowserButtons();
}

void OptionsDialog::UpdateBrowserButtons() {
  const bool chosen = lstPairedBrowsers->currentItem() != nullptr;
  btnRenameBrowser->setEnabled(chosen);
  btnRevokeBrowser->setEnabled(chosen);
}

void OptionsDialog::RenameSelectedBrowser() {
  QTreeWidgetItem* item = lstPairedBrowsers->currentItem();
  if (!item || !pairedBrowsers_) return;
  const QString name = item->text(kNameColumn).trimmed();
  const std::string id = item->data(kNameColumn, kIdRole).toString().toStdString();
  try {
    // An empty name is no name: the list shows the one kept.
    if (!name.isEmpty()) pairedBrowsers_->Rename(id, name);
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
  }
  // Listed again once the editor that changed the name has closed.
  QMetaObject::invokeMethod(this, &OptionsDialog::ListPairedBrowsers, Qt::QueuedConnection);
}

void OptionsDialog::RevokeSelectedBrowser() {
  QTreeWidgetItem* item = lstPairedBrowsers->currentItem();
  if (!item || !pairedBrowsers_) return;
  const MsgResult answer = Prompts().Message(
      this, QStringLiteral("Revoke a Browser"),
      QStringLiteral("Revoke the pairing \"%1\"? That browser fills no more logins until it is paired again.")
          .arg(item->text(kNameColumn)),
      MsgIcon::Question, MsgButtons::YesNo);
  if (answer != MsgResult::Yes) return;
  try {
    pairedBrowsers_->Revoke(item->data(kNameColumn, kIdRole).toString().toStdString());
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
  }
  ListPairedBrowsers();
}

void OptionsDialog::LayOutControls() {
  // Designed at 425 x 97 client pixels: the boxes from (16, 16) 24 pixels apart, the buttons at the
  // right from (344, 8), 75 x 25, 32 pixels apart.
  for (QPushButton* button : {btnOK, btnCancel}) button->setMinimumSize(75, 25);
  auto* boxes = new QVBoxLayout;
  boxes->setSpacing(7);  // 24 apart with the designed 17-pixel boxes
  boxes->addSpacing(8);
  boxes->addWidget(ckbStayOnTop);
  boxes->addWidget(ckbShowPasswords);
  boxes->addWidget(ckbShowOnlyUnassigned);
  boxes->addWidget(ckbCompatibleVaults);
  // Under the switch, beside its box's text, as wide as the longest designed caption.
  lblCompatibleVaultsWarning->setContentsMargins(ckbCompatibleVaults->iconSize().width() + 6, 0, 0, 0);
  lblCompatibleVaultsWarning->setMaximumWidth(ckbShowOnlyUnassigned->sizeHint().width());
  boxes->addWidget(lblCompatibleVaultsWarning);
  // Below the designed switches: the clipboard and the lock.
  auto* counts = new QFormLayout;
  counts->setContentsMargins(0, 8, 0, 0);
  counts->addRow(QStringLiteral("Clear a copied password after:"), spnClipboardClearSeconds);
  counts->addRow(QStringLiteral("Lock after no use of Kelvane for:"), spnLockAfterIdleMinutes);
  counts->addRow(QStringLiteral("Lock after no use of the computer for:"), spnLockAfterSystemIdleMinutes);
  boxes->addLayout(counts);
  boxes->addWidget(ckbLockOnScreenLock);
  auto* browserButtons = new QVBoxLayout;
  browserButtons->addWidget(btnRenameBrowser);
  browserButtons->addWidget(btnRevokeBrowser);
  browserButtons->addStretch();
  auto* browsers = new QHBoxLayout(grpPairedBrowsers);
  browsers->addWidget(lstPairedBrowsers, 1);
  browsers->addLayout(browserButtons);
  boxes->addWidget(grpPairedBrowsers);
  boxes->addStretch();
  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(7);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 8, 6, 16);
  layout->addLayout(boxes);
  layout->addStretch();
  layout->addSpacing(16);
  layout->addLayout(buttons);
  resize(QSize(425, 97).expandedTo(sizeHint()));  // larger only where the font needs it
  move(386, 305);
}

void OptionsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

// Each showing starts from the current settings, so boxes changed before a Cancel are reset.
void OptionsDialog::FormShow() {
  ckbStayOnTop->setChecked(settings_.StayOnTop);
  ckbShowPasswords->setChecked(settings_.ShowPasswords);
  ckbShowOnlyUnassigned->setChecked(settings_.ShowOnlyUnassigned);
  ckbCompatibleVaults->setChecked(settings_.CompatibleVaults);
  spnClipboardClearSeconds->setValue(settings_.ClipboardClearSeconds);
  spnLockAfterIdleMinutes->setValue(settings_.LockAfterIdleMinutes);
  spnLockAfterSystemIdleMinutes->setValue(settings_.LockAfterSystemIdleMinutes);
  ckbLockOnScreenLock->setChecked(settings_.LockOnScreenLock);
  ListPairedBrowsers();
}

void OptionsDialog::btnOKClick() {
  settings_.StayOnTop = ckbStayOnTop->isChecked();
  settings_.ShowPasswords = ckbShowPasswords->isChecked();
  settings_.ShowOnlyUnassigned = ckbShowOnlyUnassigned->isChecked();
  settings_.CompatibleVaults = ckbCompatibleVaults->isChecked();
  settings_.ClipboardClearSeconds = spnClipboardClearSeconds->value();
  settings_.LockAfterIdleMinutes = spnLockAfterIdleMinutes->value();
  settings_.LockAfterSystemIdleMinutes = spnLockAfterSystemIdleMinutes->value();
  settings_.LockOnScreenLock = ckbLockOnScreenLock->isChecked();
  if (applyStayOnTop_) applyStayOnTop_();
  accept();
}

}  // namespace kelvane
