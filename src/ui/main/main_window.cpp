/*
 * Builds the program's main window in code and ties it to a vault document. The constructor makes
 * the menus, tool bar, search box, client area and locked page in a fixed order, then binds the
 * tree, the lists and the commands to the document; without a document the frame stands alone. The
 * tab bar's index is the shared state from which the current list, its entry source and its
 * category source are derived. The document reaches the window through the MainWindowLink methods
 * and the tree through the CategoryTreeHost ones, and many of these simply pass the call on to the
 * tree or the status bar.
 */
#include "ui/main/main_window.h"

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "platform/failure_report.h"
#include "platform/secret_clipboard.h"
#include "platform/shell_icons.h"
#include "storage/text_codec.h"
#include "storage/vault_document.h"
#include "ui/common/context_help.h"
#include "ui/common/help_viewer.h"
#include "ui/main/card_pictures.h"
#include "ui/main/command_prompts.h"
#include "ui/main/entry_commands.h"
#include "ui/main/entry_grids.h"
#include "ui/main/hint.h"
#include "ui/main/interchange_commands.h"
#include "ui/main/item_noun.h"
#include "ui/main/list_search.h"
#include "ui/main/menu_shortcuts.h"
#include "ui/main/move_to_category.h"
#include "ui/main/presentation_commands.h"
#include "ui/main/search_box.h"
#include "ui/main/tool_bar_images.h"
#include "ui/main/vault_file_watcher.h"
#include "ui/main/web_site_commands.h"

namespace kelvane {
namespace {

// Makes the raised caption strip above the tree or the lists. The fixed vertical policy keeps it
// at its own height, so the spare height of the layout goes to the widget below.
QLabel* Header(QWidget* parent, const char* name, const QString& caption) {
  auto* header = new QLabel(caption, parent);
  header->setObjectName(QString::fromLatin1(name));
  header->setFrameStyle(QFrame::Panel | QFrame::Raised);
  header->setMinimumHeight(20);
  header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return header;
}

// Wraps content in a page without margins and appends it to notebook, so the order of the calls
// gives the page indexes. The layout makes the page the content's parent, which is how a widget
// created without one gets its owner.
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

// The order of the steps matters, because later ones use the members that earlier ones set. The
// document may be null: the frame is then complete, but has no commands on entries and no search.
MainWindow::MainWindow(VaultDocument* document, Settings& settings, QWidget* parent)
    : QMainWindow(parent), document_(document), settings_(settings) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Kelvane"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  resize(614, 427);

  // Each picture with its sharper drawings, so that scaled screens show them sharp.
  const auto addWithSharper = [](ImageList& list, const std::function<QList<QImage>(int)>& draw) {
    // The drawings come grouped by size but the list wants them grouped by picture. For picture 2
    // the inner loop takes element 2 of each sharper size, so every size has to supply its
    // pictures in the same order and at least as many of them as the 16-pixel set.
    const QList<QImage> designed = draw(16);
    std::vector<QList<QImage>> sharper;
    for (int side : kSharperPictureSides) sharper.push_back(draw(side));
    for (qsizetype i = 0; i < designed.size(); ++i) {
      QList<QImage> drawings;
      for (const QList<QImage>& size : sharper) drawings.append(size.at(i));
      list.Add(designed.at(i), drawings);
    }
  };
  // Filled before RefreshToolBarImages and BindTreeAndLists run, since the first makes the grey
  // copies from toolBarImages and the second hands treeImages to the category tree.
  addWithSharper(toolBarImages, ToolBarImages);
  addWithSharper(treeImages, TreeViewImages);

  mainMenu = new QMenuBar(this);
  mainMenu->setObjectName(QStringLiteral("MainMenu"));
  setMenuBar(mainMenu);
  // Needed by BuildSearchBox and, through AttachPopup, by BuildClientArea, so it has to be made
  // before either.
  shortcuts_ = new MenuShortcuts(this, mainMenu);

  // The search box goes into the tool bar and answers searchAction, so both must exist before it.
  // The client area attaches the popup menus and makes centralPages, to which the locked page is
  // then added.
  BuildMenus();
  BuildToolBar();
  BuildSearchBox();
  BuildClientArea();
  BuildLockedPanel();

