#pragma once
// Texts from the command line, checked, and the vault's tables
// under the names the command line and the export use.
#include <array>
#include <string>
#include <string_view>

#include "storage/field.h"
#include "storage/vault_document.h"

namespace kelvane::cli {

// The text given, checked: throws CliError naming what when it is not valid UTF-8.
std::string CheckedUtf8(std::string_view utf8, const std::string& what);

// A stored value as text: integers in decimal, dates as YYYY-MM-DD, texts in UTF-8; null is "".
std::string DisplayValue(const FieldDef& def, const FieldValue& value);

// The field definition of a table's field by position.
FieldDef DefOf(const ClientDataSet& table, int field);

struct NamedTable {
  const char* name;  // as in the export: passwordCategories, passwords, cards, cardCategories
  LocalDataSet* table;
};
// The four tables in export order.
std::array<NamedTable, 4> ExportTables(VaultDocument& vault);

// A count with its noun: "1 entry", "2 entries".
std::string Counted(std::size_t count, const char* one, const char* many);

}  // namespace kelvane::cli
