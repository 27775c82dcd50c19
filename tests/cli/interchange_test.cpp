// import --from and export --format keepass-xml|keepassxc-csv through the real kelvane-cli, and
// both ways through a real keepassxc-cli.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"
#include "storage/day_number.h"
#include "storage/entry_history.h"
#include "storage/field_def.h"
#include "storage/text_codec.h"
#include "storage/vault_document.h"

namespace kelvane {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

// A row as field name -> UTF-8 text, null fields left out; Category as its path.
using RowTexts = std::map<std::string, std::string>;

// Every test starts from an empty vault without master password, so stdin carries entry secrets
// from its first line on. The two static helpers read back any vault file, not just the fixture's
// own: Entries opens it in this process and Categories asks the command line program.
class Interchange : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RunCli({"db-create", vault, "--no-password"}).exitCode, 0); }

  // The password or card entries of a vault file, in table order; their UUIDs only when asked
  // (an import from a file that has none makes them anew).
  static std::vector<RowTexts> Entries(const std::string& file, bool cards = false, bool withUuid = false) {
    // Prompt and messages are declared before the document that is given pointers to them, so they
    // are destroyed after it. They are also set before OpenFile, which may need them.
    FakePrompt prompt;
    FakeMessages messages;
    VaultDocument doc;
    doc.SetPasswordDlg(&prompt);
    doc.SetMessageSink(&messages);
    doc.OpenFile(file);
    const ClientDataSet& categories = cards ? doc.cardCategories : doc.passwordCategories;
    // Maps a category's number to its name and its parent's number, taken from columns 0, 1 and 2.
    // A parent of 0 means the category is at the top.
    std::map<std::int32_t, std::pair<std::string, std::int32_t>> nodes;
    for (const Row* row : categories.NaturalRows())
      nodes[(*row)[0].AsInteger()] = {std::string((*row)[1].AsText()), (*row)[2].AsInteger()};
    const ClientDataSet& table = cards ? doc.cardEntries : doc.passwordEntries;
    std::vector<RowTexts> rows;
    for (const Row* stored : table.NaturalRows()) {
      // The reference stays valid for the whole pass because rows grows again only at the next
      // stored row.
      RowTexts& row = rows.emplace_back();
      for (int f = 0; f < table.FieldCount(); ++f) {
        const FieldValue& value = (*stored)[static_cast<std::size_t>(f)];
        const std::string& name = table.Fields(f).FieldName();
        if (name == "Category") {
          std::string path;
          // Walks from the category up to the top and puts each name in front: "Mail" first, then
          // "Web/Mail". It ends at 0 or at a number without a category. A '/' inside a name is not
          // escaped here, so a category named "A/B" and a B inside A give the same text.
          for (std::int32_t at = value.AsInteger(); at != 0 && nodes.count(at); at = nodes[at].second) {
            path = nodes[at].first + (path.empty() ? "" : "/" + path);
          }
          // Unlike the other fields, Category is set even when it is empty, so callers can read it
          // with at() for every row.
          row[name] = path;
        } else if (table.Fields(f).DataType() == FieldType::ftDate) {
          // Dates are stored as day numbers and compared as text such as "2029-03-31". A date that
          // is not set leaves no key in the row.
          if (!value.IsNull()) row[name] = FormatDayNumber(value.AsInteger());
        } else if (!value.IsNull() && (withUuid || name != "UUID")) {
          // The text is copied into a string of its own, so the returned rows stay valid after the
          // document is gone.
          row[name] = std::string(value.AsText());
        }
      }
    }
    doc.DropChanges();
    return rows;
  }

  // The category paths of a vault file, sorted.
  static std::vector<std::string> Categories(const std::string& file, bool cards = false) {
    const CliResult r = RunCli({"ls", file, cards ? "--cards" : "--passwords"});
    std::vector<std::string> paths;
    // Starts after the heading's ":\n" and takes lines as long as they begin with two spaces, so
    // it stops at the heading of the entries. The line "  Web/Mail" gives "Web/Mail". The names
    // keep the escapes that "ls" writes, unlike the paths from Entries.
    std::size_t at = r.out.find(":\n") + 2;
    for (std::size_t end; at < r.out.size() && r.out.compare(at, 2, "  ") == 0; at = end + 1) {
      end = r.out.find('\n', at);
      paths.push_back(r.out.substr(at + 2, end - at - 2));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
};

TEST_F(Interchange, ImportPrintsTheReportAndSavesOnce) {
  WriteFile(dir / "in.csv",
            "name,url,username,password,note\n"
            "Fine,https://a.example,ann,pw,\n"
            "Too long,https://b.example,bob," +
                std::string(kMaxLineTextBytes + 1, 'x') + ",\n");
  const CliResult r = RunCli({"import", vault, "--from", "chromium-csv", dir / "in.csv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "Imported 1 entry.\nSkipped 1 entry:\n  line 3 \"Too long\": the password is longer than 4096 bytes\n"
      "--keep-in-notes imports those entries with the secret in Notes.\n");
  EXPECT_EQ(r.err, "");
  // "v.~kv" is the backup that a save leaves behind, so its presence shows that the import was
  // written.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{".v.kvl.lock", "in.csv", "v.kvl", "v.~kv"})) << "no temporary file left";
  ASSERT_EQ(Entries(vault).size(), 1u);

  // Importing the same file again adds its entries and replaces none: one from before and two now
  // make three rows, with "Too long" last.
  const CliResult kept = RunCli({"import", vault, "--from", "chromium-csv", dir / "in.csv", "--keep-in-notes"});
  ASSERT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_THAT(
      kept.out,
      HasSubstr("Imported 2 entries.\nChanged:\n  line 3 \"Too long\": the password is longer than 4096 "
                "bytes; it is kept in Notes as \"Password (secret): ...\"\n"));
  const std::vector<RowTexts> rows = Entries(vault);
  ASSERT_EQ(rows.size(), 3u);
  // Entries leaves out null fields, so a count of 0 means that the password field was left unset
  // and not cut to the limit.
  EXPECT_EQ(rows[2].count("Password"), 0u);
  EXPECT_EQ(rows[2].at("Notes"), "Password (secret): " + std::string(kMaxLineTextBytes + 1, 'x'));
}

TEST_F(Interchange, AFileThatCannotBeReadChangesNothing) {
  // The whole file is compared byte by byte after each refusal, so even a save that changed no
  // entry would show if it altered a byte.
  const std::string before = ReadFile(vault);
  // The cases cover an unclosed quote, missing columns, broken JSON, nesting beyond the allowed
  // depth, a number too large for a double (1e999) and XML that ends too early. Each message has
  // to tell where or why reading stopped, except for 1e999, where just the beginning is checked.
  const struct {
    const char* format;
    std::string text;
    const char* error;
  } cases[] = {
      {"chromium-csv", "name,url,username,password,note\n\"open,,,,\n", "in: line 2: a quoted field is not closed"},
      {"firefox-csv", "name,url\n", "in: not a Firefox password export: line 1 has no column \"username\""},
      {"keepassxc-csv", "\"Group\",\"Title\"\n", "in: not a KeePassXC CSV export: line 1 has no column \"Username\""},
      {"bitwarden-json", "{\"items\": [}", "in: not valid JSON"},
      // Refused as it is read: nothing recurses through a value this deep.
      {"bitwarden-json", "{\"items\": [{\"type\": 1, \"name\": " + std::string(65000, '[') + std::string(65000, ']') + "}]}",
       "in: not valid JSON: arrays and objects nested deeper than 64 levels"},
      {"bitwarden-json", "{\"items\": [{\"type\": 1, \"name\": 1e999}]}", "in: not valid JSON: "},
      {"keepass-xml", "<KeePassFile><Root><Group>", "in: XML error at line 1, column 27: no element found"},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "in", c.text);
    const CliResult named = RunCli({"import", vault, "--from", c.format, dir / "in"});
    EXPECT_EQ(named.exitCode, 1) << c.format;
    // Joining the folder with a text that starts with "in: " gives the input file's full path
    // followed by the message, which is how the program prints it.
    EXPECT_THAT(named.err, HasSubstr(std::string(dir / c.error))) << c.format;
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(ReadFile(vault), before) << c.format;
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{".v.kvl.lock", "in", "v.kvl"})) << "no backup: nothing was saved";
}

