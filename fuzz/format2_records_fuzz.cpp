// Feeds arbitrary bytes to the format-2 record parser as a deciphered plaintext. Damage must end
// in EDatabaseError; records that read must write again (all but the attachments' records) and
// read back to the same rows and kept records, within a heap of a fixed multiple of the
// plaintext's size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format2_layouts.h"
#include "heap_budget.h"
#include "storage/errors.h"
#include "storage/vault_records.h"

// The smallest record (6 bytes, no fields) is a row of every field of its table's layout, each
// value a few dozen bytes, with an arena of texts per table: some hundred bytes per byte of input.
constexpr std::size_t kHeapPerInputByte = 512;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane;
  const auto& layouts = fuzz::Format2Layouts();
  const std::array<const FieldDefs*, 4> defs = {&layouts[0], &layouts[1], &layouts[2], &layouts[3]};
  const std::string_view plaintext(reinterpret_cast<const char*>(data), size);
  const fuzz::HeapPeak heap;
  ReadRecords read;
  try {
    read = ReadVaultRecords(plaintext, defs);
  } catch (const EDatabaseError&) {
    heap.Check(size, kHeapPerInputByte, 64 * 1024);
    return 0;
  }
  heap.Check(size, kHeapPerInputByte, 64 * 1024);

  std::array<RecordTable, 4> tables;
  for (std::size_t t = 0; t < 4; ++t) {
    tables[t].fields = defs[t];
    for (const Row& row : read.rows[t]) tables[t].rows.push_back(&row);
  }
  MemoryStream written;
  WriteVaultRecords(written, tables, read.keptRecords);  // what was read is always writable
  // The writer puts the tables in file order and the fields in layout order, dropping nothing
  // but the attachments' records, which the document writes itself.
  std::size_t attachmentBytes = 0;
  for (const std::string_view payload : read.attachments)
    attachmentBytes += kVaultRecordHeaderSize + payload.size();
  if (written.Bytes().size() != size - attachmentBytes) __builtin_trap();
  const ReadRecords again = ReadVaultRecords(written.Bytes(), defs);
  if (again.rows != read.rows || again.keptRecords != read.keptRecords) __builtin_trap();
  return 0;
}
