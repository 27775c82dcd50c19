// The main window's frame as the user first sees it: menus, popups, tool bar, client area. The
// captions, hints and shortcuts come from the window's menu table; these tests check what can break
// in it, and a short list of the captions users see.
#include "ui/main/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QSet>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "shell/settings.h"
#include "storage/vault_document.h"
#include "ui/common/context_help.h"
#include "ui/common/help_viewer.h"
#include "ui/main/hint.h"
#include "ui/main/search_box.h"
#include "ui/main/tool_bar_images.h"

namespace kelvane {
namespace {

// Keeps the order of the actions and leaves separators in, so comparing the result checks position
// as well as presence. It does not descend: a submenu appears only as the name of its title
// action, and its own items need a separate lookup.
QStringList NamesOf(const QList<QAction*>& actions) {
  QStringList names;
  for (const QAction* a : actions) names << a->objectName();
  return names;
}

// Looks up by type as well as name, because a submenu and its title action share one object name,
// such as mnmntmNew. It uses EXPECT because a fatal ASSERT cannot stand in a function that returns
// a value; after a failure the result is null and the caller has to test it.
QMenu* MenuNamed(const MainWindow& w, const char* name) {
  QMenu* menu = w.findChild<QMenu*>(QString::fromLatin1(name));
  EXPECT_NE(menu, nullptr) << name;
  return menu;
}

TEST(MainWindowFrame, MenusHoldTheirItemsInOrder) {
  // Declared before the window in each test, so the window is destroyed first and the settings
  // outlive it.
  Settings settings;
  MainWindow w(nullptr, settings);
  EXPECT_EQ(NamesOf(w.mainMenu->actions()), QStringList({"mnmntmFile", "mnmntmEdit", "mnmntmHelp"}));
  // Each submenu has a row of its own, since a row lists only the direct items of one menu.
  const std::vector<std::pair<const char*, QStringList>> menus = {
      {"mnmntmFile", {"mnmntmNew", "mnmntmOpen", "mnmntmSave", "mnmntmSaveAs", "N8", "mnmntmMasterPassword",
                      "mnmntmLockNow", "mnmntmLock", "N9", "mnmntmPrint", "N3", "mnmntmClose", "mnmntmExit"}},
      {"mnmntmNew", {"mnmntmNewPasswordFile", "N5", "mnmntmNewCategory", "mnmntmNewPasswordItem",
                     "mnmntmNewItemFromBrowser", "N17", "CreditCardCategory1", "mnmntmNewCreditCardItem"}},
      {"mnmntmPrint", {"PasswordList1", "CreditCardList1"}},
      {"mnmntmEdit", {"mnmntmUndo", "N11", "mnmntmCopy", "mnmntmDelete", "N7", "mnmntmGenPwd", "mnmntmPasswordHealth", "N4", "mnmntmSearch", "mnmntmFind",
                      "mnmntmFindAgain", "N6", "mnmntmProperties", "N22", "Options1"}},
      {"mnmntmCopy", {"mnmntmCopyAccount", "mnmntmCopyPassword", "N13", "mnmntmCopyCardNumber",
                      "mnmntmCopyExpirationDate"}},
      {"mnmntmHelp", {"mnmntmContents", "mnmntmCreateHelpBitmaps", "N1", "mnmntmOrvestaontheWeb", "N2",
                      "mnmntmAbout"}},
      {"pmnPwd", {"OpenURL1", "N21", "pmntmPwdNew", "pmntmPwdDelete", "Copy2", "N14", "Print1", "N10",
                  "pmntmPwdProperties"}},
      {"Copy2", {"Account1", "Password1"}},
      {"pmnCard", {"pmntmCardNew", "pmntmCardDelete", "Copy1", "N20", "Print2", "N15", "pmntmCardProperties"}},
      {"Copy1", {"CardNumber1", "ExpirationDate1"}},
      {"pmnCat", {"pmntmCatNew", "pmntmCatDelete", "pmntmCatEdit", "N16", "pmntmCatCopy", "pmntmCatPaste"}},
      {"pmnNew", {"pmntmNewPasswordFile", "N18", "pmntmNewPasswordCategory", "pmntmNewPasswordEntry",
                  "pmntmNewPasswordEntryfromBrowser", "N19", "pmntmNewCreditCardCategory", "pmntmNewCreditCardEntry"}},
      {"pmnCopy", {"pmntmCopyAccount", "pmntmCopyPassword", "N12", "pmntmCopyCardNumber", "pmntmCopyExpirationDate"}},
      {"pmnPrint", {"pmnmnPrintPasswords", "pmnmnPrintCreditCards"}},
  };
  for (const auto& [name, items] : menus) {
    // A missing menu has already failed in MenuNamed; skipping it here lets the rest of the table
    // still be checked.
    if (QMenu* menu = MenuNamed(w, name)) {
      EXPECT_EQ(NamesOf(menu->actions()), items) << name;
    }
  }
  // Separators are real items: the copy menus count them to tell the two tabs' items apart.
  for (const char* name : {"N5", "N13", "N12", "N16", "N21"})
    EXPECT_TRUE(w.findChild<QAction*>(name)->isSeparator()) << name;
  EXPECT_EQ(w.fileMenu->title(), "&File");
  EXPECT_EQ(w.editMenu->title(), "&Edit");
  EXPECT_EQ(w.helpMenu->title(), "&Help");
}

// The actions a user can reach: through the main menu, the popups of the tree and the lists, and the
// tool bar with its drop-downs; submenus included.
void CollectReachable(const QList<QAction*>& actions, QSet<QAction*>& reached) {
  // The set is both the result and the guard: an action met a second time is not descended into
  // again, so shared items cost nothing and a loop of menus would end. Submenu titles go in as
  // well as their items, and both the reachability test and the keyboard test rely on finding
  // title actions here.
  for (QAction* a : actions) {
    if (reached.contains(a)) continue;
    reached.insert(a);
    if (QMenu* menu = a->menu()) CollectReachable(menu->actions(), reached);
  }
}

QSet<QAction*> Reachable(const MainWindow& w) {
  QSet<QAction*> reached;
  CollectReachable(w.mainMenu->actions(), reached);
  // A tool with a drop-down gives its popup through menu(), so newPopup, copyPopup and printPopup
  // are reached from here and from no other root. The tree's and the lists' popups hang on no bar
  // and have to be named as roots.
  CollectReachable(w.toolBar->actions(), reached);
  for (const QMenu* popup : {w.categoryPopup, w.passwordPopup, w.cardPopup}) CollectReachable(popup->actions(), reached);
  return reached;
}

// The items of one menu tree that carry a command (no separators, no submenu titles).
QList<QAction*> Commands(const QList<QAction*>& actions) {
  // Flattens the tree in order. An action with a menu is replaced by that menu's commands, except
  // when its parent is a tool bar: there the button can be pressed apart from its arrow and counts
  // as a command itself. For pmnCopy, five entries with the separator N12 among them give four
  // commands.
  QList<QAction*> found;
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    if (QMenu* menu = a->menu(); menu && !qobject_cast<QToolBar*>(a->parent()))
      found += Commands(menu->actions());
    else
      found += a;
  }
  return found;
}

TEST(MainWindowFrame, EveryActionIsReachableFromAMenuOrTheToolBar) {
  Settings settings;
  MainWindow w(nullptr, settings);
  const QSet<QAction*> reached = Reachable(w);
  int commands = 0;
  // The search through the children is recursive, so it also finds items of menus that nothing
  // shows. That is what lets this test notice an action that was created but never put in a menu.
  for (QAction* a : w.findChildren<QAction*>()) {
    // Qt's own actions (the search box's clear button) and the separators.
    if (a->objectName().isEmpty() || a->objectName().startsWith(QLatin1String("_q_")) || a->isSeparator()) continue;
    ++commands;
    EXPECT_TRUE(reached.contains(a)) << a->objectName().toStdString() << " cannot be reached";
  }
  // Without a lower bound the loop would pass on a window whose actions were not found or had lost
  // their names. The count includes submenu titles and tool buttons, since only nameless actions,
  // Qt's own and separators are skipped.
  EXPECT_GE(commands, 70) << "the window's items were found";
  // The tool buttons' drop-downs are the three popups that no control shows.
  EXPECT_EQ(w.newTool->menu(), w.newPopup);
  EXPECT_EQ(w.copyTool->menu(), w.copyPopup);
  EXPECT_EQ(w.printTool->menu(), w.printPopup);
}

// The keyboard's way to every tool bar command: an item of the main menu (Alt and the arrow keys) or
// of a popup the Menu key opens on a focused control that runs the same command; for a drop-down,
// the menu with the same items (caption and tag) as the drop-down.
TEST(MainWindowFrame, EveryToolBarCommandHasAKeyboardEquivalentInTheMenus) {
  Settings settings;
  MainWindow w(nullptr, settings);
  // Unlike Reachable, this leaves out the tool bar's actions. An item that is only in a tool
  // button's drop-down is therefore missing from the set and cannot serve as its own keyboard
  // equivalent.
  QSet<QAction*> byKeyboard;
  CollectReachable(w.mainMenu->actions(), byKeyboard);
  for (const QMenu* popup : {w.categoryPopup, w.passwordPopup, w.cardPopup}) CollectReachable(popup->actions(), byKeyboard);

  // A tool with a drop-down is paired with the title action of a submenu, any other tool with a
  // plain item. Both kinds can be looked up in byKeyboard because CollectReachable stores titles
  // too. A new tool button needs an entry here.
  const QHash<QAction*, QAction*> equivalents = {
      {w.newTool, w.newMenu->menuAction()},     {w.openTool, w.openAction},
      {w.saveTool, w.saveAction},               {w.lockTool, w.lockAction},
      {w.printTool, w.printMenu->menuAction()}, {w.findTool, w.findAction},
      {w.propertiesTool, w.propertiesAction},   {w.copyTool, w.copyMenu->menuAction()},
      {w.deleteTool, w.deleteAction},           {w.browseTool, w.passwordOpenUrlAction},
      {w.generateTool, w.generatePasswordAction},
  };
  int tools = 0;
  for (QAction* tool : w.toolBar->actions()) {
    if (!qobject_cast<QToolButton*>(w.toolBar->widgetForAction(tool))) continue;  // the gaps
    ++tools;
    const std::string name = tool->objectName().toStdString();
    QAction* equivalent = equivalents.value(tool);
    // The lookup gives null for a tool that is not in the table, and the lines below use the
    // pointer, so the test has to stop here.
    ASSERT_NE(equivalent, nullptr) << name << " has no keyboard equivalent";
    EXPECT_TRUE(byKeyboard.contains(equivalent)) << name;
    QMenu* dropDown = tool->menu();
    if (!dropDown) continue;
    ASSERT_NE(equivalent->menu(), nullptr) << name << ": its drop-down has no menu to match";
    // Each drop-down item needs one partner in the menu, but the menu may hold more than the
    // drop-down. The caption is compared whole, mnemonic included. The tag tells apart items for
    // different tabs or fields, and equal visibility keeps a hidden menu item from standing in for
    // a visible drop-down item.
    for (QAction* item : Commands(dropDown->actions())) {
      bool matched = false;
      for (QAction* candidate : Commands(equivalent->menu()->actions()))
        matched = matched || (candidate->text() == item->text() && TagOf(candidate) == TagOf(item) &&
                              byKeyboard.contains(candidate) && candidate->isVisible() == item->isVisible());
      EXPECT_TRUE(matched) << name << ": " << item->objectName().toStdString() << " has no keyboard equivalent";
    }
  }
  // The assertion in the loop catches a button without a table entry; this count catches the
  // reverse, an entry whose button is no longer on the bar. With the eleven buttons of today both
  // sides are 11.
  EXPECT_EQ(tools, equivalents.size()) << "every tool button was looked at";
}

// A key acts through the focused control's popup first, then through the main menu: within each
// of them a key may select one item only.
TEST(MainWindowFrame, NoTwoItemsOfOneMenuTreeShareAShortcut) {
  Settings settings;
  MainWindow w(nullptr, settings);
  // The null entry stands for the main menu, which is not a QMenu. The cast is needed because all
  // elements of the braced list must have one type for the loop to deduce it.
  for (const QMenu* root : {static_cast<QMenu*>(nullptr), w.categoryPopup, w.passwordPopup, w.cardPopup, w.newPopup,
                            w.copyPopup, w.printPopup}) {
    const QList<QAction*> items = Commands(root ? root->actions() : w.mainMenu->actions());
    // A fresh table for each root: the same key may be used in different trees. F2, for example,
    // belongs to pmntmCatEdit in the tree's popup and to pmntmCardProperties in the card list's
    // popup, and that is no clash.
    QHash<QString, QString> owners;
    for (const QAction* a : items) {
      // Looks at all of an item's shortcuts, not just the first one that shortcut() returns, so a
      // clash between secondary keys is found too. Portable text gives the same spelling on each
      // platform and in each language.
      for (const QKeySequence& shortcut : a->shortcuts()) {
        const QString key = shortcut.toString(QKeySequence::PortableText);
        EXPECT_FALSE(owners.contains(key)) << key.toStdString() << ": " << owners.value(key).toStdString() << " and "
                                           << a->objectName().toStdString();
        owners.insert(key, a->objectName());
      }
    }
  }
}

// Every item shows its long hint in the status bar; only these were designed without one.
TEST(MainWindowFrame, EveryItemHasAHintButTheDesignedExceptions) {
  Settings settings;
  MainWindow w(nullptr, settings);
  const QSet<QString> withoutHint = {"mnmntmUndo", "mnmntmDelete", "mnmntmFind", "Options1", "mnmntmCreateHelpBitmaps",
                                     "OpenURL1", "pmntmCatCopy", "pmntmCatPaste"};
  // Plain tool buttons are among the reachable actions and are checked here as well. Those with a
  // drop-down are skipped by the menu() test along with the submenu titles; the second loop covers
  // them.
  for (QAction* a : Reachable(w)) {
    if (a->isSeparator() || a->menu() || a->objectName().isEmpty()) continue;  // the gaps are no items
    const QString name = a->objectName();
    // Comparing the two booleans checks both directions: an item outside the set must have a hint,
    // and one in the set must have none. Giving a listed item a hint means taking its name out of
    // the set.
    EXPECT_EQ(HintOf(a).isEmpty(), withoutHint.contains(name)) << name.toStdString();
    // Section -1 is the text after the last bar, or the whole hint when there is no bar. This
    // agrees with SetHint for hints with at most one bar; with two, SetHint keeps everything after
    // the first bar in the status text.
    EXPECT_EQ(a->statusTip(), HintOf(a).section(QLatin1Char('|'), -1)) << name.toStdString();
  }
  for (QAction* a : w.toolBar->actions()) {
    if (a->objectName().isEmpty() || qobject_cast<QToolButton*>(w.toolBar->widgetForAction(a)) == nullptr) continue;
    const QStringList parts = HintOf(a).split(QLatin1Char('|'));
    // Fatal, because both parts are indexed below.
    ASSERT_EQ(parts.size(), 2) << a->objectName().toStdString() << ": a tool hint is short|long";
    EXPECT_EQ(a->toolTip(), parts[0]);
    EXPECT_EQ(a->statusTip(), parts[1]);
  }
}

// F1 on the tree or a list opens its help page.
TEST(MainWindowFrame, TreeAndListsHaveHelpTopics) {
  Settings settings;
  MainWindow w(nullptr, settings);
  // The pair type written out for the first element fixes the type of the list; the other braces
  // convert to it, which turns the grid pointers into QWidget pointers.
  for (auto [control, topic] : {std::pair<QWidget*, int>{w.categoryTree, HelpCategoryTree},
                                {w.passwordGrid, HelpPasswordList}, {w.cardGrid, HelpCardList}}) {
    // No key is pressed here. The test checks the two links F1 depends on: that the control
    // carries its topic, and that the topic leads to a page.
    EXPECT_EQ(HelpContextOf(control), topic) << control->objectName().toStdString();
    EXPECT_FALSE(HelpTopicUrl(HelpContextOf(control)).isEmpty()) << control->objectName().toStdString();
  }
}

// The two list popups mirror each other: the same keys for the same commands.
TEST(MainWindowFrame, ListPopupsMirrorEachOther) {
  Settings settings;
  MainWindow w(nullptr, settings);
  const std::vector<std::pair<QAction*, QAction*>> pairs = {
      {w.passwordNewAction, w.cardNewAction}, {w.passwordDeleteAction, w.cardDeleteAction},
      {w.passwordPrintAction, w.cardPrintAction}, {w.passwordPropertiesAction, w.cardPropertiesAction}};
  for (auto [password, card] : pairs) {
    EXPECT_EQ(password->text(), card->text());
    EXPECT_EQ(password->shortcut(), card->shortcut()) << card->objectName().toStdString();
    // The card hint has to be the password hint with each lower-case "password" replaced: "Delete
    // selected password item" gives "Delete selected credit card item". Changing the wording of
    // one hint means changing the other in the same way.
    EXPECT_EQ(HintOf(password).replace("password", "credit card"), HintOf(card));
  }
  // Only the titles are compared, since the items in the two submenus copy different fields.
  EXPECT_EQ(w.passwordCopyMenu->title(), w.cardCopyMenu->title());
}

struct CaptionCase {
  const char* name;
  const char* caption;
  // An empty text is a check too: it demands that the item has no shortcut, since an empty key
  // sequence converts to an empty string. The hint works the same way.
  const char* shortcut;  // portable text
  const char* hint;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CaptionCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const CaptionCase& c, std::ostream* out) { *out << c.name; }

class MainWindowItem : public ::testing::TestWithParam<CaptionCase> {};

// A few of the captions users see, with a shortcut and a hint each where they have them.
TEST_P(MainWindowItem, HasItsCaptionShortcutAndHint) {
  Settings settings;
  MainWindow w(nullptr, settings);
  const CaptionCase& c = GetParam();
  // The QAction type matters: a name such as mnmntmNew belongs to a QMenu as well, and here the
  // title action is wanted.
  const QAction* a = w.findChild<QAction*>(QString::fromLatin1(c.name));
  ASSERT_NE(a, nullptr);
  // A menu shows an item's other shortcuts after a tab in its text.
  EXPECT_EQ(a->text().section(QLatin1Char('\t'), 0, 0), QString::fromUtf8(c.caption));
  // Compares the first shortcut only; the others, if there are any, are covered by the clash test
  // alone.
  EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(c.shortcut));
  EXPECT_EQ(HintOf(a), QString::fromUtf8(c.hint));
}

