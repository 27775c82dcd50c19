// The main window's frame as the user first sees it: menus, popups, tool bar, client area.
#include "shell/settings.h"
#include "ui/main/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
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

#include "ui/main/hint.h"
#include "ui/main/tool_bar_images.h"

namespace kelvane {
namespace {

QStringList NamesOf(const QList<QAction*>& actions) {
  QStringList names;
  for (const QAction* a : actions) names << a->objectName();
  return names;
}

QMenu* MenuNamed(const MainWindow& w, const char* name) {
  QMenu* menu = w.findChild<QMenu*>(QString::fromLatin1(name));
  EXPECT_NE(menu, nullptr) << name;
  return menu;
}

TEST(MainWindowFrame, MenusHoldTheirItemsInOrder) {
  Settings settings;
  MainWindow w(nullptr, settings);
  EXPECT_EQ(NamesOf(w.MainMenu->actions()), QStringList({"mnmntmFile", "mnmntmEdit", "mnmntmHelp"}));
  const std::vector<std::pair<const char*, QStringList>> menus = {
      {"mnmntmFile", {"mnmntmNew", "mnmntmOpen", "mnmntmSave", "mnmntmSaveAs", "N8", "mnmntmMasterPassword",
                      "mnmntmLock", "N9", "mnmntmPrint", "N3", "mnmntmClose", "mnmntmExit"}},
      {"mnmntmNew", {"mnmntmNewPasswordFile", "N5", "mnmntmNewCategory", "mnmntmNewPasswordItem",
                     "mnmntmNewItemFromBrowser", "N17", "CreditCardCategory1", "mnmntmNewCreditCardItem"}},
      {"mnmntmPrint", {"PasswordList1", "CreditCardList1"}},
      {"mnmntmEdit", {"mnmntmUndo", "N11", "mnmntmCopy", "mnmntmDelete", "N7", "mnmntmGenPwd", "N4", "mnmntmFind",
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
    if (QMenu* menu = MenuNamed(w, name)) {
      EXPECT_EQ(NamesOf(menu->actions()), items) << name;
    }
  }
  // Separators are real items: the copy menus count them to tell the two tabs' items apart.
  for (const char* name : {"N5", "N13", "N12", "N16", "N21"})
    EXPECT_TRUE(w.findChild<QAction*>(name)->isSeparator()) << name;
  EXPECT_EQ(w.mnmntmFile->title(), "&File");
  EXPECT_EQ(w.mnmntmEdit->title(), "&Edit");
  EXPECT_EQ(w.mnmntmHelp->title(), "&Help");
}

struct ItemCase {
  const char* name;
  const char* caption;
  const char* shortcut;  // portable text
  int tag;
  const char* hint;
};

void PrintTo(const ItemCase& c, std::ostream* out) { *out << c.name; }

class MainWindowItem : public ::testing::TestWithParam<ItemCase> {};

TEST_P(MainWindowItem, HasItsCaptionShortcutTagAndHint) {
  Settings settings;
  MainWindow w(nullptr, settings);
  const ItemCase& c = GetParam();
  const QAction* a = w.findChild<QAction*>(QString::fromLatin1(c.name));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(), QString::fromUtf8(c.caption));
  EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText), QString::fromLatin1(c.shortcut));
  EXPECT_EQ(TagOf(a), c.tag);
  EXPECT_EQ(HintOf(a), QString::fromUtf8(c.hint));
  EXPECT_EQ(a->statusTip(), QString::fromUtf8(c.hint)) << "a hint without a bar is its own long hint";
}

const char kCopyAccountHint[] = "Copy account information from password entry to clipboard";
const char kBrowserEntryHint[] = "Create a new password item using the current page in your web browser";

INSTANTIATE_TEST_SUITE_P(
    Items, MainWindowItem,
    ::testing::Values(
        // File menu
        ItemCase{"mnmntmNew", "&New...", "", 0, ""},
        ItemCase{"mnmntmNewPasswordFile", "Password &File", "", 0, "Create a new password file"},
        ItemCase{"mnmntmNewCategory", "Password &Category", "", 0, "Insert a new password category"},
        ItemCase{"mnmntmNewPasswordItem", "&Password Entry", "", 0, "Insert a new password item"},
        ItemCase{"mnmntmNewItemFromBrowser", "Password &Entry (from Browser)", "", 0, kBrowserEntryHint},
        ItemCase{"CreditCardCategory1", "Cr&edit Card Category", "", 1, "Insert a new credit card category"},
        ItemCase{"mnmntmNewCreditCardItem", "C&redit Card Entry", "", 1, "Insert a new credit card item"},
        ItemCase{"mnmntmOpen", "&Open...", "", 0, "Open an existing password file"},
        ItemCase{"mnmntmSave", "&Save", "", 0, "Force changes to be saved to the currently opened file"},
        ItemCase{"mnmntmSaveAs", "Save &As...", "", 0, "Save all items to a different file than it was loaded from"},
        ItemCase{"mnmntmMasterPassword", "Set &Master Password...", "", 0,
                 "Change the master password associated with the current file"},
        ItemCase{"mnmntmLock", "&Lock", "", 0, "Prompt for a password next time this screen is displayed"},
        ItemCase{"mnmntmPrint", "P&rint...", "", 0, "Print a list of the current displayed items"},
        ItemCase{"PasswordList1", "&Password List", "", 0, "Print a list of password entries"},
        ItemCase{"CreditCardList1", "&Credit Card List", "", 0, "Print a list of credit card entries"},
        ItemCase{"mnmntmClose", "&Close", "Ctrl+F4", 0,
                 "Close the Kelvane window - reactivate by clicking on the tray icon"},
        ItemCase{"mnmntmExit", "E&xit...", "Alt+F4", 0, "Shutdown Kelvane - tray icon will be removed"},
        // Edit menu
        ItemCase{"mnmntmUndo", "&Undo", "Ctrl+Z", 0, ""},
        ItemCase{"mnmntmCopy", "&Copy...", "", 0, ""},
        ItemCase{"mnmntmCopyAccount", "&Account", "", 1, kCopyAccountHint},
        ItemCase{"mnmntmCopyPassword", "&Password", "", 2,
                 "Copy password information from password entry to clipboard"},
        ItemCase{"mnmntmCopyCardNumber", "Card &Number", "", 4,
                 "Copy credit card number from credit card entry to clipboard"},
        ItemCase{"mnmntmCopyExpirationDate", "&Expiration Date", "", 5,
                 "Copy expiration date from credit card entry to clipboard"},
        ItemCase{"mnmntmDelete", "&Delete", "Ctrl+D", 0, ""},
        ItemCase{"mnmntmGenPwd", "&Generate Password...", "", 0, "Generate a unique password"},
        ItemCase{"mnmntmFind", "&Find...", "Ctrl+F", 0, ""},
        ItemCase{"mnmntmFindAgain", "Find &again", "F3", 0, "Repeat the last search"},
        ItemCase{"mnmntmProperties", "&Properties...", "", 0, "Edit the properties of the currently selected entry"},
        ItemCase{"Options1", "&Options...", "", 0, ""},
        // Help menu
        ItemCase{"mnmntmContents", "&Contents...", "", 0, "Display help file Table of Contents"},
        ItemCase{"mnmntmCreateHelpBitmaps", "Create Help Bitmaps", "", 0, ""},
        ItemCase{"mnmntmOrvestaontheWeb", "Orvesta on the &Web...", "", 0, "Connect to Orvesta website"},
        ItemCase{"mnmntmAbout", "&About...", "", 0, "Display Kelvane version and copyright information"},
        // Password list popup
        ItemCase{"OpenURL1", "&Open URL...", "", 0, ""},
        ItemCase{"pmntmPwdNew", "&New", "Ins", 0, "Insert a new password item"},
        ItemCase{"pmntmPwdDelete", "&Delete", "Del", 0, "Delete selected password item"},
        ItemCase{"Copy2", "&Copy...", "", 0, ""},
        ItemCase{"Account1", "&Account", "", 1, kCopyAccountHint},
        ItemCase{"Password1", "&Password", "", 2, "Copy password information from password entry to clipboard"},
        ItemCase{"Print1", "&Print", "Ctrl+P", 0, "Print a list of password entries"},
        ItemCase{"pmntmPwdProperties", "P&roperties...", "F2", 0, "Edit the properties of the selected password entry"},
        // Card list popup
        ItemCase{"pmntmCardNew", "&New", "Ins", 0, "Insert a new credit card item"},
        ItemCase{"pmntmCardDelete", "&Delete", "Del", 0, "Delete selected credit card item"},
        ItemCase{"Copy1", "&Copy...", "", 0, ""},
        ItemCase{"CardNumber1", "Card &Number", "", 4, "Copy card number from credit card entry to clipboard"},
        ItemCase{"ExpirationDate1", "&Expiration Date", "", 5, "Copy expiration date from credit card entry to clipboard"},
        ItemCase{"Print2", "&Print", "Ctrl+P", 0, "Print a list of credit card entries"},
        ItemCase{"pmntmCardProperties", "P&roperties...", "F2", 0,
                 "Edit the properties of the selected credit card entry"},
        // Category tree popup
        ItemCase{"pmntmCatNew", "&New Category", "Ins", 99, "Insert a new category"},
        ItemCase{"pmntmCatDelete", "&Delete Category", "Del", 99, "Delete the selected category"},
        ItemCase{"pmntmCatEdit", "&Edit Category", "F2", 99, "Rename the selected category"},
        ItemCase{"pmntmCatCopy", "&Copy", "Ctrl+C", 99, ""},
        ItemCase{"pmntmCatPaste", "&Paste", "Ctrl+V", 99, ""},
        // New button's drop-down
        ItemCase{"pmntmNewPasswordFile", "Password &File", "", 0, "Create a new password file"},
        ItemCase{"pmntmNewPasswordCategory", "Password &Category", "", 0, "Insert a new category"},
        ItemCase{"pmntmNewPasswordEntry", "&Password Entry", "", 0, "Insert a new password item"},
        ItemCase{"pmntmNewPasswordEntryfromBrowser", "Password &Entry (from Browser)", "", 0, kBrowserEntryHint},
        ItemCase{"pmntmNewCreditCardCategory", "Cr&edit Card Category", "", 1, "Insert a new credit card category"},
        ItemCase{"pmntmNewCreditCardEntry", "C&redit Card Entry", "", 1, "Insert a new credit card item"},
        // Copy button's drop-down
        ItemCase{"pmntmCopyAccount", "&Account", "", 1, kCopyAccountHint},
        ItemCase{"pmntmCopyPassword", "&Password", "", 2, "Copy password from password entry to clipboard"},
        ItemCase{"pmntmCopyCardNumber", "Card &Number", "", 4, "Copy card number from credit card entry to clipboard"},
        ItemCase{"pmntmCopyExpirationDate", "&Expiration Date", "", 5,
                 "Copy expiration date from credit card entry to clipboard"},
        // Print button's drop-down
        ItemCase{"pmnmnPrintPasswords", "&Password List", "", 0, "Print a list of password entries"},
        ItemCase{"pmnmnPrintCreditCards", "&Credit Card List", "", 0, "Print a list of credit card entries"}),
    [](const ::testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

TEST(MainWindowFrame, ItemsStartInTheirDesignedState) {
  Settings settings;
  MainWindow w(nullptr, settings);
  // Hidden at first: the separators between the two tabs' copy items, the tree's clipboard items, and
  // the help-capture command.
  for (const char* name : {"N13", "N12", "N16", "pmntmCatCopy", "pmntmCatPaste", "mnmntmCreateHelpBitmaps"})
    EXPECT_FALSE(w.findChild<QAction*>(name)->isVisible()) << name;
  for (const char* name : {"mnmntmUndo", "mnmntmFindAgain"})
    EXPECT_FALSE(w.findChild<QAction*>(name)->isEnabled()) << name;
  EXPECT_TRUE(w.mnmntmLock->isCheckable());
  EXPECT_TRUE(w.mnmntmLock->isChecked());
  EXPECT_TRUE(w.ToolLock->isCheckable());
  EXPECT_FALSE(w.ToolLock->isChecked()) << "the Lock button starts up while the menu item is checked";
  for (QAction* a : w.ToolBar->actions()) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

TEST(MainWindowFrame, HintSplitsIntoToolTipAndStatusText) {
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
    int image;
    QMenu* dropDown;
  };
  const std::vector<Tool> tools = {
      {"ToolNew", "New|Create new category or data item", kImageNew, w.pmnNew},
      {"Label4", "", -1, nullptr},
      {"ToolOpen", "Open|Open a different password file", kImageOpen, nullptr},
      {"ToolSave", "Save|Save the current password file", kImageSave, nullptr},
      {"Label1", "", -1, nullptr},
      {"ToolLock", "Lock/Unlock|Prompt for a password next time this screen is displayed", kImageLock, nullptr},
      {"ToolPrint", "Print|Print a listing of data items", kImagePrint, w.pmnPrint},
      {"ToolButton1", "", -1, nullptr},
      {"ToolFind", "Find|Search the currently selected list of data items", kImageFind, nullptr},
      {"ToolButton5", "", -1, nullptr},
      {"ToolProperties", "Properties|Edit the properties of the currently selected data item ", kImageProperties,
       nullptr},
      {"ToolCopy", "Copy|Copy a field to the clipboard", kImageCopy, w.pmnCopy},
      {"ToolDelete", "Delete|Delete currently selected category or data item", kImageDelete, nullptr},
      {"Label2", "", -1, nullptr},
      {"ToolBrowse", "Browse URL|Activate the application responsible for servicing the selected URL", kImageWebPage,
       nullptr},
      {"ToolButton4", "", -1, nullptr},
      {"ToolGenerate", "Generate|Generate a new password", kImageGenerate, nullptr},
  };
  const QList<QAction*> actions = w.ToolBar->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(tools.size()));
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const Tool& t = tools[i];
    QWidget* widget = w.ToolBar->widgetForAction(actions[i]);
    ASSERT_NE(widget, nullptr);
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
      EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup) << t.name;
    }
  }
}

