/*
 * Carries the main window's browser commands from menu item, tool button or double-click to the
 * password records, and checks the browser's page against those records. The constructor wires the
 * window's actions through RunCommand, and BindWebSiteCommands makes the one instance and hands
 * its callbacks to the entry and file commands. A page no entry matches can lead to a question and
 * then to the same new-entry path as the menu. The free functions at the end number the category
 * tree's nodes from 0 in iterator order.
 */
#include "ui/main/web_site_commands.h"

#include <QAction>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidgetItemIterator>

#include "shell/settings.h"
#include "shell/show_form.h"
#include "storage/day_number.h"
#include "storage/text_codec.h"
#include "storage/vault_document.h"
#include "ui/main/category_tree.h"
#include "ui/main/card_entry_dialog.h"
#include "ui/main/command_prompts.h"
#include "ui/main/entry_commands.h"
#include "ui/main/file_commands.h"
#include "ui/main/main_window.h"
#include "ui/main/password_entry_dialog.h"

namespace kelvane {

// The window is the QObject parent: it deletes this object, and findChild in BindWebSiteCommands
// can find it again.
WebSiteCommands::WebSiteCommands(MainWindow& window, VaultDocument& document, const Settings& settings)
    : QObject(&window), window_(window), document_(document), settings_(settings) {
  setObjectName(QStringLiteral("WebSiteCommands"));
  for (QAction* item : {window.newEntryFromBrowserAction, window.newPopupEntryFromBrowserAction}) {
    connect(item, &QAction::triggered, this,
            [this] { RunCommand(&window_, [this] { MenuNewPasswordEntryFromBrowser(); }); });
  }
  connect(window.browseTool, &QAction::triggered, this, [this] { RunCommand(&window_, [this] { ToolBrowseClick(); }); });
  connect(window.passwordOpenUrlAction, &QAction::triggered, this, [this] { RunCommand(&window_, [this] { OpenURL1Click(); }); });
  connect(window.passwordGrid, &QAbstractItemView::doubleClicked, this,
          [this] { RunCommand(&window_, [this] { OpenURL1Click(); }); });
}

// A document without a browser link counts as no browser running.
bool WebSiteCommands::IsBrowserRunning() const {
  BrowserLink* browser = document_.Browser();
  return browser && browser->IsBrowserRunning();
}

// The three fields are filled between Insert and the dialog, so the form opens on a record that
// already holds them. Without a browser link the URL and description are set to empty text and the
// entry can still be typed by hand.
void WebSiteCommands::MenuNewPasswordEntryFromBrowser() {
  LocalDataSet& table = document_.passwordEntries;
  BrowserLink* browser = document_.Browser();
  table.Insert();
  // Two queries: the browser may have moved on between them.
  table.FieldByName("URL").SetAsString(browser ? browser->CurrentURL() : std::string());
  table.FieldByName("Description").SetAsString(browser ? browser->CurrentTitle() : std::string());
  table.FieldByName("LastAccessed").SetAsString(FormatDayNumber(TodayDayNumber()));
  ShowForm<PasswordEntryDialog>(true, {}, document_.passwordSource, settings_);
}

void WebSiteCommands::ToolBrowseClick() {
  LocalDataSet& table = document_.passwordEntries;
  // A record without changes is cancelled before its URL is read; one with unsaved changes is left
  // as it is, so the URL is the edited one.
  if (!table.Modified()) table.Cancel();
  const std::string url = table.FieldByName("URL").AsString();
  if (!url.empty()) {
    // An entry with a URL opens it. Without one there is nowhere to go, so the entry's own dialog
    // opens: the password dialog on tab 0, the card dialog on any other tab.
    document_.OpenEntryURL(url);
  } else if (window_.tabBar->currentIndex() != 0) {
    ShowForm<CardEntryDialog>(true, {}, document_.cardSource, settings_);
  } else {
    ShowForm<PasswordEntryDialog>(true, {}, document_.passwordSource, settings_);
  }
  window_.raise();
  window_.activateWindow();
}

std::optional<WebPage> WebSiteCommands::BrowserPage() const {
  BrowserLink* browser = document_.Browser();
  if (!browser || !browser->IsBrowserRunning()) return std::nullopt;
  return WebPage::Parse(std::string(browser->CurrentURL()));
}

void WebSiteCommands::OfferBrowserPage() {
  // The setting is tested first, so with it off the browser is not queried at all.
  if (!settings_.AutoAddUrl) return;
  // One query: the question names the very page that no entry matched.
  const std::optional<WebPage> page = BrowserPage();
  if (!page || SelectEntryForPage(document_, *page)) return;
  const QString question = QStringLiteral("The web site \"%1\" is not\ncurrently in your Kelvane list.\n\n"
                                          "Would you like to add it?")
                               .arg(QString::fromStdString(page->Site()));
  if (ConfirmYesNo(&window_, question)) MenuNewPasswordEntryFromBrowser();
}

WebSiteCommands& BindWebSiteCommands(MainWindow& window, VaultDocument& document, const Settings& settings) {
  // Looking for an existing child first makes repeated calls harmless: a second call returns the
  // same object, and its document and settings arguments are then not used.
  auto* commands = window.findChild<WebSiteCommands*>(QString(), Qt::FindDirectChildrenOnly);
  if (!commands) commands = new WebSiteCommands(window, document, settings);
  if (auto* entries = window.findChild<EntryCommands*>()) {
    entries->IsBrowserRunning = [commands] { return commands->IsBrowserRunning(); };
  }
  if (auto* files = window.findChild<FileCommands*>()) {
    // The callback wraps the offer in RunCommand, as the action handlers do.
    files->CheckWebSite = [commands, &window] { RunCommand(&window, [commands] { commands->OfferBrowserPage(); }); };
  }
  return *commands;
}

void OfferBrowserPage(MainWindow& window) {
  if (auto* commands = window.findChild<WebSiteCommands*>(QString(), Qt::FindDirectChildrenOnly)) {
    RunCommand(&window, [commands] { commands->OfferBrowserPage(); });
  }
}

bool SelectEntryForPage(VaultDocument& document, const WebPage& page) {
  // The document walks its entries and this predicate judges each URL it passes in; page is
  // captured by reference and has to live only for the call.
  return document.SelectEntryForBrowserPage(
      [&page](std::string_view url) { return page.BelongsTo(std::string(url)); });
}

int CategoryNodeCount(const CategoryTree& tree) {
  int count = 0;
  // The iterator takes a non-const tree, hence the cast; the walk itself changes nothing.
  for (QTreeWidgetItemIterator it(const_cast<CategoryTree*>(&tree)); *it; ++it) ++count;
  return count;
}

QTreeWidgetItem* CategoryNodeAt(const CategoryTree& tree, int index) {
  if (index < 0) return nullptr;
  QTreeWidgetItemIterator it(const_cast<CategoryTree*>(&tree));
  // Counts index down to 0 while stepping: index 2 passes two nodes and stops on the third. Past
  // the last node *it is null, so a too large index gives null just as a negative one does.
  for (; *it && index > 0; ++it) --index;
  return *it;
}

int CategoryNodeData(const CategoryTree& tree, int index) {
  return CategoryTree::NodeData(CategoryNodeAt(tree, index));
}

void SelectCategoryNode(CategoryTree& tree, int index) {
  // An index outside the tree leaves the selection as it was.
  if (QTreeWidgetItem* node = CategoryNodeAt(tree, index)) tree.setCurrentItem(node);
}

void CollapseCategoryNode(CategoryTree& tree, int index) {
  if (QTreeWidgetItem* node = CategoryNodeAt(tree, index)) tree.collapseItem(node);
}

void ApplyCategoryFilter(CategoryTree& tree) {
  // Called directly because setting the current item to the node that is current already sends no
  // change signal.
  if (QTreeWidgetItem* node = tree.currentItem()) tree.TreeViewChange(node);
}

}  // namespace kelvane