TEST_F(Interchange, UsageOfImportAndExport) {
  // None of the files named here exists. Exit code 2 therefore also shows that the arguments are
  // checked before a file is opened, since an import file that cannot be read ends with 1.
  const std::vector<std::vector<std::string>> wrong = {
      {"import", vault, "--from", "lastpass-csv", "x"},
      {"import", vault, "--from", "chromium-csv"},
      {"import", vault, "--from", "chromium-csv", "x", "--json", "y"},
      {"import", vault, "--from", "chromium-csv", "x", "--replace"},
      {"import", vault, "--json", "x", "--keep-in-notes"},
      {"import", vault, "--json", "x", "y"},
      {"export", vault, "--format", "keepass-xml", "--table", "passwords"},
      {"export", vault, "--format", "xml"},
  };
  for (const auto& args : wrong) {
    const CliResult r = RunCli(args);
    // Every case has at least four arguments, so both indexes are valid.
    EXPECT_EQ(r.exitCode, 2) << args[2] << " " << args[3];
  }
}

TEST_F(Interchange, ExportsAreOwnerOnly) {
  // The format's name also serves as the file name, so the two exports do not overwrite each
  // other.
  for (const char* format : {"keepass-xml", "keepassxc-csv"}) {
    const std::string out = dir / format;
    ASSERT_EQ(RunCli({"export", vault, "--format", format, "--output", out}).exitCode, 0);
    // 0600 lets the owner read and write and gives nobody else access. An export holds the secrets
    // as plain text, so the permissions must not depend on the user's umask.
    EXPECT_EQ(Mode(out), 0600u) << format;
  }
}

