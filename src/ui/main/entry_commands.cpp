/*
 * Connects the main window's actions, menus, tabs and grids to the commands on password and card
 * entries, and keeps the items' enabling and hints in step. The selected tab decides which grid,
 * source and table a command works on, while delete and undo go by the widget that has the focus.
 * A triggered action runs its handler inside RunCommand, and handlers that change rows end in
 * AfterRowsChanged. Focus events reach the same recomputation through the event filter, and menus
 * do theirs as they open. The lists and the category tree share one undo action, so its state has
 * to be set again whenever the focus moves between them.
 */
#include "ui/main/entry_commands.h"

#include <QAction>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>

#include "shell/show_form.h"
#include "storage/dataset.h"
#include "storage/main_window_link.h"
#include "storage/text_codec.h"
#include "storage/vault_document.h"
#include "ui/main/card_entry_dialog.h"
#include "ui/main/command_prompts.h"
#include "ui/main/entry_search.h"
#include "ui/main/find_dialog.h"
#include "ui/main/focus_change.h"
#include "ui/main/hint.h"
#include "ui/main/item_noun.h"
#include "ui/main/list_model.h"
#include "ui/main/main_window.h"
#include "ui/main/password_entry_dialog.h"
#include "ui/main/password_health_dialog.h"

namespace kelvane {

// The window is the QObject parent and so deletes this object; the document is held by reference
// and must live as long. The callbacks set here are defaults that can be replaced later, because
// they are read at each use.
EntryCommands::EntryCommands(MainWindow& window, VaultDocument& document)
    : QObject(&window), window_(window), document_(document) {
  setObjectName(QStringLiteral("EntryCommands"));
  // The link is looked up at each call, so the rebuild is skipped while the document has no
  // window.
  RebuildCategoryTree = [this] {
    if (MainWindowLink* linked = document_.Window()) linked->RebuildCategoryTree();
  };
  MenuDeleteCategory = [this] { window_.MenuDeleteCategory(); };
  finder_ = new FindDialog(&window);
  Bind();
}

EntryCommands::~EntryCommands() = default;

// The member pointer is copied into every connection, so one loop serves any handler without
// arguments. Passing this as the context object makes Qt drop the connections when the object is
// destroyed.
void EntryCommands::OnTriggered(std::initializer_list<QAction*> items, void (EntryCommands::*handler)()) {
  for (QAction* item : items)
    connect(item, &QAction::triggered, this, [this, handler] { RunCommand(&window_, [&] { (this->*handler)(); }); });
}

// Runs once, from the constructor. A second call would connect the signals again, and one click
// would then run its command twice.
void EntryCommands::Bind() {
  MainWindow& w = window_;
  connect(w.tabBar, &QTabBar::currentChanged, this, [this](int index) {
    RunCommand(&window_, [&] { TabSetClick(index); });
  });
  // QWidget has no signal for gaining or losing the focus, so the lists and the tree are watched
  // through eventFilter.
  w.passwordGrid->installEventFilter(this);
  w.cardGrid->installEventFilter(this);
  w.categoryTree->installEventFilter(this);

  connect(w.editMenu, &QMenu::aboutToShow, this, &EntryCommands::EditMenuOpening);
  for (QMenu* menu : {w.copyMenu, w.copyPopup})
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { CopyPopup(menu); });
  for (QMenu* menu : {w.newMenu, w.newPopup}) connect(menu, &QMenu::aboutToShow, this, &EntryCommands::MenuNew);
  connect(w.passwordPopup, &QMenu::aboutToShow, this, &EntryCommands::pmnPwdPopup);