// Grey normally, colour under the mouse.
TEST(MainWindowFrame, ToolButtonsAreGreyUntilHovered) {
  Settings settings;
  MainWindow w(nullptr, settings);
  ASSERT_EQ(w.imglstToolBar.Count(), kToolBarImageCount);
  ASSERT_EQ(w.imglstMono.Count(), kToolBarImageCount);
  for (QAction* a : {w.ToolSave, w.ToolDelete, w.ToolBrowse}) {
    const QImage normal = a->icon().pixmap(20, 20, QIcon::Normal).toImage();
    const QImage hot = a->icon().pixmap(20, 20, QIcon::Active).toImage();
    bool greyOnly = true, coloured = false;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const QColor n = normal.pixelColor(x, y), h = hot.pixelColor(x, y);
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
  w.show();
  EXPECT_EQ(w.objectName(), "frmMain");
  EXPECT_EQ(w.windowTitle(), "Kelvane");
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(w.size(), QSize(614, 427));
  EXPECT_EQ(w.pnlCategoryHeader->text(), " Categories");
  EXPECT_EQ(w.pnlPwdHeader->text(), " Passwords");
  EXPECT_EQ(w.Splitter1->sizes().value(0), 179);
  EXPECT_EQ(w.Splitter1->handleWidth(), 3);
  ASSERT_EQ(w.TabSet->count(), 2);
  EXPECT_EQ(w.TabSet->tabText(0), "Passwords");
  EXPECT_EQ(w.TabSet->tabText(1), "Credit Cards");
  EXPECT_EQ(w.TabSet->currentIndex(), 0);
  EXPECT_GT(w.TabSet->geometry().top(), w.Notebook->geometry().bottom()) << "the tabs lie under the lists";
  ASSERT_EQ(w.Notebook->count(), 2);
  EXPECT_EQ(w.Notebook->widget(0)->objectName(), "Passwords");
  EXPECT_EQ(w.Notebook->widget(1)->objectName(), "CreditCards");
  EXPECT_TRUE(w.Notebook->widget(0)->isAncestorOf(w.dblstgrdPwd));
  EXPECT_TRUE(w.Notebook->widget(1)->isAncestorOf(w.dblstgrdCards));
  EXPECT_EQ(w.Notebook->currentIndex(), 0);
  EXPECT_TRUE(w.pnlLeftSide->isAncestorOf(w.TreeView));
  EXPECT_EQ(w.statusBar(), w.StatusBar);
  EXPECT_EQ(w.StatusBar->currentMessage(), "");
}

TEST(MainWindowFrame, StatusBarShowsTheLongHintOfTheItemUnderTheMouse) {
  Settings settings;
  MainWindow w(nullptr, settings);
  w.show();
  w.ToolSave->showStatusText(w.ToolBar);
  EXPECT_EQ(w.StatusBar->currentMessage(), "Save the current password file");
  // Hovering items of the main menu, of a popup and of a popup's submenu.
  const std::vector<std::tuple<QMenu*, QAction*, const char*>> hovers = {
      {w.mnmntmFile, w.mnmntmOpen, "Open an existing password file"},
      {w.pmnPwd, w.pmntmPwdDelete, "Delete selected password item"},
      {w.Copy1, w.CardNumber1, "Copy card number from credit card entry to clipboard"},
  };
  for (const auto& [menu, item, text] : hovers) {
    menu->popup(w.mapToGlobal(QPoint(20, 20)));
    menu->setActiveAction(item);
    EXPECT_EQ(w.StatusBar->currentMessage(), text);
    menu->hide();
  }
}

TEST(MainWindowFrame, ControlsOpenTheirPopupMenus) {
  Settings settings;
  MainWindow w(nullptr, settings);
  w.show();
  for (auto [control, popup] : {std::pair<QWidget*, QMenu*>{w.TreeView, w.pmnCat},
                                {w.dblstgrdPwd, w.pmnPwd}, {w.dblstgrdCards, w.pmnCard}}) {
    EXPECT_EQ(control->contextMenuPolicy(), Qt::CustomContextMenu);
    emit control->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(popup->isVisible()) << popup->objectName().toStdString();
    popup->hide();
  }
}

}  // namespace
}  // namespace kelvane
