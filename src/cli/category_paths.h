#pragma once
// Category paths such as "Web/Mail": the descriptions from the top level down, separated by '/',
// with "\/" for a '/' and "\\" for a '\' inside a description (SplitCategoryPath's rule).
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/dataset.h"

namespace kelvane::cli {

// A snapshot of a category table, for naming and finding categories.
class CategoryIndex {
 public:
  explicit CategoryIndex(const ClientDataSet& categories);

  // The path of a category in UTF-8: "" for 0, "?/Name" when its chain of parents does not reach
  // the top level, "#ID" for an ID no category has.
  std::string Path(int id) const;
  // The ID a UTF-8 path names ("" or "/" is 0); -1 when a component is missing.
  int Find(const std::string& path) const;
  // The IDs of the categories directly under parent, in table order.
  std::vector<int> Children(int parent) const;
  // Every category ID whose chain of parents leads to 0, in tree order (parents first).
  std::vector<int> TreeOrder() const;

  // Splits a UTF-8 path into its components, converted to Windows-1252. Throws CliError.
  static std::vector<std::string> Components(const std::string& path);

 private:
  struct Node {
    std::string description;  // Windows-1252
    int parent;
  };
  std::unordered_map<int, Node> nodes_;
  std::vector<int> order_;  // table order
  mutable std::unordered_map<int, std::string> paths_;  // Path's answers: a listing asks per entry
};

}  // namespace kelvane::cli
