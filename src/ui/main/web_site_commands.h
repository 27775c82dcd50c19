#pragma once
// WebSiteCommands: the main window's commands on the browser's page and on an entry's web site:
// a new password entry from the page the browser shows, going to the selected entry's site, and
// the question to add the browser's site when no entry belongs to it (at each showing of the
// window). The browser is the vault document's Browser(); without one no browser runs.
#include <optional>

#include <QObject>

#include "browser/web_address.h"

class QTreeWidgetItem;

namespace kelvane {

class CategoryTree;
class VaultDocument;
class MainWindow;
struct Settings;

class WebSiteCommands final : public QObject {
  Q_OBJECT

 public:
  // Binds itself to the window's browser items and to double-clicks on the password list. settings
  // say whether the browser's site is offered (AutoAddUrl).
  WebSiteCommands(MainWindow& window, VaultDocument& document, const Settings& settings);

  bool IsBrowserRunning() const;

  void MenuNewPasswordEntryFromBrowser();
  void ToolBrowseClick();
  void OpenURL1Click() { ToolBrowseClick(); }
  // When AutoAddUrl is on and the browser shows a web page: selects the entry the page belongs
  // to, or asks whether to add the page's site and, on Yes, starts a new entry from the page.
  void OfferBrowserPage();

 private:
  // The web page the browser shows; nothing when no browser runs or it shows none.
  std::optional<WebPage> BrowserPage() const;

  MainWindow& window_;
  VaultDocument& document_;
  const Settings& settings_;
};

// Makes the window's web-site commands once and hands their parts to the entry commands (whether
// a browser runs, for the New menus) and the file commands (the question at each showing) when
// the window has them. Returns the commands.
WebSiteCommands& BindWebSiteCommands(MainWindow& window, VaultDocument& document, const Settings& settings);
// The question at a showing of the window; nothing before BindWebSiteCommands.
void OfferBrowserPage(MainWindow& window);

// Makes the first password entry that belongs to page current and selects its category node
// (VaultDocument::SelectEntryForBrowserPage); false when none does.
bool SelectEntryForPage(VaultDocument& document, const WebPage& page);

// The category tree node by node, the way the vault document walks it when it selects an entry's
// category: node 0 is the root, then every node in the order shown when all are expanded.
int CategoryNodeCount(const CategoryTree& tree);
QTreeWidgetItem* CategoryNodeAt(const CategoryTree& tree, int index);
int CategoryNodeData(const CategoryTree& tree, int index);
void SelectCategoryNode(CategoryTree& tree, int index);
void CollapseCategoryNode(CategoryTree& tree, int index);
// Runs the tree's selection filter for its selected node again.
void ApplyCategoryFilter(CategoryTree& tree);

}  // namespace kelvane
