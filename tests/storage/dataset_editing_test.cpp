// Structure, editing states, events and the value rules of fields.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "dataset_fixture.h"
#include "storage/day_number.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

using testing::AddCategory;
using testing::Column;
using ::testing::HasSubstr;

// These tests pin down how a table gets its structure, how it moves between browsing, editing and
// inserting, and what its fields accept. A structure comes from field definitions or field items
// and takes effect when the table is created, opened or restructured. Values can be set after Edit
// or Append, and count as a change once Post succeeds; Cancel drops them. The later tests set
// fields of a single new row and check conversions, limits and nulls, and that a refused value
// leaves the old one in place.
TEST(LocalDataSetStructure, NewTableHasOnlyHolderAndNoRows) {
  LocalDataSet t;
  EXPECT_TRUE(t.Active());
  ASSERT_EQ(t.FieldCount(), 1);
  EXPECT_EQ(t.Fields(0).FieldName(), "Holder");
  EXPECT_EQ(t.Fields(0).DataType(), FieldType::ftInteger);
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.FieldItems().Count(), 0);
}

TEST(LocalDataSetStructure, RestructureEmptiesTableAndTakesFieldItemsInOrder) {
  LocalDataSet t;
  testing::MakePasswords(t);
  testing::AddEntry(t, "a", 0);
  // The added item does not touch the open table; Restructure builds the fields anew from the
  // list, so Extra comes last, after the 16 password fields.
  t.FieldItems().Add("Extra", FieldType::ftString, 5, true);
  t.Restructure();
  EXPECT_TRUE(t.Active());
  EXPECT_EQ(t.RecordCount(), 0);
  // Restructure drops the record of changes along with the rows, so the entry added above is not
  // left as a pending insertion.
  EXPECT_EQ(t.ChangeCount(), 0);
  ASSERT_EQ(t.FieldCount(), 17);
  const std::vector<std::string> names = {
      "Description", "Password", "CustomerID",  "LastAccessed", "URL",  "User1",
      "User2",       "Account",  "Category",    "Notes",        "UUID", "Tags",
      "Expires",     "Fields",   "Attachments", "History",      "Extra"};
  for (int i = 0; i < t.FieldCount(); ++i) EXPECT_EQ(t.Fields(i).FieldName(), names[static_cast<std::size_t>(i)]);
  EXPECT_EQ(t.FieldByName("URL").Size(), 120);
  EXPECT_EQ(t.FieldByName("LastAccessed").DataType(), FieldType::ftDate);
  EXPECT_EQ(t.FieldByName("Notes").DataType(), FieldType::ftMemo);
  EXPECT_TRUE(t.FieldByName("Extra").Required());
  EXPECT_EQ(t.FieldDefs().Count(), 17);
}

TEST(LocalDataSetStructure, RestructureWithoutFieldItemsFailsAndLeavesTableClosed) {
  LocalDataSet t;
  // The new table was open with its Holder field. The failed call does not go back to that state
  // but leaves the table closed.
  EXPECT_THROW(t.Restructure(), EDatabaseError);
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.State(), dsInactive);
}

