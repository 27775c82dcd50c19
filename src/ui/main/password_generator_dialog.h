#pragma once
// The "Generate Password" dialog.
#include <optional>
#include <string>

#include <QDialog>
#include <QString>

#include "generator/password_generator.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class QGridLayout;

namespace kelvane {

class UpDown;

// What the generator makes as the user left it: the length and template stored in the settings
// file at settingsPath (the default one when empty), else a strong password; the character classes
// of the strong default.
GeneratorRequest StoredGeneratorRequest(const QString& settingsPath,
                                        int maxLength = DefaultMaxPasswordLength);

class PasswordGeneratorDialog : public QDialog {
  Q_OBJECT
 public:
  // maxLength: the width of the entry's Password field; no longer password is made or typed.
  // settingsPath: the settings file holding "gen-length" and "gen-template".
  explicit PasswordGeneratorDialog(QWidget* parent = nullptr, int maxLength = DefaultMaxPasswordLength,
                      QString settingsPath = {});

  // The password OK returns: the text of passwordEdit, generated or typed.
  QString Password() const;

  QPushButton* cancelButton;
  QLineEdit* passwordEdit;
  // How hard passwordEdit's text is to guess, in bits (zxcvbn), kept up to date as it changes.
  QLabel* strengthLabel;
  QLineEdit* lengthEdit;
  UpDown* lengthUpDown;
  QPushButton* generateButton;
  QPushButton* copyToClipboardButton;
  QGroupBox* includeGroup;
  QCheckBox* upperCaseCheckBox;
  QCheckBox* lowerCaseCheckBox;
  QCheckBox* numbersCheckBox;
  QCheckBox* symbolsCheckBox;
  QLineEdit* templateEdit;
  QPushButton* okButton;
  QPushButton* helpButton;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ConfigureControls();
  void LayOutControls();
  QGridLayout* FieldGrid();
  void ConnectControls();
  void LoadSettings();
  void SaveSettings();
  void CheckBoxClick();
  void TemplateEditChange();
  void PasswordEditChange();
  void ShowStrength();
  void GenerateButtonClick();
  void CopyToClipboardButtonClick();
  void OkButtonClick();
  void HelpButtonClick();
  void UpdateGenerateEnabled();

  std::string charSet_;
  int maxLength_;
  QString settingsPath_;
};

// Runs the dialog modally (owner: parent) and destroys it: the main window's Generate Password
// command, which leaves the result unread, and the entry dialog's "..." button, which takes the
// password returned on OK.
std::optional<QString> ShowPasswordGenerator(QWidget* parent, int maxLength = DefaultMaxPasswordLength);

}  // namespace kelvane
