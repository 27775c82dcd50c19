// The main window's menus and tool bar as data: one table per menu bar, popup and tool bar, turned
// into actions by the builders below. Captions, hints ("short|long"), shortcuts and tags are the
// window's own texts and values; the object names are the designer names the hint and help
// lookups and the tests find the items by.
#include <vector>

#include <QAction>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "storage/vault_document.h"
#include "ui/main/hint.h"
#include "ui/main/main_window.h"
#include "ui/main/tool_bar_images.h"

namespace kelvane {
namespace {

using ActionMember = QAction* MainWindow::*;
using MenuMember = QMenu* MainWindow::*;

// An entry list is flat: Submenu and End work as a pair of brackets, and the nesting exists only
// through AddEntries, which calls itself on a Submenu and stops at an End.
enum class Kind { Item, Separator, Submenu, End };
// Bits that can be joined with |, so kCheckable | kChecked is 12. A state of 0 is a visible,
// enabled item without a check mark.
enum State : unsigned { kHidden = 1, kDisabled = 2, kCheckable = 4, kChecked = 8 };

// One row of a menu table. Which fields count depends on kind: an Item uses everything except
// menu, a Separator only name and state, a Submenu name, caption, hint and menu, and an End
// nothing but its kind.
struct MenuEntry {
  Kind kind = Kind::Item;
  QString name;
  QString caption;
  QString hint;
  QString shortcut;  // portable text; several are separated by "; ", the first one is the item's own
  int tag = 0;
  unsigned state = 0;
  // The window member that receives the finished action. Null, as for separators, means that
  // nothing is stored.
  ActionMember action = nullptr;
  // Must be set for a Submenu, because AddEntries writes through it without a test.
  MenuMember menu = nullptr;
};

// The defaulted arguments are positional, so an item that needs a state has to spell out shortcut
// and tag first, as Undo does with "Ctrl+Z", 0, kDisabled. The texts are copied into QStrings, so
// name need not outlive the call.
MenuEntry Item(const char* name, ActionMember action, const char* caption, const QString& hint = {},
               const char* shortcut = "", int tag = 0, unsigned state = 0) {
  // The values follow the order in which MenuEntry declares its members; moving a member there
  // means changing this list and those in the three functions below.
  return {Kind::Item, name, caption, hint, shortcut, tag, state, action, nullptr};
}

MenuEntry Separator(const char* name, unsigned state = 0) {
  return {Kind::Separator, name, {}, {}, {}, 0, state, nullptr, nullptr};
}

// Opens a submenu; the entries up to the matching End() are its items.
MenuEntry Submenu(const char* name, MenuMember menu, const char* caption, const char* hint = "") {
  // The state is fixed at 0, since AddEntries goes on to the next entry after a submenu without
  // applying one.
  return {Kind::Submenu, name, caption, hint, {}, 0, 0, nullptr, menu};
}

MenuEntry End() { return {Kind::End, {}, {}, {}, {}, 0, 0, nullptr, nullptr}; }

// These hints are shared by main menu items and their popup twins, so a change here shows in each
// menu that uses the constant.
const char kCopyAccountHint[] = "Copy account information from password entry to clipboard";
const char kCopyPasswordHint[] = "Copy password information from password entry to clipboard";
const char kCopyExpirationHint[] = "Copy expiration date from credit card entry to clipboard";
const char kBrowserEntryHint[] = "Create a new password item using the current page in your web browser";

using W = MainWindow;

// The first entry is the menu itself and the last End() closes it; the End() calls in between
// close New and Print. BuildMenus depends on this shape, taking the first entry for the menu bar
// and the rest for the contents.
std::vector<MenuEntry> FileMenu() {
  return {
      Submenu("mnmntmFile", &W::fileMenu, "&File"),
      Submenu("mnmntmNew", &W::newMenu, "&New..."),
      Item("mnmntmNewPasswordFile", &W::newFileAction, "Password &File", "Create a new password file", "Ctrl+N"),
      Separator("N5"),
      Item("mnmntmNewCategory", &W::newPasswordCategoryAction, "Password &Category",
           "Insert a new password category", "", kPasswordTabTag),
      Item("mnmntmNewPasswordItem", &W::newPasswordEntryAction, "&Password Entry", "Insert a new password item"),
      Item("mnmntmNewItemFromBrowser", &W::newEntryFromBrowserAction, "Password &Entry (from Browser)",
           kBrowserEntryHint),
      Separator("N17"),
      Item("CreditCardCategory1", &W::newCardCategoryAction, "Cr&edit Card Category",
           "Insert a new credit card category", "", kCardTabTag),
      Item("mnmntmNewCreditCardItem", &W::newCardEntryAction, "C&redit Card Entry", "Insert a new credit card item",
           "", kCardTabTag),
      End(),
      Item("mnmntmOpen", &W::openAction, "&Open...", "Open an existing password file", "Ctrl+O"),
      Item("mnmntmSave", &W::saveAction, "&Save", "Force changes to be saved to the currently opened file", "Ctrl+S"),
      Item("mnmntmSaveAs", &W::saveAsAction, "Save &As...", "Save all items to a different file than it was loaded from"),
      Separator("N8"),
      Item("mnmntmMasterPassword", &W::masterPasswordAction, "Set &Master Password...",
           "Change the master password associated with the current file"),
      Item("mnmntmLockNow", &W::lockNowAction, "&Lock",
           "Lock now: the entries hide behind the master password until it is typed again", "Ctrl+L"),
      Item("mnmntmLock", &W::lockAction, "As&k for Password When Shown",
           "Prompt for a password next time this screen is displayed", "", 0, kCheckable | kChecked),
      Separator("N9"),
      Submenu("mnmntmPrint", &W::printMenu, "P&rint...", "Print a list of the current displayed items"),
      Item("PasswordList1", &W::printPasswordsAction, "&Password List", "Print a list of password entries"),
      Item("CreditCardList1", &W::printCardsAction, "&Credit Card List", "Print a list of credit card entries"),
      End(),
      Separator("N3"),
      Item("mnmntmClose", &W::closeAction, "&Close",
           "Close the Kelvane window - reactivate by clicking on the tray icon", "Ctrl+F4"),
      Item("mnmntmExit", &W::exitAction, "E&xit...", "Shutdown Kelvane - tray icon will be removed", "Alt+F4; Ctrl+Q"),
      End(),
  };
}

// Undo and Find again start disabled and have to be enabled elsewhere through their window
// members. The items of the Copy submenu carry an ftag value as their tag, the same one their
// twins in the popups carry.
std::vector<MenuEntry> EditMenu() {
  return {
      Submenu("mnmntmEdit", &W::editMenu, "&Edit"),
      Item("mnmntmUndo", &W::undoAction, "&Undo", {}, "Ctrl+Z", 0, kDisabled),
      Separator("N11"),
      Submenu("mnmntmCopy", &W::copyMenu, "&Copy..."),
      Item("mnmntmCopyAccount", &W::copyAccountAction, "&Account", kCopyAccountHint, "", ftagAccount),
      Item("mnmntmCopyPassword", &W::copyPasswordAction, "&Password", kCopyPasswordHint, "", ftagPassword),
      Separator("N13", kHidden),
      Item("mnmntmCopyCardNumber", &W::copyCardNumberAction, "Card &Number",
           "Copy credit card number from credit card entry to clipboard", "", ftagNumber),
      Item("mnmntmCopyExpirationDate", &W::copyExpirationAction, "&Expiration Date", kCopyExpirationHint, "",
           ftagExpiration),
      End(),
      Item("mnmntmDelete", &W::deleteAction, "&Delete", {}, "Ctrl+D"),
      Separator("N7"),
      Item("mnmntmGenPwd", &W::generatePasswordAction, "&Generate Password...", "Generate a unique password"),
      Item("mnmntmPasswordHealth", &W::passwordHealthAction, "Password &Health...",
           "List the passwords that are reused, weak or old"),
      Separator("N4"),
      Item("mnmntmSearch", &W::searchAction, "&Search the List", "Filter the list as you type: the entries whose fields hold the text",
           "Ctrl+F"),
      Item("mnmntmFind", &W::findAction, "&Find...", {}, "Ctrl+Shift+F"),
      Item("mnmntmFindAgain", &W::findAgainAction, "Find &again", "Repeat the last search", "F3", 0, kDisabled),
      Separator("N6"),
      Item("mnmntmProperties", &W::propertiesAction, "&Properties...",
           "Edit the properties of the currently selected entry"),
      Separator("N22"),
      Item("Options1", &W::optionsAction, "&Options..."),
      End(),
  };
}

// Create Help Bitmaps is made and stored in the window like the others but starts hidden, and it
// has no shortcut by which a key could find it.
std::vector<MenuEntry> HelpMenu() {
  return {
      Submenu("mnmntmHelp", &W::helpMenu, "&Help"),
      Item("mnmntmContents", &W::helpContentsAction, "&Contents...", "Display help file Table of Contents"),
      Item("mnmntmCreateHelpBitmaps", &W::createHelpBitmapsAction, "Create Help Bitmaps", {}, "", 0, kHidden),
      Separator("N1"),
      Item("mnmntmOrvestaontheWeb", &W::companyWebSiteAction, "Orvesta on the &Web...", "Connect to Orvesta website"),
      Separator("N2"),
      Item("mnmntmAbout", &W::aboutAction, "&About...", "Display Kelvane version and copyright information"),
      End(),
  };
}

// The password and the card list popups mirror each other: the same commands for the entries of
// their tab, told apart by the designer names and the noun in their hints.
struct ListPopupSpec {
  const char* key;   // "Pwd" or "Card", part of the designer names
  const char* noun;  // "password" or "credit card"
  const char* copyName;
  MenuMember copyMenu;
  std::vector<MenuEntry> copyItems;
  const char* printSeparator;
  const char* printName;
  const char* propertiesSeparator;
  ActionMember newAction, deleteAction, printAction, propertiesAction;
};

// Builds the part the two popups share. With key "Pwd" and noun "password" the first item is named
// "pmntmPwdNew" and its hint reads "Insert a new password item".
std::vector<MenuEntry> ListPopup(const ListPopupSpec& spec) {
  const QString key = QString::fromLatin1(spec.key), noun = QString::fromLatin1(spec.noun);
  // Item takes const char*, so the names put together as QString pass through byte arrays, which
  // convert to that. The entries hold their own copies, so they stay valid after these locals are
  // gone.
  const QByteArray newName = ("pmntm" + key + "New").toLatin1(), deleteName = ("pmntm" + key + "Delete").toLatin1(),
                   propertiesName = ("pmntm" + key + "Properties").toLatin1();
  std::vector<MenuEntry> entries = {
      Item(newName, spec.newAction, "&New", QStringLiteral("Insert a new %1 item").arg(noun), "Ins"),
      Item(deleteName, spec.deleteAction, "&Delete", QStringLiteral("Delete selected %1 item").arg(noun), "Del"),
      Submenu(spec.copyName, spec.copyMenu, "&Copy..."),
  };
  // The copy items go in while the Submenu entry is still the last unclosed one, so they become
  // its contents. The End() inserted next closes it; anything added after that belongs to the
  // popup again.
  entries.insert(entries.end(), spec.copyItems.begin(), spec.copyItems.end());
  // This End() closes the copy submenu, not the popup. A popup table has no End() of its own, and
  // AddEntries finishes it by reaching the end of the vector.
  entries.insert(entries.end(), {
      End(),
      Separator(spec.printSeparator),
      Item(spec.printName, spec.printAction, "&Print", QStringLiteral("Print a list of %1 entries").arg(noun), "Ctrl+P"),
      Separator(spec.propertiesSeparator),
      Item(propertiesName, spec.propertiesAction, "P&roperties...",
           QStringLiteral("Edit the properties of the selected %1 entry").arg(noun), "F2"),
  });
  return entries;
}

std::vector<MenuEntry> PasswordPopup() {
  // Only the password list has a URL to open, so this item and its separator go in front of the
  // shared part.
  std::vector<MenuEntry> entries = {Item("OpenURL1", &W::passwordOpenUrlAction, "&Open URL..."), Separator("N21")};
  const std::vector<MenuEntry> mirrored = ListPopup({
      "Pwd", "password", "Copy2", &W::passwordCopyMenu,
      {Item("Account1", &W::passwordCopyAccountAction, "&Account", kCopyAccountHint, "", ftagAccount),
       Item("Password1", &W::passwordCopyPasswordAction, "&Password", kCopyPasswordHint, "", ftagPassword)},
      "N14", "Print1", "N10",
      &W::passwordNewAction, &W::passwordDeleteAction, &W::passwordPrintAction, &W::passwordPropertiesAction,
  });
  entries.insert(entries.end(), mirrored.begin(), mirrored.end());
  return entries;
}

// The card list needs nothing beyond the shared part. Its copy items differ in tag and hint:
// number and expiration date in place of account and password.
std::vector<MenuEntry> CardPopup() {
  return ListPopup({
      "Card", "credit card", "Copy1", &W::cardCopyMenu,
      {Item("CardNumber1", &W::cardCopyNumberAction, "Card &Number",
            "Copy card number from credit card entry to clipboard", "", ftagNumber),
       Item("ExpirationDate1", &W::cardCopyExpirationAction, "&Expiration Date", kCopyExpirationHint, "",
            ftagExpiration)},
      "N20", "Print2", "N15",
      &W::cardNewAction, &W::cardDeleteAction, &W::cardPrintAction, &W::cardPropertiesAction,
  });
}

// Ins, Del and F2 are also shortcuts of the list popups; MenuShortcuts tells them apart by
// searching the popup attached to the focused control first. Copy and Paste are hidden, yet their
// keys can still act, because MenuShortcuts shows a hidden item for as long as it runs.
std::vector<MenuEntry> CategoryPopup() {
  return {
      Item("pmntmCatNew", &W::categoryNewAction, "&New Category", "Insert a new category", "Ins", kShownTabTag),
      Item("pmntmCatDelete", &W::categoryDeleteAction, "&Delete Category", "Delete the selected category", "Del",
           kShownTabTag),
      Item("pmntmCatEdit", &W::categoryEditAction, "&Edit Category", "Rename the selected category", "F2",
           kShownTabTag),
      Separator("N16", kHidden),
      Item("pmntmCatCopy", &W::categoryCopyAction, "&Copy", {}, "Ctrl+C", kShownTabTag, kHidden),
      Item("pmntmCatPaste", &W::categoryPasteAction, "&Paste", {}, "Ctrl+V", kShownTabTag, kHidden),
  };
}

// Drop-down of the New tool button. The items are actions of their own, not those of File > New,
// so enabling or hiding one has no effect on its twin. They have no shortcuts.
std::vector<MenuEntry> NewPopup() {
  return {
      Item("pmntmNewPasswordFile", &W::newPopupFileAction, "Password &File", "Create a new password file"),
      Separator("N18"),
      Item("pmntmNewPasswordCategory", &W::newPopupPasswordCategoryAction, "Password &Category",
           "Insert a new category", "", kPasswordTabTag),
      Item("pmntmNewPasswordEntry", &W::newPopupPasswordEntryAction, "&Password Entry", "Insert a new password item"),
      Item("pmntmNewPasswordEntryfromBrowser", &W::newPopupEntryFromBrowserAction, "Password &Entry (from Browser)",
           kBrowserEntryHint),
      Separator("N19"),
      Item("pmntmNewCreditCardCategory", &W::newPopupCardCategoryAction, "Cr&edit Card Category",
           "Insert a new credit card category", "", kCardTabTag),
      Item("pmntmNewCreditCardEntry", &W::newPopupCardEntryAction, "C&redit Card Entry",
           "Insert a new credit card item", "", kCardTabTag),
  };
}

// Drop-down of the Copy tool button, with the same four fields and tags as the Copy submenu of the
// Edit menu, and likewise a hidden separator between the password and the card fields.
std::vector<MenuEntry> CopyPopup() {
  return {
      Item("pmntmCopyAccount", &W::copyPopupAccountAction, "&Account", kCopyAccountHint, "", ftagAccount),
      Item("pmntmCopyPassword", &W::copyPopupPasswordAction, "&Password",
           "Copy password from password entry to clipboard", "", ftagPassword),
      Separator("N12", kHidden),
      Item("pmntmCopyCardNumber", &W::copyPopupCardNumberAction, "Card &Number",
           "Copy card number from credit card entry to clipboard", "", ftagNumber),
      Item("pmntmCopyExpirationDate", &W::copyPopupExpirationAction, "&Expiration Date", kCopyExpirationHint, "",
           ftagExpiration),
  };
}

// Drop-down of the Print tool button.
std::vector<MenuEntry> PrintPopup() {
  return {
      Item("pmnmnPrintPasswords", &W::printPopupPasswordsAction, "&Password List", "Print a list of password entries"),
      Item("pmnmnPrintCreditCards", &W::printPopupCardsAction, "&Credit Card List",
           "Print a list of credit card entries"),
  };
}

// Holds a function rather than a finished table, so the entries and their strings are made when
// BuildMenus asks for them and not during static initialization.
struct PopupSpec {
  const char* name;
  MenuMember menu;
  std::vector<MenuEntry> (*entries)();
};

// The popups in the order they are made: the tool buttons' drop-downs refer to the last three.
const PopupSpec kPopups[] = {
    {"pmnPwd", &W::passwordPopup, PasswordPopup}, {"pmnCard", &W::cardPopup, CardPopup},
    {"pmnCat", &W::categoryPopup, CategoryPopup}, {"pmnNew", &W::newPopup, NewPopup},
    {"pmnCopy", &W::copyPopup, CopyPopup},        {"pmnPrint", &W::printPopup, PrintPopup},
};

// The window that owns menu, through submenus and the menu bar.
QWidget* OwnerOf(QMenu* menu) {
  // Climbs past menus and menu bars to the first other widget. An item in Edit > Copy goes from
  // the Copy menu to the Edit menu, to the menu bar and on to that bar's parent; a popup made
  // directly on the window gets there in one step. The loop also ends on a null parent, which is
  // then the result.
  QWidget* w = menu->parentWidget();
  while (qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w)) w = w->parentWidget();
  return w;
}

// Only departures from Qt's defaults are applied: a clear bit leaves the action as it is, so this
// suits a newly made action and cannot undo an earlier state.
void ApplyState(QAction* action, unsigned state) {
  if (state & kHidden) action->setVisible(false);
  if (state & kDisabled) action->setEnabled(false);
  // Comes before kChecked because only a checkable action can show a check mark; kChecked is
  // therefore used together with kCheckable, as for mnmntmLock.
  if (state & kCheckable) action->setCheckable(true);
  if (state & kChecked) action->setChecked(true);
}

// Makes the action for an Item entry and puts it at the end of menu. The state and the window
// member are left to AddEntries, which handles them for separators too.
QAction* AddItem(QMenu* menu, const MenuEntry& entry) {
  // Owned by the window: an item of a popup menu sends its status text to its owner, and the
  // window's status bar shows it.
  auto* action = new QAction(entry.caption, OwnerOf(menu));
  menu->addAction(action);
  action->setObjectName(entry.name);
  SetHint(action, entry.hint);
  QList<QKeySequence> keys;
  // "Alt+F4; Ctrl+Q" gives two sequences. Without a shortcut the list stays empty and the item
  // shows no key.
  if (!entry.shortcut.isEmpty()) keys = QKeySequence::listFromString(entry.shortcut, QKeySequence::PortableText);
  action->setShortcuts(keys);
  // MenuShortcuts dispatches the keys; the shortcuts here are what the menu shows. A menu shows an
  // item's first shortcut only, unless its text names them all after a tab.
  action->setShortcutContext(Qt::WidgetShortcut);
  // Text after a tab takes the place of the shortcut Qt would show. Exit becomes "E&xit...", a tab
  // and "Alt+F4, Ctrl+Q", with the keys written in the platform's own way.
  if (keys.size() > 1) {
    QStringList shown;
    for (const QKeySequence& key : keys) shown << key.toString(QKeySequence::NativeText);
    action->setText(entry.caption + QLatin1Char('\t') + shown.join(QStringLiteral(", ")));
  }
  SetTag(action, entry.tag);
  return action;
}

// A menu appears in its parent as its menuAction, so both objects get the name and a lookup
// succeeds whether it searches for menus or for actions.
void NameMenu(QMenu* menu, const MenuEntry& entry) {
  menu->setObjectName(entry.name);
  menu->menuAction()->setObjectName(entry.name);
}

// Adds the entries from index to menu up to the End that closes it; returns the index after it.
std::size_t AddEntries(MainWindow& window, QMenu* menu, const std::vector<MenuEntry>& entries, std::size_t index) {
  // The loop stops on the End without stepping over it, so the index returned is that of the End,
  // or the table's size when there is none, as in the popups.
  while (index < entries.size() && entries[index].kind != Kind::End) {
    const MenuEntry& entry = entries[index++];
    if (entry.kind == Kind::Submenu) {
      QMenu* submenu = menu->addMenu(entry.caption);
      NameMenu(submenu, entry);
      // The hint belongs to the line that opens the submenu, which is the submenu's menuAction.
      SetHint(submenu->menuAction(), entry.hint);
      // The member access in entry.menu binds first, then .* applies the pointer to window.
      window.*entry.menu = submenu;
      // The call returns the position of the matching End, and the 1 steps over it. In FileMenu,
      // New is entry 1, its items are 2 to 9 and its End is 10, so this loop resumes at 11 with
      // Open. A Submenu without its End would swallow the entries that follow it.
      index = AddEntries(window, submenu, entries, index) + 1;
      continue;
    }
    QAction* action = entry.kind == Kind::Separator ? menu->addSeparator() : AddItem(menu, entry);
    // AddItem has named the items already; a separator comes straight from Qt and gets its name
    // here.
    if (entry.kind == Kind::Separator) action->setObjectName(entry.name);
    ApplyState(action, entry.state);
    // The window's member is filled only now, after the state is applied. Separators have no
    // member and can be reached by name alone.
    if (entry.action) window.*entry.action = action;
  }
  return index;
}

// One element of the tool bar. Spacers and dividers give only kind and name; the other fields are
// read for buttons.
struct ToolSpec {
  enum { Button, Spacer, Divider } kind;
  const char* name;
  ActionMember action = nullptr;
  const char* hint = "";
  int image = -1;
  // A pointer to the window's member, not to a menu: it is resolved when the bar is built, so the
  // popup has to exist by then.
  MenuMember dropDown = nullptr;
  unsigned state = 0;
};

// The order here is the order on the bar from left to right. A button's hint serves twice: the
// part before the "|" is its caption as well. New, Print and Copy have drop-downs.
const ToolSpec kTools[] = {
    {ToolSpec::Button, "ToolNew", &W::newTool, "New|Create new category or data item", kImageNew, &W::newPopup},
    {ToolSpec::Spacer, "Label4"},
    {ToolSpec::Button, "ToolOpen", &W::openTool, "Open|Open a different password file", kImageOpen},
    {ToolSpec::Button, "ToolSave", &W::saveTool, "Save|Save the current password file", kImageSave},
    {ToolSpec::Spacer, "Label1"},
    {ToolSpec::Button, "ToolLock", &W::lockTool,
     "Lock/Unlock|Prompt for a password next time this screen is displayed", kImageLock, nullptr, kCheckable},
    {ToolSpec::Button, "ToolPrint", &W::printTool, "Print|Print a listing of data items", kImagePrint, &W::printPopup},
    {ToolSpec::Divider, "ToolButton1"},
    {ToolSpec::Button, "ToolFind", &W::findTool, "Find|Search the currently selected list of data items", kImageFind},
    {ToolSpec::Divider, "ToolButton5"},
    {ToolSpec::Button, "ToolProperties", &W::propertiesTool,
     "Properties|Edit the properties of the currently selected data item ", kImageProperties},
    {ToolSpec::Button, "ToolCopy", &W::copyTool, "Copy|Copy a field to the clipboard", kImageCopy, &W::copyPopup},
    {ToolSpec::Button, "ToolDelete", &W::deleteTool, "Delete|Delete currently selected category or data item",
     kImageDelete},
    {ToolSpec::Spacer, "Label2"},
    {ToolSpec::Button, "ToolBrowse", &W::browseTool,
     "Browse URL|Activate the application responsible for servicing the selected URL", kImageWebPage},
    {ToolSpec::Divider, "ToolButton4"},
    {ToolSpec::Button, "ToolGenerate", &W::generateTool, "Generate|Generate a new password", kImageGenerate},
};

QAction* AddToolButton(QToolBar* bar, const ToolSpec& spec, QMenu* dropDown) {
  const QString hint = QString::fromLatin1(spec.hint);
  // For "New|Create new category or data item" the first section is "New". A hint without a "|"
  // would be used whole.
  auto* action = new QAction(hint.section(QLatin1Char('|'), 0, 0), bar);
  action->setObjectName(QString::fromLatin1(spec.name));
  // No icon is set here; the index is only left on the action as a property, from which the image
  // can be chosen.
  action->setProperty("imageIndex", spec.image);
  SetHint(action, hint);
  ApplyState(action, spec.state);
  // The action refers to the popup without owning it; the popup stays a child of the window.
  if (dropDown) action->setMenu(dropDown);
  bar->addAction(action);
  // The button exists only once the action is on the bar, so this has to follow addAction. The
  // name goes on both, as the action and the button are separate objects.
  auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
  button->setObjectName(QString::fromLatin1(spec.name));
  // Splits the button in two: the main part still triggers the action, and only the arrow opens
  // the menu.
  if (dropDown) button->setPopupMode(QToolButton::MenuButtonPopup);
  return action;
}

// A gap of 8 pixels (spacer) or a sunken line 16 pixels wide (divider) between button groups.
void AddToolGap(QToolBar* bar, const ToolSpec& spec) {
  QWidget* gap = nullptr;
  if (spec.kind == ToolSpec::Spacer) {
    gap = new QLabel(QStringLiteral("    "), bar);
    gap->setFixedWidth(8);
  } else {
    auto* line = new QFrame(bar);
    line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    line->setFixedWidth(16);
    gap = line;
  }
  gap->setObjectName(QString::fromLatin1(spec.name));
  bar->addWidget(gap);
}

}  // namespace

