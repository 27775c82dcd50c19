#pragma once
// Named sort orders of a cursor.
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

using TIndexOptions = unsigned;
inline constexpr TIndexOptions ixDescending = 1;

struct TIndexDef {
  std::string Name;
  std::string Fields;  // field names separated by ';'
  TIndexOptions Options = 0;
};

class TClientDataSet;

class TIndexDefs {
 public:
  explicit TIndexDefs(TClientDataSet& owner) : owner_(owner) {}
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  // The definitions are the cursor's own indexes, so they are always up to date; kept for callers
  // that refresh before they look.
  void Update() {}
  int Count() const { return static_cast<int>(defs_.size()); }
  const TIndexDef& operator[](int i) const { return defs_.at(static_cast<std::size_t>(i)); }
  int IndexOf(std::string_view name) const;  // -1 when there is none; names ignore letter case
  const TIndexDef& Find(std::string_view name) const;  // throws EDatabaseError when missing
  // Removes every index; a current index among them gives way to the natural order.
  void Clear();

 private:
  friend class TClientDataSet;
  TClientDataSet& owner_;
  std::vector<TIndexDef> defs_;
};

// Splits "A;B" into trimmed names; empty parts are dropped.
std::vector<std::string> SplitFieldNames(std::string_view names);

}  // namespace kelvane
