// kelvane-cli, driven as a user or a script drives it: through its arguments, stdin, a terminal,
// its output and its exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"
#include "storage/sealed_vault.h"
#include "storage/vault_document.h"
#include "storage/vault_tables.h"

namespace kelvane {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

// Fixture for the tests below. The member vault is just a path: no file stands there until Create
// or a db-create of the test's own makes one, so a test can choose the password and format, or
// check what happens without a vault. Run drives the program with a password, RunCli drives it
// bare, and Content reads the result back without going through the program's own output.
class Cli : public ::testing::Test {
 protected:
  // Runs a command on the vault with the master password as the first line of stdin.
  CliResult Run(std::vector<std::string> args, const std::string& moreInput = "", const std::string& password = "Secret") {
    // The flag goes at the end of the arguments, so a command line that ends in an option still
    // waiting for its value, or that contains "--", must not come through here: the flag would be
    // taken as that value or as a plain argument. Such tests call RunCli themselves.
    args.push_back("--password-stdin");
    // Run(args, "pw-1\n") sends "Secret\npw-1\n": the first line opens the vault and the rest is
    // left for the command, be it an entry's secret, a new master password or a JSON document. An
    // empty password still sends its line, a bare "\n", so what follows keeps its place.
    return RunCli(args, password + "\n" + moreInput);
  }
  void Create(const std::string& password = "Secret") {
    // An ASSERT leaves just the function it stands in, so after a failure here the calling test
    // still runs on, without a vault. An empty password makes a vault that has no master password.
    ASSERT_EQ(RunCli({"db-create", vault, "--password-stdin"}, password + "\n").exitCode, 0);
  }
  // The vault as a document reads it.
  std::vector<std::vector<std::string>> Content(const std::string& file, const std::string& password = "Secret") {
    // The document is opened through the storage classes rather than through the CLI, so a test
    // can check what a command stored independently of what it printed. The result has one list
    // per table, and the tests index it as 0 for passwords, 1 for password categories, 2 for cards
    // and 3 for card categories. A row is one string of "Name=value;" parts.
    FakePrompt prompt;
    prompt.answers = {true};
    prompt.typed = password;
    FakeMessages messages;
    VaultDocument doc;
    // The prompt and the message sink have to be in place before OpenFile, which is where the
    // password is needed and where errors would be reported.
    doc.SetPasswordDlg(&prompt);
    doc.SetMessageSink(&messages);
    doc.OpenFile(file);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed open the function still returns what the document's tables hold.
    EXPECT_TRUE(messages.exceptions.empty());
    std::vector<std::vector<std::string>> content;
    for (LocalDataSet* t : doc.Tables()) content.push_back(Dump(*t));
    return content;
  }

