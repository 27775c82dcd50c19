// kelvane-cli saving and opening vaults safely, through real processes: concurrent writers, files
// that are not vaults, read-only vaults, symbolic links, a file size limit and failed exports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"
#include "storage/vault_document.h"

namespace kelvane {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

constexpr const char* kPassword = "Secret";

// Writes a vault of rows password entries (each with a long note) with the master password, in
// format (sealed with the least key derivation that the commands keep at their saves).
void MakeVault(const std::string& file, int rows, VaultFormat format = VaultFormat::Compatible) {
  WriteVaultFile(
      file, kPassword,
      [rows](VaultDocument& doc) {
        for (int i = 0; i < rows; ++i) {
          AddRow(doc.passwordEntries,
                 {{"Description", "old " + std::to_string(i)}, {"Notes", std::string(200, 'n')}});
        }
        AddRow(doc.passwordCategories, {{"ID", "2"}, {"Description", "Web"}, {"Parent", "0"}});
      },
      format, kLeastSealedKdf);
}

// The password-entry descriptions of a vault.
std::multiset<std::string> Descriptions(const std::string& file) {
  FakePrompt prompt;
  prompt.answers = {true};
  prompt.typed = kPassword;
  VaultDocument doc;
  doc.SetPasswordDlg(&prompt);
  doc.OpenFile(file);
  std::multiset<std::string> out;
  for (int p = 0; p < doc.passwordEntries.RecordCount(); ++p) {
    doc.passwordEntries.SetRecNo(p + 1);
    out.insert(doc.passwordEntries.FieldByName("Description").AsString());
  }
  return out;
}

// Names in a folder that a save leaves only while it runs.
std::vector<std::string> TempFiles(const ScratchFolder& dir) {
  std::vector<std::string> temps;
  for (const std::string& name : dir.Names()) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) temps.push_back(name);
  }
  return temps;
}

CliResult RunWithPassword(std::vector<std::string> args, const std::string& moreInput = "") {
  args.push_back("--password-stdin");
  return RunCli(args, std::string(kPassword) + "\n" + moreInput);
}

// The commands that change a vault, each with the input it reads after the master password.
struct WritingCommand {
  std::vector<std::string> args;  // the vault's name is put after the command's name
  std::string input;
};

std::vector<WritingCommand> WritingCommands(const ScratchFolder& dir) {
  WriteFile(dir / "import.json",
            R"({"format": "kelvane-export", "version": 1, "passwordCategories": [], "passwords": [],)"
            R"( "cards": [], "cardCategories": []})");
  return {{{"add", "--description", "new"}, "pw\n"},
          {{"edit", "old 1", "--account", "me"}, ""},
          {{"rm", "old 2"}, ""},
          {{"mkdir", "Mail"}, ""},
          {{"rmdir", "Web"}, ""},
          {{"passwd"}, "Other\n"},
          {{"import", "--json", dir / "import.json", "--replace"}, ""}};
}

CliResult RunOn(const WritingCommand& command, const std::string& vault) {
  std::vector<std::string> args = command.args;
  args.insert(args.begin() + 1, vault);
  return RunWithPassword(args, command.input);
}

class VaultSafety : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The runner's feeders restore the disposition they found; concurrent runs must find this.
    ::signal(SIGPIPE, SIG_IGN);
  }
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
};

// The same safety for sealed vaults: the tests below write their vaults in the format of the run.
class VaultSafetyInEachFormat : public VaultSafety, public ::testing::WithParamInterface<VaultFormat> {
 protected:
  void MakeVault(const std::string& file, int rows) const { kelvane::MakeVault(file, rows, GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Formats, VaultSafetyInEachFormat,
                         ::testing::Values(VaultFormat::Compatible, VaultFormat::Sealed,
                                           VaultFormat::Format2),
                         FormatName);

TEST_P(VaultSafetyInEachFormat, TenConcurrentAddsAllSurvive) {
  MakeVault(vault, 3000);
  constexpr int kWriters = 10;
  std::vector<CliResult> results(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] { results[i] = RunWithPassword({"add", vault, "--description", "new " + std::to_string(i)}, "pw\n"); });
  }
  for (std::thread& t : writers) t.join();
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(results[i].exitCode, 0) << i << ": " << results[i].err;

