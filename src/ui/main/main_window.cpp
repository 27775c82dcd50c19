#include "ui/main/main_window.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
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
#include <QVBoxLayout>

#include "platform/shell_icons.h"
#include "storage/text_codec.h"
#include "storage/vault_document.h"
#include "ui/main/card_pictures.h"
#include "ui/main/entry_commands.h"
#include "ui/main/entry_grids.h"
#include "ui/main/failure_report.h"
#include "ui/main/hint.h"
#include "ui/main/item_noun.h"
#include "ui/main/menu_shortcuts.h"
#include "ui/main/presentation_commands.h"
#include "ui/main/tool_bar_images.h"
#include "ui/main/web_site_commands.h"

namespace kelvane {
namespace {

// The window that owns menu, through submenus and the menu bar.
QWidget* OwnerOf(QMenu* menu) {
  QWidget* w = menu->parentWidget();
  while (qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w)) w = w->parentWidget();
  return w;
}

QAction* Item(QMenu* menu, const char* name, const QString& caption, const QString& hint = {},
              const QKeySequence& shortcut = {}, int tag = 0) {
  // Owned by the window: an item of a popup menu sends its status text to its owner, and the
  // window's status bar shows it.
  auto* action = new QAction(caption, OwnerOf(menu));
  menu->addAction(action);
  action->setObjectName(QString::fromLatin1(name));
  SetHint(action, hint);
  action->setShortcut(shortcut);
  // MenuShortcuts dispatches the keys; the shortcut here is what the menu shows.
  action->setShortcutContext(Qt::WidgetShortcut);
  SetTag(action, tag);
  return action;
}

QAction* Separator(QMenu* menu, const char* name) {
  QAction* action = menu->addSeparator();
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

QMenu* Submenu(QMenu* parent, const char* name, const QString& caption, const QString& hint = {}) {
  QMenu* menu = parent->addMenu(caption);
  menu->setObjectName(QString::fromLatin1(name));
  menu->menuAction()->setObjectName(QString::fromLatin1(name));
  SetHint(menu->menuAction(), hint);
  return menu;
}

QMenu* Popup(QWidget* owner, const char* name) {
  auto* menu = new QMenu(owner);
  menu->setObjectName(QString::fromLatin1(name));
  menu->setToolTipsVisible(false);
  return menu;
}

QLabel* Header(QWidget* parent, const char* name, const QString& caption) {
  auto* header = new QLabel(caption, parent);
  header->setObjectName(QString::fromLatin1(name));
  header->setFrameStyle(QFrame::Panel | QFrame::Raised);
  header->setMinimumHeight(20);
  header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return header;
}

QWidget* Page(QStackedWidget* notebook, const char* name, QWidget* content) {
  auto* page = new QWidget(notebook);
  page->setObjectName(QString::fromLatin1(name));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  notebook->addWidget(page);
  return page;
}

}  // namespace

MainWindow::MainWindow(VaultDocument* document, Settings& settings, QWidget* parent)
    : QMainWindow(parent), document_(document), settings_(settings) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Kelvane"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  resize(614, 427);

  for (const QImage& image : ToolBarImages()) imglstToolBar.Add(image);
  for (const QImage& image : TreeViewImages()) imglstTreeView.Add(image);

  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName(QStringLiteral("MainMenu"));
  setMenuBar(MainMenu);
  shortcuts_ = new MenuShortcuts(this, MainMenu);

  BuildMainMenu();
  BuildPopupMenus();
  BuildToolBar();
  BuildClientArea();

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setMinimumHeight(19);
  setStatusBar(StatusBar);

  RefreshToolBarImages();
  BindTreeAndLists();
  // The commands on entries bind themselves to the items above.
  if (!document_) return;
  new EntryCommands(*this, *document_);
  BindWebSiteCommands(*this, *document_, settings_);
  BindPresentationCommands(*this, *document_);
}

MainWindow::~MainWindow() {
  // The nodes removed with the tree change no data.
  TreeView->TreeRebuilding = true;
  if (document_ && document_->Window() == this) document_->SetMainWindow(nullptr);
}

