// Reading other programs' exports and fitting them into a vault, Qt-free.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "interchange/csv.h"
#include "interchange/import_formats.h"
#include "interchange/vault_export.h"
#include "interchange/vault_import.h"
#include "storage/attachments.h"
#include "storage/custom_fields.h"
#include "storage/day_number.h"
#include "storage/entry_history.h"
#include "storage/text_codec.h"

namespace kelvane::interchange {
namespace {

// Opened as binary so that CR LF pairs and bytes outside ASCII reach the readers just as they are
// in the file. A file that cannot be opened gives an empty text, which then shows up as a failure
// in the test that asked for it.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KELVANE_TEST_DATA) + "/interchange/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A row of a table as field name -> UTF-8 text, null fields left out.
using RowTexts = std::map<std::string, std::string>;

// Turns a table into plain maps that can be compared whole. As null fields are left out, count()
// of 0 means null, while an empty text would still be there. Numbers become decimal text, so a
// date field shows its day number and a category its ID.
std::vector<RowTexts> Rows(const ClientDataSet& table) {
  std::vector<RowTexts> rows;
  for (int pos = 0; pos < table.RecordCount(); ++pos) {
    RowTexts& row = rows.emplace_back();
    for (int f = 0; f < table.FieldCount(); ++f) {
      const FieldValue& value = table.ValueAt(pos, f);
      const std::string& name = table.Fields(f).FieldName();
      if (value.IsNull() || name == "UUID") continue;  // the UUIDs are checked on their own
      row[name] = value.IsText() ? std::string(value.AsText()) : std::to_string(value.AsInteger());
    }
  }
  return rows;
}

// The vault starts empty for each test. An import has two halves which the tests also call singly:
// ReadImport or one of the format readers turns text into entries, and ImportEntries fits these
// into the vault and reports what it could not take over as it was.
class ImportTest : public ::testing::Test {
 protected:
  // A destructor's body runs before the members are destroyed, so the rows an import left unsaved
  // are dropped while vault_ still exists.
  ~ImportTest() override { vault_.DropChanges(); }

  // Without keepInNotes a secret too long for its field keeps its entry out of the vault; with it,
  // the secret goes into Notes and the entry comes in.
  ImportReport Import(ImportFormat format, const std::string& text, bool keepInNotes = false) {
    return ImportEntries(ReadImport(format, text), vault_, ImportOptions{keepInNotes});
  }
  // The category path of a row's Category in a category table, "" for none.
  std::string PathOf(const ClientDataSet& categories, const std::string& id) {
    // Reads the category table once into a map and then climbs from the given ID to the top,
    // putting each name in front of the path so far. For Projects inside Work the path is first
    // "Projects", then "Work/Projects". The climb ends at parent "0", the top level, or at an ID
    // the table does not have.
    std::map<std::string, std::pair<std::string, std::string>> nodes;  // id -> (name, parent)
    // at() throws when a field is missing from the map, so a category row with a null ID,
    // Description or Parent fails the test here.
    for (const RowTexts& row : Rows(categories)) nodes[row.at("ID")] = {row.at("Description"), row.at("Parent")};
    std::string path;
    for (std::string at = id; at != "0" && nodes.count(at); at = nodes[at].second) {
      path = nodes[at].first + (path.empty() ? "" : "/" + path);
    }
    return path;
  }