  const std::multiset<std::string> found = Descriptions(vault);
  EXPECT_EQ(found.size(), 3000u + kWriters);
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(found.count("new " + std::to_string(i)), 1u) << i;
  EXPECT_THAT(TempFiles(dir), ::testing::IsEmpty());
  EXPECT_THAT(dir.Names(), ::testing::Contains(".v.kvl.lock"));
}

TEST_F(VaultSafety, FilesThatAreNotVaultsAreRefusedBeforeAnyQuestion) {
  MakeVault(vault, 1);
  std::string random(3000, '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"random.kvl", random}, {"notes.txt", "Dear diary,\nthe passwords are elsewhere.\n"}, {"empty.kvl", ""},
      {"short.kvl", ReadFile(vault).substr(0, 40)}};
  for (const auto& [name, bytes] : files) {
    const std::string file = dir / name;
    WriteFile(file, bytes);
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"ls", file}, {"add", file, "--description", "x"}}) {
      // Enough tries that a program which does ask ends by itself.
      std::string typed = "Secret\nSecret\nSecret\n", screen;
      const CliResult r = RunCli(CliRun{command, "", &typed, &screen, {}, true});
      EXPECT_EQ(r.exitCode, 1) << name << " " << command[0];
      EXPECT_THAT(r.err, HasSubstr(file + " is not a Kelvane vault")) << name << " " << command[0];
      EXPECT_THAT(screen, Not(HasSubstr("Master password"))) << name << " " << command[0];
      EXPECT_EQ(ReadFile(file), bytes) << name;
    }
  }
  EXPECT_THAT(TempFiles(dir), ::testing::IsEmpty());
  for (const std::string& name : dir.Names()) EXPECT_THAT(name, Not(HasSubstr(".~kv"))) << "nothing moved aside";
}

TEST_P(VaultSafetyInEachFormat, DamagedVaultErrorsNameTheFile) {
  MakeVault(vault, 50);
  const std::string whole = ReadFile(vault);
  const std::string cut = dir / "cut.kvl";
  for (const std::size_t length : {whole.size() - 1, whole.size() / 2, std::size_t{200}}) {
    WriteFile(cut, whole.substr(0, length));
    const CliResult r = RunWithPassword({"ls", cut});
    EXPECT_EQ(r.exitCode, 1) << length;
    EXPECT_THAT(r.err, HasSubstr(cut)) << length;
    EXPECT_THAT(r.err, Not(HasSubstr("Stream read error"))) << length;
  }
}

// As the superuser too: a vault its owner made read-only is not replaced, whoever runs the command.
TEST_P(VaultSafetyInEachFormat, ReadOnlyVaultIsRefusedWithTheSystemsReason) {
  for (const WritingCommand& command : WritingCommands(dir)) {
    MakeVault(vault, 5);
    ASSERT_EQ(::chmod(vault.c_str(), 0400), 0);
    const std::string before = ReadFile(vault);
    const CliResult r = RunOn(command, vault);
    EXPECT_EQ(r.exitCode, 1) << command.args[0];
    EXPECT_THAT(r.err, AllOf(HasSubstr(vault), HasSubstr("Permission denied"))) << command.args[0];
    EXPECT_EQ(ReadFile(vault), before) << command.args[0];
    EXPECT_EQ(Mode(vault), 0400u) << command.args[0];
    EXPECT_THAT(TempFiles(dir), ::testing::IsEmpty()) << command.args[0];
    ::chmod(vault.c_str(), 0600);
    std::filesystem::remove(vault);
    std::filesystem::remove(dir / "v.~kv");
  }
}

