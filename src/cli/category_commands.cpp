// mkdir and rmdir: making and deleting categories by path.
#include <iostream>
#include <unordered_set>

#include "cli/category_paths.h"
#include "cli/cli_error.h"
#include "cli/commands.h"
#include "cli/vault_session.h"
#include "cli/vault_text.h"
#include "storage/vault_tables.h"

namespace kelvane::cli {

namespace {

LocalDataSet& Categories(VaultDocument& vault, bool cards) {
  return cards ? vault.cardCategories : vault.passwordCategories;
}
LocalDataSet& Entries(VaultDocument& vault, bool cards) {
  return cards ? vault.cardEntries : vault.passwordEntries;
}

}  // namespace

// Makes every missing level of the path, not just the last. With "Web/Mail/Work" and only Web
// there, as ID 3, Mail is made under 3 and Work under Mail's new ID.
int MakeCategory(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  LocalDataSet& table = Categories(session.Vault(), line.Has("--cards"));
  const std::string& path = line.positional[1];
  const std::vector<std::string> parts = CategoryIndex::Components(path);
  if (parts.empty()) throw UsageError("the category path is empty");
  // Before anything is made: a name is refused whole, never cut, and no parent is left behind.
  const FieldDef description = DefOf(table, table.FieldByName("Description").Index());
  for (const std::string& part : parts) {
    if (const std::optional<std::string> refused = session.Vault().TextRefusal(description, part)) {
      throw CliError("The category name \"" + part + "\" is refused: " + *refused);
    }
  }

  // 0 is the top level, the parent of a path's first component.
  int parent = 0;
  bool made = false;
  std::vector<std::string> walked;
  for (const std::string& part : parts) {
    walked.emplace_back(part);
    // Built anew on each round, because an index is a snapshot and would not know the category
    // appended in the round before.
    const CategoryIndex index(table);
    const int existing = index.Find(JoinCategoryPath(walked));
    if (existing >= 0) {
      parent = existing;
      continue;
    }
    const int id = NewCategoryId(table);
    table.Append();
    table.FieldByName("ID").SetAsInteger(id);
    table.FieldByName("Description").SetAsString(part);
    table.FieldByName("Parent").SetAsInteger(parent);
    table.Post();
    parent = id;
    made = true;
  }
  // Reached with nothing made only when every component was found, so the vault is not saved for
  // nothing.
  if (!made) throw CliError("The category \"" + path + "\" exists already");
  session.Save();
  return kExitSuccess;
}

int RemoveCategory(const CommandLine& line) {
  VaultSession session(line.Has("--password-stdin"));
  session.Open(line.positional[0]);
  const bool cards = line.Has("--cards");
  LocalDataSet& table = Categories(session.Vault(), cards);
  LocalDataSet& entries = Entries(session.Vault(), cards);
  const std::string& path = line.positional[1];
  const CategoryIndex index(table);
  const int id = index.Find(path);
  // Refuses both -1, no such category, and 0, which an empty path or "/" gives: the top level
  // itself cannot be deleted.
  if (id <= 0) throw CliError("There is no category \"" + path + "\"");

  // The category and everything under it.
  std::vector<int> doomed = {id};
  // Each ID enters once, so parents that form a loop cannot keep the walk below going. The same
  // set then tells which entries are filed in the tree.
  std::unordered_set<int> inTree = {id};
  // doomed grows while it is walked, level by level; an index stays valid when push_back moves the
  // elements, where an iterator would not.
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    for (int child : index.Children(doomed[i])) {
      if (inTree.insert(child).second) doomed.push_back(child);
    }
  }
  const DataField* category = entries.FindField("Category");
  std::vector<int> filed;
  // Without a Category field nothing counts as filed, and the loop does not run.
  for (int p = 0; category && p < entries.RecordCount(); ++p) {
    if (inTree.count(entries.ValueAt(p, category->Index()).AsInteger())) filed.push_back(p);
  }
  // doomed includes the category itself, so a size of 1 means no sub-categories. An empty category
  // without any goes without --force.
  if ((doomed.size() > 1 || !filed.empty()) && !line.Has("--force")) {
    throw CliError("The category \"" + path + "\" holds " +
                   Counted(doomed.size() - 1, "sub-category", "sub-categories") + " and " +
                   Counted(filed.size(), "entry", "entries") + "; use --force to delete it with its sub-categories");
  }
  // As the main window does: the entries stay, filed under no category.
  for (int p : filed) {
    // Record numbers start at 1, the collected positions at 0.
    entries.SetRecNo(p + 1);
    entries.Edit();
    entries.FieldByName("Category").SetAsInteger(0);
    entries.Post();
  }
  // Deletes every record with the ID, not just the first: the index shows only the first of
  // several duplicates, so one left behind would turn up as a category again.
  for (int doomedId : doomed) {
    while (table.Locate("ID", FieldValue::Integer(doomedId))) table.Delete();
  }
  session.Save();
  return kExitSuccess;
}

}  // namespace kelvane::cli
