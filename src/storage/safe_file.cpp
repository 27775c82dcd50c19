#include "storage/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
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

// For file systems without hard links, or a copy in another file system: a complete copy is
// written under a temporary name first, so a crash never leaves a truncated file under name.
// 0, or the error (EEXIST when name exists).
int CopyPrivately(const std::string& source, const std::string& name) {
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return errno;
  std::string temp;
  const int to = CreateTempBeside(name, temp);
  if (to < 0) {
    const int error = errno;
    ::close(from);
    return error;
  }
  int error = CopyContent(from, to) && ::fsync(to) == 0 ? 0 : (errno ? errno : EIO);
  ::close(from);
  if (::close(to) != 0 && error == 0) error = errno;
  if (error == 0 && !RenameNoReplace(temp, name)) error = errno ? errno : EEXIST;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

bool HardLinksUnavailable(int error) {
  return error == EPERM || error == EXDEV || error == EMLINK || error == ENOTSUP ||
         error == EOPNOTSUPP || error == ENOSYS;
}

// Keeps the content of source under name, which must not exist yet, owner-only: a hard link
// where possible, a private copy otherwise. 0, or the error (EEXIST when name exists).
int KeepCopy(const std::string& source, const std::string& name) {
  if (::link(source.c_str(), name.c_str()) == 0) {
    // The link shares the source's inode and so its mode. Narrowing it to owner-only narrows the
    // source as well, which is about to be replaced by an owner-only file anyway. When the mode
    // is not ours to change (a file of another owner), a private copy is made instead.
    if (::chmod(name.c_str(), kOwnerOnly) == 0) return 0;
    ::unlink(name.c_str());
    return CopyPrivately(source, name);
  }
  const int error = errno;
  return HardLinksUnavailable(error) ? CopyPrivately(source, name) : error;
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
  if (KeepCopy(targetName, backup) != 0) return false;  // EEXIST among others: the backup stays
  SyncFolderQuietly(FolderOf(backup));
  return true;
}

namespace {

// The kernel's protected-symlink rule for a link whose own status is link: followed unless its
// folder is world-writable and sticky and the link belongs neither to this user nor to the folder's
// owner. A folder that cannot be read about gets the benefit of no doubt: the link is not followed.
void CheckLinkMayBeFollowed(const std::string& fileName, const std::string& name, const struct stat& link) {
  if (link.st_uid == ::geteuid()) return;
  const std::string folder = FolderOf(name);
  struct stat info;
  const bool known = ::stat(folder.c_str(), &info) == 0;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if (known && ((info.st_mode & kShared) != kShared || info.st_uid == link.st_uid)) return;
  std::string message = "\"" + name + "\" is a symbolic link of another user in the shared folder \"" + folder +
                        "\"; it is not followed";
  if (name != fileName) message += " (reached from \"" + fileName + "\")";
  throw EFCreateError(message + ".");
}

}  // namespace

std::string ResolveLinks(const std::string& fileName) {
  std::string name = fileName;
  for (int hops = 0; hops < 40; ++hops) {  // the system's own limit of links on one path
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return name;
    CheckLinkMayBeFollowed(fileName, name, info);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(name.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return name;
    const std::string_view link(target, static_cast<std::size_t>(length));
    const auto slash = name.rfind('/');
    name = link.front() == '/' || slash == std::string::npos ? std::string(link)
                                                             : name.substr(0, slash + 1) + std::string(link);
  }
  throw EFCreateError("Cannot create file \"" + fileName + "\". " + Reason(ELOOP));
}

std::string PrepareOwnerOnlyFile(const std::string& fileName) {
  std::string realName = ResolveLinks(fileName);
  // Non-blocking: a FIFO without a reader is refused at once instead of hanging here.
  const int fd = ::open(realName.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + Reason(errno));
  struct stat info;
  int error = ::fstat(fd, &info) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw EFCreateError("Cannot create file \"" + fileName + "\": it is not a regular file.");
  }
  if (error == 0 && ::fchmod(fd, kOwnerOnly) != 0) error = errno;
  ::close(fd);
  if (error != 0) {
    throw EFCreateError("Cannot make file \"" + fileName + "\" readable by its owner only. " + Reason(error));
  }
  return realName;
}

void CheckWritable(const std::string& fileName) {
  struct stat info;
  if (::stat(fileName.c_str(), &info) != 0) return;  // a new file: its folder decides
  int error = 0;
  if (info.st_uid == ::geteuid() && (info.st_mode & S_IWUSR) == 0) {
    error = EACCES;
  } else if (::faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) != 0) {
    error = errno;
  }
  if (error != 0) throw EFCreateError("Cannot write file \"" + fileName + "\". " + Reason(error));
}

namespace {

// Whether entry, a name in the folder of realName, is one of the copies that saves keep beside it.
bool IsKeptCopyOf(std::string_view entry, const std::string& realName) {
  if (entry == LastComponent(BackupName(realName))) return true;
  const std::string backup = LastComponent(BackupName(realName));
  const std::string conflictStart = backup.substr(0, backup.size() - 4) + ".conflict-";
  return entry.size() > conflictStart.size() + 4 && entry.substr(0, conflictStart.size()) == conflictStart &&
         entry.substr(entry.size() - 4) == ".kvl";
}

}  // namespace

std::optional<FileAttributes> ReadFileAttributes(const std::string& fileName) {
  struct stat info;
  if (::stat(fileName.c_str(), &info) != 0) return std::nullopt;
  return FileAttributes{info.st_uid, info.st_gid, info.st_mode & 07777};
}

void CheckSingleName(const std::string& realName) {
  struct stat info;
  if (::stat(realName.c_str(), &info) != 0 || info.st_nlink <= 1) return;
  nlink_t names = info.st_nlink;
  // A name elsewhere cannot be found; the folder of the vault is searched for the kept copies.
  if (DIR* entries = ::opendir(FolderOf(realName).c_str())) {
    const int folderFd = ::dirfd(entries);
    while (const dirent* entry = ::readdir(entries)) {
      struct stat other;
      if (IsKeptCopyOf(entry->d_name, realName) && ::fstatat(folderFd, entry->d_name, &other, AT_SYMLINK_NOFOLLOW) == 0 &&
          other.st_dev == info.st_dev && other.st_ino == info.st_ino) {
        --names;
      }
    }
    ::closedir(entries);
  }
  if (names <= 1) return;
  throw EFCreateError("Cannot save \"" + realName + "\": the file has " + std::to_string(names) +
                      " names (hard links), and a save would give this name a new file while the others keep the "
                      "old content; nothing was saved. Make the other names symbolic links to this one.");
}

void ContentHasher::Add(std::span<const std::uint8_t> bytes) {
  // FNV-1a in four lanes by position: four independent chains run about four times as fast as one.
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::size_t i = 0;
  for (; i < bytes.size() && (count_ & 3) != 0; ++i, ++count_) {
    lanes_[count_ & 3] = (lanes_[count_ & 3] ^ bytes[i]) * kPrime;
  }
  std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
  const std::size_t start = i, whole = i + (bytes.size() - i) / 4 * 4;
  for (; i < whole; i += 4) {
    a = (a ^ bytes[i]) * kPrime;
    b = (b ^ bytes[i + 1]) * kPrime;
    c = (c ^ bytes[i + 2]) * kPrime;
    d = (d ^ bytes[i + 3]) * kPrime;
  }
  lanes_[0] = a, lanes_[1] = b, lanes_[2] = c, lanes_[3] = d;
  count_ += whole - start;
  for (; i < bytes.size(); ++i, ++count_) {
    lanes_[count_ & 3] = (lanes_[count_ & 3] ^ bytes[i]) * kPrime;
  }
}

std::uint64_t ContentHasher::Value() const {
  std::uint64_t hash = count_;
  for (const std::uint64_t lane : lanes_) {
    hash = (hash ^ lane) * 0x9E3779B97F4A7C15ULL;
    hash ^= hash >> 29;
  }
  return hash;
}

std::optional<FileVersion> ReadFileVersion(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + Reason(errno));
  }
  FileVersion version;
  ContentHasher hasher;
  struct stat info;
  int error = ::fstat(fd, &info) == 0 ? 0 : errno;
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (error == 0) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    hasher.Add(std::span(buffer.data(), static_cast<std::size_t>(n)));
    version.size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  if (error != 0) throw EFOpenError("Cannot read file \"" + fileName + "\". " + Reason(error));
  version.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  version.hash = hasher.Value();
  return version;
}

namespace {

std::string ConflictCandidate(const std::string& realName, const std::string& date, int number) {
  const std::string backup = BackupName(realName);  // the stem, with ".~kv" in place of the extension
  std::string name = backup.substr(0, backup.size() - 4) + ".conflict-" + date;
  if (number > 1) name += "-" + std::to_string(number);
  return name + ".kvl";
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

constexpr int kMaxConflictCopies = 1000;

}  // namespace

std::string ConflictCopyName(const std::string& realName) {
  const std::string date = Today();
  for (int number = 1; number < kMaxConflictCopies; ++number) {
    std::string name = ConflictCandidate(realName, date, number);
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0) return name;
  }
  return ConflictCandidate(realName, date, kMaxConflictCopies);
}

std::string KeepConflictCopy(const std::string& realName) {
  const std::string date = Today();
  int error = EEXIST;
  for (int number = 1; number <= kMaxConflictCopies && error == EEXIST; ++number) {
    std::string name = ConflictCandidate(realName, date, number);
    error = KeepCopy(realName, name);
    if (error == 0) {
      SyncFolderQuietly(FolderOf(name));
      return name;
    }
  }
  throw EFCreateError("Cannot keep the other version of \"" + realName + "\". " + Reason(error));
}

void CopyFileAtomically(const std::string& source, const std::string& fileName) {
  TempFile temp(fileName);
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  int error = from < 0 ? errno : 0;
  errno = 0;
  if (error == 0 && !CopyContent(from, temp.Descriptor())) error = errno ? errno : EIO;
  if (from >= 0) ::close(from);
  if (error != 0) throw EWriteError("Cannot write file \"" + fileName + "\". " + Reason(error));
  temp.Commit();
}

void WriteFileAtomically(const std::string& fileName, std::string_view content) {
  TempFile temp(fileName);
  if (!WriteAll(temp.Descriptor(), content.data(), content.size())) {
    throw EWriteError("Cannot write file \"" + fileName + "\". " + Reason(errno));
  }
  temp.Commit();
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

void TempFile::KeepAttributes(const FileAttributes& previous) {
  mode_t mode = previous.mode & 0777;
  if (::fchown(fd_, previous.owner, previous.group) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), previous.group) != 0) {
    mode &= ~static_cast<mode_t>(S_IRWXG);
  }
  // The file is ours and open: a failure here leaves it owner-only, which loses nothing.
  ::fchmod(fd_, mode);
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
