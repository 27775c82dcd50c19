#pragma once
// The Options dialog: the settings the user can change (the switches, how long a copied secret
// stays on the clipboard, when the vault locks itself). Changes stay in memory and
// reach the settings file at program end. Below them the browsers paired with the vault for
// filling, which are renamed and revoked at once.
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class QPushButton;
class QTreeWidget;

namespace kelvane {

struct Settings;

// A browser profile paired with the vault for filling, as the Options dialog lists it.
struct PairedBrowser {
  std::string id;
  QString name;
  QString browser;
  QString profile;
  QDateTime approved;  // invalid when not known
  QDateTime lastUsed;  // invalid for never
};

// The vault's paired browsers. Each call throws kelvane::Exception naming the file when the
// pairings cannot be read or written.
class PairedBrowsers {
 public:
  virtual ~PairedBrowsers() = default;
  virtual std::vector<PairedBrowser> List() = 0;
  virtual void Rename(const std::string& id, const QString& name) = 0;
  // The browser fills nothing more until it is paired again.
  virtual void Revoke(const std::string& id) = 0;
};

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows and changes settings. Owned by the application's main form (the tray form) when no parent
  // is given.
  explicit OptionsDialog(Settings& settings, QWidget* parent = nullptr);

  // Run after OK has stored the switches, so the main window applies the stay-on-top choice at once.
  void SetApplyStayOnTop(std::function<void()> apply) { applyStayOnTop_ = std::move(apply); }
  // The paired browsers to list; without them the list is not shown.
  void SetPairedBrowsers(PairedBrowsers* browsers);

  QPushButton* okButton;
  QPushButton* cancelButton;
  QCheckBox* stayOnTopCheckBox;
  QCheckBox* showPasswordsCheckBox;
  QCheckBox* showOnlyUnassignedCheckBox;
  QCheckBox* compatibleVaultsCheckBox;
  QLabel* compatibleVaultsWarningLabel;  // what keeping vaults compatible costs, under that switch
  QSpinBox* clipboardClearSecondsSpinBox;
  QSpinBox* lockAfterIdleMinutesSpinBox;
  QSpinBox* lockAfterSystemIdleMinutesSpinBox;
  QCheckBox* lockOnScreenLockCheckBox;
  QGroupBox* pairedBrowsersGroup;
  QTreeWidget* lstPairedBrowsers;  // name (edited in place), browser and profile, approved, last used
  QPushButton* renameBrowserButton;
  QPushButton* revokeBrowserButton;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LayOutControls();
  void FormShow();
  void OkButtonClick();
  void ListPairedBrowsers();
  void RenameSelectedBrowser();
  void RevokeSelectedBrowser();
  void UpdateBrowserButtons();

  Settings& settings_;
  std::function<void()> applyStayOnTop_;
  PairedBrowsers* pairedBrowsers_ = nullptr;
  bool listing_ = false;  // the list is being filled: its changes are no renames
};

}  // namespace kelvane
