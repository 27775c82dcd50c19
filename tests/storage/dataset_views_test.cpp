// Views of tables: data sources and their notices, nested DisableControls, second cursors and
// master/detail links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset_fixture.h"
#include "storage/data_source.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

using testing::AddCategory;
using testing::AddEntry;
using testing::Column;
using testing::MakePasswords;
using Texts = std::vector<std::string>;

// Stores a copy of each notice in order of arrival, so a test can still read event, row and to
// after the call that sent them has returned.
struct Recorder final : DataObserver {
  void DataChanged(DataSetSource&, const DataChange& c) override { changes.push_back(c); }
  // Reduces the notices to their kinds, for tests where the order of events matters and the row
  // numbers do not.
  std::vector<DataEvent> Events() const {
    std::vector<DataEvent> out;
    for (const auto& c : changes) out.push_back(c.event);
    return out;
  }
  std::vector<DataChange> changes;
};

// Four rows are in the table before a test starts. Members are destroyed in reverse order: the
// observer first, then the source, then the table both depend on.
class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeCategories(t);
    // The letter is 'a' + id, so ids 2 to 5 become "c", "d", "e" and "f".
    for (int id = 2; id <= 5; ++id) AddCategory(t, id, std::string(1, static_cast<char>('a' + id)), 0);
    source.AddObserver(&rec);
    // Each test starts from an empty list, whatever linking the observer may have sent.
    rec.changes.clear();
  }
  LocalDataSet t;
  DataSetSource source{&t};
  Recorder rec;
};

TEST_F(ViewsTest, RowNoticesTellWhichRowChanged) {
  t.SetIndexFieldNames("Description");  // c d e f
  rec.changes.clear();
  // Record numbers count from 1 while the rows in notices count from 0, so record 2 is row 1.
  t.SetRecNo(2);  // d
  t.Edit();
  // "z" sorts behind c, e and f, so the order becomes c e f z and the row lands at 3.
  t.FieldByName("Description").SetAsString("z");
  t.Post();  // moves from 1 to 3
  std::vector<DataChange> moves;
  // Picks out the moves alone, as the same edit may send other notices too; exactly one move is
  // expected.
  for (const auto& c : rec.changes) {
    if (c.event == DataEvent::RowMoved) moves.push_back(c);
  }
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].row, 1);
  EXPECT_EQ(moves[0].to, 3);

  rec.changes.clear();
  t.Edit();
  // Parent is not part of the index, so the row keeps its place at 3 and has to be reported as
  // changed, not as moved.
  t.FieldByName("Parent").SetAsInteger(1);
  t.Post();  // same place
  EXPECT_NE(std::find_if(rec.changes.begin(), rec.changes.end(),
                         [](const DataChange& c) { return c.event == DataEvent::RowChanged && c.row == 3; }),
            rec.changes.end());

  t.First();
  rec.changes.clear();
  t.Delete();
  // The removal has to be the first notice of the deletion, with the number the row had before it
  // went.
  EXPECT_EQ(rec.changes.front().event, DataEvent::RowRemoved);
  EXPECT_EQ(rec.changes.front().row, 0);

  rec.changes.clear();
  AddCategory(t, 9, "a", 0);
  // Searches for the insertion instead of taking the first notice, since appending and filling the
  // fields may send others around it. "a" sorts before every remaining row, hence row 0.
  auto inserted = std::find_if(rec.changes.begin(), rec.changes.end(),
                               [](const DataChange& c) { return c.event == DataEvent::RowInserted; });
  ASSERT_NE(inserted, rec.changes.end());
  EXPECT_EQ(inserted->row, 0);
}

TEST_F(ViewsTest, DataChangeHandlerRunsOnScrollAndFieldChange) {
  t.First();
  std::vector<DataField*> seen;
  source.OnDataChange = [&](DataSetSource&, DataField* f) { seen.push_back(f); };
  t.Next();
  ASSERT_EQ(seen.size(), 1u);
  // A null field means the record as a whole changed, here by scrolling; a change to one field
  // passes that field.
  EXPECT_EQ(seen[0], nullptr);
  t.Edit();
  t.FieldByName("Description").SetAsString("q");
  // Looks at the last call only, because Edit may have called the handler as well.
  EXPECT_EQ(seen.back(), &t.FieldByName("Description"));
}

