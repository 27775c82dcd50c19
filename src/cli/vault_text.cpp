/*
 * Turns command-line text and stored values into checked or printable strings, and gives the
 * vault's tables their export names.
 */
#include "cli/vault_text.h"

#include "cli/cli_error.h"
#include "storage/field_def.h"
#include "storage/text_codec.h"

namespace kelvane::cli {

std::string CheckedUtf8(std::string_view utf8, const std::string& what) {
  if (!IsUtf8(utf8)) throw CliError(what + ": the text is not valid UTF-8");
  return std::string(utf8);
}

// The definition matters only for values that are not text; text is returned as stored.
std::string DisplayValue(const FieldDef& def, const FieldValue& value) {
  if (value.IsText()) return std::string(value.AsText());
  return DataField::ToText(def, value);
}

FieldDef DefOf(const ClientDataSet& table, int field) {
  const DataField& f = table.Fields(field);
  return FieldDef{f.FieldName(), f.DataType(), f.Size(), f.Required()};
}

// The pointers refer to members of vault, so the result must not outlive it.
std::array<NamedTable, 4> ExportTables(VaultDocument& vault) {
  return {NamedTable{"passwordCategories", &vault.passwordCategories},
          NamedTable{"passwords", &vault.passwordEntries}, NamedTable{"cards", &vault.cardEntries},
          NamedTable{"cardCategories", &vault.cardCategories}};
}

// Zero takes the plural, as in "0 entries".
std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace kelvane::cli