TEST_F(Interchange, KeePassXcCsvExportHasItsColumnsAndCardsInTheirGroup) {
  ASSERT_EQ(RunCli({"mkdir", vault, "Web/Mail"}).exitCode, 0);
  // The values are chosen for CSV quoting: quotes in the title, a comma in the password and a line
  // break in the notes. The customer ID has no column of its own in this format.
  ASSERT_EQ(RunCli({"add", vault, "--description", "Mail \"main\"", "--account", "me", "--category", "Web/Mail", "--url",
                    "https://mail.example", "--notes", "a\nb", "--customer-id", "C-1"},
                   "pw,1\n")
                .exitCode,
            0);
  // A card reads its number from the first line of stdin and its PIN from the second.
  ASSERT_EQ(RunCli({"add", vault, "--cards", "--description", "Visa", "--expiration", "01/30"}, "4111\n1234\n").exitCode, 0);
  const CliResult r = RunCli({"export", vault, "--format", "keepassxc-csv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Quotes inside a value are doubled. What has no column goes into Notes below a marker line that
  // tells a password entry from a card. The card has no category and lands in "Credit Cards", with
  // its number both as the password and in Notes.
  EXPECT_EQ(r.out,
            "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n"
            "\"Root/Web/Mail\",\"Mail \"\"main\"\"\",\"me\",\"pw,1\",\"https://mail.example\",\"a\nb\n[Kelvane password entry]\n"
            "Customer ID: C-1\",\"\",\"0\",\"\",\"\"\n"
            "\"Root/Credit Cards\",\"Visa\",\"\",\"4111\",\"\",\"[Kelvane credit card]\nCard number: 4111\nExpiration date: 01/30\n"
            "PIN: 1234\",\"\",\"0\",\"\",\"\"\n");
}

// The report follows the file: what the reader leaves out and what does not fit, as they come.
TEST_F(Interchange, ReportListsSkippedEntriesInFileOrder) {
  const std::string tooLong(kMaxLineTextBytes + 1, 'x');
  // The group "BIN" is the recycle bin because Meta names its UUID, not because of its title. It
  // stands between two groups with overlong passwords, so the skipped entries come from two
  // different checks and must still be reported in file order.
  WriteFile(dir / "in.xml", R"(<KeePassFile><Meta><RecycleBinUUID>BIN</RecycleBinUUID></Meta><Root><Group><Name>Root</Name>
<Group><UUID>A</UUID><Name>A</Name><Entry><String><Key>Title</Key><Value>First</Value></String>
<String><Key>Password</Key><Value>)" + tooLong + R"(</Value></String></Entry></Group>
<Group><UUID>BIN</UUID><Name>Recycle Bin</Name><Entry><String><Key>Title</Key><Value>Second</Value></String></Entry></Group>
<Group><UUID>B</UUID><Name>B</Name><Entry><String><Key>Title</Key><Value>Third</Value></String>
<String><Key>Password</Key><Value>)" + tooLong + R"(</Value></String></Entry></Group>
</Group></Root></KeePassFile>)");
  const CliResult r = RunCli({"import", vault, "--from", "keepass-xml", dir / "in.xml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A and B are made although their entries are skipped; the recycle bin becomes no category.
  EXPECT_EQ(r.out,
            "Imported 0 entries, made 2 categories.\nSkipped 3 entries:\n"
            "  \"First\" in A: the password is longer than 4096 bytes\n"
            "  \"Second\" in Recycle Bin: in the recycle bin\n"
            "  \"Third\" in B: the password is longer than 4096 bytes\n"
            "--keep-in-notes imports those entries with the secret in Notes.\n");
}

// Secrets without a field of their own are kept in Notes as "Name (secret): value" lines, which
// show masks unless --reveal; the report names each. Custom fields are no such secrets.
TEST_F(Interchange, SecretsKeptInNotesAreNamedInTheReportAndMaskedByShow) {
  WriteFile(dir / "in.json", R"({"encrypted": false, "items": [
    {"type": 1, "name": "Mail", "notes": "plain words",
     "login": {"username": "ann", "password": "pw", "totp": "steam://SEED"},
     "fields": [{"name": "Recovery", "value": "R3C0V3R", "type": 1}, {"name": "Colour", "value": "blue", "type": 0}]},
    {"type": 3, "name": "Visa", "card": {"number": "4111", "code": "123"}}]})");
  const CliResult r = RunCli({"import", vault, "--from", "bitwarden-json", dir / "in.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Comparing the whole text shows that the TOTP secret is the single change reported. The custom
  // fields and the card's code found a place and need no mention.
  EXPECT_EQ(r.out,
            "Imported 2 entries.\nChanged:\n"
            "  item 1 \"Mail\": the secret \"TOTP\" has no field of its own; it is in Notes as \"TOTP "
            "(secret): ...\"\n");
  // Bitwarden's custom fields are the entry's, a hidden one protected.
  CliResult shown = RunCli({"show", vault, "Mail"});
  // Masking works inside Notes line by line: the plain words stay readable and just the value
  // after "(secret):" is hidden.
  EXPECT_THAT(shown.out, HasSubstr("Notes: \n  plain words\n  TOTP (secret): ********\n"));
  EXPECT_THAT(shown.out, EndsWith("\nRecovery: ********\nColour: blue\n"));
  EXPECT_THAT(shown.out, Not(HasSubstr("SEED")));
  EXPECT_THAT(shown.out, Not(HasSubstr("R3C0V3R")));
  shown = RunCli({"show", vault, "Mail", "--reveal"});
  EXPECT_THAT(shown.out, HasSubstr("  TOTP (secret): steam://SEED\n"));
  // The same end of the output as before, now with the hidden field's value, so --reveal changes
  // the value and not the order.
  EXPECT_THAT(shown.out, EndsWith("\nRecovery: R3C0V3R\nColour: blue\n"));
  // The card's security code has a field of its own, masked as well.
  shown = RunCli({"show", vault, "--cards", "Visa"});
  EXPECT_THAT(shown.out, HasSubstr("\nSecurity code: ********\n"));
  EXPECT_THAT(shown.out, Not(HasSubstr("123")));
}

// A group's name is one category, whatever it holds; the command line names it with "\/" for a
// '/' inside it, and the CSV's group paths follow the same rule.
TEST_F(Interchange, OneRuleForCategoryPathsInImportsAndTheCommandLine) {
  // One group has a '/' in its name, the group inside it has a backslash, and a third has no name
  // at all. The outermost group, "Root", stands for the vault and becomes no category, so three
  // are made.
  WriteFile(dir / "in.xml", R"(<KeePassFile><Root><Group><Name>Root</Name>
<Group><Name>A/B</Name><Entry><String><Key>Title</Key><Value>Slashed</Value></String></Entry>
<Group><Name>C\D</Name><Entry><String><Key>Title</Key><Value>Backslashed</Value></String></Entry></Group></Group>
<Group><Name></Name><Entry><String><Key>Title</Key><Value>Unnamed</Value></String></Entry></Group>
</Group></Root></KeePassFile>)");
  CliResult r = RunCli({"import", vault, "--from", "keepass-xml", dir / "in.xml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Imported 3 entries, made 3 categories.\n"));
  EXPECT_THAT(r.out, HasSubstr("\"Unnamed\" in New Category: a group without a name is named \"New Category\"\n"));
  r = RunCli({"ls", vault, "--passwords"});
  // In the program's output a '/' inside a name is written "\/" and a backslash "\\"; the C++
  // literals double each backslash once more. A bare '/' separates the levels, as between "A\/B"
  // and its child.
  EXPECT_EQ(r.out,
            "Password categories:\n  A\\/B\n  A\\/B/C\\\\D\n  New Category\n"
            "Password entries:\n1\tSlashed\tA\\/B\t\n2\tBackslashed\tA\\/B/C\\\\D\t\n3\tUnnamed\tNew Category\t\n");
  // The path that "ls" printed must be accepted as an argument unchanged, so output can be pasted
  // back into a command.
  r = RunCli({"ls", vault, "A\\/B/C\\\\D"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Password entries:\n2\tBackslashed\t"));
  ASSERT_EQ(RunCli({"mv", vault, "Unnamed", "A\\/B"}).exitCode, 0);
  EXPECT_THAT(RunCli({"show", vault, "Unnamed"}).out, HasSubstr("Category: A\\/B\n"));
  ASSERT_EQ(RunCli({"mkdir", vault, "X\\/Y/Z"}).exitCode, 0);
  // The mkdir before this made "X\/Y" as the parent of Z, so making it again fails.
  EXPECT_EQ(RunCli({"mkdir", vault, "X\\/Y"}).exitCode, 1) << "exists already";

  // The CSV's group "A\/B" is that same category, found rather than made; "E/F" is two.
  WriteFile(dir / "in.csv",
            "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n"
            "\"Root/A\\/B\",\"From CSV\",\"\",\"\",\"\",\"\"\n"
            "\"Root/E/F\",\"Nested\",\"\",\"\",\"\",\"\"\n");
  r = RunCli({"import", vault, "--from", "keepassxc-csv", dir / "in.csv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The two new categories are E and the F inside it. "A\/B" was found, otherwise the count would
  // be higher.
  EXPECT_THAT(r.out, HasSubstr("Imported 2 entries, made 2 categories.\n"));
  std::map<std::string, std::string> categoryOf;
  // Descriptions are unique in this vault, so they can serve as keys and the order of the rows
  // does not matter.
  for (const RowTexts& row : Entries(vault)) categoryOf[row.at("Description")] = row.at("Category");
  // Entries joins bare names, so this text alone cannot tell "A/B" from B inside A. The number of
  // categories made, checked above, settles that.
  EXPECT_EQ(categoryOf.at("From CSV"), "A/B");
  EXPECT_EQ(categoryOf.at("Nested"), "E/F");
  EXPECT_EQ(categoryOf.at("Unnamed"), "A/B");

  // And the export writes the rule back: the CSV reads in as the same categories.
  r = RunCli({"export", vault, "--format", "keepassxc-csv"});
  EXPECT_THAT(r.out, HasSubstr("\"Root/A\\/B/C\\\\D\",\"Backslashed\""));
}

// A vault with every field of both kinds of entry, and empty categories of both kinds.
// The rows sorted, with Notes' line breaks as LF: kelvane-cli add keeps its --notes as given, an
// import writes CR LF as the entry dialogs do; the exports list entries group by group.
std::vector<RowTexts> WithLf(std::vector<RowTexts> rows) {
  std::sort(rows.begin(), rows.end());
  for (RowTexts& row : rows) {
    // Without this check, the subscript below would add an empty Notes to a row that has none, and
    // the row would no longer equal its counterpart.
    if (!row.count("Notes")) continue;
    std::string& notes = row["Notes"];
    // Erasing one character at the match removes the CR and leaves the LF, so "a\r\nb" becomes
    // "a\nb". The search is repeated until no pair is left.
    for (std::size_t at; (at = notes.find("\r\n")) != std::string::npos;) notes.erase(at, 1);
  }
  return rows;
}

// Makes three password categories (Web, Web/Mail, Empty), three card categories (Gold, Spare,
// Spare/Unused), one password entry and two cards. The tests count on these numbers: six
// categories in all, of which three hold an entry or lead to one.
void FillEveryField(const std::string& vault) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"mkdir", vault, "Web/Mail"}, {"mkdir", vault, "Empty"}, {"mkdir", vault, "--cards", "Gold"},
           {"mkdir", vault, "--cards", "Spare/Unused"}}) {
    ASSERT_EQ(RunCli(args).exitCode, 0) << args[2];
  }
  CliResult r = RunCli({"add", vault, "--description", "Mail", "--account", "me", "--category", "Web/Mail", "--url",
                        "https://mail.example", "--customer-id", "C-1", "--user1", "first", "--user2", "second",
                        "--last-accessed", "2024-02-03", "--notes", "line a\nline b"},
                       "pw,1\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunCli({"add", vault, "--cards", "--description", "Visa", "--category", "Gold", "--expiration", "03/2029", "--phone",
              "555-0100", "--user1", "card one", "--user2", "card two", "--notes", "card notes"},
             "4111 1111 1111 1111\n1234\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The empty second line leaves the PIN blank, and no category is given, so this card shows how
  // absent values travel.
  r = RunCli({"add", vault, "--cards", "--description", "Plain card"}, "5500\n\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(Interchange, CardsAndEveryFieldComeBackFromTheProgramsOwnExports) {
  FillEveryField(vault);
  // Read with UUIDs, because one of the two formats must bring them back as well.
  const std::vector<RowTexts> passwords = Entries(vault, false, true), cards = Entries(vault, true, true);
  ASSERT_EQ(cards.size(), 2u);
  // The ten are the seven values given as options, the number and PIN from stdin, and the UUID. If
  // one were missing, the comparisons below would pass without testing it.
  ASSERT_EQ(cards[0].size(), 10u) << "every card field is set";
  ASSERT_EQ(RunCli({"export", vault, "--format", "keepass-xml", "--output", dir / "out.xml"}).exitCode, 0);
  ASSERT_EQ(RunCli({"export", vault, "--format", "keepassxc-csv", "--output", dir / "out.csv"}).exitCode, 0);
  const struct {
    const char* format;
    const char* file;
    bool emptyCategories;  // a CSV has rows for entries only
  } cases[] = {{"keepass-xml", "out.xml", true}, {"keepassxc-csv", "out.csv", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string back = dir / (std::string(c.format) + ".kvl");
    ASSERT_EQ(RunCli({"db-create", back, "--no-password"}).exitCode, 0);
    const CliResult r = RunCli({"import", back, "--from", c.format, dir / c.file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Just the first line is compared. XML brings all six categories; the CSV makes Web, Web/Mail
    // and Gold, since the card without a category does not count as one made.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.emptyCategories ? "Imported 3 entries, made 6 categories."
                                                                     : "Imported 3 entries, made 3 categories.");
    // KeePass XML carries each entry's UUID; a CSV carries none.
    const bool uuids = c.emptyCategories;
    // Takes the rows by value, so removing UUIDs for the CSV leaves the vault's rows whole for the
    // other case.
    const auto withoutUuids = [&](std::vector<RowTexts> rows) {
      for (RowTexts& row : rows) {
        if (!uuids) row.erase("UUID");
      }
      return rows;
    };
    EXPECT_EQ(WithLf(Entries(back, false, uuids)), WithLf(withoutUuids(passwords)));
    EXPECT_EQ(WithLf(Entries(back, true, uuids)), WithLf(withoutUuids(cards)));
    // The CSV names a category by way of an entry, so Empty, Spare and Spare/Unused cannot come
    // back from it.
    if (c.emptyCategories) {
      EXPECT_EQ(Categories(back), Categories(vault));
      EXPECT_EQ(Categories(back, true), Categories(vault, true));
    }
  }
}

TEST_F(Interchange, TagsExpiryCardHolderAndSecurityCodeComeBackFromAKeePassXmlExport) {
  // The tags cover Cyrillic, Chinese characters and a space inside a tag, none of which may split
  // or alter a tag on the way.
  CliResult r = RunCli({"add", vault, "--description", "Bank", "--tag", "Банк", "--tag", "銀行", "--tag",
                        "two words", "--expires", "2031-02-03"},
                       "pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With --security-code a third line is read from stdin, after the number and the PIN.
  r = RunCli({"add", vault, "--cards", "--description", "Visa", "--cardholder", "Zoë Ünal", "--security-code",
              "--tag", "Reise", "--expires", "2029-03-31"},
             "4111\n1234\n987\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(RunCli({"export", vault, "--format", "keepass-xml", "--output", dir / "out.xml"}).exitCode, 0);
  const std::string xml = ReadFile(dir / "out.xml");
  // KeePass XML holds all tags in one element, separated by ';', so the space in "two words"
  // separates nothing.
  EXPECT_THAT(xml, HasSubstr("<Tags>Банк;銀行;two words</Tags>"));
  EXPECT_THAT(
      xml, HasSubstr("<Times><Expires>True</Expires><ExpiryTime>2031-02-03T00:00:00Z</ExpiryTime></Times>"));
  EXPECT_THAT(xml, HasSubstr("<Key>Security code</Key><Value ProtectInMemory=\"True\">987</Value>"));

  const std::string back = dir / "back.kvl";
  ASSERT_EQ(RunCli({"db-create", back, "--no-password"}).exitCode, 0);
  r = RunCli({"import", back, "--from", "keepass-xml", dir / "out.xml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The report must consist of this line alone: a further line would mean that some value was
  // changed or skipped.
  EXPECT_EQ(r.out, "Imported 2 entries.\n");
  const std::vector<RowTexts> cards = Entries(vault, true);
  // Compared without UUIDs but in table order, so the import must also keep the entries in the
  // order of the export.
  EXPECT_EQ(Entries(back), Entries(vault));
  EXPECT_EQ(Entries(back, true), cards);
  EXPECT_EQ(cards[0].at("CardHolder"), "Zoë Ünal");
  EXPECT_EQ(cards[0].at("SecurityCode"), "987");
  EXPECT_EQ(cards[0].at("Tags"), "Reise");
  EXPECT_EQ(cards[0].at("Expires"), "2029-03-31");
}

// ---- the real peer

// keepassxc-cli with the database password as the first line of stdin.
CliResult KeePassXc(std::vector<std::string> args, const std::string& moreInput = "") {
  // Goes through the same runner as the program's own tests, just with another executable. What
  // moreInput adds follows the database password, for example the password of a new entry.
  CliRun run;
  run.args = std::move(args);
  run.input = "pw\n" + moreInput;
  run.program = "keepassxc-cli";
  return RunCli(run);
}

// Asking for the version needs no database, so exit code 0 says that the tool is there and starts.
// Any other result makes the tests that need it skip.
bool HaveKeePassXc() { return KeePassXc({"--version"}).exitCode == 0; }

// One attribute of an entry as keepassxc-cli shows it, without the line end it adds.
std::string Show(const std::string& db, const std::string& entry, const std::string& attribute) {
  // "-s" prints protected values in clear, "-a" limits the output to one attribute, and "-q" keeps
  // prompts out of it.
  const CliResult r = KeePassXc({"show", "-q", "-s", "-a", attribute, db, entry});
  EXPECT_EQ(r.exitCode, 0) << entry << " " << attribute << ": " << r.err;
  // One line end is removed and no more, so line breaks that belong to the value, as in Notes,
  // stay in the comparison. An empty attribute comes out as "".
  return r.out.ends_with('\n') ? r.out.substr(0, r.out.size() - 1) : r.out;
}

TEST_F(Interchange, KeePassXcDatabaseComesInThroughXmlAndCsvAndGoesBack) {
  if (!HaveKeePassXc()) GTEST_SKIP() << "keepassxc-cli is not installed (scripts/install-deps installs keepassxc)";
  // keepassxc-cli cannot set custom attributes: the entry that has them comes from XML it imports.
  WriteFile(dir / "seed.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<KeePassFile><Meta><Generator>test</Generator></Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Internet</Name>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Name>Shops</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEA==</UUID>
<String><Key>Title</Key><Value>Shop</Value></String>
<String><Key>UserName</Key><Value>ann</Value></String>
<String><Key>Password</Key><Value>s3cret"&amp;,</Value></String>
<String><Key>URL</Key><Value>https://shop.example.com/</Value></String>
<String><Key>Notes</Key><Value>line 1
line 2</Value></String>
<String><Key>Security question</Key><Value>First pet?</Value></String>
<String><Key>Customer number</Key><Value>C-42</Value></String>
</Entry></Group></Group></Group></Root></KeePassFile>
)");
  const std::string db = dir / "peer.kdbx";
  // Creating a database asks for the password and its repetition, hence a second "pw" on stdin.
  // "-t 100" sets a short decryption time in milliseconds, so each later call opens the database
  // quickly.
  CliResult r = KeePassXc({"import", "-q", "-p", "-t", "100", dir / "seed.xml", db}, "pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(KeePassXc({"mkdir", "-q", db, "Banking"}).exitCode, 0);
  ASSERT_EQ(KeePassXc({"mkdir", "-q", db, "Banking/Savings"}).exitCode, 0);
  // The second line of stdin is the new entry's password. Umlauts and the euro sign check that
  // texts beyond ASCII survive both formats.
  r = KeePassXc({"add", "-q", "-p", "-u", "jürgen", "--url", "https://bank.example.de", "--notes", "Konto\nzwei", db,
                 "Banking/Savings/Sparkasse Köln"},
                "Grüße€1\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = KeePassXc({"add", "-q", "-p", "-u", "иван", "--url", "https://mail.example.ru", db, "Internet/Почта"}, "пароль\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(KeePassXc({"add", "-q", db, "Thrown away"}).exitCode, 0);
  ASSERT_EQ(KeePassXc({"rm", "-q", db, "Thrown away"}).exitCode, 0);  // into the recycle bin

  // Both exports are taken from the same state of the database, so differences between the two
  // imports come from the format.
  const CliResult xml = KeePassXc({"export", "-q", "-f", "xml", db});
  const CliResult csv = KeePassXc({"export", "-q", "-f", "csv", db});
  ASSERT_EQ(xml.exitCode, 0) << xml.err;
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  WriteFile(dir / "peer.xml", xml.out);
  WriteFile(dir / "peer.csv", csv.out);

  // XML: every entry but the recycled one, custom attributes as custom fields, the Cyrillic texts whole.
  r = RunCli({"import", vault, "--from", "keepass-xml", dir / "peer.xml", "--keep-in-notes"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The four categories are Internet, Internet/Shops, Banking and Banking/Savings. The recycle bin
  // is not made, although the deleted entry is named in the report.
  EXPECT_THAT(r.out, HasSubstr("Imported 3 entries, made 4 categories.\nSkipped 1 entry:\n  \"Thrown away\" in Recycle Bin: in the recycle bin\n"));
  // The expected Notes have CR LF because an import writes them so. The custom fields are expected
  // as JSON with "Customer number" first, although the seed lists it second.
  const RowTexts shop = {
      {"Description", "Shop"},
      {"Account", "ann"},
      {"Password", "s3cret\"&,"},
      {"URL", "https://shop.example.com/"},
      {"Notes", "line 1\r\nline 2"},
      {"Fields",
       R"([{"name":"Customer number","value":"C-42"},{"name":"Security question","value":"First pet?"}])"},
      {"Category", "Internet/Shops"}};
  const RowTexts bank = {{"Description", "Sparkasse Köln"},    {"Account", "jürgen"},
                         {"Password", "Grüße€1"},              {"URL", "https://bank.example.de"},
                         {"Notes", "Konto\r\nzwei"},           {"Category", "Banking/Savings"}};
  const RowTexts cyrillic = {{"Description", "Почта"},
                             {"Account", "иван"},
                             {"Password", "пароль"},
                             {"URL", "https://mail.example.ru"},
                             {"Category", "Internet"}};
  // Each entry's last access, which keepassxc-cli set when it made the entry, is kept.
  std::vector<RowTexts> rows = Entries(vault);
  // The time of the last access depends on when the test runs. Its presence is checked, then it is
  // removed so that the rest can be compared with fixed values.
  for (RowTexts& row : rows) {
    EXPECT_EQ(row.count("LastAccessed"), 1u) << row["Description"];
    row.erase("LastAccessed");
  }
  // Both sides are sorted, because the order of the rows follows the other program's export and is
  // not what is tested here.
  std::sort(rows.begin(), rows.end());
  std::vector<RowTexts> expected = {shop, bank, cyrillic};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);

  // CSV: the same, but it carries no custom attributes.
  const std::string fromCsv = dir / "csv.kvl";
  ASSERT_EQ(RunCli({"db-create", fromCsv, "--no-password"}).exitCode, 0);
  r = RunCli({"import", fromCsv, "--from", "keepassxc-csv", dir / "peer.csv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Imported 3 entries, made 4 categories.\n"));
  // The text before the title is left open, as this format's report puts the entry's place in the
  // file there.
  EXPECT_THAT(r.out, HasSubstr(" \"Thrown away\" in Recycle Bin: in the recycle bin\n"));
  rows = Entries(fromCsv);
  std::sort(rows.begin(), rows.end());
  // The CSV has no column for custom attributes, so the same expected row serves without Fields.
  // LastAccessed is not removed from these rows, so the comparison also shows that the CSV import
  // sets none.
  RowTexts shopFromCsv = shop;
  shopFromCsv.erase("Fields");
  expected = {shopFromCsv, bank, cyrillic};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);

  // And back: the vault as KeePass XML, imported by keepassxc-cli, field by field, a card included.
  ASSERT_EQ(RunCli({"add", vault, "--cards", "--description", "Visa", "--expiration", "03/2029"},
                   "4111 1111 1111 1111\n1234\n")
                .exitCode,
            0);
  // The new field's value is read from stdin, not from the command line. Its name and value hold
  // an emoji, which takes four bytes in UTF-8.
  ASSERT_EQ(RunCli({"edit", vault, "Shop", "--protected-field", "Код 🔒"}, "тайна 🔑\n").exitCode, 0);
  ASSERT_EQ(RunCli({"export", vault, "--format", "keepass-xml", "--output", dir / "back.xml"}).exitCode, 0);
  const std::string back = dir / "back.kdbx";
  // A new database is made from the program's export, so nothing in it can be left over from the
  // first one.
  r = KeePassXc({"import", "-q", "-p", "-t", "100", dir / "back.xml", back}, "pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Custom fields are attributes again, a protected one protected in KeePassXC's own export.
  EXPECT_EQ(Show(back, "Internet/Shops/Shop", "Customer number"), "C-42");
  EXPECT_EQ(Show(back, "Internet/Shops/Shop", "Код 🔒"), "тайна 🔑");
  const CliResult backXml = KeePassXc({"export", "-q", "-f", "xml", back}, "pw\n");
  ASSERT_EQ(backXml.exitCode, 0) << backXml.err;
  // Dropping tabs and line ends puts each key right next to its value, so the pair can be searched
  // for as one text whatever the indentation.
  std::string flat;  // without the layout
  for (char c : backXml.out) {
    if (c != '\t' && c != '\n') flat += c;
  }
  EXPECT_THAT(flat, HasSubstr("<Key>Код 🔒</Key><Value ProtectInMemory=\"True\">тайна 🔑</Value>"));
  EXPECT_THAT(flat, HasSubstr("<Key>Customer number</Key><Value>C-42</Value>"));
  // Covers each password entry of the vault. Category and description joined by '/' form the
  // entry's path in the other program; this works because no name here contains a '/'.
  for (const RowTexts& row : Entries(vault)) {
    const std::string entry = row.at("Category") + "/" + row.at("Description");
    SCOPED_TRACE(entry);
    // Pairs the vault's field names with the attribute names of KeePass, which differ for the
    // title and the user name.
    for (const auto& [field, attribute] : std::vector<std::pair<std::string, std::string>>{
             {"Description", "Title"}, {"Account", "UserName"}, {"Password", "Password"}, {"URL", "URL"}, {"Notes", "Notes"}}) {
      // A field without a value has no key in the row, and the other program is expected to show
      // it as empty.
      std::string value = row.count(field) ? row.at(field) : "";
      // The vault's Notes have CR LF and the other program shows plain LF, so the CR is removed
      // before comparing.
      for (std::size_t at; (at = value.find("\r\n")) != std::string::npos;) value.erase(at, 1);
      EXPECT_EQ(Show(back, entry, attribute), value) << attribute;
    }
  }
  EXPECT_EQ(Show(back, "Credit Cards/Visa", "Title"), "Visa");
  EXPECT_EQ(Show(back, "Credit Cards/Visa", "Card number"), "4111 1111 1111 1111");
  EXPECT_EQ(Show(back, "Credit Cards/Visa", "Expiration date"), "03/2029");
  EXPECT_EQ(Show(back, "Credit Cards/Visa", "PIN"), "1234");
  const CliResult listed = KeePassXc({"ls", "-q", "-R", "-f", back});
  // The card is marked as one, so it comes back from KeePassXC's own export as a card.
  EXPECT_EQ(Show(back, "Credit Cards/Visa", "Kelvane entry"), "credit card");
  // The complete list shows that no group was added or lost and that the recycled entry did not
  // come along. The card has a group of its own after the password categories.
  EXPECT_EQ(listed.out,
            "Internet/\nInternet/Почта\nInternet/Shops/\nInternet/Shops/Shop\nBanking/\nBanking/Savings/\n"
            "Banking/Savings/Sparkasse Köln\nCredit Cards/\nCredit Cards/Visa\n");
}

// Through KeePassXC and back: its database made from the program's XML, its own XML export of it.
TEST_F(Interchange, CardsAndEveryFieldComeBackThroughKeePassXc) {
  if (!HaveKeePassXc()) GTEST_SKIP() << "keepassxc-cli is not installed (scripts/install-deps installs keepassxc)";
  // Uses the same vault as the test of the program's own exports, so the two differ just in the
  // passage through KeePassXC.
  FillEveryField(vault);
  ASSERT_EQ(RunCli({"export", vault, "--format", "keepass-xml", "--output", dir / "out.xml"}).exitCode, 0);
  const std::string db = dir / "peer.kdbx";
  CliResult r = KeePassXc({"import", "-q", "-p", "-t", "100", dir / "out.xml", db}, "pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = KeePassXc({"export", "-q", "-f", "xml", db});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The file now holds the XML as KeePassXC writes it, not the program's own, so the import has to
  // cope with the other program's layout and additions.
  WriteFile(dir / "peer.xml", r.out);
  const std::string back = dir / "back.kvl";
  ASSERT_EQ(RunCli({"db-create", back, "--no-password"}).exitCode, 0);
  r = RunCli({"import", back, "--from", "keepass-xml", dir / "peer.xml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Six categories means that the empty ones came through the other program's database too, as did
  // the split between password and card categories checked below.
  EXPECT_EQ(r.out, "Imported 3 entries, made 6 categories.\n");
  EXPECT_EQ(WithLf(Entries(back)), WithLf(Entries(vault)));
  EXPECT_EQ(WithLf(Entries(back, true)), WithLf(Entries(vault, true)));
  EXPECT_EQ(Categories(back), Categories(vault));
  EXPECT_EQ(Categories(back, true), Categories(vault, true));
}

// Everything the vault keeps beyond the basic fields, through KeePassXC both ways: its database
// made from XML, edited there (which keeps the earlier version), exported by it, imported here,
// exported here, imported by it again; then this program's own JSON export of the result.
TEST_F(Interchange, EveryValueComesBackThroughKeePassXcAndTheJsonExport) {
  if (!HaveKeePassXc())
    GTEST_SKIP() << "keepassxc-cli is not installed (scripts/install-deps installs keepassxc)";
  // "report\0" with a byte of every value, gzip-compressed, as KeePassXC writes an attachment.
  std::string attachment = "report";
  // The six letters and all 256 byte values make 262 bytes. They include null bytes and sequences
  // that are not valid UTF-8, so treating the content as text anywhere on the way would damage it.
  for (int b = 0; b < 256; ++b) attachment += static_cast<char>(b);
  WriteFile(dir / "report.bin", attachment);
  WriteFile(dir / "seed.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<KeePassFile><Meta><Generator>test</Generator></Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Work</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAEA==</UUID><Tags>Arbeit;VPN zwei</Tags>
<Times><Expires>True</Expires><ExpiryTime>2031-04-05T00:00:00Z</ExpiryTime></Times>
<String><Key>Title</Key><Value>VPN</Value></String>
<String><Key>UserName</Key><Value>ann</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">first</Value></String>
<String><Key>URL</Key><Value>https://vpn.example.com/</Value></String>
<String><Key>Notes</Key><Value>two
lines</Value></String>
<String><Key>PIN Код</Key><Value ProtectInMemory="True">4711 🔑</Value></String>
<String><Key>Department</Key><Value>Ops</Value></String>
<String><Key>otp</Key><Value ProtectInMemory="True">otpauth://totp/VPN:ann?secret=JBSWY3DPEHPK3PXP&amp;period=30&amp;digits=6&amp;issuer=VPN</Value></String>
</Entry></Group></Group></Root></KeePassFile>
)");
  const std::string db = dir / "peer.kdbx";
  CliResult r = KeePassXc({"import", "-q", "-p", "-t", "100", dir / "seed.xml", db}, "pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The attachment is added before the edit, so the earlier version that KeePassXC keeps refers to
  // it as well.
  r = KeePassXc({"attachment-import", "-q", db, "Work/VPN", "report.bin", dir / "report.bin"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = KeePassXc({"edit", "-q", "-p", db, "Work/VPN"}, "second\n");  // the earlier version: password "first"
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = KeePassXc({"export", "-q", "-f", "xml", db});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WriteFile(dir / "peer.xml", r.out);

  r = RunCli({"import", vault, "--from", "keepass-xml", dir / "peer.xml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Nothing follows this line, so the tags, expiry, protected field, TOTP secret, attachment and
  // earlier version were all taken over without a remark.
  EXPECT_EQ(r.out, "Imported 1 entry, made 1 category.\n");
  r = RunCli({"attachment", vault, "VPN", "report.bin", "--output", "-"});
  // "--output -" writes the bytes to stdout. Comparing strings uses their length, so the null
  // bytes among them do not cut the comparison short.
  EXPECT_EQ(r.out, attachment);
  ASSERT_EQ(RunCli({"add", vault, "--cards", "--description", "Visa", "--cardholder", "Zoë Ünal",
                    "--security-code", "--expiration", "03/2029", "--tag", "Reise"},
                   "4111 1111 1111 1111\n1234\n987\n")
                .exitCode,
            0);
  ASSERT_EQ(RunCli({"export", vault, "--format", "keepass-xml", "--output", dir / "back.xml"}).exitCode, 0);
  const std::string back = dir / "back.kdbx";
  r = KeePassXc({"import", "-q", "-p", "-t", "100", dir / "back.xml", back}, "pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The expected values are the decoded ones: the seed writes "&amp;" in the TOTP address and an
  // entry must hold "&". The password is the one set by the edit, not the seed's.
  for (const auto& [attribute, value] : std::vector<std::pair<std::string, std::string>>{
           {"Title", "VPN"},
           {"UserName", "ann"},
           {"Password", "second"},
           {"URL", "https://vpn.example.com/"},
           {"Notes", "two\nlines"},
           {"PIN Код", "4711 🔑"},
           {"Department", "Ops"},
           {"otp", "otpauth://totp/VPN:ann?secret=JBFHX9CSUMMI2IFV&period=30&digits=6&issuer=VPN"}}) {
    EXPECT_EQ(Show(back, "Work/VPN", attribute), value) << attribute;
  }
  // KeePassXC shows the tags with commas where the XML has ';', so "VPN zwei" must still appear as
  // one tag.
  const CliResult shown = KeePassXc({"show", "-q", "-s", back, "Work/VPN"});
  EXPECT_THAT(shown.out, HasSubstr("Tags: Arbeit,VPN zwei\n"));
  // To a file: keepassxc-cli writes an attachment to stdout as text, each byte past 0x7F changed.
  r = KeePassXc({"attachment-export", "-q", back, "Work/VPN", "report.bin", dir / "theirs.bin"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "theirs.bin"), attachment);
  // The same code from both at the same moment; once more when a period turned in between.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The two programs run one after the other, and a code is valid for 30 seconds. If the period
    // changes between the calls, the first attempt differs without being wrong.
    const CliResult theirs = KeePassXc({"show", "-q", "--totp", back, "Work/VPN"});
    const CliResult ours = RunCli({"totp", vault, "VPN"});
    ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    // A difference on the first attempt is passed over and leads to the second; on the second it
    // fails the test. Equal codes end the loop at once.
    if (theirs.out == ours.out || attempt == 1) {
      EXPECT_EQ(theirs.out, ours.out);
    }
    if (theirs.out == ours.out) break;
  }
  // What KeePassXC's own XML of it holds: protection, expiry, the earlier version.
  r = KeePassXc({"export", "-q", "-f", "xml", back});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string flat;  // without the layout
  for (char c : r.out) {
    if (c != '\t' && c != '\n') flat += c;
  }
  EXPECT_THAT(flat, HasSubstr("<Key>PIN Код</Key><Value ProtectInMemory=\"True\">4711 🔑</Value>"));
  EXPECT_THAT(flat, HasSubstr("<Expires>True</Expires>"));
  // The current password is "second", so "first" can come from the earlier version alone.
  EXPECT_THAT(flat, HasSubstr("<Key>Password</Key><Value ProtectInMemory=\"True\">first</Value>"));
  // The card number must stay protected in the other program, while the card holder's name below
  // is an ordinary value.
  EXPECT_THAT(flat,
              HasSubstr("<Key>Card number</Key><Value ProtectInMemory=\"True\">4111 1111 1111 1111</Value>"));
  EXPECT_THAT(flat, HasSubstr("<Key>Card holder</Key><Value>Zoë Ünal</Value>"));

  // And back again, from KeePassXC's XML of its import: the vault's rows, UUIDs included. Its XML
  // of a KDBX 4 database (the group of the card categories has custom data) refers to its
  // attachments but holds none of their bytes: the report says so, and all else comes back.
  WriteFile(dir / "again.xml", r.out);
  const std::string again = dir / "again.kvl";
  ASSERT_EQ(RunCli({"db-create", again, "--no-password"}).exitCode, 0);
  r = RunCli({"import", again, "--from", "keepass-xml", dir / "again.xml"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("the attachment \"report.bin\" is not imported: the file has no binary 0 in "
                               "<Meta><Binaries> before it"));
  // Removes the attachments from the rows and from every version inside their History, because the
  // file holds none of the bytes. The history is parsed and written anew on both sides of the
  // comparison, so that both have the same form.
  const auto withoutFiles = [](std::vector<RowTexts> rows) {
    for (RowTexts& row : rows) {
      row.erase("Attachments");
      // Rows without History are done here; reading the missing key with at() below would throw.
      if (!row.count("History")) continue;
      std::vector<EntryVersion> versions = ParseEntryHistory(row.at("History"));
      for (EntryVersion& version : versions) {
        // A version's fields are pairs of name and value, so the attachments are found by the name
        // in first.
        std::erase_if(version.fields, [](const auto& field) { return field.first == "Attachments"; });
      }
      row["History"] = FormatEntryHistory(versions);
    }
    return WithLf(rows);
  };
  // UUIDs are included: after two passages through the other program these must still be the same
  // entries, not copies with new identities.
  EXPECT_EQ(withoutFiles(Entries(again, false, true)), withoutFiles(Entries(vault, false, true)));
  EXPECT_EQ(WithLf(Entries(again, true, true)), WithLf(Entries(vault, true, true)));

  // This program's own JSON export brings such a vault back unchanged, cards included.
  ASSERT_EQ(RunCli({"export", again, "--format", "json", "--output", dir / "v.json"}).exitCode, 0);
  const std::string fromJson = dir / "json.kvl";
  ASSERT_EQ(RunCli({"db-create", fromJson, "--no-password"}).exitCode, 0);
  r = RunCli({"import", fromJson, "--json", dir / "v.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Compared without WithLf or any removal: the JSON has to keep the order of the entries, their
  // line ends, UUIDs and history exactly.
  EXPECT_EQ(Entries(fromJson, false, true), Entries(again, false, true));
  EXPECT_EQ(Entries(fromJson, true, true), Entries(again, true, true));
  EXPECT_EQ(Categories(fromJson), Categories(again));
  EXPECT_EQ(Categories(fromJson, true), Categories(again, true));
}

}  // namespace
}  // namespace kelvane
