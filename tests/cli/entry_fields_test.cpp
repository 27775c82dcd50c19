// kelvane-cli on the tags, expiry, card holder and security code of entries, run as processes on a
// vault without master password (so stdin holds only the entries' secrets).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"
#include "storage/day_number.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

// Checks tags, expiry dates, card holder and security code by changing a new vault with one
// command and reading it back with the next. Shown is the usual way to read an entry and also
// checks that the command succeeded, while FileBytes lets a test prove that refused commands wrote
// nothing. Most expected texts begin and end with a newline, so they match a whole output line and
// not a part of one. Steps within a test build on the entries left by earlier ones.
class CliEntryFields : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RunCli({"db-create", vault, "--no-password"}).exitCode, 0); }
  std::string FileBytes() const {
    std::ifstream in(vault, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Shown(const std::string& entry, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"show", vault, entry};
    args.insert(args.end(), more.begin(), more.end());
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }

  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
};

TEST_F(CliEntryFields, TagsAreAddedRemovedShownAndFoundWithLetterCaseFolded) {
  ASSERT_EQ(
      RunCli({"add", vault, "--description", "Bank", "--tag", "Банк", "--tag", "Σπίτι", "--tag", "銀行"},
             "pw\n")
          .exitCode,
      0);
  EXPECT_THAT(Shown("Bank"), HasSubstr("\nTags: Банк, Σπίτι, 銀行\n"));

  // Upper case Cyrillic and Greek with its accent are the tags the entry has.
  const std::string before = FileBytes();
  // Each spelling folds to a tag that is already there, so edit refuses it, and the message quotes
  // the tag as typed and not as stored. The add below is refused likewise for two spellings in one
  // command.
  for (const std::string again : {"БАНК", "ΣΠΊΤΙ"}) {
    const CliResult repeated = RunCli({"edit", vault, "Bank", "--tag", again});
    EXPECT_EQ(repeated.exitCode, 1) << again;
    EXPECT_THAT(repeated.err, HasSubstr("already has the tag \"" + again + "\""));
  }
  const CliResult twice =
      RunCli({"add", vault, "--description", "Mail", "--tag", "ärger", "--tag", "ÄRGER"}, "pw\n");
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_THAT(twice.err, HasSubstr("The tag \"ÄRGER\" is given twice"));
  // Covers all three refusals at once: the vault file must be the same byte for byte, not merely
  // show the same tags.
  EXPECT_EQ(FileBytes(), before);

  // Tags and custom fields are both repeatable options, and neither takes the other's.
  ASSERT_EQ(
      RunCli({"edit", vault, "Bank", "--untag", "банк", "--field", "Filiale=Köln", "--tag", "Work"}).exitCode,
      0);
  EXPECT_THAT(Shown("Bank"), HasSubstr("\nTags: Σπίτι, 銀行, Work\n"));
  EXPECT_THAT(Shown("Bank"), HasSubstr("\nFiliale: Köln\n"));
  // Asked for by name, the tags come one per line, without the label and commas of the full
  // listing.
  EXPECT_EQ(RunCli({"show", vault, "Bank", "-a", "Tags"}).out, "Σπίτι\n銀行\nWork\n");
  const CliResult absent = RunCli({"edit", vault, "Bank", "--untag", "Банк"});
  EXPECT_EQ(absent.exitCode, 1);
  EXPECT_THAT(absent.err, HasSubstr("has no tag \"Банк\""));

  // An entry with a different tag, so that the searches below show that they select and do not
  // just list everything.
  ASSERT_EQ(RunCli({"add", vault, "--description", "Other", "--tag", "home"}, "pw\n").exitCode, 0);
  const CliResult found = RunCli({"search", vault, "σΠΊΤΙ"});
  EXPECT_EQ(found.exitCode, 0) << found.err;
  EXPECT_EQ(found.out, "Password entries:\n1\tBank\t\t\n");
  // A letter whose folded form is shorter (KELVIN SIGN, three bytes, folds to "k") still matches.
  EXPECT_EQ(RunCli({"search", vault, "BAN\u212A"}).out, "Password entries:\n1\tBank\t\t\n");
}

