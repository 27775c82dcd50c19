// Opens arbitrary bytes as a vault file without a master password, as the program does: the
// document reads the file, tries the empty password on a format-2 header with the parameters of
// a vault without one (the least key derivation, so each run is cheap), deciphers the chunks and
// loads the records into its tables. An input that begins with the sealed mark is the file itself;
// any other is a plaintext of records, sealed first as a vault without password (salt of 0x5A
// bytes), so that mutations reach the tables instead of failing the first chunk's check.
//
// A file that cannot be opened must be refused with EFOpenError (or, at a password it does not
// have, EPasswordCancelled, its kind) or reported as damaged; one that opens must save again and
// open to the same rows, within a heap of a fixed multiple of the input's size.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "heap_budget.h"
#include "storage/errors.h"
#include "storage/message_sink.h"
#include "storage/sealed_vault.h"
#include "storage/vault_document.h"

namespace {

// A row of the document costs more than the record's bytes: its values, its change log entry and
// the indexes over it; a few kilobytes per six-byte record at most.
constexpr std::size_t kHeapPerInputByte = 1024;

// Counts the failures the document reports instead of throwing (tables the rows do not fit).
class CountingSink : public kelvane::MessageSink {
 public:
  void ShowError(std::string_view) override { ++shown; }
  void ShowException(const std::exception&) override { ++shown; }
  int shown = 0;
};

// The scratch folder, removed when libFuzzer ends its runs with exit(). Its name is kept in a
// plain array: a static string would be destroyed before the handler runs.
char g_folder[4096];

const char* Folder() {
  if (g_folder[0] == '\0') {
    const std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvane-format2-fuzz-XXXXXX").string();
    std::snprintf(g_folder, sizeof g_folder, "%s", pattern.c_str());
    if (::mkdtemp(g_folder) == nullptr) __builtin_trap();
    std::atexit([] { std::filesystem::remove_all(g_folder); });
  }
  return g_folder;
}

const kelvane::SealedVaultKey& NoPasswordKey() {
  static const kelvane::SealedVaultKey key = [] {
    kelvane::SealedSalt salt;
    salt.fill(0x5A);
    return kelvane::SealedVaultKey::Derive("", kelvane::kNoPasswordKdf, salt, kelvane::kFormat2Version);
  }();
  return key;
}

void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::array<std::vector<kelvane::Row>, 4> RowsOf(const kelvane::VaultDocument& vault) {
  std::array<std::vector<kelvane::Row>, 4> rows;
  const kelvane::LocalDataSet* const tables[] = {&vault.passwordCategories, &vault.passwordEntries,
                                                 &vault.cardEntries, &vault.cardCategories};
  for (int t = 0; t < 4; ++t) {
    for (const kelvane::Row* row : tables[t]->NaturalRows()) rows[t].push_back(*row);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane;
  const std::span<const std::uint8_t> input(data, size);
  const std::string file = std::string(Folder()) + "/fuzz.kvl", again = std::string(Folder()) + "/again.kvl";
  if (IsSealedVault(input)) {
    WriteFile(file, {reinterpret_cast<const char*>(data), size});
  } else {
    MemoryStream sealed;
    SealVault(input, NoPasswordKey(), sealed);
    WriteFile(file, sealed.Bytes());
  }

  CountingSink sink;
  std::array<std::vector<Row>, 4> rows;
  {
    VaultDocument vault;
    vault.SetMessageSink(&sink);
    const fuzz::HeapPeak heap;
    try {
      vault.OpenFile(file);
    } catch (const EFOpenError&) {
      heap.Check(size, kHeapPerInputByte, 4 << 20);
      return 0;
    }
    heap.Check(size, kHeapPerInputByte, 4 << 20);
    if (sink.shown > 0) return 0;  // damaged: the tables were refused and the vault is new
    if (vault.FileFormat() != VaultFormat::Format2 || vault.IsModified()) __builtin_trap();
    rows = RowsOf(vault);
    vault.SaveToFile(again);  // what was opened can always be saved
  }
  VaultDocument reopened;
  reopened.SetMessageSink(&sink);
  reopened.OpenFile(again);
  if (sink.shown > 0 || RowsOf(reopened) != rows) __builtin_trap();
  return 0;
}