// The lambda at the end names each case after its item. GoogleTest requires these names to be
// unique and to consist of letters, digits and underscores, so an item can have one row only.
INSTANTIATE_TEST_SUITE_P(
    Items, MainWindowItem,
    ::testing::Values(
        CaptionCase{"mnmntmNew", "&New...", "", ""},
        CaptionCase{"mnmntmNewItemFromBrowser", "Password &Entry (from Browser)", "",
                    "Create a new password item using the current page in your web browser"},
        CaptionCase{"mnmntmOpen", "&Open...", "Ctrl+O", "Open an existing password file"},
        CaptionCase{"mnmntmSave", "&Save", "Ctrl+S", "Force changes to be saved to the currently opened file"},
        CaptionCase{"mnmntmLockNow", "&Lock", "Ctrl+L",
                    "Lock now: the entries hide behind the master password until it is typed again"},
        CaptionCase{"mnmntmLock", "As&k for Password When Shown", "",
                    "Prompt for a password next time this screen is displayed"},
        CaptionCase{"mnmntmClose", "&Close", "Ctrl+F4", "Close the Kelvane window - reactivate by clicking on the tray icon"},
        CaptionCase{"mnmntmExit", "E&xit...", "Alt+F4", "Shutdown Kelvane - tray icon will be removed"},
        CaptionCase{"mnmntmUndo", "&Undo", "Ctrl+Z", ""},
        CaptionCase{"mnmntmDelete", "&Delete", "Ctrl+D", ""},
        CaptionCase{"mnmntmFind", "&Find...", "Ctrl+Shift+F", ""},
        CaptionCase{"mnmntmSearch", "&Search the List", "Ctrl+F",
                    "Filter the list as you type: the entries whose fields hold the text"},
        CaptionCase{"mnmntmFindAgain", "Find &again", "F3", "Repeat the last search"},
        CaptionCase{"mnmntmOrvestaontheWeb", "Orvesta on the &Web...", "", "Connect to Orvesta website"},
        CaptionCase{"pmntmPwdNew", "&New", "Ins", "Insert a new password item"},
        CaptionCase{"Print2", "&Print", "Ctrl+P", "Print a list of credit card entries"},
        CaptionCase{"pmntmCardProperties", "P&roperties...", "F2", "Edit the properties of the selected credit card entry"},
        CaptionCase{"pmntmCatEdit", "&Edit Category", "F2", "Rename the selected category"},
        CaptionCase{"pmntmCatCopy", "&Copy", "Ctrl+C", ""},
        CaptionCase{"pmntmCopyPassword", "&Password", "", "Copy password from password entry to clipboard"}),
    [](const ::testing::TestParamInfo<CaptionCase>& info) { return std::string(info.param.name); });

