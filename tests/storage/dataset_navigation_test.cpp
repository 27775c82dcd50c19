// Navigation, bookmarks, filters, Locate and sort orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "storage/errors.h"
#include "storage/text_compare.h"

namespace kelvane {
namespace {

using testing::AddCategory;
using testing::AddEntry;
using testing::Column;
using Texts = std::vector<std::string>;

// These tests check which rows a table shows, in what order, and which one is current. A filter
// picks the visible rows and an index orders them; navigation, Locate and record numbers then work
// on that view. The current row is followed by identity, so it stays current when the order
// changes or when a post moves it. The four categories are in neither alphabetical order nor
// grouped by parent, and two differ in case alone, so a wrong order or comparison shows up. The
// last test compares the sort with a reference sort over random texts.
class CategoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeCategories(t);
    AddCategory(t, 2, "banana", 0);
    AddCategory(t, 3, "Apple", 2);
    AddCategory(t, 4, "cherry", 2);
    AddCategory(t, 5, "apple", 0);
  }
  LocalDataSet t;
};

TEST_F(CategoriesTest, FirstNextEofBofOverAllRows) {
  t.First();
  EXPECT_TRUE(t.Bof());
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(t.RecNo(), 1);
  t.Next();
  EXPECT_FALSE(t.Bof());
  t.Last();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 5);
  t.Next();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 5);  // stays on the last row
  t.Prior();
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 4);
  // Record numbers start at 1. Standing on the first row does not by itself set Bof here; the
  // Prior that finds nothing before it does.
  t.SetRecNo(1);
  t.Prior();
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(t.RecordCount(), 4);
}

TEST(EmptyTable, IsBothEofAndBof) {
  LocalDataSet t;
  testing::MakeCategories(t);
  t.First();
  EXPECT_TRUE(t.Eof());
  EXPECT_TRUE(t.Bof());
  EXPECT_TRUE(t.IsEmpty());
  // 0 means that there is no current row. Fields can still be read then, and give empty text.
  EXPECT_EQ(t.RecNo(), 0);
  EXPECT_EQ(t.FieldByName("ID").AsString(), "");
}

TEST_F(CategoriesTest, BookmarkReturnsToRowAfterOrderChanges) {
  t.Locate("ID", FieldValue::Integer(4));
  Bookmark b = t.GetBookmark();
  t.SetIndexFieldNames("Description");
  t.First();
  // The row with ID 4 is third in natural order and fourth by Description, so a bookmark holding a
  // position would lead to another row.
  t.GotoBookmark(b);
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 4);
  EXPECT_TRUE(t.BookmarkValid(b));
  // The bookmarked row is the current one, so this deletes it and its bookmark becomes invalid.
  t.Delete();
  EXPECT_FALSE(t.BookmarkValid(b));
  EXPECT_THROW(t.GotoBookmark(b), EDatabaseError);
  b = {};
  EXPECT_TRUE(b.IsEmpty());
}

TEST_F(CategoriesTest, FilterFormsSelectRowsOfTheNumber) {
  // Setting the text alone hides nothing; the rows are picked once SetFiltered turns it on. Later
  // texts take effect at once, because the filter is then on.
  t.SetFilter("Parent=2");
  t.SetFiltered(true);
  EXPECT_EQ(Column(t, "ID"), (Texts{"3", "4"}));
  t.SetFilter("Parent = 0");
  EXPECT_EQ(Column(t, "ID"), (Texts{"2", "5"}));
  t.SetFilter("  parent=   -1 ");
  EXPECT_EQ(t.RecordCount(), 0);
  // An empty text selects every row although the filter is still switched on.
  t.SetFilter("");
  EXPECT_EQ(t.RecordCount(), 4);
  t.SetFilter("Parent=2");
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 4);
}