TEST(LocalDataSetStructure, VaultFieldListsMatchTheirTables) {
  LocalDataSet cards;
  DefineCardFields(cards.FieldItems());
  cards.Loaded();
  // Name and declared size of each field in table order. The order is part of the check, since the
  // loop below compares by position.
  const std::vector<std::pair<std::string, int>> expected = {{"Number", 25},
                                                             {"Expiration", 12},
                                                             {"Description", 30},
                                                             {"CustSvcPhone", 15},
                                                             {"User1", 20},
                                                             {"User2", 20},
                                                             {"Notes", 10},
                                                             {"Pin", 12},
                                                             {"Category", 0},
                                                             // only format 2 keeps these
                                                             {"UUID", 255},
                                                             {"Tags", 0},
                                                             {"Expires", 0},
                                                             {"Fields", 0},
                                                             {"CardHolder", 255},
                                                             {"SecurityCode", 255},
                                                             {"Attachments", 0},
                                                             {"History", 0}};
  ASSERT_EQ(cards.FieldCount(), 17);
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(cards.Fields(i).FieldName(), expected[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(cards.Fields(i).Size(), expected[static_cast<std::size_t>(i)].second);
  }
  EXPECT_EQ(cards.FieldByName("Notes").DataType(), FieldType::ftMemo);
  EXPECT_EQ(cards.FieldByName("Category").DataType(), FieldType::ftInteger);

  LocalDataSet cats;
  testing::MakeCategories(cats);
  ASSERT_EQ(cats.FieldCount(), 4);
  EXPECT_EQ(cats.Fields(1).FieldName(), "Description");
  EXPECT_EQ(cats.Fields(1).Size(), 60);
}

TEST(ClientDataSetStructure, CreateRejectsDuplicateNamesAndBadWidths) {
  ClientDataSet t;
  t.FieldDefs().Add("A", FieldType::ftInteger);
  // Field names are compared without case, so this is a second A.
  t.FieldDefs().Add("a", FieldType::ftString, 5);
  EXPECT_THROW(t.CreateDataSet(), EDatabaseError);
  // Clears the repeated name, so that the zero width of the text field is the one reason left for
  // the second refusal.
  t.FieldDefs().Clear();
  t.FieldDefs().Add("T", FieldType::ftString, 0);
  EXPECT_THROW(t.CreateDataSet(), EDatabaseError);
  EXPECT_FALSE(t.Active());
}

TEST(ClientDataSetStructure, OpenAndCloseFireEventsAndCloseKeepsNothing) {
  ClientDataSet t;
  std::vector<std::string> events;
  t.AfterOpen = [&](ClientDataSet&) { events.push_back("open"); };
  t.AfterClose = [&](ClientDataSet&) { events.push_back("close"); };
  t.FieldDefs().Add("ID", FieldType::ftInteger);
  // Opening a closed table that has definitions creates it from them, without a call of
  // CreateDataSet.
  t.Open();
  t.Open();  // already open: nothing
  t.Append();
  t.FieldByName("ID").SetAsInteger(1);
  t.Post();
  t.Close();
  t.Close();
  EXPECT_EQ(events, (std::vector<std::string>{"open", "close"}));
  EXPECT_EQ(t.State(), dsInactive);
  EXPECT_EQ(t.ChangeCount(), 0);
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.FindField("ID"), nullptr);
  EXPECT_THROW(t.First(), EDatabaseError);
  // The definitions outlive Close, so the table can be opened again, but the row posted before is
  // gone. The events were compared above, so this second opening is not among them.
  t.SetActive(true);
  EXPECT_EQ(t.RecordCount(), 0);
}

// Logs the events of a category table in the order they fire. The handlers are set after the table
// is made, so its creation leaves no entry. The new-row handler fills Parent with 7, which lets
// the tests tell a handler's value from a user's.
class EditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeCategories(t);
    t.AfterPost = [this](ClientDataSet&) { events.push_back("post"); };
    t.AfterDelete = [this](ClientDataSet&) { events.push_back("delete"); };
    t.OnNewRecord = [this](ClientDataSet& d) {
      events.push_back("new");
      d.FieldByName("Parent").SetAsInteger(7);
    };
  }
  LocalDataSet t;
  std::vector<std::string> events;
};

TEST_F(EditingTest, StatesAndEventsThroughInsertEditPostCancelDelete) {
  EXPECT_EQ(t.State(), dsBrowse);
  t.Insert();
  EXPECT_EQ(t.State(), dsInsert);
  EXPECT_EQ(t.FieldByName("Parent").AsInteger(), 7);  // from the new-row handler
  EXPECT_FALSE(t.Modified());                         // the handler's values do not count
  t.FieldByName("ID").SetAsInteger(2);
  EXPECT_TRUE(t.Modified());
  t.Post();
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.RecordCount(), 1);

  t.Edit();
  EXPECT_EQ(t.State(), dsEdit);
  t.FieldByName("Description").SetAsString("changed");
  t.Cancel();
  // Description was never set in the posted row, so Cancel brings back null, which reads as empty
  // text.
  EXPECT_EQ(t.FieldByName("Description").AsString(), "");
  // The one change is the posted insertion; a cancelled edit adds none.
  EXPECT_EQ(t.ChangeCount(), 1);

  t.Delete();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{"new", "post", "delete"}));
  // The deletion counts beside the insertion of the same row: the two do not cancel out.
  EXPECT_EQ(t.ChangeCount(), 2);
}

TEST_F(EditingTest, EditOnEmptyTableStartsInsertion) {
  // There is no row to edit, so Edit behaves as Insert and the new-row handler runs.
  t.Edit();
  EXPECT_EQ(t.State(), dsInsert);
  EXPECT_EQ(events, std::vector<std::string>{"new"});
}

TEST_F(EditingTest, SettingFieldsOutsideEditFails) {
  AddCategory(t, 2, "x", 0);
  EXPECT_THROW(t.FieldByName("ID").SetAsInteger(3), EDatabaseError);
}

TEST_F(EditingTest, DeleteOnEmptyTableFailsAndDeleteWhileInsertingCancels) {
  EXPECT_THROW(t.Delete(), EDatabaseError);
  t.Append();
  // The row was never posted, so this drops it without a delete event's worth of change: the count
  // stays 0.
  t.Delete();
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.ChangeCount(), 0);
}