// The tags the shared handlers read: the field a copy item copies, the tab a New item works on.
TEST(MainWindowFrame, ItemsCarryTheTagTheirHandlerReads) {
  Settings settings;
  MainWindow w(nullptr, settings);
  // The New items name the tab they work on, so they carry kPasswordTabTag or kCardTabTag. The
  // tree's popup serves whichever tab is shown, so its items carry kShownTabTag. Every copy item
  // appears in three places, main menu, list popup and drop-down, and must have the same field tag
  // in each.
  const std::vector<std::pair<QAction*, int>> tags = {
      {w.copyAccountAction, ftagAccount},          {w.copyPasswordAction, ftagPassword},
      {w.copyCardNumberAction, ftagNumber},         {w.copyExpirationAction, ftagExpiration},
      {w.passwordCopyAccountAction, ftagAccount},   {w.passwordCopyPasswordAction, ftagPassword},
      {w.cardCopyNumberAction, ftagNumber},         {w.cardCopyExpirationAction, ftagExpiration},
      {w.copyPopupAccountAction, ftagAccount},      {w.copyPopupPasswordAction, ftagPassword},
      {w.copyPopupCardNumberAction, ftagNumber},    {w.copyPopupExpirationAction, ftagExpiration},
      {w.newPasswordCategoryAction, kPasswordTabTag}, {w.newPopupPasswordCategoryAction, kPasswordTabTag},
      {w.newCardCategoryAction, kCardTabTag},       {w.newPopupCardCategoryAction, kCardTabTag},
      {w.newCardEntryAction, kCardTabTag},          {w.newPopupCardEntryAction, kCardTabTag},
      {w.categoryNewAction, kShownTabTag},          {w.categoryDeleteAction, kShownTabTag},
      {w.categoryEditAction, kShownTabTag},         {w.categoryCopyAction, kShownTabTag},
      {w.categoryPasteAction, kShownTabTag},
  };
  for (auto [action, tag] : tags) EXPECT_EQ(TagOf(action), tag) << action->objectName().toStdString();
  // The table above compares tags with the constants and would still pass if both changed
  // together. These literals pin the numbers themselves.
  EXPECT_EQ(ftagAccount, 1);
  EXPECT_EQ(ftagPassword, 2);
  EXPECT_EQ(ftagNumber, 4);
  EXPECT_EQ(ftagExpiration, 5);
  EXPECT_EQ(kShownTabTag, 99);
}

