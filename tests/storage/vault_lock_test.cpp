// The lock writers of one vault take turns with, across processes, and the removal of what killed
// saves left behind.
#include "storage/vault_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "storage/errors.h"
#include "vault_test_support.h"

namespace kelvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace kelvane::testing;

// A child process that holds the lock of a vault until it is told to let go.
class OtherHolder {
 public:
  // Returns only once the child holds the lock, so a test can rely on it being taken from the next
  // line on. A fork is needed because holders within one process share the lock and would never
  // block each other.
  explicit OtherHolder(const std::string& vault) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release_[1]);
      const VaultLock lock(vault);
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      // Holds the lock until the parent writes or ends; either ends the read.
      ::_exit(::read(release_[0], &c, 1) < 0 ? 1 : 0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char c;
    // Blocks until the child's byte arrives, which it sends after locking. If the child dies
    // first, the last write end closes, the read gives 0 and this throws instead of hanging.
    if (::read(ready[0], &c, 1) != 1) throw std::runtime_error("the holder did not start");
    ::close(ready[0]);
  }
  ~OtherHolder() { Release(); }
  // Closing the write end makes the child's read return 0, so it exits. Waiting for it means its
  // lock is gone by the time this returns. Setting pid_ to -1 makes a second call, such as the
  // destructor's after an explicit release, do nothing.
  void Release() {
    if (pid_ <= 0) return;
    ::close(release_[1]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

TEST(VaultLock, OneWriterAtATimeAcrossProcessesAndSharedWithinOne) {
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
  EXPECT_EQ(LockFileName(vault), dir / ".v.kvl.lock");
  {
    OtherHolder other(vault);
    EXPECT_FALSE(VaultLock::TryLock(vault));
    try {
      VaultLock waiting(vault, std::chrono::milliseconds(50));
      ADD_FAILURE() << "locked while another process holds the lock";
    } catch (const EFCreateError& e) {
      EXPECT_THAT(e.what(), HasSubstr(vault));
      EXPECT_THAT(e.what(), HasSubstr("Another program is writing it"));
    }
  }
  {
    const VaultLock mine(vault);
    // A second lock in this process shares the first instead of waiting for itself.
    EXPECT_TRUE(VaultLock::TryLock(vault));
    // The same file spelled differently must map to the same shared lock; otherwise this would
    // wait out its 50 ms and throw.
    const VaultLock again(dir.Path() + "/./v.kvl", std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(VaultLock::TryLock(vault)) << "released with its last holder";
  EXPECT_EQ(Mode(dir / ".v.kvl.lock"), 0600u);
}

TEST(VaultLock, AWaitingWriterGetsTheLockOnceTheOtherLetsGo) {
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
  OtherHolder other(vault);
  const auto start = std::chrono::steady_clock::now();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other.Release();
  });
  // The limit is far above the 100 ms delay, so a slow machine does not fail the test.
  const VaultLock mine(vault, std::chrono::seconds(20));
  releaser.join();
  // The clock was read before the thread started, so a shorter time would mean the lock was
  // granted while the other process still held it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST(VaultLock, OnlyTheTemporaryFilesOfThatVaultAreRemoved) {
  ScratchFolder dir;
  // Only the first two names match. The others differ in one point each: another vault, a middle
  // part of three characters instead of six, a longer ending, no leading dot, or the vault itself.
  for (const char* name : {".v.kvl.a1B2c3.tmp", ".v.~kv.Zz9yY8.tmp", ".w.kvl.a1B2c3.tmp", ".v.kvl.abc.tmp",
                           ".v.kvl.a1B2c3.tmpx", "v.kvl.a1B2c3.tmp", "v.kvl"}) {
    WriteFile(dir / name, "x");
  }
  VaultLock::TryLock(dir / "v.kvl")->RemoveStaleTempFiles();
  EXPECT_THAT(dir.Names(), ElementsAre(".v.kvl.a1B2c3.tmpx", ".v.kvl.abc.tmp", ".v.kvl.lock", ".w.kvl.a1B2c3.tmp",
                                       "v.kvl", "v.kvl.a1B2c3.tmp"));
}

TEST(VaultLock, OpeningAVaultRemovesStaleTemporaryFilesButNotThoseOfALiveWriter) {
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
  WriteVaultFile(vault, "", [](VaultDocument& writer) {
    AddRow(writer.passwordEntries, {{"Description", "x"}});
  });
  const std::string stale = dir / ".v.kvl.Q1w2E3.tmp";
  WriteFile(stale, "a partial vault");
  {
    // Opening must work without the lock, and must then leave the temporary file alone.
    OtherHolder liveWriter(vault);
    VaultDocument reader;
    reader.OpenFile(vault);
    EXPECT_EQ(ReadFile(stale), "a partial vault") << "its writer may still be at work";
  }
  VaultDocument reader;
  reader.OpenFile(vault);
  EXPECT_THAT(dir.Names(), ElementsAre(".v.kvl.lock", "v.kvl"));

  // A successful save clears up as well.
  WriteFile(stale, "another partial vault");
  AddRow(reader.passwordEntries, {{"Description", "y"}});
  reader.SaveToFile(vault);
  EXPECT_THAT(dir.Names(), ElementsAre(".v.kvl.lock", "v.kvl", "v.~kv"));
}

}  // namespace
}  // namespace kelvane
