#pragma once
// PasswordDialog: the component that asks for an existing master password with the enter dialog.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QObject>

namespace kelvane {

class PasswordForm;

class PasswordDialog : public QObject {
  Q_OBJECT

 public:
  explicit PasswordDialog(QObject* parent = nullptr);

  // Before Execute: the password to be typed, by the older formats' rule (a-z = A-Z); after a
  // true Execute: the text typed. UTF-8 both.
  std::string Password;
  // When set, judges each typed password in place of Password: a sealed vault's, and every
  // format-2 vault's, whose letter case counts.
  std::function<bool(std::string_view typed)> Check;
  // The vault file asked about (UTF-8); its name without the folder goes into the caption.
  std::string FileName;

  // The dialog to show; GetPasswordForm here.
  virtual std::unique_ptr<PasswordForm> FormClass() const;
  // True when the user typed Password, false when cancelled (Password unchanged). Throws
  // EInvalidPassword ("Invalid password") after three wrong tries.
  virtual bool Execute();
};

}  // namespace kelvane