  OnTriggered({w.newPasswordEntryAction, w.passwordNewAction, w.newPopupPasswordEntryAction},
              &EntryCommands::MenuNewPasswordEntry);
  OnTriggered({w.newCardEntryAction, w.cardNewAction, w.newPopupCardEntryAction},
              &EntryCommands::MenuNewCreditCardEntry);
  OnTriggered({w.propertiesAction, w.propertiesTool, w.passwordPropertiesAction, w.cardPropertiesAction},
              &EntryCommands::MenuProperties);
  connect(w.cardGrid, &QAbstractItemView::doubleClicked, this,
          [this] { RunCommand(&window_, [this] { MenuProperties(); }); });
  OnTriggered({w.deleteAction, w.deleteTool}, &EntryCommands::MenuDelete);
  OnTriggered({w.passwordDeleteAction}, &EntryCommands::MenuDeletePassword);
  OnTriggered({w.cardDeleteAction}, &EntryCommands::MenuDeleteCreditCard);
  OnTriggered({w.undoAction}, &EntryCommands::MenuUndo);
  OnTriggered({w.findAction, w.findTool}, &EntryCommands::MenuFind);
  OnTriggered({w.findAgainAction}, &EntryCommands::MenuFindAgain);
  OnTriggered({w.passwordHealthAction}, &EntryCommands::MenuPasswordHealth);
  // The copy items share one handler, so each connection carries its own item by value;
  // MenuCopyField gets the field from that item's tag.
  for (QAction* item : {w.copyAccountAction, w.copyPasswordAction, w.copyCardNumberAction,
                        w.copyExpirationAction, w.passwordCopyAccountAction, w.passwordCopyPasswordAction, w.cardCopyNumberAction, w.cardCopyExpirationAction,
                        w.copyPopupAccountAction, w.copyPopupPasswordAction, w.copyPopupCardNumberAction, w.copyPopupExpirationAction})
    connect(item, &QAction::triggered, this, [this, item] { RunCommand(&window_, [&] { MenuCopyField(item); }); });

  connect(finder_, &FindDialog::FindNext, this, [this] { RunCommand(finder_, [this] { MenuFindAgain(); }); });
  connect(finder_, &FindDialog::Closed, this, &EntryCommands::FindDialogClose);
}

// Only observes: the return value is the base class's, so the grids and the tree still receive
// their focus events. A list entered or left updates the items at once, while the tree can only
// switch Undo on here.
bool EntryCommands::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.passwordGrid || watched == window_.cardGrid) {
    // Focus moves that only open a menu, a dialog or another window do not enter or leave a list.
    const auto moved = [event] { return LeavesForAnotherControl(*static_cast<QFocusEvent*>(event)); };
    if (event->type() == QEvent::FocusIn && moved()) RunCommand(&window_, [this] { ListGridEnter(); });
    if (event->type() == QEvent::FocusOut && moved()) ListGridExit();
  }
  // In the tree, Undo takes back the latest category delete or move, when nothing came after it.
  if (watched == window_.categoryTree && event->type() == QEvent::FocusIn && TreeUndoAvailable()) {
    window_.undoAction->setEnabled(true);
  }
  return QObject::eventFilter(watched, event);
}

// Tab 0 gives the password list and any other index the card list, the same test as in
// CurrentItemSource. The two must agree, or a command would act on a table other than the one
// shown.
QTableView* EntryCommands::CurrentGrid() const {
  return window_.tabBar->currentIndex() == 0 ? window_.passwordGrid : window_.cardGrid;
}

DataSetSource& EntryCommands::CurrentItemSource() const {
  return window_.tabBar->currentIndex() == 0 ? document_.passwordSource : document_.cardSource;
}

// Needs a data set attached to the current source, since it returns a reference.
ClientDataSet& EntryCommands::CurrentItemTable() const { return *CurrentItemSource().DataSet(); }

// The table pointer is tested before the document is asked, so a window without a category table
// simply has nothing to undo in the tree.
bool EntryCommands::TreeUndoAvailable() const {
  const ClientDataSet* categories = window_.CategoryTable();
  return window_.focusWidget() == window_.categoryTree && categories && document_.CanUndoChangeGroup(*categories);
}

// Asks the window, not the application, for its focus widget. QWidget::focusWidget keeps naming
// the list while a menu or dialog is in front, so commands started from there still count as
// coming from the list.
bool EntryCommands::ListHasFocus() const {
  const QWidget* focused = window_.focusWidget();
  return focused && (focused == window_.passwordGrid || focused == window_.cardGrid);
}

// The page is switched before the focus is set, because a grid on a hidden page cannot take the
// focus at once. ListGridEnter is called outright at the end: an inactive window gets no focus
// event, and the items and hints must follow the new tab anyway.
void EntryCommands::TabSetClick(int index) {
  window_.listPages->setCurrentIndex(index);
  window_.listHeader->setText(QLatin1Char(' ') + window_.tabBar->tabText(index));
  CurrentGrid()->setFocus(Qt::OtherFocusReason);
  window_.browseTool->setEnabled(index == 0);
  if (RebuildCategoryTree) RebuildCategoryTree();
  ListGridEnter();
}

