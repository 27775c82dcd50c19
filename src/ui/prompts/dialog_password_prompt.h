#pragma once
// The vault document's PasswordPrompt answered by the enter dialog.
#include "storage/password_prompt.h"
#include "storage/secure_memory.h"
#include "ui/prompts/password_dialog.h"

namespace kelvane {

// The document keeps the lock password itself: the component's Password, the expected or the
// typed master password, is wiped as soon as the question is over, whatever its outcome.
class DialogPasswordPrompt final : public PasswordPrompt {
 public:
  bool Execute(std::string_view expectedPassword, std::string_view fileName) override {
    PasswordDlg.Password = expectedPassword;
    PasswordDlg.Check = nullptr;
    return Ask(fileName);
  }
  bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view fileName) override {
    PasswordDlg.Password.clear();
    PasswordDlg.Check = accepts;
    return Ask(fileName);
  }

  PasswordDialog PasswordDlg;

 private:
  bool Ask(std::string_view fileName) {
    struct WipeAfter {
      PasswordDialog& dialog;
      ~WipeAfter() {
        WipeMemory(dialog.Password.data(), dialog.Password.size());
        dialog.Password.clear();
        dialog.Check = nullptr;
      }
    } wipe{PasswordDlg};
    PasswordDlg.FileName = fileName;
    return PasswordDlg.Execute();
  }
};

}  // namespace kelvane
