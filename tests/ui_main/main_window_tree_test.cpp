// The tree and the lists inside the main window, over a vault document: what the window shows,
// the category commands of its menus, and what the document asks of the tree.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "scripted_prompts.h"
#include "storage/vault_document.h"
#include "tree_grid_tables.h"
#include "ui/main/entry_commands.h"
#include "ui/main/hint.h"
#include "ui/main/list_model.h"
#include "ui/main/main_window.h"

namespace kelvane::test {
namespace {

class MainWindowTreeTest : public ::testing::Test {
 protected:
  MainWindowTreeTest() {
    dtmdlMain = &doc;
    // The document writes unsaved changes when it goes; keep them out of the working folder.
    doc.SetFileName(QDir(folder.path()).filePath(QStringLiteral("test.kvl")).toStdString());
    AddCategory(doc.lcldtstPwdCat, {2, "Work", 0});
    AddCategory(doc.lcldtstPwdCat, {3, "Email", 2});
    AddCategory(doc.lcldtstCardCat, {2, "Travel", 0});
    AddPassword(doc.lcldtstPwd, {"mail", 3});
    AddPassword(doc.lcldtstPwd, {"loose", 0});
    window = new TfrmMain();
    commands = window->findChild<TEntryCommands*>();
    if (!commands) commands = new TEntryCommands(*window, doc);
    window->show();
    QApplication::processEvents();
  }
  ~MainWindowTreeTest() override {
    delete window;
    dtmdlMain = nullptr;
  }

  ScriptedPrompts prompts;
  QTemporaryDir folder;
  TdtmdlMain doc;
  TfrmMain* window = nullptr;
  TEntryCommands* commands = nullptr;
};

TEST_F(MainWindowTreeTest, WindowShowsTheCurrentTabsCategoriesAndEntries) {
  EXPECT_EQ(frmMain, window);
  ASSERT_NE(window->TreeView->Root(), nullptr);
  EXPECT_EQ(window->TreeView->Root()->text(0), "All Passwords");
  ASSERT_EQ(window->TreeView->Root()->childCount(), 1);
  EXPECT_EQ(window->TreeView->Root()->child(0)->text(0), "Work");
  EXPECT_EQ(window->CurrentGrid(), window->dblstgrdPwd);
  EXPECT_EQ(window->CurrentItemSource(), &doc.dtsrcPwd);
  EXPECT_EQ(window->CurrentCategorySource(), &doc.dtsrcPwdCat);
  EXPECT_EQ(window->dblstgrdPwd->model()->rowCount(), 2);
  EXPECT_EQ(window->dblstgrdPwd->model()->headerData(1, Qt::Horizontal).toString(), "Account #");
  EXPECT_EQ(window->dblstgrdPwd->columnWidth(4), 200);
  EXPECT_EQ(window->dblstgrdCards->model()->headerData(3, Qt::Horizontal).toString(), "Expiration Date");
  EXPECT_EQ(window->dblstgrdCards->columnWidth(0), 108);

  window->TabSet->setCurrentIndex(1);
  EXPECT_EQ(window->TreeView->Root()->text(0), "All Credit Cards");
  EXPECT_EQ(window->CurrentGrid(), window->dblstgrdCards);
  EXPECT_EQ(window->CurrentCategorySource(), &doc.dtsrcCardCat);
}

TEST_F(MainWindowTreeTest, NewCardCategoryFromThePasswordTabSwitchesTabsFirst) {
  window->CreditCardCategory1->trigger();
  QApplication::processEvents();
  EXPECT_EQ(window->TabSet->currentIndex(), 1);
  EXPECT_EQ(window->TreeView->Root()->text(0), "All Credit Cards");
  ASSERT_TRUE(doc.lcldtstCardCat.Locate("Description", FieldValue::Text("New Category")));
  EXPECT_EQ(doc.lcldtstCardCat.FieldByName("ID").AsInteger(), 3);
  EXPECT_EQ(doc.lcldtstPwdCat.RecordCount(), 2);
  EXPECT_EQ(window->SelectedNodeData(), 3);
  EXPECT_TRUE(window->mnmntmSave->isEnabled()) << "the document enabled Save after the post";
}

TEST_F(MainWindowTreeTest, NewEntryTakesTheSelectedCategory) {
  window->TreeView->setCurrentItem(window->TreeView->FindNode(2));
  doc.lcldtstPwd.Insert();
  EXPECT_EQ(doc.lcldtstPwd.FieldByName("Category").AsInteger(), 2);
  doc.lcldtstPwd.Cancel();
  window->TreeView->setCurrentItem(window->TreeView->Root());
  doc.lcldtstPwd.Insert();
  EXPECT_EQ(doc.lcldtstPwd.FieldByName("Category").AsInteger(), 0);
  doc.lcldtstPwd.Cancel();
}

TEST_F(MainWindowTreeTest, PopupDeleteFollowsTheSelectionAndNewVaultLeavesTheRootAlone) {
  window->TreeView->setCurrentItem(window->TreeView->Root());
  emit window->pmnCat->aboutToShow();
  EXPECT_FALSE(window->pmntmCatDelete->isEnabled());
  window->TreeView->setCurrentItem(window->TreeView->FindNode(2));
  emit window->pmnCat->aboutToShow();
  EXPECT_TRUE(window->pmntmCatDelete->isEnabled());

  doc.NewVault();
  EXPECT_EQ(window->TreeView->Root()->text(0), "All Passwords");
  EXPECT_EQ(window->TreeView->Root()->childCount(), 0);
  EXPECT_EQ(window->dblstgrdPwd->model()->rowCount(), 0);
}

}  // namespace
}  // namespace kelvane::test
