/*
 * Turns the rows of a vault's four tables into one flat run of binary records and back again.
 * Writing finds each column's field id by name, builds one row at a time in a single reused buffer
 * and sends it to the stream; reading walks the bytes from record to record and puts each value in
 * the column its id maps to. A table is known throughout by its position in the file order, so
 * argument arrays, result arrays and error texts share that index. Both directions apply the same
 * limits on text size, UTF-8 and UUID uniqueness and throw at the first breach, so a partial
 * result is never returned.
 */
#include "storage/vault_records.h"

#include <cstring>
#include <optional>
#include <unordered_map>

#include "storage/errors.h"
#include "storage/row_uuid.h"
#include "storage/secure_memory.h"
#include "storage/text_codec.h"
#include "storage/vault_schema.h"

namespace kelvane {
namespace {

// The index into this array is also the index into kKindNames, the tables and layouts arguments,
// and the rows and texts of ReadRecords. Card entries come before card categories, unlike the
// password pair, so reordering one of these without the others would put rows under the wrong
// kind.
constexpr VaultRecordKind kFileOrder[] = {kVaultRecordPasswordCategory, kVaultRecordPasswordEntry,
                                          kVaultRecordCardEntry, kVaultRecordCardCategory};
constexpr const char* kKindNames[] = {"password category", "password entry", "card entry", "card category"};

// The fields of the table whose rows the records of kind hold.
std::span<const FieldDescriptor> FieldsOfKind(VaultRecordKind kind) {
  // An attachment has no columns, so it gets an empty span, and FieldRecordId then answers 0 for
  // whatever name is asked of it.
  switch (kind) {
    case kVaultRecordPasswordCategory:
      return FieldsOf(VaultTable::PasswordCategories);
    case kVaultRecordCardCategory:
      return FieldsOf(VaultTable::CardCategories);
    case kVaultRecordPasswordEntry:
      return FieldsOf(VaultTable::PasswordEntries);
    case kVaultRecordCardEntry:
      return FieldsOf(VaultTable::CardEntries);
    case kVaultRecordAttachment:
      break;  // vault-wide, no row
  }
  return {};
}

// Low byte first, whatever the machine's own byte order: 300 (0x012C) becomes 2C 01.
void PutU16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Reads size bytes, at most 4, low byte first, without checking bounds, so callers compare lengths
// beforehand. The cast to unsigned char matters where char is signed: a byte such as 0xFF would
// otherwise widen to a value with all its upper bits set and spoil the bytes above it.
std::uint32_t GetU(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return v;
}

bool IsNumeric(FieldType type) { return type == FieldType::ftInteger || type == FieldType::ftDate; }

// The UUID is text of 32 hex digits in the tables and its 16 bytes in the file.
constexpr std::uint16_t kUuidFieldId = 11;

// The bytes of a record being built, overwritten when they go: they are a vault's secrets.
struct RecordBuffer {
  std::string bytes;
  // Being a destructor, this also runs when WriteVaultRecords throws halfway through a row.
  ~RecordBuffer() { WipeText(bytes); }
};

}  // namespace

// 0 can mean "no such field" because the ids in the schema start at 1.
std::uint16_t FieldRecordId(VaultRecordKind kind, std::string_view fieldName) {
  for (const FieldDescriptor& f : FieldsOfKind(kind)) {
    if (SameFieldName(f.name, fieldName)) return f.recordId;
  }
  return 0;
}

// Each record goes to the stream as soon as it is built, so an exception can leave earlier records
// already written; the output counts as complete only when the call returns.
void WriteVaultRecords(Stream& out, const std::array<RecordTable, 4>& tables, std::string_view keptRecords) {
  RecordBuffer record;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const VaultRecordKind kind = kFileOrder[t];
    const FieldDefs& fields = *tables[t].fields;
    // Runs parallel to fields: ids[f] belongs to column f. It is filled before the table's first
    // row, so a column without an id stops the save even when the table is empty.
    std::vector<std::uint16_t> ids;
    for (const FieldDef& def : fields) {
      const std::uint16_t id = FieldRecordId(kind, def.name);
      if (id == 0) {
        throw EWriteError("Cannot save field \"" + def.name + "\" of the " + kKindNames[t] +
                          " table in vault format 2: the format has no place for it");
      }
      ids.push_back(id);
    }
    // Declared inside the loop over the tables, so uniqueness is required within one table; a
    // category and an entry may carry the same UUID.
    std::unordered_map<std::string_view, std::size_t> rowOfUuid;
    for (const Row* row : tables[t].rows) {
      record.bytes.clear();
      // Room for the whole record first: a buffer that grew while it held a secret would leave the
      // secret behind in the memory it gave back.
      std::size_t size = kVaultRecordHeaderSize;
      // Must count exactly what the second loop below appends, branch for branch, or the buffer
      // could grow while it is being filled. A row with a 5-byte text, an integer and a UUID takes
      // 6 + (6+5) + (6+4) + (6+16) = 49 bytes.
      for (std::size_t f = 0; f < fields.size(); ++f) {
        const FieldValue& value = (*row)[f];
        if (value.IsNull()) continue;
        size += kFieldRecordHeaderSize + (IsNumeric(fields[f].type) ? 4
                                          : ids[f] == kUuidFieldId  ? kUuidSize
                                                                    : value.AsText().size());
      }
      if (size > record.bytes.capacity()) {
        WipeText(record.bytes);
        // Swapping with an empty string gives up the old storage, so the reserve that follows has
        // no contents to carry over. Rows that fit the present capacity skip this and reuse the
        // buffer.
        std::string().swap(record.bytes);
        record.bytes.reserve(size);
      }
      PutU16(record.bytes, kind);
      PutU32(record.bytes, 0);  // the payload's length, set below
      for (std::size_t f = 0; f < fields.size(); ++f) {
        const FieldValue& value = (*row)[f];
        if (value.IsNull()) continue;
        PutU16(record.bytes, ids[f]);
        if (IsNumeric(fields[f].type)) {
          PutU32(record.bytes, 4);
          // The cast keeps the bit pattern of a negative number: -1 is stored as FF FF FF FF, and
          // the reader's cast to int32_t gives -1 back.
          PutU32(record.bytes, static_cast<std::uint32_t>(value.AsInteger()));
        } else if (ids[f] == kUuidFieldId) {
          // Sixteen bytes cannot record letter case, so a UUID in capitals could not come back as
          // it was; it is refused instead of changed.
          const std::optional<UuidBytes> uuid = UuidToBytes(value.AsText());
          if (!uuid) {
            throw EWriteError("Cannot save the UUID \"" + std::string(value.AsText()) + "\" of a " +
                              kKindNames[t] + ": it is not 32 lowercase hex digits");
          }
          // emplace leaves the map alone and reports false when the key is already there.
          // ReadVaultRecords refuses such a pair as well, so writing it would produce a vault that
          // cannot be opened.
          if (!rowOfUuid.emplace(value.AsText(), rowOfUuid.size()).second) {
            throw EWriteError("Cannot save two " + std::string(kKindNames[t]) + " rows with the same UUID " +
                              std::string(value.AsText()));
          }
          PutU32(record.bytes, kUuidSize);
          record.bytes.append(reinterpret_cast<const char*>(uuid->data()), uuid->size());
        } else {
          const std::string_view text = value.AsText();
          // The limit counts bytes, not characters, so a letter that takes two bytes in UTF-8
          // counts twice. A text of exactly the limit passes.
          if (text.size() > TextLimit(fields[f])) {
            throw EWriteError("Cannot save field \"" + fields[f].name + "\" of a " + kKindNames[t] +
                              ": its " + std::to_string(text.size()) + " bytes are more than the " +
                              std::to_string(TextLimit(fields[f])) + " vault format 2 holds");
          }
          // What the reader refuses is never written: a file that cannot be read loses everything.
          if (!IsUtf8(text)) {
            throw EWriteError("Cannot save field \"" + fields[f].name + "\" of a " + kKindNames[t] +
                              ": its text is not UTF-8");
          }
          PutU32(record.bytes, static_cast<std::uint32_t>(text.size()));
          record.bytes += text;
        }
      }
      // The stored length leaves out the record's own header: a record of 49 bytes says 43, and a
      // row whose fields are all null says 0.
      const auto length = static_cast<std::uint32_t>(record.bytes.size() - kVaultRecordHeaderSize);
      // Fills in the placeholder in place; offset 2 is where the two bytes of the kind end.
      for (int i = 0; i < 4; ++i) record.bytes[2 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
      out.WriteBuffer(record.bytes.data(), record.bytes.size());
    }
  }
  // These bytes already hold complete records with their headers, so they go out without any
  // framing.
  if (!keptRecords.empty()) out.WriteBuffer(keptRecords.data(), keptRecords.size());
}

ReadRecords ReadVaultRecords(std::string_view plaintext, const std::array<const FieldDefs*, 4>& layouts) {
  ReadRecords read;
  std::array<std::vector<int>, 4> slotOfId;  // field id -> position in the layout, -1 when absent
  for (std::size_t t = 0; t < 4; ++t) {
    // Matches schema and layout by name, so the layout's columns may stand in another order than
    // the schema's. A schema field the layout lacks stays at -1, and a record that holds it is
    // refused further down.
    for (const FieldDescriptor& f : FieldsOfKind(kFileOrder[t])) {
      // Ids may have gaps: the category ids 1, 2, 3 and 11 make a vector of 12 slots in which 0
      // and 4 to 10 stay -1.
      if (slotOfId[t].size() <= f.recordId) slotOfId[t].resize(f.recordId + 1u, -1);
      for (std::size_t p = 0; p < layouts[t]->size(); ++p) {
        if (SameFieldName((*layouts[t])[p].name, f.name)) slotOfId[t][f.recordId] = static_cast<int>(p);
      }
    }
  }
  // The record that holds each UUID, per table: a UUID is one entry's or category's identity. Keyed
  // by its bytes where they lie in plaintext, so that a vault's rows cost no string each here.
  std::array<std::unordered_map<std::string_view, std::size_t>, 4> recordOfUuid;
  std::array<std::vector<bool>, 4> seenOf;  // the fields of the record being read
  std::size_t at = 0;
  // at stays on the start of the current record until that record is done, since where() reads it
  // for its messages; every path through the body ends by moving it to next.
  for (std::size_t number = 1; at < plaintext.size(); ++number) {
    // Named only when something is wrong: a text per record would cost an allocation each.
    const auto where = [&] {
      return "record " + std::to_string(number) + " (at byte " + std::to_string(at) + ")";
    };
    if (plaintext.size() - at < kVaultRecordHeaderSize)
      throw EDatabaseError(where() + " is cut short in its header");
    const auto kind = static_cast<std::uint16_t>(GetU(plaintext, at, 2));
    const std::uint32_t length = GetU(plaintext, at + 2, 4);
    // Subtracts from what is left instead of adding length to at, because a huge length could make
    // that sum wrap around where size_t has 32 bits. The header check above keeps the subtraction
    // from going below zero.
    if (plaintext.size() - at - kVaultRecordHeaderSize < length) {
      throw EDatabaseError(where() + " is cut short: it says " + std::to_string(length) + " bytes");
    }
    const std::string_view payload = plaintext.substr(at + kVaultRecordHeaderSize, length);
    const std::size_t next = at + kVaultRecordHeaderSize + length;
    std::optional<std::size_t> table;
    for (std::size_t t = 0; t < 4; ++t) {
      if (kFileOrder[t] == kind) table = t;
    }
    if (kind == kVaultRecordAttachment) {
      // Stored as a view without the record header, so plaintext must outlive it. Neither the
      // content nor a repeated attachment is checked here.
      read.attachments.push_back(payload);
      at = next;
      continue;
    }
    if (!table) {
      // Copied from at, not from the payload, so the header is kept too and the writer can append
      // the bytes unchanged.
      read.keptRecords.append(plaintext.substr(at, next - at));
      at = next;
      continue;
    }
    const FieldDefs& fields = *layouts[*table];
    Row row(fields.size());
    std::vector<bool>& seen = seenOf[*table];
    // Clears the marks left by the previous row of this table while reusing the vector's memory.
    seen.assign(fields.size(), false);
    for (std::size_t p = 0; p < payload.size();) {
      if (payload.size() - p < kFieldRecordHeaderSize)
        throw EDatabaseError(where() + ": a field is cut short");
      const auto id = static_cast<std::uint16_t>(GetU(payload, p, 2));
      const std::uint32_t size = GetU(payload, p + 2, 4);
      // Measured against the rest of this payload, not of the whole plaintext, so a field cannot
      // reach into the next record.
      if (payload.size() - p - kFieldRecordHeaderSize < size) {
        throw EDatabaseError(where() + ": field " + std::to_string(id) + " is cut short");
      }
      const std::string_view value = payload.substr(p + kFieldRecordHeaderSize, size);
      p += kFieldRecordHeaderSize + size;
      // Two ways to be unknown end in -1: in a category, id 12 lies past the 12 slots, while id 4
      // lies within them but has no column.
      const int slot = id < slotOfId[*table].size() ? slotOfId[*table][id] : -1;
      if (slot < 0) {
        throw EDatabaseError(where() + " of a " + kKindNames[*table] + " has field " + std::to_string(id) +
                             ", which this version does not know; open the vault with a newer version");
      }
      const FieldDef& def = fields[static_cast<std::size_t>(slot)];
      if (seen[static_cast<std::size_t>(slot)])
        throw EDatabaseError(where() + " has field " + def.name + " twice");
      seen[static_cast<std::size_t>(slot)] = true;
      if (IsNumeric(def.type)) {
        // Has to come before GetU, which would read four bytes even from a shorter value.
        if (size != 4)
          throw EDatabaseError(where() + ": field " + def.name + " is " + std::to_string(size) +
                               " bytes, not 4");
        row[static_cast<std::size_t>(slot)] =
            FieldValue::Integer(static_cast<std::int32_t>(GetU(value, 0, 4)));
      } else if (id == kUuidFieldId) {
        if (size != kUuidSize) {
          throw EDatabaseError(where() + ": field UUID is " + std::to_string(size) + " bytes, not " +
                               std::to_string(kUuidSize));
        }
        // When the UUID was seen before, first points at the earlier entry, whose number the
        // message below names beside the current one.
        const auto [first, fresh] = recordOfUuid[*table].emplace(value, number);
        std::string uuid = UuidFromBytes(value);
        if (!fresh) {
          throw EDatabaseError(where() + ": its UUID " + uuid + " is also that of record " +
                               std::to_string(first->second) + "; each " + kKindNames[*table] +
                               " must have its own");
        }
        // The local string ends with this block, so the row gets its value through the table's
        // arena instead.
        row[static_cast<std::size_t>(slot)] = read.texts[*table].Text(uuid);
      } else {
        if (value.size() > TextLimit(def)) {
          throw EDatabaseError(where() + ": field " + def.name + " holds " + std::to_string(value.size()) +
                               " bytes, more than its limit of " + std::to_string(TextLimit(def)));
        }
        if (!IsUtf8(value)) throw EDatabaseError(where() + ": field " + def.name + " is not UTF-8");
        row[static_cast<std::size_t>(slot)] = read.texts[*table].Text(value);
      }
    }
    // Reached only once the payload is used up to its last byte. An empty payload is valid and
    // adds a row in which no field was set.
    read.rows[*table].push_back(std::move(row));
    at = next;
  }
  return read;
}

}  // namespace kelvane
