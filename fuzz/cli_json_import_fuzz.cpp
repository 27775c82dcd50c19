// Feeds arbitrary bytes to import --json's reader, straight into a new vault as the command does.
// A fault must end in the reader's ParseError or the import's CliError, within a heap of a fixed
// multiple of the text's size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cli/cli_error.h"
#include "cli/json.h"
#include "cli/json_import.h"
#include "heap_budget.h"
#include "storage/vault_document.h"

// An entry of a few bytes ("<Entry/>", a short line) is a whole entry in memory, its row and
// its report line: some hundred bytes per byte of such a file, at most. Depth times entries
// is far more than that once a file has a few thousand of each.
constexpr std::size_t kHeapPerInputByte = 256;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane;
  VaultDocument vault;
  const fuzz::HeapPeak heap;
  {
    cli::JsonImport import(vault);
    try {
      json::Read(std::string_view(reinterpret_cast<const char*>(data), size), import.Handler());
      import.Check("fuzz.json", true);
      (void)import.Warnings("fuzz.json");
    } catch (const json::ParseError&) {
    } catch (const cli::CliError&) {
    }
  }
  heap.Check(size, kHeapPerInputByte, 1024 * 1024);
  vault.DropChanges();
  return 0;
}
