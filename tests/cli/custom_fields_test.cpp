// Custom fields through kelvane-cli: add, edit, show, search, export and import, each a real
// process; protected values are secrets as passwords are.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"

namespace kelvane {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

// Checks custom fields from the command line: commands fill a new vault, then later commands read
// it back and their exit code, stdout and stderr are compared. The fixture creates the vault, and
// Run sends every command the master password ahead of the secrets that command asks for. Those
// secrets come one per line, the entry's own first and a protected field's value after them. gtest
// builds a new fixture for each test, so tests share no entries, but inside a test the later steps
// depend on what earlier ones stored.
class CustomFieldsCli : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so no test runs its commands against a
  // vault that was not created.
  void SetUp() override {
    ASSERT_EQ(RunCli({"db-create", vault, "--password-stdin"}, "Secret\n").exitCode, 0);
  }
  // A command on the vault, the master password as the first line of stdin.
  CliResult Run(std::vector<std::string> args, const std::string& moreInput = "") {
    args.push_back("--password-stdin");
    return RunCli(args, "Secret\n" + moreInput);
  }

  // Must stay above vault, whose initialiser reads it: members are initialised in the order they
  // are declared.
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
};

TEST_F(CustomFieldsCli, FieldsAreKeptInOrderAndProtectedValuesShownOnlyWhenAsked) {
  // --protected-field carries only a name, and its value is taken from stdin. Here "pw-one"
  // answers for the password and "тайна-42" for "Код 🔒"; the card below reads number, PIN and then
  // CVV2.
  const CliResult added = Run({"add", vault, "--description", "Bank", "--field", "Кошелёк=🔑 ключ=значение",
                               "--protected-field", "Код 🔒", "--field", "Branch=Zürich"},
                              "pw-one\nтайна-42\n");
  ASSERT_EQ(added.exitCode, 0) << added.err;
  ASSERT_EQ(Run({"add", vault, "--cards", "--description", "Visa", "--protected-field", "CVV2", "--field",
                 "Bank=Ünion"},
                "4111\n1234\n987\n")
                .exitCode,
            0);

  // After the built-in fields, in the order given; the first '=' ends the name.
  const CliResult masked = Run({"show", vault, "Bank"});
  // EndsWith pins both the order and the place: a built-in field printed after the custom ones
  // would fail it as surely as a swapped pair.
  EXPECT_THAT(masked.out, EndsWith("Кошелёк: 🔑 ключ=значение\nКод 🔒: ********\nBranch: Zürich\n"));
  EXPECT_THAT(masked.out, AllOf(Not(HasSubstr("тайна")), Not(HasSubstr("Fields:"))));
  EXPECT_THAT(Run({"show", vault, "Bank", "--reveal"}).out, HasSubstr("Код 🔒: тайна-42\nBranch: Zürich\n"));
  EXPECT_THAT(Run({"show", vault, "Visa", "--cards"}).out, EndsWith("CVV2: ********\nBank: Ünion\n"));
  EXPECT_EQ(Run({"show", vault, "Bank", "-a", "Код 🔒"}).out, "тайна-42\n") << "naming a secret asks for it";

  // edit replaces a value in place, adds new ones last and removes by name.
  ASSERT_EQ(Run({"edit", vault, "Bank", "--field", "Кошелёк=новый", "--remove-field", "Branch",
                 "--protected-field", "Код 🔒", "--field", "Floor=3"},
                "тайна-43\n")
                .exitCode,
            0);
  // The edit gives "Кошелёк" and "Код 🔒" new values, yet both keep their places; "Branch" is gone
  // from the end and "Floor" follows. Edit was not told to change the password, so its stdin holds
  // just the new protected value.
  EXPECT_THAT(Run({"show", vault, "Bank", "--reveal"}).out,
              EndsWith("Кошелёк: новый\nКод 🔒: тайна-43\nFloor: 3\n"));
  // A protected value never comes from the command line; removed and set again it is plain.
  const CliResult plainOverProtected = Run({"edit", vault, "Bank", "--field", "Код 🔒=visible"});
  EXPECT_EQ(plainOverProtected.exitCode, 1);
  EXPECT_THAT(plainOverProtected.err, HasSubstr("\"Код 🔒\" is protected"));
  // Removal and setting share one command, and the removal has to take effect first or the
  // protected field would still refuse a plain value. The field counts as new afterwards, so the
  // next check finds it behind "Floor" instead of in its old second place.
  ASSERT_EQ(Run({"edit", vault, "Bank", "--remove-field", "Код 🔒", "--field", "Код 🔒=visible"}).exitCode, 0);
  EXPECT_THAT(Run({"show", vault, "Bank"}).out, EndsWith("Кошелёк: новый\nFloor: 3\nКод 🔒: visible\n"));
}

