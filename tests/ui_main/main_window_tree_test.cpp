// The tree and the lists inside the main window, over a vault document: what the window shows,
// the category commands of its menus, and what the document asks of the tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeWidgetItemIterator>
#include <functional>

#include "scripted_prompts.h"
#include "shell/settings.h"
#include "storage/field_def.h"
#include "storage/vault_document.h"
#include "tree_grid_tables.h"
#include "ui/main/entry_commands.h"
#include "ui/main/hint.h"
#include "ui/main/list_model.h"
#include "ui/main/main_window.h"
#include "ui/main/move_to_category.h"

namespace kelvane::test {
namespace {

// Runs a real MainWindow over a small seeded vault and checks the tree, the lists and the
// document's tables against each other after each gesture. Keys, clicks and menu actions go in
// through the widgets; results are read from the tree items and the tables. Questions and dialogs
// are answered by prompts, so an answer has to be queued before the step that raises it. The
// tables' current record is shared state: Locate moves it, and a field read afterwards belongs to
// the row it stopped on. Key tests also depend on focus, which decides whether a command acts on
// the tree or on the list.
class MainWindowTreeTest : public ::testing::Test {
 protected:
  MainWindowTreeTest() {
    // The document writes unsaved changes when it goes; keep them out of the working folder.
    doc.SetFileName(QDir(folder.path()).filePath(QStringLiteral("test.kvl")).toStdString());
    AddCategory(doc.passwordCategories, {2, "Work", 0});
    AddCategory(doc.passwordCategories, {3, "Email", 2});
    AddCategory(doc.cardCategories, {2, "Travel", 0});
    AddPassword(doc.passwordEntries, {"mail", 3});
    AddPassword(doc.passwordEntries, {"loose", 0});
    window = new MainWindow(&doc, settings);
    // A second EntryCommands is made only when the window does not already own one.
    commands = window->findChild<EntryCommands*>();
    if (!commands) commands = new EntryCommands(*window, doc);
    window->show();
    window->activateWindow();
    // Key events and focus changes need an active window, so every test waits here before it sends
    // input.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    // The rows added above are still pending changes. Merging them makes the seeded vault the
    // baseline: IsModified() starts out false, and Undo finds none of the setup to take back.
    for (ClientDataSet* table :
         {&doc.passwordCategories, &doc.cardCategories, &doc.passwordEntries, &doc.cardEntries})
      table->MergeChangeLog();
  }
  // The body runs before the members are destroyed, so the window goes while doc and settings,
  // which it was built on, still exist. After a test that has already deleted it the pointer is
  // null and this does nothing.
  ~MainWindowTreeTest() override { delete window; }

  CategoryTree* Tree() const { return window->categoryTree; }
  // The point is in viewport coordinates, 24 pixels into the node's row and at mid height, so that
  // the click meets the label. Callers that click through the window handle must map it to the
  // window first.
  QPoint LabelPoint(QTreeWidgetItem* node) const {
    const QRect r = Tree()->visualItemRect(node);
    return {r.left() + 24, r.center().y()};
  }
  void ClickNode(QTreeWidgetItem* node) {
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, LabelPoint(node));
  }
  // The open label editor (a closed one may linger until its deferred deletion).
  QLineEdit* Editor() const {
    for (QLineEdit* box : Tree()->viewport()->findChildren<QLineEdit*>()) {
      if (box->isVisible()) return box;
    }
    return nullptr;
  }
  // A second click opens the label editor only once the double-click time has passed; whatever a
  // click set off has happened by then.
  static void PastDoubleClickTime() { QTest::qWait(QApplication::doubleClickInterval() + 200); }
  // Finding the category also makes it the current record of passwordCategories, which callers use
  // to read further fields. A missing ID gives "(none)", so a deleted category can be compared
  // like any other.
  std::string Description(int id) {
    return doc.passwordCategories.Locate("ID", FieldValue::Integer(id))
               ? doc.passwordCategories.FieldByName("Description").AsString()
               : std::string("(none)");
  }