void MainWindow::BuildMainMenu() {
  mnmntmFile = MainMenu->addMenu(QStringLiteral("&File"));
  mnmntmFile->setObjectName(QStringLiteral("mnmntmFile"));
  mnmntmFile->menuAction()->setObjectName(QStringLiteral("mnmntmFile"));

  mnmntmNew = Submenu(mnmntmFile, "mnmntmNew", QStringLiteral("&New..."));
  mnmntmNewPasswordFile = Item(mnmntmNew, "mnmntmNewPasswordFile", QStringLiteral("Password &File"),
                               QStringLiteral("Create a new password file"));
  N5 = Separator(mnmntmNew, "N5");
  mnmntmNewCategory = Item(mnmntmNew, "mnmntmNewCategory", QStringLiteral("Password &Category"),
                           QStringLiteral("Insert a new password category"), {}, 0);
  mnmntmNewPasswordItem = Item(mnmntmNew, "mnmntmNewPasswordItem", QStringLiteral("&Password Entry"),
                               QStringLiteral("Insert a new password item"));
  mnmntmNewItemFromBrowser =
      Item(mnmntmNew, "mnmntmNewItemFromBrowser", QStringLiteral("Password &Entry (from Browser)"),
           QStringLiteral("Create a new password item using the current page in your web browser"));
  N17 = Separator(mnmntmNew, "N17");
  CreditCardCategory1 = Item(mnmntmNew, "CreditCardCategory1", QStringLiteral("Cr&edit Card Category"),
                             QStringLiteral("Insert a new credit card category"), {}, 1);
  mnmntmNewCreditCardItem = Item(mnmntmNew, "mnmntmNewCreditCardItem", QStringLiteral("C&redit Card Entry"),
                                 QStringLiteral("Insert a new credit card item"), {}, 1);
  mnmntmOpen = Item(mnmntmFile, "mnmntmOpen", QStringLiteral("&Open..."),
                    QStringLiteral("Open an existing password file"));
  mnmntmSave = Item(mnmntmFile, "mnmntmSave", QStringLiteral("&Save"),
                    QStringLiteral("Force changes to be saved to the currently opened file"));
  mnmntmSaveAs = Item(mnmntmFile, "mnmntmSaveAs", QStringLiteral("Save &As..."),
                      QStringLiteral("Save all items to a different file than it was loaded from"));
  N8 = Separator(mnmntmFile, "N8");
  mnmntmMasterPassword = Item(mnmntmFile, "mnmntmMasterPassword", QStringLiteral("Set &Master Password..."),
                              QStringLiteral("Change the master password associated with the current file"));
  mnmntmLock = Item(mnmntmFile, "mnmntmLock", QStringLiteral("&Lock"),
                    QStringLiteral("Prompt for a password next time this screen is displayed"));
  mnmntmLock->setCheckable(true);
  mnmntmLock->setChecked(true);
  N9 = Separator(mnmntmFile, "N9");
  mnmntmPrint = Submenu(mnmntmFile, "mnmntmPrint", QStringLiteral("P&rint..."),
                        QStringLiteral("Print a list of the current displayed items"));
  PasswordList1 = Item(mnmntmPrint, "PasswordList1", QStringLiteral("&Password List"),
                       QStringLiteral("Print a list of password entries"));
  CreditCardList1 = Item(mnmntmPrint, "CreditCardList1", QStringLiteral("&Credit Card List"),
                         QStringLiteral("Print a list of credit card entries"));
  N3 = Separator(mnmntmFile, "N3");
  mnmntmClose = Item(mnmntmFile, "mnmntmClose", QStringLiteral("&Close"),
                     QStringLiteral("Close the Kelvane window - reactivate by clicking on the tray icon"),
                     QKeySequence(Qt::CTRL | Qt::Key_F4));
  mnmntmExit = Item(mnmntmFile, "mnmntmExit", QStringLiteral("E&xit..."),
                    QStringLiteral("Shutdown Kelvane - tray icon will be removed"), QKeySequence(Qt::ALT | Qt::Key_F4));

  mnmntmEdit = MainMenu->addMenu(QStringLiteral("&Edit"));
  mnmntmEdit->setObjectName(QStringLiteral("mnmntmEdit"));
  mnmntmEdit->menuAction()->setObjectName(QStringLiteral("mnmntmEdit"));
  mnmntmUndo = Item(mnmntmEdit, "mnmntmUndo", QStringLiteral("&Undo"), {}, QKeySequence(Qt::CTRL | Qt::Key_Z));
  mnmntmUndo->setEnabled(false);
  N11 = Separator(mnmntmEdit, "N11");
  mnmntmCopy = Submenu(mnmntmEdit, "mnmntmCopy", QStringLiteral("&Copy..."));
  mnmntmCopyAccount = Item(mnmntmCopy, "mnmntmCopyAccount", QStringLiteral("&Account"),
                           QStringLiteral("Copy account information from password entry to clipboard"), {}, 1);
  mnmntmCopyPassword = Item(mnmntmCopy, "mnmntmCopyPassword", QStringLiteral("&Password"),
                            QStringLiteral("Copy password information from password entry to clipboard"), {}, 2);
  N13 = Separator(mnmntmCopy, "N13");
  N13->setVisible(false);
  mnmntmCopyCardNumber = Item(mnmntmCopy, "mnmntmCopyCardNumber", QStringLiteral("Card &Number"),
                              QStringLiteral("Copy credit card number from credit card entry to clipboard"), {}, 4);
  mnmntmCopyExpirationDate =
      Item(mnmntmCopy, "mnmntmCopyExpirationDate", QStringLiteral("&Expiration Date"),
           QStringLiteral("Copy expiration date from credit card entry to clipboard"), {}, 5);
  mnmntmDelete = Item(mnmntmEdit, "mnmntmDelete", QStringLiteral("&Delete"), {}, QKeySequence(Qt::CTRL | Qt::Key_D));
  N7 = Separator(mnmntmEdit, "N7");
  mnmntmGenPwd = Item(mnmntmEdit, "mnmntmGenPwd", QStringLiteral("&Generate Password..."),
                      QStringLiteral("Generate a unique password"));
  N4 = Separator(mnmntmEdit, "N4");
  mnmntmFind = Item(mnmntmEdit, "mnmntmFind", QStringLiteral("&Find..."), {}, QKeySequence(Qt::CTRL | Qt::Key_F));
  mnmntmFindAgain = Item(mnmntmEdit, "mnmntmFindAgain", QStringLiteral("Find &again"),
                         QStringLiteral("Repeat the last search"), QKeySequence(Qt::Key_F3));
  mnmntmFindAgain->setEnabled(false);
  N6 = Separator(mnmntmEdit, "N6");
  mnmntmProperties = Item(mnmntmEdit, "mnmntmProperties", QStringLiteral("&Properties..."),
                          QStringLiteral("Edit the properties of the currently selected entry"));
  N22 = Separator(mnmntmEdit, "N22");
  Options1 = Item(mnmntmEdit, "Options1", QStringLiteral("&Options..."));

  mnmntmHelp = MainMenu->addMenu(QStringLiteral("&Help"));
  mnmntmHelp->setObjectName(QStringLiteral("mnmntmHelp"));
  mnmntmHelp->menuAction()->setObjectName(QStringLiteral("mnmntmHelp"));
  mnmntmContents = Item(mnmntmHelp, "mnmntmContents", QStringLiteral("&Contents..."),
                        QStringLiteral("Display help file Table of Contents"));
  mnmntmCreateHelpBitmaps = Item(mnmntmHelp, "mnmntmCreateHelpBitmaps", QStringLiteral("Create Help Bitmaps"));
  mnmntmCreateHelpBitmaps->setVisible(false);
  N1 = Separator(mnmntmHelp, "N1");
  mnmntmOrvestaontheWeb = Item(mnmntmHelp, "mnmntmOrvestaontheWeb", QStringLiteral("Orvesta on the &Web..."),
                               QStringLiteral("Connect to Orvesta website"));
  N2 = Separator(mnmntmHelp, "N2");
  mnmntmAbout = Item(mnmntmHelp, "mnmntmAbout", QStringLiteral("&About..."),
                     QStringLiteral("Display Kelvane version and copyright information"));
}

