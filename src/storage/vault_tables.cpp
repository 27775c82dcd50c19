#include "storage/vault_tables.h"

#include <algorithm>
#include <limits>
#include <string>

#include "storage/errors.h"

namespace kelvane {

namespace {

// Widths of the format-2 text fields only satisfy the table engine: no older format holds them,
// and format 2 holds TextLimit bytes in every one-line field.
constexpr int kFormat2Width = 255;

constexpr Format2Field kCategoryFormat2Fields[] = {{"UUID", FieldType::ftString}};
constexpr Format2Field kPasswordFormat2Fields[] = {{"UUID", FieldType::ftString},
                                                   {"Tags", FieldType::ftMemo},
                                                   {"Expires", FieldType::ftDate},
                                                   {"Fields", FieldType::ftMemo},
                                                   {"Attachments", FieldType::ftMemo},
                                                   {"History", FieldType::ftMemo}};
constexpr Format2Field kCardFormat2Fields[] = {{"UUID", FieldType::ftString},         {"Tags", FieldType::ftMemo},
                                               {"Expires", FieldType::ftDate},        {"Fields", FieldType::ftMemo},
                                               {"CardHolder", FieldType::ftString},   {"SecurityCode", FieldType::ftString},
                                               {"Attachments", FieldType::ftMemo},    {"History", FieldType::ftMemo}};

void AddFormat2Fields(FieldItemList& items, std::span<const Format2Field> fields) {
  for (const Format2Field& field : fields) {
    items.Add(field.name, field.type, field.type == FieldType::ftString ? kFormat2Width : 0);
  }
}

}  // namespace

std::span<const Format2Field> Format2FieldsOf(VaultTable table) {
  switch (table) {
    case VaultTable::PasswordCategories:
    case VaultTable::CardCategories: return kCategoryFormat2Fields;
    case VaultTable::PasswordEntries: return kPasswordFormat2Fields;
    case VaultTable::CardEntries: return kCardFormat2Fields;
  }
  return {};
}

bool IsFormat2Field(VaultTable table, std::string_view name) {
  const std::span<const Format2Field> fields = Format2FieldsOf(table);
  return std::any_of(fields.begin(), fields.end(), [&](const Format2Field& f) { return SameFieldName(f.name, name); });
}

bool IsFormat2FieldName(std::string_view name) {
  for (const VaultTable table : {VaultTable::PasswordCategories, VaultTable::PasswordEntries, VaultTable::CardEntries}) {
    if (IsFormat2Field(table, name)) return true;
  }
  return false;
}

std::size_t OldFormatFieldCount(VaultTable table, const FieldDefs& fields) {
  std::size_t count = 0;
  while (count < fields.size() && !IsFormat2Field(table, fields[count].name)) ++count;
  return count;
}

void AddMissingFormat2Fields(VaultTable table, FieldDefs& fields, std::vector<Row>& rows) {
  const std::size_t before = fields.size();
  for (const Format2Field& field : Format2FieldsOf(table)) {
    const bool present =
        std::any_of(fields.begin(), fields.end(), [&](const FieldDef& def) { return SameFieldName(def.name, field.name); });
    if (!present) {
      fields.push_back(FieldDef{field.name, field.type, field.type == FieldType::ftString ? kFormat2Width : 0, false});
    }
  }
  if (fields.size() == before) return;
  for (Row& row : rows) row.resize(fields.size());
}

void DefineCategoryFields(FieldItemList& items) {
  items.Clear();
  items.Add("ID", FieldType::ftInteger);
  items.Add("Description", FieldType::ftString, 60);
  items.Add("Parent", FieldType::ftInteger);
  AddFormat2Fields(items, kCategoryFormat2Fields);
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
  AddFormat2Fields(items, kPasswordFormat2Fields);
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
  AddFormat2Fields(items, kCardFormat2Fields);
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
