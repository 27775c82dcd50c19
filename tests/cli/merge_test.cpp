// kelvane-cli merge, run as a user runs it: copies of one vault changed apart, merged back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"

namespace kelvane {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

// Drives the command line program's merge in a scratch folder and judges it by exit code, printed
// text and what later commands read back. The tests build vault files or copy one vault, change
// the copies with edit, add, rm and mkdir or through the document's rows, then merge a second file
// into the first. With --base a common ancestor takes part as well, which lets deletions and
// one-sided changes be told apart. Passwords go in on stdin, one line per vault in the order FILE,
// OTHER, BASE, so the input must follow the arguments.
class CliMerge : public ::testing::Test {
 protected:
  // Runs a command with these stdin lines and --password-stdin.
  CliResult Run(std::vector<std::string> args, const std::string& input) {
    // The vector is a by-value copy, so the flag never reaches the caller's list; the loops that
    // pass a case's args rely on that.
    args.push_back("--password-stdin");
    return RunCli(args, input);
  }
  // Lists a vault through the program itself, so it shows what was saved to disk. The default
  // password fits the tests that write their vault with "Secret".
  std::string Listing(const std::string& file, const std::string& password = "Secret") {
    const CliResult ls = Run({"ls", file}, password + "\n");
    // EXPECT rather than ASSERT, because a function that returns a value can't use the ASSERT
    // macros. After a failed ls the text is still returned, and the caller's comparison fails too.
    EXPECT_EQ(ls.exitCode, 0) << ls.err;
    return ls.out;
  }
  void Copy(const std::string& from, const std::string& to) {
    // Overwriting is needed because the rename test copies to base.kvl and other.kvl a second
    // time; without it copy_file would throw on the existing file.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }

  // Must stay declared before vault, whose initializer builds its path from it; members are
  // initialized in declaration order.
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
};

// The common starting content: category Web with ID 2, and Bank and Mail both filed in it through
// Category "2". The expected listings depend on this row order, Bank before Mail.
void TwoEntries(VaultDocument& vault) {
  test::AddRow(vault.passwordCategories, {{"ID", "2"}, {"Description", "Web"}, {"Parent", "0"}});
  test::AddRow(vault.passwordEntries, {{"Description", "Bank"}, {"Password", "b1"}, {"Category", "2"}});
  test::AddRow(vault.passwordEntries, {{"Description", "Mail"}, {"Password", "m1"}, {"Category", "2"}});
}

// Entries match by UUID: one side renamed an entry, the other changed its password; format 2
// keeps the UUID, so the merge sees one entry with both changes, not two.
TEST_F(CliMerge, ARenameOnOneSideAndAnEditOnTheOtherAreOneEntry) {
  test::WriteVaultFile(vault, "Secret", TwoEntries, VaultFormat::Format2);
  // The base has to be copied before the first edit, so that it holds the state both sides started
  // from.
  Copy(vault, dir / "base.kvl");
  Copy(vault, dir / "other.kvl");
  ASSERT_EQ(Run({"edit", vault, "Bank", "--description", "Bank AG"}, "Secret\n").exitCode, 0);
  // The first stdin line opens the vault and the second is the new password, here b2.
  ASSERT_EQ(Run({"edit", dir / "other.kvl", "Bank", "--password"}, "Secret\nb2\n").exitCode, 0);
  ASSERT_EQ(Run({"mkdir", dir / "other.kvl", "Shops"}, "Secret\n").exitCode, 0);
  ASSERT_EQ(Run({"edit", dir / "other.kvl", "Mail", "--category", "Shops"}, "Secret\n").exitCode, 0);

  const CliResult merged =
      Run({"merge", vault, dir / "other.kvl", "--base", dir / "base.kvl"}, "Secret\nSecret\nSecret\n");
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  // Counted from what the vault receives: the category Shops is the 1 added, Bank's password and
  // Mail's category are the 2 changed. The rename to Bank AG was in the vault already and isn't
  // counted.
  EXPECT_EQ(merged.out, "Merged \"" + dir / "other.kvl" + "\" into \"" + vault + "\": 1 added, 2 changed\n");
  EXPECT_EQ(Listing(vault),
            "Password categories:\n  Web\n  Shops\nPassword entries:\n1\tBank AG\tWeb\t\n2\tMail\tShops\t\n"
            "Card categories:\nCard entries:\n");
  // Looked up by our new name but expected with their password, which proves that both edits
  // landed in the same entry.
  EXPECT_THAT(Run({"show", vault, "Bank AG", "--reveal"}, "Secret\n").out, HasSubstr("Password: b2\n"));

  // Both renamed it differently: both versions are kept, theirs as an earlier version of ours, and
  // said so; each side's earlier versions are kept too.
  Copy(vault, dir / "base.kvl");
  // Both copies now come from the merged vault, so "Bank AG" is the name that both sides are about
  // to replace.
  Copy(vault, dir / "other.kvl");
  ASSERT_EQ(Run({"edit", vault, "Bank AG", "--description", "Ours"}, "Secret\n").exitCode, 0);
  ASSERT_EQ(Run({"edit", dir / "other.kvl", "Bank AG", "--description", "Theirs"}, "Secret\n").exitCode, 0);
  const CliResult clash =
      Run({"merge", vault, dir / "other.kvl", "--base", dir / "base.kvl"}, "Secret\nSecret\nSecret\n");
  ASSERT_EQ(clash.exitCode, 0) << clash.err;
  EXPECT_THAT(clash.out, HasSubstr("password entry \"Ours\": changed both"));
  EXPECT_EQ(Run({"show", vault, "Theirs"}, "Secret\n").exitCode, 1) << "no entry of its own";
  const std::string versions = Run({"history", vault, "Ours"}, "Secret\n").out;
  EXPECT_THAT(versions, HasSubstr("\tTheirs\n"));
  EXPECT_THAT(versions, HasSubstr("\tBank AG\n")) << "the version both replaced, from either side, once";
  // The name from before the first merge: the history gathered there has to survive the second
  // merge as well.
  EXPECT_THAT(versions, HasSubstr("\tBank\n"));
}

// Adds the vault format as a parameter to the fixture, so that the same three-way merge runs once
// for each format in the list below.
class CliMergeFormats : public CliMerge, public ::testing::WithParamInterface<VaultFormat> {};

TEST_P(CliMergeFormats, ThreeWayKeepsTheEditsOfBothCopiesAndTheFormat) {
  test::WriteVaultFile(vault, "Secret", TwoEntries, GetParam());
  Copy(vault, dir / "base.kvl");
  Copy(vault, dir / "other.kvl");
  ASSERT_EQ(Run({"add", vault, "--description", "Ours"}, "Secret\nour-pw\n").exitCode, 0);
  ASSERT_EQ(Run({"edit", vault, "Bank", "--password"}, "Secret\nb2\n").exitCode, 0);
  ASSERT_EQ(Run({"add", dir / "other.kvl", "--description", "Theirs", "--category", "Web"}, "Secret\ntheir-pw\n").exitCode, 0);
  // Mail is still in the base and unchanged in ours, so its absence here counts as a deletion and
  // must carry over to the vault.
  ASSERT_EQ(Run({"rm", dir / "other.kvl", "Mail"}, "Secret\n").exitCode, 0);

  const CliResult merged = Run({"merge", vault, dir / "other.kvl", "--base", dir / "base.kvl"}, "Secret\nSecret\nSecret\n");
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  // Only their side counts: Theirs is added and Mail removed. Our own new entry and Bank's new
  // password were in the vault before the merge.
  EXPECT_EQ(merged.out, "Merged \"" + dir / "other.kvl" + "\" into \"" + vault + "\": 1 added, 1 removed\n");
  // Our rows keep their places and theirs follows at the end. Ours was added without a category,
  // so its category column is empty.
  EXPECT_EQ(Listing(vault), "Password categories:\n  Web\nPassword entries:\n1\tBank\tWeb\t\n2\tOurs\t\t\n3\tTheirs\tWeb\t\n"
                            "Card categories:\nCard entries:\n");
  EXPECT_THAT(Run({"show", vault, "Bank", "--reveal"}, "Secret\n").out, HasSubstr("Password: b2\n"));
  // The merge must save in the format the vault had. The line breaks around the text pin the whole
  // line, so a longer format name can't match by accident.
  EXPECT_THAT(Run({"db-info", vault}, "Secret\n").out,
              HasSubstr(GetParam() == VaultFormat::Sealed    ? "\nFormat: sealed\n"
                        : GetParam() == VaultFormat::Format2 ? "\nFormat: 2\n"
                                                             : "\nFormat: compatible\n"));
  EXPECT_TRUE(std::filesystem::exists(dir / "v.~kv")) << "the usual backup";

  // Merged again, nothing is new and nothing is written.
  const auto written = std::filesystem::last_write_time(vault);
  // The same three files as before: the vault already has Theirs and no longer has Mail, so their
  // changes since the base are all in place.
  const CliResult again = Run({"merge", vault, dir / "other.kvl", "--base", dir / "base.kvl"}, "Secret\nSecret\nSecret\n");
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr(": no changes\n"));
  EXPECT_EQ(std::filesystem::last_write_time(vault), written);
}

// The last argument is a name generator, which gives each instance a name made from its format
// instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Formats, CliMergeFormats,
                         ::testing::Values(VaultFormat::Compatible, VaultFormat::Sealed,
                                           VaultFormat::Format2),
                         FormatName);

