/*
 * Exercises file saving on disk: content hashing, backup names, the one-time backup, the temporary
 * file renamed over its target, and the whole-file write. The fixture gives each of its tests a
 * scratch folder, whose listing afterwards shows whether a stray file was left. A save has a fixed
 * order: MakeBackupOnce keeps the old content, TempFile takes the new content beside the target,
 * and Commit puts it in place. Failures are provoked by a lowered file size limit, a missing
 * folder, or a folder where the target should be.
 */
#include "storage/safe_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <vector>
#include <string>

#include "storage/cipher_file_stream.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// mkdtemp overwrites the six X characters in place, hence the writable string. An empty result
// means failure, which callers must check.
std::string MakeTempFolder(const fs::path& parent) {
  std::string pattern = (parent / "kelvane-safe-XXXXXX").string();
  return ::mkdtemp(pattern.data()) ? pattern : "";
}

// A file that cannot be opened reads as an empty string, so a missing file fails a comparison with
// non-empty content.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unnamed stream closes at the end of its statement, so the content is on file before the mode
// is set. Setting the mode separately keeps it independent of the umask.
void Put(const std::string& path, const std::string& content, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat info{};
  ::stat(path.c_str(), &info);
  // The mask drops the file type bits. If stat fails, the zeroed structure gives mode 0.
  return info.st_mode & 0777;
}

class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempFolder(fs::temp_directory_path());
    // Stops the test body from running without a folder, where PathOf would produce paths directly
    // under the root.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
  // Hidden names are listed too, which is what makes a forgotten temporary file visible to the
  // tests.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }
  // What the vault writer does: new content beside the target, then one rename.
  void Replace(const std::string& target, const std::string& content) {
    TempFile temp(target);
    // From here the descriptor belongs to this function, which closes it before the rename.
    const int fd = temp.ReleaseDescriptor();
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    temp.Commit();
  }

  std::string dir_;
};

// The hash of a file read in pieces of whatever size is the hash of its whole content, and any
// change of a byte, or of the length, changes it.
TEST(ContentHasher, PiecesOfAnySizeGiveTheHashOfTheWholeAndEveryByteCounts) {
  std::vector<std::uint8_t> bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const auto hashOf = [](std::span<const std::uint8_t> data, std::size_t piece) {
    ContentHasher hasher;
    // The last piece may be shorter: with pieces of 64, fifteen full ones are followed by one of
    // 40 bytes.
    for (std::size_t at = 0; at < data.size(); at += piece) hasher.Add(data.subspan(at, std::min(piece, data.size() - at)));
    return hasher.Value();
  };
  const std::uint64_t whole = hashOf(bytes, bytes.size());
  for (const std::size_t piece : {1, 2, 3, 5, 64, 999}) EXPECT_EQ(hashOf(bytes, piece), whole) << piece;
  // Holds the hashes seen so far, so an insertion fails when a changed input collides with the
  // original or with an earlier change. The positions cover both ends and the middle.
  std::set<std::uint64_t> seen = {whole};
  for (const std::size_t at : {0, 1, 2, 3, 500, 999}) {
    std::vector<std::uint8_t> changed = bytes;
    changed[at] ^= 0x80;
    EXPECT_TRUE(seen.insert(hashOf(changed, 7)).second) << at;
  }
  EXPECT_TRUE(seen.insert(hashOf(std::span(bytes).first(999), 7)).second) << "shorter";
}

// The search for a dot stays within the last path component. In "/data/my.vaults/mine" the dot
// belongs to the folder, so the extension is appended, while "/data/mine." has an empty extension
// that is replaced. A backup name maps to itself.
TEST(BackupName, ReplacesOrAppendsTheExtensionOfTheLastComponentOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"/data/mine.kvl", "/data/mine.~kv"},
      {"mine.kvl", "mine.~kv"},
      {"/data/mine", "/data/mine.~kv"},
      {"/data/my.vaults/mine", "/data/my.vaults/mine.~kv"},   // a dotted folder has no say
      {"/data/my.vaults/mine.2026.kvl", "/data/my.vaults/mine.2026.~kv"},
      {"rel.d/x.kvl", "rel.d/x.~kv"},
      {"/home/me/.vault", "/home/me/.vault.~kv"},  // the dot of a hidden file is no extension
      {"/data/mine.", "/data/mine.~kv"},
      {"/data/mine.~kv", "/data/mine.~kv"},
  };
  for (const auto& [name, backup] : cases) EXPECT_EQ(BackupName(name), backup) << name;
}

