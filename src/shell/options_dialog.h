#pragma once
// The Options dialog: the settings the user can change (the switches, how long a copied secret
// stays on the clipboard, when the vault locks itself). Changes stay in memory and
// reach the settings file at program end.
#include <functional>

#include <QDialog>

class QCheckBox;
class QLabel;
class QSpinBox;
class QPushButton;

namespace kelvane {

struct Settings;

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // Shows and changes settings. Owned by the application's main form (the tray form) when no parent
  // is given.
  explicit OptionsDialog(Settings& settings, QWidget* parent = nullptr);

  // Run after OK has stored the switches, so the main window applies the stay-on-top choice at once.
  void SetApplyStayOnTop(std::function<void()> apply) { applyStayOnTop_ = std::move(apply); }

  QPushButton* btnOK;
  QPushButton* btnCancel;
  QCheckBox* ckbStayOnTop;
  QCheckBox* ckbShowPasswords;
  QCheckBox* ckbShowOnlyUnassigned;
  QCheckBox* ckbCompatibleVaults;
  QLabel* lblCompatibleVaultsWarning;  // what keeping vaults compatible costs, under that switch
  QSpinBox* spnClipboardClearSeconds;
  QSpinBox* spnLockAfterIdleMinutes;
  QSpinBox* spnLockAfterSystemIdleMinutes;
  QCheckBox* ckbLockOnScreenLock;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LayOutControls();
  void FormShow();
  void btnOKClick();

  Settings& settings_;
  std::function<void()> applyStayOnTop_;
};

}  // namespace kelvane
