#pragma once
// The plaintext of a format-2 vault (docs/vault-format-2.md): a sequence of records, each
//
//   kind   u16   what the record is (kVaultRecord...)
//   length u32   the bytes of its payload
//   payload
//
// The four record kinds of the tables hold one row each: their payload is a sequence of field
// records (field id u16, length u32, value) in any order; a field without its record is null.
// Texts are UTF-8 of at most their limit (TextLimit), integers and dates 4 bytes of signed
// 32-bit little-endian. All integers little-endian.
//
// A record of a kind this version does not know is kept, byte for byte, and written again after
// the tables; a field record of an unknown id is refused (the file is from a newer version).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/field_def.h"
#include "storage/field_value.h"
#include "storage/stream.h"
#include "storage/text_arena.h"

namespace kelvane {

enum VaultRecordKind : std::uint16_t {
  kVaultRecordPasswordCategory = 1,
  kVaultRecordPasswordEntry = 2,
  kVaultRecordCardEntry = 3,
  kVaultRecordCardCategory = 4,
  // Vault-wide: the bytes of one attachment (attachments.h), 32 bytes of SHA-256, then the bytes.
  kVaultRecordAttachment = 5,
};

inline constexpr std::size_t kVaultRecordHeaderSize = 6;  // kind and length
inline constexpr std::size_t kFieldRecordHeaderSize = 6;  // id and length

// The id of a table's field by its name in the records of kind, 0 when it has none.
std::uint16_t FieldRecordId(VaultRecordKind kind, std::string_view fieldName);

// The four tables in file order (password categories, password entries, card entries, card
// categories): their fields and rows.
struct RecordTable {
  const FieldDefs* fields;
  std::vector<const Row*> rows;
};

// Writes the records of the four tables, then the kept records. Throws EWriteError naming the
// field when a table has a field without an id or a value past its limit.
void WriteVaultRecords(Stream& out, const std::array<RecordTable, 4>& tables, std::string_view keptRecords);

struct ReadRecords {
  std::array<std::vector<Row>, 4> rows;       // in file order, one value per field of the layouts
  std::array<TextArena, 4> texts;             // the long texts of rows[t], which point into texts[t]
  std::string keptRecords;                    // those of unknown kinds, byte for byte
  std::vector<std::string_view> attachments;  // payloads of kVaultRecordAttachment, within the plaintext
};

// Reads the records of plaintext into rows of the four layouts (file order); their long texts lie
// in the arenas of the result, so the rows must not outlive it (a row store takes both). Throws
// EDatabaseError naming what and where on any damage: a record or field cut short, a field
// twice in one record, an unknown field id, a text that is not UTF-8 or past its limit, an
// integer that is not 4 bytes.
ReadRecords ReadVaultRecords(std::string_view plaintext, const std::array<const FieldDefs*, 4>& layouts);

}  // namespace kelvane