void MainWindow::BuildPopupMenus() {
  pmnPwd = Popup(this, "pmnPwd");
  OpenURL1 = Item(pmnPwd, "OpenURL1", QStringLiteral("&Open URL..."));
  N21 = Separator(pmnPwd, "N21");
  pmntmPwdNew = Item(pmnPwd, "pmntmPwdNew", QStringLiteral("&New"), QStringLiteral("Insert a new password item"),
                     QKeySequence(Qt::Key_Insert));
  pmntmPwdDelete = Item(pmnPwd, "pmntmPwdDelete", QStringLiteral("&Delete"),
                        QStringLiteral("Delete selected password item"), QKeySequence(Qt::Key_Delete));
  Copy2 = Submenu(pmnPwd, "Copy2", QStringLiteral("&Copy..."));
  Account1 = Item(Copy2, "Account1", QStringLiteral("&Account"),
                  QStringLiteral("Copy account information from password entry to clipboard"), {}, 1);
  Password1 = Item(Copy2, "Password1", QStringLiteral("&Password"),
                   QStringLiteral("Copy password information from password entry to clipboard"), {}, 2);
  N14 = Separator(pmnPwd, "N14");
  Print1 = Item(pmnPwd, "Print1", QStringLiteral("&Print"), QStringLiteral("Print a list of password entries"),
                QKeySequence(Qt::CTRL | Qt::Key_P));
  N10 = Separator(pmnPwd, "N10");
  pmntmPwdProperties = Item(pmnPwd, "pmntmPwdProperties", QStringLiteral("P&roperties..."),
                            QStringLiteral("Edit the properties of the selected password entry"),
                            QKeySequence(Qt::Key_F2));

  pmnCard = Popup(this, "pmnCard");
  pmntmCardNew = Item(pmnCard, "pmntmCardNew", QStringLiteral("&New"), QStringLiteral("Insert a new credit card item"),
                      QKeySequence(Qt::Key_Insert));
  pmntmCardDelete = Item(pmnCard, "pmntmCardDelete", QStringLiteral("&Delete"),
                         QStringLiteral("Delete selected credit card item"), QKeySequence(Qt::Key_Delete));
  Copy1 = Submenu(pmnCard, "Copy1", QStringLiteral("&Copy..."));
  CardNumber1 = Item(Copy1, "CardNumber1", QStringLiteral("Card &Number"),
                     QStringLiteral("Copy card number from credit card entry to clipboard"), {}, 4);
  ExpirationDate1 = Item(Copy1, "ExpirationDate1", QStringLiteral("&Expiration Date"),
                         QStringLiteral("Copy expiration date from credit card entry to clipboard"), {}, 5);
  N20 = Separator(pmnCard, "N20");
  Print2 = Item(pmnCard, "Print2", QStringLiteral("&Print"), QStringLiteral("Print a list of credit card entries"),
                QKeySequence(Qt::CTRL | Qt::Key_P));
  N15 = Separator(pmnCard, "N15");
  pmntmCardProperties = Item(pmnCard, "pmntmCardProperties", QStringLiteral("P&roperties..."),
                             QStringLiteral("Edit the properties of the selected credit card entry"),
                             QKeySequence(Qt::Key_F2));

  pmnCat = Popup(this, "pmnCat");
  pmntmCatNew = Item(pmnCat, "pmntmCatNew", QStringLiteral("&New Category"), QStringLiteral("Insert a new category"),
                     QKeySequence(Qt::Key_Insert), 99);
  pmntmCatDelete = Item(pmnCat, "pmntmCatDelete", QStringLiteral("&Delete Category"),
                        QStringLiteral("Delete the selected category"), QKeySequence(Qt::Key_Delete), 99);
  pmntmCatEdit = Item(pmnCat, "pmntmCatEdit", QStringLiteral("&Edit Category"),
                      QStringLiteral("Rename the selected category"), QKeySequence(Qt::Key_F2), 99);
  N16 = Separator(pmnCat, "N16");
  N16->setVisible(false);
  pmntmCatCopy = Item(pmnCat, "pmntmCatCopy", QStringLiteral("&Copy"), {}, QKeySequence(Qt::CTRL | Qt::Key_C), 99);
  pmntmCatCopy->setVisible(false);
  pmntmCatPaste = Item(pmnCat, "pmntmCatPaste", QStringLiteral("&Paste"), {}, QKeySequence(Qt::CTRL | Qt::Key_V), 99);
  pmntmCatPaste->setVisible(false);

  pmnNew = Popup(this, "pmnNew");
  pmntmNewPasswordFile = Item(pmnNew, "pmntmNewPasswordFile", QStringLiteral("Password &File"),
                              QStringLiteral("Create a new password file"));
  N18 = Separator(pmnNew, "N18");
  pmntmNewPasswordCategory = Item(pmnNew, "pmntmNewPasswordCategory", QStringLiteral("Password &Category"),
                                  QStringLiteral("Insert a new category"), {}, 0);
  pmntmNewPasswordEntry = Item(pmnNew, "pmntmNewPasswordEntry", QStringLiteral("&Password Entry"),
                               QStringLiteral("Insert a new password item"));
  pmntmNewPasswordEntryfromBrowser =
      Item(pmnNew, "pmntmNewPasswordEntryfromBrowser", QStringLiteral("Password &Entry (from Browser)"),
           QStringLiteral("Create a new password item using the current page in your web browser"));
  N19 = Separator(pmnNew, "N19");
  pmntmNewCreditCardCategory = Item(pmnNew, "pmntmNewCreditCardCategory", QStringLiteral("Cr&edit Card Category"),
                                    QStringLiteral("Insert a new credit card category"), {}, 1);
  pmntmNewCreditCardEntry = Item(pmnNew, "pmntmNewCreditCardEntry", QStringLiteral("C&redit Card Entry"),
                                 QStringLiteral("Insert a new credit card item"), {}, 1);

  pmnCopy = Popup(this, "pmnCopy");
  pmntmCopyAccount = Item(pmnCopy, "pmntmCopyAccount", QStringLiteral("&Account"),
                          QStringLiteral("Copy account information from password entry to clipboard"), {}, 1);
  pmntmCopyPassword = Item(pmnCopy, "pmntmCopyPassword", QStringLiteral("&Password"),
                           QStringLiteral("Copy password from password entry to clipboard"), {}, 2);
  N12 = Separator(pmnCopy, "N12");
  N12->setVisible(false);
  pmntmCopyCardNumber = Item(pmnCopy, "pmntmCopyCardNumber", QStringLiteral("Card &Number"),
                             QStringLiteral("Copy card number from credit card entry to clipboard"), {}, 4);
  pmntmCopyExpirationDate = Item(pmnCopy, "pmntmCopyExpirationDate", QStringLiteral("&Expiration Date"),
                                 QStringLiteral("Copy expiration date from credit card entry to clipboard"), {}, 5);

  pmnPrint = Popup(this, "pmnPrint");
  pmnmnPrintPasswords = Item(pmnPrint, "pmnmnPrintPasswords", QStringLiteral("&Password List"),
                             QStringLiteral("Print a list of password entries"));
  pmnmnPrintCreditCards = Item(pmnPrint, "pmnmnPrintCreditCards", QStringLiteral("&Credit Card List"),
                               QStringLiteral("Print a list of credit card entries"));
}

