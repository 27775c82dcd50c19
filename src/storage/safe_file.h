#pragma once
// Building blocks for replacing a file so that a crash, a kill or a full disk at any moment leaves
// the old content (or its backup) intact: the new content goes to a temporary file beside the
// target, is forced to disk and then renamed over the target in one step.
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

// Keeps the previous content of targetName under BackupName(currentFileName) unless a file of
// that name exists already; then that backup stays as it is. targetName itself is left in place,
// so that at no moment is neither file on disk. Returns whether a backup was made; a failure
// means no backup, as it does when the backup exists. The backup ends up owner-only (0600).
bool MakeBackupOnce(const std::string& currentFileName, const std::string& targetName);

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
  const std::string& TargetName() const { return target_; }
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
