/*
 * Looks up a cursor's sort orders by name, removes them, and splits their field lists into names.
 */
#include "storage/index_defs.h"

#include "storage/dataset.h"
#include "storage/errors.h"
#include "storage/field_def.h"

namespace kelvane {

// Scans in list order, so the first of several equal names wins.
int IndexDefList::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < defs_.size(); ++i) {
    if (SameFieldName(defs_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

const IndexDef& IndexDefList::Find(std::string_view name) const {
  const int i = IndexOf(name);
  if (i < 0) throw EDatabaseError("Index '" + std::string(name) + "' not found");
  return defs_[static_cast<std::size_t>(i)];
}

void IndexDefList::Clear() {
  defs_.clear();
  // Without this the cursor would still name an index whose definition is gone.
  if (!owner_.IndexName().empty()) owner_.ChangeSettings(true, [](ClientDataSet::Settings& s) { s.index_name.clear(); });
}

// Takes one part off the front per round; " A ;;B" gives "A" and "B". Only spaces are trimmed, and
// those inside a name stay.
std::vector<std::string> SplitFieldNames(std::string_view names) {
  std::vector<std::string> out;
  while (!names.empty()) {
    const std::size_t semi = names.find(';');
    std::string_view part = names.substr(0, semi);
    names = semi == std::string_view::npos ? std::string_view() : names.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
  }
  return out;
}

}  // namespace kelvane