  ScriptedPrompts prompts;
  // Declared before doc and so destroyed after it: the folder still exists when the document
  // writes its unsaved changes on the way out.
  QTemporaryDir folder;
  Settings settings;
  VaultDocument doc;
  MainWindow* window = nullptr;
  EntryCommands* commands = nullptr;
};

TEST_F(MainWindowTreeTest, TheWindowIsTheDocumentsMainWindowUntilItGoes) {
  EXPECT_EQ(doc.Window(), window);
  delete window;
  // Cleared so that the fixture's destructor does not delete the window a second time.
  window = nullptr;
  EXPECT_EQ(doc.Window(), nullptr);
  // Without a window the document's handlers do nothing.
  AddPassword(doc.passwordEntries, {"after", 0});
  // Two entries come from the fixture and the third from the line above, so the row went in
  // although no window was there to react.
  EXPECT_EQ(doc.passwordEntries.RecordCount(), 3);
}

TEST_F(MainWindowTreeTest, WindowShowsTheCurrentTabsCategoriesAndEntries) {
  ASSERT_NE(window->categoryTree->Root(), nullptr);
  EXPECT_EQ(window->categoryTree->Root()->text(0), "All Passwords");
  // Only Work hangs directly under the root; Email has Work as its parent and is counted one level
  // down.
  ASSERT_EQ(window->categoryTree->Root()->childCount(), 1);
  EXPECT_EQ(window->categoryTree->Root()->child(0)->text(0), "Work");
  EXPECT_EQ(window->CurrentGrid(), window->passwordGrid);
  EXPECT_EQ(window->CurrentItemSource(), &doc.passwordSource);
  EXPECT_EQ(window->CurrentCategorySource(), &doc.passwordCategorySource);
  // Both entries are listed, though mail is filed under Email and loose under no category.
  EXPECT_EQ(window->passwordGrid->model()->rowCount(), 2);
  EXPECT_EQ(window->passwordGrid->model()->headerData(1, Qt::Horizontal).toString(), "Account #");
  EXPECT_EQ(window->passwordGrid->columnWidth(4), 200);
  EXPECT_EQ(window->cardGrid->model()->headerData(3, Qt::Horizontal).toString(), "Expiration Date");
  EXPECT_EQ(window->cardGrid->columnWidth(0), 108);

  // One tree serves both tabs: changing the tab relabels its root and changes which grid and
  // category source count as current.
  window->tabBar->setCurrentIndex(1);
  EXPECT_EQ(window->categoryTree->Root()->text(0), "All Credit Cards");
  EXPECT_EQ(window->CurrentGrid(), window->cardGrid);
  EXPECT_EQ(window->CurrentCategorySource(), &doc.cardCategorySource);
}

TEST_F(MainWindowTreeTest, NewCardCategoryFromThePasswordTabSwitchesTabsFirst) {
  window->newCardCategoryAction->trigger();
  // Lets queued events run before the tab, the selection and the Save action are looked at.
  QApplication::processEvents();
  EXPECT_EQ(window->tabBar->currentIndex(), 1);
  EXPECT_EQ(window->categoryTree->Root()->text(0), "All Credit Cards");
  ASSERT_TRUE(doc.cardCategories.Locate("Description", FieldValue::Text("New Category")));
  // IDs are counted per table: Travel holds 2 among the card categories, so the new one gets 3,
  // although Email already has 3 among the password categories.
  EXPECT_EQ(doc.cardCategories.FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(doc.passwordCategories.RecordCount(), 2);
  EXPECT_EQ(window->SelectedNodeData(), 3);
  EXPECT_TRUE(window->saveAction->isEnabled()) << "the document enabled Save after the post";
}

TEST_F(MainWindowTreeTest, NewEntryTakesTheSelectedCategory) {
  window->categoryTree->setCurrentItem(window->categoryTree->FindNode(2));
  // The category is filled in by Insert itself, before any post, so the pending row can be read
  // and then cancelled without leaving an entry behind.
  doc.passwordEntries.Insert();
  EXPECT_EQ(doc.passwordEntries.FieldByName("Category").AsInteger(), 2);
  doc.passwordEntries.Cancel();
  // The root stands for no category, which is stored as 0.
  window->categoryTree->setCurrentItem(window->categoryTree->Root());
  doc.passwordEntries.Insert();
  EXPECT_EQ(doc.passwordEntries.FieldByName("Category").AsInteger(), 0);
  doc.passwordEntries.Cancel();
}

// A click on a category that was not selected only selects it: no rename box opens, and the keys
// that follow act on the tree as they would after any other way of selecting it.
TEST_F(MainWindowTreeTest, OneClickOnACategoryOnlySelectsIt) {
  struct FollowUp {
    const char* name;
    std::function<void()> act;
  };
  // Each follow-up starts from the same single click and must leave Work, the tree and the change
  // state as it found them, since the loop checks all three afterwards.
  const FollowUp followUps[] = {
      {"nothing", [] {}},
      {"Del asks to delete it",
       [this] {
         // Queued first because the question comes up inside the key press. No keeps the category
         // for the rounds that follow.
         prompts.AnswerMessage(MsgResult::No);
         QTest::keyClick(Tree(), Qt::Key_Delete);
         EXPECT_EQ(prompts.Last().title, QStringLiteral("Confirm Delete?"));
       }},
      {"a double click on it, then Del asks to delete it",
       [this] {
         // Sent to the native window rather than to the viewport, so Qt finds the receiving widget
         // as it does for a real mouse; hence the mapping to window coordinates.
         QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {},
                            Tree()->viewport()->mapTo(window, LabelPoint(Tree()->FindNode(2))));
         // A rename set off by the double click would have opened by now and would take the Del
         // key away from the tree.
         PastDoubleClickTime();
         prompts.AnswerMessage(MsgResult::No);
         QTest::keyClick(Tree(), Qt::Key_Delete);
         EXPECT_EQ(prompts.Last().title, QStringLiteral("Confirm Delete?"));
       }},
      {"Ins makes a new category under it, named by what is typed",
       [this] {
         QTest::keyClick(Tree(), Qt::Key_Insert);
         // Anything the earlier click set off has come due after this wait, so the box found next
         // has outlasted it.
         PastDoubleClickTime();
         ASSERT_NE(Editor(), nullptr);
         QTest::keyClicks(Editor(), QStringLiteral("Fresh"));
         QTest::keyClick(Editor(), Qt::Key_Return);
         QApplication::processEvents();
         ASSERT_TRUE(doc.passwordCategories.Locate("Description", FieldValue::Text("Fresh")));
         EXPECT_EQ(doc.passwordCategories.FieldByName("Parent").AsInteger(), 2);
         // Locate above made Fresh the current record, so this deletes it. Merging the log drops
         // both the insert and the delete from the pending changes, and the rebuild brings the
         // tree back in line with the table.
         doc.passwordCategories.Delete();
         doc.passwordCategories.MergeChangeLog();
         window->categoryTree->RebuildCategoryTree();
       }},
  };
  for (const FollowUp& followUp : followUps) {
    SCOPED_TRACE(followUp.name);
    // Without this, Work would still be selected from the round before, and the click would count
    // as the second one that opens the rename box.
    Tree()->setCurrentItem(Tree()->Root());
    // Looked up anew in each round, because the Ins case rebuilds the tree and an item kept from
    // before would be gone.
    QTreeWidgetItem* work = Tree()->FindNode(2);
    ASSERT_NE(work, nullptr);
    ClickNode(work);
    EXPECT_EQ(Tree()->currentItem(), work);
    followUp.act();
    // The box would open only after a delay, so checking at once would prove nothing.
    PastDoubleClickTime();
    EXPECT_EQ(Editor(), nullptr) << "no rename box";
    EXPECT_EQ(Description(2), "Work");
    EXPECT_EQ(Tree()->FindNode(2)->text(0), "Work");
    EXPECT_FALSE(doc.IsModified());
  }
}

// The rename box opens with F2, "&Edit Category" or a second slow click on the selected node;
// leaving it with the name unchanged, by Enter or by going elsewhere, changes nothing.
TEST_F(MainWindowTreeTest, RenameBoxLeftUnchangedChangesNothing) {
  QTreeWidgetItem* work = Tree()->FindNode(2);
  ASSERT_NE(work, nullptr);
  struct Way {
    const char* name;
    std::function<void()> open;
    std::function<void()> leave;
  };
  const auto enter = [this] { QTest::keyClick(Editor(), Qt::Key_Return); };
  const Way ways[] = {
      {"F2, Enter", [this] { QTest::keyClick(Tree(), Qt::Key_F2); }, enter},
      {"Edit Category, a click in the list",
       [this, work] {
         QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                           Tree()->viewport()->mapTo(window, LabelPoint(work)));
         ASSERT_TRUE(window->categoryPopup->isVisible());
         // E is the mnemonic of "&Edit Category", so the popup has to be open for the key to
         // choose it.
         QTest::keyClick(window->categoryPopup, Qt::Key_E);
       },
       [this] { QTest::mouseClick(window->passwordGrid->viewport(), Qt::LeftButton, {}, QPoint(40, 4)); }},
      {"second click, Enter", [this, work] { ClickNode(work); }, enter},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Tree()->setFocus(Qt::MouseFocusReason);
    ClickNode(work);
    // Puts enough time between this click and the next for the third way's click to count as a
    // slow second click and not as half of a double click.
    PastDoubleClickTime();
    ASSERT_EQ(Editor(), nullptr);
    way.open();
    // Polled, because the second click opens the box only after a delay while F2 and the menu need
    // none.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Editor() != nullptr; }, 5000)) << "the rename box opens";
    EXPECT_EQ(Editor()->text(), QStringLiteral("Work"));
    way.leave();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Editor() == nullptr; }, 5000)) << "the rename box closes";
    EXPECT_EQ(Description(2), "Work");
    EXPECT_FALSE(doc.IsModified());
  }
}