TEST_F(ViewsTest, NestedDisableControlsSendsOneRefreshAtTheLastEnable) {
  t.DisableControls();
  t.DisableControls();
  // A scroll and an insertion during the pause would each send notices; none may get through, and
  // they are not queued one by one either.
  t.Last();
  AddCategory(t, 9, "x", 0);
  // Takes back only the inner call. The table counts the calls, so it stays paused until the
  // second enable.
  t.EnableControls();
  EXPECT_TRUE(rec.changes.empty());
  EXPECT_TRUE(t.ControlsDisabled());
  t.EnableControls();
  // One event for the whole data set stands in for everything that happened in the pause.
  EXPECT_EQ(rec.Events(), std::vector<DataEvent>{DataEvent::DataSetChange});
  EXPECT_FALSE(t.ControlsDisabled());
  t.EnableControls();  // unbalanced: ignored
  // Still the one refresh from before: the surplus enable sent no second one.
  EXPECT_EQ(rec.changes.size(), 1u);
}

// The pause resumes on every way out of its scope, a failure included, and nests like the calls.
TEST_F(ViewsTest, ControlsPauseResumesOnLeavingItsScopeAlsoByAFailure) {
  // The inner pause ends while the outer one still holds, so nothing is sent yet. The unknown
  // field name then throws, and unwinding destroys the outer pause, which sends the refresh.
  EXPECT_THROW(
      {
        const ControlsPause outer(t);
        {
          const ControlsPause inner(&t);
          AddCategory(t, 9, "x", 0);
        }
        EXPECT_TRUE(rec.changes.empty());
        EXPECT_TRUE(t.ControlsDisabled());
        t.FieldByName("No such field");
      },
      EDatabaseError);
  EXPECT_FALSE(t.ControlsDisabled());
  EXPECT_EQ(rec.Events(), std::vector<DataEvent>{DataEvent::DataSetChange});
  const ControlsPause none(static_cast<ClientDataSet*>(nullptr));  // pauses nothing
}

TEST_F(ViewsTest, DataSourceOutlivingItsTableLetsGo) {
  auto other = std::make_unique<LocalDataSet>();
  DataSetSource s(other.get());
  // The table goes while a source still points to it. It has to clear that pointer, or the source
  // would hand out a dead table.
  other.reset();
  EXPECT_EQ(s.DataSet(), nullptr);
}

TEST_F(ViewsTest, SecondCursorSharesRowsButNotSettings) {
  t.SetFilter("Parent=0");
  t.SetFiltered(true);
  t.SetIndexFieldNames("Description");
  t.AddIndex("x", "ID");
  ClientDataSet clone;
  clone.CloneCursor(t);
  // Filter, sort order and index definitions belong to each cursor, so the second one starts
  // without those set on the table.
  EXPECT_FALSE(clone.Filtered());
  EXPECT_EQ(clone.IndexFieldNames(), "");
  EXPECT_EQ(clone.IndexDefs().Count(), 0);
  EXPECT_EQ(clone.RecordCount(), 4);
  // The table keeps its own settings.
  EXPECT_TRUE(t.Filtered());
  EXPECT_EQ(t.IndexFieldNames(), "Description");

  // The row is added through the second cursor. Its Parent of 0 passes the table's own filter, so
  // the table's count goes from 4 to 5.
  AddCategory(clone, 10, "Unassigned Category", 0);
  EXPECT_EQ(t.RecordCount(), 5);  // seen through the table
  EXPECT_EQ(t.ChangeCount(), clone.ChangeCount());
  // Undone through the second cursor, yet the row disappears from the table as well, as both work
  // on the same log.
  clone.UndoLastChange(true);  // one shared change log
  EXPECT_EQ(t.RecordCount(), 4);
  EXPECT_FALSE(t.Locate("ID", FieldValue::Integer(10)));
  clone.Close();
  EXPECT_EQ(t.RecordCount(), 4);  // closing the second cursor drops nothing
}

TEST_F(ViewsTest, ClosingTheTableLeavesTheSecondCursorItsRows) {
  ClientDataSet clone;
  clone.CloneCursor(t);
  // The rows are shared, so closing one cursor must not free them while another still shows them.
  t.Close();
  EXPECT_EQ(clone.RecordCount(), 4);
}

// Two tables, each with a second cursor. The item cursor is the detail: its index field Category
// is matched with the master field ID of the category cursor's current row. The source is declared
// last and so is destroyed first, while the cursor linked to it still exists and can be unlinked.
class MasterDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::MakeCategories(cats);
    testing::MakePasswords(items);
    AddCategory(cats, 2, "Mail", 0);
    AddCategory(cats, 3, "Bank", 0);
    AddCategory(cats, 4, "Empty", 0);
    AddEntry(items, "m1", 2);
    AddEntry(items, "b1", 3);
    // The entry for "Bank" stands between the two for "Mail", so the rows of one master value are
    // not neighbours in storage.
    AddEntry(items, "m2", 2);
    AddEntry(items, "none", 0);
    category_cursor.CloneCursor(cats);
    item_cursor.CloneCursor(items);
    category_cursor.SetIndexFieldNames("Description");
    item_cursor.SetIndexFieldNames("Category");
    item_cursor.SetMasterFields("ID");
    item_cursor.SetMasterSource(&category_source);
  }
  LocalDataSet cats, items;
  ClientDataSet category_cursor, item_cursor;
  DataSetSource category_source{&category_cursor};
};

