// Copying rows between tables by field name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "storage/copy_records.h"
#include "storage/data_source.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

using testing::Column;
using Texts = std::vector<std::string>;

// Copies rows from an older, differently shaped card table into the current one and checks what
// arrives. CopyRecordsByName pairs fields by name, drops those the destination lacks and leaves
// null those the source lacks. The destination's new-row handler and the two counters show that
// each row passes through a normal insert and post, with the copied values written after the
// handler's. The last tests cover the destination's views, which stay disabled during the copy and
// must be enabled again even when it throws.
class CopyRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An older card table: no Pin, an extra field Dest does not know, a wider Description.
    source.FieldDefs().Add("Number", FieldType::ftString, 25);
    // Lower case on purpose of the match: the destination calls it Description, and names are
    // compared without case.
    source.FieldDefs().Add("description", FieldType::ftString, 60);
    source.FieldDefs().Add("Category", FieldType::ftInteger);
    source.FieldDefs().Add("Legacy", FieldType::ftString, 10);
    source.CreateDataSet();
    DefineCardFields(dest.FieldItems());
    dest.Loaded();
    dest.OnNewRecord = [this](ClientDataSet& d) {
      ++new_rows;
      // A value that no source row has, so a copied null can be told from a field the copy left
      // alone.
      d.FieldByName("Category").SetAsInteger(99);
    };
    dest.AfterPost = [this](ClientDataSet&) { ++posts; };
  }
  void AddSource(const std::string& number, const std::string& description, const std::string& category) {
    source.Append();
    source.FieldByName("Number").SetAsString(number);
    source.FieldByName("Description").SetAsString(description);
    source.FieldByName("Category").SetAsString(category);
    source.FieldByName("Legacy").SetAsString("old");
    source.Post();
  }
  ClientDataSet source;
  LocalDataSet dest;
  int new_rows = 0, posts = 0;
};

TEST_F(CopyRecordsTest, CopiesMatchingFieldsAndKeepsDestStructure) {
  // 40 bytes are more than the 30 of the destination's Description but fit the source's 60.
  AddSource("4111", std::string(40, 'd'), "3");
  AddSource("5500", "second", "");  // null Category arrives as empty text: null
  CopyRecordsByName(source, dest);

  EXPECT_TRUE(dest.Active());
  EXPECT_EQ(dest.FieldCount(), 17);
  EXPECT_EQ(dest.FindField("Legacy"), nullptr);  // dropped
  EXPECT_EQ(new_rows, 2);
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(dest.ChangeCount(), 2);  // insertions until the caller merges
  EXPECT_EQ(Column(dest, "Number"), (Texts{"4111", "5500"}));
  dest.First();
  EXPECT_EQ(dest.FieldByName("Description").AsString(), std::string(40, 'd'));  // never cut to a width
  EXPECT_TRUE(dest.FieldByName("Pin").IsNull());
  EXPECT_EQ(dest.FieldByName("Category").AsInteger(), 3);
  dest.Next();
  EXPECT_TRUE(dest.FieldByName("Category").IsNull());  // overwrote the handler's 99
  EXPECT_TRUE(source.Eof());
}

TEST_F(CopyRecordsTest, EmptySourceLeavesDestEmptyAndOpen) {
  CopyRecordsByName(source, dest);
  EXPECT_TRUE(dest.Active());
  EXPECT_EQ(dest.RecordCount(), 0);
  EXPECT_EQ(dest.FieldCount(), 17);
}

TEST_F(CopyRecordsTest, ReplacesDestRowsAndSendsOneRefresh) {
  AddSource("1", "a", "1");
  dest.Append();
  dest.FieldByName("Number").SetAsString("old row");
  dest.Post();
  DataSetSource ds(&dest);
  int refreshes = 0;
  // Set after the old row is posted and the source attached, so the count covers the copy alone.
  ds.OnDataChange = [&](DataSetSource&, DataField*) { ++refreshes; };
  CopyRecordsByName(source, dest);
  EXPECT_EQ(refreshes, 1);  // the one refresh of the final EnableControls
  EXPECT_FALSE(dest.ControlsDisabled());
  EXPECT_EQ(Column(dest, "Number"), Texts{"1"});
}

TEST_F(CopyRecordsTest, DestWithoutDefinitionsTakesSourceFields) {
  ClientDataSet bare;
  AddSource("1", "a", "1");
  CopyRecordsByName(source, bare);
  // Number, description, Category and Legacy: with no structure of its own, the destination also
  // keeps the field that a card table drops.
  EXPECT_EQ(bare.FieldCount(), 4);
  EXPECT_EQ(bare.FieldByName("Legacy").AsString(), "old");
}

TEST_F(CopyRecordsTest, FailureStillResumesDestViews) {
  AddSource("1", "a", "1");
  // Replaces the counting handler, so the exception leaves from the middle of the copy, at its
  // first new row.
  dest.OnNewRecord = [](ClientDataSet&) { throw EDatabaseError("boom"); };
  EXPECT_THROW(CopyRecordsByName(source, dest), EDatabaseError);
  EXPECT_FALSE(dest.ControlsDisabled());
}

}  // namespace
}  // namespace kelvane