// A category's name is kept whole up to the bytes a one-line field holds: the rename box takes the
// last byte, and says so at the key past it.
TEST_F(MainWindowTreeTest, RenameBoxSaysTheLimitOfANameWhenTypingReachesIt) {
  Tree()->setFocus(Qt::MouseFocusReason);
  Tree()->setCurrentItem(Tree()->FindNode(2));
  QTest::keyClick(Tree(), Qt::Key_F2);
  ASSERT_TRUE(QTest::qWaitFor([this] { return Editor() != nullptr; }, 5000));
  QLineEdit* editor = Editor();
  // The paste must replace "Work"; added to it, the text would run four bytes over the limit.
  editor->selectAll();
  // The 4,094 one-byte letters and the two-byte é make 4,095 characters but 4,096 bytes. A box
  // that counted characters would still have room for the "n" typed below.
  const QString full = QString(kMaxLineTextBytes - 2, u'n') + QStringLiteral("\u00E9");  // 4,096 bytes
  QApplication::clipboard()->setText(full);
  QTest::keySequence(editor, QKeySequence::Paste);
  EXPECT_EQ(editor->text(), full);
  // Filling the box to its last byte is allowed and brings no hint; only the refused key after it
  // does.
  EXPECT_FALSE(QToolTip::isVisible());
  QTest::keyClicks(editor, QStringLiteral("n"));
  EXPECT_EQ(editor->text(), full);
  EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("This box holds at most 4,096 bytes of UTF-8 text."));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([this] { return Editor() == nullptr; }, 5000));
  EXPECT_EQ(Description(2), full.toStdString()) << "not cut to the older formats' 60 characters";
}

