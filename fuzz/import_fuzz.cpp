// Feeds arbitrary bytes to one importer (KELVANE_IMPORT_FORMAT) and goes on as the program does:
// into a new vault, then the report. A file that cannot be read must end in FormatError; what
// reads must fit into the vault with every entry either imported or in the report, within a heap
// of a fixed multiple of the file's size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "heap_budget.h"
#include "interchange/import_formats.h"
#include "interchange/vault_import.h"
#include "storage/vault_document.h"

// An entry of a few bytes ("<Entry/>", a short line) is a whole entry in memory, its row and
// its report line: some hundred bytes per byte of such a file, at most. Depth times entries
// is far more than that once a file has a few thousand of each.
constexpr std::size_t kHeapPerInputByte = 256;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane;
  using namespace kelvane::interchange;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  VaultDocument vault;
  const fuzz::HeapPeak heap;
  try {
    const ImportedEntries entries = ReadImport(ImportFormat::KELVANE_IMPORT_FORMAT, text);
    const ImportReport report = ImportEntries(entries, vault, {});
    const std::string formatted = FormatReport(report);
    const std::size_t rows =
        vault.passwordEntries.NaturalRows().size() + vault.cardEntries.NaturalRows().size();
    if (report.imported + report.skipped.size() != entries.entries.size() || rows != report.imported) __builtin_trap();
  } catch (const FormatError&) {
  }
  heap.Check(size, kHeapPerInputByte, 1024 * 1024);
  vault.DropChanges();
  return 0;
}