  // Must be declared before vault: members are initialized in the order of their declaration, and
  // vault's path is built from dir.
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
};

// An export with its UUIDs as "<uuid>": a vault in an older format gets them anew at each reading.
std::string WithoutUuids(const std::string& text) {
  // The pattern has no borders around it, so any run of 32 lowercase hex digits is replaced
  // wherever it stands, in JSON and in CSV alike. Being static, it is compiled once.
  static const std::regex uuid("[0-9a-f]{32}");
  return std::regex_replace(text, uuid, "<uuid>");
}

// The UUID line of show: 32 lowercase hex digits, version 4, the RFC 4122 variant.
std::string UuidShown(const CliResult& shown) {
  // The newlines on both sides make sure that the line holds exactly 32 digits and nothing after
  // them. They also mean that the UUID cannot be the first line of the output.
  static const std::regex line("\nUUID: ([0-9a-f]{32})\n");
  std::smatch match;
  // The match keeps iterators into shown.out, so the result must live until the digits are copied
  // out below. A temporary passed as the argument does, since it lasts to the end of the caller's
  // full expression.
  EXPECT_TRUE(std::regex_search(shown.out, match, line)) << shown.out << shown.err;
  // A failed EXPECT does not stop the function, and indexing positions 12 and 16 of an empty
  // string would be out of range. The caller gets "" for an entry whose UUID was not shown.
  if (match.empty()) return "";
  const std::string uuid = match[1];
  // Counted without dashes, position 12 holds the version and position 16 the variant, whose two
  // top bits 10 leave the digits 8, 9, a and b. In 3f2504e04f8941d39a0c0305e82c3301 these are the
  // 4 of 41d3 and the 9 of 9a0c.
  EXPECT_EQ(uuid[12], '4') << uuid;
  EXPECT_THAT(std::string("89ab"), HasSubstr(std::string(1, uuid[16]))) << uuid;
  return uuid;
}

// The UUIDs of one table of an export, in row order.
std::vector<std::string> ExportedUuids(const std::string& json, const std::string& table) {
  // A plain text search that relies on the export's spacing of ": [". The quotes and the colon
  // keep "passwords" apart from "passwordCategories". With a table that is not in the text, start
  // is npos and the substr below throws std::out_of_range, which fails the test.
  const std::size_t start = json.find("\"" + table + "\": [");
  // The table is taken to end at the first closing bracket after its start, so the rows looked at
  // must not contain a "]" in a value of their own.
  const std::size_t end = json.find("]", start);
  static const std::regex member("\"UUID\": \"([0-9a-f]{32})\"");
  std::vector<std::string> uuids;
  // Needs a name of its own: the regex iterators point into this string for as long as the loop
  // runs.
  const std::string part = json.substr(start, end - start);
  // A row whose UUID is null or absent does not match and is skipped, so the list can be shorter
  // than the table. The tests therefore check the size before they index it.
  for (std::sregex_iterator it(part.begin(), part.end(), member), last; it != last; ++it)
    uuids.push_back((*it)[1]);
  return uuids;
}

// Follows the same UUIDs through three stages: edits within one vault, a JSON export imported into
// a second vault, and hand-written import rows that leave the UUID out, spell it differently,
// garble it or repeat it.
TEST_F(Cli, AnEntryKeepsItsUuidThroughEditsMovesSavesAndExports) {
  Create();
  ASSERT_EQ(Run({"mkdir", vault, "Web/Mail"}).exitCode, 0);
  ASSERT_EQ(Run({"add", vault, "--description", "Bank"}, "pw-1\n").exitCode, 0);
  ASSERT_EQ(Run({"add", vault, "--description", "Shop"}, "pw-2\n").exitCode, 0);
  // A card asks for two secrets, first the number and then the PIN, so two lines follow the master
  // password. The second is empty here: the card has no PIN.
  ASSERT_EQ(Run({"add", vault, "--cards", "--description", "Visa"}, "4111\n\n").exitCode, 0);
  const std::string bank = UuidShown(Run({"show", vault, "Bank"}));
  const std::string shop = UuidShown(Run({"show", vault, "Shop"}));
  const std::string visa = UuidShown(Run({"show", vault, "Visa", "--cards"}));
  EXPECT_NE(bank, shop);
  EXPECT_NE(bank, visa);
  const CliResult exported = Run({"export", vault});
  const std::vector<std::string> categories = ExportedUuids(exported.out, "passwordCategories");
  // One mkdir of "Web/Mail" makes two rows, Web and Web/Mail, and each must have a UUID of its
  // own.
  ASSERT_EQ(categories.size(), 2u) << exported.out;
  EXPECT_NE(categories[0], categories[1]);

  // Renamed, its password changed, moved to another category: the same entry.
  ASSERT_EQ(Run({"edit", vault, "Bank", "--description", "Bank AG", "--password"}, "pw-3\n").exitCode, 0);
  // The edit above has renamed the entry, so from here on it is named "Bank AG".
  ASSERT_EQ(Run({"edit", vault, "Bank AG", "--category", "Web/Mail"}).exitCode, 0);
  EXPECT_EQ(UuidShown(Run({"show", vault, "Bank AG"})), bank);
  EXPECT_EQ(UuidShown(Run({"show", vault, "Shop"})), shop);
  EXPECT_EQ(ExportedUuids(Run({"export", vault}).out, "passwordCategories"), categories);

  // Through a JSON export and import the UUIDs of entries and categories stay.
  const CliResult again = Run({"export", vault});
  WriteFile(dir / "export.json", again.out);
  const std::string copy = dir / "copy.kvl";
  // The copy has no master password, so the RunCli calls on it need neither a flag nor a password
  // line.
  ASSERT_EQ(RunCli({"db-create", copy, "--no-password"}).exitCode, 0);
  const CliResult imported = RunCli({"import", copy, "--json", dir / "export.json"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  // The whole texts are compared, so every exported field has to survive the way through the file,
  // not the UUIDs alone.
  EXPECT_EQ(RunCli({"export", copy}).out, again.out);
  EXPECT_EQ(UuidShown(RunCli({"show", copy, "Visa", "--cards"})), visa);

  // An import row without a UUID gets a new one; one that is no UUID, or given twice, is refused.
  const auto importing = [&](const std::string& passwords) {
    WriteFile(dir / "rows.json",
              "{\"format\": \"kelvane-export\", \"version\": 1, \"passwordCategories\": [], "
              "\"passwords\": [" +
                  passwords + "], \"cards\": [], \"cardCategories\": []}");
    return RunCli({"import", copy, "--json", dir / "rows.json", "--replace"});
  };
  // An explicit null and a missing member come to the same thing here: both rows get a new UUID,
  // and not the same one.
  ASSERT_EQ(importing(R"({"Description": "A", "UUID": null}, {"Description": "B"})").exitCode, 0);
  EXPECT_NE(UuidShown(RunCli({"show", copy, "A"})), UuidShown(RunCli({"show", copy, "B"})));
  // The usual spelling with dashes and capitals is accepted and is shown as 32 lowercase digits
  // without dashes.
  ASSERT_EQ(importing(R"({"Description": "C", "UUID": "3F2504E0-4F89-41D3-9A0C-0305E82C3301"})").exitCode, 0);
  EXPECT_EQ(UuidShown(RunCli({"show", copy, "C"})), "3f2504e04f8941d39a0c0305e82c3301");
  const CliResult notUuid = importing(R"({"Description": "D", "UUID": "xyz"})");
  EXPECT_EQ(notUuid.exitCode, 1);
  EXPECT_THAT(notUuid.err, HasSubstr("passwords row 1, field \"UUID\": \"xyz\" is not a UUID"));
  // Both UUIDs are well formed, so it is the repetition that is refused. The message names the
  // later row and points back to the earlier one, counting from 1.
  const CliResult twice = importing(R"({"Description": "E", "UUID": "3f2504e04f8941d39a0c0305e82c3301"},
                                       {"Description": "F", "UUID": "3f2504e04f8941d39a0c0305e82c3301"})");
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_THAT(
      twice.err,
      HasSubstr(
          "passwords row 2, field \"UUID\": UUID 3f2504e04f8941d39a0c0305e82c3301 is also that of row 1"));
  // Entry C comes from the last import that succeeded. With --replace given, finding it still
  // there shows that the old rows are not dropped before the new ones have been accepted.
  EXPECT_EQ(UuidShown(RunCli({"show", copy, "C"})), "3f2504e04f8941d39a0c0305e82c3301")
      << "a refused import changes nothing";
}

// Checks the XML in both directions: the UUIDs written must be the vault's own in base64, and
// reading the file into an empty vault must give the same UUIDs back.
TEST_F(Cli, KeePassXmlCarriesTheUuidsOfEntriesAndCategories) {
  Create();
  ASSERT_EQ(Run({"mkdir", vault, "Web"}).exitCode, 0);
  ASSERT_EQ(Run({"add", vault, "--description", "Bank", "--category", "Web"}, "pw-1\n").exitCode, 0);
  const std::string bank = UuidShown(Run({"show", vault, "Bank"}));
  // at(0) throws when the list is empty, so a missing category fails the test instead of reading
  // past the end.
  const std::string web = ExportedUuids(Run({"export", vault}).out, "passwordCategories").at(0);
  const CliResult xml = Run({"export", vault, "--format", "keepass-xml"});
  ASSERT_EQ(xml.exitCode, 0) << xml.err;
  // base64 of the 16 bytes; the entry's begins with the bytes 0x.. of its first hex digits
  const auto base64 = [](const std::string& hex) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // Two hex digits make one byte, "3f" giving 63, so the 32 digits of a UUID give 16 bytes.
    for (std::size_t i = 0; i < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    std::string out;
    // Three bytes become four characters. 16 bytes are five full groups and one byte over, so the
    // text has 24 characters and ends in "==".
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      const auto at = [&](std::size_t k) {
        // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would
        // otherwise turn negative and set the bits of its neighbours in v. Past the end the
        // missing bytes count as zero.
        return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u;
      };
      // The shifts bind tighter than the | here and the & below. For the bytes 3f 25 04, v is
      // 0x3F2504, which splits into the six-bit values 15, 50, 20 and 4 and gives "PyUE".
      const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
      out += kDigits[v >> 18 & 63];
      out += kDigits[v >> 12 & 63];
      out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
      out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
  };
  EXPECT_THAT(xml.out, AllOf(HasSubstr("<UUID>" + base64(bank) + "</UUID>"),
                             HasSubstr("<UUID>" + base64(web) + "</UUID>")));
  WriteFile(dir / "out.xml", xml.out);
  const std::string back = dir / "back.kvl";
  ASSERT_EQ(RunCli({"db-create", back, "--no-password"}).exitCode, 0);
  ASSERT_EQ(RunCli({"import", back, "--from", "keepass-xml", dir / "out.xml"}).exitCode, 0);
  EXPECT_EQ(UuidShown(RunCli({"show", back, "Bank"})), bank);
  // Comparing the whole list also shows that the import made one category and no second one beside
  // it.
  EXPECT_EQ(ExportedUuids(RunCli({"export", back}).out, "passwordCategories"), std::vector<std::string>{web});
  // The same file again: its entries come in beside the first ones, with UUIDs of their own.
  ASSERT_EQ(RunCli({"import", back, "--from", "keepass-xml", dir / "out.xml"}).exitCode, 0);
  const std::vector<std::string> twice = ExportedUuids(RunCli({"export", back}).out, "passwords");
  // Sizes are asserted before indexing. The first row keeps the UUID it came with; the second
  // cannot have it as well, so the import must give it another.
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[0], bank);
  EXPECT_NE(twice[1], bank);
}

// The everyday life of a vault in one run: each step builds on the entries left by the steps
// before, so the row numbers used further down depend on the order of the adds.
TEST_F(Cli, EntriesCanBeAddedFoundChangedAndRemoved) {
  Create();
  // Only the owner may read and write the new vault file.
  EXPECT_EQ(Mode(vault), 0600u);
  ASSERT_EQ(Run({"mkdir", vault, "Web/Mail"}).exitCode, 0);
  // The category is named as "web/MAIL" and found in spite of the letter case. The listing below
  // shows it as mkdir wrote it, "Web/Mail".
  ASSERT_EQ(Run({"add", vault, "--description", "Bänk", "--account", "me", "--category", "web/MAIL", "--url",
                 "https://bank.example/"},
                "pw-one\n")
                .exitCode,
            0);
  ASSERT_EQ(Run({"add", vault, "--description", "Shop", "--notes", "line 1\nline 2"}, "pw-two\n").exitCode, 0);
  // The number and the PIN are the two lines of stdin after the master password. The other card
  // fields are ordinary options.
  ASSERT_EQ(
      Run({"add", vault, "--cards", "--description", "Visa", "--expiration", "01/30", "--phone", "0800 1"},
          "4111 1111\n1234\n")
          .exitCode,
      0);

  const CliResult ls = Run({"ls", vault});
  EXPECT_EQ(ls.exitCode, 0);
  // The columns are number, description, category path and account, or the expiration date for
  // cards, separated by tabs. An empty column keeps its tab, as in "2\tShop\t\t", so a script can
  // split the line by position.
  EXPECT_EQ(ls.out,
            "Password categories:\n  Web\n  Web/Mail\nPassword entries:\n1\tBänk\tWeb/Mail\tme\n2\tShop\t\t\n"
            "Card categories:\nCard entries:\n1\tVisa\t\t01/30\n");

  // The description is "Bänk" with an umlaut, so the hit comes from the URL, and from a part of it
  // in another letter case.
  const CliResult search = Run({"search", vault, "BANK.EX"});
  EXPECT_EQ(search.exitCode, 0);
  EXPECT_EQ(search.out, "Password entries:\n1\tBänk\tWeb/Mail\tme\n") << "no header over a kind without hits";
  // No hit is reported by exit code 1 with nothing on stdout, so a script can test for it without
  // reading any text.
  const CliResult nowhere = Run({"search", vault, "nowhere"});
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_EQ(nowhere.out, "");
  EXPECT_EQ(Run({"search", vault, "01/3"}).out, "Card entries:\n1\tVisa\t\t01/30\n");

  // Secrets are masked unless asked for.
  EXPECT_THAT(Run({"show", vault, "bänk"}).out, AllOf(HasSubstr("Password: ********\n"), HasSubstr("Category: Web/Mail\n"),
                                                    Not(HasSubstr("pw-one"))));
  // An empty value clears the URL, while --password has no value and takes the new one from stdin.
  // The fields not mentioned stay, which the Account line below confirms.
  ASSERT_EQ(Run({"edit", vault, "1", "--url", "", "--password"}, "pw-new\n").exitCode, 0);
  const CliResult shown = Run({"show", vault, "1", "--reveal"});
  EXPECT_THAT(shown.out, AllOf(HasSubstr("Password: pw-new\n"), HasSubstr("URL: \n"), HasSubstr("Account: me\n")));
  // Notes of more than one line start on the line after the label, each line indented by two
  // spaces.
  EXPECT_THAT(Run({"show", vault, "2"}).out, HasSubstr("Notes: \n  line 1\n  line 2\n"));
  // Every field by its label, in the table's order; -a takes the field's name.
  const CliResult card = Run({"show", vault, "1", "--cards", "--reveal"});
  EXPECT_THAT(card.out,
              AllOf(HasSubstr("Card number: 4111 1111\n"), HasSubstr("PIN: 1234\n"),
                    HasSubstr("Expiration date: 01/30\n"), HasSubstr("Customer service: 0800 1\n")));
  std::vector<std::string> labels;
  std::istringstream lines(card.out);
  // The text before the first colon is the label. This works because the card has no notes, whose
  // indented lines would otherwise be collected as labels too.
  for (std::string l; std::getline(lines, l);) labels.push_back(l.substr(0, l.find(':')));
  EXPECT_THAT(labels, ElementsAre("Card number", "Expiration date", "Description", "Customer service",
                                  "User 1", "User 2", "Notes", "PIN", "Category", "UUID", "Tags", "Expires",
                                  "Card holder", "Security code", "Attachments"));
  // With -a the value is printed alone, without its label. The field's name is matched whatever
  // its letter case.
  EXPECT_EQ(Run({"show", vault, "1", "--cards", "-a", "custsvcphone"}).out, "0800 1\n");
  // The labels are not the field names: "Customer ID" stands for CustomerID and "User 1" for
  // User1, so the bare names must not show up in the output.
  EXPECT_THAT(Run({"show", vault, "1"}).out,
              AllOf(HasSubstr("\nCustomer ID: \nLast accessed: \nURL: \nUser 1: \nUser 2: \nAccount: me\n"),
                    Not(HasSubstr("CustomerID")), Not(HasSubstr("User1"))));

  ASSERT_EQ(Run({"rm", vault, "shop"}).exitCode, 0);
  EXPECT_THAT(Run({"ls", vault, "--passwords"}).out, AllOf(HasSubstr("1\tBänk"), Not(HasSubstr("Shop"))));
  const CliResult missing = Run({"show", vault, "7"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("There is no password entry 7"));
}

TEST_F(Cli, CategoriesAreMadeAndRemovedByPath) {
  Create();
  // The missing parents are made too, so this one command makes A, A/B and A/B/C.
  ASSERT_EQ(Run({"mkdir", vault, "A/B/C"}).exitCode, 0);
  EXPECT_EQ(Run({"mkdir", vault, "a/b"}).exitCode, 1) << "exists already";
  ASSERT_EQ(Run({"mkdir", vault, "Cards", "--cards"}).exitCode, 0);
  // The empty line is the entry's password. The entry sits in A/B, not in A itself, which matters
  // for the counts below.
  ASSERT_EQ(Run({"add", vault, "--description", "x", "--category", "A/B"}, "\n").exitCode, 0);
  // add does not make a missing category: it fails, and no entry y is stored, as the single row
  // found further down shows.
  EXPECT_EQ(Run({"add", vault, "--description", "y", "--category", "Nope"}, "\n").exitCode, 1);

  // The counts cover the whole tree below the category. A holds A/B and A/B/C, two sub-categories,
  // and the one entry in A/B; for A/B it is one sub-category and the same entry.
  const CliResult refused = Run({"rmdir", vault, "A"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("holds 2 sub-categories and 1 entry;"));
  EXPECT_THAT(Run({"rmdir", vault, "A/B"}).err, HasSubstr("holds 1 sub-category and 1 entry;"));
  ASSERT_EQ(Run({"rmdir", vault, "A", "--force"}).exitCode, 0);
  // With --force the categories go and the entry does not: its Category is set to 0, so it never
  // refers to an ID that no longer exists.
  const auto content = Content(vault);
  EXPECT_EQ(content[1].size(), 0u) << "A, A/B and A/B/C are gone";
  EXPECT_THAT(content[0], ElementsAre(HasSubstr("Description=x;")));
  EXPECT_THAT(content[0][0], HasSubstr("Category=0;")) << "the entry stays, under no category";
  EXPECT_EQ(content[3].size(), 1u) << "card categories are a tree of their own";
  ASSERT_EQ(Run({"rmdir", vault, "cards", "--cards"}).exitCode, 0);
}

TEST_F(Cli, WrongPasswordChangesNothing) {
  Create();
  ASSERT_EQ(Run({"add", vault, "--description", "kept"}, "pw\n").exitCode, 0);
  // The comparison is made on the raw bytes, so even saving the same content again could be
  // noticed. The folder listing taken next would reveal a backup or a temporary file left behind.
  const std::string before = ReadFile(vault);
  const auto names = dir.Names();
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"add", vault, "--description", "new"}, {"rm", vault, "1"},
                                             {"passwd", vault}, {"ls", vault}, {"export", vault}}) {
    // The line "pw" stands ready as the input that add and passwd would read next. It must not be
    // used: each of these commands has to stop at the master password with the same message,
    // whether it reads or writes.
    const CliResult r = Run(command, "pw\n", "Wrong");
    EXPECT_EQ(r.exitCode, 1) << command[0];
    EXPECT_EQ(r.err, "kelvane-cli: Invalid password or damaged vault: " + vault + "\n") << command[0];
    EXPECT_EQ(r.out, "") << command[0];
  }
  EXPECT_EQ(ReadFile(vault), before);
  EXPECT_EQ(dir.Names(), names);
  // Differs from the real password in nothing but letter case.
  EXPECT_EQ(Run({"ls", vault}, "", "sECRET").exitCode, 1) << "in format 2 letter case counts";
  EXPECT_EQ(ReadFile(vault), before);
}

// Tells the container from the older file layout by its bytes, without opening the vault. The span
// is a view of the local string, so bytes must outlive the call.
bool IsSealedFile(const std::string& file) {
  const std::string bytes = ReadFile(file);
  return IsSealedVault(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Runs a table of db-create options and then asks db-info about each vault made, so that what was
// chosen and what is reported are checked against each other.
TEST_F(Cli, TheFormatIsChosenAtCreationAndReported) {
  struct Case {
    std::vector<std::string> options;
    std::string password;
    int exitCode;
    const char* format;  // nullptr: no file is made
  };
  // The refusals have two exit codes. An empty password read from stdin is found out only when the
  // command runs, so "sealed" then fails with 1; "sealed" together with --no-password contradicts
  // itself in the arguments and fails with 2, like an unknown format.
  const Case cases[] = {
      {{}, "Secret", 0, "2"},
      {{"--format", "2"}, "Secret", 0, "2"},
      {{"--format", "sealed"}, "Secret", 0, "sealed"},
      {{"--format", "compatible"}, "Secret", 0, "compatible"},
      {{"--no-password"}, "", 0, "2"},
      {{}, "", 0, "2"},
      {{"--format", "compatible", "--no-password"}, "", 0, "compatible"},
      {{"--format", "sealed"}, "", 1, nullptr},
      {{"--format", "sealed", "--no-password"}, "", 2, nullptr},
      {{"--format", "open"}, "Secret", 2, nullptr},
  };
  for (const Case& c : cases) {
    // db-create refuses a file that exists, so the vault of the case before has to go. remove does
    // not mind when there is none, as on the first round and after a refused case.
    std::filesystem::remove(vault);
    // --password-stdin is passed in every case, also beside --no-password, which is accepted
    // together with it.
    std::vector<std::string> args = {"db-create", vault, "--password-stdin"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const std::string what = ::testing::PrintToString(c.options) + " password \"" + c.password + "\"";
    const CliResult created = RunCli(args, c.password + "\n");
    EXPECT_EQ(created.exitCode, c.exitCode) << what << ": " << created.err;
    // Has to come before the uses of c.format below: making a std::string from a null pointer is
    // undefined.
    if (!c.format) {
      EXPECT_FALSE(std::filesystem::exists(vault)) << what;
      continue;
    }
    // Format 2 counts as a sealed file as well, even without a password. Only the compatible
    // format does not.
    EXPECT_EQ(IsSealedFile(vault), std::string(c.format) != "compatible") << what;
    const CliResult info = Run({"db-info", vault}, "", c.password);
    EXPECT_THAT(info.out, HasSubstr(std::string("\nFormat: ") + c.format + "\n")) << what;
    if (c.password.empty()) {
      EXPECT_THAT(
          info.out,
          HasSubstr("Master password: none (the file protects nothing: anyone who has it can read it)\n"))
          << what;
    } else {
      // Letter case counts in format 2 alone; "sealed" ignores it just as "compatible" does.
      EXPECT_THAT(info.out, HasSubstr(std::string("Master password: set (letter case ") +
                                      (std::string(c.format) == "2" ? "counts)\n"
                                                                    : "ignored, as in the older formats)\n")))
          << what;
    }
    // A key is derived only where there is a password and a sealed container. The memory shown,
    // 67108864 bytes, is 64 times 1024 times 1024, that is 64 MiB.
    if (std::string(c.format) != "compatible" && !c.password.empty()) {
      EXPECT_THAT(info.out, AllOf(HasSubstr("Key derivation: Argon2id v1.3, "), HasSubstr(" passes, 67108864 bytes of memory")))
          << what;
    } else {
      EXPECT_THAT(info.out, Not(HasSubstr("Key derivation"))) << what;
    }
  }
}

TEST_F(Cli, ConvertRewritesTheVaultInTheOtherFormatAndSealingRenewsTheBackup) {
  ASSERT_EQ(RunCli({"db-create", vault, "--password-stdin", "--format", "compatible"}, "Secret\n").exitCode, 0);
  ASSERT_EQ(Run({"add", vault, "--description", "kept"}, "pw\n").exitCode, 0);  // the backup: the empty vault
  // The content before any conversion is the yardstick for both directions: the format may change,
  // the rows may not.
  const auto content = Content(vault);
  const std::string backup = dir / "v.~kv";
  ASSERT_TRUE(std::filesystem::exists(backup));

  ASSERT_EQ(Run({"convert", vault, "--to", "sealed"}).exitCode, 0);
  EXPECT_TRUE(IsSealedFile(vault));
  // Usually the backup is the file as it was before the save. Here that would be an unsealed copy
  // of the same secrets, so sealing writes the new file's bytes to the backup too.
  EXPECT_EQ(ReadFile(backup), ReadFile(vault)) << "no unsealed backup stays behind";
  EXPECT_EQ(Content(vault), content);
  // Converting to the format the vault already has counts as success and says so on stderr.
  const CliResult again = Run({"convert", vault, "--to", "sealed"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_THAT(again.err, HasSubstr("is sealed already"));

  const std::string sealedBackup = ReadFile(backup);
  // Going back, the ordinary rule applies: the backup holds the file from before the save, which
  // is the sealed one.
  ASSERT_EQ(Run({"convert", vault, "--to", "compatible"}).exitCode, 0);
  EXPECT_FALSE(IsSealedFile(vault));
  EXPECT_EQ(ReadFile(backup), sealedBackup) << "otherwise the backup rule stays";
  EXPECT_EQ(Content(vault), content);

  // An empty line as the new password removes the master password, which sets up the refusal
  // below: sealing needs one.
  ASSERT_EQ(Run({"passwd", vault}, "\n").exitCode, 0);
  const std::string unprotected = ReadFile(vault);
  const CliResult refused = Run({"convert", vault, "--to", "sealed"}, "", "");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("has no master password and cannot be sealed"));
  EXPECT_EQ(ReadFile(vault), unprotected);
  // A missing option is an error of usage and gives 2, where the refusal above, found on looking
  // at the vault, gives 1.
  EXPECT_EQ(Run({"convert", vault}).exitCode, 2) << "--to is required";
}

// Wherever a master password goes into a compatible vault by the user's choice, the user is told
// that the password itself can be read from the file.
TEST_F(Cli, ChoosingTheCompatibleFormatWithAPasswordSaysThePasswordCanBeReadFromTheFile) {
  const std::string warning =
      "kelvane-cli: warning: a compatible vault's master password can be read from its file by anyone who has "
      "it: never use that password anywhere else\n";
  const CliResult created = RunCli({"db-create", vault, "--password-stdin", "--format", "compatible"}, "Secret\n");
  ASSERT_EQ(created.exitCode, 0);
  // The whole of stderr is compared, so the warning must come once and with nothing beside it.
  EXPECT_EQ(created.err, warning);
  const CliResult passwd = Run({"passwd", vault}, "Other\n");
  ASSERT_EQ(passwd.exitCode, 0);
  EXPECT_EQ(passwd.err, warning) << "a new password, still compatible";
  // The password has been "Other" since passwd ran, hence the last argument. Sealing gives no
  // warning; the way back to the compatible format below gives it again, although no password is
  // typed anew.
  const CliResult sealed = Run({"convert", vault, "--to", "sealed"}, "", "Other");
  ASSERT_EQ(sealed.exitCode, 0);
  EXPECT_EQ(sealed.err, "");
  const CliResult compatible = Run({"convert", vault, "--to", "compatible"}, "", "Other");
  ASSERT_EQ(compatible.exitCode, 0);
  EXPECT_EQ(compatible.err, warning);

  // No password, nothing to read: the warning there is another.
  const std::string plain = dir / "plain.kvl";
  // Whoever passes --no-password has said what they want and is not warned. The next command
  // reaches the same state through an empty line on stdin, which may be an oversight, and is.
  EXPECT_EQ(RunCli({"db-create", plain, "--no-password", "--format", "compatible"}, "").err, "");
  EXPECT_EQ(RunCli({"db-create", dir / "empty.kvl", "--password-stdin", "--format", "compatible"}, "\n").err,
            "kelvane-cli: warning: the vault has no master password: its file protects nothing, anyone who "
            "has it can "
            "read it\n");
  EXPECT_THAT(RunCli({"help"}, "").out, HasSubstr("master password can be read from the file"));
}

TEST_F(Cli, MasterPasswordCanBeChangedAndRemoved) {
  Create("Old");
  // Two lines reach the program: the old password from the last argument, then the new one.
  ASSERT_EQ(Run({"passwd", vault}, "New\n", "Old").exitCode, 0);
  EXPECT_EQ(Run({"ls", vault}, "", "Old").exitCode, 1);
  EXPECT_EQ(Run({"ls", vault}, "", "New").exitCode, 0);
  ASSERT_EQ(Run({"passwd", vault}, "\n", "New").exitCode, 0);
  // Run without --password-stdin and without any input, so the command would fail if it still
  // wanted a password.
  EXPECT_EQ(RunCli({"ls", vault}).exitCode, 0) << "no password, no question";

  // Format 2 takes up to 1,024 bytes, letter case counting.
  const std::string longest = std::string(kMaxFormat2PasswordBytes - 2, 'x') + "\u00C9";
  ASSERT_EQ(Run({"passwd", vault}, longest + "\n", "").exitCode, 0);
  EXPECT_EQ(Run({"ls", vault}, "", longest).exitCode, 0);
  // The same length with "X" for "x": refused only if letter case counts over the full length of
  // the password.
  EXPECT_EQ(Run({"ls", vault}, "", std::string(kMaxFormat2PasswordBytes - 2, 'X') + "\u00C9").exitCode, 1);
  // One byte more, 1025, has to be refused with both numbers in the message, and not be cut to
  // fit.
  const CliResult tooLong = Run({"passwd", vault}, longest + "x\n", longest);
  EXPECT_EQ(tooLong.exitCode, 1);
  EXPECT_EQ(tooLong.err, "kelvane-cli: The master password is 1025 bytes long; at most 1024 are allowed\n");
  EXPECT_EQ(Run({"ls", vault}, "", longest).exitCode, 0) << "the refused password changed nothing";
}

TEST_F(Cli, TerminalAllowsThreeTriesWithoutEcho) {
  Create();
  // Three wrong answers, one for each try allowed. After the third the program must give up by
  // itself, as nothing more is typed.
  std::string typed = "one\ntwo\nthree\n", screen;
  // An interactive shell: stdin is the terminal too.
  const auto typing = [&](const std::vector<std::string>& args) { return RunCli(CliRun{args, "", &typed, &screen, {}, true}); };
  CliResult r = typing({"ls", vault});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kelvane-cli: Invalid password or damaged vault: " + vault + "\n");
  // Those 25 characters are exactly "Master password for v.kvl": the prompt comes first on the
  // screen and names the file without its folder.
  EXPECT_EQ(screen.substr(0, 25), "Master password for v.kvl");
  EXPECT_THAT(screen, HasSubstr("You have entered an invalid password."));
  EXPECT_THAT(screen, Not(AnyOf(HasSubstr("one"), HasSubstr("two"), HasSubstr("three")))) << "typing is not echoed";

  // The second of the three tries is right, so one wrong answer does not spoil the session.
  typed = "nope\nSecret\n";
  r = typing({"ls", vault});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Password entries:"));

  // With stdin from elsewhere the password comes from stdin even on a terminal: nothing is asked.
  typed = "Secret\n";
  // The right password is typed, but stdin is empty and is not the terminal. The failure shows
  // that the program did not turn to the terminal for it.
  r = RunCli({"ls", vault}, "", &typed, &screen);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(screen, Not(HasSubstr("Master password")));
}

// A script pipes the master password (and then an entry's secrets) without --password-stdin.
TEST_F(Cli, PipedStdinGivesTheMasterPasswordWithoutAFlag) {
  Create();
  std::string typed, screen;  // a terminal is there, and stays unasked
  const auto piped = [&](const std::vector<std::string>& args, const std::string& input) {
    return RunCli(CliRun{args, input, &typed, &screen, {}, false});
  };
  // Without --password-stdin the order of the lines is the same as with it: first the master
  // password, then the entry's secret.
  CliResult r = piped({"add", vault, "--description", "Mail"}, "Secret\nmail-pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = piped({"show", vault, "Mail", "--reveal"}, "Secret\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Password: mail-pw\n"));
  // A wrong line from a pipe fails at once. There are no further tries and no question on the
  // terminal, although one is there.
  r = piped({"ls", vault}, "Wrong\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kelvane-cli: Invalid password or damaged vault: " + vault + "\n");
  r = piped({"ls", vault}, "");
  EXPECT_EQ(r.exitCode, 1) << "no line, no password";
  // The second line is the new master password, given once: it is not asked for again as on a
  // terminal.
  r = piped({"passwd", vault}, "Secret\nNewer\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(piped({"ls", vault}, "Newer\n").exitCode, 0);
  EXPECT_EQ(Run({"ls", vault}, "", "Newer").exitCode, 0) << "--password-stdin keeps working";
  EXPECT_THAT(screen, Not(HasSubstr("password"))) << "nothing was asked on the terminal";

  // A vault without a master password takes stdin as before: the first line is the entry's secret.
  ASSERT_EQ(piped({"passwd", vault}, "Newer\n\n").exitCode, 0);
  ASSERT_EQ(piped({"add", vault, "--description", "Open"}, "open-pw\n").exitCode, 0);
  EXPECT_EQ(piped({"show", vault, "Open", "-a", "Password"}, "").out, "open-pw\n");
}

TEST_F(Cli, UsageErrorsExitWithTwoAndShowTheCommandsUsage) {
  Create();
  // Covers missing, surplus and unknown arguments, an option that lacks its value, a value that is
  // not a number, and options that belong to another command or another kind of entry.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"ls"}, {"ls", vault, "Web", "extra"}, {"ls", vault, "--bogus"}, {"mv", vault, "entry"},
           {"add", vault, "--expiration", "01/30"},  // a card field on a password entry
           {"export", vault, "--format", "xml"}, {"import", vault}, {"add", vault, "--description"},
           {"generate", "--length", "ten"}, {"ls", vault, "-q"}, {"mkdir", vault, "-q"}, {"rm", vault, "-r"}}) {
    const CliResult r = RunCli(args, "Secret\n");
    // The guard is needed because some of the argument lists have fewer than three elements.
    SCOPED_TRACE(args[0] + " " + (args.size() > 2 ? args[2] : ""));
    EXPECT_EQ(r.exitCode, 2);
    // The newline in front requires that a line saying what is wrong comes before the usage.
    EXPECT_THAT(r.err, HasSubstr("\nusage: kelvane-cli " + args[0] + " "));
    EXPECT_THAT(r.err, Not(HasSubstr("commands:"))) << "only the one command's usage";
  }
  // Without a known command there is only the whole list to show.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"frobnicate", vault}}) {
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, AllOf(HasSubstr("usage: kelvane-cli COMMAND"), HasSubstr("commands:")));
  }
}

TEST_F(Cli, HelpShowsTheWholeListOrOneCommand) {
  for (const char* help : {"--help", "-h", "help"}) {
    const CliResult r = RunCli({help});
    EXPECT_EQ(r.exitCode, 0) << help;
    EXPECT_THAT(r.out, AllOf(HasSubstr("commands:"), HasSubstr("  rmdir "))) << help;
  }
  Create();
  // Help wins over everything else on the line: a missing vault, an unknown option before it, and
  // a vault with a master password for which no password is given here.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"ls", "--help"}, {"ls", vault, "--help"}, {"show", "-h"}, {"add", vault, "--cards", "--help"},
           {"generate", "--help"}, {"export", "--bogus", "--help"}, {"db-create", "--help"}}) {
    const CliResult r = RunCli(args);
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // rfind with position 0 looks at the very start and nowhere else, so this means "begins with":
    // no other text may come before the usage.
    EXPECT_EQ(r.out.rfind("usage: kelvane-cli " + args[0] + " ", 0), 0u) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("commands:")));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_THAT(RunCli({"ls", "--help"}).out, HasSubstr("--password-stdin"));
  // "--" ends the options, so "--help" becomes the name of the vault to open, and the command
  // fails because there is no such file.
  const CliResult named = RunCli({"ls", "--", "--help"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_THAT(named.err, HasSubstr("Cannot open file \"--help\"")) << "after -- it is a file name";
}

TEST_F(Cli, FailuresSayWhy) {
  // Runs before Create, while the folder has no vault in it.
  const CliResult missing = RunCli({"ls", dir / "missing.kvl", "--password-stdin"}, "x\n");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("No such file or directory"));
  Create();
  const CliResult exists = RunCli({"db-create", vault, "--no-password"});
  EXPECT_EQ(exists.exitCode, 1);
  EXPECT_THAT(exists.err, HasSubstr("exists already"));
  // The byte 0xFF occurs nowhere in valid UTF-8. Text that is not UTF-8 is refused with 1, as a
  // fault in the value and not in the usage.
  const CliResult notUtf8 = Run({"add", vault, "--description", "tick \xFF"}, "pw\n");
  EXPECT_EQ(notUtf8.exitCode, 1);
  EXPECT_THAT(notUtf8.err, HasSubstr("UTF-8"));
  const CliResult badDate = Run({"add", vault, "--last-accessed", "31/12/2024"}, "pw\n");
  EXPECT_EQ(badDate.exitCode, 1);
  EXPECT_THAT(badDate.err, HasSubstr("YYYY-MM-DD"));
  // Both failed adds had a valid password line waiting on stdin, so an entry stored in spite of
  // the bad option would show up here.
  EXPECT_EQ(Content(vault)[0].size(), 0u) << "failed commands write nothing";
}

TEST_F(Cli, EntriesAreNamedByDescriptionBeforeNumber) {
  Create();
  // The order gives the numbers: "2024" is 1, "Other" is 2, "1" is 3, "twin" is 4 and "Twin" is 5.
  // Each password is built from its description, so a password shown tells which entry was picked.
  for (const char* description : {"2024", "Other", "1", "twin", "Twin"}) {
    ASSERT_EQ(Run({"add", vault, "--description", description}, std::string(description) + "-pw\n").exitCode, 0);
  }
  struct Case {
    const char* entry;
    const char* password;  // of the entry it names
  };
  // "1" is the description of entry 3 and wins over the number 1, while "#1" always means the
  // number and gives the entry "2024". "2" is nobody's description, so it falls back to the number
  // and gives "Other".
  for (const Case& c : {Case{"2024", "2024-pw"}, Case{"#2", "Other-pw"}, Case{"2", "Other-pw"},
                        Case{"1", "1-pw"} /* a description first */, Case{"#3", "1-pw"}, Case{"#1", "2024-pw"},
                        Case{"other", "Other-pw"}}) {
    const CliResult r = Run({"show", vault, c.entry, "--reveal"});
    EXPECT_EQ(r.exitCode, 0) << c.entry << ": " << r.err;
    EXPECT_THAT(r.out, HasSubstr(std::string("Password: ") + c.password + "\n")) << c.entry;
  }
  // Five entries exist, so 6 is one past the end. Counting starts at 1, which rules out #0, and a
  // "#" without digits names nothing.
  for (const char* missing : {"#6", "#0", "#", "6", "#x"}) {
    const CliResult r = Run({"show", vault, missing});
    EXPECT_EQ(r.exitCode, 1) << missing;
    EXPECT_THAT(r.err, HasSubstr("There is no password entry")) << missing;
  }
  const CliResult twins = Run({"show", vault, "TWIN"});
  EXPECT_EQ(twins.exitCode, 1);
  // A name that fits two entries is refused and not settled by picking the first. The message
  // offers the numbers, which are never ambiguous in the "#" form.
  EXPECT_THAT(twins.err, HasSubstr("Several password entries are named \"TWIN\"; name one as #4 or #5"));
  // Removed by number, since "1" alone would have removed the entry with that description.
  ASSERT_EQ(Run({"rm", vault, "#1"}).exitCode, 0);
  EXPECT_THAT(Run({"ls", vault, "--passwords"}).out, Not(HasSubstr("2024")));
}

TEST_F(Cli, CountsAreWrittenInTheSingularAndThePlural) {
  Create();
  ASSERT_EQ(Run({"add", vault, "--description", "one"}, "pw\n").exitCode, 0);
  const CliResult info = Run({"db-info", vault});
  // Zero takes the plural, as any count but one does.
  EXPECT_THAT(info.out, AllOf(HasSubstr("passwords: 1 row;"), HasSubstr("cards: 0 rows;")));
}

// Output that cannot be written (a full disk, here /dev/full) fails the command, whichever it is.
TEST_F(Cli, UnwritableOutputFailsEveryCommand) {
  Create();
  ASSERT_EQ(Run({"add", vault, "--description", "entry"}, "pw\n").exitCode, 0);
  // Holds commands that only read, one that writes to the vault, the generator, and both forms of
  // help. The 5000 passwords of 60 characters come to about 300,000 bytes with their line ends, so
  // large output is covered beside output of a line or two.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"ls", vault, "--password-stdin"}, {"show", vault, "1", "--password-stdin"},
           {"search", vault, "entry", "--password-stdin"}, {"db-info", vault, "--password-stdin"},
           {"export", vault, "--password-stdin"}, {"export", vault, "--format", "csv", "--password-stdin"},
           {"add", vault, "--description", "more", "--password-stdin"}, {"generate"},
           {"generate", "--count", "5000", "--length", "60"}, {"--help"}, {"ls", "--help"}}) {
    // Opening /dev/full works and each write to it fails with "No space left on device". The two
    // lines of stdin cover the master password and the secret that add reads; the other commands
    // leave them unread.
    const CliResult r = RunCli(CliRun{args, "Secret\npw\n", nullptr, nullptr, "/dev/full"});
    SCOPED_TRACE(args[0] + " " + args.back());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, AllOf(HasSubstr("stdout"), HasSubstr("No space left on device")));
  }
}