TEST_F(MainWindowTreeTest, PopupDeleteFollowsTheSelectionAndNewVaultLeavesTheRootAlone) {
  window->categoryTree->setCurrentItem(window->categoryTree->Root());
  // Emitting the signal runs the popup's preparation, which sets the state of Delete, without
  // opening a menu on screen.
  emit window->categoryPopup->aboutToShow();
  EXPECT_FALSE(window->categoryDeleteAction->isEnabled());
  window->categoryTree->setCurrentItem(window->categoryTree->FindNode(2));
  emit window->categoryPopup->aboutToShow();
  EXPECT_TRUE(window->categoryDeleteAction->isEnabled());

  doc.NewVault();
  EXPECT_EQ(window->categoryTree->Root()->text(0), "All Passwords");
  // The new vault has no categories or entries, but the root is not a category and keeps its
  // label.
  EXPECT_EQ(window->categoryTree->Root()->childCount(), 0);
  EXPECT_EQ(window->passwordGrid->model()->rowCount(), 0);
}

// The Category of the password entry named description.
int CategoryOf(VaultDocument& doc, const char* description) {
  ClientDataSet& entries = doc.passwordEntries;
  const int name = entries.FieldByName("Description").Index(), category = entries.FieldByName("Category").Index();
  // Walking the rows leaves the current record where it is, which Locate would not.
  for (const Row* row : entries.NaturalRows()) {
    if ((*row)[name].AsText() == description) return (*row)[category].AsInteger();
  }
  // No entry has that description; kept apart from 0, which means an entry filed under no
  // category.
  return -1;
}

