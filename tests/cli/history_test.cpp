// kelvane-cli on the earlier versions of entries (history, edit --keep-versions), run as processes
// on a vault without master password (so stdin holds only the entries' secrets).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"
#include "storage/entry_history.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

// Each test starts with one entry, "Mail", with account "olduser" and password "first", and no
// earlier version. Because the vault has no master password, the first line of stdin is already
// the entry's password.
class CliHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test works on a vault that
    // was not made.
    ASSERT_EQ(RunCli({"db-create", vault, "--no-password"}).exitCode, 0);
    ASSERT_EQ(RunCli({"add", vault, "--description", "Mail", "--account", "olduser"}, "first\n").exitCode, 0);
  }
  // This checks with EXPECT because ASSERT needs a function returning void. After a failure the
  // result is still returned and the test goes on, with the program's error text in the log.
  CliResult Ok(const std::vector<std::string>& args, const std::string& input = "") {
    CliResult r = RunCli(args, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
  }
  // One string for each line that "history" prints, without its line end. The newest version comes
  // first, and an entry without versions gives an empty list.
  std::vector<std::string> Listed(const std::string& file) {
    std::vector<std::string> lines;
    std::string out = Ok({"history", file, "Mail"}).out;
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
};

TEST_F(CliHistory, AChangedEditKeepsThePreviousValuesAndAnUnchangedOneNothing) {
  // The clock is read on both sides of the edit, so the recorded time can be checked as a range
  // without knowing the exact second.
  const std::string before = UtcTimeText(std::time(nullptr));
  Ok({"edit", vault, "Mail", "--password", "--account", "newuser"}, "second\n");
  const std::string after = UtcTimeText(std::time(nullptr));
  const std::vector<std::string> lines = Listed(vault);
  ASSERT_EQ(lines.size(), 1u);
  // Skips "1" and the tab and takes the 20 characters of the time. The bounds below are compared
  // as text, which relies on UtcTimeText sorting in time order.
  const std::string replaced = lines[0].substr(2, 20);
  EXPECT_EQ(lines[0], "1\t" + replaced + "\tMail");
  EXPECT_GE(replaced, before);
  EXPECT_LE(replaced, after);
  EXPECT_THAT(Ok({"show", vault, "Mail"}).out, HasSubstr("\nHistory: 1 earlier version (see history)\n"));

  Ok({"edit", vault, "Mail", "--account", "newuser"});
  EXPECT_EQ(Listed(vault), lines) << "nothing changed: no version";
  // Earlier values are not what the entry is now.
  EXPECT_EQ(RunCli({"search", vault, "olduser"}).exitCode, 1);
}

TEST_F(CliHistory, AVersionIsShownAsShowDoesItsSecretsMaskedUnlessRevealed) {
  Ok({"edit", vault, "Mail", "--password"}, "second\n");
  const std::string shown = Ok({"history", vault, "Mail", "--show", "1"}).out;
  EXPECT_THAT(shown, HasSubstr("Replaced: "));
  EXPECT_THAT(shown, HasSubstr("\nDescription: Mail\nPassword: ********\n"));
  EXPECT_THAT(shown, HasSubstr("\nAccount: olduser\n"));
  EXPECT_THAT(shown, Not(HasSubstr("first")));
  EXPECT_THAT(Ok({"history", vault, "Mail", "--show", "1", "--reveal"}).out,
              HasSubstr("\nPassword: first\n"));

  // Asking for a version that does not exist is a failure of the request and ends with 1. Options
  // that do not go together, or a version number of 0, are usage errors and end with 2.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char* said;
  } refusals[] = {
      {{"--show", "2"}, 1, "The password entry \"Mail\" has no version 2; it has 1 earlier version"},
      {{"--show", "0"}, 2, "--show takes a version's number"},
      {{"--show", "1", "--restore", "1"}, 2, "exclude each other"},
      {{"--reveal"}, 2, "--reveal goes with --show"},
      {{"--show", "1", "--keep-versions", "3"}, 2, "--keep-versions goes with --restore"},
  };
  for (const auto& refusal : refusals) {
    std::vector<std::string> args = {"history", vault, "Mail"};
    args.insert(args.end(), refusal.args.begin(), refusal.args.end());
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, refusal.exitCode) << refusal.said;
    EXPECT_THAT(r.err, HasSubstr(refusal.said));
  }
}

