// The category tree over small tables: the rebuild, the selection filter, new, renamed, moved and
// deleted categories, entries filed by drag, and the keys and commands that follow the tree.
#include "ui/main/category_tree.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "reports/listing_report.h"
#include "scripted_prompts.h"
#include "shell/settings.h"
#include "storage/text_codec.h"
#include "tree_grid_tables.h"
#include "ui/common/grey_image_list.h"
#include "ui/main/entry_grids.h"
#include "ui/main/list_grid.h"

namespace kelvane::test {
namespace {

// Answers the tree's questions about the open tab from one set of tables. Tab 0 means passwords
// and any other number means cards, and nothing is remembered between calls, so a test that
// changes the tab number must rebuild the tree to see the other categories.
class Host final : public CategoryTreeHost {
 public:
  explicit Host(VaultTables& t) : t_(t) {}
  int TabIndex() const override { return tab; }
  QString TabCaption() const override { return tab == 0 ? QStringLiteral("Passwords") : QStringLiteral("Credit Cards"); }
  QString ItemNoun() const override { return tab == 0 ? QStringLiteral("password") : QStringLiteral("credit card"); }
  // The cast gives the conditional a base pointer on one side, so that the address on the other
  // side converts to the same type.
  ClientDataSet* EntryTable() const override { return tab == 0 ? static_cast<ClientDataSet*>(&t_.pwd) : &t_.cards; }
  ClientDataSet* CategoryTable() const override {
    return tab == 0 ? static_cast<ClientDataSet*>(&t_.pwdCat) : &t_.cardCat;
  }
  int tab = 0;

 private:
  // A reference, so the tables have to outlive this object; the fixture declares them first for
  // that reason.
  VaultTables& t_;
};

// The tree as text: "caption(child,child)" from the root down, in the order shown.
std::string Shape(const QTreeWidgetItem* node) {
  std::string s = node->text(0).toStdString();
  // A leaf is its bare caption, without brackets, so Work holding the single child Email reads
  // "Work(Email)".
  if (node->childCount() == 0) return s;
  s += "(";
  for (int i = 0; i < node->childCount(); ++i) s += (i ? "," : "") + Shape(node->child(i));
  return s + ")";
}

// The Description values of the entries the list shows.
std::vector<std::string> Shown(ClientDataSet& table) {
  std::vector<std::string> out;
  // Reads by row position instead of stepping with First and Next. RecordCount counts the rows
  // that pass the filter in force, which is what lets the tests compare this with the visible
  // list.
  for (int i = 0; i < table.RecordCount(); ++i) {
    out.emplace_back(table.ValueAt(i, table.FieldByName("Description").Index()).AsText());
  }
  return out;
}

// Looks an entry up by description whatever category the tree is showing. The filter is lifted for
// the search, because an entry just filed elsewhere would otherwise not be found. The result is
// the category ID, 0 for an unassigned entry and -1 when no row has that description. The table's
// current row is not put back.
int CategoryOf(ClientDataSet& entries, const std::string& description) {
  const bool filtered = entries.Filtered();
  entries.SetFiltered(false);
  const bool found = entries.Locate("Description", FieldValue::Text(description));
  const int category = found ? entries.FieldByName("Category").AsInteger() : -1;
  // Comes after the category is read, since the located row may be one that the filter hides. The
  // earlier state is restored rather than true, as the table may have been unfiltered.
  entries.SetFiltered(filtered);
  return category;
}

// Puts a tree and a password list side by side in a shown window, the tree at x 0 to 300 and the
// list beside it. The tables are still empty at this point, so a test adds its rows first and then
// calls Rebuild. Select drives the tree as a user would, while LabelPoint and Editor give the
// positions and the text box that the drag and rename tests work with.
class CategoryTreeTest : public ::testing::Test {
 protected:
  CategoryTreeTest() : host(t) {
    popup = new QMenu(&window);
    popupNew = popup->addAction(QStringLiteral("&New Category"));
    popupNew->setShortcut(Qt::Key_Insert);
    popupDelete = popup->addAction(QStringLiteral("&Delete Category"));
    popupDelete->setShortcut(Qt::Key_Delete);
    toolDelete = new QAction(&window);
    menuDelete = new QAction(&window);
    menuDelete->setShortcut(Qt::Key_Delete);
    tree = new CategoryTree(settings, &window);
    tree->SetHost(&host);
    tree->SetCommands(toolDelete, menuDelete, popup, popupDelete);
    grid = new ListGrid(&window);
    SetupPasswordGrid(*grid, t.passwordSource, smallImages, settings);
    tree->setGeometry(0, 0, 300, 400);
    grid->setGeometry(300, 0, 300, 400);
    window.resize(600, 400);
    // The window has to be on show: a child widget reports itself visible only when its parents
    // are, and Editor relies on that.
    window.show();
  }