  statusLine = new QStatusBar(this);
  statusLine->setObjectName(QStringLiteral("StatusBar"));
  statusLine->setMinimumHeight(19);
  setStatusBar(statusLine);
  // A copied secret's count-down until the clipboard is cleared.
  connect(&ProgramClipboard(), &SecretClipboard::StatusChanged, statusLine, [this](const QString& text) {
    if (text.isEmpty())
      statusLine->clearMessage();
    else
      statusLine->showMessage(text);
  });
  // A permanent widget keeps its place at the right of the status bar, so the passing messages
  // shown on the left don't cover it.
  fileFormatLabel = new QLabel(statusLine);
  fileFormatLabel->setObjectName(QStringLiteral("lblFileFormat"));
  statusLine->addPermanentWidget(fileFormatLabel);
  // Without a document the format is empty, which hides the label. The label must exist by now, as
  // ShowFileFormat writes to it unchecked.
  ShowFileFormat(document_ ? document_->FileFormat() : std::nullopt);

  RefreshToolBarImages();
  BindTreeAndLists();
  BindSearchAndListKeys();
  // The commands on entries bind themselves to the items above.
  if (!document_) return;
  new EntryCommands(*this, *document_);
  BindWebSiteCommands(*this, *document_, settings_);
  BindPresentationCommands(*this, *document_);
  BindInterchangeCommands(*this, *document_);
  BindMoveToCategoryCommands(*this, *document_);
}

// This body runs while the child widgets and the members are still alive; QWidget's own destructor
// deletes the children later, after the members are gone.
MainWindow::~MainWindow() {
  // The nodes removed with the tree change no data.
  categoryTree->TreeRebuilding = true;
  // ListSearch's destructor takes its row test off the table, so the document's table is not left
  // pointing at a filter that no longer exists.
  listSearch_.reset();
  // The link is cut only if it still leads here; if another window has been linked to the document
  // meanwhile, that link stays.
  if (document_ && document_->Window() == this) document_->SetMainWindow(nullptr);
}

// The client area is the first page added to centralPages, and a stacked widget shows its first
// page until told otherwise, so the window starts unlocked.
void MainWindow::BuildClientArea() {
  centralPages = new QStackedWidget(this);
  centralPages->setObjectName(QStringLiteral("CentralPages"));
  setCentralWidget(centralPages);
  clientPanel = new QWidget(centralPages);
  clientPanel->setObjectName(QStringLiteral("pnlClient"));
  centralPages->addWidget(clientPanel);
  auto* clientLayout = new QVBoxLayout(clientPanel);
  clientLayout->setContentsMargins(0, 0, 0, 0);

  splitter = new QSplitter(Qt::Horizontal, clientPanel);
  splitter->setObjectName(QStringLiteral("Splitter1"));
  splitter->setHandleWidth(3);
  // The user can't drag the handle so far that the tree or the lists vanish.
  splitter->setChildrenCollapsible(false);
  clientLayout->addWidget(splitter);

  leftPanel = new QFrame(splitter);
  leftPanel->setObjectName(QStringLiteral("pnlLeftSide"));
  leftPanel->setFrameStyle(QFrame::Box | QFrame::Plain);
  leftPanel->setLineWidth(1);
  auto* leftLayout = new QVBoxLayout(leftPanel);
  leftLayout->setContentsMargins(1, 1, 1, 1);
  leftLayout->setSpacing(0);
  categoryHeader = Header(leftPanel, "pnlCategoryHeader", QStringLiteral(" Categories"));
  leftLayout->addWidget(categoryHeader);
  categoryTree = new CategoryTree(settings_, leftPanel);
  categoryTree->setObjectName(QStringLiteral("TreeView"));
  categoryTree->setAccessibleName(QStringLiteral("Categories"));
  leftLayout->addWidget(categoryTree);

  // A splitter numbers its panes in the order they are added. The left panel is already in, so the
  // lists become pane 1, which the stretch factors and sizes below rely on.
  BuildListArea(splitter);
  // When the window is widened the lists take the extra width and the tree keeps its own.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  // The widths follow from the window's starting width of 614: the tree gets 179, the handle takes
  // 3, and 432 remain for the lists.
  splitter->setSizes({179, 614 - 179 - 3});

  const std::pair<QWidget*, QMenu*> popups[] = {
      {categoryTree, categoryPopup}, {passwordGrid, passwordPopup}, {cardGrid, cardPopup}};
  for (auto [control, popup] : popups) AttachPopup(control, popup);
  const std::pair<QWidget*, HelpContext> topics[] = {
      {categoryTree, HelpCategoryTree}, {passwordGrid, HelpPasswordList}, {cardGrid, HelpCardList}};
  for (auto [control, topic] : topics) SetHelpContext(control, topic);
}

// Builds the right pane from top to bottom: the caption, the stacked lists and the tab bar under
// them.
void MainWindow::BuildListArea(QWidget* parent) {
  rightPanel = new QWidget(parent);
  rightPanel->setObjectName(QStringLiteral("pnlRightSide"));
  auto* rightLayout = new QVBoxLayout(rightPanel);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  listHeader = Header(rightPanel, "pnlPwdHeader", QStringLiteral(" Passwords"));
  rightLayout->addWidget(listHeader);
  listsPanel = new QWidget(rightPanel);
  listsPanel->setObjectName(QStringLiteral("pnlListGrids"));
  rightLayout->addWidget(listsPanel, 1);
  auto* gridsLayout = new QVBoxLayout(listsPanel);
  gridsLayout->setContentsMargins(0, 0, 0, 0);
  gridsLayout->setSpacing(0);

  listPages = new QStackedWidget(listsPanel);
  listPages->setObjectName(QStringLiteral("Notebook"));
  // Both grids are made without a parent; the calls of Page below give them one, and with it their
  // owner.
  passwordGrid = new ListGrid();
  passwordGrid->setObjectName(QStringLiteral("dblstgrdPwd"));
  cardGrid = new ListGrid();
  cardGrid->setObjectName(QStringLiteral("dblstgrdCards"));
  // The grids have no label of their own; their tabs name them.
  passwordGrid->setAccessibleName(QStringLiteral("Passwords"));
  cardGrid->setAccessibleName(QStringLiteral("Credit Cards"));
  Page(listPages, "Passwords", passwordGrid);
  Page(listPages, "CreditCards", cardGrid);
  gridsLayout->addWidget(listPages, 1);

  tabBar = new QTabBar(listsPanel);
  tabBar->setObjectName(QStringLiteral("TabSet"));
  tabBar->setShape(QTabBar::RoundedSouth);
  tabBar->setExpanding(false);
  tabBar->setDrawBase(false);
  tabBar->setMinimumHeight(21);
  // The order of the tabs is a rule for the whole window: 0 is passwords and 1 is credit cards, as
  // in the pages above, in CategoryTabTag and in CurrentGrid. A change to one has to be made in
  // all.
  tabBar->addTab(QStringLiteral("Passwords"));
  tabBar->addTab(QStringLiteral("Credit Cards"));
  tabBar->setCurrentIndex(0);
  gridsLayout->addWidget(tabBar);
}

void MainWindow::BuildSearchBox() {
  // An empty widget that expands sideways takes up the free width, which pushes the search box to
  // the tool bar's end.
  auto* room = new QWidget(toolBar);
  room->setObjectName(QStringLiteral("SearchRoom"));
  room->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolBar->addWidget(room);
  searchBox = new SearchBox(toolBar);
  toolBar->addWidget(searchBox);
  shortcuts_->KeepEditingKeys(searchBox);
  // Selecting the old text lets the next key typed replace it, so a new search needs no deleting
  // first.
  connect(searchAction, &QAction::triggered, searchBox, [this] {
    searchBox->setFocus(Qt::ShortcutFocusReason);
    searchBox->selectAll();
  });
  // The grid is looked up when the signal comes, not now: the tab bar that CurrentGrid reads is
  // not built yet, and the tab may change in between.
  connect(searchBox, &SearchBox::Done, this, [this] { CurrentGrid()->setFocus(Qt::OtherFocusReason); });
}

// Builds the second page of centralPages, which SetLockedView brings to the front. It needs the
// stack that BuildClientArea made.
void MainWindow::BuildLockedPanel() {
  lockedPanel = new QWidget(centralPages);
  lockedPanel->setObjectName(QStringLiteral("pnlLocked"));
  centralPages->addWidget(lockedPanel);
  lockedVaultName = new QLabel(lockedPanel);
  lockedVaultName->setObjectName(QStringLiteral("lblLockedVault"));
  lockedVaultName->setAlignment(Qt::AlignCenter);
  QFont large = lockedVaultName->font();
  large.setBold(true);
  // The name is enlarged in proportion to the font in use, so it follows the user's font size: 10
  // points become 14.
  large.setPointSizeF(large.pointSizeF() * 1.4);
  lockedVaultName->setFont(large);
  auto* prompt = new QLabel(QStringLiteral("&Master password:"), lockedPanel);
  lockedPassword = new QLineEdit(lockedPanel);
  lockedPassword->setObjectName(QStringLiteral("edtLockedPassword"));
  lockedPassword->setAccessibleName(QStringLiteral("Master password"));
  lockedPassword->setEchoMode(QLineEdit::Password);
  // Room for about thirty characters, measured in the window's font instead of a fixed number of
  // pixels.
  lockedPassword->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 30);
  prompt->setBuddy(lockedPassword);
  unlockButton = new QPushButton(QStringLiteral("&Unlock"), lockedPanel);
  unlockButton->setObjectName(QStringLiteral("btnUnlock"));
  unlockButton->setDefault(true);
  lockedMessage = new QLabel(lockedPanel);
  lockedMessage->setObjectName(QStringLiteral("lblLockedMessage"));
  lockedMessage->setAlignment(Qt::AlignCenter);
  lockedMessage->setWordWrap(true);
  // A default button answers Enter by itself only inside a dialog, so here the field passes the
  // key on. click() does nothing while the button is disabled, so Enter is then ignored too.
  connect(lockedPassword, &QLineEdit::returnPressed, unlockButton, &QPushButton::click);

  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(prompt);
  row->addWidget(lockedPassword);
  row->addWidget(unlockButton);
  row->addStretch();
  auto* column = new QVBoxLayout(lockedPanel);
  column->addStretch();
  column->addWidget(lockedVaultName);
  column->addSpacing(lockedVaultName->fontMetrics().height());
  column->addLayout(row);
  column->addWidget(lockedMessage);
  column->addStretch(2);
}