// Deleting "Work" takes its subcategory "Email" with it and files "mail" under no category; Undo
// in the tree, or in the list the entry went to, takes all of it back.
TEST_F(MainWindowTreeTest, ACategoryDeleteIsUndoneWithWhatItDidToItsEntries) {
  // The second round deletes the same category again, so it also depends on the first Undo having
  // restored everything.
  for (const bool fromTree : {true, false}) {
    SCOPED_TRACE(fromTree ? "Undo in the tree" : "Undo in the list");
    Tree()->setFocus();
    Tree()->setCurrentItem(Tree()->FindNode(2));
    prompts.AnswerMessage(MsgResult::Yes);
    QTest::keyClick(Tree(), Qt::Key_Delete);
    ASSERT_EQ(Tree()->FindNode(2), nullptr);
    ASSERT_EQ(CategoryOf(doc, "mail"), 0);
    EXPECT_EQ(Description(3), "(none)");

    // The entry went to the list, so the list can take the delete back as well as the tree.
    QWidget* undoIn = fromTree ? static_cast<QWidget*>(Tree()) : window->passwordGrid;
    undoIn->setFocus();
    // The Undo action follows the focus, so the focus change has to be processed before its state
    // is read.
    QApplication::processEvents();
    EXPECT_TRUE(window->undoAction->isEnabled());
    QTest::keyClick(undoIn, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Description(2), "Work");
    EXPECT_EQ(Description(3), "Email");
    // Description(3) just above left Email as the current record, so this is Email's parent.
    // Swapping the two Description lines would read Work's.
    EXPECT_EQ(doc.passwordCategories.FieldByName("Parent").AsInteger(), 2);
    EXPECT_EQ(CategoryOf(doc, "mail"), 3);
    ASSERT_NE(Tree()->FindNode(3), nullptr);
    EXPECT_EQ(Tree()->FindNode(3)->parent(), Tree()->FindNode(2));
    EXPECT_FALSE(doc.IsModified());
    // The tree must have nothing left even when the list did the undoing: one delete is taken back
    // once, whichever control is used.
    Tree()->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(window->undoAction->isEnabled()) << "nothing more to take back in the tree";
  }
}