  VaultDocument vault_;
};

// The format comes from the content; the extension decides only where the content does not tell.
TEST(ImportFormatTest, IsToldByTheContentThenByTheExtension) {
  // Both directions are covered: XML under a .csv name and CSV under an .xml name are told by
  // their content. Only content that tells nothing leaves it to the extension, whose letter case
  // does not count, as EMPTY.XML shows. An .xml file of another kind is still taken for a KeePass
  // export, and a .csv or .txt with unknown content gives no format.
  const struct {
    const char* file;
    std::string text;
    std::optional<ImportFormat> format;
  } cases[] = {
      {"export.xml", Fixture("keepass.xml"), ImportFormat::KeePassXml},
      {"export.csv", Fixture("keepass.xml"), ImportFormat::KeePassXml},
      {"export.json", Fixture("bitwarden.json"), ImportFormat::BitwardenJson},
      {"export.txt", Fixture("bitwarden.json"), ImportFormat::BitwardenJson},
      {"Chrome Passwords.csv", Fixture("chromium.csv"), ImportFormat::ChromiumCsv},
      {"logins.csv", Fixture("firefox.csv"), ImportFormat::FirefoxCsv},
      // A .csv is never taken for XML (the fault that said "XML error at line 1").
      {"db.csv", "\xEF\xBB\xBF\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\r\n\"Root\",\"a\",\"b\",\"c\",\"\",\"\"\r\n",
       ImportFormat::KeePassXcCsv},
      {"db.xml", "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"\n", ImportFormat::KeePassXcCsv},
      {"other.csv", "a,b,c\n1,2,3\n", std::nullopt},
      {"empty.csv", "", std::nullopt},
      {"EMPTY.XML", "", ImportFormat::KeePassXml},
      {"other.xml", "<html></html>", ImportFormat::KeePassXml},
      {"notes.txt", "hello", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(DetectImportFormat(c.file, c.text), c.format);
  }
}

TEST(CsvTest, QuotesCommasAndLineBreaksInsideFields) {
  // The byte order mark stands in a literal of its own because a hex escape takes in every hex
  // digit after it: "\xBFa" would be read as one number. The mark must not become part of the
  // first field, which is plain "a".
  const std::vector<CsvRecord> records =
      ReadCsv("\xEF\xBB\xBF" "a,b,c\r\n\"x, y\",\"say \"\"hi\"\"\",\"two\r\nlines\"\n\n,,\n\"\"\n");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].fields, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(records[1].fields, (std::vector<std::string>{"x, y", "say \"hi\"", "two\r\nlines"}));
  EXPECT_EQ(records[2].fields, (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(records[2].line, 5);
  EXPECT_EQ(records[3].fields, (std::vector<std::string>{""}));
}

TEST(CsvTest, MalformedTextNamesItsLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"a,b\nx\"y,z\n", "line 2: a quote inside a field that does not start with one"},
      {"a,b\n\"x\"y,z\n", "line 2: text after the closing quote of a field"},
      {"a,b\n\"open,\nz\n", "line 2: a quoted field is not closed"},
      {"a,b\nok,\xFF\n", "line 2: the text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    try {
      ReadCsv(c.text);
      // Reached only when no error was thrown. ADD_FAILURE lets the loop go on, so one text
      // wrongly accepted does not hide the result of the others.
      ADD_FAILURE() << c.text;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// Four items come in, but into two tables: login, secure note and identity become password
// entries, in the order of the file, and the card goes to the card table. Each table has its own
// categories, so a folder used by both is made twice.
TEST_F(ImportTest, BitwardenLoginCardSecureNoteIdentityAndNestedFolders) {
  const ImportReport report = Import(ImportFormat::BitwardenJson, Fixture("bitwarden.json"));
  EXPECT_EQ(report.imported, 4u);
  EXPECT_TRUE(report.skipped.empty());
  const std::vector<RowTexts> passwords = Rows(vault_.passwordEntries);
  ASSERT_EQ(passwords.size(), 3u);
  EXPECT_EQ(passwords[0].at("Description"), "Mail account");
  EXPECT_EQ(passwords[0].at("Account"), "ann@example.com");
  EXPECT_EQ(passwords[0].at("Password"), "p@ss, \"quoted\"");
  EXPECT_EQ(passwords[0].at("URL"), "https://mail.example.com/login");
  EXPECT_EQ(passwords[0].at("Notes"), "first line\r\nsecond line");
  // Its custom fields are the entry's: every URI after the first, a hidden one protected, a
  // boolean as "true" or "false", the one-time password last.
  EXPECT_EQ(ParseCustomFields(passwords[0].at("Fields")),
            (std::vector<CustomField>{{"URL 2", "https://webmail.example.org", false},
                                      {"Recovery code", "R3C-0V3", true},
                                      {"Remember me", "true", false},
                                      {"otp", "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV", true}}));
  EXPECT_EQ(PathOf(vault_.passwordCategories, passwords[0].at("Category")), "Mail");

  // The whole row is compared, which also proves that Account, Password, URL and Fields stayed
  // null. Category "0" is the top level, for an item in no folder.
  EXPECT_EQ(passwords[1], (RowTexts{{"Description", "Wi-Fi at home"}, {"Notes", "Network: home\r\nKey: sesame"}, {"Category", "0"}}));

  EXPECT_EQ(passwords[2].at("Description"), "Me");
  // An identity has no password, and the field is left null instead of being set to an empty text.
  EXPECT_EQ(passwords[2].count("Password"), 0u);
  // An identity's values are custom fields, the numbers of its papers protected.
  EXPECT_EQ(passwords[2].count("Notes"), 0u);
  EXPECT_EQ(ParseCustomFields(passwords[2].at("Fields")),
            (std::vector<CustomField>{{"Title", "Ms", false},
                                      {"First name", "Ann", false},
                                      {"Last name", "Example", false},
                                      {"Email", "ann@example.com", false},
                                      {"Phone", "555-0100", false},
                                      {"Address 1", "1 Main St", false},
                                      {"City", "Springfield", false},
                                      {"Postal code", "12345", false},
                                      {"Country", "US", false},
                                      {"Username", "ann", false},
                                      {"Passport number", "X1234567", true}}));
  EXPECT_EQ(PathOf(vault_.passwordCategories, passwords[2].at("Category")), "Work");

  const std::vector<RowTexts> cards = Rows(vault_.cardEntries);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].at("Description"), "Visa");
  EXPECT_EQ(cards[0].at("Number"), "4111111111111111");
  EXPECT_EQ(cards[0].at("Expiration"), "03/2029");
  EXPECT_EQ(cards[0].count("Pin"), 0u) << "the security code is no PIN";
  EXPECT_EQ(cards[0].at("CardHolder"), "Ann Example");
  EXPECT_EQ(cards[0].at("SecurityCode"), "123");
  EXPECT_EQ(cards[0].count("Notes"), 0u);
  // What the card table has no field for is kept as a custom field, not added to Notes.
  EXPECT_EQ(ParseCustomFields(cards[0].at("Fields")), (std::vector<CustomField>{{"Brand", "Visa", false}}));
  // "Work/Projects" is Projects inside Work, made in the card categories.
  EXPECT_EQ(PathOf(vault_.cardCategories, cards[0].at("Category")), "Work/Projects");
  // Work once in the password categories (the identity and the folder "Work"), Mail; Work and Projects for cards.
  EXPECT_EQ(Rows(vault_.passwordCategories).size(), 2u);
  EXPECT_EQ(report.categoriesMade, 4u);
}

// Three texts that give no entries: one marked as encrypted, which is refused although its item
// list could be read, one that ends in the middle of the JSON, and one without an item list. Each
// is an error, so none of them passes for an export with nothing in it.
TEST_F(ImportTest, EncryptedBitwardenExportIsRefused) {
  EXPECT_THROW(ReadBitwardenJson(R"({"encrypted": true, "encKeyValidation_DO_NOT_EDIT": "x", "items": []})"), FormatError);
  EXPECT_THROW(ReadBitwardenJson(R"({"items": [ )"), FormatError);
  EXPECT_THROW(ReadBitwardenJson(R"({"folders": []})"), FormatError);
}

TEST_F(ImportTest, ChromiumCsv) {
  const ImportReport report = Import(ImportFormat::ChromiumCsv, Fixture("chromium.csv"));
  EXPECT_EQ(report.imported, 2u);
  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  ASSERT_EQ(rows.size(), 2u);
  // The quoted field "Bank, main" keeps its comma and the doubled quotes in the password come out
  // single. Line breaks in Notes are CR LF in the vault.
  EXPECT_EQ(rows[0], (RowTexts{{"Description", "Bank, main"},
                               {"URL", "https://bank.example.com/login"},
                               {"Account", "ann"},
                               {"Password", "pa,ss \"1\""},
                               {"Notes", "line one\r\nline two"},
                               {"Category", "0"}}));
  // The description is the host of the address alone: scheme, port 8443 and path are dropped,
  // while URL keeps the full text.
  EXPECT_EQ(rows[1], (RowTexts{{"Description", "shop.example.net"},
                               {"URL", "https://shop.example.net:8443/cart"},
                               {"Account", "bob"},
                               {"Password", "hunter2"},
                               {"Category", "0"}}));
}

TEST_F(ImportTest, FirefoxCsv) {
  const ImportReport report = Import(ImportFormat::FirefoxCsv, Fixture("firefox.csv"));
  EXPECT_EQ(report.imported, 2u);
  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  ASSERT_EQ(rows.size(), 2u);
  // The description is again taken from the host of the address. Columns without a field of their
  // own go into Notes as "name: value", so the origin of the form is not lost.
  EXPECT_EQ(rows[0], (RowTexts{{"Description", "forum.example.org"},
                               {"URL", "https://forum.example.org"},
                               {"Account", "carol"},
                               {"Password", "se,cret"},
                               {"Notes", "formActionOrigin: https://forum.example.org"},
                               {"Category", "0"}}));
  // A password is kept byte for byte: its line break stays a single LF, where a line break in
  // Notes would become CR LF. Changing it would make a password that no longer works.
  EXPECT_EQ(rows[1], (RowTexts{{"Description", "intranet.example.com"},
                               {"URL", "https://intranet.example.com"},
                               {"Account", "dave"},
                               {"Password", "multi\nline\"pw"},
                               {"Notes", "httpRealm: Intranet realm"},
                               {"Category", "0"}}));
}

// A column named twice: the first is the field, the values of the others go into Notes, and the
// report says so once.
TEST_F(ImportTest, CsvColumnNamedTwiceKeepsTheSecondsValues) {
  // Columns count from 1, so the second password is column 7 and the second extra column 8. The
  // left-over values follow the entry's own note in the order of their columns, and a password
  // among them is marked "(secret)" so that a reader of the notes knows what it is.
  const ImportReport report = Import(ImportFormat::ChromiumCsv,
                                     "name,url,username,password,note,extra,password,extra\n"
                                     "Site,https://a.example,ann,first,n,x1,second,x2\n");
  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Password"), "first");
  EXPECT_EQ(rows[0].at("Notes"), "n\r\nextra: x1\r\npassword (secret): second\r\nextra: x2");
  // Remarks concern the file and not a single entry, so the place they name is the header line.
  // Here there is one remark for each repeated column; with more rows it would still be said once,
  // not for each row.
  std::vector<std::string> remarks;
  for (const ReportLine& line : report.remarks) remarks.push_back(line.entry + ": " + line.why);
  EXPECT_EQ(remarks, (std::vector<std::string>{
                         "line 1: the column \"password\" is named twice; the values of its column 7 go into Notes",
                         "line 1: the column \"extra\" is named twice; the values of its column 8 go into Notes"}));
}

// The header is looked at before any record, so a text with the wrong columns fails even when no
// record follows, and so does an empty text. A record with fewer fields than the header is refused
// too, as its values could otherwise end up under the wrong columns.
TEST_F(ImportTest, BrowserCsvWithoutItsColumnsIsNoExport) {
  EXPECT_THROW(ReadChromiumCsv("url,username,password\n"), FormatError);
  EXPECT_THROW(ReadFirefoxCsv(""), FormatError);
  try {
    ReadChromiumCsv("name,url,username,password,note\na,b\n");
    ADD_FAILURE();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "line 2: 2 fields where the header has 5");
  }
}

// The entry in the recycle bin is skipped, and the reason given. The attachment that cannot be
// found costs only the attachment: its entry comes in and the loss is listed under changed.
TEST_F(ImportTest, KeePassXmlGroupsAttributesRecycleBinAndHistory) {
  const ImportReport report = Import(ImportFormat::KeePassXml, Fixture("keepass.xml"));
  EXPECT_EQ(report.imported, 2u);
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].entry, "\"Thrown away\" in Recycle Bin");
  EXPECT_EQ(report.skipped[0].why, "in the recycle bin");
  ASSERT_EQ(report.changed.size(), 1u);
  EXPECT_EQ(report.changed[0].why,
            "the attachment \"receipt.pdf\" is not imported: the file has no binary 0 in <Meta><Binaries> "
            "before it");

  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  ASSERT_EQ(rows.size(), 2u);
  // The outermost group stands for the database itself and makes no category, so an entry directly
  // in it has Category "0". In the same way the path further down begins with Internet and not
  // with the name of that group.
  EXPECT_EQ(rows[0], (RowTexts{{"Description", "Top & level"}, {"Account", "root-user"}, {"Password", "<pw>"}, {"Category", "0"}}));
  EXPECT_EQ(rows[1].at("Description"), "Caf\u00e9");
  EXPECT_EQ(rows[1].at("Password"), "s3cret");
  EXPECT_EQ(rows[1].at("Account"), "ann");
  // The earlier version is stored in the History field under the vault's field names, so the old
  // title is found as "Description". IsSupersetOf leaves room for other fields the version may
  // hold.
  const std::vector<EntryVersion> versions = ParseEntryHistory(rows[1].at("History"));
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_THAT(versions[0].fields,
              ::testing::IsSupersetOf(
                  {std::pair<std::string, std::string>{"Description", "Old title"}, {"Password", "old"}}));
  EXPECT_EQ(rows[1].at("URL"), "https://shop.example.com/");
  EXPECT_EQ(rows[1].at("Notes"), "line 1\r\nline 2");
  // Tags are stored as one text with a CR LF between them, and an expiry as a day number, which is
  // why the next line compares with the number of the date.
  EXPECT_EQ(rows[1].at("Tags"), "shop\r\ndaily");
  EXPECT_EQ(rows[1].at("Expires"), std::to_string(DayNumberFromDate(2030, 1, 1)));
  // The attributes of the user's own are custom fields, a protected one (ProtectInMemory) protected.
  EXPECT_EQ(ParseCustomFields(rows[1].at("Fields")),
            (std::vector<CustomField>{{"PIN", "4711", true}, {"Security question", "First pet?", false}}));
  EXPECT_EQ(PathOf(vault_.passwordCategories, rows[1].at("Category")), "Internet/Shops");
}

// KeePass separates tags with ';', KeePassXC also with ','; a tag given twice (letter case folded
// beyond ASCII) is kept once and reported; an expiry that is no date stays in Notes.
TEST_F(ImportTest, KeePassXmlTagsAreSplitOnBothSeparatorsAndKeptOnce) {
  // The tag text splits into Банк, Σπίτι, an empty piece between the comma and the semicolon,
  // БАНК, σπίτι and 銀行. Spaces around a tag are trimmed and the empty piece is dropped without a
  // report. Of two spellings that differ only in letter case the first is kept, and the order of
  // first appearance stays.
  const ImportReport report = Import(
      ImportFormat::KeePassXml,
      "<KeePassFile><Root><Group><Name>Root</Name><Entry><String><Key>Title</Key><Value>E</Value></String>"
      "<Tags> Банк ;Σπίτι, "
      ";БАНК,σπίτι;銀行</Tags><Times><Expires>True</Expires><ExpiryTime>soon</ExpiryTime></Times>"
      "</Entry></Group></Root></KeePassFile>");
  ASSERT_EQ(report.imported, 1u);
  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  EXPECT_EQ(rows[0].at("Tags"), "Банк\r\nΣπίτι\r\n銀行");
  EXPECT_EQ(rows[0].count("Expires"), 0u);
  EXPECT_EQ(rows[0].at("Notes"), "Expires: soon");
  ASSERT_EQ(report.changed.size(), 3u);
  EXPECT_EQ(report.changed[0].why, "the tag \"БАНК\" is given twice; it is kept once");
  EXPECT_EQ(report.changed[1].why, "the tag \"σπίτι\" is given twice; it is kept once");
  EXPECT_EQ(report.changed[2].why, "the expiry \"soon\" is no date; it is kept in Notes");
}

// A report line names a deep category by its innermost names: the whole path of each line would
// make the report grow with depth times entries.
TEST_F(ImportTest, AReportNamesADeepCategoryByItsInnermostNames) {
  // The same chain of 100 nested groups is used twice, once as live groups and once inside the
  // group whose UUID the file names as its recycle bin. That gives one line of each kind: a change
  // for the attachment, a skip for the copy in the bin and a remark for the group's notes. The
  // notes inside the bin make no second remark.
  std::string groups, ends;
  for (int g = 0; g < 100; ++g) {
    groups += "<Group><Name>Group" + std::to_string(g) + "</Name>";
    ends += "</Group>";
  }
  const std::string inner = "<Notes>n</Notes><Entry><String><Key>Title</Key><Value>E</Value></String><Tags>t</Tags>"
                            "<Binary><Key>a.pdf</Key></Binary></Entry>";
  const ImportReport report = Import(
      ImportFormat::KeePassXml,
      "<KeePassFile><Meta><RecycleBinUUID>BIN</RecycleBinUUID></Meta><Root><Group><Name>Root</Name>" + groups + inner +
          ends + "<Group><UUID>BIN</UUID><Name>Bin</Name>" + groups + inner + ends + "</Group></Group></Root></KeePassFile>");
  // Group99 back to Group75 fit in 200 bytes ("GroupNN/" each); "..." stands for the rest.
  std::string tail, whole = "Group0";
  // Each "GroupNN/" takes 8 bytes, so the 25 names from Group75 to Group99 make exactly 200 and
  // one more would not fit. Group75 is written out in the checks below, which is why the loop
  // starts at 76.
  for (int g = 76; g < 100; ++g) tail += "/Group" + std::to_string(g);
  for (int g = 1; g < 100; ++g) whole += "/Group" + std::to_string(g);
  ASSERT_EQ(report.changed.size(), 1u);
  EXPECT_EQ(report.changed[0].entry, "\"E\" in .../Group75" + tail);
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].entry, "\"E\" in .../Group75" + tail);
  ASSERT_EQ(report.remarks.size(), 1u);
  EXPECT_EQ(report.remarks[0].entry, "group \".../Group75" + tail + "\"");
  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  // The shortening is for the report only: the vault holds every one of the 100 categories, each
  // inside the one before.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(PathOf(vault_.passwordCategories, rows[0].at("Category")), whole)
      << "the vault has the whole path";
}