// The page shown is itself the locked state. There is no separate flag that could disagree with
// it.
bool MainWindow::LockedView() const { return centralPages->currentWidget() == lockedPanel; }

// Serves both directions. The clearing steps belong to locking alone, while the page, the bars,
// the keys and the focus are set either way. fileName is used only when locking.
void MainWindow::SetLockedView(bool locked, const QString& fileName) {
  if (locked) {
    // Nothing of the vault stays in view: its dialogs go (the modal ones went with the lock).
    for (QDialog* dialog : findChildren<QDialog*>())
      if (dialog->isVisible()) dialog->reject();
    // Clearing a box that holds text emits textChanged, which gives ListSearch an empty text and
    // takes its filter off, so after unlocking the list shows its rows unfiltered.
    searchBox->clear();
    lockedVaultName->setText(QStringLiteral("%1 is locked").arg(fileName));
    lockedMessage->clear();
    lockedPassword->clear();
  }
  // The page changes before the focus is set at the end, because a widget on a hidden page can't
  // receive the keyboard.
  centralPages->setCurrentWidget(locked ? lockedPanel : clientPanel);
  mainMenu->setVisible(!locked);
  toolBar->setVisible(!locked);
  // This covers the Ctrl+Tab shortcuts too, which would otherwise switch the hidden lists' tab
  // behind the password prompt.
  for (QShortcut* key : findChildren<QShortcut*>()) key->setEnabled(!locked);
  // While locked, the menu shortcuts are cut down to closing, exiting and locking at once. The
  // empty list given on unlocking lifts the limit.
  shortcuts_->LimitTo(locked ? QList<QAction*>{closeAction, exitAction, lockNowAction} : QList<QAction*>{});
  if (locked)
    lockedPassword->setFocus(Qt::OtherFocusReason);
  else
    CurrentGrid()->setFocus(Qt::OtherFocusReason);
}

