/*
 * Builds the options dialog, fills it from the settings at each showing and writes the settings
 * back on OK. The constructor makes the controls, lays them out, sets the focus order and connects
 * the signals; showEvent then leads to FormShow, which loads the values. The paired browsers work
 * differently: the group stays hidden until SetPairedBrowsers hands over a store, and a rename or
 * revoke goes to that store at once, so Cancel does not undo it. After each such change the list
 * is read from the store again, so it shows what was really kept.
 */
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

// A spin box shows its special text at its minimum, so the range has to start at 0 for "Never" to
// stand for 0. With the suffix " s", 30 reads "30 s", while 0 reads "Never" and value() still
// returns 0.
QSpinBox* CountBox(QWidget* parent, const char* name, const QString& unit) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(0, 9999);
  box->setSuffix(unit);
  box->setSpecialValueText(QStringLiteral("Never"));  // shown for 0
  return box;
}

// The order must match the header labels set in the constructor, since the values are used as
// column numbers.
enum BrowserColumn { kNameColumn, kBrowserColumn, kApprovedColumn, kLastUsedColumn };
// The pairing's id is kept on the name cell under this role. Rename and revoke find the pairing by
// it, because the visible name is the very thing the user edits.
constexpr int kIdRole = Qt::UserRole;

// An invalid time means that none is known; the caller says how that reads in its column.
QString When(const QDateTime& time, const QString& otherwise) {
  return time.isValid() ? QLocale().toString(time, QLocale::ShortFormat) : otherwise;
}

}  // namespace