TEST_F(CustomFieldsCli, SearchFindsNamesAndPlainValuesButNeverAProtectedValue) {
  ASSERT_EQ(
      Run({"add", vault, "--description", "Bank", "--field", "Кошелёк=Голубой", "--protected-field", "Seed"},
          "pw\nhidden-words\n")
          .exitCode,
      0);
  struct Case {
    std::string text;
    bool found;
  };
  // "seed" is the name of the protected field and may be found, while "hidden" and "words" are
  // parts of its value and may not. "protected" and "\"name\"" occur in nothing the user typed, so
  // a hit on them would mean that search looks at how fields are stored and not at their text.
  const Case cases[] = {{"кошелёк", true}, {"ГОЛУБ", true},      {"seed", true},     {"hidden", false},
                        {"words", false},  {"protected", false}, {"\"name\"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CliResult search = Run({"search", vault, c.text});
    EXPECT_EQ(search.exitCode, c.found ? 0 : 1) << search.err;
    // Checked for hits too: finding the entry through the name "seed" must not print the value
    // that belongs to it.
    EXPECT_THAT(search.out, Not(HasSubstr("hidden")));
  }
}

TEST_F(CustomFieldsCli, ValuesTakeFourKilobytesAndTheFieldsTogetherTheNotesLimit) {
  // 4,092 letters and the four bytes of the key character make exactly 4,096. The limit is in
  // bytes, not characters, and the field's name does not count towards it, since "Long=" comes on
  // top.
  const std::string full(4096 - 4, 'x');
  const std::string atLimit = full + "🔑";  // 4,096 bytes, ending in a four-byte character
  ASSERT_EQ(
      Run({"add", vault, "--description", "A", "--field", "Long=" + atLimit, "--protected-field", "Secret"},
          "pw\n" + atLimit + "\n")
          .exitCode,
      0);
  EXPECT_EQ(Run({"show", vault, "A", "-a", "Long"}).out, atLimit + "\n");
  EXPECT_EQ(Run({"show", vault, "A", "-a", "Secret"}).out, atLimit + "\n");

  const CliResult plain = Run({"edit", vault, "A", "--field", "Longer=" + atLimit + "y"});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_THAT(plain.err, HasSubstr("The custom field \"Longer\" holds at most 4096 bytes, not 4097"));
  // One byte over, as above, but for a secret: the message may give the name and the size, 4097,
  // and must not quote any of the value.
  const CliResult secret = Run({"edit", vault, "A", "--protected-field", "Secret"}, atLimit + "y\n");
  EXPECT_EQ(secret.exitCode, 1);
  EXPECT_THAT(secret.err,
              AllOf(HasSubstr("\"Secret\" holds at most 4096 bytes, not 4097"), Not(HasSubstr("xxxx"))));
  EXPECT_EQ(Run({"show", vault, "A", "-a", "Secret"}).out, atLimit + "\n")
      << "a refused edit changes nothing";

  // Together past 1 MiB: the field that does not fit is named. With the two of 4 KiB there, the
  // 253rd of these (F252) is the first past it.
  std::vector<std::string> args = {"edit", vault, "A"};
  // F252 depends on the exact sizes. With the 8,202 bytes of "Long" and "Secret", the names and
  // values of F0 to F252 come to 1,044,380 bytes, still under 1,048,576, so the expected limit
  // also counts some bytes per field beyond its name and value. A change to the value length, the
  // names or the way fields are stored moves the number.
  for (int i = 0; i < 260; ++i) args.insert(args.end(), {"--field", "F" + std::to_string(i) + "=" + full});
  const CliResult tooMany = Run(args);
  EXPECT_EQ(tooMany.exitCode, 1);
  EXPECT_THAT(
      tooMany.err,
      HasSubstr(
          "The custom field \"F252\" does not fit: an entry's custom fields hold at most 1048576 bytes"));
}

TEST_F(CustomFieldsCli, BadFieldOptionsAreRefusedBeforeAnythingIsRead) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // Exit code 2 goes with options that are wrong in themselves, 1 with those refused because of
  // the fields an entry has. "A" is a duplicate although one is plain and the other protected, and
  // "notes" clashes with the built-in Notes in spite of its letter case. The "#1" cases need the
  // entry added below.
  const Case cases[] = {
      {{"add", vault, "--field", "NoEquals"}, 2, "--field takes NAME=VALUE, not \"NoEquals\""},
      {{"add", vault, "--field", "=value"}, 2, "A custom field needs a name"},
      {{"add", vault, "--field", "A=1", "--protected-field", "A"},
       2,
       "The custom field \"A\" is given twice"},
      {{"add", vault, "--field", "notes=1"}, 1, "\"notes\" is a field of every password entry"},
      {{"add", vault, "--remove-field", "A"}, 2, "unknown option --remove-field for add"},
      {{"edit", vault, "#1", "--remove-field", "Missing"}, 1, "has no custom field \"Missing\""},
      {{"show", vault, "#1", "-a", "Missing"}, 1, "A password entry has no field \"Missing\""},
  };
  ASSERT_EQ(Run({"add", vault, "--description", "A"}, "pw\n").exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CliResult result = Run(c.args, "pw\n");
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }
}