void MainWindow::BuildToolBar() {
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  ToolBar->setFloatable(false);
  ToolBar->setIconSize(QSize(16, 16));
  ToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
  addToolBar(Qt::TopToolBarArea, ToolBar);

  auto tool = [this](const char* name, const QString& hint, int image, QMenu* dropDown = nullptr) {
    auto* action = new QAction(QString(hint).section(QLatin1Char('|'), 0, 0), ToolBar);
    action->setObjectName(QString::fromLatin1(name));
    action->setProperty("imageIndex", image);
    SetHint(action, hint);
    if (dropDown) action->setMenu(dropDown);
    ToolBar->addAction(action);
    auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(action));
    button->setObjectName(QString::fromLatin1(name));
    if (dropDown) button->setPopupMode(QToolButton::MenuButtonPopup);
    return action;
  };
  auto spacer = [this](const char* name) {
    auto* label = new QLabel(QStringLiteral("    "), ToolBar);
    label->setObjectName(QString::fromLatin1(name));
    label->setFixedWidth(8);
    ToolBar->addWidget(label);
    return label;
  };
  auto divider = [this](const char* name) {
    auto* line = new QFrame(ToolBar);
    line->setObjectName(QString::fromLatin1(name));
    line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    line->setFixedWidth(16);
    ToolBar->addWidget(line);
    return line;
  };

  ToolNew = tool("ToolNew", QStringLiteral("New|Create new category or data item"), kImageNew, pmnNew);
  Label4 = spacer("Label4");
  ToolOpen = tool("ToolOpen", QStringLiteral("Open|Open a different password file"), kImageOpen);
  ToolSave = tool("ToolSave", QStringLiteral("Save|Save the current password file"), kImageSave);
  Label1 = spacer("Label1");
  ToolLock = tool("ToolLock", QStringLiteral("Lock/Unlock|Prompt for a password next time this screen is displayed"),
                  kImageLock);
  ToolLock->setCheckable(true);
  ToolPrint = tool("ToolPrint", QStringLiteral("Print|Print a listing of data items"), kImagePrint, pmnPrint);
  ToolButton1 = divider("ToolButton1");
  ToolFind = tool("ToolFind", QStringLiteral("Find|Search the currently selected list of data items"), kImageFind);
  ToolButton5 = divider("ToolButton5");
  ToolProperties = tool("ToolProperties",
                        QStringLiteral("Properties|Edit the properties of the currently selected data item "),
                        kImageProperties);
  ToolCopy = tool("ToolCopy", QStringLiteral("Copy|Copy a field to the clipboard"), kImageCopy, pmnCopy);
  ToolDelete = tool("ToolDelete", QStringLiteral("Delete|Delete currently selected category or data item"),
                    kImageDelete);
  Label2 = spacer("Label2");
  ToolBrowse = tool("ToolBrowse",
                    QStringLiteral("Browse URL|Activate the application responsible for servicing the selected URL"),
                    kImageWebPage);
  ToolButton4 = divider("ToolButton4");
  ToolGenerate = tool("ToolGenerate", QStringLiteral("Generate|Generate a new password"), kImageGenerate);
}