// Ctrl-C at any question asked without echo leaves the terminal echoing again.
TEST_F(Cli, InterruptAtAHiddenQuestionRestoresTheEcho) {
  Create();
  struct Case {
    std::vector<std::string> args;
    std::string typed;
  };
  // "\x03" is what the terminal receives for Ctrl-C. The lines before it answer the earlier
  // questions, so each case is interrupted at a different one.
  const std::vector<Case> cases = {
      {{"ls", vault}, "\x03"},                                   // the master password
      {{"add", vault, "--description", "x"}, "Secret\n\x03"},   // an entry's secret
      {{"db-create", dir / "new.kvl"}, "\x03"},                  // a new master password
      {{"passwd", vault}, "Secret\nnew\n\x03"},                // the new one, typed again
  };
  for (const Case& c : cases) {
    std::string screen;
    const CliResult r = RunCli(CliRun{c.args, "", &c.typed, &screen, "", true});
    SCOPED_TRACE(c.args[0] + "\n" + screen);
    // Ending by the signal itself, and not with an ordinary exit code, lets a calling shell see
    // that the user interrupted the command.
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_TRUE(r.terminalEchoes);
  }
  // Reading the vault with the old password covers two things at once: the interrupted add stored
  // nothing, and the interrupted passwd did not set "new".
  EXPECT_EQ(Content(vault)[0].size(), 0u) << "nothing was added";
  EXPECT_EQ(Run({"ls", vault}).exitCode, 0) << "the master password is unchanged";
  EXPECT_FALSE(std::filesystem::exists(dir / "new.kvl"));
}

