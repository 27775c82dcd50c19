#pragma once
// The vault document's PasswordPrompt answered by the enter dialog.
#include "storage/password_prompt.h"
#include "ui/prompts/password_dialog.h"

namespace kelvane {

class DialogPasswordPrompt final : public PasswordPrompt {
 public:
  bool Execute(std::string_view expectedPassword, std::string_view fileName) override {
    PasswordDlg.Password = expectedPassword;
    PasswordDlg.FileName = fileName;
    return PasswordDlg.Execute();
  }

  // After a true Execute its Password holds the text the user typed.
  PasswordDialog PasswordDlg;
};

}  // namespace kelvane