TEST(MainWindowFrame, ItemsStartInTheirDesignedState) {
  Settings settings;
  MainWindow w(nullptr, settings);
  // Hidden at first: the separators between the two tabs' copy items, the tree's clipboard items, and
  // the help-capture command.
  for (const char* name : {"N13", "N12", "N16", "pmntmCatCopy", "pmntmCatPaste", "mnmntmCreateHelpBitmaps"})
    EXPECT_FALSE(w.findChild<QAction*>(name)->isVisible()) << name;
  for (const char* name : {"mnmntmUndo", "mnmntmFindAgain"})
    EXPECT_FALSE(w.findChild<QAction*>(name)->isEnabled()) << name;
  // The menu item and the button start in opposite states, so the one cannot be initialised from
  // the other.
  EXPECT_TRUE(w.lockAction->isCheckable());
  EXPECT_TRUE(w.lockAction->isChecked());
  EXPECT_TRUE(w.lockTool->isCheckable());
  EXPECT_FALSE(w.lockTool->isChecked()) << "the Lock button starts up while the menu item is checked";
  // The gaps and the search box are actions of the bar too and are included.
  for (QAction* a : w.toolBar->actions()) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

TEST(MainWindowFrame, HintSplitsIntoToolTipAndStatusText) {
  // One action is reused for all the cases, so each case also shows that SetHint replaces the
  // texts of the one before. The action has no caption because Qt offers the caption as the tool
  // tip when none is set, and the empty case would then not give an empty tip.
  QAction a;
  struct {
    const char* hint;
    const char* tip;
    const char* status;
  } cases[] = {
      {"Save|Save the current password file", "Save", "Save the current password file"},
      {"Repeat the last search", "Repeat the last search", "Repeat the last search"},
      {"Properties|Edit the properties |of it", "Properties", "Edit the properties |of it"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Only the first bar splits. "Properties|Edit the properties |of it" gives the tip
    // "Properties" and keeps the second bar in the status text. A hint without a bar serves as
    // both texts.
    SetHint(&a, c.hint);
    EXPECT_EQ(a.toolTip(), c.tip) << c.hint;
    EXPECT_EQ(a.statusTip(), c.status) << c.hint;
    EXPECT_EQ(HintOf(&a), c.hint);
  }
}

TEST(MainWindowFrame, ToolBarHoldsItsButtonsInOrder) {
  Settings settings;
  MainWindow w(nullptr, settings);
  struct Tool {
    const char* name;
    const char* hint;  // empty for spacers and dividers
    // An index into the tool bar images; -1 marks a gap, for which only the object name and the
    // width are checked.
    int image;
    QMenu* dropDown;
  };
  // The hints are compared exactly, so the space at the end of the ToolProperties hint is part of
  // what is expected.
  const std::vector<Tool> tools = {
      {"ToolNew", "New|Create new category or data item", kImageNew, w.newPopup},
      {"Label4", "", -1, nullptr},
      {"ToolOpen", "Open|Open a different password file", kImageOpen, nullptr},
      {"ToolSave", "Save|Save the current password file", kImageSave, nullptr},
      {"Label1", "", -1, nullptr},
      {"ToolLock", "Lock/Unlock|Prompt for a password next time this screen is displayed", kImageLock, nullptr},
      {"ToolPrint", "Print|Print a listing of data items", kImagePrint, w.printPopup},
      {"ToolButton1", "", -1, nullptr},
      {"ToolFind", "Find|Search the currently selected list of data items", kImageFind, nullptr},
      {"ToolButton5", "", -1, nullptr},
      {"ToolProperties", "Properties|Edit the properties of the currently selected data item ", kImageProperties,
       nullptr},
      {"ToolCopy", "Copy|Copy a field to the clipboard", kImageCopy, w.copyPopup},
      {"ToolDelete", "Delete|Delete currently selected category or data item", kImageDelete, nullptr},
      {"Label2", "", -1, nullptr},
      {"ToolBrowse", "Browse URL|Activate the application responsible for servicing the selected URL", kImageWebPage,
       nullptr},
      {"ToolButton4", "", -1, nullptr},
      {"ToolGenerate", "Generate|Generate a new password", kImageGenerate, nullptr},
  };
  const QList<QAction*> actions = w.toolBar->actions();
  // The designed buttons, then the search box at the right end.
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(tools.size()) + 2);
  // The bar holds 17 designed entries and two more, 19 in all, so the box is at index 18. The
  // entry at index 17, between the buttons and the box, is only counted.
  EXPECT_EQ(w.toolBar->widgetForAction(actions.at(actions.size() - 1)), w.searchBox);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const Tool& t = tools[i];
    QWidget* widget = w.toolBar->widgetForAction(actions[i]);
    ASSERT_NE(widget, nullptr);
    // The name is read from the widget, which a gap has as well; for a button, the action has to
    // carry the same name.
    EXPECT_EQ(widget->objectName(), t.name);
    if (t.image < 0) {
      // Spacers are 8 pixels wide, dividers 16.
      EXPECT_EQ(widget->width(), QByteArray(t.name).startsWith("Label") ? 8 : 16) << t.name;
      continue;
    }
    EXPECT_EQ(actions[i]->objectName(), t.name);
    EXPECT_EQ(HintOf(actions[i]), t.hint) << t.name;
    EXPECT_EQ(actions[i]->property("imageIndex").toInt(), t.image) << t.name;
    EXPECT_EQ(actions[i]->menu(), t.dropDown) << t.name;
    auto* button = qobject_cast<QToolButton*>(widget);
    ASSERT_NE(button, nullptr);
    if (t.dropDown) {
      // In this mode the face of the button runs the tool's own action and only the arrow opens
      // the menu. With InstantPopup any click would open the menu and the action would not run.
      EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup) << t.name;
    }
  }
}

