/*
 * Builds the vault tables' field lists from the schema's descriptors, fits rows to the older and
 * newer formats, numbers new categories, and turns category paths into names and back.
 * OldFormatFieldCount and AddMissingFormat2Fields rely on one order: format-2 fields stand behind
 * the others, so an older format can take the front of a row. SplitCategoryPath and
 * JoinCategoryPath share the escaping rule and must be changed together.
 */
#include "storage/vault_tables.h"

#include <algorithm>
#include <limits>
#include <string>

#include "storage/errors.h"

namespace kelvane {

namespace {

void AddFields(FieldItemList& items, VaultTable table) {
  items.Clear();
  for (const FieldDescriptor& field : FieldsOf(table)) items.Add(field.name, field.type, LayoutSize(field));
}

}  // namespace

bool IsFormat2Field(VaultTable table, std::string_view name) {
  const FieldDescriptor* field = FindFieldDescriptor(table, name);
  return field && field->format2Only;
}

bool IsFormat2FieldName(std::string_view name) {
  for (const VaultTable table :
       {VaultTable::PasswordCategories, VaultTable::PasswordEntries, VaultTable::CardEntries}) {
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
  for (const FieldDescriptor& field : Format2FieldsOf(table)) {
    const bool present = std::any_of(fields.begin(), fields.end(), [&](const FieldDef& def) {
      return SameFieldName(def.name, field.name);
    });
    if (!present) {
      fields.push_back(FieldDef{field.name, field.type, LayoutSize(field), false});
    }
  }
  if (fields.size() == before) return;
  // The new fields stand at the end, so resize leaves the values already read under their own
  // fields.
  for (Row& row : rows) row.resize(fields.size());
}

void DefineCategoryFields(FieldItemList& items) { AddFields(items, VaultTable::PasswordCategories); }

void DefinePasswordFields(FieldItemList& items) { AddFields(items, VaultTable::PasswordEntries); }

void DefineCardFields(FieldItemList& items) { AddFields(items, VaultTable::CardEntries); }

std::int32_t NewCategoryId(const ClientDataSet& categories) {
  const int id = categories.FieldByName("ID").Index();
  // Starting from 1 makes 2 the first ID given, in an empty table too; IDs 2 and 7 give 8.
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
    // An escape takes both characters: a\/b/c splits into a/b and c, while in a\b, or at the end
    // of the path, the backslash stays.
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
