#pragma once
// Named sort orders of a cursor.
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

using IndexOptions = unsigned;
inline constexpr IndexOptions ixDescending = 1;

struct IndexDef {
  std::string Name;
  std::string Fields;  // field names separated by ';'
  IndexOptions Options = 0;
};

class ClientDataSet;

class IndexDefList {
 public:
  explicit IndexDefList(ClientDataSet& owner) : owner_(owner) {}
  IndexDefList(const IndexDefList&) = delete;
  IndexDefList& operator=(const IndexDefList&) = delete;

  // The definitions are the cursor's own indexes, so they are always up to date; kept for callers
  // that refresh before they look.
  void Update() {}
  int Count() const { return static_cast<int>(defs_.size()); }
  const IndexDef& operator[](int i) const { return defs_.at(static_cast<std::size_t>(i)); }
  int IndexOf(std::string_view name) const;  // -1 when there is none; names ignore letter case
  const IndexDef& Find(std::string_view name) const;  // throws EDatabaseError when missing
  // Removes every index; a current index among them gives way to the natural order.
  void Clear();

 private:
  friend class ClientDataSet;
  ClientDataSet& owner_;
  std::vector<IndexDef> defs_;
};

// Splits "A;B" into trimmed names; empty parts are dropped.
std::vector<std::string> SplitFieldNames(std::string_view names);

}  // namespace kelvane