TEST_F(CliHistory, TheEleventhEditDropsTheOldestAndKeepVersionsSaysHowMany) {
  // Eleven edits replace eleven sets of values: olduser, then a1 to a10. Ten are kept, so olduser
  // is dropped, version 1 is a10 and version 10 is a1; a11 is the current account.
  for (int edit = 1; edit <= 11; ++edit) Ok({"edit", vault, "Mail", "--account", "a" + std::to_string(edit)});
  ASSERT_EQ(Listed(vault).size(), 10u);
  EXPECT_THAT(Ok({"history", vault, "Mail", "--show", "1"}).out, HasSubstr("\nAccount: a10\n"));
  EXPECT_THAT(Ok({"history", vault, "Mail", "--show", "10"}).out, HasSubstr("\nAccount: a1\n"))
      << "olduser went";

  // This edit adds a11 as a version and then cuts the list to the newest two, a11 and a10.
  Ok({"edit", vault, "Mail", "--account", "a12", "--keep-versions", "2"});
  EXPECT_EQ(Listed(vault).size(), 2u);
  // "-1" must be taken as the option's value and refused by its range, not read as another option.
  const CliResult bad = RunCli({"edit", vault, "Mail", "--account", "x", "--keep-versions", "-1"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_THAT(bad.err, HasSubstr("--keep-versions takes a number of versions from 0 to 1000"));
}

TEST_F(CliHistory, RestoreMakesAVersionTheValuesAndKeepsTheCurrentOnes) {
  // Cuts the text from the UUID label on out of what "show" prints, so that it can be compared
  // before the edit and after the restore.
  const auto uuidOf = [&] {
    const std::string shown = Ok({"show", vault, "Mail"}).out;
    return shown.substr(shown.find("\nUUID: "), 40);
  };
  const std::string uuid = uuidOf();
  Ok({"edit", vault, "Mail", "--password", "--account", "newuser", "--url", "https://mail.example"},
     "second\n");
  // Restoring counts as a change too: the values it replaces become version 1, and the restored
  // version moves down to 2. That is why two versions are listed below and version 1 holds
  // "second".
  EXPECT_EQ(Ok({"history", vault, "Mail", "--restore", "1"}).out,
            "Restored version 1 of password entry \"Mail\"\n");
  const std::string now = Ok({"show", vault, "Mail", "--reveal"}).out;
  EXPECT_THAT(now, HasSubstr("\nPassword: first\n"));
  // The version had no URL, so restoring it must empty the field and not leave the newer address
  // in place.
  EXPECT_THAT(now, HasSubstr("\nURL: \n"));
  EXPECT_THAT(now, HasSubstr("\nAccount: olduser\n"));
  EXPECT_EQ(uuidOf(), uuid) << "one entry in all its versions";
  ASSERT_EQ(Listed(vault).size(), 2u);
  const std::string undone = Ok({"history", vault, "Mail", "--show", "1", "--reveal"}).out;
  EXPECT_THAT(undone, HasSubstr("\nPassword: second\n"));
  EXPECT_THAT(undone, HasSubstr("\nURL: https://mail.example\n"));
}

TEST_F(CliHistory, TheHistoryGoesThroughJsonAndKeePassXmlAndBack) {
  Ok({"edit", vault, "Mail", "--password"}, "second\n");
  Ok({"edit", vault, "Mail", "--account", "newuser"});
  // Version 2 holds "first" with olduser, version 1 holds "second" with olduser. Having two
  // versions lets the comparison below notice a changed order as well.
  const std::vector<std::string> listed = Listed(vault);
  ASSERT_EQ(listed.size(), 2u);
  const std::string oldest = Ok({"history", vault, "Mail", "--show", "2", "--reveal"}).out;

  Ok({"export", vault, "--output", dir / "v.json"});
  Ok({"export", vault, "--format", "keepass-xml", "--output", dir / "v.xml"});
  const std::string fromJson = dir / "json.kvl", fromXml = dir / "xml.kvl";
  for (const std::string& file : {fromJson, fromXml}) Ok({"db-create", file, "--no-password"});
  Ok({"import", fromJson, "--json", dir / "v.json"});
  const CliResult xml = Ok({"import", fromXml, "--from", "keepass-xml", dir / "v.xml"});
  // The import's report names what it could not carry over, so it must not mention the history
  // here.
  EXPECT_THAT(xml.out, Not(HasSubstr("history")));
  for (const std::string& file : {fromJson, fromXml}) {
    EXPECT_EQ(Listed(file), listed) << file;
    const std::string shown = Ok({"history", file, "Mail", "--show", "2", "--reveal"}).out;
    for (const char* line : {"Replaced: ", "\nPassword: first\n", "\nAccount: olduser\n"}) {
      EXPECT_THAT(shown, HasSubstr(line)) << file;
    }
    // "Replaced: " has 10 characters, the time 20 and the line end 1, which makes 31.
    EXPECT_EQ(shown.substr(0, 31), oldest.substr(0, 31)) << "the time it was replaced";
  }
}

TEST_F(CliHistory, AnOlderFormatCannotKeepItAndASaveIntoOneSaysSo) {
  Ok({"edit", vault, "Mail", "--password"}, "second\n");
  // Without --lossy the conversion must fail, since it would lose the version. With --lossy it
  // goes through and the version is gone.
  const CliResult refused = RunCli({"convert", vault, "--to", "compatible"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(
      refused.err,
      HasSubstr("password entry \"Mail\": its earlier version (History) is kept only in vault format 2"));
  Ok({"convert", vault, "--to", "compatible", "--lossy"});
  EXPECT_TRUE(Listed(vault).empty());
  // Kept compatible, its edits keep no versions rather than moving it to format 2.
  Ok({"edit", vault, "Mail", "--password"}, "third\n");
  EXPECT_TRUE(Listed(vault).empty());
  // The first letter is left out so that the check holds for either capitalisation.
  EXPECT_THAT(Ok({"db-info", vault}).out, HasSubstr("ompatible"));
}

}  // namespace
}  // namespace kelvane