TEST_F(CategoriesTest, UnsupportedFilterTextsAreRefusedAndKeepTheOldFilter) {
  t.SetFilter("Parent=2");
  t.SetFiltered(true);
  // Beside broken numbers and other operators this has ID=3, refused although the table has that
  // field, and a number beyond 32 bits. After each one the old text and its two rows must still be
  // in force.
  for (const char* bad : {"Parent", "Parent=", "Parent=x", "Parent=2 and ID=3", "ID=3", "Parent<2", "Parent==2",
                          "Description = 'a'", "Parent=99999999999", "Parent=2;"}) {
    EXPECT_THROW(t.SetFilter(bad), EDatabaseError) << bad;
    EXPECT_EQ(t.Filter(), "Parent=2");
    EXPECT_EQ(t.RecordCount(), 2) << bad;
  }
}

TEST(FilterOnMissingField, IsRefusedWhenApplied) {
  LocalDataSet t;
  testing::MakeCategories(t);
  t.SetFilter("Category = 1");  // the form is known, but categories have no such field
  // The text alone was accepted; the missing field is noticed when the filter is applied, and the
  // filter then stays off.
  EXPECT_THROW(t.SetFiltered(true), EDatabaseError);
  EXPECT_FALSE(t.Filtered());
}

TEST_F(CategoriesTest, PostedRowEntersAndLeavesTheFilteredView) {
  t.SetFilter("Parent=2");
  t.SetFiltered(true);
  AddCategory(t, 6, "date", 2);
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 6);  // the posted row is current
  AddCategory(t, 7, "elder", 0);  // posted but hidden by the filter
  EXPECT_EQ(t.RecordCount(), 3);
  t.Locate("ID", FieldValue::Integer(3));
  t.Edit();
  // Moves row 3 out of the filter's parent. It leaves the view at Post, so rows 4 and 6 remain;
  // row 7 was never visible.
  t.FieldByName("Parent").SetAsInteger(0);
  t.Post();
  EXPECT_EQ(Column(t, "ID"), (Texts{"4", "6"}));
}

TEST_F(CategoriesTest, LocateByIdAndByTextWithOrWithoutCase) {
  EXPECT_TRUE(t.Locate("ID", FieldValue::Integer(4)));
  EXPECT_EQ(t.FieldByName("Description").AsString(), "cherry");
  // The text 3 is matched against an integer field, and the field name without case.
  EXPECT_TRUE(t.Locate("id", FieldValue::Text("3")));
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 3);
  EXPECT_FALSE(t.Locate("ID", FieldValue::Integer(99)));
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 3);  // not found: stays
  // A text that cannot be a number finds nothing and does not throw, unlike an unknown field name.
  EXPECT_FALSE(t.Locate("ID", FieldValue::Text("x")));
  EXPECT_FALSE(t.Locate("Description", FieldValue::Text("APPLE")));
  EXPECT_TRUE(t.Locate("Description", FieldValue::Text("APPLE"), loCaseInsensitive));
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 3);  // the first in visible order
  EXPECT_THROW(t.Locate("Nope", FieldValue::Integer(1)), EDatabaseError);
}

TEST_F(CategoriesTest, LocateSearchesOnlyTheVisibleRows) {
  t.SetFilter("Parent=0");
  t.SetFiltered(true);
  EXPECT_FALSE(t.Locate("ID", FieldValue::Integer(3)));
  EXPECT_TRUE(t.Locate("ID", FieldValue::Integer(5)));
}

TEST(LocateUrl, MatchesCaseInsensitivelyIncludingAccentedLetters) {
  LocalDataSet t;
  testing::MakePasswords(t);
  AddEntry(t, "a", 0, "http://example.com/x");
  AddEntry(t, "b", 0, "http://\u00C9t\u00E9.fr");
  AddEntry(t, "c", 0, "http://\u0391\u03B8\u03AE\u03BD\u03B1.gr");  // Greek: beyond any code page
  EXPECT_TRUE(t.Locate("URL", FieldValue::Text("HTTP://EXAMPLE.COM/X"), loCaseInsensitive));
  EXPECT_EQ(t.FieldByName("Description").AsString(), "a");
  EXPECT_TRUE(t.Locate("URL", FieldValue::Text("http://\u00E9t\u00C9.FR"), loCaseInsensitive));
  EXPECT_EQ(t.FieldByName("Description").AsString(), "b");
  EXPECT_TRUE(
      t.Locate("URL", FieldValue::Text("HTTP://\u0391\u0398\u0389\u039D\u0391.GR"), loCaseInsensitive));
  EXPECT_EQ(t.FieldByName("Description").AsString(), "c");
  // Locate compares whole values: this text is just the beginning of the first row's URL.
  EXPECT_FALSE(t.Locate("URL", FieldValue::Text("http://example.com"), loCaseInsensitive));
}