// ---------------------------------------------------------------------------------------------
// export and import

TEST_F(Cli, FullVaultRoundTripsThroughExportAndImport) {
  // The vault is written through the storage classes, so it can hold what the commands would not
  // produce, such as a category ID of -5.
  WriteVaultFile(vault, "Secret", [](VaultDocument& doc) {
    FillSampleVault(doc);
    // A quote, a backslash and a tab all have to be escaped in JSON and come back as they were.
    AddRow(doc.passwordEntries, {{"Description", "quote \" back\\slash\ttab"}, {"Category", "-5"}});
  });
  const CliResult exported = Run({"export", vault});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  // A null field is exported as null and not as an empty text, so the two stay distinct after the
  // import.
  EXPECT_THAT(exported.out, AllOf(HasSubstr("\"format\": \"kelvane-export\""), HasSubstr("\"version\": 1"),
                                  HasSubstr("\"LastAccessed\": \"2024-02-29\""), HasSubstr("\"Mail € ™\""),
                                  HasSubstr("\"CustomerID\": null"), HasSubstr("\"Category\": -5")));
  WriteFile(dir / "export.json", exported.out);

  const std::string copy = dir / "copy.kvl";
  // Given another master password on purpose: an export carries the content of a vault, not its
  // password.
  ASSERT_EQ(RunCli({"db-create", copy, "--password-stdin"}, "Other\n").exitCode, 0);
  const CliResult imported = RunCli({"import", copy, "--json", dir / "export.json", "--password-stdin"}, "Other\n");
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  // Compared twice, once as stored rows and once as a second export. The export has to be the same
  // byte for byte, which also fixes the order of rows and fields.
  EXPECT_EQ(Content(copy, "Other"), Content(vault));
  const CliResult again = RunCli({"export", copy, "--password-stdin"}, "Other\n");
  EXPECT_EQ(again.out, exported.out);

  // A vault with content is replaced only when asked.
  const CliResult refused = RunCli({"import", copy, "--json", dir / "export.json", "--password-stdin"}, "Other\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("--replace"));
  ASSERT_EQ(RunCli({"import", copy, "--json", dir / "export.json", "--replace", "--password-stdin"}, "Other\n").exitCode, 0);
  EXPECT_EQ(Content(copy, "Other"), Content(vault));
}

std::string Export(const std::string& passwords) {
  return R"({"format": "kelvane-export", "version": 1, "passwordCategories": [], "cards": [], "cardCategories": [],
             "passwords": )" +
         passwords + "}";
}