void MainWindow::BindSearchAndListKeys() {
  // Ctrl+Tab and Ctrl+Shift+Tab: to the other list, as the tab set's click does.
  for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)}) {
    // Qt reports Tab with Shift held as Key_Backtab, hence the second sequence. With two tabs,
    // forward and back are the same step, so both keys share 1 - index, which turns 0 into 1 and 1
    // into 0. A third tab would need another rule.
    auto* shortcut = new QShortcut(key, this);
    connect(shortcut, &QShortcut::activated, tabBar, [this] { tabBar->setCurrentIndex(1 - tabBar->currentIndex()); });
  }
  // The list keys above work without a document, but a search needs a table, so listSearch_ stays
  // null here and nothing is connected that would use it.
  if (!document_) return;
  listSearch_ = std::make_unique<ListSearch>();
  // Starts with the shown tab's table. On a later tab change SetTable takes the filter off the old
  // table, drops the folded rows and applies the text already typed to the new one.
  listSearch_->SetTable(EntryTable());
  // Runs at each change of the text, but ListSearch filters again only when the folded text
  // differs: going from "Café" to "cafe" leaves the rows as they are.
  connect(searchBox, &QLineEdit::textChanged, this, [this](const QString& text) {
    RunCommand(this, [&] { listSearch_->SetText(text); });
  });
  // The search applies to the list shown; the other one shows all its entries again.
  connect(tabBar, &QTabBar::currentChanged, this, [this] { RunCommand(this, [&] { listSearch_->SetTable(EntryTable()); }); });
}

