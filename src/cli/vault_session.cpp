/*
 * Opens a vault for one command, answers its password question from stdin or the terminal, and
 * turns its failures into CliError. The session hands the vault document three callbacks: opening
 * calls back into the prompt and leaves refusals in the message sink, which Open reads afterwards.
 * Saving lets EFileChanged through unchanged, because the retry loop outside the session
 * recognises that type and runs the whole command again. A static flag links the two: once it is
 * set, Open takes the lock before it reads.
 */
#include "cli/vault_session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/cli_error.h"
#include "cli/terminal_input.h"
#include "storage/errors.h"
#include "storage/password_compare.h"
#include "storage/safe_file.h"
#include "storage/text_codec.h"
#include "storage/vault_file.h"

namespace kelvane::cli {

bool VaultSession::lockFromOpen_ = false;

// The command runs at most five times: the first four conflicts each lead to another run, the
// fifth becomes a CliError. Other exceptions leave at once.
int RunRetryingOnChange(const std::function<int()>& command) {
  // With the lock held from the read, only a writer that takes no lock can change the file
  // again; a few rounds are plenty.
  constexpr int kRounds = 5;
  for (int round = 1;; ++round) {
    try {
      return command();
    } catch (const EFileChanged& changed) {
      if (round == kRounds) throw CliError(changed.what());
      // Both steps have to precede the next run: it needs the input from the start again, and its
      // Open must already find the flag set.
      ReplayInput();
      VaultSession::lockFromOpen_ = true;
    }
  }
}

// A script that pipes the master password needs no flag: only a terminal is asked.
VaultSession::VaultSession(bool passwordStdin)
    : passwordStdinFlag_(passwordStdin), passwordStdin_(passwordStdin || !StdinIsTerminal()) {
  // These pointers lead into the session itself, so a copy would point into the original. The
  // three objects are declared before vault_ and are therefore destroyed after it.
  vault_.SetPasswordDlg(&prompt_);
  vault_.SetMessageSink(&messages_);
  vault_.SetRecoveryPrompt(&recoveryNote_);
}

RecoveryChoice VaultSession::RecoveryNote::OfferRecovery(const RecoverySummary& summary) {
  std::fprintf(stderr,
               "kelvane-cli: \"%s\" has changes that were not saved when Kelvane last ended (%d added, %d changed, "
               "%d deleted); they are kept in \"%s\" until Kelvane opens the vault and offers to restore them.\n",
               summary.vaultName.c_str(), summary.added, summary.changed, summary.deleted,
               summary.recoveryName.c_str());
  return RecoveryChoice::Keep;
}

void VaultSession::RecoveryNote::RecoveryUnreadable(const std::string& why) {
  std::fprintf(stderr, "kelvane-cli: %s\n", why.c_str());
}

VaultSession::~VaultSession() { vault_.NewVault(); }

bool VaultSession::Prompt::Execute(std::string_view expectedPassword, std::string_view fileName) {
  return ExecuteWithCheck([&](std::string_view typed) { return SamePassword(typed, expectedPassword); }, fileName);
}

// Returning false means that no password was given; throwing means that one was given and refused.
// A piped line gets a single check, since asking again would only repeat it, and it stays in the
// session for later questions. The terminal allows three tries.
bool VaultSession::Prompt::ExecuteWithCheck(const PasswordCheck& accepts, std::string_view fileName) {
  const auto matches = [&](const WipedBytes& typed) { return accepts(TextOf(typed)); };
  if (session_.passwordStdin_) {
    if (!session_.stdinPassword_) session_.stdinPassword_ = ReadStdinLine();
    if (!session_.stdinPassword_) return false;
    if (matches(*session_.stdinPassword_)) return true;
    throw EInvalidPassword("Invalid password");
  }
  const std::string question = "Master password for " + ExtractFileName(fileName) + ": ";
  for (int tries = 3; tries > 0; --tries) {
    const std::optional<WipedBytes> typed = AskHidden(question);
    if (!typed) return false;
    if (matches(*typed)) return true;
    TellTerminal("You have entered an invalid password.");
  }
  throw EInvalidPassword("Invalid password");
}

void VaultSession::Messages::ShowError(std::string_view text) { refused = std::string(text); }

void VaultSession::Messages::ShowException(const std::exception& e) { failure = e.what(); }

void VaultSession::Open(const std::string& file) {
  // With the flag the line is there whether the vault has a password or not; piped without it,
  // the line is read only when the vault asks, so a vault without one takes stdin as it did.
  if (passwordStdinFlag_ && !stdinPassword_) stdinPassword_ = ReadStdinLine();
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) {
    throw CliError("Cannot open file \"" + file + "\". " + std::strerror(errno));
  }
  // Clears what an earlier Open recorded, which would otherwise be reported as a failure of this
  // one.
  messages_ = Messages();
  try {
    // The lock has to come before the read; otherwise the file could change between the two and
    // the save would be refused again. It is still held when Open returns.
    if (lockFromOpen_) lock_.emplace(ResolveLinks(file));
    vault_.OpenFile(file);
  } catch (const std::exception& e) {
    throw CliError(e.what());
  }
  // A compatible vault's refusal is the long message of the window; here it is short.
  if (messages_.refused) {
    throw CliError(*messages_.refused == kInvalidPasswordOrDamaged ? *messages_.refused + ": " + file
                                                                   : "Invalid password");
  }
  if (messages_.failure) throw CliError(*messages_.failure);
}

void VaultSession::Save(FormatLosses losses) { SaveAs(vault_.FileName(), losses); }

void VaultSession::SaveAs(const std::string& file, FormatLosses losses) {
  try {
    vault_.SaveToFile(file, ChangedOnDisk::Refuse, losses);
  } catch (const EFileChanged&) {
    // Rethrown with its type intact: the general handler below would make it a CliError, which
    // RunRetryingOnChange does not catch.
    throw;
  } catch (const std::exception& e) {
    throw CliError(e.what());
  }
  if (vault_.TakePasswordRuleNotice()) {
    std::cerr << "kelvane-cli: \"" << file
              << "\" is now in vault format 2: letter case in its master password "
                 "counts from now on; type it exactly as you set it\n";
  }
}

std::string VaultSession::AskNewMasterPassword() {
  std::optional<WipedBytes> typed;
  if (passwordStdin_) {
    // No line at all is an error, while an empty line is accepted and means no password.
    typed = ReadStdinLine();
    if (!typed) throw CliError("No new master password on stdin");
  } else {
    typed = AskHidden("New master password (empty for none): ");
    if (!typed) throw CliError("Password Cancelled");
    const std::optional<WipedBytes> again = AskHidden("Type it again: ");
    if (!again) throw CliError("Password Cancelled");
    if (NormalizedPassword(TextOf(*typed)) != NormalizedPassword(TextOf(*again))) {
      throw CliError("The two passwords differ; nothing was changed");
    }
  }
  if (!IsUtf8(TextOf(*typed))) throw CliError("The master password is not valid UTF-8");
  std::string password = NormalizedPassword(TextOf(*typed));
  if (password.size() > kMaxFormat2PasswordBytes) {
    // The size is taken first because the message still needs it after the text is wiped.
    const std::size_t size = password.size();
    WipeText(password);
    throw CliError("The master password is " + std::to_string(size) + " bytes long; at most " +
                   std::to_string(kMaxFormat2PasswordBytes) + " are allowed");
  }
  return password;
}

}  // namespace kelvane::cli
