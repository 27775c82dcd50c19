/*
 * Checks the earlier versions that password and card entries keep in their History field: the text
 * they are stored as, and when posting an edit adds, trims or refuses one. Most tests edit the
 * current row of a vault in format 2, then parse the field and compare the versions, newest first.
 * The time of a version comes from a clock the fixture controls, so a test sets it before posting.
 * The rest cover turning a version back into a row, saving and reopening, and vaults in the older
 * format, where edits keep no versions.
 */
#include "storage/entry_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "storage/errors.h"
#include "vault_test_support.h"

namespace kelvane {

// Lets a failed comparison print a version as readable text. gtest finds it by argument-dependent
// lookup, which searches the type's namespace but not an unnamed one inside it, so it has to stand
// before that one opens.
void PrintTo(const EntryVersion& version, std::ostream* out) { *out << FormatEntryHistory({version}); }

namespace {

using testing::AddRow;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ScratchFolder;
using testing::Vault;

constexpr std::time_t kMidnight2024 = 1704067200;  // 2024-01-01T00:00:00Z

TEST(EntryHistoryCodec, KeepsVersionsAndTheirFieldOrder) {
  // Non-ASCII letters, quotes and a line break have to survive the escaping. The fields are
  // deliberately out of alphabetical order, so a codec that sorted them would fail the comparison.
  const std::vector<EntryVersion> versions = {
      {"2024-03-01T10:00:00Z",
       {{"Password", "пароль \"quoted\"\r\nline"}, {"Description", "Mail"}, {"Category", "3"}}},
      {"2023-12-31T23:59:59Z", {{"Description", "Mail"}}}};
  const std::string text = FormatEntryHistory(versions);
  EXPECT_THAT(text, HasSubstr(R"({"replaced":"2024-03-01T10:00:00Z","fields":{"Password":)"));
  EXPECT_EQ(ParseEntryHistory(text), versions);
  // No versions give an empty text, not an empty array, and the empty text reads back as no
  // versions.
  EXPECT_EQ(FormatEntryHistory({}), "");
  EXPECT_TRUE(ParseEntryHistory("").empty());
  EXPECT_EQ(UtcTimeText(kMidnight2024 + 61), "2024-01-01T00:01:01Z");
}

TEST(EntryHistoryCodec, RefusesWhatIsNoHistory) {
  // In turn: no array, an element that is no object, no JSON at all, fields missing, a time
  // without T and Z, a value that is not text, and an empty field name.
  for (const char* text : {"{}", "[1]", "not json", R"([{"replaced":"2024-01-01T00:00:00Z"}])",
                           R"([{"replaced":"2024-01-01 00:00:00","fields":{}}])",
                           R"([{"replaced":"2024-01-01T00:00:00Z","fields":{"Category":3}}])",
                           R"([{"replaced":"2024-01-01T00:00:00Z","fields":{"":"x"}}])"}) {
    EXPECT_THROW(ParseEntryHistory(text), EConvertError) << text;
  }
}

class EntryHistory : public ::testing::Test {
 protected:
  EntryHistory() {
    // The clock reads now at each call, so a test moves time by assigning to it. Both members are
    // set up before this body runs.
    vault.doc.SetHistoryClock([this] { return now; });
    AddRow(passwords(),
           {{"Description", "Mail"}, {"Password", "first"}, {"Account", "me"}, {"Category", "2"}});
  }
  LocalDataSet& passwords() { return vault.doc.passwordEntries; }
  // Works on the current row, which is the one added or edited last. The text is converted to the
  // field's type, so it serves dates as well.
  void EditField(LocalDataSet& table, const char* field, const std::string& text) {
    table.Edit();
    table.FieldByName(field).SetAsString(text);
    table.Post();
  }
  // Reads the current row only, and throws EConvertError if the field holds something that is no
  // history.
  std::vector<EntryVersion> Versions(LocalDataSet& table) {
    return ParseEntryHistory(table.FieldByName("History").AsString());
  }

