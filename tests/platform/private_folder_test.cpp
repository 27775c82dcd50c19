// Where the sockets live: the same owner-only folder for every program of the user, under the
// runtime folder or else the user's cache folder, and a clear refusal of one that is not private.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/private_folder.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

// A user id that no account has: root makes its files with chown.
constexpr uid_t kThrowawayUser = 64123;

// Reads the mode with lstat, so a symbolic link reports its own mode and not its target's. The
// mask keeps the setuid, setgid and sticky bits, so 02700 would not pass for 0700. A path that
// cannot be read gives 0, which also fails a comparison with 0700.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

// Turns the outcome into text either way: if a folder is returned, the prefix and its path make
// the comparison with an expected refusal fail and show what was accepted.
std::string RefusalOf() {
  try {
    return "no refusal: " + PrivateSocketFolder();
  } catch (const Exception& e) {
    return e.what();
  }
}

// A scratch folder with a short path, so that the folders below it fit a socket address.
class ShortScratch {
 public:
  ShortScratch() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array. The resulting
    // path is 15 characters long.
    char pattern[] = "/tmp/kpf-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ShortScratch() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the program.
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Gives each test its own scratch folder and an environment where only HOME and TMPDIR are set,
// both inside it. The home folder itself is not created.
class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME", "TMPDIR"}) {
      // The value is copied before unsetenv, which may invalidate the pointer from getenv.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    ::setenv("HOME", (dir / "home").c_str(), 1);
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
  }
  void TearDown() override {
    // Clearing all four first means a variable that a test set, but that was unset before it, does
    // not outlive the test.
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME", "TMPDIR"}) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  ShortScratch dir;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(PrivateFolder, OneFixedOwnerOnlyFolderWhateverOthersMadeInTheTemporaryFolder) {
  // Another user made the names the temporary folder would have offered.
  const std::string squatted = dir / ("kelvane-" + std::to_string(::getuid()));
  // The umask can narrow this mode, for example 0777 to 0755 under 022, so chmod sets it again.
  ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
  ::chmod(squatted.c_str(), 0777);
  // Only root may give a folder away; for other users it stays their own, merely open to everyone.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(squatted.c_str(), kThrowawayUser, kThrowawayUser), 0);
  }

  struct Case {
    const char* what;
    std::function<void()> environment;
    std::string expectedStart;
  };
  const Case cases[] = {
      {"the runtime folder", [&] { ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1); }, dir / "run/kelvane"},
      {"no runtime folder: the cache folder", [&] { ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1); },
       dir / "cache/kelvane/sockets-"},
      {"no runtime or cache folder: ~/.cache", [] {}, dir / "home/.cache/kelvane/sockets-"},
      {"relative names do not count", [] { ::setenv("XDG_CACHE_HOME", "cache", 1); ::setenv("XDG_RUNTIME_DIR", "run", 1); },
       dir / "home/.cache/kelvane/sockets-"},
  };
  // Only the runtime folder exists beforehand; the cache and home folders are left missing so that
  // their creation is tested too.
  ASSERT_EQ(::mkdir((dir / "run").c_str(), 0700), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    c.environment();
    const std::string folder = PrivateSocketFolder();
    EXPECT_EQ(folder.substr(0, c.expectedStart.size()), c.expectedStart);
    // Searching from the end of the prefix lets the last name have any suffix but allows no
    // further folder below it.
    EXPECT_EQ(folder.find('/', c.expectedStart.size()), std::string::npos) << folder;
    EXPECT_EQ(ModeOf(folder), 0700u);
    // The second call finds the folder already there and must accept it.
    EXPECT_EQ(PrivateSocketFolder(), folder) << "every program of the user gets the same one";
  }
  EXPECT_EQ(ModeOf(dir / "home"), 0700u) << "missing parents are made private too";
  EXPECT_FALSE(std::filesystem::exists(squatted + ".1")) << "no fallback in the temporary folder";
}

TEST_F(PrivateFolder, AFolderThatIsNotPrivateIsRefusedByName) {
  ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  const std::string folder = dir / "kelvane";
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: cannot be made here
    std::string reason;
  };
  const Case cases[] = {
      {"open to others", [&] { return ::mkdir(folder.c_str(), 0700) == 0 && ::chmod(folder.c_str(), 0755) == 0; },
       "other users can reach it (mode 0755); chmod 700 it if it is yours to use"},
      {"a link to a private folder",
       [&] { return ::mkdir((dir / "elsewhere").c_str(), 0700) == 0 && ::symlink("elsewhere", folder.c_str()) == 0; },
       "it is a symbolic link"},
      {"a file", [&] { return ::close(::creat(folder.c_str(), 0600)) == 0; }, "it is not a folder"},
      {"another user's",
       [&] {
         return ::geteuid() == 0 && ::mkdir(folder.c_str(), 0700) == 0 &&
                ::chown(folder.c_str(), kThrowawayUser, kThrowawayUser) == 0;
       },
       "it belongs to user " + std::to_string(kThrowawayUser)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one path. remove_all deletes a link but not its target, so the target needs
    // its own removal.
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(dir / "elsewhere");
    if (!c.make()) continue;  // another user's folder needs root
    EXPECT_EQ(RefusalOf(), "not using " + folder + " for Kelvane's sockets: " + c.reason);
  }
}

TEST_F(PrivateFolder, APathTooLongForASocketAddressIsRefusedWithWhatToDo) {
  // The scratch path, a slash and 60 letters come to 76 bytes, over the limit of 69 even before
  // the cache subfolders are added.
  const std::string home = dir / std::string(60, 'h');
  ::setenv("HOME", home.c_str(), 1);
  const std::string refusal = RefusalOf();
  EXPECT_EQ(refusal.rfind("the folder for Kelvane's sockets, " + home + "/.cache/kelvane/sockets-", 0), 0u) << refusal;
  EXPECT_NE(refusal.find(" bytes long, and a socket's address allows at most 69 for it: set XDG_RUNTIME_DIR (or "
                         "XDG_CACHE_HOME) to a shorter folder"),
            std::string::npos)
      << refusal;
  EXPECT_FALSE(std::filesystem::exists(home)) << "nothing is made for a folder that cannot serve";
  ::setenv("XDG_CACHE_HOME", dir.Path().c_str(), 1);
  // 17 is the length of "/kelvane/sockets-". HOME is still too long here, so success shows that
  // XDG_CACHE_HOME takes precedence.
  EXPECT_EQ(PrivateSocketFolder().substr(0, dir.Path().size() + 17), dir.Path() + "/kelvane/sockets-");
}

}  // namespace
}  // namespace kelvane