// A cut category name is kept whole once, in the Notes of the first entry filed in or below it,
// and the report says where: once per category, whatever the depth and the entries below it.
TEST_F(ImportTest, ACutCategoryNameIsKeptWholeOnceInTheNotesOfItsFirstEntry) {
  // Past the most a name holds, and cut at a character: the third two-byte letter ends at the limit.
  const std::string longName = std::string(kMaxLineTextBytes - 6, 'L') + "\u00C4\u00C4\u00C4\u00C4";
  // Builds an entry with nothing but a title, so that whatever is found in its Notes can only come
  // from the import itself.
  auto entry = [](const char* title) {
    return "<Entry><String><Key>Title</Key><Value>" + std::string(title) + "</Value></String></Entry>";
  };
  const ImportReport report =
      Import(ImportFormat::KeePassXml, "<KeePassFile><Root><Group><Name>Root</Name><Group><Name>" + longName +
                                           "</Name><Group><Name>Inner</Name>" + entry("First") + entry("Second") +
                                           "</Group>" + entry("Third") + "</Group></Group></Root></KeePassFile>");
  EXPECT_EQ(report.imported, 3u);
  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  ASSERT_EQ(rows.size(), 3u);
  // The whole name takes 4090 + 4 * 2 = 4098 bytes and the limit is 4096, so the name ends after
  // the third two-byte letter, at 4090 + 6. The cut falls between characters, which keeps the text
  // valid UTF-8.
  const std::string cut = std::string(kMaxLineTextBytes - 6, 'L') + "\u00C4\u00C4\u00C4";
  // First is filed in Inner, one level below the cut category, and still carries the note, because
  // it is the first entry to arrive in or below it. Second and Third come later and get none,
  // although Third lies directly in the cut category.
  EXPECT_EQ(rows[0].at("Notes"), "Whole name of the category \"" + cut + "\": " + longName);
  EXPECT_EQ(rows[1].count("Notes"), 0u);
  EXPECT_EQ(rows[2].count("Notes"), 0u);
  EXPECT_EQ(PathOf(vault_.passwordCategories, rows[0].at("Category")), cut + "/Inner");
  // The cut belongs to the category and not to an entry, so it is a remark and leaves the list of
  // changed entries empty.
  EXPECT_TRUE(report.changed.empty());
  ASSERT_EQ(report.remarks.size(), 1u);
  EXPECT_EQ(report.remarks[0].entry, "category \"" + longName + "\"");
  // Only the start is compared, since the line goes on with the place where First is filed, and
  // that is a long path.
  EXPECT_TRUE(report.remarks[0].why.starts_with(
      "its name is cut to 4096 bytes; the whole name is in the Notes of \"First\" in "))
      << report.remarks[0].why;
}

