#pragma once
// Writers of one vault take turns. Each holds an exclusive flock(2) on a lock file beside the
// vault's real file, ".<name>.lock", from before it reads what it is going to replace until its
// new file is in place and its temporary file gone. The lock file is never removed: removing it
// would let two writers lock two different files. Readers take no lock; saves replace the vault
// in one rename, so a reader sees the old vault or the new one.
//
// A save's temporary file exists only while its writer holds the lock, so whoever holds the lock
// may remove every temporary file of that vault: their writers are gone (killed, or crashed).
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace kelvane {

// ".<name>.lock" beside realName.
std::string LockFileName(const std::string& realName);

class VaultLock {
 public:
  static constexpr std::chrono::seconds kWait{30};

  // Waits for the lock of the vault realName (links resolved) at most wait. Throws EFCreateError
  // naming the vault (and the lock file) when the lock file cannot be made, or naming the vault
  // when another program keeps the lock.
  // Within one process the lock is shared: a second VaultLock of the same vault holds it too.
  explicit VaultLock(const std::string& realName, std::chrono::milliseconds wait = kWait);
  // The lock when it is free at once; nullopt when another program holds it or the lock file
  // cannot be made (a read-only folder).
  static std::optional<VaultLock> TryLock(const std::string& realName);

  // Removes the temporary files that saves of this vault (and copies to its backup) left.
  void RemoveStaleTempFiles() const;

  struct Held;  // an open lock file of this process

 private:
  VaultLock(std::shared_ptr<Held> held, std::string realName);
  std::shared_ptr<Held> held_;
  std::string realName_;
};

}  // namespace kelvane