TEST_F(CliMerge, TwoWayIsTheUnion) {
  test::WriteVaultFile(vault, "Secret", TwoEntries, VaultFormat::Sealed);
  // Mail equals the vault's own Mail and must not be doubled; Shop is new. Bank is missing here,
  // but without a base that can't be read as a deletion, so it stays.
  test::WriteVaultFile(dir / "other.kvl", "Secret", [](VaultDocument& other) {
    test::AddRow(other.passwordEntries, {{"Description", "Mail"}, {"Password", "m1"}, {"Category", "2"}});
    test::AddRow(other.passwordEntries, {{"Description", "Shop"}, {"Password", "s1"}, {"Category", "0"}});
  });
  // Two vaults, hence two password lines.
  const CliResult merged = Run({"merge", vault, dir / "other.kvl"}, "Secret\nSecret\n");
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  EXPECT_EQ(merged.out, "Merged \"" + dir / "other.kvl" + "\" into \"" + vault + "\": 1 added\n");
  EXPECT_EQ(Listing(vault), "Password categories:\n  Web\nPassword entries:\n1\tBank\tWeb\t\n2\tMail\tWeb\t\n3\tShop\t\t\n"
                            "Card categories:\nCard entries:\n");
  EXPECT_THAT(Run({"db-info", vault}, "Secret\n").out, HasSubstr("\nFormat: sealed\n"));
}

