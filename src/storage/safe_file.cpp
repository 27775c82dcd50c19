#include "storage/safe_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "storage/errors.h"

namespace kelvane {

namespace {

constexpr mode_t kOwnerOnly = 0600;

std::string Reason(int error) { return std::strerror(error); }

std::string LastComponent(std::string_view fileName) {
  const auto slash = fileName.rfind('/');
  return std::string(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}

// Creates ".<name>.XXXXXX.tmp" beside fileName, exclusively and owner-only; -1 with errno set.
int CreateTempBeside(const std::string& fileName, std::string& path) {
  std::string pattern = FolderOf(fileName) + "/." + LastComponent(fileName) + ".XXXXXX.tmp";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkostemps(buffer.data(), 4, O_CLOEXEC);
  if (fd >= 0) path.assign(buffer.data());
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool CopyContent(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer, static_cast<std::size_t>(n))) return false;
  }
}

// Puts from at to's name unless to exists; never replaces an existing file.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: check first (one user, one process).
  return !FileExists(to) && ::rename(from.c_str(), to.c_str()) == 0;
}

// For file systems without hard links, or a backup in another file system: a complete copy is
// written under a temporary name first, so a crash never leaves a truncated file as the backup.
bool CopyToBackup(const std::string& targetName, const std::string& backup) {
  const int from = ::open(targetName.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  std::string temp;
  const int to = CreateTempBeside(backup, temp);
  if (to < 0) {
    ::close(from);
    return false;
  }
  bool ok = CopyContent(from, to) && ::fsync(to) == 0;
  ::close(from);
  ok = ::close(to) == 0 && ok;
  ok = ok && RenameNoReplace(temp, backup);
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool HardLinksUnavailable(int error) {
  return error == EPERM || error == EXDEV || error == EMLINK || error == ENOTSUP ||
         error == EOPNOTSUPP || error == ENOSYS;
}

void SyncFolderQuietly(const std::string& folder) {
  try {
    SyncFolder(folder);
  } catch (const EWriteError&) {
    // The backup is made; a folder that cannot be synced is no reason to refuse the save.
  }
}

}  // namespace

bool FileExists(const std::string& fileName) {
  struct stat info;
  return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string BackupName(std::string_view fileName) {
  const auto slash = fileName.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const auto dot = fileName.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > start;
  return std::string(hasExtension ? fileName.substr(0, dot) : fileName) + ".~kv";
}

std::string FolderOf(std::string_view fileName) {
  const auto slash = fileName.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(fileName.substr(0, slash));
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw EWriteError("Cannot open folder \"" + folder + "\". " + Reason(errno));
  const int result = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot sync a folder (EINVAL); their renames are as durable as they get.
  if (result != 0 && error != EINVAL) {
    throw EWriteError("Cannot write folder \"" + folder + "\". " + Reason(error));
  }
}

bool MakeBackupOnce(const std::string& currentFileName, const std::string& targetName) {
  if (!FileExists(targetName)) return false;
  const std::string backup = BackupName(currentFileName);
  if (::link(targetName.c_str(), backup.c_str()) == 0) {
    // The link shares the target's inode and so its mode. Narrowing it to owner-only narrows the
    // old target as well, which is about to be replaced by an owner-only file anyway. When the
    // mode is not ours to change (a file of another owner), a private copy is made instead.
    if (::chmod(backup.c_str(), kOwnerOnly) != 0) {
      ::unlink(backup.c_str());
      if (!CopyToBackup(targetName, backup)) return false;
    }
  } else if (!HardLinksUnavailable(errno) || !CopyToBackup(targetName, backup)) {
    return false;  // EEXIST among others: the existing backup stays as it is
  }
  SyncFolderQuietly(FolderOf(backup));
  return true;
}

TempFile::TempFile(const std::string& targetName) : target_(targetName) {
  fd_ = CreateTempBeside(targetName, path_);
  if (fd_ < 0) {
    throw EFCreateError("Cannot create file \"" + targetName + "\". " + Reason(errno));
  }
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

int TempFile::ReleaseDescriptor() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void TempFile::Commit() {
  // The content must be on disk before the rename makes it the target; the writer's own stream
  // may have closed the descriptor already, and fsync through another one covers the same file.
  const int fd = fd_ >= 0 ? fd_ : ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  fd_ = -1;
  if (fd < 0 || ::fsync(fd) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    throw EWriteError("Cannot write file \"" + target_ + "\". " + Reason(error));
  }
  if (::close(fd) != 0 && errno != EINTR) {
    throw EWriteError("Cannot write file \"" + target_ + "\". " + Reason(errno));
  }
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    throw EFCreateError("Cannot create file \"" + target_ + "\". " + Reason(errno));
  }
  committed_ = true;
  SyncFolder(FolderOf(target_));
}

}  // namespace kelvane