// Grey normally, colour under the mouse.
TEST(MainWindowFrame, ToolButtonsAreGreyUntilHovered) {
  Settings settings;
  MainWindow w(nullptr, settings);
  ASSERT_EQ(w.toolBarImages.Count(), kToolBarImageCount);
  ASSERT_EQ(w.greyToolBarImages.Count(), kToolBarImageCount);
  for (QAction* a : {w.saveTool, w.deleteTool, w.browseTool}) {
    // Normal is the icon mode of a button at rest and Active the one under the mouse, so the two
    // pictures can be compared without moving the pointer.
    const QImage normal = a->icon().pixmap(20, 20, QIcon::Normal).toImage();
    const QImage hot = a->icon().pixmap(20, 20, QIcon::Active).toImage();
    // One coloured pixel is enough to settle either flag. An entirely transparent icon would count
    // as grey, but it could not pass the second check, which needs at least one visible coloured
    // pixel.
    bool greyOnly = true, coloured = false;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const QColor n = normal.pixelColor(x, y), h = hot.pixelColor(x, y);
        // Fully transparent pixels are passed over, because their colour values are never seen.
        // Grey means three equal channels: 120, 120, 120 passes, while 120, 121, 120 does not.
        if (n.alpha() > 0 && (n.red() != n.green() || n.green() != n.blue())) greyOnly = false;
        if (h.alpha() > 0 && (h.red() != h.green() || h.green() != h.blue())) coloured = true;
      }
    }
    EXPECT_TRUE(greyOnly) << a->objectName().toStdString();
    EXPECT_TRUE(coloured) << a->objectName().toStdString();
  }
}