// A protected custom field holding another entry's password is reuse; a plain one is not, and
// custom fields are never weak or old. The report names the field, never its value.
TEST_F(CustomFieldsCli, AnalyzeCountsProtectedValuesAmongThePasswords) {
  const std::string shared = "vK8#pL2$qZ9!wM", weak = "abc";
  ASSERT_EQ(Run({"add", vault, "--description", "Mail"}, shared + "\n").exitCode, 0);
  ASSERT_EQ(Run({"add", vault, "--description", "Почта", "--protected-field", "Старый пароль", "--field",
                 "Plain=" + shared},
                "Hq4#nW9@zP2!x\n" + shared + "\n")
                .exitCode,
            0);
  // The password and the protected field of this one entry are equal. That is not reuse, which
  // takes a second entry, so "Same" must be absent from the report.
  ASSERT_EQ(Run({"add", vault, "--description", "Self", "--protected-field", "Same"},
                "Zr7!kP3#wQ8@\nZr7!kP3#wQ8@\n")
                .exitCode,
            0);
  ASSERT_EQ(Run({"add", vault, "--description", "Weak one", "--protected-field", "Short"},
                "Lm5$tY8&uI2*\n" + weak + "\n")
                .exitCode,
            0);
  ASSERT_EQ(Run({"add", vault, "--cards", "--description", "Visa", "--protected-field", "Online 🔑"},
                "4111\n1234\n" + shared + "\n")
                .exitCode,
            0);
  const CliResult analyzed = Run({"analyze", vault});
  ASSERT_EQ(analyzed.exitCode, 0) << analyzed.err;
  // Three entries hold the shared password: Mail as its password, the other two in a protected
  // field. "Почта" is listed once, for its protected field, though "Plain" has the same text. Visa
  // is number 1 again because cards are numbered apart from password entries. "abc" in "Short"
  // leaves the weak count at 0.
  EXPECT_THAT(analyzed.out, HasSubstr("Reused passwords: 1 group\n"
                                      "  One password in 3 entries:\n"
                                      "    1\tMail\t\n"
                                      "    2\tПочта\t\tcustom field \"Старый пароль\"\n"
                                      "    1\tVisa\t\tcard entry, custom field \"Online 🔑\"\n"
                                      "Weak passwords: 0 password entries\n"));
  EXPECT_THAT(analyzed.out, AllOf(Not(HasSubstr(shared)), Not(HasSubstr("Same")), Not(HasSubstr("Short"))));
}

// Custom fields leave as KeePass attributes, a protected one with ProtectInMemory="True", and come
// back in order; the JSON export writes the protected value as it writes the password.
TEST_F(CustomFieldsCli, KeePassXmlTakesThemOutAndBackInOrder) {
  ASSERT_EQ(Run({"add", vault, "--description", "Почта", "--field", "Ящик=иван@example.ru",
                 "--protected-field", "Код 🔒", "--field", "Emoji 🎉=да"},
                "pw\nтайна <&>\n")
                .exitCode,
            0);
  ASSERT_EQ(Run({"add", vault, "--cards", "--description", "Visa", "--protected-field", "CVV2"},
                "4111\n1234\n987\n")
                .exitCode,
            0);
  const CliResult xml = Run({"export", vault, "--format", "keepass-xml"});
  ASSERT_EQ(xml.exitCode, 0) << xml.err;
  EXPECT_THAT(
      xml.out,
      AllOf(HasSubstr("<String><Key>Ящик</Key><Value>иван@example.ru</Value></String>\n"),
            HasSubstr("<String><Key>Код 🔒</Key><Value ProtectInMemory=\"True\">тайна "
                      "&lt;&amp;&gt;</Value></String>\n"),
            HasSubstr("<String><Key>CVV2</Key><Value ProtectInMemory=\"True\">987</Value></String>\n")));
  EXPECT_THAT(Run({"export", vault}).out, HasSubstr("тайна <&>")) << "an export writes every secret";

  const std::string xmlFile = dir / "out.xml", other = dir / "other.kvl";
  ASSERT_EQ(RunCli({"export", vault, "--format", "keepass-xml", "--output", xmlFile, "--password-stdin"},
                   "Secret\n")
                .exitCode,
            0);
  // Without a master password the commands on this second vault need no stdin, so they call RunCli
  // directly.
  ASSERT_EQ(RunCli({"db-create", other, "--no-password"}).exitCode, 0);
  const CliResult imported = RunCli({"import", other, "--from", "keepass-xml", xmlFile});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(imported.out, "Imported 2 entries.\n") << "nothing goes into Notes";
  // The mask shows that the protection itself survived the round trip, not just the text. The
  // reveal below checks that "&lt;&amp;&gt;" was turned back into "<&>", and the lookup with
  // --cards that Visa came back as a card.
  EXPECT_THAT(RunCli({"show", other, "Почта"}).out,
              EndsWith("Ящик: иван@example.ru\nКод 🔒: ********\nEmoji 🎉: да\n"));
  EXPECT_THAT(RunCli({"show", other, "Почта", "--reveal"}).out, HasSubstr("Код 🔒: тайна <&>\n"));
  EXPECT_THAT(RunCli({"show", other, "Visa", "--cards"}).out, EndsWith("CVV2: ********\n"));
}

}  // namespace
}  // namespace kelvane
