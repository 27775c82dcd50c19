#pragma once
// One vault file opened for a command: the vault document with a terminal (or stdin) password
// prompt, failures turned into CliError, and saving through the document's safe save.
#include <optional>
#include <string>

#include "storage/message_sink.h"
#include "storage/password_prompt.h"
#include "storage/vault_document.h"

namespace kelvane::cli {

class VaultSession {
 public:
  // passwordStdin: the master password is the first line of stdin.
  explicit VaultSession(bool passwordStdin);
  // Never writes: whatever a failed command left in the tables is dropped.
  ~VaultSession();
  VaultSession(const VaultSession&) = delete;
  VaultSession& operator=(const VaultSession&) = delete;

  TdtmdlMain& Vault() { return vault_; }

  // Opens file, asking for its master password. Throws CliError ("Invalid password" after a
  // refused password) and changes nothing on disk.
  void Open(const std::string& file);
  // Writes the vault to the file it was opened from (or to file). Throws CliError.
  void Save();
  void SaveAs(const std::string& file);

  // A new master password: a line of stdin with --password-stdin, else typed twice on the
  // terminal. Windows-1252 bytes, at most 49 characters; empty means none.
  std::string AskNewMasterPassword();

  bool PasswordStdin() const { return passwordStdin_; }

 private:
  class Prompt : public PasswordPrompt {
   public:
    explicit Prompt(VaultSession& session) : session_(session) {}
    bool Execute(std::string_view expectedPassword, std::string_view fileName) override;

   private:
    VaultSession& session_;
  };
  class Messages : public MessageSink {
   public:
    void ShowError(std::string_view text) override;
    void ShowException(const std::exception& failure) override;
    bool refused = false;
    std::optional<std::string> failure;
  };

  bool passwordStdin_;
  std::optional<std::string> stdinPassword_;  // read when a vault is opened
  Prompt prompt_{*this};
  Messages messages_;
  TdtmdlMain vault_;
};

}  // namespace kelvane::cli