  // Runs the pending events as well, so that work the rebuild has posted is done before a test
  // looks at the result.
  void Rebuild() {
    tree->RebuildCategoryTree();
    QApplication::processEvents();
  }
  // A missing node is recorded as a failure but does not end the test, and the null pointer is
  // still returned to the caller.
  QTreeWidgetItem* Node(int id) {
    QTreeWidgetItem* node = tree->FindNode(id);
    EXPECT_NE(node, nullptr) << "no node " << id;
    return node;
  }
  // ID 0 stands for the root, which has no row in the category table.
  void Select(int id) { tree->setCurrentItem(id == 0 ? tree->Root() : Node(id)); }
  // Gives a point inside the node's label in viewport coordinates, 4 pixels from its left edge and
  // at half its height. The node is scrolled into view first, because the rectangle depends on the
  // scroll position.
  QPoint LabelPoint(QTreeWidgetItem* node) {
    tree->scrollToItem(node);
    const QRect r = tree->visualItemRect(node);
    return {r.left() + 4, r.center().y()};
  }
  // The open label editor (a closed one may linger until its deferred deletion).
  QLineEdit* Editor() {
    for (QLineEdit* box : tree->viewport()->findChildren<QLineEdit*>()) {
      if (box->isVisible()) return box;
    }
    return nullptr;
  }

