// The recovery file of a 100,000-entry vault (sealed, key kept from its save): what the
// user-interface thread pays after a posted change (RecoveryBytes: the changed rows packed and
// sealed) for 1, 100 and 10,000 changed entries and for a vault whose 110,000 entries are all
// unsaved (a large import into a new file), and what the writer's thread pays to put those bytes
// on disk (written, flushed, renamed). A save of the whole vault is vault_bench's BM_VaultSave.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "storage/recovery_file.h"
#include "storage/vault_document.h"
#include "vault_generator.h"

namespace {

using kelvane::VaultDocument;

std::string Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-recovery-bench-XXXXXX").string();
    return std::string(::mkdtemp(pattern.data()));
  }();
  return folder;
}

// The big vault, saved sealed, then changed in its first changed entries; 0 leaves it never
// saved, so that every row is unsaved.
std::unique_ptr<VaultDocument> ChangedVault(int changed) {
  auto vault = std::make_unique<VaultDocument>();
  kelvane::bench::GenerateVault(*vault);
  vault->SetMasterPassword("Correct Horse 9");
  vault->SetSaveFormat(kelvane::VaultFormat::Sealed);
  vault->SaveToFile(Folder() + "/big.kvl");
  if (changed == 0) {
    vault->SetFileName(Folder() + "/unsaved.kvl");
    kelvane::ClientDataSet& pwd = vault->passwordEntries;
    const kelvane::ControlsPause pause(pwd);
    // Every row taken out and put back changed: the log then holds all of them.
    for (pwd.First(); !pwd.Eof(); pwd.Next()) {
      pwd.Edit();
      pwd.FieldByName("Notes").SetAsString("imported");
      pwd.Post();
    }
    return vault;
  }
  kelvane::ClientDataSet& pwd = vault->passwordEntries;
  const kelvane::ControlsPause pause(pwd);
  pwd.First();
  for (int i = 0; i < changed; ++i, pwd.Next()) {
    pwd.Edit();
    pwd.FieldByName("Password").SetAsString("changed-" + std::to_string(i));
    pwd.Post();
  }
  return vault;
}

void BM_RecoveryBytes(benchmark::State& state) {
  const auto vault = ChangedVault(static_cast<int>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string bytes = vault->RecoveryBytes();
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["file_KiB"] = static_cast<double>(size) / 1024;
  vault->DropChanges();
}
BENCHMARK(BM_RecoveryBytes)->Arg(1)->Arg(100)->Arg(10000)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_RecoveryFileWrite(benchmark::State& state) {
  const auto vault = ChangedVault(static_cast<int>(state.range(0)));
  const std::string bytes = vault->RecoveryBytes();
  vault->DropChanges();
  const std::string file = Folder() + "/.big.kvl.recovery";
  for (auto _ : state) {
    kelvane::RecoveryFileWrite write(file, bytes);
    write.Commit();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RecoveryFileWrite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
