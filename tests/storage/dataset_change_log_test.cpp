// The change log: counting, merging and taking changes back one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "storage/data_source.h"

namespace kelvane {
namespace {

using testing::AddCategory;
using testing::Column;
using Texts = std::vector<std::string>;

// Three rows with IDs 2, 3 and 4. The merge at the end of SetUp empties the log, so counts in the
// tests start at 0 and undo cannot reach these rows.
class ChangeLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeCategories(t);
    AddCategory(t, 2, "a", 0);
    AddCategory(t, 3, "b", 0);
    AddCategory(t, 4, "c", 0);
    t.MergeChangeLog();
  }
  LocalDataSet t;
};

TEST_F(ChangeLogTest, UndoTakesBackInsertEditAndDeleteInReverseOrder) {
  AddCategory(t, 5, "d", 0);
  t.Locate("ID", FieldValue::Integer(2));
  t.Edit();
  t.FieldByName("Description").SetAsString("A");
  t.Post();
  t.Locate("ID", FieldValue::Integer(3));
  t.Delete();
  EXPECT_EQ(t.ChangeCount(), 3);

  // Moving to another row first shows that undo itself makes the restored row current.
  t.First();
  ASSERT_TRUE(t.UndoLastChange(true));  // the delete
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 3);  // the row it concerns is current
  EXPECT_EQ(t.RecordCount(), 4);

  t.Last();
  ASSERT_TRUE(t.UndoLastChange(true));  // the edit
  EXPECT_EQ(t.FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(t.FieldByName("Description").AsString(), "a");

  ASSERT_TRUE(t.UndoLastChange(true));  // the insert
  EXPECT_EQ(Column(t, "ID"), (Texts{"2", "3", "4"}));
  EXPECT_EQ(t.ChangeCount(), 0);
  // Three undos have emptied the log, and undo on an empty log reports false instead of throwing.
  EXPECT_FALSE(t.UndoLastChange(true));
}

TEST_F(ChangeLogTest, UndoCannotGoBehindAMerge) {
  t.First();
  t.Delete();
  t.MergeChangeLog();
  EXPECT_EQ(t.ChangeCount(), 0);
  EXPECT_FALSE(t.UndoLastChange(true));
  EXPECT_EQ(t.RecordCount(), 2);
}

TEST_F(ChangeLogTest, DeletedRowComesBackInItsNaturalPlace) {
  t.Locate("ID", FieldValue::Integer(3));
  t.Delete();
  t.UndoLastChange(true);
  EXPECT_EQ(Column(t, "ID"), (Texts{"2", "3", "4"}));
}

TEST_F(ChangeLogTest, UndoWhileEditingDropsTheEditFirst) {
  t.Locate("ID", FieldValue::Integer(4));
  t.Edit();
  t.FieldByName("Description").SetAsString("x");
  // The log is empty after SetUp's merge, so there is nothing to take back, yet the unposted edit
  // is still given up.
  EXPECT_FALSE(t.UndoLastChange(true));
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.FieldByName("Description").AsString(), "c");
}

TEST_F(ChangeLogTest, MergePostsAChangedEditAndDropsAnUnchangedInsert) {
  t.First();
  t.Edit();
  t.FieldByName("Description").SetAsString("changed");
  t.MergeChangeLog();
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.ChangeCount(), 0);
  EXPECT_EQ(t.FieldByName("Description").AsString(), "changed");

  // A value set by this handler does not mark the row as modified, so the merge drops the appended
  // row and the count stays 3.
  t.OnNewRecord = [](ClientDataSet& d) { d.FieldByName("Parent").SetAsInteger(9); };
  t.Append();
  t.MergeChangeLog();
  EXPECT_EQ(t.RecordCount(), 3);
}

TEST_F(ChangeLogTest, EachPostedEditCountsAndUndoesSeparately) {
  t.First();
  for (const char* text : {"x", "y"}) {
    t.Edit();
    t.FieldByName("Description").SetAsString(text);
    t.Post();
  }
  // Two posts to the same row are two log entries, not one combined entry. One undo therefore goes
  // from "y" to "x", not back to "a".
  EXPECT_EQ(t.ChangeCount(), 2);
  t.UndoLastChange(true);
  EXPECT_EQ(t.FieldByName("Description").AsString(), "x");
}

TEST_F(ChangeLogTest, UndoOfAnEditMovesTheRowBackInASortedView) {
  t.SetIndexFieldNames("Description");
  t.First();  // a
  t.Edit();
  t.FieldByName("Description").SetAsString("z");
  t.Post();
  EXPECT_EQ(Column(t, "Description"), (Texts{"b", "c", "z"}));
  t.UndoLastChange(true);
  // Column left the cursor on the last row, so position 1 can only come from the undo, which puts
  // "a" back in front and makes it current.
  EXPECT_EQ(t.RecNo(), 1);
  EXPECT_EQ(Column(t, "Description"), (Texts{"a", "b", "c"}));
}

}  // namespace
}  // namespace kelvane