// Works from the current tab's table, not from the focus, so callers make sure that list is the
// one in use. An empty table switches off delete, copy, properties and find, but Undo depends on
// the change count alone: after the last row is deleted the list is empty and Undo can still bring
// it back.
void EntryCommands::ListGridEnter() {
  MainWindow& w = window_;
  const ClientDataSet& table = CurrentItemTable();
  const bool nonEmpty = !table.IsEmpty();
  for (QAction* item : {w.deleteAction, w.copyTool, w.propertiesTool, w.deleteTool, w.findTool})
    item->setEnabled(nonEmpty);
  w.undoAction->setEnabled(table.ChangeCount() > 0);

  const QString noun = ItemNoun(*w.tabBar);
  SetHint(w.deleteTool, QStringLiteral("Delete|Delete highlighted %1 entry").arg(noun));
  SetHint(w.findTool, QStringLiteral("Find|Search the list of %1 entries").arg(noun));
  SetHint(w.printTool, QStringLiteral("Print|Print %1 list").arg(noun));
  SetHint(w.propertiesTool, QStringLiteral("Properties|Edit the properties of the selected %1 entry").arg(noun));
}

// Switches off the tools that need a highlighted row. Find stays as it is, since a search does not
// depend on the focus.
void EntryCommands::ListGridExit() {
  for (QAction* item : {window_.propertiesTool, window_.deleteTool, window_.copyTool, window_.undoAction})
    item->setEnabled(false);
}

void EntryCommands::EditMenuOpening() {
  MainWindow& w = window_;
  const ClientDataSet& table = CurrentItemTable();
  // Undo is open to a focused list with changes or to the tree with a category command to take
  // back. MenuUndo tests the same conditions again when it runs.
  w.undoAction->setEnabled((ListHasFocus() && table.ChangeCount() > 0) || TreeUndoAvailable());
  const QString noun = ItemNoun(*w.tabBar);
  SetHint(w.undoAction, QStringLiteral("Undo last change to %1 entry").arg(noun));
  SetHint(w.deleteAction, QStringLiteral("Delete highlighted %1 entry").arg(noun));
  SetHint(w.findAction, QStringLiteral("Search the list of %1 entries").arg(noun));
  SetHint(w.propertiesAction, QStringLiteral("Edit the properties of the selected %1 entry").arg(noun));
  w.copyMenu->menuAction()->setEnabled(!table.IsEmpty());
}

// A copy menu holds one group of items per tab, divided by a separator, in tab order. On tab 1 the
// items before the first separator (group 0) are hidden and those after it (group 1) shown. Adding
// an item on the wrong side, or another separator, changes the tab it appears on.
void EntryCommands::CopyPopup(QMenu* menu) {
  const int tab = window_.tabBar->currentIndex();
  int group = 0;
  for (QAction* item : menu->actions()) {
    if (item->isSeparator()) {
      ++group;
    } else {
      item->setVisible(group == tab);
    }
  }
}

void EntryCommands::MenuNew() {
  const bool running = IsBrowserRunning && IsBrowserRunning();
  window_.newEntryFromBrowserAction->setEnabled(running);
  window_.newPopupEntryFromBrowserAction->setEnabled(running);
}

// Follows the browse tool, which TabSetClick enables for the password tab, so that rule is kept in
// one place.
void EntryCommands::pmnPwdPopup() { window_.passwordOpenUrlAction->setEnabled(window_.browseTool->isEnabled()); }

// The new row is inserted before the dialog opens, because the dialog edits whatever row is
// current. EntryDialog then posts or drops that row as it closes, so nothing is cleaned up here.
void EntryCommands::MenuNewPasswordEntry() {
  document_.passwordEntries.Insert();
  ShowForm<PasswordEntryDialog>(true, {}, document_.passwordSource, window_.ProgramSettings());
  AfterRowsChanged();
}

void EntryCommands::MenuNewCreditCardEntry() {
  document_.cardEntries.Insert();
  ShowForm<CardEntryDialog>(true, {}, document_.cardSource, window_.ProgramSettings());
  AfterRowsChanged();
}

// Chooses the dialog by tab, not by focus, so it also works while the tree has the focus.
void EntryCommands::MenuProperties() {
  if (window_.tabBar->currentIndex() != 0) {
    ShowForm<CardEntryDialog>(true, {}, document_.cardSource, window_.ProgramSettings());
  } else {
    ShowForm<PasswordEntryDialog>(true, {}, document_.passwordSource, window_.ProgramSettings());
  }
  AfterRowsChanged();
}