  VaultTables t;
  Host host;
  // An answer has to be queued before the call that asks for it; what was asked can be read
  // afterwards.
  ScriptedPrompts prompts;
  Settings settings;
  ImageList smallImages;
  // Owns the menu, the actions, the tree and the list through Qt's parent links. Being declared
  // after the tables, the host and the settings, it is destroyed before them, so the widgets never
  // outlive the data they point to.
  QWidget window;
  QMenu* popup;
  QAction* popupNew;
  QAction* popupDelete;
  QAction* toolDelete;
  QAction* menuDelete;
  CategoryTree* tree;
  ListGrid* grid;
};

TEST_F(CategoryTreeTest, EmptyTableGivesTheRootAloneShowingEveryEntry) {
  t.AddPasswords({{"a", 0}, {"b", 5}});
  // A filter left over from earlier use, under which only "b" would show. The rebuild has to
  // replace it with the root's own, which lets both entries through.
  t.pwd.SetFilter("Category = 5");
  t.pwd.SetFiltered(true);
  Rebuild();
  EXPECT_EQ(Shape(tree->Root()), "All Passwords");
  EXPECT_EQ(tree->currentItem(), tree->Root());
  EXPECT_EQ(Shown(t.pwd), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tree->SelectedNodeData(), 0);
}

TEST_F(CategoryTreeTest, RebuildShowsTheHierarchySortedWithoutOrphansOrCycles) {
  // Each row is ID, description and parent ID, with parent 0 meaning the root. Rows 2, 3 and 5
  // hang from the root, 4 and 6 from 2, and 11 from 4. The other rows have no path up to the root,
  // row 12 because its parent 7 is itself an orphan.
  t.AddCategories({{2, "Work", 0},
                   {3, "banking", 0},
                   {4, "Email", 2},
                   {5, "Banking", 0},
                   {6, "apple", 2},
                   {7, "Orphan", 99},   // parent does not exist
                   {8, "Loop A", 9},    // 8 and 9 form a cycle off the root
                   {9, "Loop B", 8},
                   {10, "Self", 10},    // its own parent
                   {11, "Zeta", 4},
                   {12, "Under orphan", 7}});
  Rebuild();
  tree->expandAll();
  // Both spellings of banking stand together ahead of Work. Ordering by byte value would put the
  // lower-case one after Work.
  EXPECT_EQ(Shape(tree->Root()), "All Passwords(banking,Banking,Work(apple,Email(Zeta)))");
  EXPECT_FALSE(t.pwdCat.Filtered());
}

// The tree and the printed listing put category names in one order: accents and signs fall where
// the desktop's collation puts them, not where their byte values would.
TEST_F(CategoryTreeTest, TreeAndListingOrderCategoryNamesAlike) {
  // The names are UTF-8 bytes. An accented letter starts here with byte C3, which is above all
  // ASCII letters, so sorting by bytes would put those names after Zeta.
  t.AddCategories({{2, "Zeta", 0},
                   {3, "\xC3\x84rzte", 0},
                   {4, "_Misc", 0},
                   {5, "banking", 0},
                   {6, "Banking", 0},
                   {7, "\xC3\xA9t\xC3\xA9", 0},
                   {9,
                    "\xC3\x89"
                    "cole",
                    0},
                   {10, "\xF0\x9F\x94\x91 Keys", 0},
                   {8, "Ergo", 0}});
  Rebuild();
  std::vector<std::string> inTree;
  for (int i = 0; i < tree->Root()->childCount(); ++i)
    inTree.push_back(tree->Root()->child(i)->text(0).toStdString());

  PasswordListing listing;
  listing.OpenFeed(t.pwdCat, t.pwd);
  std::vector<std::string> inListing;
  const DataField& description = listing.reportCategories.FieldByName("Description");
  for (listing.reportCategories.First(); !listing.reportCategories.Eof(); listing.reportCategories.Next()) {
    // The listing has a row of its own for entries without a category. The tree has no node for
    // it, so it is left out of the comparison.
    if (description.AsString() != "Unassigned Category") inListing.push_back(description.AsString());
  }
  EXPECT_EQ(inListing, inTree);
  // Position of a name among the root's children. A name that is absent gives the list's size, one
  // past the last position, and the count at the end of the test makes sure that all nine arrived.
  // These checks are needed besides the comparison, as two lists could agree on a wrong order.
  const auto at = [&](const char* name) {
    return std::find(inTree.begin(), inTree.end(), name) - inTree.begin();
  };
  EXPECT_LT(at("\xC3\x84rzte"), at("Banking")) << "A-umlaut sorts with A";
  EXPECT_LT(at("Ergo"), at("\xC3\xA9t\xC3\xA9"));
  EXPECT_LT(at("\xC3\xA9t\xC3\xA9"), at("Zeta")) << "e-acute sorts with e, whatever its case";
  // The literal is split because a hex escape takes in all hex digits that follow it, and the "c"
  // of the name is one.
  EXPECT_LT(at("\xC3\x89"
               "cole"),
            at("Ergo"));
  EXPECT_EQ(inTree.size(), 9u) << "the emoji's name is there too";
}

TEST_F(CategoryTreeTest, RebuildSelectsTheRootAndShowsOnlyTheTopLevel) {
  t.AddCategories({{2, "Work", 0}, {3, "Email", 2}});
  Rebuild();
  // Sets up the opposite of what is expected, with all nodes open and a nested one current, so
  // that the second rebuild has something to reset.
  tree->expandAll();
  Select(3);
  Rebuild();
  EXPECT_EQ(tree->currentItem(), tree->Root());
  EXPECT_TRUE(tree->Root()->isExpanded());
  EXPECT_FALSE(Node(2)->isExpanded());
}

TEST_F(CategoryTreeTest, CreditCardTabShowsItsOwnCategoriesUnderItsPicture) {
  t.AddCategories({{2, "Work", 0}});
  // Both tables use ID 2 but with different names, so reading the wrong table would show Work
  // instead of Travel.
  AddCategory(t.cardCat, {2, "Travel", 0});
  host.tab = 1;
  Rebuild();
  EXPECT_EQ(Shape(tree->Root()), "All Credit Cards(Travel)");
  // The root keeps picture 1 in both states, while a category goes from 2 to 3 when it is
  // selected.
  EXPECT_EQ(tree->TreeViewGetImageIndex(tree->Root()), 1);
  EXPECT_EQ(tree->TreeViewGetSelectedIndex(tree->Root()), 1);
  EXPECT_EQ(tree->TreeViewGetImageIndex(Node(2)), 2);
  EXPECT_EQ(tree->TreeViewGetSelectedIndex(Node(2)), 3);
}

TEST_F(CategoryTreeTest, SelectionFiltersTheEntriesOfThatCategoryOnly) {
  t.AddCategories({{2, "Work", 0}, {3, "Email", 2}});
  t.AddPasswords({{"none", 0}, {"work", 2}, {"mail", 3}, {"mail 2", 3}});
  Rebuild();
  // One selection with the setting in force, the entries it should list and whether the delete
  // button is on. The last case shows that the setting concerns the root alone: category 3 lists
  // its two mails either way.
  struct Case {
    int node;
    bool onlyUnassigned;
    std::vector<std::string> shown;
    bool deleteEnabled;
  } cases[] = {
      {0, false, {"none", "work", "mail", "mail 2"}, false},
      {0, true, {"none"}, false},
      {2, false, {"work"}, true},
      {3, true, {"mail", "mail 2"}, true},
  };
  for (const Case& c : cases) {
    settings.ShowOnlyUnassigned = c.onlyUnassigned;
    // Called directly because the first two cases both use the root, and making the current item
    // current again would send no change signal.
    tree->TreeViewChange(c.node == 0 ? tree->Root() : Node(c.node));
    EXPECT_EQ(Shown(t.pwd), c.shown) << "node " << c.node;
    EXPECT_EQ(toolDelete->isEnabled(), c.deleteEnabled) << "node " << c.node;
  }
}

TEST_F(CategoryTreeTest, CategoryWhoseEntriesSitInSubCategoriesShowsAnEmptyList) {
  t.AddCategories({{2, "Work", 0}, {3, "Email", 2}});
  t.AddPasswords({{"mail", 3}});
  Rebuild();
  Select(2);
  // The entry belongs to the child category 3, and a parent does not list what its children hold.
  // Both the table and the list's model must agree on that.
  EXPECT_TRUE(t.pwd.IsEmpty());
  EXPECT_EQ(grid->model()->rowCount(), 0);
}

TEST_F(CategoryTreeTest, NewCategoryIdsFollowTheHighestEverUsed) {
  Rebuild();
  tree->NewCategory();
  ASSERT_TRUE(t.pwdCat.Locate("Description", FieldValue::Text("New Category")));
  EXPECT_EQ(t.pwdCat.FieldByName("ID").AsInteger(), 2) << "first category in an empty table";

  // The IDs are out of order on purpose: with 2, 7 and 3 in the table the next ID is 7 + 1 = 8,
  // whichever row comes last and whichever node is selected.
  t.AddCategories({{7, "Seven", 0}, {3, "Three", 0}});
  Rebuild();
  Select(3);
  tree->NewCategory();
  ASSERT_NE(tree->currentItem(), nullptr);
  EXPECT_EQ(CategoryTree::NodeData(tree->currentItem()), 8);
  ASSERT_TRUE(t.pwdCat.Locate("ID", FieldValue::Integer(8)));
  // The new category goes under the node that was selected, here 3.
  EXPECT_EQ(t.pwdCat.FieldByName("Parent").AsInteger(), 3);
  EXPECT_EQ(t.pwdCat.FieldByName("Description").AsString(), "New Category");
}

TEST_F(CategoryTreeTest, NewCategoryIsRefusedWhenNoPositiveIdIsLeft) {
  // The largest value of a signed 32-bit integer, so highest plus one cannot be represented. The
  // command has to stop before it adds a row, a node or an editor.
  t.AddCategories({{2147483647, "Last", 0}});
  Rebuild();
  const std::string before = Shape(tree->Root());
  prompts.AnswerMessage(MsgResult::OK);
  tree->NewCategory();
  QApplication::processEvents();
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_TRUE(prompts.Last().text.contains(QStringLiteral("no category ID is left above 2147483647")))
      << prompts.Last().text.toStdString();
  EXPECT_EQ(t.pwdCat.RecordCount(), 1) << "no row added";
  EXPECT_EQ(Shape(tree->Root()), before) << "no node without a row";
  EXPECT_EQ(Editor(), nullptr);
}

TEST_F(CategoryTreeTest, NewCategoryComesFirstShowsItsEmptyListAndIsNamedInItsEditor) {
  t.AddCategories({{2, "Alpha", 0}});
  // An unassigned entry that the root lists, so the empty list further down shows that the new
  // category's filter has taken over.
  t.AddPasswords({{"loose", 0}});
  Rebuild();
  tree->NewCategory();
  QTreeWidgetItem* node = tree->currentItem();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(tree->Root()->child(0), node) << "placed first until the next sort";
  EXPECT_TRUE(t.pwd.IsEmpty());
  EXPECT_TRUE(toolDelete->isEnabled());
  QLineEdit* editor = Editor();
  ASSERT_NE(editor, nullptr) << "the label editor is open";
  // The Delete shortcuts are taken off both actions while the editor is open, so that the key
  // edits the name instead of triggering a category delete.
  EXPECT_TRUE(menuDelete->shortcut().isEmpty());
  EXPECT_TRUE(popupDelete->shortcut().isEmpty());

  // Zoo sorts behind Alpha, so the node has to move from the first place to the last once the name
  // is stored.
  editor->setText(QStringLiteral("Zoo"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Shape(tree->Root()), "All Passwords(Alpha,Zoo)");
  ASSERT_TRUE(t.pwdCat.Locate("ID", FieldValue::Integer(3)));
  EXPECT_EQ(t.pwdCat.FieldByName("Description").AsString(), "Zoo");
  EXPECT_EQ(menuDelete->shortcut(), QKeySequence(Qt::Key_Delete));
  EXPECT_EQ(popupDelete->shortcut(), QKeySequence(Qt::Key_Delete));
  EXPECT_EQ(popupNew->shortcut(), QKeySequence(Qt::Key_Insert));
}

TEST_F(CategoryTreeTest, RenamingToNothingStoresNewCategoryAndResorts) {
  t.AddCategories({{2, "Beta", 0}, {3, "Gamma", 0}});
  Rebuild();
  Select(3);
  tree->EditCategory();
  ASSERT_NE(Editor(), nullptr);
  // An empty name is replaced by "New Category", which sorts after Beta just as Gamma did; the
  // second rename is the one that changes the order.
  Editor()->clear();
  QTest::keyClick(Editor(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Shape(tree->Root()), "All Passwords(Beta,New Category)");
  ASSERT_TRUE(t.pwdCat.Locate("ID", FieldValue::Integer(3)));
  EXPECT_EQ(t.pwdCat.FieldByName("Description").AsString(), "New Category");

  Select(2);
  tree->EditCategory();
  ASSERT_NE(Editor(), nullptr);
  Editor()->setText(QStringLiteral("Zulu"));
  QTest::keyClick(Editor(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Shape(tree->Root()), "All Passwords(New Category,Zulu)");
}

TEST_F(CategoryTreeTest, CancelledEditRestoresTheDeleteKeyAndARefusedOneLeavesIt) {
  t.AddCategories({{2, "Beta", 0}});
  Rebuild();
  // A shortcut other than the usual one shows whether an edit touched it. Had the refused edit on
  // the root cleared and reset the key, it would now be plain Delete.
  menuDelete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  Select(0);
  tree->EditCategory();
  EXPECT_EQ(Editor(), nullptr) << "the root cannot be renamed";
  EXPECT_EQ(menuDelete->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));

  Select(2);
  tree->EditCategory();
  ASSERT_NE(Editor(), nullptr);
  EXPECT_TRUE(menuDelete->shortcut().isEmpty());
  Editor()->setText(QStringLiteral("Changed"));
  QTest::keyClick(Editor(), Qt::Key_Escape);
  QApplication::processEvents();
  // Closing the editor sets the Delete key itself and does not bring back the Ctrl+D that was
  // there before.
  EXPECT_EQ(menuDelete->shortcut(), QKeySequence(Qt::Key_Delete));
  EXPECT_EQ(Node(2)->text(0), "Beta");
  ASSERT_TRUE(t.pwdCat.Locate("ID", FieldValue::Integer(2)));
  EXPECT_EQ(t.pwdCat.FieldByName("Description").AsString(), "Beta");
}

TEST_F(CategoryTreeTest, DeletingAskedOnThreeLinesRemovesTheSubtreeAndUnassignsItsEntries) {
  t.AddCategories({{2, "Work", 0}, {3, "Email", 2}, {4, "Other", 0}});
  // Three entries lie in Work itself, one in its child Email and one outside the subtree, so each
  // group can be told apart after the delete.
  t.AddPasswords({{"w1", 2}, {"w2", 2}, {"w3", 2}, {"mail", 3}, {"other", 4}});
  Rebuild();
  Select(2);

  prompts.AnswerMessage(MsgResult::No);
  tree->DeleteCategory();
  const AskedQuestion& asked = prompts.Last();
  EXPECT_EQ(asked.title, "Confirm Delete?");
  // One line for each condition that holds, then the question. Work has a child and entries of its
  // own, so both lines appear; a leaf without entries gets the question alone.
  EXPECT_EQ(asked.text,
            "There are sub-categories.\nThere are attached password items.\n"
            "Are you sure you want to delete this category?");
  EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
  EXPECT_EQ(t.pwdCat.RecordCount(), 3) << "No changes nothing";
  EXPECT_EQ(CategoryOf(t.pwd, "w1"), 2);

  prompts.AnswerMessage(MsgResult::Yes);
  tree->DeleteCategory();
  EXPECT_EQ(Shape(tree->Root()), "All Passwords(Other)");
  EXPECT_FALSE(t.pwdCat.Locate("ID", FieldValue::Integer(2)));
  EXPECT_FALSE(t.pwdCat.Locate("ID", FieldValue::Integer(3)));
  // The mail entry was filed in the child category, so its row shows that entries of the whole
  // subtree go back to 0, not just those of the selected node.
  for (const char* e : {"w1", "w2", "w3", "mail"}) EXPECT_EQ(CategoryOf(t.pwd, e), 0) << e;
  EXPECT_EQ(CategoryOf(t.pwd, "other"), 4);
  // Another node is selected and its filter applies.
  ASSERT_NE(tree->currentItem(), nullptr);
  const int selected = CategoryTree::NodeData(tree->currentItem());
  // Either the sibling or the root may be selected after the delete. The list has to match
  // whichever it is: one entry for category 4, all five for the root.
  const std::vector<std::string> expected =
      selected == 4 ? std::vector<std::string>{"other"} : std::vector<std::string>{"w1", "w2", "w3", "mail", "other"};
  EXPECT_EQ(Shown(t.pwd), expected);
}

TEST_F(CategoryTreeTest, DeletingAnEmptyLeafAsksOnlyTheQuestionAndTheRootIsNeverDeleted) {
  t.AddCategories({{2, "Work", 0}});
  Rebuild();
  Select(0);
  tree->DeleteCategory();
  EXPECT_TRUE(prompts.Asked().empty());
  // Works out the popup's enabling from the node that is current at that moment, so it has to run
  // again after each new selection.
  tree->pmnCatPopup();
  EXPECT_FALSE(popupDelete->isEnabled());

  Select(2);
  tree->pmnCatPopup();
  EXPECT_TRUE(popupDelete->isEnabled());
  prompts.AnswerMessage(MsgResult::Yes);
  tree->DeleteCategory();
  EXPECT_EQ(prompts.Last().text, "Are you sure you want to delete this category?");
  EXPECT_EQ(t.pwdCat.RecordCount(), 0);
}

TEST_F(CategoryTreeTest, RebuildingOrClearingTheTreeChangesNoData) {
  t.AddCategories({{2, "Work", 0}});
  t.AddPasswords({{"w", 2}});
  Rebuild();
  Rebuild();
  // Taking nodes away changes the selection, which must not reach the handlers as a delete or a
  // refiling of the rows.
  tree->ClearCategoryTree(QStringLiteral("All Passwords"));
  EXPECT_EQ(Shape(tree->Root()), "All Passwords");
  EXPECT_EQ(t.pwdCat.RecordCount(), 1);
  EXPECT_EQ(CategoryOf(t.pwd, "w"), 2);
}

TEST_F(CategoryTreeTest, DroppedEntryIsFiledAndLeavesTheFilteredList) {
  t.AddCategories({{2, "Work", 0}, {3, "Home", 0}});
  t.AddPasswords({{"a", 2}, {"b", 2}});
  Rebuild();
  Select(2);
  grid->selectRow(1);
  // A drop files the table's current row, so the test first makes sure that choosing the second
  // line of the list made "b" current.
  ASSERT_EQ(t.pwd.FieldByName("Description").AsString(), "b");

  const QPoint home = LabelPoint(Node(3));
  ASSERT_TRUE(tree->TreeViewDragOver(grid, home));
  tree->TreeViewDragDrop(grid, home);
  EXPECT_EQ(CategoryOf(t.pwd, "b"), 3);
  EXPECT_EQ(Shown(t.pwd), std::vector<std::string>{"a"});
  EXPECT_EQ(grid->model()->rowCount(), 1);

  // With "b" gone from the list, "a" is the current row and is the one this drop files.
  tree->TreeViewDragDrop(grid, LabelPoint(tree->Root()));
  EXPECT_EQ(CategoryOf(t.pwd, "a"), 0) << "dropping on the root unassigns";
}

TEST_F(CategoryTreeTest, DropFromAnEmptyListOrAnotherSourceFilesNothing) {
  t.AddCategories({{2, "Work", 0}, {3, "Home", 0}});
  t.AddPasswords({{"a", 0}});
  Rebuild();
  Select(2);
  ASSERT_TRUE(t.pwd.IsEmpty());
  // The only entry is hidden by the filter of the empty category 2, so there is no current row to
  // file.
  tree->TreeViewDragDrop(grid, LabelPoint(Node(3)));
  EXPECT_EQ(t.pwd.ChangeCount(), 1) << "only the row the test added";
  EXPECT_EQ(CategoryOf(t.pwd, "a"), 0);

  QWidget stranger;
  EXPECT_FALSE(tree->TreeViewDragOver(&stranger, LabelPoint(Node(3))));
  // The same row as an accepted target, but 2 pixels from the right edge: the height alone does
  // not make a hit, the point has to lie on the label.
  const QRect row = tree->visualItemRect(Node(3));
  EXPECT_FALSE(tree->TreeViewDragOver(grid, QPoint(tree->viewport()->width() - 2, row.center().y())))
      << "right of the label";
}

TEST_F(CategoryTreeTest, MovedCategoryTakesItsSubtreeAndACycleIsRefused) {
  t.AddCategories({{2, "Work", 0}, {3, "Email", 2}, {4, "Home", 0}, {5, "Inbox", 3}});
  Rebuild();
  tree->expandAll();

  Select(2);
  // With the tree itself as the source, the drop moves the current category. Putting 2 under 5
  // would close a ring, as 5 lies under 3 and 3 under 2.
  tree->TreeViewDragDrop(tree, LabelPoint(Node(5)));
  tree->TreeViewDragDrop(tree, LabelPoint(Node(2)));
  ASSERT_TRUE(t.pwdCat.Locate("ID", FieldValue::Integer(2)));
  EXPECT_EQ(t.pwdCat.FieldByName("Parent").AsInteger(), 0) << "onto its descendant or itself: unchanged";
  EXPECT_EQ(Shape(tree->Root()), "All Passwords(Home,Work(Email(Inbox)))");

  Select(0);
  tree->TreeViewDragDrop(tree, LabelPoint(Node(4)));
  EXPECT_EQ(Shape(tree->Root()), "All Passwords(Home,Work(Email(Inbox)))") << "the root does not move";

  Select(3);
  // Inbox comes along although it is not dragged, since its parent is still 3.
  tree->TreeViewDragDrop(tree, LabelPoint(Node(4)));
  EXPECT_EQ(Shape(tree->Root()), "All Passwords(Home(Email(Inbox)),Work)");
  EXPECT_TRUE(Node(4)->isExpanded());
  EXPECT_EQ(tree->currentItem(), Node(3));
  ASSERT_TRUE(t.pwdCat.Locate("ID", FieldValue::Integer(3)));
  EXPECT_EQ(t.pwdCat.FieldByName("Parent").AsInteger(), 4);

  // Building the tree again from the table shows that the move was stored and not just made among
  // the nodes.
  Rebuild();
  tree->expandAll();
  EXPECT_EQ(Shape(tree->Root()), "All Passwords(Home(Email(Inbox)),Work)");
}

TEST_F(CategoryTreeTest, DeleteButtonFollowsTheFocusAndTheRootStaysExpanded) {
  t.AddCategories({{2, "Work", 0}});
  Rebuild();
  Select(2);
  // Switched off by hand, so that the enabling checked next can only come from the tree gaining
  // the focus.
  toolDelete->setEnabled(false);
  tree->TreeViewEnter();
  EXPECT_TRUE(toolDelete->isEnabled());
  EXPECT_EQ(toolDelete->toolTip(), "Delete");
  EXPECT_EQ(toolDelete->statusTip(), "Delete highlighted category");
  tree->TreeViewExit();
  EXPECT_FALSE(toolDelete->isEnabled());
  Select(0);
  tree->TreeViewEnter();
  EXPECT_FALSE(toolDelete->isEnabled());

  // The root may not stay closed, since the categories under it would go out of sight.
  tree->collapseItem(tree->Root());
  EXPECT_TRUE(tree->Root()->isExpanded());
}

}  // namespace
}  // namespace kelvane::test