TEST_F(SafeFileTest, FileExistsIsTrueForFilesOnly) {
  Put(PathOf("a.kvl"), "x");
  EXPECT_TRUE(FileExists(PathOf("a.kvl")));
  EXPECT_FALSE(FileExists(PathOf("b.kvl")));
  EXPECT_FALSE(FileExists(dir_));
}

// The first argument names the backup and the second is the file whose content is kept. The result
// is true when a backup was made, and false when there is no file to keep or a backup already
// exists.
TEST_F(SafeFileTest, BackupIsMadeOnceAndNeverReplaced) {
  const std::string vault = PathOf("mine.kvl"), backup = PathOf("mine.~kv");
  EXPECT_FALSE(MakeBackupOnce(vault, vault)) << "nothing to keep yet";
  Put(vault, "version 1", 0644);

  ASSERT_TRUE(MakeBackupOnce(vault, vault));
  EXPECT_EQ(Content(backup), "version 1");
  EXPECT_EQ(Content(vault), "version 1") << "the target stays until it is replaced";
  EXPECT_EQ(ModeOf(backup), 0600u);
  // The rename puts a different file under the target's name. Writing into the existing file
  // instead would also change a backup that shared its data.
  Replace(vault, "version 2");
  EXPECT_EQ(Content(backup), "version 1");
  // The mode comes from the temporary file, so the 0644 of the replaced file is not carried over.
  EXPECT_EQ(ModeOf(vault), 0600u);

  EXPECT_FALSE(MakeBackupOnce(vault, vault));
  Replace(vault, "version 3");
  EXPECT_EQ(Content(vault), "version 3");
  EXPECT_EQ(Content(backup), "version 1");
  EXPECT_EQ(Entries(), (std::set<std::string>{"mine.kvl", "mine.~kv"}));
}

TEST_F(SafeFileTest, SavingOntoAnotherFileKeepsThatFilesOldContentUnderTheCurrentNamesBackup) {
  const std::string mine = PathOf("mine.kvl"), other = PathOf("other.kvl");
  Put(other, "other's old content");
  // No mine.kvl exists here: the current name serves just to form the backup's name, and the
  // content comes from the other file.
  ASSERT_TRUE(MakeBackupOnce(mine, other));
  Replace(other, "mine's content");
  EXPECT_EQ(Content(PathOf("mine.~kv")), "other's old content");
  EXPECT_EQ(Content(other), "mine's content");
  EXPECT_EQ(Entries(), (std::set<std::string>{"other.kvl", "mine.~kv"}));
}

TEST_F(SafeFileTest, BackupOfANameWithoutExtensionInADottedFolder) {
  fs::create_directory(PathOf("my.vaults"));
  const std::string vault = PathOf("my.vaults/mine");
  Put(vault, "old");
  ASSERT_TRUE(MakeBackupOnce(vault, vault));
  EXPECT_EQ(Content(PathOf("my.vaults/mine.~kv")), "old");
}

