/*
 * Turns the flat category table into paths and back. The constructor copies the records, and
 * everything else reads that copy, so changes made to the table later need a new index. Path
 * climbs from a category to its parents, Find descends from the top level, and TreeOrder walks
 * down through Children. A parent of 0 means the top level throughout.
 */
#include "cli/category_paths.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "cli/cli_error.h"
#include "cli/vault_text.h"
#include "storage/text_compare.h"
#include "storage/vault_tables.h"

namespace kelvane::cli {

CategoryIndex::CategoryIndex(const ClientDataSet& categories) {
  const DataField* id = categories.FindField("ID");
  const DataField* description = categories.FindField("Description");
  const DataField* parent = categories.FindField("Parent");
  if (!id || !description || !parent) throw CliError("The category table lacks ID, Description or Parent");
  for (int p = 0; p < categories.RecordCount(); ++p) {
    const int key = categories.ValueAt(p, id->Index()).AsInteger();
    if (nodes_.count(key)) continue;  // a duplicate ID: the first one names the category
    nodes_[key] = Node{std::string(categories.ValueAt(p, description->Index()).AsText()),
                       categories.ValueAt(p, parent->Index()).AsInteger()};
    order_.push_back(key);
  }
}

std::string CategoryIndex::Path(int id) const {
  if (id == 0) return "";
  if (!nodes_.count(id)) return "#" + std::to_string(id);
  // Only paths of known IDs are kept; the nodes do not change after construction, so a kept path
  // stays right.
  if (const auto known = paths_.find(id); known != paths_.end()) return known->second;
  std::vector<const std::string*> parts;
  std::unordered_set<int> seen;
  int at = id;
  bool rooted = false;
  while (true) {
    const auto it = nodes_.find(at);
    // Stops at a parent that does not exist or at one already visited, which would otherwise loop
    // forever. Either way rooted stays false.
    if (it == nodes_.end() || !seen.insert(at).second) break;
    parts.push_back(&it->second.description);
    if (it->second.parent == 0) {
      rooted = true;
      break;
    }
    at = it->second.parent;
  }
  std::vector<std::string> names;
  names.reserve(parts.size());
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) names.emplace_back(**it);
  const std::string path = JoinCategoryPath(names);
  // If Mail has parent 7 and no category has ID 7, the result is "?/Mail".
  return paths_.emplace(id, rooted ? path : "?/" + path).first->second;
}

std::vector<std::string> CategoryIndex::Components(const std::string& path) {
  std::vector<std::string> parts = SplitCategoryPath(path);
  for (std::string& part : parts) part = CheckedUtf8(part, "category \"" + path + "\"");
  return parts;
}

std::vector<int> CategoryIndex::Children(int parent) const {
  std::vector<int> children;
  for (int id : order_) {
    // A category that is its own parent is not listed as its own child.
    if (nodes_.at(id).parent == parent && id != parent) children.push_back(id);
  }
  return children;
}

int CategoryIndex::Find(const std::string& path) const {
  int at = 0;
  // An empty path has no components, so the loop is skipped and 0 comes back.
  for (const std::string& part : Components(path)) {
    int found = -1;
    for (int id : order_) {
      const Node& node = nodes_.at(id);
      // Case is ignored, and of siblings with matching names the first in table order wins.
      if (node.parent == at && id != at && SameTextIgnoringCase(node.description, part)) {
        found = id;
        break;
      }
    }
    if (found < 0) return -1;
    at = found;
  }
  return at;
}

std::vector<int> CategoryIndex::TreeOrder() const {
  std::vector<int> out;
  std::unordered_set<int> seen;
  const std::function<void(int)> visit = [&](int parent) {
    for (int id : Children(parent)) {
      // Each ID has one parent, so a loop can be reached from 0 only if a record has the ID 0
      // itself; this check ends the recursion then.
      if (!seen.insert(id).second) continue;
      out.push_back(id);
      visit(id);
    }
  };
  visit(0);
  return out;
}

}  // namespace kelvane::cli
