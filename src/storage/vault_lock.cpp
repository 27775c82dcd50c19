#include "storage/vault_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "storage/errors.h"
#include "storage/safe_file.h"

namespace kelvane {

namespace {

std::string LastComponent(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string WithLastComponent(const std::string& name, const std::string& last) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? last : name.substr(0, slash + 1) + last;
}

// ".<name>.XXXXXX.tmp", as TempFile makes them.
bool IsTempFileOf(std::string_view entry, std::string_view name) {
  constexpr std::size_t kRandomPart = 6;
  constexpr std::string_view kSuffix = ".tmp";
  return entry.size() == 1 + name.size() + 1 + kRandomPart + kSuffix.size() && entry[0] == '.' &&
         entry.substr(1, name.size()) == name && entry[1 + name.size()] == '.' &&
         entry.substr(entry.size() - kSuffix.size()) == kSuffix;
}

}  // namespace

// One open lock file of this process; flock(2) locks belong to the open file, so closing it is
// what releases the lock.
struct VaultLock::Held {
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// The locks this process holds, by lock file; flock(2) on a second open file of the same lock
// file would wait for the process itself.
std::mutex heldMutex;
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<VaultLock::Held>>& HeldLocks() {
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<VaultLock::Held>> held;
  return held;
}

}  // namespace

std::string LockFileName(const std::string& realName) {
  return WithLastComponent(realName, "." + LastComponent(realName) + ".lock");
}

VaultLock::VaultLock(std::shared_ptr<Held> held, std::string realName)
    : held_(std::move(held)), realName_(std::move(realName)) {}

namespace {

// Opens the lock file and takes the lock; nullptr with error set when it cannot (EWOULDBLOCK
// when the wait ended with another holder).
std::shared_ptr<VaultLock::Held> Acquire(const std::string& realName, std::chrono::milliseconds wait, int& error) {
  const std::string lockName = LockFileName(realName);
  auto held = std::make_shared<VaultLock::Held>();
  held->fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  struct stat info;
  if (held->fd < 0 || ::fstat(held->fd, &info) != 0) {
    error = errno;
    return nullptr;
  }
  held->device = info.st_dev;
  held->inode = info.st_ino;

  const std::lock_guard guard(heldMutex);
  const auto key = std::make_pair(info.st_dev, info.st_ino);
  if (std::shared_ptr<VaultLock::Held> mine = HeldLocks()[key].lock()) return mine;
  // Polled, so that a holder that never lets go costs a clear error instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::milliseconds(1);
  while (::flock(held->fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      error = errno;
      return nullptr;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  HeldLocks()[key] = held;
  return held;
}

}  // namespace

VaultLock::VaultLock(const std::string& realName, std::chrono::milliseconds wait) : realName_(realName) {
  int error = 0;
  held_ = Acquire(realName, wait, error);
  if (held_) return;
  if (error == EWOULDBLOCK) {
    throw EFCreateError("Cannot write file \"" + realName + "\". Another program is writing it.");
  }
  throw EFCreateError("Cannot create file \"" + realName + "\". " + std::strerror(error) + " (lock file \"" +
                      LockFileName(realName) + "\")");
}

std::optional<VaultLock> VaultLock::TryLock(const std::string& realName) {
  int error = 0;
  std::shared_ptr<Held> held = Acquire(realName, std::chrono::milliseconds(0), error);
  if (!held) return std::nullopt;
  return VaultLock(std::move(held), realName);
}

void VaultLock::RemoveStaleTempFiles() const {
  const std::string folder = FolderOf(realName_);
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return;
  const std::string name = LastComponent(realName_), backup = LastComponent(BackupName(realName_));
  const int folderFd = ::dirfd(entries);
  while (const dirent* entry = ::readdir(entries)) {
    if (IsTempFileOf(entry->d_name, name) || IsTempFileOf(entry->d_name, backup)) {
      ::unlinkat(folderFd, entry->d_name, 0);  // one that cannot go stays for the next time
    }
  }
  ::closedir(entries);
}

}  // namespace kelvane