void MainWindow::BuildClientArea() {
  pnlClient = new QWidget(this);
  pnlClient->setObjectName(QStringLiteral("pnlClient"));
  setCentralWidget(pnlClient);
  auto* clientLayout = new QVBoxLayout(pnlClient);
  clientLayout->setContentsMargins(0, 0, 0, 0);

  Splitter1 = new QSplitter(Qt::Horizontal, pnlClient);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(3);
  Splitter1->setChildrenCollapsible(false);
  clientLayout->addWidget(Splitter1);

  pnlLeftSide = new QFrame(Splitter1);
  pnlLeftSide->setObjectName(QStringLiteral("pnlLeftSide"));
  pnlLeftSide->setFrameStyle(QFrame::Box | QFrame::Plain);
  pnlLeftSide->setLineWidth(1);
  auto* leftLayout = new QVBoxLayout(pnlLeftSide);
  leftLayout->setContentsMargins(1, 1, 1, 1);
  leftLayout->setSpacing(0);
  pnlCategoryHeader = Header(pnlLeftSide, "pnlCategoryHeader", QStringLiteral(" Categories"));
  leftLayout->addWidget(pnlCategoryHeader);
  TreeView = new CategoryTree(settings_, pnlLeftSide);
  TreeView->setObjectName(QStringLiteral("TreeView"));
  leftLayout->addWidget(TreeView);

  pnlRightSide = new QWidget(Splitter1);
  pnlRightSide->setObjectName(QStringLiteral("pnlRightSide"));
  auto* rightLayout = new QVBoxLayout(pnlRightSide);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  pnlPwdHeader = Header(pnlRightSide, "pnlPwdHeader", QStringLiteral(" Passwords"));
  rightLayout->addWidget(pnlPwdHeader);
  pnlListGrids = new QWidget(pnlRightSide);
  pnlListGrids->setObjectName(QStringLiteral("pnlListGrids"));
  rightLayout->addWidget(pnlListGrids, 1);
  auto* gridsLayout = new QVBoxLayout(pnlListGrids);
  gridsLayout->setContentsMargins(0, 0, 0, 0);
  gridsLayout->setSpacing(0);

  Notebook = new QStackedWidget(pnlListGrids);
  Notebook->setObjectName(QStringLiteral("Notebook"));
  dblstgrdPwd = new ListGrid();
  dblstgrdPwd->setObjectName(QStringLiteral("dblstgrdPwd"));
  dblstgrdCards = new ListGrid();
  dblstgrdCards->setObjectName(QStringLiteral("dblstgrdCards"));
  Page(Notebook, "Passwords", dblstgrdPwd);
  Page(Notebook, "CreditCards", dblstgrdCards);
  gridsLayout->addWidget(Notebook, 1);

  TabSet = new QTabBar(pnlListGrids);
  TabSet->setObjectName(QStringLiteral("TabSet"));
  TabSet->setShape(QTabBar::RoundedSouth);
  TabSet->setExpanding(false);
  TabSet->setDrawBase(false);
  TabSet->setMinimumHeight(21);
  TabSet->addTab(QStringLiteral("Passwords"));
  TabSet->addTab(QStringLiteral("Credit Cards"));
  TabSet->setCurrentIndex(0);
  gridsLayout->addWidget(TabSet);

  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({179, 614 - 179 - 3});

  AttachPopup(TreeView, pmnCat);
  AttachPopup(dblstgrdPwd, pmnPwd);
  AttachPopup(dblstgrdCards, pmnCard);
}

