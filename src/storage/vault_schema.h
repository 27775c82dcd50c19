#pragma once
// The fields of the vault's four tables, each described once: its name in the tables and files, its
// place in the older formats and its id in format 2, what the user reads for it, whether it is a
// secret, and what the command line and the program's own exports call it. The tables' layouts,
// the records of format 2, the command line, health, the interchange and the windows read this.
#include <cstdint>
#include <span>
#include <string_view>

#include "storage/field_def.h"

namespace kelvane {

enum class VaultTable { PasswordCategories, PasswordEntries, CardEntries, CardCategories };

struct FieldDescriptor {
  const char* name;  // as the tables and files name it
  FieldType type;
  std::uint16_t recordId;  // its field id in the records of format 2
  int width;               // of a text in the older formats (their record size of a memo); 0 otherwise
  bool format2Only;        // the older formats do not hold it
  const char* label;       // what the user reads: "Customer ID", "Card holder"
  bool secret;             // masked unless asked for
  bool copyable;           // the main window's copy command copies it
  const char* cliOption;   // the option of kelvane-cli add and edit that sets it; nullptr when none
  const char* exportKey;   // its attribute in the program's own KeePass exports; nullptr when a
                           // standard field (or none) carries it
};

// The size a table's layout gives the field: its width, and for a one-line text only format 2
// holds, a width that only satisfies the table engine (format 2 holds TextLimit bytes in each).
int LayoutSize(const FieldDescriptor& field);

// The fields of a table in layout order: those the older formats hold, then those of format 2.
std::span<const FieldDescriptor> FieldsOf(VaultTable table);
// Those of FieldsOf only format 2 holds: its last ones.
std::span<const FieldDescriptor> Format2FieldsOf(VaultTable table);
// The field of that name (letter case ignored), nullptr when the table has none.
const FieldDescriptor* FindFieldDescriptor(VaultTable table, std::string_view name);
// Whether the table's field of that name is a secret; false for a name it lacks.
bool IsSecretField(VaultTable table, std::string_view name);
// The label of the table's field of that name; the name itself for one the table lacks.
std::string_view FieldLabel(VaultTable table, std::string_view name);

}  // namespace kelvane