void MainWindow::AttachPopup(QWidget* control, QMenu* popup) {
  // Without this policy the control never emits customContextMenuRequested, and the popup would
  // not open.
  control->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(control, &QWidget::customContextMenuRequested, popup, [control, popup](const QPoint& pos) {
    // Scroll areas report the position in their viewport.
    auto* area = qobject_cast<QAbstractScrollArea*>(control);
    // In a list, the viewport begins below the column header. If that is 22 pixels high, a
    // position mapped from the list itself would open the menu 22 pixels too high.
    popup->popup((area ? area->viewport() : control)->mapToGlobal(pos));
  });
  shortcuts_->Attach(control, popup);
}

// The images and category commands are bound in any case; the lists, the document link and the
// first tree need a document. The image lists are filled first, as the grids are set up with them.
void MainWindow::BindTreeAndLists() {
  const ShellIconSet& shellIcons = ShellIcons();
  for (qsizetype i = 0; i < shellIcons.SmallImages.size(); ++i)
    shellImages.Add(shellIcons.SmallImages.at(i), shellIcons.SharperImages.at(i));
  for (const QImage& image : CardPictures()) cardImages.Add(image);
  // The tree asks its host for the current tab, its tables and its captions, so one tree serves
  // both passwords and cards.
  categoryTree->SetHost(this);
  categoryTree->SetImageList(&treeImages);
  categoryTree->SetCommands(deleteTool, deleteAction, categoryPopup, categoryDeleteAction);

  for (QAction* item : {newPasswordCategoryAction, newCardCategoryAction, newPopupPasswordCategoryAction,
                        newPopupCardCategoryAction, categoryNewAction}) {
    // The five items share one handler that tells them apart by their tag. item is captured by
    // value, since the loop variable is gone by the time the action is triggered.
    connect(item, &QAction::triggered, this, [this, item] { MenuNewCategory(item); });
  }
  connect(categoryEditAction, &QAction::triggered, this, &MainWindow::MenuEditCategory);
  connect(categoryDeleteAction, &QAction::triggered, this, &MainWindow::MenuDeleteCategory);
  connect(categoryPopup, &QMenu::aboutToShow, this, &MainWindow::pmnCatPopup);

  if (!document_) return;
  SetupPasswordGrid(*passwordGrid, document_->passwordSource, shellImages, settings_);
  SetupCardGrid(*cardGrid, document_->cardSource, cardImages, settings_);
  // Linked before the first entry is selected, so that the status bar and Browse show it.
  document_->SetMainWindow(this);
  // A failure to read the entries or categories is reported and the window still comes up. If the
  // exception left the constructor, there would be no window at all.
  try {
    // The table may be null or closed, and the cursor is moved only in an open one.
    if (ClientDataSet* entries = EntryTable(); entries && entries->Active()) entries->First();
    RebuildCategoryTree();
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
  }
}