TEST_F(MasterDetailTest, DetailShowsTheRowsOfTheMastersCurrentValueInStoredOrder) {
  std::vector<std::pair<std::string, Texts>> listing;
  // Each step of the master changes what the detail shows. Reading the column moves only the
  // detail, so the loop keeps its place.
  for (category_cursor.First(); !category_cursor.Eof(); category_cursor.Next()) {
    listing.emplace_back(category_cursor.FieldByName("Description").AsString(), Column(item_cursor, "Description"));
  }
  // The master runs by Description: Bank, Empty, Mail. A category without entries gives an empty
  // detail, not all rows.
  const std::vector<std::pair<std::string, Texts>> expected = {
      {"Bank", {"b1"}}, {"Empty", {}}, {"Mail", {"m1", "m2"}}};
  EXPECT_EQ(listing, expected);
}

TEST_F(MasterDetailTest, DetailFollowsRowsAddedToTheMaster) {
  // The new category has ID 0, the value the entry "none" carries, so the detail switches to that
  // entry at once.
  AddCategory(category_cursor, 0, "Unassigned Category", 0);  // becomes current
  EXPECT_EQ(Column(item_cursor, "Description"), (Texts{"none"}));
  category_cursor.UndoLastChange(true);
  EXPECT_EQ(cats.RecordCount(), 3);
  // The undo took the master off ID 0. Locate searches only the rows the detail shows, so "none"
  // is no longer found.
  EXPECT_FALSE(item_cursor.Locate("Description", FieldValue::Text("none")));
}

TEST_F(MasterDetailTest, DetailSeesNewRowsOfItsMasterValue) {
  category_cursor.Locate("ID", FieldValue::Integer(3));
  // Both rows are added through the table, not the detail cursor. With the master on 3, "b2"
  // belongs to the detail and "m3", of category 2, does not.
  AddEntry(items, "b2", 3);
  AddEntry(items, "m3", 2);
  EXPECT_EQ(Column(item_cursor, "Description"), (Texts{"b1", "b2"}));
}

TEST_F(MasterDetailTest, DroppingTheMasterShowsAllRows) {
  // Without a source the master field no longer limits anything, and all four entries show.
  item_cursor.SetMasterSource(nullptr);
  EXPECT_EQ(item_cursor.RecordCount(), 4);
}

TEST_F(MasterDetailTest, DestroyedMasterSourceUnlinks) {
  {
    DataSetSource temporary(&category_cursor);
    // Replaces the fixture's source with one that dies at the end of the block. The cursor has to
    // be unlinked by then, or it would follow a dead source.
    item_cursor.SetMasterSource(&temporary);
  }
  EXPECT_EQ(item_cursor.MasterSource(), nullptr);
  EXPECT_EQ(item_cursor.RecordCount(), 4);
}

