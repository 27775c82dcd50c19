// The table engine at 100,000 password entries: lookups, filtered scans, sorting, navigation,
// posting into a sorted view, loading from a packet, and the memory a loaded table takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "storage/data_source.h"
#include "storage/local_dataset.h"
#include "storage/stream.h"
#include "storage/vault_tables.h"

namespace kelvane {
namespace {

constexpr int kEntries = 100000;
constexpr int kCategories = 50;

// Both length bounds are inclusive. upper draws 0 to 4 and only 0 selects a capital, so about one
// letter in five is upper case.
std::string Word(std::mt19937& rng, int min_len, int max_len) {
  std::uniform_int_distribution<int> len(min_len, max_len), letter(0, 25), upper(0, 4);
  std::string s(static_cast<std::size_t>(len(rng)), ' ');
  for (char& c : s) c = static_cast<char>((upper(rng) == 0 ? 'A' : 'a') + letter(rng));
  return s;
}

// The framed packet of a generated password table (built once).
const std::string& PasswordPacket() {
  // The lambda runs on the first call only, and later calls return the same string. The fixed seed
  // makes the random sequence repeat from run to run, so timings compare the same rows.
  static const std::string bytes = [] {
    std::mt19937 rng(42);
    LocalDataSet t;
    DefinePasswordFields(t.FieldItems());
    t.Loaded();
    std::uniform_int_distribution<int> cat(1, kCategories), day(730120, 740000);
    for (int i = 0; i < kEntries; ++i) {
      t.Append();
      t.Fields(0).SetAsString(Word(rng, 6, 14) + " " + Word(rng, 4, 12));
      t.Fields(1).SetAsString(Word(rng, 12, 16));
      // Rows 0, 4, 8 and so on get a text here and the others an empty string, whereas the notes
      // below are left unset in two rows of three.
      t.Fields(2).SetAsString(i % 4 == 0 ? Word(rng, 5, 10) : "");
      t.Fields(3).SetAsInteger(day(rng));
      // The row number sits between letters and a dot, so no two URLs are equal, even when case is
      // ignored. BM_LocateUrlLastRow needs this: an earlier duplicate would end its search too
      // soon.
      t.Fields(4).SetAsString("https://www." + Word(rng, 5, 12) + std::to_string(i) + ".example.com/login");
      t.Fields(7).SetAsString(Word(rng, 5, 10) + "@mail.example");
      t.Fields(8).SetAsInteger(cat(rng));
      if (i % 3 == 0) t.Fields(9).SetAsString("note " + Word(rng, 10, 40));
      t.Post();
    }
    t.MergeChangeLog();
    MemoryStream out;
    t.WriteTable(out);
    return out.Bytes();
  }();
  return bytes;
}

// Repeats the set-up order of PasswordPacket (define the fields, then Loaded) before reading the
// rows. Each caller owns a separate table, so filters, indexes and edits do not carry over between
// benchmarks.
std::unique_ptr<LocalDataSet> LoadPasswords() {
  auto t = std::make_unique<LocalDataSet>();
  DefinePasswordFields(t->FieldItems());
  t->Loaded();
  MemoryStream in(PasswordPacket());
  t->ReadTable(in);
  return t;
}

void BM_ReadTable(benchmark::State& state) {
  // Builds the cached packet before timing starts. Otherwise the first iteration would also pay
  // for generating 100,000 rows.
  PasswordPacket();
  // The returned table is a temporary that dies at the end of this statement, so the time covers
  // freeing it as well as reading it.
  for (auto _ : state) benchmark::DoNotOptimize(LoadPasswords());
  state.counters["rows"] = kEntries;
}
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMillisecond);

void BM_MemoryPerEntry(benchmark::State& state) {
  // The packet stays allocated for the rest of the run, so it must exist before the first heap
  // reading or it would be counted as part of the table.
  PasswordPacket();
  double per_entry = 0;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    auto t = LoadPasswords();
    // Read while t is still alive. The stream LoadPasswords used is already gone, so its copy of
    // the packet is not in the difference.
    per_entry = static_cast<double>(mallinfo2().uordblks - before) / kEntries;
    benchmark::DoNotOptimize(t);
  }
  state.counters["heap_bytes_per_entry"] = per_entry;
  state.counters["file_bytes_per_entry"] = static_cast<double>(PasswordPacket().size()) / kEntries;
}
BENCHMARK(BM_MemoryPerEntry)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LocateUrlLastRow(benchmark::State& state) {
  auto t = LoadPasswords();
  t->Last();
  const FieldValue url = FieldValue::Text([&] {
    std::string u = t->FieldByName("URL").AsString();
    // Upper-casing makes the sought text differ from the stored one, so only a case-insensitive
    // comparison can match. The cast to unsigned char is needed because toupper is undefined for
    // negative values other than EOF.
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }());
  for (auto _ : state) {
    // Goes back to the first row, so that no search starts on the row the previous one found.
    t->First();
    benchmark::DoNotOptimize(t->Locate("URL", url, loCaseInsensitive));
  }
}
BENCHMARK(BM_LocateUrlLastRow)->Unit(benchmark::kMicrosecond);