// Goes by focus, not by tab: with the focus in the tree, Delete means the category even though a
// list is shown beside it. An unset MenuDeleteCategory makes it do nothing.
void EntryCommands::MenuDelete() {
  const QWidget* focused = window_.focusWidget();
  if (focused == window_.passwordGrid) {
    MenuDeletePassword();
  } else if (focused == window_.cardGrid) {
    MenuDeleteCreditCard();
  } else if (MenuDeleteCategory) {
    MenuDeleteCategory();
  }
}

void EntryCommands::DeleteEntry(DataSetSource& source, const QString& question) {
  ClientDataSet& table = *source.DataSet();
  // A question whose Yes could only fail is not asked.
  if (table.IsEmpty()) return;
  if (ConfirmYesNo(&window_, question)) table.Delete();
  AfterRowsChanged();
}

void EntryCommands::MenuDeletePassword() {
  DeleteEntry(document_.passwordSource,
              QStringLiteral("Are you sure you want to delete this password item?"));
}

void EntryCommands::MenuDeleteCreditCard() {
  DeleteEntry(document_.cardSource, QStringLiteral("Are you sure you want to delete this credit card item?"));
}

void EntryCommands::MenuCopyField(QAction* item) { document_.CopyField(TagOf(item)); }

// The tree is tried first; its test needs the focus in the tree, so it cannot take over an undo
// meant for a list. With the focus elsewhere nothing is undone.
void EntryCommands::MenuUndo() {
  if (TreeUndoAvailable()) {
    // A category command and what it did to the entries, taken back together; the tree is rebuilt.
    document_.UndoChangeGroup(*window_.CategoryTable());
    window_.undoAction->setEnabled(false);
    AfterRowsChanged();
    return;
  }
  if (!ListHasFocus()) return;
  ClientDataSet& table = CurrentItemTable();
  // A change made as part of a group is taken back with its group. When the document reports that
  // it undid none, only the table's latest single change is undone.
  if (!document_.UndoChangeGroup(table)) table.UndoLastChange(true);
  window_.undoAction->setEnabled(table.ChangeCount() > 0);
  AfterRowsChanged();
}

void EntryCommands::MenuPasswordHealth() { ShowForm<PasswordHealthDialog>(true, {}, window_, document_); }

void EntryCommands::MenuFind() {
  finder_->show();
  finder_->raise();
  finder_->activateWindow();
}

// Serves both the menu item and the dialog's find button. It searches from the current row of the
// current tab's table and moves there on a match, so repeating the call walks through the matches.
void EntryCommands::MenuFindAgain() {
  ClientDataSet& table = CurrentItemTable();
  const QString typed = finder_->FindText();
  // The validator keeps the text to characters the vault can hold.
  const std::string text = typed.toStdString();

  table.CheckBrowseMode();
  std::optional<EntryMatch> match;
  {
    // The pause covers the search and the move only. Its block ends before the message or the
    // column selection below, which need the list following the table again.
    const ControlsPause pause(table);
    // The search never looks at the row that is current when it starts.
    match = FindInEntries(table, table.RecNo(), text, finder_->MatchCase());
    if (match) {
      // Match positions count from 0 and record numbers from 1: a match at position 4 is record 5,
      // and row 4 in the grid's model below.
      table.SetRecNo(match->position + 1);
    } else {
      table.First();
    }
    window_.findAgainAction->setEnabled(true);
  }

  if (!match) {
    // The message belongs to the find dialog while that is open, so it does not come up behind it.
    ShowPlainMessage(finder_->isVisible() ? static_cast<QWidget*>(finder_) : &window_,
                     QStringLiteral("There are no more matches for '%1'").arg(typed));
    return;
  }
  // Show the matching field's column when the list has one; keep the column otherwise.
  QTableView* grid = CurrentGrid();
  if (auto* model = qobject_cast<DataSetListModel*>(grid->model())) {
    const std::string& field = table.Fields(match->field).FieldName();
    for (int column = 0; column < model->columnCount(); ++column) {
      if (model->ColumnAt(column).FieldName == field) {
        grid->setCurrentIndex(model->index(match->position, column));
        break;
      }
    }
  }
}

void EntryCommands::FindDialogClose() {
  window_.listPages->setFocus(Qt::OtherFocusReason);
  CurrentGrid()->setFocus(Qt::OtherFocusReason);
}

// With the focus outside the lists the items keep the state ListGridExit gave them; the next focus
// into a list recomputes them.
void EntryCommands::AfterRowsChanged() {
  if (ListHasFocus()) ListGridEnter();
}

}  // namespace kelvane
