// One-time passwords through the real kelvane-cli: add/edit --otp, totp, show, and the KeePass XML,
// KeePassXC CSV and Bitwarden ways in and out. Codes are compared with oathtool's at the same second.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

// Sixteen base32 characters, so no padding is needed. Some inputs below write it as "jbsw y3dp
// ehpk 3pxp" and still expect this form back, which pins that blanks and lower case are accepted.
constexpr char kSecret[] = "JBFHX9CSUMMI2IFV";

// Each test gets its own scratch folder and a new vault, so entry names such as Bank can be reused
// between tests.
class Otp : public ::testing::Test {
 protected:
  // With --no-password the vault asks for nothing, so the first line of stdin in the tests is
  // already the entry's own. A failed ASSERT here keeps the test body from running.
  void SetUp() override { ASSERT_EQ(RunCli({"db-create", vault, "--no-password"}).exitCode, 0); }

  // Returns oathtool's output as printed, line end included. The time is passed in rather than
  // read by oathtool, so the code belongs to the moment the caller measured.
  static std::string Oathtool(const std::string& algorithm, int digits, int period, std::time_t now) {
    CliRun run;
    run.program = "oathtool";
    run.args = {"--totp=" + algorithm,
                "--digits=" + std::to_string(digits),
                "--time-step-size=" + std::to_string(period) + "s",
                "--now=@" + std::to_string(now),
                "--base32",
                kSecret};
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    const CliResult r = RunCli(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  // kelvane-cli totp --seconds against oathtool at the same moment: when the period turned while
  // it ran, once more.
  void ExpectCodeOfOathtool(const std::string& entry, const std::string& algorithm, int digits, int period,
                            bool cards = false) {
    std::vector<std::string> args = {"totp", vault, entry};
    if (cards) args.push_back("--cards");
    // One retry is enough unless a run is slow against the period. A failed ASSERT in here leaves
    // only this helper, so the calling test goes on to its next entry.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const std::time_t before = std::time(nullptr);
      std::vector<std::string> timed = args;
      timed.push_back("--seconds");
      const CliResult r = RunCli(timed);
      const std::time_t after = std::time(nullptr);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      // Whole periods since the epoch: with a period of 30, times 59 and 60 give 1 and 2, and the
      // code could belong to either, so nothing is compared.
      if (before / period != after / period) continue;
      const std::size_t space = r.out.find(' ');
      ASSERT_NE(space, std::string::npos) << r.out;
      // The output is the code, a blank and the seconds left; the line end is put back because
      // oathtool's output still has its own.
      EXPECT_EQ(r.out.substr(0, space) + "\n", Oathtool(algorithm, digits, period, before)) << entry;
      const int left = std::stoi(r.out.substr(space + 1));
      // The clock was read on both sides of the run, which gives a range: at 10 s into a 30 s
      // period before and 12 s after, between 18 and 20 seconds may be left.
      EXPECT_LE(left, period - static_cast<int>(before % period)) << entry;
      EXPECT_GE(left, period - static_cast<int>(after % period)) << entry;
      // Without --seconds only the code and a line end are printed. Just the length is checked,
      // since the period may have turned since the timed run.
      EXPECT_EQ(RunCli(args).out.size(), static_cast<std::size_t>(digits) + 1);
      return;
    }
    ADD_FAILURE() << "the period turned twice while totp ran";
  }

  // Must stay above vault, which is built from it: members are initialised in the order they are
  // declared.
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
};

TEST_F(Otp, TotpPrintsOathtoolsCodeForSecretsAndUrisOfEveryAlgorithmDigitsAndPeriod) {
  // A bare secret with the options; the password is read first, then the one-time password.
  ASSERT_EQ(RunCli({"add", vault, "--description", "Plain", "--otp"}, std::string("pw\n") + kSecret + "\n")
                .exitCode,
            0);
  // The blanks and small letters in the secret must not change the code, since oathtool is given
  // the plain form.
  ASSERT_EQ(RunCli({"add", vault, "--description", "Bank", "--account", "ann", "--otp", "--otp-digits", "8",
                    "--otp-period", "60", "--otp-algorithm", "sha256"},
                   std::string("pw\njbsw y3dp ehpk 3pxp\n"))
                .exitCode,
            0);
  ASSERT_EQ(RunCli({"add", vault, "--description", "Shop"}, "pw\n").exitCode, 0);
  // An edit with only --otp reads a single line, with no entry password before it. The digits,
  // period and algorithm come from the URI here, not from options.
  ASSERT_EQ(RunCli({"edit", vault, "Shop", "--otp"}, std::string("otpauth://totp/Shop:me?secret=") + kSecret +
                                                         "&algorithm=SHA512&digits=7&period=10\n")
                .exitCode,
            0);
  // A card takes two lines of its own before the one-time password's line.
  ASSERT_EQ(RunCli({"add", vault, "--cards", "--description", "Visa", "--otp"},
                   std::string("4111\n1234\n") + kSecret + "\n")
                .exitCode,
            0);
  // Plain and Visa were added without options, so these values pin the defaults: SHA1, 6 digits,
  // 30 seconds.
  ExpectCodeOfOathtool("Plain", "sha1", 6, 30);
  ExpectCodeOfOathtool("Bank", "sha256", 8, 60);
  ExpectCodeOfOathtool("Shop", "sha512", 7, 10);
  ExpectCodeOfOathtool("Visa", "sha1", 6, 30, true);
}

TEST_F(Otp, ShowSaysItIsSetAndRevealsTheUriOnlyWhenAskedAndAnEmptyLineRemovesIt) {
  // The account holds an '@' so that the URI built from it has to percent-encode it as %40.
  ASSERT_EQ(RunCli({"add", vault, "--description", "Bank", "--account", "ann@example.org", "--otp"},
                   std::string("pw\n") + kSecret + "\n")
                .exitCode,
            0);
  const CliResult shown = RunCli({"show", vault, "Bank"});
  EXPECT_THAT(shown.out, HasSubstr("One-time password: set\n"));
  EXPECT_THAT(shown.out, Not(HasSubstr(kSecret)));
  // The entry names the URI's issuer and account; every parameter is written out.
  EXPECT_THAT(RunCli({"show", vault, "Bank", "--reveal"}).out,
              HasSubstr(std::string("One-time password: otpauth://totp/Bank:ann%40example.org?secret=") +
                        kSecret + "&issuer=Bank&algorithm=SHA1&digits=6&period=30\n"));
  ASSERT_EQ(RunCli({"edit", vault, "Bank", "--otp"}, "\n").exitCode, 0);
  // The whole label has to be gone, not just the URI, so the match is on the label alone.
  EXPECT_THAT(RunCli({"show", vault, "Bank", "--reveal"}).out, Not(HasSubstr("One-time password")));
  const CliResult none = RunCli({"totp", vault, "Bank"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err,
            "kelvane-cli: The password entry Bank has no one-time password; set one with edit --otp\n");
}

TEST_F(Otp, BadOneTimePasswordsAreRefusedNamingThePartAndChangeNothing) {
  ASSERT_EQ(RunCli({"add", vault, "--description", "Bank"}, "pw\n").exitCode, 0);
  // Taken after the entry is added, so that every later difference would come from a refused edit.
  const std::string before = ReadFile(vault);
  // The error is compared as a prefix, so a case may give only the start of a longer message. Exit
  // code 1 stands for a refused value read from stdin, 2 for options that are wrong or do not fit
  // the input.
  struct Case {
    std::vector<std::string> options;
    std::string input;
    int exitCode;
    std::string error;
  };
  // Valid by itself; the cases append one bad parameter each, so the message can only be about
  // that part.
  const std::string uri = std::string("otpauth://totp/A?secret=") + kSecret;
  const Case cases[] = {
      {{},
       uri + "&digits=9\n",
       1,
       "kelvane-cli: One-time password: the digits must be 6, 7 or 8, not \"9\"\n"},
      {{},
       uri + "&period=0\n",
       1,
       "kelvane-cli: One-time password: the period must be whole seconds from 1 to 86400, not \"0\"\n"},
      {{},
       uri + "&algorithm=MD5\n",
       1,
       "kelvane-cli: One-time password: the algorithm must be SHA1, SHA256 or SHA512, not \"MD5\"\n"},
      {{},
       "otpauth://hotp/A?secret=JBFHX9CSUMMI2IFV\n",
       1,
       "kelvane-cli: One-time password: the type is hotp"},
      {{}, "otpauth://totp/A?issuer=B\n", 1, "kelvane-cli: One-time password: the URI has no secret\n"},
      {{}, "not-base32!\n", 1, "kelvane-cli: One-time password: the secret is not base32"},
      {{"--otp-digits", "9"},
       std::string(kSecret) + "\n",
       2,
       "kelvane-cli: --otp-digits takes a whole number from 6 to 8, not \"9\"\n"},
      {{"--otp-algorithm", "md5"},
       std::string(kSecret) + "\n",
       2,
       "kelvane-cli: --otp-algorithm takes SHA1, SHA256 or SHA512"},
      {{"--otp-period", "30"},
       uri + "\n",
       2,
       "kelvane-cli: --otp-period goes with a base32 secret; the otpauth:// URI gives its own\n"},
  };
  // The vault is not reset between cases, as each one must leave it untouched for the next.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"edit", vault, "Bank", "--otp"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult r = RunCli(args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.input;
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    // Several of these inputs hold the real secret, and a message that quoted the whole line would
    // print it to the terminal.
    EXPECT_THAT(r.err, Not(HasSubstr(kSecret)));
  }
  const CliResult alone = RunCli({"edit", vault, "Bank", "--otp-digits", "8"});
  EXPECT_EQ(alone.exitCode, 2);
  EXPECT_THAT(alone.err, HasSubstr("--otp-digits goes with --otp"));
  // One comparison at the end covers the nine cases and the run without --otp.
  EXPECT_EQ(ReadFile(vault), before);
}

TEST_F(Otp, KeepassXmlAndKeepassxcCsvCarryTheUriOutAndBackIn) {
  // Leaves out algorithm and digits and carries an extra image parameter, so a round trip that
  // rebuilt the URI from its parsed parts would show up as a difference.
  const std::string uri =
      std::string("otpauth://totp/Bank:ann?secret=") + kSecret + "&issuer=Bank&period=45&image=x";
  ASSERT_EQ(RunCli({"add", vault, "--description", "Bank", "--otp"}, "pw\n" + uri + "\n").exitCode, 0);
  // Declared as std::string so that == compares the text and "out." + format joins it.
  for (const std::string format : {"keepass-xml", "keepassxc-csv"}) {
    const std::string exported = dir / ("out." + format);
    ASSERT_EQ(RunCli({"export", vault, "--format", format, "--output", exported}).exitCode, 0);
    const std::string text = ReadFile(exported);
    if (format == "keepass-xml") {
      EXPECT_THAT(text,
                  HasSubstr("<Key>otp</Key><Value ProtectInMemory=\"True\">otpauth://totp/Bank:ann?secret=" +
                            std::string(kSecret) + "&amp;issuer=Bank&amp;period=45&amp;image=x</Value>"));
    } else {
      // The CSV holds the URI unescaped inside quotes, unlike the XML above, where each & becomes
      // &amp;.
      EXPECT_THAT(text, HasSubstr("\"\",\"" + uri + "\",\"0\""));
    }
    // A new vault for each format, so that the count of one entry and the name Bank can only come
    // from this import.
    const std::string other = dir / ("in-" + format + ".kvl");
    ASSERT_EQ(RunCli({"db-create", other, "--no-password"}).exitCode, 0);
    const CliResult imported = RunCli({"import", other, "--from", format, exported});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, "Imported 1 entry.\n") << format;
    EXPECT_THAT(RunCli({"show", other, "Bank", "--reveal"}).out,
                HasSubstr("One-time password: " + uri + "\n"))
        << format;
  }
}

