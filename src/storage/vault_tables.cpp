#include "storage/vault_tables.h"

#include <algorithm>
#include <limits>
#include <string>

#include "storage/errors.h"

namespace kelvane {

void DefineCategoryFields(FieldItemList& items) {
  items.Clear();
  items.Add("ID", FieldType::ftInteger);
  items.Add("Description", FieldType::ftString, 60);
  items.Add("Parent", FieldType::ftInteger);
}

void DefinePasswordFields(FieldItemList& items) {
  items.Clear();
  items.Add("Description", FieldType::ftString, 60);
  items.Add("Password", FieldType::ftString, 60);
  items.Add("CustomerID", FieldType::ftString, 15);
  items.Add("LastAccessed", FieldType::ftDate);
  items.Add("URL", FieldType::ftString, 120);
  items.Add("User1", FieldType::ftString, 60);
  items.Add("User2", FieldType::ftString, 60);
  items.Add("Account", FieldType::ftString, 60);
  items.Add("Category", FieldType::ftInteger);
  items.Add("Notes", FieldType::ftMemo, 30);
}

void DefineCardFields(FieldItemList& items) {
  items.Clear();
  items.Add("Number", FieldType::ftString, 25);
  items.Add("Expiration", FieldType::ftString, 12);
  items.Add("Description", FieldType::ftString, 30);
  items.Add("CustSvcPhone", FieldType::ftString, 15);
  items.Add("User1", FieldType::ftString, 20);
  items.Add("User2", FieldType::ftString, 20);
  items.Add("Notes", FieldType::ftMemo, 10);
  items.Add("Pin", FieldType::ftString, 12);
  items.Add("Category", FieldType::ftInteger);
}

std::int32_t NewCategoryId(const ClientDataSet& categories) {
  const int id = categories.FieldByName("ID").Index();
  std::int32_t largest = 1;
  for (int pos = 0, n = categories.RecordCount(); pos < n; ++pos) {
    largest = std::max(largest, categories.ValueAt(pos, id).AsInteger());
  }
  if (largest == std::numeric_limits<std::int32_t>::max()) {
    throw EDatabaseError("Cannot make a new category: no category ID is left above " + std::to_string(largest) +
                         ", the largest a vault can hold");
  }
  return largest + 1;
}

std::vector<std::string> SplitCategoryPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string name;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '\\' && i + 1 < path.size() && (path[i + 1] == '/' || path[i + 1] == '\\')) {
      name += path[++i];
    } else if (c == '/') {
      if (!name.empty()) parts.push_back(std::move(name));
      name.clear();
    } else {
      name += c;
    }
  }
  if (!name.empty()) parts.push_back(std::move(name));
  return parts;
}

std::string JoinCategoryPath(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) {
    if (!path.empty()) path += '/';
    for (const char c : name) {
      if (c == '/' || c == '\\') path += '\\';
      path += c;
    }
  }
  return path;
}

}  // namespace kelvane