void BM_LocateIdLastRow(benchmark::State& state) {
  LocalDataSet t;
  DefineCategoryFields(t.FieldItems());
  t.Loaded();
  for (int id = 1; id <= kEntries; ++id) {
    t.Append();
    // IDs run from 1 to kEntries without repeats, so the value sought below occurs in the last row
    // only.
    t.Fields(0).SetAsInteger(id);
    t.Fields(1).SetAsString("category " + std::to_string(id));
    t.Fields(2).SetAsInteger(id / 10);
    t.Post();
  }
  for (auto _ : state) {
    t.First();
    benchmark::DoNotOptimize(t.Locate("ID", FieldValue::Integer(kEntries)));
  }
}
BENCHMARK(BM_LocateIdLastRow)->Unit(benchmark::kMicrosecond);

// Selecting a category in the tree: set the filter, then read every visible row.
void BM_FilterCategoryAndScan(benchmark::State& state) {
  auto t = LoadPasswords();
  t->SetFiltered(true);
  int n = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    // Cycles through the categories: n = 0 gives 1, n = 49 gives 50, and n = 50 gives 1 again.
    // Consecutive iterations therefore never set the same filter.
    t->SetFilter("Category = " + std::to_string(1 + n++ % kCategories));
    const DataField& d = t->FieldByName("Description");
    for (t->First(); !t->Eof(); t->Next()) benchmark::DoNotOptimize(d.Value());
    rows += t->RecordCount();
  }
  // kAvgIterations divides the sum by the iteration count, giving the rows visible per pass. With
  // 100,000 rows spread evenly over 50 categories that is about 2,000.
  state.counters["visible_rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FilterCategoryAndScan)->Unit(benchmark::kMillisecond);

void BM_SortByDescription(benchmark::State& state) {
  auto t = LoadPasswords();
  bool descending = false;
  for (auto _ : state) {
    // The index from the previous pass has to go before its name is used again; on the first pass
    // there is none. Flipping the direction each time gives every pass a different order to build.
    if (t->IndexDefs().IndexOf("Description") >= 0) t->DeleteIndex("Description");
    t->AddIndex("Description", "Description", descending ? ixDescending : 0);
    t->SetIndexName("Description");
    descending = !descending;
  }
}
BENCHMARK(BM_SortByDescription)->Unit(benchmark::kMillisecond);

// Argument 1: in Description order (rows visited in random memory order); 0: natural order.
void BM_NavigateAndReadTwoFields(benchmark::State& state) {
  auto t = LoadPasswords();
  if (state.range(0) == 1) t->SetIndexFieldNames("Description");
  // Declared after t, so it is destroyed first and never outlives the table it points to.
  DataSetSource source(t.get());  // as in the program: a list is told of every move
  int scrolls = 0;
  source.OnDataChange = [&](DataSetSource&, DataField*) { ++scrolls; };
  // The fields are looked up by name once, outside the timing. The references stay valid while the
  // cursor moves, and Value() is read anew on each row.
  const DataField& d = t->FieldByName("Description");
  const DataField& u = t->FieldByName("URL");
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (t->First(); !t->Eof(); t->Next()) bytes += d.Value().AsText().size() + u.Value().AsText().size();
    benchmark::DoNotOptimize(bytes);
  }
  benchmark::DoNotOptimize(scrolls);
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_NavigateAndReadTwoFields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RecordCount(benchmark::State& state) {
  auto t = LoadPasswords();
  t->SetFilter("Category = 7");
  t->SetFiltered(true);
  for (auto _ : state) benchmark::DoNotOptimize(t->RecordCount());
}
BENCHMARK(BM_RecordCount);

// One edit posted into a sorted view of 100,000 rows: the row moves, nothing is re-sorted.
void BM_PostIntoSortedView(benchmark::State& state) {
  auto t = LoadPasswords();
  t->SetIndexFieldNames("Description");
  t->SetRecNo(kEntries / 2);
  DataField& d = t->FieldByName("Description");
  int n = 0;
  for (auto _ : state) {
    t->Edit();
    // The key alternates, n = 0 giving "zzzz moved" and n = 1 "aaaa moved", so no post repeats the
    // value of the one before it.
    d.SetAsString(n++ % 2 ? "aaaa moved" : "zzzz moved");
    t->Post();
  }
}
BENCHMARK(BM_PostIntoSortedView)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane
