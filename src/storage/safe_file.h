#pragma once
// Building blocks for replacing a file so that a crash, a kill or a full disk at any moment leaves
// the old content (or its backup) intact: the new content goes to a temporary file beside the
// target, is forced to disk and then renamed over the target in one step.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvane {

// True when fileName names an existing file that is not a folder.
bool FileExists(const std::string& fileName);

// The backup name of a vault file: the extension of its last path component replaced by ".~kv",
// or ".~kv" appended when it has none. A dot in a folder name, or the leading dot of a hidden
// file, is not an extension.
std::string BackupName(std::string_view fileName);

// The folder part of fileName ("." when it has none).
std::string FolderOf(std::string_view fileName);

// Forces the entries of a folder (a rename, a new link) to disk. Throws EWriteError.
void SyncFolder(const std::string& folder);

// The file that fileName stands for: a symbolic link in its last component is followed (also a
// dangling one, so that a save creates the file the link names), link after link. fileName itself
// when it is no link. A save replaces the real file, never the link. Throws EFCreateError on a loop.
//
// Following links here bypasses the kernel's rule for them (fs.protected_symlinks), so that rule
// is applied here, whatever the machine's setting: a link in a folder that is world-writable and
// sticky (/tmp) is followed only when it belongs to this user or to the folder's owner. Anyone may
// put a link in such a folder under a name the user is about to write; following it would let
// another user choose which of the user's files is overwritten. Throws EFCreateError naming the
// link and its folder for such a link. Every name that the program writes goes through here.
std::string ResolveLinks(const std::string& fileName);

// Prepares fileName for a writer that opens the file by name itself (the PDF writer): the links
// resolved as ResolveLinks does, the real file opened without following a link, created if need
// be, and made owner-only before anything is written to it. Returns the real file's name, which the writer is to
// open. Throws EFCreateError naming fileName when it is no regular file or its mode cannot be made
// owner-only (a file of another user that this user may write).
std::string PrepareOwnerOnlyFile(const std::string& fileName);

// Throws EFCreateError naming fileName with the system's reason (EACCES, EROFS, ...) when it
// exists and may not be written. A file without its owner's write permission counts as read-only
// for its owner even where the system would let the owner write anyway (the superuser): making a
// vault read-only is how its owner says that it must not change. Saving replaces a file by a new
// one, which needs no write permission on the old one; this check stands in for it.
void CheckWritable(const std::string& fileName);

// Throws EFCreateError naming realName when the file has other names (hard links) than itself
// and the copies that saves keep beside it (its backup, conflict copies), which a save left while
// it ran. A save puts a new file under one name: the other names would keep the old content and
// the two would drift apart without a word. Writing the file in place instead would keep them one
// file, but a crash part way would then damage the vault under every name, which is worse; and
// the other names cannot be found to be replaced as well. So such a file is refused.
void CheckSingleName(const std::string& realName);

// What a file held when it was read or written, to tell whether another program changed it since.
struct FileVersion {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
  std::uint64_t hash = 0;       // ContentHash of the bytes

  // Size and hash decide. The modification time alone proves nothing either way: touching a file
  // changes it without a change of content, and a coarse clock can give two writes one time.
  bool SameContent(const FileVersion& other) const { return size == other.size && hash == other.hash; }
};

// A fast 64-bit hash of a file's bytes, to notice a change (not a defence against forgery: whoever
// can write the vault file can do anything with it anyway).
class ContentHasher {
 public:
  void Add(std::span<const std::uint8_t> bytes);
  std::uint64_t Value() const;

 private:
  std::uint64_t lanes_[4] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL, 0x9ce484222325cbf2ULL, 0x2325cbf29ce48422ULL};
  std::uint64_t count_ = 0;
};

// The version of the file on disk now, nullopt when there is none. Throws EFOpenError naming the
// file when it cannot be read.
std::optional<FileVersion> ReadFileVersion(const std::string& fileName);

// "<stem>.conflict-<YYYY-MM-DD>.kvl" beside realName, with "-2", "-3", ... before ".kvl" when
// that name is taken: where a save that overrides another program's change keeps that version.
std::string ConflictCopyName(const std::string& realName);
// Keeps the content of realName as an owner-only file of the first free ConflictCopyName and
// returns that name. Throws EFCreateError.
std::string KeepConflictCopy(const std::string& realName);

// Keeps the previous content of targetName under BackupName(currentFileName) unless a file of
// that name exists already; then that backup stays as it is. targetName itself is left in place,
// so that at no moment is neither file on disk. Returns whether a backup was made; a failure
// means no backup, as it does when the backup exists. The backup ends up owner-only (0600).
bool MakeBackupOnce(const std::string& currentFileName, const std::string& targetName);

// Replaces the content of fileName (or creates it) with content through a TempFile: a crash at
// any moment leaves the old content or the new one. The file ends up owner-only (0600). Throws
// EFCreateError or EWriteError naming fileName.
void WriteFileAtomically(const std::string& fileName, std::string_view content);

// Replaces fileName (or creates it) with a copy of source in the same way. Throws EFCreateError
// or EWriteError naming fileName.
void CopyFileAtomically(const std::string& source, const std::string& fileName);

// What the new file of a save keeps of the file it replaces.
struct FileAttributes {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // the permission bits
};
// The attributes of fileName (links followed), nullopt when there is no such file.
std::optional<FileAttributes> ReadFileAttributes(const std::string& fileName);

// A temporary file ".<name>.XXXXXX.tmp" in the folder of a target, created exclusively and
// owner-only. It is removed on destruction unless Commit() has put it in the target's place.
class TempFile {
 public:
  // Throws EFCreateError naming the target and the system's reason.
  explicit TempFile(const std::string& targetName);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Path() const { return path_; }
  // The open descriptor, -1 once released or committed.
  int Descriptor() const { return fd_; }
  // Gives the file the owner, group and permission bits of the file it is to replace, as far as
  // this process may: a vault shared with a group stays shared after a save. Another owner can
  // only be given by root; when the group cannot be kept either, the group's bits are dropped,
  // so that the user's own group is not let in where the other one was. Call before the
  // descriptor is released.
  void KeepAttributes(const FileAttributes& previous);
  // Hands the open descriptor over to the caller (for instance a cipher stream), who closes it.
  int ReleaseDescriptor();
  // Forces the written content to disk, closes the descriptor if still held, renames the file
  // over the target and forces the folder entry to disk. Throws EWriteError or EFCreateError;
  // the temporary file is then still removed by the destructor.
  void Commit();

 private:
  std::string target_;
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace kelvane