TEST_P(VaultSafetyInEachFormat, SavingThroughALinkWritesTheFileItPointsTo) {
  namespace fs = std::filesystem;
  fs::create_directory(dir / "real");
  fs::create_directory(dir / "links");
  const std::string real = dir / "real/v.kvl";
  struct LinkCase {
    const char* what;
    std::string link;
    std::vector<std::pair<std::string, std::string>> chain;  // link name -> target, made in order
  };
  const std::vector<LinkCase> cases = {
      {"relative link", dir / "links/v.kvl", {{dir / "links/v.kvl", "../real/v.kvl"}}},
      {"absolute link", dir / "links/v.kvl", {{dir / "links/v.kvl", real}}},
      {"link to a link", dir / "links/v.kvl", {{dir / "links/w.kvl", real}, {dir / "links/v.kvl", "w.kvl"}}},
  };
  for (const LinkCase& c : cases) {
    for (const char* name : {"real/v.kvl", "real/v.~kv", "links/v.kvl", "links/w.kvl"}) fs::remove(dir / name);
    MakeVault(real, 3);
    for (const auto& [link, target] : c.chain) fs::create_symlink(target, link);
    const std::string before = ReadFile(real);

    for (const WritingCommand& command : WritingCommands(dir)) {
      if (command.args[0] == "passwd" || command.args[0] == "import") continue;  // the password, the rows
      const CliResult r = RunOn(command, c.link);
      EXPECT_EQ(r.exitCode, 0) << c.what << " " << command.args[0] << ": " << r.err;
      EXPECT_TRUE(fs::is_symlink(c.link)) << c.what << " " << command.args[0];
    }
    EXPECT_EQ(Descriptions(real).count("new"), 1u) << c.what;
    EXPECT_EQ(Descriptions(real).count("old 2"), 0u) << c.what;
    EXPECT_FALSE(fs::is_symlink(real)) << c.what;
    EXPECT_EQ(Mode(real), 0600u) << c.what;
    // The first replaced version is the backup beside the real file, a file of its own.
    EXPECT_FALSE(fs::is_symlink(dir / "real/v.~kv")) << c.what;
    EXPECT_EQ(ReadFile(dir / "real/v.~kv"), before) << c.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "links/v.~kv"))) << c.what;
  }
  for (const char* sub : {"real", "links"}) {
    for (const auto& e : fs::directory_iterator(dir / sub)) {
      EXPECT_THAT(e.path().filename().string(), Not(HasSubstr(".tmp"))) << sub;
    }
  }
}

// A save puts a new file in place of the vault: another name (hard link) of the old file would keep
// the old content and drift apart without a word, so such a vault is refused, whatever the command.
TEST_F(VaultSafety, AVaultWithAnotherNameIsNotSavedAndSaysWhy) {
  MakeVault(vault, 3);
  const std::string other = dir / "other-name.kvl";
  ASSERT_EQ(::link(vault.c_str(), other.c_str()), 0);
  const std::string before = ReadFile(vault);
  for (const WritingCommand& command : WritingCommands(dir)) {
    const CliResult r = RunOn(command, vault);
    EXPECT_EQ(r.exitCode, 1) << command.args[0] << ": " << r.err;
    EXPECT_THAT(r.err, AllOf(HasSubstr(vault), HasSubstr("2 names"), HasSubstr("nothing was saved")))
        << command.args[0];
  }
  EXPECT_EQ(ReadFile(vault), before);
  EXPECT_EQ(ReadFile(other), before);
  EXPECT_THAT(TempFiles(dir), ::testing::IsEmpty());

  // The backup that a save interrupted between making it and replacing the vault left as a second
  // name of the vault is the save's own: the next save goes ahead, and the backup keeps the old content.
  std::filesystem::remove(other);
  ASSERT_EQ(::link(vault.c_str(), (dir / "v.~kv").c_str()), 0);
  const CliResult r = RunWithPassword({"add", vault, "--description", "new"}, "pw\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Descriptions(vault).count("new"), 1u);
  EXPECT_EQ(ReadFile(dir / "v.~kv"), before);
}

// A backup is opened to look at or to recover from: reading it leaves nothing beside it, and it
// does not touch the temporary files that a save of its vault may be writing to it meanwhile.
TEST_F(VaultSafety, OpeningABackupLeavesNoLockFileAndNoTempFileGoes) {
  const std::string backup = dir / "v.~kv";
  MakeVault(backup, 3);
  std::filesystem::remove(dir / ".v.~kv.lock");  // the writing of the fixture's
  const std::string copyInProgress = dir / ".v.~kv.a1b2c3.tmp";
  WriteFile(copyInProgress, "a save of v.kvl renewing its backup");
  for (const char* command : {"ls", "db-info"}) {
    const CliResult r = RunWithPassword({command, backup});
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{".v.~kv.a1b2c3.tmp", "v.~kv"})) << command;
  }
}

