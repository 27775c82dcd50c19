#include "interchange/imported_entries.h"

#include <algorithm>

#include "storage/vault_tables.h"

namespace kelvane::interchange {

std::vector<std::string> ImportedEntries::PathOf(int category) const {
  std::vector<std::string> names;
  for (int at = category; at >= 0; at = categories[static_cast<std::size_t>(at)].parent) {
    names.push_back(categories[static_cast<std::size_t>(at)].name);
  }
  std::reverse(names.begin(), names.end());
  return names;
}

std::string ImportedEntries::NameOf(const ImportedEntry& entry) const {
  if (entry.category < 0) return entry.origin;
  return entry.origin + " in " + JoinCategoryPath(PathOf(entry.category));
}

int CategoryPaths::Find(const std::vector<std::string>& names) {
  int at = -1;
  for (const std::string& name : names) {
    const auto [it, added] = childOfName_.try_emplace({at, name}, static_cast<int>(categories_.size()));
    if (added) categories_.push_back({name, at});
    at = it->second;
  }
  return at;
}

}  // namespace kelvane::interchange
