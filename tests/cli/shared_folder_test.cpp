// Output through symbolic links that another user made in a shared sticky folder such as /tmp:
// kelvane-cli follows such a link only where the kernel's protected-symlink rule would, whatever
// the machine's fs.protected_symlinks says; and the group of a vault that its saver is not in.
// Needs root to act as a second user; skipped otherwise.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"
#include "other_user.h"
#include "storage/errors.h"
#include "storage/safe_file.h"

namespace kelvane {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using namespace kelvane::testing;
namespace fs = std::filesystem;

class SharedFolder : public ::testing::Test {
 protected:
  SharedFolder() {
    ::chmod(shared.Path().c_str(), 01777);
    WriteVaultFile(vault, "", [](VaultDocument& doc) {
      AddRow(doc.passwordEntries, {{"Description", "Mail"}});
    });
    WriteFile(precious, "her own file");
  }

  ScratchFolder home;    // the user's own folder, where the other user's links point
  ScratchFolder shared;  // world-writable and sticky, as /tmp
  const std::string vault = home / "v.kvl";
  const std::string precious = home / "precious.txt";
};

TEST_F(SharedFolder, AnotherUsersLinkIsNotFollowedByAnyOutput) {
  struct Case {
    const char* what;
    std::string link, target;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"JSON export", shared / "out.json", precious, {"export", vault, "--output", shared / "out.json"}},
      {"KeePass export", shared / "out.xml", precious,
       {"export", vault, "--format", "keepass-xml", "--output", shared / "out.xml"}},
      {"new vault", shared / "new.kvl", home / "new.kvl", {"db-create", shared / "new.kvl", "--no-password"}},
      {"vault save", shared / "v.kvl", vault, {"add", shared / "v.kvl", "--description", "planted"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SymlinkAsOtherUser(c.target, c.link)) << c.what;
    const bool existed = fs::exists(c.target);
    const std::string before = existed ? ReadFile(c.target) : "";
    const CliResult r = RunCli(c.args, "pw\n");
    EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
    EXPECT_THAT(r.err, AllOf(HasSubstr(c.link), HasSubstr("symbolic link of another user"))) << c.what;
    EXPECT_EQ(fs::exists(c.target), existed) << c.what;
    if (existed) {
      EXPECT_EQ(ReadFile(c.target), before) << c.what;
    }
    EXPECT_TRUE(fs::is_symlink(c.link)) << c.what;
  }
  EXPECT_EQ(home.Names(), (std::vector<std::string>{".v.kvl.lock", "precious.txt", "v.kvl"}));  // the exports read v.kvl
}

// The kernel's rule: a link is followed when it is the follower's, when its folder is not both
// world-writable and sticky, or when it belongs to the folder's owner.
TEST_F(SharedFolder, LinksTheRuleAllowsAreFollowed) {
  ScratchFolder othersFolder;  // the other user's own, not writable by anyone else
  ASSERT_EQ(::chown(othersFolder.Path().c_str(), OtherUser(), OtherUser()), 0) << othersFolder.Path();
  ::chmod(othersFolder.Path().c_str(), 0755);
  ScratchFolder othersShared;  // world-writable and sticky, owned by the other user
  ASSERT_EQ(::chown(othersShared.Path().c_str(), OtherUser(), OtherUser()), 0) << othersShared.Path();
  ::chmod(othersShared.Path().c_str(), 01777);
  struct Case {
    const char* what;
    std::string link;
    bool mine;
  };
  const std::vector<Case> cases = {
      {"the user's own link in a shared folder", shared / "mine.json", true},
      {"another user's link in that user's own folder", othersFolder / "out.json", false},
      {"the folder owner's link in a shared folder", othersShared / "out.json", false},
  };
  for (const Case& c : cases) {
    fs::remove(precious);
    if (c.mine) {
      fs::create_symlink(precious, c.link);
    } else {
      ASSERT_TRUE(SymlinkAsOtherUser(precious, c.link)) << c.what;
    }
    const CliResult r = RunCli({"export", vault, "--output", c.link}, "");
    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
    EXPECT_THAT(ReadFile(precious), HasSubstr("\"Mail\"")) << c.what;
    EXPECT_EQ(Mode(precious), 0600u) << c.what;
    EXPECT_TRUE(fs::is_symlink(c.link)) << c.what;
  }
}

// How the PDF writer's file is prepared: opened without following a link, and refused when it
// cannot be made the user's alone.
TEST_F(SharedFolder, AFileForAWriterByNameIsOwnerOnlyOrRefused) {
  const std::string othersFile = shared / "listing.pdf";
  WriteFile(othersFile, "root's listing");
  ::chmod(othersFile.c_str(), 0666);
  const std::string fresh = shared / "fresh.pdf";
  // As the other user: root's file is writable but its mode is not the other user's to change.
  EXPECT_EQ(RunAsOtherUser([&] {
              try {
                PrepareOwnerOnlyFile(othersFile);
                return 2;
              } catch (const EFCreateError& refused) {
                return std::string(refused.what()).find(othersFile) != std::string::npos ? 1 : 3;
              }
            }),
            1);
  EXPECT_EQ(Mode(othersFile), 0666u);
  EXPECT_EQ(ReadFile(othersFile), "root's listing");
  EXPECT_EQ(RunAsOtherUser([&] {
              try {
                return PrepareOwnerOnlyFile(fresh) == fresh ? 0 : 2;
              } catch (const EFCreateError&) {
                return 1;
              }
            }),
            0);
  struct stat info{};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, OtherUser());
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Another user's link in the shared folder is refused; nothing is made where it points.
  ASSERT_TRUE(SymlinkAsOtherUser(home / "listing.pdf", shared / "planted.pdf"));
  EXPECT_THROW(PrepareOwnerOnlyFile(shared / "planted.pdf"), EFCreateError);
  EXPECT_FALSE(fs::exists(home / "listing.pdf"));
}

// A user who saves a vault of a group she is not in cannot keep that group: the group's bits go,
// so that her own group is not let in where the other one was.
TEST(GroupOfAVault, AGroupTheUserCannotGiveLosesItsPermissions) {
  ScratchFolder folder;
  ASSERT_EQ(::chown(folder.Path().c_str(), OtherUser(), OtherUser()), 0) << folder.Path();
  const std::string vault = folder / "v.kvl";
  WriteVaultFile(vault, "", [](VaultDocument& doc) {
    AddRow(doc.passwordEntries, {{"Description", "Mail"}});
  });
  ::unlink((folder / ".v.kvl.lock").c_str());
  ASSERT_EQ(::chown(vault.c_str(), OtherUser(), 0), 0);  // the group root, which the user is not in
  ASSERT_EQ(::chmod(vault.c_str(), 0640), 0);
  const int exitCode = RunAsOtherUser([&] {
    const char* argv[] = {KELVANE_CLI, "mkdir", vault.c_str(), "Mail", nullptr};
    ::setenv("KELVANE_CONFIG_HOME", folder.Path().c_str(), 1);
    ::execv(KELVANE_CLI, const_cast<char* const*>(argv));
    return 127;
  });
  ASSERT_EQ(exitCode, 0);
  struct stat info{};
  ASSERT_EQ(::stat(vault.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, OtherUser());
  EXPECT_EQ(info.st_gid, OtherUser());
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace kelvane

int main(int argc, char** argv) { return kelvane::testing::RunTestsAsRoot(argc, argv); }
