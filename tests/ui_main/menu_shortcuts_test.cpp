// Shortcut keys of the main window: the focused control's popup first, then the main menu; menus are
// announced before their item acts; disabled items use the key up; hidden items still act.
#include "ui/main/menu_shortcuts.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTreeView>

#include "shell/settings.h"
#include "ui/main/main_window.h"

namespace kelvane {
namespace {

class MenuShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // From the first showing on, Delete of the Edit menu is the Del key.
    w.deleteAction->setShortcut(QKeySequence(Qt::Key_Delete));
  }

  // Presses key with the focus on control; the names of the items triggered, in order.
  QStringList Press(QWidget* control, QKeyCombination key) {
    QStringList triggered;
    QList<QMetaObject::Connection> links;
    for (QAction* a : w.findChildren<QAction*>())
      links << QObject::connect(a, &QAction::triggered, [&triggered, a] { triggered << a->objectName(); });
    control->setFocus();
    QTest::keyClick(control, key.key(), key.keyboardModifiers());
    for (const auto& link : links) QObject::disconnect(link);
    return triggered;
  }

  Settings settings;
  MainWindow w{nullptr, settings};
};

TEST_F(MenuShortcutsTest, FocusedControlsPopupWinsOverTheMainMenu) {
  struct {
    QWidget* control;
    QKeyCombination key;
    const char* item;
  } cases[] = {
      {w.passwordGrid, Qt::Key_Delete, "pmntmPwdDelete"},
      {w.passwordGrid, Qt::Key_Insert, "pmntmPwdNew"},
      {w.passwordGrid, Qt::Key_F2, "pmntmPwdProperties"},
      {w.passwordGrid, Qt::CTRL | Qt::Key_P, "Print1"},
      {w.categoryTree, Qt::Key_F2, "pmntmCatEdit"},
      {w.categoryTree, Qt::CTRL | Qt::Key_C, "pmntmCatCopy"},  // hidden, still acts
      {w.tabBar, Qt::Key_Delete, "mnmntmDelete"},           // no popup there
      {w.passwordGrid, Qt::CTRL | Qt::SHIFT | Qt::Key_F, "mnmntmFind"},  // not in the popup
      {w.passwordGrid, Qt::CTRL | Qt::Key_F, "mnmntmSearch"},
  };
  w.listPages->setCurrentIndex(0);
  for (const auto& c : cases)
    EXPECT_EQ(Press(c.control, c.key), QStringList{c.item}) << c.item;
  w.listPages->setCurrentIndex(1);
  EXPECT_EQ(Press(w.cardGrid, Qt::Key_Delete), QStringList{"pmntmCardDelete"});
  EXPECT_EQ(Press(w.cardGrid, Qt::CTRL | Qt::Key_P), QStringList{"Print2"});
}

TEST_F(MenuShortcutsTest, MenusAreAnnouncedBeforeTheirItemActs) {
  QStringList order;
  QObject::connect(w.editMenu, &QMenu::aboutToShow, [&] { order << "mnmntmEdit"; });
  QObject::connect(w.passwordPopup, &QMenu::aboutToShow, [&] { order << "pmnPwd"; });
  QObject::connect(w.findAction, &QAction::triggered, [&] { order << "mnmntmFind"; });
  QObject::connect(w.passwordDeleteAction, &QAction::triggered, [&] { order << "pmntmPwdDelete"; });
  Press(w.passwordGrid, Qt::CTRL | Qt::SHIFT | Qt::Key_F);
  Press(w.passwordGrid, Qt::Key_Delete);
  EXPECT_EQ(order, QStringList({"mnmntmEdit", "mnmntmFind", "pmnPwd", "pmntmPwdDelete"}));
}

TEST_F(MenuShortcutsTest, DisabledItemUsesTheKeyUpUnlessItsMenuEnablesIt) {
  // Undo starts disabled: Ctrl+Z does nothing, and the control does not get the key either.
  auto* box = new QLineEdit(w.clientPanel);
  box->setText("typed");
  box->show();
  EXPECT_TRUE(Press(box, Qt::CTRL | Qt::Key_Z).isEmpty());
  EXPECT_EQ(box->text(), "typed");
  // An opening handler that enables the item lets the same key act.
  QObject::connect(w.editMenu, &QMenu::aboutToShow, [&] { w.undoAction->setEnabled(true); });
  EXPECT_EQ(Press(w.categoryTree, Qt::CTRL | Qt::Key_Z), QStringList{"mnmntmUndo"});
}

TEST_F(MenuShortcutsTest, OtherKeysReachTheControl) {
  auto* box = new QLineEdit(w.clientPanel);
  box->show();
  EXPECT_TRUE(Press(box, Qt::Key_A).isEmpty());
  EXPECT_TRUE(Press(box, Qt::Key_B).isEmpty());
  EXPECT_EQ(box->text(), "ab");
  QTest::keyClick(box, Qt::Key_Left);
  // A menu key wins over the control, as Delete of the Edit menu does here.
  EXPECT_EQ(Press(box, Qt::Key_Delete), QStringList{"mnmntmDelete"});
  EXPECT_EQ(box->text(), "ab");
}

TEST_F(MenuShortcutsTest, EditorInsideTheTreeKeepsItsKeysFromTheTreesPopup) {
  // A category being renamed: its editor has the focus, so the tree's Del, F2 and Ctrl+C do not act;
  // the Edit menu's Del (whose shortcut the tree clears while renaming) is all that is left.
  auto* editor = new QLineEdit(w.categoryTree->viewport());
  editor->setText("Bank");
  editor->show();
  EXPECT_TRUE(Press(editor, Qt::Key_F2).isEmpty());
  EXPECT_TRUE(Press(editor, Qt::CTRL | Qt::Key_C).isEmpty());
  w.deleteAction->setShortcut(QKeySequence());
  editor->setCursorPosition(0);
  EXPECT_TRUE(Press(editor, Qt::Key_Delete).isEmpty());
  EXPECT_EQ(editor->text(), "ank");
}

TEST_F(MenuShortcutsTest, ReplacedControlTakesThePopupOver) {
  auto* grid = new QTableView(w.listPages->widget(0));
  w.AttachPopup(grid, w.passwordPopup);
  grid->show();
  EXPECT_EQ(Press(grid, Qt::Key_Insert), QStringList{"pmntmPwdNew"});
  EXPECT_EQ(grid->contextMenuPolicy(), Qt::CustomContextMenu);
}

}  // namespace
}  // namespace kelvane