// Texts past the older formats' widths come in whole: a format-2 vault has no widths.
TEST_F(Cli, ImportMatchesNamesAndWarns) {
  Create();
  // 70 letters, a space and an emoji of four bytes: 75 bytes in all.
  const std::string wide = std::string(70, 'd') + " \U0001F600";
  WriteFile(dir / "in.json",
            Export(R"([{"description": "short", "URL": "u", "Colour": "red", "Password": null},
                                        {"DESCRIPTION": ")" +
                   wide + R"(", "colour": "blue"}])"));
  const CliResult r = Run({"import", vault, "--json", dir / "in.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The unknown field occurs in both rows, once as "Colour" and once as "colour", and is reported
  // a single time in the spelling met first. Known fields are matched without regard to letter
  // case as well.
  EXPECT_EQ(r.err, "kelvane-cli: warning: passwords: unknown field \"Colour\" ignored\n");
  const auto content = Content(vault);
  ASSERT_EQ(content[0].size(), 2u);
  EXPECT_THAT(content[0][0], AllOf(HasSubstr("Description=short;"), HasSubstr("URL=u;"), HasSubstr("Password=<null>;")));
  EXPECT_THAT(content[0][1], HasSubstr("Description=" + wide + ";"));
}

TEST_F(Cli, ImportRejectsWhatTheVaultCannotHoldAndWritesNothing) {
  Create();
  ASSERT_EQ(Run({"add", vault, "--description", "existing"}, "pw\n").exitCode, 0);
  const std::string before = ReadFile(vault);
  struct Case {
    const char* what;
    std::string json;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"text past the limit",
       Export(R"([{"Description": "ok"}, {"Account": ")" + std::string(kMaxLineTextBytes + 1, 'a') +
              R"("}])"),
       "passwords row 2, field \"Account\""},
      {"string for an integer", Export(R"([{"Category": "3"}])"), "expected a 32-bit integer, not a string"},
      {"integer out of range", Export(R"([{"Category": 4294967296}])"), "expected a 32-bit integer"},
      {"bad date", Export(R"([{"LastAccessed": "2023-02-29"}])"), "is not a date of the form YYYY-MM-DD"},
      {"row not an object", Export(R"([[]])"), "a row must be an object"},
      {"missing table", R"({"format": "kelvane-export", "version": 1})",
       "\"passwordCategories\" must be an array"},
      {"other format", R"({"format": "something", "version": 1})", "not a Kelvane export"},
      {"other version", R"({"format": "kelvane-export", "version": 2})", "unsupported export version"},
      {"broken JSON", R"({"format": "kelvane-export", )", "JSON error at line 1"},
      {"invalid UTF-8", Export("[{\"Description\": \"\xC3\x28\"}]"), "invalid UTF-8"},
      {"member given twice",
       R"({"format": "kelvane-export", "version": 1, "passwords": [], "passwords": []})",
       "line 1, column 61: the member \"passwords\" is given twice"},
      {"password category ID twice",
       R"({"format": "kelvane-export", "version": 1, "passwords": [], "cards": [], "cardCategories": [],
           "passwordCategories": [{"ID": 7, "Parent": 0}, {"ID": 8}, {"ID": 7, "Parent": 8}]})",
       "passwordCategories rows 1 and 3 have the same ID 7"},
      {"card category ID twice",
       R"({"format": "kelvane-export", "version": 1, "passwords": [], "cards": [], "passwordCategories": [],
           "cardCategories": [{"ID": 2}, {"ID": 2}]})",
       "cardCategories rows 1 and 2 have the same ID 2"},
      // Faults are reported as if the whole text were read first, and then the tables in their order.
      {"a fault of the text after one of the content", Export(R"([{"Category": "3"}])") + ",",
       "JSON error at line 2"},
      {"tables in their order, not the text's",
       R"({"format": "kelvane-export", "version": 1, "passwords": [{"Category": "3"}], "cards": [],
           "cardCategories": [], "passwordCategories": [{"ID": 7}, {"ID": 7}]})",
       "passwordCategories rows 1 and 2 have the same ID 7"},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "in.json", c.json);
    // --replace is given so that the refusal must come from the fault in the file and not from the
    // vault having content already. As the old row would be dropped by a successful import, the
    // byte comparison at the end also shows that nothing was dropped early.
    const CliResult r = Run({"import", vault, "--json", dir / "in.json", "--replace"});
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.what;
  }
  EXPECT_EQ(ReadFile(vault), before);
}