TEST_F(CliEntryFields, ATagOfNoTextOrOfSeveralLinesOrWithASeparatorIsRefusedBeforeAnythingIsAsked) {
  for (const std::string bad : {"", "  ", "a,b", "a;b", "two\nlines"}) {
    const CliResult result = RunCli({"add", vault, "--description", "x", "--tag", bad});
    EXPECT_EQ(result.exitCode, 1) << bad;
    EXPECT_THAT(result.err, HasSubstr("tag")) << bad;
    // No stdin is given, so a command that asked for the password first would fail with a
    // "Missing" message. Its absence shows that the tag was checked before.
    EXPECT_THAT(result.err, Not(HasSubstr("Missing"))) << bad;
  }
  EXPECT_EQ(RunCli({"ls", vault, "--passwords"}).out, "Password categories:\nPassword entries:\n");
}

TEST_F(CliEntryFields, ExpiresIsShownExpiredOnlyOnceItsDayIsPastAndNeverClearsIt) {
  const std::int32_t today = TodayDayNumber();
  ASSERT_EQ(RunCli({"add", vault, "--description", "Past", "--expires", FormatDayNumber(today - 1)}, "pw\n")
                .exitCode,
            0);
  ASSERT_EQ(
      RunCli({"add", vault, "--description", "Today", "--expires", FormatDayNumber(today)}, "pw\n").exitCode,
      0);
  EXPECT_THAT(Shown("Past"), HasSubstr("\nExpires: " + FormatDayNumber(today - 1) + " (expired)\n"));
  // The newline straight after the date rules out "(expired)": an entry is still valid on the day
  // it expires.
  EXPECT_THAT(Shown("Today"), HasSubstr("\nExpires: " + FormatDayNumber(today) + "\n"));

  ASSERT_EQ(RunCli({"edit", vault, "Past", "--expires", "never"}).exitCode, 0);
  EXPECT_THAT(Shown("Past"), HasSubstr("\nExpires: \n"));
  // Well formed, but no such day: February 2024 has 29 days, so the calendar is checked and not
  // just the pattern.
  const CliResult bad = RunCli({"edit", vault, "Today", "--expires", "2024-02-30"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_THAT(bad.err, HasSubstr("Expires: \"2024-02-30\" is not a date"));
}

TEST_F(CliEntryFields, TheSecurityCodeIsReadFromStdinAndShownOnlyWhenAsked) {
  // --security-code is a flag without a value, which keeps the code off the command line. Stdin
  // gives the number, the PIN and then the code, 987.
  ASSERT_EQ(RunCli({"add", vault, "--cards", "--description", "Visa", "--cardholder", "Zoë Ünal",
                    "--security-code", "--tag", "reise"},
                   "4111 1111\n1234\n987\n")
                .exitCode,
            0);
  const std::string masked = Shown("Visa", {"--cards"});
  EXPECT_THAT(masked, HasSubstr("\nCard holder: Zoë Ünal\n"));
  EXPECT_THAT(masked, HasSubstr("\nSecurity code: ********\n"));
  EXPECT_THAT(masked, Not(HasSubstr("987")));
  EXPECT_THAT(Shown("Visa", {"--cards", "--reveal"}), HasSubstr("\nSecurity code: 987\n"));
  EXPECT_EQ(RunCli({"show", vault, "Visa", "--cards", "-a", "SecurityCode"}).out, "987\n");

  // The leading zeros must survive, so the code has to be kept as text. Edit reads just the code
  // here, as neither number nor PIN is being changed.
  ASSERT_EQ(RunCli({"edit", vault, "Visa", "--cards", "--security-code"}, "0042\n").exitCode, 0);
  EXPECT_EQ(RunCli({"show", vault, "Visa", "--cards", "-a", "SecurityCode"}).out, "0042\n");
  const CliResult missing = RunCli({"edit", vault, "Visa", "--cards", "--security-code"}, "");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("Missing SecurityCode on stdin"));

  // Without the flag add reads the number and PIN only, as before.
  ASSERT_EQ(RunCli({"add", vault, "--cards", "--description", "Master"}, "5500\n9999\n").exitCode, 0);
  EXPECT_THAT(Shown("Master", {"--cards"}), HasSubstr("\nSecurity code: \n"));

  // The first list names its type so that the loop's list type can be deduced; the second then
  // converts to it. Both options belong to cards, and without --cards they are refused as wrong
  // usage, exit code 2.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--cardholder", "Me"}, {"--security-code"}}) {
    std::vector<std::string> args = {"add", vault, "--description", "Web"};
    args.insert(args.end(), wrong.begin(), wrong.end());
    const CliResult result = RunCli(args, "pw\n");
    EXPECT_EQ(result.exitCode, 2) << wrong[0];
    EXPECT_THAT(result.err, HasSubstr(wrong[0] + " is not a field of a password entry"));
  }
}

}  // namespace
}  // namespace kelvane