TEST_F(CategoriesTest, IndexesSortAscendingAndDescendingIgnoringCaseThenBytes) {
  t.AddIndex("Description", "Description");
  t.SetIndexName("Description");
  // Apple and apple are equal without case, so their bytes decide: A is 0x41 and a is 0x61.
  EXPECT_EQ(Column(t, "Description"), (Texts{"Apple", "apple", "banana", "cherry"}));
  // Deleting the index in use also clears IndexName and returns the table to natural order.
  t.DeleteIndex("Description");
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(Column(t, "ID"), (Texts{"2", "3", "4", "5"}));  // natural order again
  t.AddIndex("Description", "Description", ixDescending);
  t.SetIndexName("description");
  // Descending reverses the byte comparison too, so apple now comes before Apple.
  EXPECT_EQ(Column(t, "Description"), (Texts{"cherry", "banana", "apple", "Apple"}));
}

TEST_F(CategoriesTest, EqualKeysKeepNaturalOrderInBothDirections) {
  AddCategory(t, 6, "x", 2);
  t.AddIndex("ByParent", "Parent");
  t.SetIndexName("ByParent");
  EXPECT_EQ(Column(t, "ID"), (Texts{"2", "5", "3", "4", "6"}));
  t.DeleteIndex("ByParent");
  t.AddIndex("ByParent", "Parent", ixDescending);
  t.SetIndexName("ByParent");
  // The groups change places, parent 2 before parent 0, but inside each the rows keep the order
  // they were added in. Reversing the ascending list would give 6, 4, 3, 5, 2 instead.
  EXPECT_EQ(Column(t, "ID"), (Texts{"3", "4", "6", "2", "5"}));
}

TEST_F(CategoriesTest, NullsSortFirstAndNumbersNumerically) {
  t.Append();
  t.FieldByName("ID").SetAsInteger(10);
  t.Post();  // Description and Parent null
  AddCategory(t, -1, "z", 0);
  t.SetIndexFieldNames("ID");
  // Compared as text, 10 would come before 2.
  EXPECT_EQ(Column(t, "ID"), (Texts{"-1", "2", "3", "4", "5", "10"}));
  t.SetIndexFieldNames("Description;ID");
  // Row 10 has no Description, and null sorts before every text.
  EXPECT_EQ(Column(t, "ID").front(), "10");
  EXPECT_EQ(t.IndexName(), "");
}

TEST_F(CategoriesTest, PostMovesTheRowWithinTheSortedOrderAndKeepsItCurrent) {
  t.SetIndexFieldNames("Description");
  t.Locate("ID", FieldValue::Integer(2));  // banana
  t.Edit();
  t.FieldByName("Description").SetAsString("aardvark");
  t.Post();
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 2);
  // The row was third as banana and is first as aardvark; the cursor goes with it.
  EXPECT_EQ(t.RecNo(), 1);
  EXPECT_EQ(Column(t, "Description"), (Texts{"aardvark", "Apple", "apple", "cherry"}));
}