TEST(MainWindowFrame, ClientAreaHasTreeListsAndTabs) {
  Settings settings;
  MainWindow w(nullptr, settings);
  // The window must be shown first: only then has the layout been applied and do the splitter
  // sizes and geometries below have their real values.
  w.show();
  EXPECT_EQ(w.objectName(), "frmMain");
  EXPECT_EQ(w.windowTitle(), "Kelvane");
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(w.size(), QSize(614, 427));
  EXPECT_EQ(w.categoryHeader->text(), " Categories");
  EXPECT_EQ(w.listHeader->text(), " Passwords");
  EXPECT_EQ(w.splitter->sizes().value(0), 179);
  EXPECT_EQ(w.splitter->handleWidth(), 3);
  ASSERT_EQ(w.tabBar->count(), 2);
  EXPECT_EQ(w.tabBar->tabText(0), "Passwords");
  EXPECT_EQ(w.tabBar->tabText(1), "Credit Cards");
  EXPECT_EQ(w.tabBar->currentIndex(), 0);
  // Geometry is relative to the parent widget, so this comparison means something only while the
  // tab bar and the pages have the same parent.
  EXPECT_GT(w.tabBar->geometry().top(), w.listPages->geometry().bottom()) << "the tabs lie under the lists";
  ASSERT_EQ(w.listPages->count(), 2);
  // Page and tab indexes have to agree, 0 for passwords and 1 for cards.
  EXPECT_EQ(w.listPages->widget(0)->objectName(), "Passwords");
  EXPECT_EQ(w.listPages->widget(1)->objectName(), "CreditCards");
  EXPECT_TRUE(w.listPages->widget(0)->isAncestorOf(w.passwordGrid));
  EXPECT_TRUE(w.listPages->widget(1)->isAncestorOf(w.cardGrid));
  EXPECT_EQ(w.listPages->currentIndex(), 0);
  EXPECT_TRUE(w.leftPanel->isAncestorOf(w.categoryTree));
  // QMainWindow creates an empty status bar when asked for one it does not have, so this shows
  // that statusLine is the bar really installed.
  EXPECT_EQ(w.statusBar(), w.statusLine);
  EXPECT_EQ(w.statusLine->currentMessage(), "");
}