void MainWindow::AttachPopup(QWidget* control, QMenu* popup) {
  control->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(control, &QWidget::customContextMenuRequested, popup, [control, popup](const QPoint& pos) {
    // Scroll areas report the position in their viewport.
    auto* area = qobject_cast<QAbstractScrollArea*>(control);
    popup->popup((area ? area->viewport() : control)->mapToGlobal(pos));
  });
  shortcuts_->Attach(control, popup);
}

void MainWindow::BindTreeAndLists() {
  for (const QImage& image : ShellIcons().SmallImages) imglstSmall.Add(image);
  for (const QImage& image : CardPictures()) imglstItems.Add(image);
  TreeView->SetHost(this);
  TreeView->SetImageList(&imglstTreeView);
  TreeView->SetCommands(ToolDelete, mnmntmDelete, pmnCat, pmntmCatDelete);

  for (QAction* item : {mnmntmNewCategory, CreditCardCategory1, pmntmNewPasswordCategory,
                        pmntmNewCreditCardCategory, pmntmCatNew}) {
    connect(item, &QAction::triggered, this, [this, item] { MenuNewCategory(item); });
  }
  connect(pmntmCatEdit, &QAction::triggered, this, &MainWindow::MenuEditCategory);
  connect(pmntmCatDelete, &QAction::triggered, this, &MainWindow::MenuDeleteCategory);
  connect(pmnCat, &QMenu::aboutToShow, this, &MainWindow::pmnCatPopup);

  if (!document_) return;
  SetupPasswordGrid(*dblstgrdPwd, document_->dtsrcPwd, imglstSmall, settings_);
  SetupCardGrid(*dblstgrdCards, document_->dtsrcCards, imglstItems, settings_);
  // Linked before the first entry is selected, so that the status bar and Browse show it.
  document_->SetMainWindow(this);
  try {
    if (ClientDataSet* entries = EntryTable(); entries && entries->Active()) entries->First();
    RebuildCategoryTree();
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
  }
}