// The settings are held by reference and read again at each showing, so they must outlive the
// dialog. Without a parent given, the main form becomes the parent.
OptionsDialog::OptionsDialog(Settings& settings, QWidget* parent)
    : QDialog(parent ? parent : MainForm()), settings_(settings) {
  setObjectName(QStringLiteral("frmOptions"));
  setWindowTitle(QStringLiteral("Options"));

  okButton = new QPushButton(QStringLiteral("OK"), this);
  cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  stayOnTopCheckBox = new QCheckBox(QStringLiteral("Stay On Top"), this);
  showPasswordsCheckBox = new QCheckBox(QStringLiteral("Show Passwords"), this);
  showOnlyUnassignedCheckBox = new QCheckBox(QStringLiteral("Show Only Unassigned Items at Top Level"), this);
  compatibleVaultsCheckBox = new QCheckBox(QStringLiteral("Keep vaults readable by older versions"), this);
  compatibleVaultsCheckBox->setToolTip(
      QStringLiteral("New vaults with a master password are saved in the compatible format, which anyone "
                     "with the file and any copy of the program can read, master password included, instead "
                     "of being sealed with the master password."));
  clipboardClearSecondsSpinBox = CountBox(this, "spnClipboardClearSeconds", QStringLiteral(" s"));
  lockAfterIdleMinutesSpinBox = CountBox(this, "spnLockAfterIdleMinutes", QStringLiteral(" min"));
  lockAfterSystemIdleMinutesSpinBox = CountBox(this, "spnLockAfterSystemIdleMinutes", QStringLiteral(" min"));
  lockOnScreenLockCheckBox =
      new QCheckBox(QStringLiteral("Lock when the screen locks or the computer sleeps"), this);
  lockOnScreenLockCheckBox->setObjectName(QStringLiteral("ckbLockOnScreenLock"));
  // Made last, so that it stays out of the designed focus chain.
  compatibleVaultsWarningLabel = new QLabel(
      QStringLiteral(
          "In such a vault the master password itself can be read from the file: never use one there "
          "that you use anywhere else."),
      this);
  compatibleVaultsWarningLabel->setObjectName(QStringLiteral("lblCompatibleVaultsWarning"));
  compatibleVaultsWarningLabel->setWordWrap(true);
  pairedBrowsersGroup = new QGroupBox(QStringLiteral("Paired browsers"), this);
  pairedBrowsersGroup->setObjectName(QStringLiteral("grpPairedBrowsers"));
  lstPairedBrowsers = new QTreeWidget(pairedBrowsersGroup);
  lstPairedBrowsers->setObjectName(QStringLiteral("lstPairedBrowsers"));
  lstPairedBrowsers->setRootIsDecorated(false);
  lstPairedBrowsers->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Browser"),
                                      QStringLiteral("Approved"), QStringLiteral("Last used")});
  // The edit key or a double click opens the editor directly; the Rename button opens the same
  // editor through editItem, so all of these end in itemChanged.
  lstPairedBrowsers->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
  renameBrowserButton = new QPushButton(QStringLiteral("&Rename"), pairedBrowsersGroup);
  renameBrowserButton->setObjectName(QStringLiteral("btnRenameBrowser"));
  revokeBrowserButton = new QPushButton(QStringLiteral("Re&voke"), pairedBrowsersGroup);
  revokeBrowserButton->setObjectName(QStringLiteral("btnRevokeBrowser"));
  // Stays hidden until there is a store to list; SetPairedBrowsers shows it.
  pairedBrowsersGroup->hide();
  okButton->setObjectName(QStringLiteral("btnOK"));
  cancelButton->setObjectName(QStringLiteral("btnCancel"));
  stayOnTopCheckBox->setObjectName(QStringLiteral("ckbStayOnTop"));
  showPasswordsCheckBox->setObjectName(QStringLiteral("ckbShowPasswords"));
  showOnlyUnassignedCheckBox->setObjectName(QStringLiteral("ckbShowOnlyUnassigned"));
  compatibleVaultsCheckBox->setObjectName(QStringLiteral("ckbCompatibleVaults"));

  // Has to follow the making of all the controls, as it places them and takes sizes from their
  // captions.
  LayOutControls();

  // Enter pressed while no push button has the focus therefore cancels instead of saving.
  cancelButton->setDefault(true);
  // Each call puts the second control right after the first, so the pairs must run from the front
  // of the chain to its end. A new control goes in by splitting the pair around it.
  setTabOrder(okButton, cancelButton);
  setTabOrder(cancelButton, stayOnTopCheckBox);
  setTabOrder(stayOnTopCheckBox, showPasswordsCheckBox);
  setTabOrder(showPasswordsCheckBox, showOnlyUnassignedCheckBox);
  setTabOrder(showOnlyUnassignedCheckBox, compatibleVaultsCheckBox);
  setTabOrder(compatibleVaultsCheckBox, clipboardClearSecondsSpinBox);
  setTabOrder(clipboardClearSecondsSpinBox, lockAfterIdleMinutesSpinBox);
  setTabOrder(lockAfterIdleMinutesSpinBox, lockAfterSystemIdleMinutesSpinBox);
  setTabOrder(lockAfterSystemIdleMinutesSpinBox, lockOnScreenLockCheckBox);

  connect(okButton, &QPushButton::clicked, this, &OptionsDialog::OkButtonClick);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Only opens the editor. The new name reaches the store when the edit is committed and
  // itemChanged fires.
  connect(renameBrowserButton, &QPushButton::clicked, this, [this] {
    if (QTreeWidgetItem* item = lstPairedBrowsers->currentItem())
      lstPairedBrowsers->editItem(item, kNameColumn);
  });
  connect(revokeBrowserButton, &QPushButton::clicked, this, &OptionsDialog::RevokeSelectedBrowser);
  // Filling the list also fires itemChanged for every cell set, and listing_ keeps those from
  // being taken for renames. Edits in the other columns are not passed to the store.
  connect(lstPairedBrowsers, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (!listing_ && column == kNameColumn) RenameSelectedBrowser();
  });
  connect(lstPairedBrowsers, &QTreeWidget::currentItemChanged, this, &OptionsDialog::UpdateBrowserButtons);
}