TEST(MainWindowFrame, StatusBarShowsTheLongHintOfTheItemUnderTheMouse) {
  Settings settings;
  MainWindow w(nullptr, settings);
  w.show();
  // Sends the same status tip event that hovering would cause, with the tool bar as the widget it
  // starts from.
  w.saveTool->showStatusText(w.toolBar);
  EXPECT_EQ(w.statusLine->currentMessage(), "Save the current password file");
  // Hovering items of the main menu, of a popup and of a popup's submenu.
  const std::vector<std::tuple<QMenu*, QAction*, const char*>> hovers = {
      {w.fileMenu, w.openAction, "Open an existing password file"},
      {w.passwordPopup, w.passwordDeleteAction, "Delete selected password item"},
      {w.cardCopyMenu, w.cardCopyNumberAction, "Copy card number from credit card entry to clipboard"},
  };
  for (const auto& [menu, item, text] : hovers) {
    // Opens each menu on its own, the submenu too, without going through its parent. Making an
    // item active then stands in for the mouse being over it.
    menu->popup(w.mapToGlobal(QPoint(20, 20)));
    menu->setActiveAction(item);
    EXPECT_EQ(w.statusLine->currentMessage(), text);
    menu->hide();
  }
}

TEST(MainWindowFrame, ControlsOpenTheirPopupMenus) {
  Settings settings;
  MainWindow w(nullptr, settings);
  w.show();
  for (auto [control, popup] : {std::pair<QWidget*, QMenu*>{w.categoryTree, w.categoryPopup},
                                {w.passwordGrid, w.passwordPopup}, {w.cardGrid, w.cardPopup}}) {
    // The signal is emitted by hand below, which would work under any policy. In real use Qt emits
    // it only under this one, so the policy needs its own check.
    EXPECT_EQ(control->contextMenuPolicy(), Qt::CustomContextMenu);
    emit control->customContextMenuRequested(QPoint(5, 5));
    // The check right after the signal requires the handler to open the menu with popup(), which
    // returns at once; exec() would hold the test until the menu was closed.
    EXPECT_TRUE(popup->isVisible()) << popup->objectName().toStdString();
    popup->hide();
  }
}

