// Merging two 100,000-entry versions of a vault that differ from their base in 1,000 rows: the
// time, and the memory the merge takes at its peak beside the vault's own.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "storage/vault_document_merge.h"
#include "storage/vault_merge.h"
#include "vault_generator.h"

// GCC takes the replaced operator delete below, which frees what the replaced operator new got
// from malloc, for a mismatch wherever it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Every allocation of the process, counted: the live bytes and their peak.
std::atomic<std::size_t> liveBytes{0}, peakBytes{0};

void Counted(void* p) {
  if (!p) return;
  const std::size_t now = liveBytes += malloc_usable_size(p);
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  Counted(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p) liveBytes -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace kelvane {
namespace {

constexpr int kChangedPerSide = 500;  // 1,000 rows differ between the two versions

// A vault of 100,000 password entries, and the heap it takes.
struct BigVault {
  std::unique_ptr<VaultDocument> document = std::make_unique<VaultDocument>();
  std::size_t heapBytes = 0;
  explicit BigVault(unsigned seed = 2026) {
    const std::size_t before = liveBytes;
    bench::GenerateVault(*document, {}, seed);
    for (LocalDataSet* table : document->Tables()) table->MergeChangeLog();
    heapBytes = liveBytes - before;
  }
  ~BigVault() { document->NewVault(); }  // nothing to write at the end
  BigVault(const BigVault&) = delete;
  BigVault& operator=(const BigVault&) = delete;
};

// Changes the password of count entries from first on, every 97th.
void ChangeEntries(VaultDocument& vault, int first, int count, const char* mark) {
  ClientDataSet& entries = vault.passwordEntries;
  for (int i = 0; i < count; ++i) {
    entries.SetRecNo(1 + (first + i * 97) % entries.RecordCount());
    entries.Edit();
    entries.FieldByName("Password").SetAsString(std::string(mark) + std::to_string(i));
    entries.Post();
  }
}

void BM_MergeTables(benchmark::State& state) {
  BigVault base, ours, theirs;
  ChangeEntries(*ours.document, 0, kChangedPerSide, "ours-");
  ChangeEntries(*theirs.document, 50, kChangedPerSide, "theirs-");
  const MergeColumns passwordColumns{0, 2, 8, 0};
  const MergeColumns cardColumns{0, 2, 8, 2};
  const VaultVersion baseVersion = VersionOf(*base.document);
  const VaultVersion ourVersion = VersionOf(*ours.document);
  const VaultVersion theirVersion = VersionOf(*theirs.document);
  std::size_t extra = 0;
  for (auto _ : state) {
    const std::size_t before = liveBytes;
    peakBytes = before;
    VaultMerge merge = MergeVaults(&baseVersion, ourVersion, theirVersion, passwordColumns, cardColumns);
    extra = peakBytes - before;
    benchmark::DoNotOptimize(merge);
  }
  state.counters["vault_heap_MB"] = static_cast<double>(base.heapBytes) / 1e6;
  state.counters["merge_peak_MB"] = static_cast<double>(extra) / 1e6;
  state.counters["peak_per_vault"] = static_cast<double>(extra) / static_cast<double>(base.heapBytes);
}
BENCHMARK(BM_MergeTables)->Unit(benchmark::kMillisecond);

// The whole merge into an open document, the edits posted to its tables included.
void BM_MergeIntoDocument(benchmark::State& state) {
  BigVault base, theirs;
  ChangeEntries(*theirs.document, 50, kChangedPerSide, "theirs-");
  std::size_t extra = 0, vaultBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    BigVault ours;
    ChangeEntries(*ours.document, 0, kChangedPerSide, "ours-");
    vaultBytes = ours.heapBytes;
    const std::size_t before = liveBytes;
    peakBytes = before;
    state.ResumeTiming();
    const VaultMerge merge = MergeIntoVault(*ours.document, *theirs.document, base.document.get());
    extra = peakBytes - before;
    benchmark::DoNotOptimize(merge);
    state.PauseTiming();
    ours.document->DropChanges();
    state.ResumeTiming();
  }
  state.counters["merge_peak_MB"] = static_cast<double>(extra) / 1e6;
  state.counters["peak_per_vault"] = static_cast<double>(extra) / static_cast<double>(vaultBytes);
}
BENCHMARK(BM_MergeIntoDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kelvane