ListGrid* MainWindow::CurrentGrid() const { return CurrentTabIndex() == 0 ? dblstgrdPwd : dblstgrdCards; }

DataSetSource* MainWindow::CurrentItemSource() const {
  if (!document_) return nullptr;
  return CurrentTabIndex() == 0 ? &document_->dtsrcPwd : &document_->dtsrcCards;
}

DataSetSource* MainWindow::CurrentCategorySource() const {
  if (!document_) return nullptr;
  return CurrentTabIndex() == 0 ? &document_->dtsrcPwdCat : &document_->dtsrcCardCat;
}

ClientDataSet* MainWindow::EntryTable() const {
  DataSetSource* source = CurrentItemSource();
  return source ? source->DataSet() : nullptr;
}

ClientDataSet* MainWindow::CategoryTable() const {
  DataSetSource* source = CurrentCategorySource();
  return source ? source->DataSet() : nullptr;
}

QString MainWindow::TabCaption() const { return TabSet->tabText(TabSet->currentIndex()); }

QString MainWindow::ItemNoun() const { return kelvane::ItemNoun(*TabSet); }

void MainWindow::MenuNewCategory(QAction* sender) {
  const int tag = TagOf(sender);
  if (tag != 99 && tag != CurrentTabIndex()) {
    TabSet->setCurrentIndex(tag);  // the tab switch rebuilds the tree
    TreeView->setFocus();
  }
  TreeView->NewCategory();
}