// Creates the menus and fills the window's menu and action members. mainMenu must exist
// beforehand, and code that uses these members, BuildToolBar included, has to run afterwards.
void MainWindow::BuildMenus() {
  // The list holds copies of the three tables until the loop ends, so the references into them
  // stay valid. Its order is the order on the menu bar.
  for (const auto& entries : {FileMenu(), EditMenu(), HelpMenu()}) {
    const MenuEntry& top = entries.front();
    QMenu* menu = mainMenu->addMenu(top.caption);
    NameMenu(menu, top);
    this->*top.menu = menu;
    // Starts at 1 because entry 0 is the menu just made. The index returned is not needed, since
    // the End it points to closes the whole table.
    AddEntries(*this, menu, entries, 1);
  }
  for (const PopupSpec& popup : kPopups) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QString::fromLatin1(popup.name));
    menu->setToolTipsVisible(false);
    this->*popup.menu = menu;
    // Starts at 0: a popup table has no entry for the popup itself, whose name comes from kPopups.
    AddEntries(*this, menu, popup.entries(), 0);
  }
}

// Reads the popup members for the drop-downs, so BuildMenus must have run before it.
void MainWindow::BuildToolBar() {
  toolBar = new QToolBar(this);
  toolBar->setObjectName(QStringLiteral("ToolBar"));
  toolBar->setMovable(false);
  toolBar->setFloatable(false);
  toolBar->setIconSize(QSize(16, 16));
  // Keeps a right click on the bar from reaching the main window, whose standard context menu
  // would offer to hide the bar.
  toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, toolBar);
  for (const ToolSpec& spec : kTools) {
    if (spec.kind == ToolSpec::Button)
      this->*spec.action = AddToolButton(toolBar, spec, spec.dropDown ? this->*spec.dropDown : nullptr);
    else
      AddToolGap(toolBar, spec);
  }
  // Qt's button for the tools a narrow window cannot show.
  if (auto* more = toolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
    more->setAccessibleName(QStringLiteral("More Tools"));
}

}  // namespace kelvane