  Vault vault{VaultFormat::Format2};
  std::time_t now = kMidnight2024;
};

TEST_F(EntryHistory, AnEditKeepsThePreviousValuesReplacedAtTheClocksTime) {
  // The version carries the moment it was replaced, not the one it was written: 3600 seconds after
  // midnight gives 01:00:00.
  now = kMidnight2024 + 3600;
  EditField(passwords(), "Password", "second");
  // Only the four fields that had a value are listed; empty ones such as URL, and the history
  // itself, are left out.
  EXPECT_THAT(Versions(passwords()),
              ElementsAre(EntryVersion{
                  "2024-01-01T01:00:00Z",
                  {{"Description", "Mail"}, {"Password", "first"}, {"Account", "me"}, {"Category", "2"}}}));
  EXPECT_EQ(passwords().FieldByName("Password").AsString(), "second");

  // Undo takes the version back with the change.
  ASSERT_TRUE(passwords().UndoLastChange(true));
  EXPECT_TRUE(passwords().FieldByName("History").IsNull());
}

TEST_F(EntryHistory, PostsThatChangeNothingOrOnlyLastAccessedKeepNone) {
  // What counts is whether a value differs at the post, not whether a field was assigned.
  passwords().Edit();
  passwords().FieldByName("Password").SetAsString("first");  // the same value again
  passwords().Post();
  passwords().Edit();
  passwords().Post();
  EditField(passwords(), "LastAccessed", "2024-05-01");  // opening the site stamps it
  EXPECT_TRUE(passwords().FieldByName("History").IsNull());
  // An insertion has no previous values.
  AddRow(passwords(), {{"Description", "Bank"}});
  EXPECT_TRUE(passwords().FieldByName("History").IsNull());
}

TEST_F(EntryHistory, KeepsTheNewestTenUnlessToldOtherwise) {
  // Edit n replaces what edit n - 1 wrote, so the first edit keeps "first" and the eleventh keeps
  // "p10". That makes eleven versions, one too many.
  for (int edit = 1; edit <= 11; ++edit) {
    now = kMidnight2024 + edit;
    EditField(passwords(), "Password", "p" + std::to_string(edit));
  }
  std::vector<EntryVersion> versions = Versions(passwords());
  ASSERT_EQ(versions.size(), 10u);
  EXPECT_EQ(versions.front().replaced, "2024-01-01T00:00:11Z");
  // Description is field 0 of a version and Password field 1.
  EXPECT_EQ(versions.front().fields[1], (std::pair<std::string, std::string>{"Password", "p10"}));
  EXPECT_EQ(versions.back().fields[1], (std::pair<std::string, std::string>{"Password", "p1"}))
      << "the oldest, first, went";

  vault.doc.SetHistoryDepth(3);
  // A new depth takes effect at the next post: ten versions and a new one are cut to three.
  EditField(passwords(), "Password", "p12");
  EXPECT_EQ(Versions(passwords()).size(), 3u);
  vault.doc.SetHistoryDepth(0);
  // With depth 0 this post also drops the three versions kept so far, and the field becomes null.
  EditField(passwords(), "Password", "p13");
  EXPECT_TRUE(passwords().FieldByName("History").IsNull()) << "0 keeps none";
  EXPECT_THROW(vault.doc.SetHistoryDepth(-1), Exception);
}

TEST_F(EntryHistory, OlderVersionsGoFirstPastTheMemoLimitAndOneThatCannotFitIsRefused) {
  // Each text is 400 KiB. A version holds the notes that were replaced, so after three edits the
  // history has b, a and the entry without notes, about 800 KiB.
  const std::string a(400 * 1024, 'a'), b(400 * 1024, 'b'), c(400 * 1024, 'c');
  EditField(passwords(), "Notes", a);
  EditField(passwords(), "Notes", b);
  EditField(passwords(), "Notes", c);
  ASSERT_EQ(Versions(passwords()).size(), 3u);
  EditField(passwords(), "Notes", "short");  // four would not fit, nor three: the two oldest go
  std::vector<EntryVersion> versions = Versions(passwords());
  ASSERT_EQ(versions.size(), 2u);
  // Notes is the last field of these versions, so back() reads it.
  EXPECT_EQ(versions[0].fields.back().second, c);
  EXPECT_EQ(versions[1].fields.back().second, b);
  EXPECT_LE(passwords().FieldByName("History").AsString().size(), kMaxNotesBytes);

  // Notes whose escaped form alone passes the limit: the edit after them cannot keep them.
  EditField(passwords(), "Notes", std::string(kMaxNotesBytes - 10, '\x01'));
  passwords().Edit();
  passwords().FieldByName("Password").SetAsString("changed");
  // Caught by hand, not with EXPECT_THROW, because the message has to name the entry.
  try {
    passwords().Post();
    FAIL() << "posted";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("password entry \"Mail\""));
  }
  EXPECT_EQ(passwords().State(), dsEdit) << "the edit stays, nothing lost";
  passwords().Cancel();
  EXPECT_EQ(passwords().FieldByName("Password").AsString(), "first");
}

TEST_F(EntryHistory, CardEntriesKeepVersionsToo) {
  AddRow(vault.doc.cardEntries, {{"Description", "Visa"}, {"Number", "4111"}, {"SecurityCode", "123"}});
  EditField(vault.doc.cardEntries, "SecurityCode", "456");
  const std::vector<EntryVersion> versions = Versions(vault.doc.cardEntries);
  ASSERT_EQ(versions.size(), 1u);
  // Asks for these three fields and allows others, as a card row may carry more values than the
  // test set.
  EXPECT_THAT(versions[0].fields,
              ::testing::IsSupersetOf({std::pair<std::string, std::string>{"Number", "4111"},
                                       {"Description", "Visa"},
                                       {"SecurityCode", "123"}}));
}

TEST_F(EntryHistory, RowOfVersionGivesItsValuesAndKeepsTheCurrentHistory) {
  EditField(passwords(), "Account", "you");
  const std::vector<EntryVersion> versions = Versions(passwords());
  const FieldDefs& fields = passwords().StoreFields();
  // Collects the values by field number, so that Index() finds the same field in this row and in
  // the one built from the version.
  Row current;
  for (int f = 0; f < passwords().FieldCount(); ++f) current.push_back(passwords().Fields(f).Value());
  const Row row = RowOfVersion(fields, versions[0], current);
  EXPECT_EQ(row[static_cast<std::size_t>(passwords().FieldByName("Account").Index())].AsText(), "me");
  // Versions hold texts, so the "2" has to be converted back to the integer the field stores.
  EXPECT_EQ(row[static_cast<std::size_t>(passwords().FieldByName("Category").Index())].AsInteger(), 2);
  EXPECT_TRUE(row[static_cast<std::size_t>(passwords().FieldByName("URL").Index())].IsNull());
  EXPECT_EQ(row[static_cast<std::size_t>(passwords().FieldByName("History").Index())],
            current[static_cast<std::size_t>(passwords().FieldByName("History").Index())]);
  // A text that does not fit the type of its field makes the whole version fail; it is not
  // replaced by null.
  EXPECT_THROW(
      RowOfVersion(fields, EntryVersion{"2024-01-01T00:00:00Z", {{"LastAccessed", "no date"}}}, current),
      EConvertError);
}

TEST_F(EntryHistory, FormatTwoKeepsItAndTheOlderFormatsNameItAsLost) {
  EditField(passwords(), "Password", "second");
  EditField(passwords(), "Password", "third");
  EXPECT_THAT(
      vault.doc.OldFormatLosses(VaultFormat::Compatible),
      ElementsAre(
          "password entry \"Mail\": its 2 earlier versions (History) are kept only in vault format 2"));
  ScratchFolder dir;
  vault.doc.SaveToFile(dir / "v.kv");
  const std::string saved = passwords().FieldByName("History").AsString();
  Vault again{VaultFormat::Format2};
  again.doc.OpenFile(dir / "v.kv");
  // Compares the raw text, so times, order and escapes all have to come back from the file
  // unchanged.
  EXPECT_EQ(again.doc.passwordEntries.FieldByName("History").AsString(), saved);
}

TEST(EntryHistoryOlderFormat, AVaultKeptInAnOlderFormatKeepsNoVersions) {
  Vault vault{VaultFormat::Compatible};
  AddRow(vault.doc.passwordEntries, {{"Description", "Mail"}, {"Password", "first"}});
  vault.doc.passwordEntries.Edit();
  vault.doc.passwordEntries.FieldByName("Password").SetAsString("second");
  vault.doc.passwordEntries.Post();
  // A version kept here would be a loss for the older format, and an ordinary edit would then
  // stand in the way of saving in it.
  EXPECT_TRUE(vault.doc.passwordEntries.FieldByName("History").IsNull());
  EXPECT_TRUE(vault.doc.OldFormatLosses(VaultFormat::Compatible).empty())
      << "its first edit does not move it to format 2";
}

}  // namespace
}  // namespace kelvane