void MainWindow::MenuEditCategory() { TreeView->EditCategory(); }

void MainWindow::MenuDeleteCategory() { TreeView->DeleteCategory(); }

void MainWindow::pmnCatPopup() { TreeView->pmnCatPopup(); }

void MainWindow::SetSaveEnabled(bool enabled) {
  ToolSave->setEnabled(enabled);
  mnmntmSave->setEnabled(enabled);
  mnmntmUndo->setEnabled(enabled);
}

void MainWindow::SetBrowseEnabled(bool enabled) { ToolBrowse->setEnabled(enabled); }

void MainWindow::SetStatusText(std::string_view text) {
  StatusBar->showMessage(QString::fromStdString(Cp1252ToUtf8(text)));
}

int MainWindow::CurrentTabIndex() const { return TabSet->currentIndex(); }

std::string MainWindow::CurrentTabCaption() const {
  return Utf8ToCp1252(TabCaption().toStdString()).value_or(std::string());
}

void MainWindow::ClearCategoryTree(std::string_view rootCaption) {
  TreeView->ClearCategoryTree(QString::fromStdString(Cp1252ToUtf8(rootCaption)));
}

void MainWindow::RebuildCategoryTree() { TreeView->RebuildCategoryTree(); }

std::optional<int> MainWindow::SelectedNodeData() const { return TreeView->SelectedNodeData(); }

int MainWindow::CategoryNodeCount() const { return kelvane::CategoryNodeCount(*TreeView); }
int MainWindow::CategoryNodeData(int index) const { return kelvane::CategoryNodeData(*TreeView, index); }
void MainWindow::SelectCategoryNode(int index) { kelvane::SelectCategoryNode(*TreeView, index); }
void MainWindow::CollapseCategoryNode(int index) { kelvane::CollapseCategoryNode(*TreeView, index); }
void MainWindow::ApplyCategoryFilter() { kelvane::ApplyCategoryFilter(*TreeView); }

void MainWindow::RefreshToolBarImages() {
  imglstMono.SetImageList(&imglstToolBar);
  for (QAction* action : ToolBar->actions()) {
    const QVariant index = action->property("imageIndex");
    if (index.isValid()) SetToolImages(action, imglstMono, imglstToolBar, index.toInt());
  }
}

}  // namespace kelvane
