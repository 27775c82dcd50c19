#pragma once
// The field layouts the document reads format-2 records into, as it gives them to
// ReadVaultRecords: its four tables' fields in file order (password categories, password
// entries, card entries, card categories).
#include <array>

#include "storage/field_def.h"
#include "storage/vault_document.h"

namespace kelvane::fuzz {

inline const std::array<FieldDefs, 4>& Format2Layouts() {
  static const std::array<FieldDefs, 4> layouts = [] {
    VaultDocument vault;
    LocalDataSet* const tables[] = {&vault.passwordCategories, &vault.passwordEntries, &vault.cardEntries,
                                    &vault.cardCategories};
    std::array<FieldDefs, 4> defs;
    for (int t = 0; t < 4; ++t) {
      const FieldItemList& items = tables[t]->FieldItems();
      for (int f = 0; f < items.Count(); ++f) {
        defs[t].push_back(FieldDef{items[f].Name, items[f].FieldType, items[f].Size, items[f].Required});
      }
    }
    return defs;
  }();
  return layouts;
}

}  // namespace kelvane::fuzz