TEST_F(Cli, ImportGivesMissingFieldsTheNewRowDefaults) {
  Create();
  WriteFile(dir / "in.json",
            R"({"format": "kelvane-export", "version": 1, "passwordCategories": [], "cardCategories": [],
                "passwords": [{"Description": "no category"}, {"Description": "null category", "Category": null}],
                "cards": [{"Description": "card"}]})");
  const CliResult r = Run({"import", vault, "--json", dir / "in.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto content = Content(vault);
  // A missing Category becomes 0, the value of an entry under no category, while null is kept as
  // null. The listing shows an empty category column for the first row.
  EXPECT_THAT(content[0], ElementsAre(AllOf(HasSubstr("Description=no category;"), HasSubstr("Category=0;")),
                                      HasSubstr("Category=<null>;")))
      << "an explicit null stays null, as the export of such a vault writes it";
  EXPECT_THAT(content[2], ElementsAre(HasSubstr("Category=0;")));
  EXPECT_THAT(Run({"ls", vault}).out, HasSubstr("1\tno category\t\t\n"));
}

TEST_F(Cli, ImportAcceptsAByteOrderMark) {
  Create();
  // The three bytes EF BB BF are the byte order mark in UTF-8. They are skipped at the start of
  // the text and do not count as its first character.
  WriteFile(dir / "in.json", "\xEF\xBB\xBF" + Export(R"([{"Description": "marked"}])"));
  const CliResult r = Run({"import", vault, "--json", dir / "in.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(Content(vault)[0], ElementsAre(HasSubstr("Description=marked;")));
}

// "--json -" reads the export from stdin, after the master password's line.
TEST_F(Cli, ImportReadsStdin) {
  Create();
  // Run puts "Secret\n" in front, so the JSON begins on the second line of stdin and is read from
  // there to the end.
  const CliResult r = Run({"import", vault, "--json", "-"}, Export(R"([{"Description": "piped"}])"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(Content(vault)[0], ElementsAre(HasSubstr("Description=piped;")));
  const CliResult broken = Run({"import", vault, "--json", "-", "--replace"}, "[1,");
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_THAT(broken.err, HasSubstr("-: JSON error at line 1, column 4: unexpected end of the document"));
}

// A broken export is refused with what is wrong and the line and column where it starts; the
// vault is left as it was.
TEST_F(Cli, ImportSaysWhatIsWrongWithTheJsonAndWhere) {
  Create("");  // no key to derive for each run
  const std::string before = ReadFile(vault);
  struct Case {
    std::string json;
    const char* says;
  };
  // Columns count bytes from 1, not characters: in the invalid UTF-8 case the valid "é" fills
  // columns 3 and 4, and the bad sequence starts at 5. A text cut short is reported at the column
  // after its last byte, a number out of range where it ends, and an unpaired surrogate where its
  // escape begins.
  const Case cases[] = {
      {"", "line 1, column 1: unexpected end of the document"},
      {"[1,", "line 1, column 4: unexpected end of the document"},
      {"[1,x]", "line 1, column 4: unexpected character"},
      {"\xEF\xBB[1]", "line 1, column 1: unexpected character"},
      {R"({"a" 1})", "line 1, column 6: expected ':'"},
      {"[1 2]", "line 1, column 4: expected ']'"},
      {R"({"a":1 "b"})", "line 1, column 8: expected '}'"},
      {R"({"a":1,})", "line 1, column 8: expected a member name"},
      {"{-x}", "line 1, column 2: expected a member name"},
      {"[1] 23", "line 1, column 5: unexpected text after the end of the document"},
      {"1\"a", "line 1, column 2: unexpected text after the end of the document"},
      {"\"a\nb\"", "line 1, column 3: control character in a string"},
      {"\"abc", "line 1, column 5: unterminated string"},
      {R"("\x")", "line 1, column 3: unknown escape"},
      {R"("\u12x")", "line 1, column 6: malformed \\u escape"},
      {R"("\u12)", "line 1, column 6: truncated \\u escape"},
      {R"("\ud800")", "line 1, column 2: unpaired surrogate"},
      {R"("\ud800\u0041")", "line 1, column 2: unpaired surrogate"},
      {"[\"\xC3\xA9\xC3\x28\"]", "line 1, column 5: invalid UTF-8"},
      {"[1.]", "line 1, column 4: malformed number"},
      {"[1e999]", "line 1, column 7: number out of range"},
      {"[1,\n  tru]", "line 2, column 3: unknown literal"},
  };
  for (const Case& c : cases) {
    // The empty last argument still sends a line of its own for the password, so even the empty
    // document in the first case is read as the JSON and not as the password.
    const CliResult r = Run({"import", vault, "--json", "-", "--replace"}, c.json, "");
    EXPECT_EQ(r.exitCode, 1) << c.json;
    // The full text is compared, so one fault gives one line and no errors that follow from it.
    EXPECT_EQ(r.err, std::string("kelvane-cli: -: JSON error at ") + c.says + "\n") << c.json;
  }
  EXPECT_EQ(ReadFile(vault), before);
}

TEST_F(Cli, NoCategoryIsMadeWhenNoPositiveIdIsLeft) {
  Create();
  // 2147483647 is the largest signed 32-bit number. A new category takes an ID above the highest
  // one in use, so with this ID in both trees neither has room for another.
  WriteFile(dir / "in.json", R"({"format": "kelvane-export", "version": 1, "passwords": [], "cards": [],
                                 "passwordCategories": [{"ID": 2147483647, "Description": "Top", "Parent": 0}],
                                 "cardCategories": [{"ID": 2147483647, "Description": "Top", "Parent": 0}]})");
  ASSERT_EQ(Run({"import", vault, "--json", dir / "in.json"}).exitCode, 0);
  const std::string before = ReadFile(vault);
  // Covers a category at the top, one below an existing category, and the tree of the cards, which
  // has IDs of its own.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"mkdir", vault, "New"}, {"mkdir", vault, "Top/Sub"}, {"mkdir", vault, "New", "--cards"}}) {
    const CliResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << args[2];
    EXPECT_THAT(r.err, HasSubstr("no category ID is left above 2147483647")) << args[2];
  }
  EXPECT_EQ(ReadFile(vault), before);
}

// Every value a vault can hold comes back from its export: field names beyond ASCII, days
// before the year 1 and after 9999, null fields and fields of other layouts (which only the
// compatible format holds).
TEST_F(Cli, ExportAndImportRoundTripEveryValue) {
  const std::string field = "B\u00E9mol \u20AC";
  // Day 1 is 0001-01-01, so 0 and -1 fall in the year 0, and 3652059 and 3652060 are the last day
  // of 9999 and the first of 10000. The two limits of the 32-bit type are the years -5879610 and
  // 5879611. Years outside 1 to 9999 are written with a sign and at least six digits.
  const std::vector<std::int32_t> days = {std::numeric_limits<std::int32_t>::min(), -1, 0, 1, 739000, 3652059,
                                          3652060, std::numeric_limits<std::int32_t>::max()};
  WriteVaultFile(
      vault, "Secret",
      [&](VaultDocument& doc) {
        // As a file of another layout is read: its own fields, then those only format 2 keeps.
        FieldItemList& items = doc.passwordEntries.FieldItems();
        // Takes the format-2 fields off the end of the list, one for each that the format defines,
        // so that the vault's own field can go in before them. They are added again right after
        // it.
        for (std::size_t i = 0; i < Format2FieldsOf(VaultTable::PasswordEntries).size(); ++i)
          items.Delete(items.Count() - 1);
        items.Add(field, FieldType::ftString, 20);
        for (const FieldDescriptor& f : Format2FieldsOf(VaultTable::PasswordEntries)) {
          items.Add(f.name, f.type, LayoutSize(f));
        }
        // The new field list takes effect here, so this has to come before the rows are appended:
        // they are written to the new field by its name.
        doc.passwordEntries.Restructure();
        for (const std::int32_t day : days) {
          doc.passwordEntries.Append();
          doc.passwordEntries.FieldByName("LastAccessed").SetAsInteger(day);
          doc.passwordEntries.FieldByName(field).SetAsString("value \u2122");
          doc.passwordEntries.Post();
        }
      },
      VaultFormat::Compatible);
  const auto original = Content(vault);
  const CliResult exported = Run({"export", vault});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_THAT(exported.out,
              AllOf(HasSubstr("\"Bémol €\": \"value ™\""), HasSubstr("\"LastAccessed\": \"-5879610-06-22\""),
                    HasSubstr("\"LastAccessed\": \"+000000-12-30\""), HasSubstr("\"LastAccessed\": \"+000000-12-31\""),
                    HasSubstr("\"LastAccessed\": \"0001-01-01\""), HasSubstr("\"LastAccessed\": \"9999-12-31\""),
                    HasSubstr("\"LastAccessed\": \"+010000-01-01\""),
                    HasSubstr("\"LastAccessed\": \"+5879611-07-11\"")));
  WriteFile(dir / "export.json", exported.out);
  // Imported into the same vault and not into a new one, because its layout has the extra field; a
  // format-2 vault has no place for it.
  const CliResult imported = Run({"import", vault, "--json", dir / "export.json", "--replace"});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  EXPECT_EQ(Content(vault), original);
  // The compatible file does not store the UUIDs, so the two exports differ in them and have to be
  // compared without.
  EXPECT_EQ(WithoutUuids(Run({"export", vault}).out), WithoutUuids(exported.out));

  // The other outputs name the field in UTF-8 too, and show the same dates.
  const CliResult csv = Run({"export", vault, "--format", "csv"});
  EXPECT_THAT(csv.out, AllOf(HasSubstr(",Bémol €,"), HasSubstr("+010000-01-01")));
  EXPECT_THAT(Run({"db-info", vault}).out, HasSubstr(" Bémol € (text 20)"));
  EXPECT_THAT(Run({"show", vault, "1"}).out,
              AllOf(HasSubstr("\nBémol €: value ™\n"), HasSubstr("Last accessed: -5879610-06-22\n")));
  // What the export writes, edit takes too.
  ASSERT_EQ(Run({"edit", vault, "#2", "--last-accessed", "+010000-01-01"}).exitCode, 0);
  EXPECT_THAT(Run({"show", vault, "#2"}).out, HasSubstr("Last accessed: +010000-01-01\n"));
}

TEST_F(Cli, ExportToDashWritesStdout) {
  Create("");
  ASSERT_EQ(Run({"add", vault, "--description", "Mail"}, "pw\n", "").exitCode, 0);
  // Run where a file "-" would land.
  const std::filesystem::path before = std::filesystem::current_path();
  // The working directory belongs to the whole test process, so it is put back before any check,
  // and no ASSERT may stand in between: leaving early would move the tests that follow.
  std::filesystem::current_path(dir.Path());
  const CliResult r = Run({"export", vault, "--output", "-"}, "", "");
  // The option's value is joined with "=" here, the other spelling of the same option.
  const CliResult csv = Run({"export", vault, "--format", "csv", "--output=-"}, "", "");
  const bool dashFile = std::filesystem::exists(dir / "-");
  std::filesystem::current_path(before);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // "--output -" must give exactly what leaving the option out gives.
  EXPECT_EQ(r.out, Run({"export", vault}, "", "").out);
  EXPECT_THAT(r.out, HasSubstr("\"Mail\""));
  EXPECT_THAT(csv.out, HasSubstr("Mail"));
  EXPECT_FALSE(dashFile) << "- is stdout, not a file";
}

TEST_F(Cli, CsvExportOfOneTable) {
  Create();
  // The description has a quote, a comma and a line break, each of which forces the field into
  // quotes in CSV. The quotes inside are doubled.
  ASSERT_EQ(Run({"add", vault, "--cards", "--description", "Say \"hi\", then\nleave"}, "4111\n\n").exitCode, 0);
  const CliResult r = Run({"export", vault, "--format", "csv", "--table", "cards", "--output", dir / "cards.csv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Rows end in "\r\n", while the line break inside the quoted field stays a plain "\n". Every
  // field of the table has a column, also those that show does not list, and the category is the
  // stored ID, here 0.
  EXPECT_EQ(
      WithoutUuids(ReadFile(dir / "cards.csv")),
      "Number,Expiration,Description,CustSvcPhone,User1,User2,Notes,Pin,Category,UUID,Tags,Expires,Fields,"
      "CardHolder,SecurityCode,Attachments,History\r\n"
      "4111,,\"Say \"\"hi\"\", then\nleave\",,,,,,0,<uuid>,,,,,,,\r\n");
  EXPECT_EQ(Mode(dir / "cards.csv"), 0600u) << "exports hold secrets";
  // An unknown table name is an error of usage, as an unknown format is.
  EXPECT_EQ(Run({"export", vault, "--format", "csv", "--table", "nope"}).exitCode, 2);
}


TEST_F(Cli, ShowPrintsOneFieldAloneForScripts) {
  Create("");
  ASSERT_EQ(Run({"mkdir", vault, "Web/Mail"}, "", "").exitCode, 0);
  // The notes are stored with "\r\n" and are expected back with "\n", which is what shell tools
  // work with.
  ASSERT_EQ(Run({"add", vault, "--description", "Bänk", "--category", "Web/Mail", "--notes", "one\r\ntwo", "--url",
                 "https://b.example/"},
                "pa ss\n", "")
                .exitCode,
            0);
  ASSERT_EQ(Run({"add", vault, "--cards", "--description", "Visa"}, "4111\n1234\n", "").exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  };
  // An empty field prints an empty line and succeeds, while an unknown field prints nothing and
  // fails. A script can therefore tell the two apart.
  const std::vector<Case> cases = {
      {{"show", vault, "bänk", "-a", "URL"}, 0, "https://b.example/\n"},
      {{"show", vault, "Bänk", "-a", "password"}, 0, "pa ss\n"},  // a secret, named
      {{"show", vault, "Bänk", "-a", "Category"}, 0, "Web/Mail\n"},
      {{"show", vault, "Bänk", "-a", "Notes"}, 0, "one\ntwo\n"},
      {{"show", vault, "Bänk", "-a", "Account"}, 0, "\n"},
      {{"show", vault, "Visa", "--cards", "-a", "Pin"}, 0, "1234\n"},
      {{"show", vault, "Bänk", "-a", "Colour"}, 1, ""},
  };
  for (const Case& c : cases) {
    const CliResult r = Run(c.args, "", "");
    EXPECT_EQ(r.exitCode, c.exitCode) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
  }
  EXPECT_THAT(Run({"show", vault, "Bänk", "-a", "Colour"}, "", "").err, HasSubstr("\"Colour\""));
  // RunCli and not Run, which would append --password-stdin and so hand -a a value.
  EXPECT_EQ(RunCli({"show", vault, "Bänk", "-a"}, "\n").exitCode, 2) << "-a needs a field";
  EXPECT_THAT(RunCli({"ls", vault, "-a"}, "\n").err, HasSubstr("unknown option -a for ls")) << "elsewhere -a is no option";
  // Here too Run would not do: behind "--" its flag would be one argument more.
  EXPECT_THAT(RunCli({"ls", vault, "--", "-a"}, "\n").err, HasSubstr("no category \"-a\"")) << "after -- it is an argument";
  EXPECT_THAT(Run({"show", vault, "Bänk"}, "", "").out, Not(HasSubstr("pa ss"))) << "no secret without asking";
}

TEST_F(Cli, OneCategoryIsListedAndEntriesAreMovedBetweenCategories) {
  Create("");
  ASSERT_EQ(Run({"mkdir", vault, "Web/Mail"}, "", "").exitCode, 0);
  ASSERT_EQ(Run({"mkdir", vault, "Bank"}, "", "").exitCode, 0);
  // A, B and C become entries 1, 2 and 3. The listings below keep these numbers when they show a
  // part of the vault, so the numbers remain valid for other commands.
  ASSERT_EQ(Run({"add", vault, "--description", "A", "--category", "Web"}, "x\n", "").exitCode, 0);
  ASSERT_EQ(Run({"add", vault, "--description", "B", "--category", "Web/Mail"}, "x\n", "").exitCode, 0);
  ASSERT_EQ(Run({"add", vault, "--description", "C"}, "x\n", "").exitCode, 0);

  CliResult r = Run({"ls", vault, "web"}, "", "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Only what lies directly in the category is listed: its sub-category appears by its path, but
  // B, which is one level further down, does not.
  EXPECT_EQ(r.out, "Password categories:\n  Web/Mail\nPassword entries:\n1\tA\tWeb\t\n");
  EXPECT_EQ(Run({"ls", vault, "/"}, "", "").out, "Password categories:\n  Web\n  Bank\nPassword entries:\n3\tC\t\t\n");

  ASSERT_EQ(Run({"mv", vault, "C", "Web/Mail"}, "", "").exitCode, 0);
  // "/" is the top level, so moving an entry there takes it out of its category. Its Category then
  // prints as an empty line.
  ASSERT_EQ(Run({"mv", vault, "A", "/"}, "", "").exitCode, 0);
  EXPECT_EQ(Run({"ls", vault, "Web/Mail"}, "", "").out,
            "Password categories:\nPassword entries:\n2\tB\tWeb/Mail\t\n3\tC\tWeb/Mail\t\n");
  EXPECT_EQ(Run({"show", vault, "A", "-a", "Category"}, "", "").out, "\n");

  const auto before = Content(vault, "");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"mv", vault, "C", "Nowhere"}, {"mv", vault, "Nobody", "Bank"}, {"ls", vault, "Web/Nowhere"}}) {
    r = Run(args, "", "");
    EXPECT_EQ(r.exitCode, 1) << args[2];
    EXPECT_THAT(r.err, HasSubstr("There is no")) << args[2];
  }
  EXPECT_EQ(Content(vault, ""), before) << "a failed mv changes nothing";
}

TEST_F(Cli, AddAndEditGenerateAPasswordAndShowItOnlyWhenAsked) {
  Create("");
  // The template sets the kind of each character: two capitals, two small letters, two digits. No
  // secret is on stdin after the empty password line, since a generated one is not asked for.
  CliResult r = Run({"add", vault, "--description", "G", "--generate", "--template", "AAaa99"}, "", "");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Added password entry 1\n") << "nothing secret";
  const std::string first = Run({"show", vault, "G", "-a", "Password"}, "", "").out;
  EXPECT_THAT(first, ::testing::MatchesRegex("[A-Z]{2}[a-z]{2}[0-9]{2}\n"));

  r = Run({"edit", vault, "G", "--generate", "--length", "20", "--numbers", "--reveal"}, "", "");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::MatchesRegex("[0-9]{20}\n"));
  // Both outputs are the password and a line end and nothing more, so they can be compared
  // directly.
  EXPECT_EQ(Run({"show", vault, "G", "-a", "Password"}, "", "").out, r.out) << "the password shown is the one kept";

  r = Run({"add", vault, "--description", "H", "--generate", "--reveal"}, "", "");
  EXPECT_THAT(r.out, ::testing::MatchesRegex("Added password entry 2\n[a-z]{8}\n")) << "the generator's defaults";

  const auto before = Content(vault, "");
  // Each is refused as a usage error: generator options or --reveal without --generate, a
  // generated password for a card, two sources for one password, a length of zero, and a template
  // beside an option that it rules out.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"add", vault, "--length", "9"},
           {"edit", vault, "G", "--reveal"},
           {"add", vault, "--cards", "--generate"},
           {"edit", vault, "G", "--generate", "--password"},
           {"edit", vault, "G", "--generate", "--length", "0"},
           {"edit", vault, "G", "--generate", "--template", "A", "--upper"}}) {
    // A line is kept ready on stdin, so a command that wrongly went on to ask for a password would
    // get one and be noticed by its exit code.
    r = Run(args, "typed\n", "");
    EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args);
  }
  // The arguments fit together here, but the template itself is of no use to the generator. That
  // shows when the command runs, hence 1 and not 2.
  EXPECT_EQ(Run({"edit", vault, "G", "--generate", "--template", "xyz"}, "", "").exitCode, 1);
  EXPECT_EQ(Content(vault, ""), before) << "a refused command changes nothing";
}