// The keyboard's way to the same popups (the Menu key, Shift+F10): the commands found only there,
// such as opening an entry's web address, are reached without a mouse.
TEST(MainWindowFrame, FocusedControlsOpenTheirPopupMenusFromTheKeyboard) {
  Settings settings;
  MainWindow w(nullptr, settings);
  w.show();
  for (auto [control, popup] : {std::pair<QWidget*, QMenu*>{w.categoryTree, w.categoryPopup},
                                {w.passwordGrid, w.passwordPopup}}) {
    // TabFocus is a single bit of the policy: StrongFocus contains it and passes, while ClickFocus
    // alone gives 0 and fails. The card list is not in this loop, since its page is hidden at the
    // start and a hidden widget cannot take the focus.
    EXPECT_NE(control->focusPolicy() & Qt::TabFocus, 0) << control->objectName().toStdString();
    control->setFocus();
    // The keyboard reason marks this as the Menu key rather than a right click. sendEvent handles
    // the event before it returns and does not take ownership, so it can live on the stack.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0), control->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(control, &menuKey);
    EXPECT_TRUE(popup->isVisible()) << popup->objectName().toStdString();
    popup->hide();
  }
  QStringList popupItems;
  for (QAction* item : w.passwordPopup->actions()) popupItems << item->objectName();
  // The Browse button's only keyboard equivalent is this item, so it must remain in the popup.
  EXPECT_TRUE(popupItems.contains(w.passwordOpenUrlAction->objectName()));
}

}  // namespace
}  // namespace kelvane