// Null hides the group and makes listing, renaming and revoking do nothing. The size only grows
// here: hiding the group again does not shrink the dialog. A dialog not yet visible is left
// unfilled, since FormShow lists the browsers when it opens.
void OptionsDialog::SetPairedBrowsers(PairedBrowsers* browsers) {
  pairedBrowsers_ = browsers;
  pairedBrowsersGroup->setVisible(browsers != nullptr);
  resize(size().expandedTo(sizeHint()));
  if (isVisible()) ListPairedBrowsers();
}

// Reads the whole list anew, so item pointers taken before the call are no longer valid after it.
// If the store fails part way, the failure is reported and the rows already added stay.
void OptionsDialog::ListPairedBrowsers() {
  if (!pairedBrowsers_) return;
  listing_ = true;
  lstPairedBrowsers->clear();
  try {
    for (const PairedBrowser& paired : pairedBrowsers_->List()) {
      // Made with the tree as parent, the item is in the list at once, so the calls below already
      // fire itemChanged; listing_ must be set before the loop.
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
  // Reset after the catch, so that a failed reading does not leave later renames ignored.
  listing_ = false;
  for (int column = 0; column < lstPairedBrowsers->columnCount(); ++column)
    lstPairedBrowsers->resizeColumnToContents(column);
  // Each listing selects the first row again, also after a rename further down.
  if (lstPairedBrowsers->topLevelItemCount() > 0)
    lstPairedBrowsers->setCurrentItem(lstPairedBrowsers->topLevelItem(0));
  // Called directly because an empty list has no current item to set, and both buttons must then
  // be disabled.
  UpdateBrowserButtons();
}

void OptionsDialog::UpdateBrowserButtons() {
  const bool chosen = lstPairedBrowsers->currentItem() != nullptr;
  renameBrowserButton->setEnabled(chosen);
  revokeBrowserButton->setEnabled(chosen);
}

// Works on the current item, the one whose editor was open. Blanks around the name are dropped: "
// Work " is stored as "Work", and a name of blanks alone stores nothing. The new listing puts back
// the stored name in that case and after a failed rename.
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

// Nothing is revoked without a Yes. The id is read from the item before the list is rebuilt, which
// deletes the item. The list is read again after a failure too, so the pairing stays visible if
// the store still has it.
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
  for (QPushButton* button : {okButton, cancelButton}) button->setMinimumSize(75, 25);
  auto* boxes = new QVBoxLayout;
  boxes->setSpacing(7);  // 24 apart with the designed 17-pixel boxes
  // Together with the outer layout's top margin of 8 this gives the boxes their designed start at
  // 16, while the buttons start at 8.
  boxes->addSpacing(8);
  boxes->addWidget(stayOnTopCheckBox);
  boxes->addWidget(showPasswordsCheckBox);
  boxes->addWidget(showOnlyUnassignedCheckBox);
  boxes->addWidget(compatibleVaultsCheckBox);
  // Under the switch, beside its box's text, as wide as the longest designed caption.
  compatibleVaultsWarningLabel->setContentsMargins(compatibleVaultsCheckBox->iconSize().width() + 6, 0, 0, 0);
  compatibleVaultsWarningLabel->setMaximumWidth(showOnlyUnassignedCheckBox->sizeHint().width());
  boxes->addWidget(compatibleVaultsWarningLabel);
  // Below the designed switches: the clipboard and the lock.
  auto* counts = new QFormLayout;
  // The 8 pixels on top set the time limits apart from the switches above.
  counts->setContentsMargins(0, 8, 0, 0);
  counts->addRow(QStringLiteral("Clear a copied password after:"), clipboardClearSecondsSpinBox);
  counts->addRow(QStringLiteral("Lock after no use of Kelvane for:"), lockAfterIdleMinutesSpinBox);
  counts->addRow(QStringLiteral("Lock after no use of the computer for:"), lockAfterSystemIdleMinutesSpinBox);
  boxes->addLayout(counts);
  boxes->addWidget(lockOnScreenLockCheckBox);
  auto* browserButtons = new QVBoxLayout;
  browserButtons->addWidget(renameBrowserButton);
  browserButtons->addWidget(revokeBrowserButton);
  browserButtons->addStretch();
  // Made on the group, this layout manages the group's own children; the button column joins it
  // below.
  auto* browsers = new QHBoxLayout(pairedBrowsersGroup);
  // The stretch factor gives spare width to the list, and the buttons keep theirs.
  browsers->addWidget(lstPairedBrowsers, 1);
  browsers->addLayout(browserButtons);
  boxes->addWidget(pairedBrowsersGroup);
  // Takes up spare height, so the boxes stay together at the top when the dialog is made taller.
  boxes->addStretch();
  auto* buttons = new QVBoxLayout;
  // 7 between buttons 25 high gives the designed step of 32.
  buttons->setSpacing(7);
  buttons->addWidget(okButton);
  buttons->addWidget(cancelButton);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  // The right margin comes from the design: 425 wide, less the buttons' left edge at 344 and their
  // width of 75, leaves 6.
  layout->setContentsMargins(16, 8, 6, 16);
  layout->addLayout(boxes);
  // Spare width collects here and keeps the buttons at the right edge; the fixed spacing after it
  // holds at least 16 pixels between the two columns.
  layout->addStretch();
  layout->addSpacing(16);
  layout->addLayout(buttons);
  // Width and height are compared separately: a size hint of 400 by 300 would give 425 by 300.
  resize(QSize(425, 97).expandedTo(sizeHint()));  // larger only where the font needs it
  move(386, 305);
}

void OptionsDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Loading the settings then would throw away what the user has changed but not yet
  // confirmed.
  if (!event->spontaneous()) FormShow();
}