TEST_F(EditingTest, NavigationPostsChangedEditAndDropsUnchangedInsert) {
  AddCategory(t, 2, "a", 0);
  AddCategory(t, 3, "b", 0);
  t.First();
  t.Edit();
  t.FieldByName("Description").SetAsString("A");
  t.Next();  // posts
  // Two insertions by AddCategory and the edit that Next posted make 3.
  EXPECT_EQ(t.ChangeCount(), 3);
  t.Append();  // only the handler's value
  t.First();   // dropped
  EXPECT_EQ(t.RecordCount(), 2);
  EXPECT_EQ(Column(t, "Description"), (std::vector<std::string>{"A", "b"}));
}

TEST_F(EditingTest, RequiredFieldMustHaveAValue) {
  ClientDataSet r;
  r.FieldDefs().Add("Name", FieldType::ftString, 10, true);
  r.CreateDataSet();
  r.Append();
  EXPECT_THROW(r.Post(), EDatabaseError);
  // The failed Post keeps the row in insertion, so the missing value can be filled in and Post
  // called again, as the next lines do.
  EXPECT_EQ(r.State(), dsInsert);
  r.FieldByName("Name").SetAsString("x");
  r.Post();
  EXPECT_EQ(r.RecordCount(), 1);
}

TEST_F(EditingTest, FieldLookupIgnoresCaseAndUnknownNamesFail) {
  // Compares addresses: both ways must lead to the same field object, not to an equal copy.
  EXPECT_EQ(&t.FieldByName("description"), &t.Fields(1));
  EXPECT_EQ(t.FindField("nope"), nullptr);
  try {
    t.FieldByName("nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("'nope'"), std::string::npos);
  }
  // Categories have four fields, at 0 to 3, so 4 is the first position past the end.
  EXPECT_THROW(t.Fields(4), EDatabaseError);
}

// One field of each kind in a table that SetUp leaves in insertion, so the tests can set values at
// once. The widths 60 and 10 are far from the real limits, which is what the test of long texts
// relies on.
class FieldValueRules : public ::testing::Test {
 protected:
  void SetUp() override {
    t.FieldDefs().Add("S", FieldType::ftString, 60);
    t.FieldDefs().Add("I", FieldType::ftInteger);
    t.FieldDefs().Add("D", FieldType::ftDate);
    t.FieldDefs().Add("M", FieldType::ftMemo, 10);
    t.CreateDataSet();
    t.Append();
  }
  ClientDataSet t;
};

TEST_F(FieldValueRules, NullsReadAsEmptyTextAndZero) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(t.Fields(i).IsNull());
    EXPECT_EQ(t.Fields(i).AsString(), "");
  }
  EXPECT_EQ(t.FieldByName("I").AsInteger(), 0);
  // A null text reads as 0, while a text that is no number throws when read as an integer.
  EXPECT_EQ(t.FieldByName("S").AsInteger(), 0);
}

// No text is cut: past its width it is kept whole, up to the vault's limit, and refused beyond.
TEST_F(FieldValueRules, TextIsNeverCutAndRefusedPastItsLimit) {
  // The longest texts that are still accepted. Both constants count bytes, not characters.
  const std::string atLine(kMaxLineTextBytes, 'x'), atNotes(kMaxNotesBytes, 'n');
  t.FieldByName("S").SetAsString(atLine);
  t.FieldByName("M").SetAsString(atNotes);
  t.Post();
  EXPECT_EQ(t.FieldByName("S").AsString(), atLine);
  EXPECT_EQ(t.FieldByName("M").AsString(), atNotes);

  // Post ended the insertion, and without Edit the assignments below would fail for being outside
  // an edit, not for their length.
  t.Edit();
  // One byte over each limit. The message must name the field and its limit, so a user can tell
  // which text to shorten.
  for (const auto& [name, limit] : {std::pair{"S", kMaxLineTextBytes}, std::pair{"M", kMaxNotesBytes}}) {
    try {
      t.FieldByName(name).SetAsString(std::string(limit + 1, 'y'));
      ADD_FAILURE() << name << ": not refused";
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("field '") + name + "'"));
      EXPECT_THAT(e.what(), HasSubstr("at most " + std::to_string(limit) + " bytes"));
    }
  }
  EXPECT_EQ(t.FieldByName("S").AsString(), atLine) << "the refused value changed nothing";
}

TEST_F(FieldValueRules, EmptyTextMakesAnyFieldNull) {
  auto& i = t.FieldByName("I");
  i.SetAsInteger(5);
  // Empty text is not tried as a number, so it raises no conversion error and clears the field.
  i.SetAsString("");
  EXPECT_TRUE(i.IsNull());
  t.FieldByName("S").SetAsString("");
  EXPECT_TRUE(t.FieldByName("S").IsNull());
}

