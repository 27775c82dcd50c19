// The list model reads the cursor's visible order in place and tells views exactly what changed.
#include "ui/main/list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "tree_grid_tables.h"

namespace kelvane::test {
namespace {

// The model reads a live table. The tests change only the table and then check the model's answers
// and the signals it sent. Members are destroyed in reverse order, so the tester goes before the
// model and the model before the table.
class ListModelTest : public ::testing::Test {
 protected:
  ListModelTest() {
    // Mixed case and unsorted, with alpha alone in category 2, so filtering by category 1 drops
    // just that row.
    t.AddPasswords({{"Charlie", 1, "c"}, {"alpha", 2, "a"}, {"Bravo", 1, "b"}, {"delta", 1, "d"}});
  }

  std::vector<QString> Column0() const {
    std::vector<QString> out;
    for (int r = 0; r < model->rowCount(); ++r) out.push_back(model->data(model->index(r, 0)).toString());
    return out;
  }
  // Locate moves the cursor, so the edited row is the current one afterwards. A failed assertion
  // leaves only this helper, not the test that called it.
  void EditRow(const std::string& description, const char* field, const std::string& value) {
    ASSERT_TRUE(t.pwd.Locate("Description", FieldValue::Text(description)));
    t.pwd.Edit();
    t.pwd.FieldByName(field).SetAsString(value);
    t.pwd.Post();
  }

  VaultTables t;
  // The third column names a field the table does not have, to show that it is displayed as empty
  // and does no harm to the others.
  std::unique_ptr<DataSetListModel> model = std::make_unique<DataSetListModel>(
      t.passwordSource,
      std::vector<DataSetListModel::Column>{
          {"Description", "Description"}, {"Account", "Account #"}, {"NoSuchField", "Missing"}});
  // Checks every signal against the model's answers before and after.
  QAbstractItemModelTester tester{model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ListModelTest, RowsAreTheVisibleOrderOfTheCursor) {
  EXPECT_EQ(Column0(), (std::vector<QString>{"Charlie", "alpha", "Bravo", "delta"}));
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Account #");
  EXPECT_EQ(model->data(model->index(0, 2)).toString(), "") << "a missing field shows nothing";

  // Filter and index work together: category 1 drops alpha, and the rest is sorted by name, so row
  // 1 is Charlie with account c.
  t.pwd.SetFilter("Category = 1");
  t.pwd.SetFiltered(true);
  t.pwd.AddIndex("Description", "Description");
  t.pwd.SetIndexName("Description");
  EXPECT_EQ(Column0(), (std::vector<QString>{"Bravo", "Charlie", "delta"}));
  EXPECT_EQ(model->data(model->index(1, 1)).toString(), "c");
}

TEST_F(ListModelTest, TextsAreUtf8InEveryScript) {
  // The characters take 2, 3, 2, 2, 3 and 4 bytes; the last lies beyond 16 bits and becomes two
  // units in a QString. The row is added after the four of the fixture, hence row 4 below.
  const char* const text = "Caf\xC3\xA9 \xE2\x84\xA2 \xD0\x96 \xD7\x90 \xE4\xB8\xAD \xF0\x9F\x94\x91";
  t.AddPasswords({{text, 1}});
  EXPECT_EQ(model->Text(4, 0), QString::fromUtf8("Café ™ Ж א 中 🔑"));
}

TEST_F(ListModelTest, APostedRowUpdatesOnlyThatRow) {
  QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
  QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
  // With no index set, Bravo is row 2. Editing may send signals before the post, so only the last
  // one is checked; its first and last index must both be that row.
  EditRow("Bravo", "Account", "new");
  EXPECT_EQ(resets.count(), 0);
  ASSERT_GE(changed.count(), 1);
  EXPECT_EQ(changed.last().at(0).value<QModelIndex>().row(), 2);
  EXPECT_EQ(changed.last().at(1).value<QModelIndex>().row(), 2);
  EXPECT_EQ(model->data(model->index(2, 1)).toString(), "new");
}

TEST_F(ListModelTest, SortedRowsMoveAppearAndLeaveOneByOne) {
  t.pwd.AddIndex("Description", "Description");
  t.pwd.SetIndexName("Description");
  QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
  QSignalSpy moved(model.get(), &QAbstractItemModel::rowsMoved);
  QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);

  // alpha was first and, as echo, becomes last: one move, not a removal and an insertion.
  EditRow("alpha", "Description", "echo");
  EXPECT_EQ(moved.count(), 1);
  EXPECT_EQ(Column0(), (std::vector<QString>{"Bravo", "Charlie", "delta", "echo"}));

  // Able sorts before Bravo and so appears at row 0, which pushes Charlie from row 1 to row 2,
  // where the removal below expects it.
  t.AddPasswords({{"Able", 1}});
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.last().at(1).toInt(), 0);

  ASSERT_TRUE(t.pwd.Locate("Description", FieldValue::Text("Charlie")));
  t.pwd.Delete();
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.last().at(1).toInt(), 2);

  t.pwd.SetFilter("Category = 1");
  t.pwd.SetFiltered(true);
  // Switching on the filter may reset the model, which is fine; only the edit after it must do
  // without a reset.
  resets.clear();
  EditRow("Bravo", "Category", "2");  // leaves the filtered list
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(Column0(), (std::vector<QString>{"Able", "delta"}));
}

TEST_F(ListModelTest, DisabledControlsRefreshOnceAtTheEnd) {
  QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
  QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
  // Disabling is counted: two calls need two enables, so the first EnableControls must still send
  // nothing.
  t.pwd.DisableControls();
  t.pwd.DisableControls();
  EditRow("Bravo", "Account", "x");
  t.AddPasswords({{"echo", 1}});
  t.pwd.SetFilter("Category = 1");
  t.pwd.SetFiltered(true);
  t.pwd.EnableControls();
  EXPECT_EQ(resets.count() + changed.count() + inserted.count(), 0);
  t.pwd.EnableControls();
  // One reset stands for the edit, the new row and the filter together, with no signals for single
  // rows besides it.
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(changed.count() + inserted.count(), 0);
  EXPECT_EQ(Column0(), (std::vector<QString>{"Charlie", "Bravo", "delta", "echo"}));
}

TEST_F(ListModelTest, CurrentRecordFollowsTheCursorAndItsEditBuffer) {
  QSignalSpy current(model.get(), &DataSetListModel::CurrentRowChanged);
  t.pwd.First();
  ASSERT_GE(current.count(), 1);
  EXPECT_EQ(current.last().at(0).toInt(), 0);
  t.pwd.Next();
  EXPECT_EQ(current.last().at(0).toInt(), 1);
  t.pwd.Edit();
  t.pwd.FieldByName("Description").SetAsString("typing");
  // The typed text shows in the current row before it is posted; Cancel then brings the stored
  // text back.
  EXPECT_EQ(model->Text(1, 0), "typing");
  t.pwd.Cancel();
  EXPECT_EQ(model->Text(1, 0), "alpha");
}

TEST_F(ListModelTest, ClosedTableShowsNoRows) {
  // The rows are held in memory only, so opening again gives an empty table; the columns belong to
  // the model and stay.
  t.pwd.Close();
  EXPECT_EQ(model->rowCount(), 0);
  t.pwd.Open();
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(model->columnCount(), 3);
}

}  // namespace
}  // namespace kelvane::test