// Each showing starts from the current settings, so boxes changed before a Cancel are reset.
void OptionsDialog::FormShow() {
  stayOnTopCheckBox->setChecked(settings_.StayOnTop);
  showPasswordsCheckBox->setChecked(settings_.ShowPasswords);
  showOnlyUnassignedCheckBox->setChecked(settings_.ShowOnlyUnassigned);
  compatibleVaultsCheckBox->setChecked(settings_.CompatibleVaults);
  // The spin boxes hold a value to 0 to 9999, so a stored 20000 would show as 9999 and be saved as
  // that on OK.
  clipboardClearSecondsSpinBox->setValue(settings_.ClipboardClearSeconds);
  lockAfterIdleMinutesSpinBox->setValue(settings_.LockAfterIdleMinutes);
  lockAfterSystemIdleMinutesSpinBox->setValue(settings_.LockAfterSystemIdleMinutes);
  lockOnScreenLockCheckBox->setChecked(settings_.LockOnScreenLock);
  // Returns at once when no store is set. The browsers may have changed since the last showing, so
  // they are read again as the settings are.
  ListPairedBrowsers();
}

// The one place where the dialog writes the settings. Each option loaded in FormShow needs its
// counterpart here, or a change to it is lost on OK.
void OptionsDialog::OkButtonClick() {
  settings_.StayOnTop = stayOnTopCheckBox->isChecked();
  settings_.ShowPasswords = showPasswordsCheckBox->isChecked();
  settings_.ShowOnlyUnassigned = showOnlyUnassignedCheckBox->isChecked();
  settings_.CompatibleVaults = compatibleVaultsCheckBox->isChecked();
  settings_.ClipboardClearSeconds = clipboardClearSecondsSpinBox->value();
  settings_.LockAfterIdleMinutes = lockAfterIdleMinutesSpinBox->value();
  settings_.LockAfterSystemIdleMinutes = lockAfterSystemIdleMinutesSpinBox->value();
  settings_.LockOnScreenLock = lockOnScreenLockCheckBox->isChecked();
  // Runs after the settings are written, so the callback can read the new StayOnTop, and before
  // accept closes the dialog. It is called on each OK, whether or not the box was changed, and may
  // be left unset.
  if (applyStayOnTop_) applyStayOnTop_();
  accept();
}

}  // namespace kelvane