// As KeePassXC writes it: times in base64, the expiry time before the flag that says it counts.
TEST_F(ImportTest, KeePassXmlKeepsExpiryLastAccessAutoTypeAndHistoryAndReportsGroupNotes) {
  // Each time is turned into a day number, so the time of day is lost in LastAccessed and Expires.
  // The history keeps its times to the second.
  const ImportReport report = Import(ImportFormat::KeePassXml, Fixture("keepass_details.xml"));
  EXPECT_EQ(report.imported, 2u);
  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("LastAccessed"), std::to_string(DayNumberFromDate(2021, 3, 4)));
  EXPECT_EQ(rows[0].at("Expires"), std::to_string(DayNumberFromDate(2030, 1, 1)));
  // The vault has no field for typing sequences, so they are kept in Notes: first the entry's own,
  // then one line for each window title. A window without a sequence of its own is said to use the
  // default one.
  EXPECT_EQ(rows[0].at("Notes"),
            "Auto-Type: {USERNAME}{TAB}{PASSWORD}{ENTER}\r\n"
            "Auto-Type for \"Forum - *\": {PASSWORD}{ENTER}\r\n"
            "Auto-Type for \"Login*\": the default sequence");
  EXPECT_EQ(rows[1].at("LastAccessed"), std::to_string(DayNumberFromDate(2019, 12, 31)));
  EXPECT_EQ(rows[1].count("Expires"), 0u) << "an expiry time that does not count is no expiry";
  EXPECT_EQ(rows[1].count("Notes"), 0u);
  // The file keeps the versions oldest first, each with the time it was made: each was replaced
  // when the next one was made, the newest when the entry's values were (2027-01-03T13:11:10Z).
  const std::vector<EntryVersion> versions = ParseEntryHistory(rows[0].at("History"));
  ASSERT_EQ(versions.size(), 2u);
  // ParseEntryHistory gives the newest version first, the reverse of the file. The newest was
  // replaced when the current values were made; the older one was replaced at
  // 2024-02-03T04:05:06Z, the time at which the newer version was made.
  EXPECT_EQ(versions[0].replaced, "2027-01-03T13:11:10Z");
  EXPECT_THAT(versions[0].fields,
              ::testing::IsSupersetOf({std::pair<std::string, std::string>{"Password", "before"},
                                       {"Description", "Forum (old)"}}));
  EXPECT_EQ(versions[1].replaced, "2024-02-03T04:05:06Z");
  EXPECT_THAT(versions[1].fields,
              ::testing::Contains(std::pair<std::string, std::string>{"Password", "long ago"}));
  EXPECT_TRUE(report.changed.empty());
  ASSERT_EQ(report.remarks.size(), 1u);
  EXPECT_EQ(report.remarks[0].entry, "group \"Internet\"");
  EXPECT_EQ(report.remarks[0].why, "its notes are not imported: a category has no notes");
  // The finished report leaves out the sections that have no lines, here the skipped and the
  // changed entries, and matches its words to the count: "2 entries" but "1 category".
  EXPECT_EQ(FormatReport(report),
            "Imported 2 entries, made 1 category.\n"
            "Also:\n  group \"Internet\": its notes are not imported: a category has no notes\n");
}

