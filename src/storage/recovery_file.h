#pragma once
// The recovery file: what a vault holds that its file does not, kept beside the vault after every
// change, so that a program that is killed or a machine that loses power loses at most the entry
// being typed. Its layout is described in docs/recovery-file.md; in short:
//
//   name      ".<vault file name>.recovery" in the vault's folder (links resolved), so that sync
//             engines can be told to skip ".*.recovery"
//   mode      owner-only, written to a temporary file and renamed into place
//   content   protected as the vault's next save protects the vault: a sealed vault's recovery
//             file is sealed (sealed_vault.h) with the vault's key, salt and key derivation; any
//             other is enciphered with the vault cipher and VaultKey, as a compatible file is
//   plaintext "KELVANE-RECOVERY", version 1, three zero bytes, the time it was recorded
//             (int64 seconds since the epoch), the size and content hash of the vault file the
//             changes were made to, then for each table in the order of a vault file (password
//             categories, password entries, card entries, card categories) two size-prefixed
//             table packets: the rows as the file holds them that the changes replace or delete,
//             and the rows as they are now that the changes add or replace.
//
// Restoring removes from the vault, for each table, one row equal to each replaced or deleted
// row (where one is left: another program may have changed the file meanwhile) and appends the
// rows of the second packet, as a merge does; the changes are then unsaved again.
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/safe_file.h"

namespace kelvane {

inline constexpr std::string_view kRecoveryMagic = "KELVANE-RECOVERY";
inline constexpr std::uint8_t kRecoveryFormatVersion = 1;
inline constexpr std::string_view kRecoverySuffix = ".recovery";

// ".<name>.recovery" beside the vault file vaultRealName.
std::string RecoveryFileName(const std::string& vaultRealName);

// What a recovery file holds, counted as the list shows it: an entry (or category) whose old
// version the file replaces by one of the same name (or ID) is changed.
struct RecoverySummary {
  std::string vaultName;     // the vault's FileName
  std::string recoveryName;  // the recovery file
  std::int64_t recordedAt = 0;  // seconds since the epoch
  int added = 0;
  int changed = 0;
  int deleted = 0;
  // The vault's file is no longer the version the changes were made to (another program, or a
  // save that was not told about them, wrote it since).
  bool vaultChangedSince = false;
};

// What the user wants done with a recovery file found when its vault is opened.
enum class RecoveryChoice {
  Restore,  // the changes become the vault's unsaved changes again
  Discard,  // the file is removed
  Keep,     // nothing now; the next open asks again
};

// Asks what to do with a recovery file; without one, the file is kept.
class RecoveryPrompt {
 public:
  virtual RecoveryChoice OfferRecovery(const RecoverySummary& summary) = 0;
  // The recovery file cannot be read; why says what is wrong and the name it is kept under now
  // (".<vault file name>.unread-<date and time>.recovery"), out of the way of the next one.
  virtual void RecoveryUnreadable(const std::string& why) = 0;

 protected:
  ~RecoveryPrompt() = default;
};

// Told, on the document's thread, whenever what the vault has not saved may have changed: after
// every post, delete, undo, save, open, new vault and merge, and when changes are dropped.
class UnsavedChangesListener {
 public:
  virtual void UnsavedChangesChanged() = 0;

 protected:
  ~UnsavedChangesListener() = default;
};

// Writes bytes (a recovery file's, from VaultDocument::RecoveryBytes) as fileName: owner-only, to
// a temporary file beside it that is flushed to disk first, so that the previous recovery file
// stays whole until commit renames the new one over it. Safe on any thread. Throws EFCreateError
// or EWriteError naming the file.
class RecoveryFileWrite {
 public:
  RecoveryFileWrite(const std::string& fileName, std::string_view bytes);
  // Renames the written file into place; quick, for its content is on disk already. Without it
  // the temporary file goes.
  void Commit() { temp_.Commit(); }

 private:
  TempFile temp_;
};

// Removes a recovery file; one that is not there is no failure.
void RemoveRecoveryFile(const std::string& fileName);

}  // namespace kelvane
