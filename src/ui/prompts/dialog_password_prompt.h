#pragma once
// The vault document's PasswordPrompt answered by the enter dialog.
#include "storage/password_prompt.h"
#include "ui/prompts/password_dialog.h"

namespace kelvane {

class DialogPasswordPrompt final : public PasswordPrompt {
 public:
  bool Execute(std::string_view expectedPassword, std::string_view fileName) override {
    PasswordDlg.Password = expectedPassword;
    PasswordDlg.Check = nullptr;
    PasswordDlg.FileName = fileName;
    return PasswordDlg.Execute();
  }
  bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view fileName) override {
    PasswordDlg.Password.clear();
    PasswordDlg.Check = accepts;
    PasswordDlg.FileName = fileName;
    return PasswordDlg.Execute();
  }

  // After a true Execute its Password holds the text the user typed.
  PasswordDialog PasswordDlg;
};

}  // namespace kelvane