TEST_F(CategoriesTest, IndexDefsFindClearAndErrors) {
  t.AddIndex("A", "Description");
  t.AddIndex("B", "Parent;ID", ixDescending);
  t.IndexDefs().Update();
  EXPECT_EQ(t.IndexDefs().Count(), 2);
  EXPECT_EQ(t.IndexDefs().Find("b").Fields, "Parent;ID");
  EXPECT_EQ(t.IndexDefs().IndexOf("C"), -1);
  EXPECT_THROW(t.IndexDefs().Find("C"), EDatabaseError);
  EXPECT_THROW(t.AddIndex("A", "ID"), EDatabaseError);
  EXPECT_THROW(t.AddIndex("C", "Nope"), EDatabaseError);
  EXPECT_THROW(t.SetIndexName("C"), EDatabaseError);
  EXPECT_THROW(t.DeleteIndex("C"), EDatabaseError);
  EXPECT_THROW(t.SetIndexFieldNames("Nope"), EDatabaseError);
  // The refused field list is not kept, so no order is in force.
  EXPECT_EQ(t.IndexFieldNames(), "");
  t.SetIndexName("B");
  // Clearing the definitions while B is in use also ends its order, and the rows are back in
  // natural order.
  t.IndexDefs().Clear();
  EXPECT_EQ(t.IndexDefs().Count(), 0);
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(Column(t, "ID"), (Texts{"2", "3", "4", "5"}));
}

TEST_F(CategoriesTest, ChangingTheIndexKeepsTheCurrentRow) {
  t.Locate("ID", FieldValue::Integer(4));
  t.SetIndexFieldNames("Description");
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 4);
  // Row 4 was third before the sort, so the record number changes while the row does not.
  EXPECT_EQ(t.RecNo(), 4);
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// The sort must agree with the documented collation for any data: texts sharing long prefixes,
// case variants, empty texts and nulls, in both directions.
TEST(IndexCollation, AgreesWithCollateTextOnRandomTexts) {
  ClientDataSet t;
  t.FieldDefs().Add("T", FieldType::ftString, 20);
  t.CreateDataSet();
  // The fixed seed gives the same rows in every run, so a failure can be repeated.
  std::mt19937 rng(7);
  // The last two letters are single bytes that form no complete UTF-8 sequence, so the order must
  // also hold for such text.
  const std::string alphabet = "aAbB\xE9\xC9 ";
  std::vector<std::pair<std::optional<std::string>, int>> rows;  // value, natural position
  for (int i = 0; i < 400; ++i) {
    std::optional<std::string> v;
    // About one row in ten stays null. The others share a prefix of 0 to 7 letters of abcdefg and
    // get up to 3 more characters.
    if (rng() % 10 != 0) {
      v = std::string("abcdefg").substr(0, rng() % 8);
      const std::size_t extra = rng() % 4;
      for (std::size_t k = 0; k < extra; ++k) *v += alphabet[rng() % alphabet.size()];
      if (rng() % 2) (*v)[0] = static_cast<char>(std::toupper(static_cast<unsigned char>((*v + "x")[0])));
    }
    t.Append();
    if (v) t.Fields(0).SetAsString(*v);
    t.Post();
    rows.emplace_back(v && !v->empty() ? v : std::nullopt, i);  // empty text stores as null
  }
  for (const bool descending : {false, true}) {
    auto expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
      // Null against text gives 0 - 1 = -1, so null comes first; two nulls are equal. CollateText
      // is asked only when both sides have a text.
      const int c = !a.first || !b.first ? (a.first ? 1 : 0) - (b.first ? 1 : 0) : CollateText(*a.first, *b.first);
      // Swapping the test instead of reversing the result keeps equal rows in natural order,
      // because stable_sort never exchanges them.
      return descending ? c > 0 : c < 0;
    });
    t.AddIndex(descending ? "D" : "A", "T", descending ? ixDescending : 0);
    t.SetIndexName(descending ? "D" : "A");
    std::vector<std::string> got, want;
    for (t.First(); !t.Eof(); t.Next()) got.push_back(t.Fields(0).AsString());
    for (const auto& e : expected) want.push_back(e.first.value_or(""));
    EXPECT_EQ(got, want) << (descending ? "descending" : "ascending");
    // Equal texts keep their natural order.
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The texts above cannot tell equal rows apart, so the row ids are compared as well. No row
      // is deleted here, and the ids match the loop counter i with which the rows were appended.
      ASSERT_EQ(t.RowIdAt(static_cast<int>(i)), static_cast<RowId>(expected[i].second));
    }
  }
}

}  // namespace
}  // namespace kelvane