// An item's id is its UUID; one that is none, or one the vault holds already, leaves the new entry its own.
TEST_F(ImportTest, ABitwardenItemKeepsItsIdAsItsUuid) {
  // The same text is imported twice. The first run can take over the id of Site; in the second the
  // vault holds it already, so that copy gets a new one. Note has an unusable id and gets a new
  // one both times.
  const std::string items = R"({"encrypted": false, "items": [
      {"type": 1, "name": "Site", "id": "3F2504E0-4F89-41D3-9A0C-0305E82C3301", "login": {}},
      {"type": 2, "name": "Note", "id": "not-a-uuid"}]})";
  Import(ImportFormat::BitwardenJson, items);
  Import(ImportFormat::BitwardenJson, items);
  const int uuid = vault_.passwordEntries.FieldByName("UUID").Index();
  std::vector<std::string> uuids;
  for (const Row* row : vault_.passwordEntries.NaturalRows())
    uuids.emplace_back((*row)[static_cast<std::size_t>(uuid)].AsText());
  ASSERT_EQ(uuids.size(), 4u);
  // The id is stored as 32 lower-case hex digits without its hyphens, whatever the spelling in the
  // file.
  EXPECT_EQ(uuids[0], "3f2504e04f8941d39a0c0305e82c3301");
  EXPECT_EQ(std::set<std::string>(uuids.begin(), uuids.end()).size(), 4u) << "each entry its own";
  for (const std::string& each : uuids) {
    ASSERT_EQ(each.size(), 32u);
    // Both the id taken over and the generated ones must have the form of a random UUID: the 13th
    // digit gives the version, the 17th the variant. In 3f2504e04f8941d39a0c0305e82c3301 these are
    // '4' and '9'.
    EXPECT_EQ(each.find_first_not_of("0123456789abcdef"), std::string::npos) << each;
    EXPECT_EQ(each[12], '4') << "version 4: " << each;
    EXPECT_NE(std::string("89ab").find(each[16]), std::string::npos) << "the RFC 4122 variant: " << each;
  }
}

// A one-time password beside a custom field of its name goes into Notes, after the notes the
// entry has.
TEST_F(ImportTest, AOneTimePasswordBesideACustomFieldOfItsNameIsKeptInNotesAfterTheNotes) {
  const ImportReport report = Import(ImportFormat::BitwardenJson, R"({"encrypted": false, "items": [
      {"type": 1, "name": "Site", "notes": "first line",
       "fields": [{"name": "otp", "value": "mine", "type": 0}],
       "login": {"totp": "otpauth://totp/Site?secret=JBFHX9CSUMMI2IFV"}}]})");
  ASSERT_EQ(report.imported, 1u);
  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  ASSERT_EQ(rows.size(), 1u);
  // The user's own field "otp" keeps its name and value. The secret would need the same name, so
  // it becomes a line of Notes, marked "(secret)" because Notes do not hide what they show.
  EXPECT_EQ(rows[0].at("Notes"), "first line\r\notp (secret): otpauth://totp/Site?secret=JBFHX9CSUMMI2IFV");
  EXPECT_EQ(ParseCustomFields(rows[0].at("Fields")), (std::vector<CustomField>{{"otp", "mine", false}}));
}

