// The vault document's part of the web-site commands: matching the browser's page to a password
// entry, and opening an entry's site; and selecting an entry that another window names.
#include "storage/day_number.h"
#include "storage/errors.h"
#include "storage/vault_document.h"

namespace kelvane {
namespace {

// The tree walks password categories only while it shows the password tab.
bool TreeShowsPasswordCategories(const MainWindowLink* window) { return window && window->CurrentTabIndex() == 0; }

}  // namespace

bool VaultDocument::SelectEntryForBrowserPage(const std::function<bool(std::string_view url)>& belongsToPage) {
  LocalDataSet& table = passwordEntries;
  if (!table.Active()) return false;
  const ControlsPause quiet(table);
  const Bookmark remembered = table.GetBookmark();
  const std::string filter = table.Filter();
  const bool filtered = table.Filtered();

  // Entries of every category take part.
  table.SetFiltered(false);
  bool found = false;
  for (table.First(); !table.Eof(); table.Next()) {
    if (belongsToPage(table.FieldByName("URL").AsString())) {
      found = true;
      break;
    }
  }
  const Bookmark current = found ? table.GetBookmark() : remembered;
  if (found) SelectEntryCategoryNode();

  // The list shows what the selected node stands for again, not every entry of the tab.
  if (TreeShowsPasswordCategories(window_) && window_->CategoryNodeCount() > 0) {
    window_->ApplyCategoryFilter();
  } else {
    table.SetFilter(filter);
    table.SetFiltered(filtered);
  }
  if (table.BookmarkValid(current)) table.GotoBookmark(current);
  return found;
}

void VaultDocument::SelectEntryCategoryNode() {
  if (TreeShowsPasswordCategories(window_)) SelectCategoryNodeOf(passwordEntries);
}

void VaultDocument::SelectCategoryNodeOf(LocalDataSet& table) {
  const int category = table.FieldByName("Category").AsInteger();
  const Bookmark remembered = table.GetBookmark();

  const int count = window_->CategoryNodeCount();
  bool selected = false;
  for (int index = 1; index < count; ++index) {
    const int data = window_->CategoryNodeData(index);
    if (data != 0 && data == category) {
      window_->SelectCategoryNode(index);
      selected = true;
      break;
    }
    window_->CollapseCategoryNode(index);
  }
  // An entry without a (known) category is shown under the root, which lists every entry; a
  // category node left selected would hide it.
  if (!selected && count > 0) window_->SelectCategoryNode(0);

  if (table.BookmarkValid(remembered)) table.GotoBookmark(remembered);
}

bool VaultDocument::SelectEntry(LocalDataSet& entries, RowId row) {
  if (!entries.Active()) return false;
  const ControlsPause quiet(entries);
  const Bookmark remembered = entries.GetBookmark();
  const std::string filter = entries.Filter();
  const bool filtered = entries.Filtered();

  entries.SetFiltered(false);
  const int position = entries.PositionOf(row);
  if (position >= 0) entries.SetRecNo(position + 1);
  const Bookmark current = position >= 0 ? entries.GetBookmark() : remembered;
  const int tab = &entries == &cardEntries ? 1 : 0;
  const bool treeShowsTable = window_ && window_->CurrentTabIndex() == tab && window_->CategoryNodeCount() > 0;
  if (position >= 0 && treeShowsTable) SelectCategoryNodeOf(entries);

  if (treeShowsTable) {
    window_->ApplyCategoryFilter();
  } else {
    entries.SetFilter(filter);
    entries.SetFiltered(filtered);
  }
  if (entries.BookmarkValid(current)) entries.GotoBookmark(current);
  return position >= 0;
}

void VaultDocument::OpenEntryURL(std::string url) {
  if (url.empty()) return;
  LocalDataSet& table = passwordEntries;
  if (table.Active() && table.Locate("URL", FieldValue::Text(url), loCaseInsensitive)) {
    CopyField();
    // The stored letter case is what the site gets.
    if (std::string stored = table.FieldByName("URL").AsString(); !stored.empty()) url = std::move(stored);
    table.Edit();
    table.FieldByName("LastAccessed").SetAsString(FormatDayNumber(TodayDayNumber()));
    table.Post();
  }
  if (url.find(':') == std::string::npos) url = "http://" + url;
  if (!browser_) throw ENoBrowser("No browsers have been setup as the default");
  browser_->OpenURL(url);
}

}  // namespace kelvane