// The categories a Move to Category dialog offers, in its order, indented by their depth.
QStringList Offered(const MoveToCategoryDialog& dialog) {
  QStringList names;
  for (QTreeWidgetItemIterator it(dialog.tvCategories); *it; ++it) {
    int depth = 0;
    // Counts the ancestors: "(no category)" has none, Work one and Email two, which gives indents
    // of zero, two and four spaces.
    for (const QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    names << QString(depth * 2, u' ') + (*it)->text(0);
  }
  return names;
}

TEST_F(MainWindowTreeTest, MoveToCategoryFilesAnEntryWithTheKeyboard) {
  Tree()->setCurrentItem(Tree()->Root());
  // The command moves what the focused control holds: the current entry here, the selected
  // category when the tree has the focus.
  window->passwordGrid->setFocus();
  ASSERT_TRUE(doc.passwordEntries.Locate("Description", FieldValue::Text("loose")));
  QStringList offered;
  // The script runs while the dialog is shown, inside trigger() below. That is why offered is
  // filled by reference and compared only afterwards.
  prompts.AnswerDialog([&](QDialog& shown) {
    auto& dialog = static_cast<MoveToCategoryDialog&>(shown);
    offered = Offered(dialog);
    EXPECT_EQ(dialog.tvCategories->currentItem()->text(0), "(no category)") << "where it is now";
    // From "(no category)" the first Down reaches Work and the second Email; Return then accepts
    // Email, whose ID is 3.
    QTest::keyClick(dialog.tvCategories, Qt::Key_Down);
    QTest::keyClick(dialog.tvCategories, Qt::Key_Down);
    QTest::keyClick(dialog.tvCategories, Qt::Key_Return);
    return dialog.result();
  });
  window->findChild<QAction*>(QStringLiteral("mnmntmMoveToCategory"))->trigger();
  EXPECT_EQ(offered, (QStringList{"(no category)", "  Work", "    Email"}));
  EXPECT_EQ(CategoryOf(doc, "loose"), 3);
  // The list's own Undo takes the move back, as after a drag.
  window->passwordGrid->setFocus();
  QTest::keyClick(window->passwordGrid, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(CategoryOf(doc, "loose"), 0);
}

TEST_F(MainWindowTreeTest, MoveToCategoryPutsACategoryElsewhereButNeverIntoItsOwnSubtree) {
  Tree()->setFocus();
  Tree()->setCurrentItem(Tree()->FindNode(2));
  QStringList offered;
  prompts.AnswerDialog([&](QDialog& shown) {
    offered = Offered(static_cast<MoveToCategoryDialog&>(shown));
    // Cancelling leaves Work where it is, so the second half starts from the seeded tree.
    shown.reject();
    return shown.result();
  });
  window->findChild<QAction*>(QStringLiteral("mnmntmMoveToCategory"))->trigger();
  EXPECT_EQ(offered, (QStringList{"(top level)"})) << "Work itself and Email under it are not offered";

  Tree()->setCurrentItem(Tree()->FindNode(3));
  prompts.AnswerDialog([&](QDialog& shown) {
    auto& dialog = static_cast<MoveToCategoryDialog&>(shown);
    offered = Offered(dialog);
    EXPECT_EQ(dialog.tvCategories->currentItem()->text(0), "Work") << "where it is now";
    // Home jumps from Work to "(top level)", which is stored as parent 0 and shown directly under
    // the root.
    QTest::keyClick(dialog.tvCategories, Qt::Key_Home);
    QTest::keyClick(dialog.tvCategories, Qt::Key_Return);
    return dialog.result();
  });
  // A different action from the one used above, leading to the same dialog.
  window->findChild<QAction*>(QStringLiteral("pmntmMoveCategory"))->trigger();
  EXPECT_EQ(offered, (QStringList{"(top level)", "  Work"}));
  ASSERT_TRUE(doc.passwordCategories.Locate("ID", FieldValue::Integer(3)));
  EXPECT_EQ(doc.passwordCategories.FieldByName("Parent").AsInteger(), 0);
  EXPECT_EQ(Tree()->FindNode(3)->parent(), Tree()->Root());
  EXPECT_EQ(Tree()->currentItem(), Tree()->FindNode(3)) << "the moved category stays selected";

  Tree()->setFocus();
  QTest::keyClick(Tree(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Tree()->FindNode(3)->parent(), Tree()->FindNode(2));
  EXPECT_FALSE(doc.IsModified());
}

}  // namespace
}  // namespace kelvane::test