TEST_F(ImportTest, BitwardenPasskeysCollectionsAndRepromptAreKeptOrReported) {
  // A passkey is kept whole, its private key included, as the protected custom field "Passkeys".
  const ImportReport report = Import(ImportFormat::BitwardenJson, R"({
    "encrypted": false,
    "collections": [{"id": "c-1", "organizationId": "o", "name": "Team/Shared"}, {"id": "c-2", "organizationId": "o", "name": "Ops"}],
    "items": [{"type": 1, "name": "Site", "reprompt": 1, "collectionIds": ["c-1", "c-2"],
               "login": {"username": "ann", "password": "pw",
                         "fido2Credentials": [{"credentialId": "x", "keyValue": "PRIVATE", "rpId": "site.example", "userName": "ann"}]}},
              {"type": 1, "name": "Plain", "reprompt": 0, "login": {"fido2Credentials": []}}]})");
  EXPECT_EQ(report.imported, 2u);
  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  ASSERT_EQ(rows.size(), 2u);
  // Collections are given by id in the item and looked up in the list at the top of the export, so
  // Notes show their names. An entry can be in several collections but has one category, so each
  // gets a line of its own.
  EXPECT_EQ(rows[0].at("Notes"), "Collection: Team/Shared\r\nCollection: Ops");
  EXPECT_EQ(
      ParseCustomFields(rows[0].at("Fields")),
      (std::vector<CustomField>{
          {"Passkeys",
           R"([{"credentialId":"x","keyValue":"PRIVATE","rpId":"site.example","userName":"ann"}])", true}}));
  // Plain has the same settings switched off: reprompt 0 and an empty list of passkeys leave no
  // field, no note and no line in the report.
  EXPECT_EQ(rows[1].count("Notes"), 0u);
  EXPECT_EQ(rows[1].count("Fields"), 0u);
  std::vector<std::string> why;
  // Each line must name the first item, which also proves that Plain is not reported.
  for (const ReportLine& line : report.changed) {
    EXPECT_EQ(line.entry, "item 1 \"Site\"");
    why.push_back(line.why);
  }
  EXPECT_EQ(
      why,
      (std::vector<std::string>{
          "Bitwarden asks for the master password again before showing it; the vault has no such setting"}));
}

TEST_F(ImportTest, KeePassXmlThatCannotBeReadNamesTheFault) {
  // Columns count from 1 and show where reading stopped. In the first text 33 characters come
  // before "</Group>", so column 36 is the G of the wrong name. A protected value is refused as
  // soon as its start tag ends, after 84 characters, so at column 85. A stored binary is judged
  // when its element closes: in the last text that is after 56 characters, so at column 57.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"<KeePassFile><Root><Group><Name>x</Group></Root></KeePassFile>",
       "XML error at line 1, column 36: mismatched tag"},
      {"<Database/>",
       "XML error at line 1, column 12: not a KeePass XML export: the root element is <Database>"},
      {"<!DOCTYPE x [<!ENTITY a \"b\">]><KeePassFile/>",
       "XML error at line 1, column 13: a document type declaration, which a KeePass export has none of"},
      {"<KeePassFile><Meta/></KeePassFile>", "not a KeePass XML export: there is no <KeePassFile><Root>"},
      {"<KeePassFile><Root><Group><Entry><String><Key>Password</Key><Value "
       "Protected=\"True\">AAAA</Value></String>"
       "</Entry></Group></Root></KeePassFile>",
       "XML error at line 1, column 85: a protected value: this is the inner part of an encrypted database, "
       "not an unencrypted export"},
      {"<KeePassFile><Meta><Binaries><Binary ID=\"0\" Compressed=\"True\">aGVsbG8=</Binary></Binaries></Meta>"
       "<Root/></KeePassFile>",
       "XML error at line 1, column 80: the binary 0 of <Meta><Binaries> is marked compressed but is no "
       "whole gzip stream"},
      {"<KeePassFile><Meta><Binaries><Binary ID=\"0\">a*b</Binary></Binaries></Meta><Root/></KeePassFile>",
       "XML error at line 1, column 57: the binary 0 of <Meta><Binaries> is not base64"},
  };
  for (const auto& c : cases) {
    try {
      ReadKeePassXml(c.text);
      ADD_FAILURE() << c.text;
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// The files of an entry's name -> bytes, in its order.
std::vector<std::pair<std::string, std::string>> FilesOf(const VaultDocument& vault, int position) {
  // A list of pairs and not a map, so that the order of the files counts in the comparison and two
  // files of the same name would both be seen. The entry holds only references; the bytes are
  // fetched from the vault for each of them.
  std::vector<std::pair<std::string, std::string>> files;
  for (const AttachmentRef& ref : vault.AttachmentsOf(vault.passwordEntries, position))
    files.emplace_back(ref.name, vault.AttachmentBytes(ref));
  return files;
}

TEST_F(ImportTest, KeePassXmlAttachmentsComeInFromMetaBinariesAndGoBack) {
  // "hello\n" gzip-compressed as KeePassXC writes it; four bytes with a NUL uncompressed, inline
  // in an entry as KeePass 1 conversions have them; a reference to a binary the file lacks.
  const std::string xml = R"(<KeePassFile><Meta><Binaries>
<Binary ID="0" Compressed="True">H4sIAAAAAAAAA8tIzcnJ5wIAIDA6NgYAAAA=</Binary>
<Binary ID="1">AAEC
/w==</Binary></Binaries></Meta><Root><Group><Name>Root</Name>
<Entry><String><Key>Title</Key><Value>Files</Value></String>
<Binary><Key>greeting.txt</Key><Value Ref="0"/></Binary>
<Binary><Key>raw.bin</Key><Value Ref="1"/></Binary>
<Binary><Key>inline.bin</Key><Value>AAEC/w==</Value></Binary>
<Binary><Key>lost.pdf</Key><Value Ref="7"/></Binary>
<History><Entry><String><Key>Title</Key><Value>Files (old)</Value></String>
<Binary><Key>greeting.txt</Key><Value Ref="0"/></Binary>
<Binary><Key>old.txt</Key><Value>b2xk</Value></Binary>
</Entry></History></Entry></Group></Root></KeePassFile>)";
  // Four ways in are tried at once: a compressed binary, a plain one whose base64 runs over two
  // lines, one written inside the entry and a reference that leads nowhere. The last is reported
  // and the other three arrive as files.
  const ImportReport report = Import(ImportFormat::KeePassXml, xml);
  ASSERT_EQ(report.imported, 1u);
  // The length is given because the text begins with a NUL: built from the literal alone, the
  // string would be empty.
  const std::string raw("\0\1\2\xff", 4);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"greeting.txt", "hello\n"}, {"raw.bin", raw}, {"inline.bin", raw}};
  EXPECT_EQ(FilesOf(vault_, 0), files);
  std::vector<std::string> why;
  // The report names two losses. The missing binary has no bytes to import, and old.txt was held
  // only by an earlier version, while the vault keeps the files of the current one. The version's
  // reference to greeting.txt stays, as the entry still has that file.
  for (const ReportLine& line : report.changed) why.push_back(line.why);
  EXPECT_EQ(
      why,
      (std::vector<std::string>{
          "the attachment \"lost.pdf\" is not imported: the file has no binary 7 in <Meta><Binaries> before "
          "it",
          "the attachment \"old.txt\" of its earlier version 1 is not imported: the vault keeps the files an "
          "entry holds now, not those only an earlier version held"}));
  // The version keeps the file the entry holds too.
  const std::vector<EntryVersion> versions = ParseEntryHistory(Rows(vault_.passwordEntries)[0].at("History"));
  ASSERT_EQ(versions.size(), 1u);
  // A reference is made of name, size and SHA-256 of the content: "hello" and its line feed are 6
  // bytes. So the version can point to the same content as the entry without a second copy.
  EXPECT_THAT(versions[0].fields,
              ::testing::Contains(std::pair<std::string, std::string>{
                  "Attachments", FormatAttachmentRefs({{"greeting.txt", 6, Sha256Hex("hello\n")}})}));

  // Exported, each content once in <Meta><Binaries>, and read back whole.
  const std::string exported = ExportKeePassXml(vault_);
  // Binaries are numbered from 0 and each content is written once. raw.bin and inline.bin hold the
  // same bytes and share number 1, so there is no number 2 and inline.bin comes out as a reference
  // although it came in with its bytes in the entry.
  EXPECT_THAT(exported, ::testing::HasSubstr("<Binary ID=\"1\" Compressed=\"True\">"));
  EXPECT_THAT(exported, ::testing::Not(::testing::HasSubstr("<Binary ID=\"2\"")));
  EXPECT_THAT(exported, ::testing::HasSubstr("<Binary><Key>inline.bin</Key><Value Ref=\"1\"/></Binary>"));
  VaultDocument back;
  const ImportReport again = ImportEntries(ReadImport(ImportFormat::KeePassXml, exported), back, {});
  // What could not be kept was dropped and reported by the first import. The export holds only
  // what the vault has, so reading it back has nothing to report.
  EXPECT_TRUE(again.changed.empty());
  EXPECT_EQ(FilesOf(back, 0), files);
  // The rows are equal in every field that Rows reads, the history and the references to the files
  // included. The UUIDs are not part of this comparison.
  EXPECT_EQ(Rows(back.passwordEntries), Rows(vault_.passwordEntries));
  back.DropChanges();
}