TEST_F(FieldValueRules, IntegerFieldTakesDecimalTextOnly) {
  auto& i = t.FieldByName("I");
  i.SetAsString("-42");
  EXPECT_EQ(i.AsInteger(), -42);
  EXPECT_EQ(i.AsString(), "-42");
  // Refused in turn: letters, a number with a tail, a fraction, a value beyond 32 bits, and a
  // leading blank.
  for (const char* bad : {"abc", "12x", "1.5", "99999999999", " 7"}) {
    try {
      i.SetAsString(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
  EXPECT_EQ(i.AsInteger(), -42);  // a refused text changes nothing
}

TEST_F(FieldValueRules, IntegerIntoTextAndTextNumberOutOfText) {
  auto& s = t.FieldByName("S");
  s.SetAsInteger(12);
  EXPECT_EQ(s.AsString(), "12");
  EXPECT_EQ(s.AsInteger(), 12);
  // Storing the word is fine in a text field; the conversion fails when it is read as an integer.
  s.SetAsString("twelve");
  EXPECT_THROW(s.AsInteger(), EConvertError);
}

TEST_F(FieldValueRules, DatesAreDayNumbersWrittenYearMonthDay) {
  auto& d = t.FieldByName("D");
  d.SetAsString("2000-01-01");
  // Day 1 is 0001-01-01, as the last check of this test shows, and the days are counted on from
  // there without a gap.
  EXPECT_EQ(d.AsInteger(), 730120);
  d.SetAsInteger(693594);
  EXPECT_EQ(d.AsString(), "1899-12-30");
  EXPECT_THROW(d.SetAsString("2001-02-29"), EConvertError);
  EXPECT_THROW(d.SetAsString("1/1/2000"), EConvertError);
  EXPECT_EQ(DayNumberFromDate(1, 1, 1), 1);
}

// Every day number a file can hold has a text that reads back as the same day (rows pass between
// tables as text): years 0001-9999 as YYYY-MM-DD, others with a sign and six or more digits.
TEST_F(FieldValueRules, EveryDayNumberHasATextThatReadsBack) {
  auto& d = t.FieldByName("D");
  // The pairs sit on both sides of each change of form. Day 0 is the last day of year 0, a leap
  // year of 366 days, so that year starts at -365 and -366 falls into year -1. Day 3652059 is the
  // last one with a four-digit year. The outer two are the ends of the 32-bit range.
  const std::vector<std::pair<std::int32_t, std::string>> days = {
      {std::numeric_limits<std::int32_t>::min(), "-5879610-06-22"},
      {-366, "-000001-12-31"},
      {-365, "+000000-01-01"},
      {0, "+000000-12-31"},
      {1, "0001-01-01"},
      {3652059, "9999-12-31"},
      {3652060, "+010000-01-01"},
      {std::numeric_limits<std::int32_t>::max(), "+5879611-07-11"}};
  for (const auto& [day, text] : days) {
    d.SetAsInteger(day);
    EXPECT_EQ(d.AsString(), text);
    d.SetAsString(text);
    EXPECT_EQ(d.AsInteger(), day) << text;
  }
  d.SetAsString("+002024-02-29");
  EXPECT_EQ(d.AsString(), "2024-02-29") << "an expanded year inside 1-9999 is the same day";
  // Among these are five-digit years with and without a sign, a negative year zero, a day that the
  // year 2023 lacks and a month of one digit. The two years in the millions are one day beyond
  // either end of the 32-bit range.
  for (const char* bad : {"0000-12-31", "10000-01-01", "+10000-01-01", "-000000-01-01", "+0100000-01-01x",
                          "+5879611-07-12", "-5879610-06-21", "+002023-02-29", "2024-1-01", "++00001-01-01"}) {
    EXPECT_THROW(d.SetAsString(bad), EConvertError) << bad;
  }
}

TEST_F(FieldValueRules, VariantKeepsTheKind) {
  // The field's type decides the kind that is kept: text 8 becomes an integer here, and the
  // integer 9 becomes text below. A default FieldValue is null.
  t.FieldByName("I").SetAsVariant(FieldValue::Text("8"));
  EXPECT_EQ(t.FieldByName("I").AsVariant(), FieldValue::Integer(8));
  t.FieldByName("S").SetAsVariant(FieldValue::Integer(9));
  EXPECT_EQ(t.FieldByName("S").AsVariant(), FieldValue::Text("9"));
  t.FieldByName("S").SetAsVariant(FieldValue());
  EXPECT_TRUE(t.FieldByName("S").IsNull());
}

}  // namespace
}  // namespace kelvane