// Index 0 means passwords and any other value cards. The two source getters below make the same
// test, so that list, entries and categories belong to the same tab.
ListGrid* MainWindow::CurrentGrid() const { return CurrentTabIndex() == 0 ? passwordGrid : cardGrid; }

// The result points into the document, which keeps ownership; it is valid no longer than the
// document is.
DataSetSource* MainWindow::CurrentItemSource() const {
  if (!document_) return nullptr;
  return CurrentTabIndex() == 0 ? &document_->passwordSource : &document_->cardSource;
}

DataSetSource* MainWindow::CurrentCategorySource() const {
  if (!document_) return nullptr;
  return CurrentTabIndex() == 0 ? &document_->passwordCategorySource : &document_->cardCategorySource;
}

// Null without a document. A table that is returned may still be closed, so callers that move in
// it check Active first, as BindTreeAndLists does.
ClientDataSet* MainWindow::EntryTable() const {
  DataSetSource* source = CurrentItemSource();
  return source ? source->DataSet() : nullptr;
}

ClientDataSet* MainWindow::CategoryTable() const {
  DataSetSource* source = CurrentCategorySource();
  return source ? source->DataSet() : nullptr;
}

QString MainWindow::TabCaption() const { return tabBar->tabText(tabBar->currentIndex()); }

// The kelvane:: is needed: inside the class the plain name finds this method and hides the free
// function that takes the tab bar.
QString MainWindow::ItemNoun() const { return kelvane::ItemNoun(*tabBar); }

// Picks the tab by the item's tag before adding, because the new category goes into the tree that
// is shown. With passwords shown, an item tagged 1 switches to the cards first; one tagged 99
// (kShownTabTag) stays where the user is.
void MainWindow::MenuNewCategory(QAction* sender) {
  const int tag = TagOf(sender);
  if (tag != kShownTabTag && tag != CurrentTabIndex()) {
    tabBar->setCurrentIndex(tag);  // the tab switch rebuilds the tree
    categoryTree->setFocus();
  }
  categoryTree->NewCategory();
}

void MainWindow::MenuEditCategory() { categoryTree->EditCategory(); }

void MainWindow::MenuDeleteCategory() { categoryTree->DeleteCategory(); }

// With a document, the change goes through it to be posted as one. In the bare frame it simply
// runs, so the tree can call this without asking which case it is in.
void MainWindow::RunAsOneChange(const std::function<void()>& change) {
  if (document_) {
    document_->PostAsOneChange(change);
  } else {
    change();
  }
}

void MainWindow::pmnCatPopup() { categoryTree->pmnCatPopup(); }

// Undo shares its state with the two Save items, so the three can't drift apart.
void MainWindow::SetSaveEnabled(bool enabled) {
  saveTool->setEnabled(enabled);
  saveAction->setEnabled(enabled);
  undoAction->setEnabled(enabled);
}

void MainWindow::SetBrowseEnabled(bool enabled) { browseTool->setEnabled(enabled); }

// The text stays until another message replaces it or the line is cleared. The clipboard's
// count-down writes to the same place, so whichever came last is seen. The view is copied into a
// string first, as it need not end in a null.
void MainWindow::SetStatusText(std::string_view text) {
  statusLine->showMessage(QString::fromStdString(std::string(text)));
}

int MainWindow::CurrentTabIndex() const { return tabBar->currentIndex(); }

std::string MainWindow::CurrentTabCaption() const { return TabCaption().toStdString(); }

void MainWindow::ClearCategoryTree(std::string_view rootCaption) {
  categoryTree->ClearCategoryTree(QString::fromStdString(std::string(rootCaption)));
}

void MainWindow::RebuildCategoryTree() { categoryTree->RebuildCategoryTree(); }

std::optional<int> MainWindow::SelectedNodeData() const { return categoryTree->SelectedNodeData(); }