// The master password the merged vault has, whatever the files' times say: theirs only when the
// versions show that theirs changed it since the base (or ours has none), never none in place of
// one, and ours, said so, when nothing tells which is newer.
TEST_F(CliMerge, TheMasterPasswordFollowsTheVersionsNeverTheFileTimes) {
  const std::string other = dir / "other.kvl", base = dir / "base.kvl";
  // One row per combination of passwords. The file times are set to point the wrong way: a copy
  // whose password must lose is dated tomorrow, one whose password must win is dated 2020.
  const struct Case {
    const char* name;
    const char* basePassword;  // null: two-way
    const char *ours, *theirs;
    const char* otherTime;     // set with touch -d; the vault is written now
    const char* wantPassword;
    std::string wantLine;      // the line after "Merged ...", empty for none
  } cases[] = {
      {"an old copy only touched", nullptr, "Current", "Leaked", "tomorrow", "Current",
       "The master passwords differ and nothing tells which is newer: \"" + vault + "\" keeps its own\n"},
      {"an old copy without password", nullptr, "Current", "", "tomorrow", "Current",
       "\"" + other + "\" has no master password: \"" + vault + "\" keeps its own\n"},
      {"a password removed since the base", "Current", "Current", "", "tomorrow", "Current",
       "\"" + other + "\" has no master password: \"" + vault + "\" keeps its own\n"},
      {"both changed since the base", "Old", "Current", "Leaked", "tomorrow", "Current",
       "The master passwords differ and nothing tells which is newer: \"" + vault + "\" keeps its own\n"},
      {"changed in theirs since the base, in an older file", "Old", "Old", "Changed", "2020-01-01", "Changed",
       "The master password of \"" + other + "\", changed since \"" + base + "\", is now that of \"" + vault + "\"\n"},
      {"only theirs has one", nullptr, "", "Theirs", "2020-01-01", "Theirs",
       "\"" + vault + "\" had no master password: it now has that of \"" + other + "\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty password yields a compatible file, any other a sealed one. The pointer is
    // dereferenced, so a null base password must be filtered out before the call, as the check
    // below does.
    const auto sealedIfSet = [](const char* password) {
      return *password ? VaultFormat::Sealed : VaultFormat::Compatible;
    };
    // A line for each vault, in the order FILE, OTHER, BASE.
    std::string input = std::string(c.ours) + "\n" + c.theirs + "\n";
    // The base's line comes last and only when --base is passed, so that the number of lines
    // matches the number of vaults.
    if (c.basePassword) input += std::string(c.basePassword) + "\n";
    std::vector<std::string> args = {"merge", vault, other};
    if (c.basePassword) {
      // All files get the same rows, so the entries have nothing to merge and the master password
      // is the only difference under test.
      test::WriteVaultFile(base, c.basePassword, TwoEntries, sealedIfSet(c.basePassword));
      args.insert(args.end(), {"--base", base});
    }
    test::WriteVaultFile(other, c.theirs, TwoEntries, sealedIfSet(c.theirs));
    test::WriteVaultFile(vault, c.ours, TwoEntries, sealedIfSet(c.ours));
    // Runs touch in place of the program under test. It has to come after the file is written,
    // since writing would reset the time.
    CliRun touch;
    touch.args = {"-d", c.otherTime, other};
    touch.program = "touch";
    ASSERT_EQ(RunCli(touch).exitCode, 0);

    const CliResult merged = Run(args, input);
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    // Compared whole: "no changes" speaks of the entries and categories, and is expected even
    // where the master password is replaced. The line about the password follows it.
    EXPECT_EQ(merged.out, "Merged \"" + other + "\" into \"" + vault + "\": no changes\n" + c.wantLine);
    EXPECT_EQ(Run({"ls", vault}, std::string(c.wantPassword) + "\n").exitCode, 0) << "opens with " << c.wantPassword;
    // The format goes with the password: in the last case the vault starts compatible with no
    // password and must end up sealed under "Theirs".
    EXPECT_THAT(Run({"db-info", vault}, std::string(c.wantPassword) + "\n").out,
                HasSubstr(std::string("\nFormat: ") + (*c.wantPassword ? "sealed" : "compatible") + "\n"));
    // Written anew by the next case: an untitled vault saved over a file would back it up in the
    // current folder.
    for (const std::string& name : dir.Names()) std::filesystem::remove(dir / name);
  }
}

TEST_F(CliMerge, ASyncConflictCopyIsMergedAndSetAside) {
  test::WriteVaultFile(vault, "Secret", TwoEntries);
  // The name is what matters here: it is the vault's name with a sync-conflict part before the
  // extension. A plain other.kvl merged the same way prints no "Moved" line, as the two-way test's
  // exact output shows.
  const std::string copy = dir / "v.sync-conflict-20261215-153012-ABCDEF7.kvl";
  Copy(vault, copy);
  ASSERT_EQ(Run({"add", copy, "--description", "From the laptop"}, "Secret\nx\n").exitCode, 0);
  // As a sync engine leaves it.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_write);
  const CliResult merged = Run({"merge", vault, copy}, "Secret\nSecret\n");
  ASSERT_EQ(merged.exitCode, 0) << merged.err;
  // Only the start of the new name is checked, since the rest is not fixed by the test.
  EXPECT_THAT(merged.out, AllOf(HasSubstr(": 1 added\n"), HasSubstr("Moved \"" + copy + "\" to \"" + dir / "v.~kv-merged-")));
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_THAT(Listing(vault), HasSubstr("From the laptop"));
  std::vector<std::string> aside;
  for (const std::string& name : dir.Names()) {
    // True only for names that begin with the prefix. The ordinary backup v.~kv is shorter and is
    // not counted.
    if (name.rfind("v.~kv-merged-", 0) == 0) aside.push_back(name);
  }
  // ASSERT, because front() on an empty vector below would be undefined behaviour.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(Mode(dir / aside.front()), 0600u) << "owner-only, like the vault and its backup";
}

// What the merge resolved on its own is said, with what it kept.
TEST_F(CliMerge, ConflictsAreSaidWithWhatWasKept) {
  const std::string other = dir / "other.kvl", base = dir / "base.kvl";
  // Makes a function that fills a vault whose category 2 has the given name. ID and entries stay
  // the same, so a different name reads as a rename of Web.
  const auto web = [](const char* name) {
    return [name](VaultDocument& v) {
      test::AddRow(v.passwordCategories, {{"ID", "2"}, {"Description", name}, {"Parent", "0"}});
      test::AddRow(v.passwordEntries, {{"Description", "Bank"}, {"Password", "b1"}, {"Category", "2"}});
      test::AddRow(v.passwordEntries, {{"Description", "Mail"}, {"Password", "m1"}, {"Category", "2"}});
    };
  };
  const struct Case {
    const char* name;
    std::function<void(VaultDocument&)> ours, theirs;
    std::string want;  // after "Merged ...: "
  } cases[] = {
      {"a category renamed on both sides", web("Caf\u00E9"), web("Online"),
       "no changes\nConflict: password category \"Web\": renamed \"Caf\u00e9\" in \"" + vault +
           "\" and \"Online\" in \"" + other + "\"; kept \"Caf\u00e9\"\n"},
      {"an entry added to a category the other side deleted",
       [](VaultDocument& v) {
         // Web is gone from this side and its entries are moved to category 0, meaning none, so
         // only their new Shop still points to the deleted category.
         test::AddRow(v.passwordEntries, {{"Description", "Bank"}, {"Password", "b1"}, {"Category", "0"}});
         test::AddRow(v.passwordEntries, {{"Description", "Mail"}, {"Password", "m1"}, {"Category", "0"}});
       },
       [&](VaultDocument& v) {
         web("Web")(v);
         test::AddRow(v.passwordEntries, {{"Description", "Shop"}, {"Password", "s1"}, {"Category", "2"}});
       },
       "1 added\nConflict: password entry \"Shop\": filed in category \"Web\" in \"" + other +
           "\", which was deleted in \"" + vault + "\"; now in no category\n"},
      {"an entry changed on both sides",
       [&](VaultDocument& v) {
         web("Web")(v);
         // The cursor must be on Bank, the first row, before Edit, and the new value takes effect
         // with Post. The base has b1, so "ours" here and "theirs" below are both changes.
         v.passwordEntries.First();
         v.passwordEntries.Edit();
         v.passwordEntries.FieldByName("Password").SetAsString("ours");
         v.passwordEntries.Post();
       },
       [&](VaultDocument& v) {
         web("Web")(v);
         v.passwordEntries.First();
         v.passwordEntries.Edit();
         v.passwordEntries.FieldByName("Password").SetAsString("theirs");
         v.passwordEntries.Post();
       },
       "1 added\nConflict: password entry \"Bank\": changed both in \"" + vault + "\" and in \"" + other +
           "\"; both versions kept\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteVaultFile(base, "Secret", web("Web"));
    // Ours and theirs are built from scratch rather than edited from a copy of the base, so the
    // merge has only the contents to tell what belongs together.
    test::WriteVaultFile(vault, "Secret", c.ours);
    test::WriteVaultFile(other, "Secret", c.theirs);
    const CliResult merged = Run({"merge", vault, other, "--base", base}, "Secret\nSecret\nSecret\n");
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    // Exact output, so an unexpected further conflict line fails too. For Bank the "1 added" is
    // the second version that is kept, as their side brings no other new row.
    EXPECT_EQ(merged.out, "Merged \"" + other + "\" into \"" + vault + "\": " + c.want);
    // Written anew by the next case: an untitled vault saved over a file would back it up in the
    // current folder.
    for (const std::string& name : dir.Names()) std::filesystem::remove(dir / name);
  }
}

// The two vaults have different passwords, so each case can spoil one password or one path while
// the others stay right.
TEST_F(CliMerge, FailuresNameTheFileAndWriteNothing) {
  test::WriteVaultFile(vault, "Secret", TwoEntries);
  test::WriteVaultFile(dir / "other.kvl", "Other", TwoEntries);
  // The whole file's bytes, compared after all the cases have run, so a write by any of them shows
  // up.
  const std::string before = ReadFile(vault);
  const struct {
    std::vector<std::string> args;
    // The stdin lines, and a text that stderr must contain: the password message, or the path of
    // the file that is absent.
    std::string input, error;
  } cases[] = {
      {{"merge", vault, dir / "other.kvl"}, "Secret\nwrong\n", "Invalid password"},
      {{"merge", vault, dir / "missing.kvl"}, "Secret\nOther\n", dir / "missing.kvl"},
      {{"merge", vault, dir / "other.kvl", "--base", dir / "nobase.kvl"}, "Secret\nOther\nx\n", dir / "nobase.kvl"},
      {{"merge", vault, dir / "other.kvl"}, "wrong\nOther\n", "Invalid password"},
  };
  for (const auto& c : cases) {
    const CliResult r = Run(c.args, c.input);
    // The input doubles as the failure message, to tell the cases apart.
    EXPECT_EQ(r.exitCode, 1) << c.input;
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.input;
    EXPECT_THAT(r.out, Not(HasSubstr("Merged")));
  }
  EXPECT_EQ(ReadFile(vault), before);
  // Wrong usage exits with 2, while a merge that fails on its files or passwords exits with 1.
  EXPECT_EQ(Run({"merge", vault}, "Secret\n").exitCode, 2) << "OTHER is required";
}

}  // namespace
}  // namespace kelvane
