#pragma once
// One vault file opened for a command: the vault document with a terminal (or stdin) password
// prompt, failures turned into CliError, and saving through the document's safe save.
//
// Concurrent writers: a command reads its vault without a lock, so that a password question
// blocks nobody. Its save takes the vault's lock (storage/vault_lock.h) and refuses a file that
// another program changed meanwhile; the command then runs again on the new content
// (RunRetryingOnChange), with the same input, holding the lock from the read to the write.
#include <functional>
#include <optional>
#include <string>

#include "storage/message_sink.h"
#include "storage/password_prompt.h"
#include "storage/vault_document.h"
#include "storage/vault_lock.h"

namespace kelvane::cli {

// Runs command (which opens and saves through VaultSession) and runs it again while its save
// finds the vault changed by another program since it was read; gives up after a few rounds.
int RunRetryingOnChange(const std::function<int()>& command);

class VaultSession {
 public:
  // passwordStdin: the master password is the first line of stdin. So it is too whenever stdin
  // is not a terminal, but then only for a vault that has one.
  explicit VaultSession(bool passwordStdin);
  // Never writes: whatever a failed command left in the tables is dropped.
  ~VaultSession();
  VaultSession(const VaultSession&) = delete;
  VaultSession& operator=(const VaultSession&) = delete;

  VaultDocument& Vault() { return vault_; }

  // Opens file, asking for its master password. Throws CliError ("Invalid password" after a
  // refused password) and changes nothing on disk.
  void Open(const std::string& file);
  // Writes the vault to the file it was opened from (or to file). Throws CliError, or
  // EFileChanged when another program changed the file since it was read.
  void Save();
  void SaveAs(const std::string& file);

  // A new master password: a line of stdin with --password-stdin, else typed twice on the
  // terminal. Windows-1252 bytes, at most 49 characters; empty means none.
  std::string AskNewMasterPassword();

 private:
  class Prompt : public PasswordPrompt {
   public:
    explicit Prompt(VaultSession& session) : session_(session) {}
    bool Execute(std::string_view expectedPassword, std::string_view fileName) override;
    bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view fileName) override;

   private:
    VaultSession& session_;
  };
  class Messages : public MessageSink {
   public:
    void ShowError(std::string_view text) override;
    void ShowException(const std::exception& failure) override;
    std::optional<std::string> refused;  // why the password was refused
    std::optional<std::string> failure;
  };

  // Says on stderr that a recovery file waits, and leaves it for the program to offer.
  class RecoveryNote : public RecoveryPrompt {
   public:
    RecoveryChoice OfferRecovery(const RecoverySummary& summary) override;
    void RecoveryUnreadable(const std::string& why) override;
  };

  friend int RunRetryingOnChange(const std::function<int()>& command);
  // Set while a command runs again: its sessions lock the vault before reading it.
  static bool lockFromOpen_;

  bool passwordStdinFlag_;
  bool passwordStdin_;  // the flag, or stdin is not a terminal
  std::optional<VaultLock> lock_;
  std::optional<WipedBytes> stdinPassword_;  // read when a vault is opened
  Prompt prompt_{*this};
  Messages messages_;
  RecoveryNote recoveryNote_;
  VaultDocument vault_;
};

}  // namespace kelvane::cli