TEST_F(Otp, OtherProgramsSeedsComeInAsUrisAndWhatDoesNotCheckStaysInNotes) {
  // Three ways a seed can arrive. "60;8" reads as period 60 and 8 digits and becomes a URI; "30;S"
  // has no number of digits, so its fields are kept as they are; the last is a URI whose digits=12
  // is refused.
  WriteFile(dir / "in.xml", std::string(R"(<KeePassFile><Root><Group><Name>Root</Name>
    <Entry><String><Key>Title</Key><Value>Old</Value></String><String><Key>UserName</Key><Value>ann</Value></String>
      <String><Key>TOTP Seed</Key><Value>)") +
                                kSecret + R"(</Value></String>
      <String><Key>TOTP Settings</Key><Value>60;8</Value></String></Entry>
    <Entry><String><Key>Title</Key><Value>Steam</Value></String>
      <String><Key>TOTP Seed</Key><Value>)" +
                                kSecret + R"(</Value></String>
      <String><Key>TOTP Settings</Key><Value>30;S</Value></String></Entry>
    <Entry><String><Key>Title</Key><Value>Broken</Value></String>
      <String><Key>otp</Key><Value>otpauth://totp/x?secret=)" +
                                kSecret + R"(&amp;digits=12</Value></String></Entry>
    </Group></Root></KeePassFile>)");
  CliResult r = RunCli({"import", vault, "--from", "keepass-xml", dir / "in.xml"});
  // A seed that cannot be used is reported in the output but does not fail the import.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(
      r.out,
      HasSubstr("\"Broken\": One-time password: the digits must be 6, 7 or 8, not \"12\"; it is kept in "
                "Notes as \"otp (secret): ...\"\n"));
  EXPECT_THAT(r.out, HasSubstr("\"Steam\": the secret \"TOTP Seed\" has no field of its own"));
  EXPECT_THAT(RunCli({"show", vault, "Old", "--reveal"}).out,
              HasSubstr(std::string("One-time password: otpauth://totp/Old:ann?secret=") + kSecret +
                        "&issuer=Old&algorithm=SHA1&digits=8&period=60\n"));
  EXPECT_THAT(RunCli({"show", vault, "Steam", "--reveal"}).out, HasSubstr("TOTP Settings: 30;S"));
  // Shown without --reveal: text moved to Notes from a protected value is still masked.
  EXPECT_THAT(RunCli({"show", vault, "Broken"}).out, HasSubstr("otp (secret): ********"));

  WriteFile(dir / "in.json", std::string(R"({"encrypted": false, "items": [
    {"type": 1, "name": "Mail", "login": {"username": "ann", "totp": "otpauth://totp/Mail?secret=)") +
                                 kSecret +
                                 R"(&algorithm=SHA512"}},
    {"type": 1, "name": "Bare", "login": {"username": "bob", "totp": "jbsw y3dp ehpk 3pxp"}}]})");
  r = RunCli({"import", vault, "--from", "bitwarden-json", dir / "in.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole output is compared, so a warning about either item would fail here. The count is of
  // this import alone, though the vault already holds the three entries from the XML.
  EXPECT_EQ(r.out, "Imported 2 entries.\n");
  // A URI that came in whole is kept as written, with no issuer, digits or period filled in.
  EXPECT_THAT(RunCli({"show", vault, "Mail", "--reveal"}).out,
              HasSubstr(std::string("One-time password: otpauth://totp/Mail?secret=") + kSecret +
                        "&algorithm=SHA512\n"));
  // A bare secret gets a full URI instead: issuer and account from the item's name and username,
  // the default parameters written out, and the secret in capitals without blanks.
  EXPECT_THAT(RunCli({"show", vault, "Bare", "--reveal"}).out,
              HasSubstr(std::string("One-time password: otpauth://totp/Bare:bob?secret=") + kSecret +
                        "&issuer=Bare&algorithm=SHA1&digits=6&period=30\n"));
}

}  // namespace
}  // namespace kelvane