TEST_F(SafeFileTest, BackupInAnotherFileSystemIsACompleteOwnerOnlyCopy) {
  struct stat here{}, shm{};
  // A hard link or rename cannot cross file systems, so the backup has to be copied here. Equal
  // device numbers would mean that path is not exercised, hence the skip.
  if (::stat(dir_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
  }
  const std::string otherFolder = MakeTempFolder("/dev/shm");
  ASSERT_FALSE(otherFolder.empty());
  const std::string target = PathOf("other.kvl");
  Put(target, std::string(200000, 'v'), 0644);
  EXPECT_TRUE(MakeBackupOnce(otherFolder + "/mine.kvl", target));
  EXPECT_EQ(Content(otherFolder + "/mine.~kv"), std::string(200000, 'v'));
  EXPECT_EQ(ModeOf(otherFolder + "/mine.~kv"), 0600u);
  EXPECT_EQ(ModeOf(target), 0644u) << "a copy leaves the target's mode alone";
  // One entry means the backup alone, with no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(otherFolder), fs::directory_iterator{}), 1);
  // The fixture removes its own folder but knows nothing of this second one.
  fs::remove_all(otherFolder);
}

TEST_F(SafeFileTest, TempFileIsAHiddenOwnerOnlyFileBesideTheTargetAndGoesAwayUnlessCommitted) {
  const std::string target = PathOf("mine.kvl");
  Put(target, "old");
  {
    TempFile temp(target);
    const std::string name = fs::path(temp.Path()).filename();
    EXPECT_EQ(fs::path(temp.Path()).parent_path(), fs::path(dir_));
    // Being in the target's folder keeps the final rename within one file system. The name is a
    // dot, the target's name, six varying characters and ".tmp": 20 characters for mine.kvl.
    EXPECT_EQ(name.rfind(".mine.kvl.", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string(".mine.kvl.XXXXXX.tmp").size()) << name;
    EXPECT_EQ(ModeOf(temp.Path()), 0600u);
    // Two temporary files for one target can exist together, so the varying part has to differ.
    TempFile second(target);
    EXPECT_NE(second.Path(), temp.Path());
  }
  EXPECT_EQ(Entries(), std::set<std::string>{"mine.kvl"});
  EXPECT_EQ(Content(target), "old");
}

TEST_F(SafeFileTest, FailingWriteLeavesTheTargetUntouchedAndNoTempFileBehind) {
  const std::string target = PathOf("mine.kvl");
  Put(target, "the vault as it was");
  const unsigned char key[] = {1, 2, 3};
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the size limit. Ignored, it lets
  // the write fail with an error, so this must come before the limit is lowered.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Lowering the soft limit alone allows it to be raised again afterwards. The 19-byte backup
  // fits, while the 5000 bytes of new content do not.
  limited.rlim_cur = 1000;  // the disk fills up part way through the new content
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  try {
    MakeBackupOnce(target, target);
    TempFile temp(target);
    CipherFileStream out(temp.ReleaseDescriptor(), temp.Path(), key, sizeof key);
    const std::string content(5000, 'n');
    // The failure may surface here or in Close, depending on buffering. Either way Commit is not
    // reached, and leaving the block discards the temporary file.
    out.WriteBuffer(content.data(), content.size());
    out.Close();
    temp.Commit();
    ADD_FAILURE() << "the write did not fail";
  } catch (const EWriteError&) {
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit and the signal handler apply to the whole process, so both are put back before
  // anything else is checked.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(Content(target), "the vault as it was");
  EXPECT_EQ(Content(PathOf("mine.~kv")), "the vault as it was");
  EXPECT_EQ(Entries(), (std::set<std::string>{"mine.kvl", "mine.~kv"}));
}

// The whole-file write (settings, browser manifests): the new content or, when the disk fills up,
// the old content, and never a temporary file left behind.
TEST_F(SafeFileTest, WriteFileAtomicallyReplacesTheContentOrLeavesItAsItWas) {
  const std::string target = PathOf("settings.conf");
  Put(target, "old", 0644);
  WriteFileAtomically(target, "new content");
  EXPECT_EQ(Content(target), "new content");
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_EQ(Entries(), std::set<std::string>{"settings.conf"});

  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  try {
    WriteFileAtomically(target, std::string(5000, 'n'));
    ADD_FAILURE() << "the write did not fail";
  } catch (const EWriteError& e) {
    // The message must name the file the user knows. The temporary file's path would not match,
    // since its name has a dot before the target's.
    EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(Content(target), "new content");
  EXPECT_EQ(Entries(), std::set<std::string>{"settings.conf"});
  // A folder that does not exist fails at creation, which has its own exception type, distinct
  // from a failed write.
  EXPECT_THROW(WriteFileAtomically(PathOf("missing-folder/settings.conf"), "x"), EFCreateError);
}

TEST_F(SafeFileTest, FailuresToCreateOrReplaceAreReportedAndLeaveNothingBehind) {
  // The temporary file is created beside the target, so a missing folder already fails in the
  // constructor.
  EXPECT_THROW(TempFile(PathOf("missing-folder/mine.kvl")), EFCreateError);

  // A folder in the target's place cannot be replaced by a file.
  const std::string target = PathOf("taken");
  fs::create_directory(target);
  Put(target + "/inside", "x");
  {
    TempFile temp(target);
    try {
      // The failed rename leaves the temporary file uncommitted, and the end of this block removes
      // it before the folder is listed.
      temp.Commit();
      ADD_FAILURE() << "a folder was replaced";
    } catch (const EFCreateError& e) {
      EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(Entries(), std::set<std::string>{"taken"});
}

}  // namespace
}  // namespace kelvane