// A vault shared with a group (0640, its group) stays so across saves; the backup is the owner's
// alone. As root, which may give files away, the owner stays too.
TEST_P(VaultSafetyInEachFormat, SavesKeepTheModeGroupAndOwnerOfTheVault) {
  MakeVault(vault, 3);
  const bool root = ::geteuid() == 0;
  constexpr uid_t kOtherId = 54321;  // owner and group of the vault when root may give it away
  const uid_t owner = root ? kOtherId : ::geteuid();
  const gid_t group = root ? kOtherId : ::getegid();
  ASSERT_EQ(::chown(vault.c_str(), owner, group), 0);
  ASSERT_EQ(::chmod(vault.c_str(), 0640), 0);
  for (const WritingCommand& command : WritingCommands(dir)) {
    const CliResult r = RunOn(command, vault);
    ASSERT_EQ(r.exitCode, 0) << command.args[0] << ": " << r.err;
    struct stat info{};
    ASSERT_EQ(::stat(vault.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << command.args[0];
    EXPECT_EQ(info.st_gid, group) << command.args[0];
    EXPECT_EQ(info.st_uid, owner) << command.args[0];
    if (command.args[0] == "passwd") break;  // its new password is not kPassword
  }
  EXPECT_EQ(Mode(dir / "v.~kv"), 0600u);
}

// A limit on file sizes (ulimit -f) makes writes fail with EFBIG instead of killing the program.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_P(VaultSafetyInEachFormat, FileSizeLimitIsReportedAsAWriteError) {
  MakeVault(vault, 3000);
  ASSERT_GT(std::filesystem::file_size(vault), 256u * 1024);
  const std::string before = ReadFile(vault);
  CliResult r;
  {
    // Only the child writes files while the limit holds; this process writes to pipes alone.
    FileSizeLimit limit(64 * 1024);
    r = RunWithPassword({"add", vault, "--description", "too much"}, "pw\n");
  }
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_THAT(r.err, AllOf(HasSubstr(vault), HasSubstr("File too large")));
  EXPECT_EQ(ReadFile(vault), before);
  EXPECT_THAT(TempFiles(dir), ::testing::IsEmpty());
}

TEST_P(VaultSafetyInEachFormat, ExportFilesAreOwnerOnlyAndAFailedExportLeavesNothingPartial) {
  MakeVault(vault, 3000);
  const std::string out = dir / "out.json";
  {
    const mode_t previous = ::umask(022);
    const CliResult r = RunWithPassword({"export", vault, "--output", out});
    ::umask(previous);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Mode(out), 0600u);
    EXPECT_THAT(ReadFile(out), HasSubstr("\"old 2999\""));
  }
  for (const bool existing : {false, true}) {
    std::filesystem::remove(out);
    if (existing) WriteFile(out, "earlier export");
    CliResult r;
    {
      FileSizeLimit limit(64 * 1024);
      r = RunWithPassword({"export", vault, "--output", out});
    }
    EXPECT_EQ(r.exitCode, 1) << existing;
    EXPECT_THAT(r.err, AllOf(HasSubstr(out), HasSubstr("File too large"))) << existing;
    if (existing) {
      EXPECT_EQ(ReadFile(out), "earlier export");
    } else {
      EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_THAT(TempFiles(dir), ::testing::IsEmpty()) << existing;
  }
}

}  // namespace
}  // namespace kelvane