// A format-2 vault takes any script and emoji, and texts whole up to 4,096 bytes a line: the
// older formats' widths are gone. One byte more is refused, naming the field and the limit.
TEST_F(Cli, TextsPastTheLimitAreRefusedNotCut) {
  Create("");
  ASSERT_EQ(Run({"add", vault, "--description", "Mail"}, "pw\n", "").exitCode, 0);
  ASSERT_EQ(Run({"add", vault, "--cards", "--description", "Visa"}, "4111\n12\n", "").exitCode, 0);
  // One byte past the limit of 4096.
  const std::string over(kMaxLineTextBytes + 1, 'x');
  struct Case {
    std::vector<std::string> args;
    std::string input;  // the secrets on stdin
    const char* field;
  };
  // Goes through the ways a text can get in, from stdin or as an option, in add and in edit. The
  // field expected in the message is the vault's name for it, so --phone is reported as
  // CustSvcPhone.
  const std::vector<Case> cases = {
      {{"add", vault, "--description", "Long"}, over + "\n", "Password"},
      {{"edit", vault, "Mail", "--password"}, over + "\n", "Password"},
      {{"add", vault, "--cards"}, over + "\n1234\n", "Number"},
      {{"edit", vault, "Visa", "--cards", "--pin"}, over + "\n", "Pin"},
      {{"edit", vault, "Visa", "--cards", "--phone", over}, "", "CustSvcPhone"},
      {{"edit", vault, "Mail", "--description", over}, "", "Description"},
      {{"add", vault, "--url", over}, "pw\n", "URL"},
  };
  const auto before = Content(vault, "");
  for (const Case& c : cases) {
    // Cut to 80 characters, since some of the arguments are more than 4,000 bytes long.
    SCOPED_TRACE(::testing::PrintToString(c.args).substr(0, 80));
    const CliResult r = Run(c.args, c.input, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "kelvane-cli: " + std::string(c.field) + " holds at most 4096 bytes, not 4097\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(Content(vault, ""), before) << "nothing was cut and stored";

  // Scripts and emoji in every field, and texts exactly at the limit, come back whole.
  const std::string atLimit = std::string(kMaxLineTextBytes - 4, 'd') + "\U0001F511";
  const std::string greek = "\u039A\u03BB\u03B5\u03B9\u03B4\u03AF \U0001F510", han = "\u5BC6\u7801",
                    arabic = "\u0633\u0631";
  ASSERT_EQ(Run({"edit", vault, "Mail", "--description", atLimit, "--account", greek, "--customer-id", han,
                 "--url", "https://\u00FCber.example/" + arabic, "--user1", "\u0416", "--user2", "\U0001F600",
                 "--notes", "\u2603\r\n\u05E9\u05DC\u05D5\u05DD", "--password"},
                atLimit + "\n", "")
                .exitCode,
            0);
  // The two secrets come from stdin with the number first and the PIN second. The number is the
  // text at the limit, the PIN two digits of another script.
  ASSERT_EQ(Run({"edit", vault, "Visa", "--cards", "--description", greek, "--expiration",
                 "\u0661\u0662/\u0662\u0669", "--phone", han, "--user1", arabic, "--user2", "\U0001F4B3",
                 "--notes", atLimit, "--number", "--pin"},
                atLimit + "\n\u0664\u0663\n", "")
                .exitCode,
            0);
  const auto field = [&](std::vector<std::string> args) { return Run(args, "", "").out; };
  // Entry 1 is named by number, as its description is now 4096 bytes long.
  EXPECT_EQ(field({"show", vault, "#1", "-a", "Description"}), atLimit + "\n");
  EXPECT_EQ(field({"show", vault, "#1", "-a", "Password"}), atLimit + "\n");
  EXPECT_EQ(field({"show", vault, "#1", "-a", "Account"}), greek + "\n");
  EXPECT_EQ(field({"show", vault, "#1", "-a", "CustomerID"}), han + "\n");
  EXPECT_EQ(field({"show", vault, "#1", "-a", "URL"}), "https://\u00FCber.example/" + arabic + "\n");
  EXPECT_EQ(field({"show", vault, "#1", "-a", "User2"}), "\U0001F600\n");
  EXPECT_EQ(field({"show", vault, greek, "--cards", "-a", "Number"}), atLimit + "\n");
  EXPECT_EQ(field({"show", vault, greek, "--cards", "-a", "Pin"}), "\u0664\u0663\n");
  EXPECT_EQ(field({"show", vault, greek, "--cards", "-a", "Notes"}), atLimit + "\n");
  EXPECT_EQ(field({"show", vault, greek, "--cards", "-a", "User2"}), "\U0001F4B3\n");
  // Found by any script, letter case aside beyond ASCII too.
  EXPECT_THAT(field({"search", vault, "\u03BA\u039B\u0395\u0399\u0394\u038A"}),
              HasSubstr(std::string(10, 'd')));
  const std::string info = Run({"db-info", vault}, "", "").out;
  EXPECT_THAT(info, HasSubstr("\nFormat: 2\n"));
  // No width: the older formats' widths are no limit of this vault.
  EXPECT_THAT(info, HasSubstr(" Password (text) "));
  // A width in brackets is shown for fields that have one, as "(text 20)" is for a compatible
  // vault.
  EXPECT_THAT(info, Not(HasSubstr("(text 60)")));
}

TEST_F(Cli, CategoryNamesPastTheLimitAreRefusedNotCut) {
  Create("");
  const std::string over(kMaxLineTextBytes + 1, 'c');
  // "Web" alone would be a valid name. The whole path has to be checked before the first category
  // is made, or the refused command would leave Web behind.
  CliResult r = Run({"mkdir", vault, "Web/" + over}, "", "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "kelvane-cli: The category name \"" + over +
                       "\" is refused: Description holds at most 4096 bytes, not 4097\n");
  EXPECT_EQ(Content(vault, "")[1].size(), 0u) << "not even the parent Web is made";

  // 61 letters, two Chinese characters of three bytes each, an emoji of four and two spaces: 73
  // bytes.
  const std::string name = std::string(61, 'c') + " \u6F22\u5B57 \U0001F4C1";
  ASSERT_EQ(Run({"mkdir", vault, "Web/" + name}, "", "").exitCode, 0);
  ASSERT_EQ(Run({"add", vault, "--description", "Mail"}, "pw\n", "").exitCode, 0);
  // Uses the very path that mkdir took, so it would fail if the name had been shortened when it
  // was stored.
  r = Run({"mv", vault, "Mail", "Web/" + name}, "", "");
  EXPECT_EQ(r.exitCode, 0) << r.err << "the path mkdir took names the category";
  EXPECT_EQ(Run({"show", vault, "Mail", "-a", "Category"}, "", "").out, "Web/" + name + "\n");
}

}  // namespace
}  // namespace kelvane