TEST_F(ImportTest, KeePassXcCsvSkipsRootAndRecycleBin) {
  const std::string csv =
      "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n"
      "\"Root/Internet/Shops\",\"Shop\",\"ann\",\"pw\",\"https://shop.example/\",\"a\nb\",\"otpauth://x\",\"0\",\"2024-01-01T00:00:00Z\",\"2024-01-01T00:00:00Z\"\n"
      "\"Root\",\"Top\",\"\",\"\",\"\",\"\",\"\",\"0\",\"\",\"\"\n"
      "\"Root/Recycle Bin\",\"Gone\",\"\",\"\",\"\",\"\",\"\",\"0\",\"\",\"\"\n";
  // This format gives the group as one path. Its first part, Root, is dropped, and the recycle bin
  // is known by its place in the path, as the columns hold no id for it.
  const ImportReport report = Import(ImportFormat::KeePassXcCsv, csv);
  EXPECT_EQ(report.imported, 2u);
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].why, "in the recycle bin");
  const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
  ASSERT_EQ(rows.size(), 2u);
  // The LF inside the quoted field becomes CR LF. The one-time password has a column of its own
  // but not a usable URI, so it is kept in Notes as a secret and not made a custom field.
  EXPECT_EQ(rows[0].at("Notes"), "a\r\nb\r\notp (secret): otpauth://x");  // no URI of a one-time password
  EXPECT_EQ(PathOf(vault_.passwordCategories, rows[0].at("Category")), "Internet/Shops");
  // Empty columns leave their fields null. Icon and the two times are not taken over, not even
  // into Notes: the icon "0" of this row shows up nowhere.
  EXPECT_EQ(rows[1], (RowTexts{{"Description", "Top"}, {"Category", "0"}}));
}

TEST_F(ImportTest, CategoriesAreFoundBeforeMade) {
  // The vault already has Internet at the top level, with an ID that does not start the count at
  // 1, so that a category found can be told from one made anew.
  vault_.passwordCategories.Append();
  vault_.passwordCategories.FieldByName("ID").SetAsInteger(7);
  vault_.passwordCategories.FieldByName("Description").SetAsString("Internet");
  vault_.passwordCategories.FieldByName("Parent").SetAsInteger(0);
  vault_.passwordCategories.Post();
  const ImportReport report = Import(ImportFormat::KeePassXml, Fixture("keepass.xml"));
  EXPECT_EQ(report.categoriesMade, 1u);  // Shops, inside the Internet the vault had
  const std::vector<RowTexts> categories = Rows(vault_.passwordCategories);
  ASSERT_EQ(categories.size(), 2u);
  // Shops gets the next ID after the 7 in use and has the existing Internet as its parent. A
  // second Internet would have made three rows here.
  EXPECT_EQ(categories[1], (RowTexts{{"ID", "8"}, {"Description", "Shops"}, {"Parent", "7"}}));
}

