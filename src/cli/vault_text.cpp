/*
 * Recodes text between the vault's Windows-1252 and the command line's UTF-8, and describes the
 * vault's tables and fields for commands that print or export them.
 */
#include "cli/vault_text.h"

#include "cli/cli_error.h"
#include "storage/field_def.h"
#include "storage/text_codec.h"

namespace kelvane::cli {

std::string ToUtf8(std::string_view vaultText) { return Cp1252ToUtf8(vaultText); }

std::string ToVaultText(std::string_view utf8, const std::string& what) {
  std::optional<std::string> bytes = Utf8ToCp1252(utf8);
  // One unencodable character refuses the whole text, so nothing is stored in an altered form.
  if (!bytes) {
    throw CliError(what + ": the text holds a character that the vault cannot store (Windows-1252 only)");
  }
  return std::move(*bytes);
}

std::string DisplayValue(const FieldDef& def, const FieldValue& value) {
  // Only text needs recoding; other values are formatted by the field's type, which is why def is
  // passed.
  if (value.IsText()) return ToUtf8(value.AsText());
  return DataField::ToText(def, value);
}

FieldDef DefOf(const ClientDataSet& table, int field) {
  const DataField& f = table.Fields(field);
  return FieldDef{f.FieldName(), f.DataType(), f.Size(), f.Required()};
}

std::array<NamedTable, 4> ExportTables(VaultDocument& vault) {
  // The entries point at vault's own tables, so the array must not outlive vault.
  return {NamedTable{"passwordCategories", &vault.lcldtstPwdCat}, NamedTable{"passwords", &vault.lcldtstPwd},
          NamedTable{"cards", &vault.lcldtstCards}, NamedTable{"cardCategories", &vault.lcldtstCardCat}};
}

std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

bool IsSecretField(std::string_view name) {
  return SameFieldName(name, "Password") || SameFieldName(name, "Number") || SameFieldName(name, "Pin");
}

}  // namespace kelvane::cli