TEST_F(MasterDetailTest, UnknownMasterFieldIsRefused) {
  EXPECT_THROW(item_cursor.SetMasterFields("Nope"), EDatabaseError);
  // A refused name leaves the earlier link as it was.
  EXPECT_EQ(item_cursor.MasterFields(), "ID");
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

TEST(DataObserverLifetime, EitherSideMayGoFirst) {
  LocalDataSet t;
  auto source = std::make_unique<DataSetSource>(&t);
  {
    Recorder shortLived;
    source->AddObserver(&shortLived);
  }
  t.Append();  // would reach the dead observer if it had not unlinked
  auto rec = std::make_unique<Recorder>();
  source->AddObserver(rec.get());
  // The source goes first here. The observer has to forget it, or its own destructor would try to
  // unlink from a dead source.
  source.reset();
  rec.reset();
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// An observer that unlinks itself and another while being told.
struct Unlinker : DataObserver {
  void DataChanged(DataSetSource& s, const DataChange&) override {
    ++calls;
    // Changes the list of observers while the source is going through it, so the source must cope
    // with entries leaving in the middle of a notice.
    s.RemoveObserver(this);
    if (other) s.RemoveObserver(other);
  }
  DataObserver* other = nullptr;
  int calls = 0;
};

TEST(DataObserverLifetime, ObserversUnlinkedDuringANoticeAreNotCalled) {
  LocalDataSet t;
  DataSetSource source(&t);
  Unlinker first, second;
  Recorder third;
  first.other = &second;
  source.AddObserver(&first);
  source.AddObserver(&second);
  source.AddObserver(&third);
  t.Append();
  EXPECT_EQ(first.calls, 1);
  // The first observer removed the second before its turn came, so the second is not called even
  // for the notice under way. The third, behind both, still has to be reached.
  EXPECT_EQ(second.calls, 0);
  EXPECT_FALSE(third.changes.empty());
}

// The row test: rows whose Description holds a letter, as the list's search decides it; it keeps
// what it judged and must hear of each change before it is asked again.
class DescriptionHolds final : public RowTest {
 public:
  // Looks the field up once and keeps its number, which Passes uses to read the value straight
  // from the stored row.
  DescriptionHolds(const ClientDataSet& table, char letter) : field_(table.FieldByName("Description").Index()), letter_(letter) {}
  bool Passes(RowId id, const Row& row) override {
    // Grows the list to reach this row and marks the new places as not judged: with 3 places, id 5
    // makes it 6, with -1 in 3 to 5.
    if (judged_.size() <= id) judged_.resize(id + 1, -1);
    // The answer is stored as 1 or 0 and reused, so a changed text goes unnoticed until Forget
    // resets the row.
    if (judged_[id] < 0) judged_[id] = row[static_cast<std::size_t>(field_)].AsText().find(letter_) != std::string_view::npos;
    return judged_[id] == 1;
  }
  // kNoRow stands for all rows. An id beyond the list was not judged yet, so there is nothing to
  // reset.
  void Forget(RowId id) override {
    if (id == kNoRow) judged_.clear();
    else if (id < judged_.size()) judged_[id] = -1;
  }
  // Clears the answers but does not tell the table; the caller has to follow with RowTestChanged,
  // or the rows shown stay those of the old letter.
  void SetLetter(char letter) {
    letter_ = letter;
    judged_.clear();
  }

 private:
  int field_;
  char letter_;
  std::vector<int> judged_;  // -1 not judged yet
};

TEST(RowTestOfATable, ShowsOnlyPassingRowsWithTheFilterAndFollowsEveryChange) {
  LocalDataSet t;
  MakePasswords(t);
  t.SetIndexFieldNames("Description");
  for (auto [description, category] : {std::pair{"Mail", 1}, {"Bank", 1}, {"Shop", 2}, {"Mall", 1}}) AddEntry(t, description, category);
  t.Locate("Description", FieldValue::Text("Mall"));
  DescriptionHolds holdsL(t, 'l');
  t.SetRowTest(&holdsL);
  EXPECT_EQ(Column(t, "Description"), (std::vector<std::string>{"Mail", "Mall"}));
  // The category filter applies as well.
  t.SetFilter("Category = 2");
  t.SetFiltered(true);
  // Only "Shop" has category 2 and it holds no "l", so filter and test together leave nothing.
  EXPECT_TRUE(t.IsEmpty());
  t.SetFiltered(false);

  // The current row stays current while it passes.
  t.Locate("Description", FieldValue::Text("Mall"));
  holdsL.SetLetter('a');
  t.RowTestChanged();
  EXPECT_EQ(t.FieldByName("Description").AsString(), "Mall");
  // "Bank" comes in with the new letter, and "Shop" stays out.
  EXPECT_EQ(Column(t, "Description"), (std::vector<std::string>{"Bank", "Mail", "Mall"}));

  // Edits come in and go out; an insertion that fails the test is not shown.
  t.Locate("Description", FieldValue::Text("Bank"));
  t.Edit();
  // "Post" holds no "a", so the row leaves the view when it is posted. Of the two rows added next
  // only "Cafe" passes.
  t.FieldByName("Description").SetAsString("Post");
  t.Post();
  AddEntry(t, "Cafe", 1);
  AddEntry(t, "Zoo", 1);
  EXPECT_EQ(Column(t, "Description"), (std::vector<std::string>{"Cafe", "Mail", "Mall"}));
  t.Locate("Description", FieldValue::Text("Mail"));
  t.Edit();
  t.FieldByName("Description").SetAsString("Inbox");
  t.Post();
  EXPECT_EQ(Column(t, "Description"), (std::vector<std::string>{"Cafe", "Mall"}));
  // Undo brings the row's old values back, and the test judges them again.
  t.UndoLastChange(false);
  EXPECT_EQ(Column(t, "Description"), (std::vector<std::string>{"Cafe", "Mail", "Mall"}));

  // New rows (a reload) are judged afresh; without the test every row shows again.
  t.Close();
  t.Open();
  // Row ids may be used again after reopening, so answers kept from the former rows must not
  // decide about these.
  AddEntry(t, "Taxi", 0);
  AddEntry(t, "Bus", 0);
  EXPECT_EQ(Column(t, "Description"), (std::vector<std::string>{"Taxi"}));
  // Also lets go of the test object, which is declared after the table and so is destroyed before
  // it.
  t.SetRowTest(nullptr);
  EXPECT_EQ(Column(t, "Description"), (std::vector<std::string>{"Bus", "Taxi"}));
}

}  // namespace
}  // namespace kelvane