// The lossless rule: what does not fit is refused (secrets) or kept whole in Notes, and said.
TEST_F(ImportTest, NothingIsCutOrChangedWithoutAWord) {
  // A format-2 vault holds every character and texts up to its limits: only past them is
  // anything refused, moved to Notes or cut, and each is said.
  const std::string overLimit(kMaxLineTextBytes + 1, 'p');
  // Three bytes past the limit. The last three differ from the rest, so the check of the row shows
  // that just the end is missing and that Notes have the whole text.
  const std::string longDescription = std::string(kMaxLineTextBytes, 'd') + "XYZ";
  const std::string cutTo =
      "Description cut to " + std::to_string(kMaxLineTextBytes) + " bytes; the whole text is in Notes";
  // Two rules are tried at the limit. A secret is never cut, since a shortened password is
  // useless: its entry is refused, or with keepInNotes the whole secret goes into Notes and the
  // field stays empty. A description is cut either way and kept whole in Notes. The limit counts
  // bytes: 4093 letters and a euro sign of three bytes are exactly 4096 and fit.
  const struct {
    const char* name;
    std::string description, password, notes;
    bool keepInNotes;
    bool imported;
    RowTexts row;           // the fields checked
    std::string reportWhy;  // the skip or the first change, "" for none
  } cases[] = {
      {"over-long secret",
       "A",
       overLimit,
       "",
       false,
       false,
       {},
       "the password is longer than " + std::to_string(kMaxLineTextBytes) + " bytes"},
      {"over-long secret kept",
       "A",
       overLimit,
       "n",
       true,
       true,
       {{"Password", ""}, {"Notes", "n\r\nPassword (secret): " + overLimit}},
       "the password is longer than " + std::to_string(kMaxLineTextBytes) +
           " bytes; it is kept in Notes as \"Password (secret): ...\""},
      {"secret outside Windows-1252",
       "A",
       "pa\u20bdss \U0001F511",
       "",
       false,
       true,
       {{"Password", "pa\u20bdss \U0001F511"}},
       ""},
      {"secret past the older formats' 60 characters",
       "A",
       std::string(61, 'p'),
       "",
       false,
       true,
       {{"Password", std::string(61, 'p')}},
       ""},
      {"secret exactly at the limit",
       "A",
       std::string(kMaxLineTextBytes - 3, 'p') + "\u20ac",
       "",
       false,
       true,
       {{"Password", std::string(kMaxLineTextBytes - 3, 'p') + "\u20ac"}},
       ""},
      {"over-long description",
       longDescription,
       "pw",
       "",
       false,
       true,
       {{"Description", std::string(kMaxLineTextBytes, 'd')}, {"Notes", "Description: " + longDescription}},
       cutTo},
      {"over-long description, keep-in-notes changes nothing more",
       longDescription,
       "pw",
       "",
       true,
       true,
       {{"Description", std::string(kMaxLineTextBytes, 'd')}, {"Notes", "Description: " + longDescription}},
       cutTo},
      {"notes outside Windows-1252",
       "A",
       "pw",
       "smile \U0001F600 \u0436",
       false,
       true,
       {{"Notes", "smile \U0001F600 \u0436"}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the row of the case before. Without this the vault would fill up from case to case and
    // the row counts below would be wrong.
    vault_.DropChanges();
    // The entry is built by hand and goes straight to ImportEntries, so the texts are exactly
    // those of the case and no reader has touched them.
    ImportedEntries entries;
    ImportedEntry& entry = entries.entries.emplace_back();
    entry.origin = "\"A\"";
    entry.description = c.description;
    entry.password = c.password;
    entry.notes = c.notes;
    const ImportReport report = ImportEntries(entries, vault_, ImportOptions{c.keepInNotes});
    EXPECT_EQ(report.imported, c.imported ? 1u : 0u);
    const std::vector<RowTexts> rows = Rows(vault_.passwordEntries);
    ASSERT_EQ(rows.size(), c.imported ? 1u : 0u);
    // A refused entry has no row, and its case lists no fields, so rows[0] is read only where a
    // row exists.
    for (const auto& [field, text] : c.row) {
      const auto it = rows[0].find(field);
      // A field left null is missing from the map and counts as "" here, which is how the case
      // with the secret in Notes checks that Password is empty.
      EXPECT_EQ(it == rows[0].end() ? "" : it->second, text) << field;
    }
    // An entry is reported in one place or the other: under skipped when it was refused, under
    // changed when it came in altered. A case without a reason expects no line at all.
    const std::vector<ReportLine>& lines = c.imported ? report.changed : report.skipped;
    if (c.reportWhy.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0].entry, "\"A\"");
      EXPECT_EQ(lines[0].why, c.reportWhy);
    }
  }
}

// Three cards cover the three outcomes: a number of one byte too many is refused like a password,
// a description of one byte too many is cut and kept whole in Notes, and texts past the older
// limits but within the present one come in whole.
TEST_F(ImportTest, CardNumberIsASecretAndCardTextsKeepTheFormatsLimits) {
  ImportedEntries entries;
  ImportedEntry& card = entries.entries.emplace_back();
  card.kind = ImportedEntry::Kind::Card;
  card.origin = "card";
  card.number = std::string(kMaxLineTextBytes + 1, '4');
  // The second card starts as a copy of the first and so has its kind and origin. Adding to the
  // vector can move its elements, which ends the use of the reference card here; the third card is
  // built apart and pushed at the end for the same reason.
  ImportedEntry& second = entries.entries.emplace_back(card);
  second.number = "4111";
  second.description = std::string(kMaxLineTextBytes + 1, 'c');
  ImportedEntry third;
  third.kind = ImportedEntry::Kind::Card;
  third.origin = "third card";
  third.number = std::string(26, '5');  // past the older formats' 25 characters: whole
  third.description = std::string(31, 'c');
  entries.entries.push_back(third);
  const ImportReport report = ImportEntries(entries, vault_, {});
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].why,
            "the card number is longer than " + std::to_string(kMaxLineTextBytes) + " bytes");
  const std::vector<RowTexts> rows = Rows(vault_.cardEntries);
  // Only the second and the third card have rows, so their indexes are one lower than in the list
  // that was imported.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("Description"), std::string(kMaxLineTextBytes, 'c'));
  EXPECT_EQ(rows[0].at("Notes"), "Description: " + std::string(kMaxLineTextBytes + 1, 'c'));
  EXPECT_EQ(rows[1].at("Number"), std::string(26, '5'));
  EXPECT_EQ(rows[1].at("Description"), std::string(31, 'c'));
  EXPECT_EQ(rows[1].count("Notes"), 0u);
}

}  // namespace
}  // namespace kelvane::interchange
