/*
 * Builds the category tree of an import, in which each category holds its parent's index, and
 * walks it from child towards root to name an entry's place in reports.
 */
#include "interchange/imported_entries.h"

#include <algorithm>

#include "storage/vault_tables.h"

namespace kelvane::interchange {

std::string ImportedEntries::ReportedPathOf(int category) const {
  std::vector<const std::string*> names;  // innermost first, a little more than the report names
  std::size_t length = 0;
  for (int at = category; at >= 0 && length <= kReportedPathLength; at = categories[static_cast<std::size_t>(at)].parent) {
    names.push_back(&categories[static_cast<std::size_t>(at)].name);
    length += names.back()->size() + 1;
  }
  return ReportedPath(names.size(), [&](std::size_t i) -> const std::string& { return *names[i]; });
}

std::string ImportedEntries::NameOf(const ImportedEntry& entry) const {
  if (entry.category < 0) return entry.origin;
  return entry.origin + " in " + ReportedPathOf(entry.category);
}

int CategoryPaths::Find(const std::vector<std::string>& names) {
  int at = -1;
  for (const std::string& name : names) {
    // The size is the index the push_back below will fill, so a parent precedes its children: A, B
    // on an empty list gives A index 0 with parent -1 and B index 1 with parent 0.
    const auto [it, added] = childOfName_.try_emplace({at, name}, static_cast<int>(categories_.size()));
    if (added) categories_.push_back({name, at});
    at = it->second;
  }
  return at;
}

}  // namespace kelvane::interchange
