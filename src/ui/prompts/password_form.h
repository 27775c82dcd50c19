#pragma once
// PasswordForm, the dialog that takes a new master password typed twice, and AskNewMasterPassword,
// which shows it. The enter dialog GetPasswordForm derives from it.
#include <functional>
#include <string>
#include <string_view>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpacerItem;

namespace kelvane {

class PasswordForm : public QDialog {
  Q_OBJECT

 public:
  // The result the enter dialog closes with after the last refused try.
  static constexpr int Abort = 3;

  explicit PasswordForm(QWidget* parent = nullptr);
  // Wipes ExpectedPassword: the dialog's memory goes back to the allocator as it is.
  ~PasswordForm() override;

  // The text of passwordEdit, UTF-8 (at most kMaxFormat2PasswordBytes after NFC; the boxes take no more).
  std::string TypedPassword() const;

  int Tries = 0;                 // attempts left; only the enter dialog counts them
  // UTF-8 the typed text must match by the older formats' rule, a-z = A-Z (enter dialog).
  std::string ExpectedPassword;
  // When set, judges the typed text in place of ExpectedPassword (enter dialog of a sealed or format-2
  // vault).
  std::function<bool(std::string_view typed)> AcceptsPassword;

  QLabel* passwordLabel;
  QLineEdit* passwordEdit;
  QLabel* confirmLabel;
  QLineEdit* confirmEdit;
  QLabel* cautionLabel;
  QLabel* unprotectedFormatLabel;  // set dialog: what becomes of a vault without a master password
  QPushButton* okButton;
  QPushButton* cancelButton;

 protected:
  // Hides the double-check box, its label, the caution and the format note, and closes up their room; also drops
  // the rules that switch OK (the enter dialog).
  void HideDoubleCheck();
  // Fixes the window to the designed client size, or larger where the font needs more room.
  void FitToDesign(QSize clientSize);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayOutControls();
  // OK is offered exactly while the two boxes hold the same password; re-checked on entering
  // confirmEdit and on every change of either box.
  void UpdateOK();

  QSpacerItem* checkGap_;
  QSpacerItem* checkLabelGap_;
  QSpacerItem* cautionGap_;
  QSpacerItem* formatNoteGap_;
};

// Shows the set dialog titled "Master Password - " + the file's name without its folder. True
// with password = the new master password (UTF-8, as typed into the first box) when confirmed; false,
// password unchanged, when cancelled. fileName is UTF-8.
bool AskNewMasterPassword(const std::string& fileName, std::string& password);

// "Master Password - " + the name of fileName (UTF-8) without its folder.
QString MasterPasswordCaption(const std::string& fileName);

}  // namespace kelvane