// These five forward to free functions of the same names, and need the kelvane:: for the same
// reason as ItemNoun.
int MainWindow::CategoryNodeCount() const { return kelvane::CategoryNodeCount(*categoryTree); }
int MainWindow::CategoryNodeData(int index) const { return kelvane::CategoryNodeData(*categoryTree, index); }
void MainWindow::SelectCategoryNode(int index) { kelvane::SelectCategoryNode(*categoryTree, index); }
void MainWindow::CollapseCategoryNode(int index) { kelvane::CollapseCategoryNode(*categoryTree, index); }
void MainWindow::ApplyCategoryFilter() { kelvane::ApplyCategoryFilter(*categoryTree); }

// Describes the vault file's format in the status bar. The first matching branch wins, so the
// special cases of a format stand before its general one; moved below it, they would never be
// reached.
void MainWindow::ShowFileFormat(std::optional<VaultFormat> format) {
  // After each read the watcher looks soon, not at its next poll: at open for the copies beside it.
  if (auto* watcher = findChild<VaultFileWatcher*>()) watcher->ScheduleCheck();
  // An empty format hides the label. The branches below still run, and since an empty optional
  // equals no format, they end in the last one, whose text then goes unseen.
  fileFormatLabel->setVisible(format.has_value());
  if (format == VaultFormat::Sealed && document_ && document_->SealedKdfBelowPolicy()) {
    fileFormatLabel->setText(QStringLiteral("Sealed, weak key derivation"));
    fileFormatLabel->setToolTip(
        QStringLiteral("The vault file is sealed, but its key derivation is weaker than a new vault's: each guess "
                       "at its master password costs an attacker far less. The next save makes it as strong as "
                       "a new vault's."));
  } else if (format == VaultFormat::Format2 && document_ && document_->MasterPassword().empty()) {
    // Tested before the key derivation: a format 2 vault that has both an empty master password
    // and a weak derivation shows this text.
    fileFormatLabel->setText(QStringLiteral("Vault format 2, no master password"));
    fileFormatLabel->setToolTip(
        QStringLiteral("The vault file is in vault format 2 without a master password: it is enciphered, but "
                       "anyone who has the file can open it. Older versions of Kelvane cannot read it."));
  } else if (format == VaultFormat::Format2 && document_ && document_->SealedKdfBelowPolicy()) {
    fileFormatLabel->setText(QStringLiteral("Vault format 2, weak key derivation"));
    fileFormatLabel->setToolTip(QStringLiteral(
        "The vault file is in vault format 2, but its key derivation is weaker than a new vault's: "
        "each guess at its master password costs an attacker far less. The next save makes it as "
        "strong as a new vault's."));
  } else if (format == VaultFormat::Format2) {
    // Left for format 2 with a master password and a derivation that meets the policy, or for a
    // window without a document to ask.
    fileFormatLabel->setText(QStringLiteral("Vault format 2"));
    fileFormatLabel->setToolTip(QStringLiteral(
        "The vault file is in vault format 2: only its master password opens it, typed exactly, "
        "letter case counting. Older versions of Kelvane cannot read it."));
  } else if (format == VaultFormat::Sealed) {
    fileFormatLabel->setText(QStringLiteral("Sealed"));
    fileFormatLabel->setToolTip(
        QStringLiteral("The vault file is sealed: only its master password opens it. "
                       "Older versions of Kelvane cannot read it."));
  } else {
    fileFormatLabel->setText(QStringLiteral("Compatible format"));
    fileFormatLabel->setToolTip(
        QStringLiteral("The vault file is in the compatible format: older versions can read it, and so can "
                       "anyone who has the file and any copy of Kelvane. A master password only guards "
                       "this window."));
  }
}

// The grey copies are made anew first, because the loop gives each button its grey and its colour
// picture by the same index.
void MainWindow::RefreshToolBarImages() {
  greyToolBarImages.SetImageList(&toolBarImages);
  for (QAction* action : toolBar->actions()) {
    // Actions without this property are passed over. The search box and the spacer before it are
    // tool bar actions too, and have no picture.
    const QVariant index = action->property("imageIndex");
    if (index.isValid()) SetToolImages(action, greyToolBarImages, toolBarImages, index.toInt());
  }
}

}  // namespace kelvane
