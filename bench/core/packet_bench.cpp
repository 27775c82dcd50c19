// Writing and reading the packet of a password-entry table with 100,000 entries.
// Reading builds ~4 bytes of rows per packet byte; between iterations the allocator hands that
// memory back to the kernel, so the read figure includes faulting it in again. To see the
// codec alone, run with GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000:glibc.malloc.mmap_threshold=4000000000
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "storage/table_packet.h"

namespace kelvane {
namespace {

constexpr int kEntries = 100'000;

FieldDefs PasswordFields() {
  return {{"Description", FieldType::ftString, 60}, {"Password", FieldType::ftString, 60},
          {"CustomerID", FieldType::ftString, 15},  {"LastAccessed", FieldType::ftDate, 0},
          {"URL", FieldType::ftString, 120},        {"User1", FieldType::ftString, 60},
          {"User2", FieldType::ftString, 60},       {"Account", FieldType::ftString, 60},
          {"Category", FieldType::ftInteger, 0},    {"Notes", FieldType::ftMemo, 30}};
}

struct Table {
  FieldDefs fields = PasswordFields();
  std::vector<Row> rows;
  std::vector<const Row*> pointers;
};

// Entries with the lengths a real vault has: most optional fields empty, notes now and then.
const Table& Entries() {
  static const Table table = [] {
    Table t;
    std::mt19937 rng(20261215);
    auto text = [&](int min, int max) {
      std::string s(std::uniform_int_distribution<int>(min, max)(rng), ' ');
      for (char& c : s) c = static_cast<char>(std::uniform_int_distribution<int>(0x21, 0x7E)(rng));
      return FieldValue::Text(std::move(s));
    };
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(1, 100)(rng) <= percent; };
    t.rows.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      Row row(10);
      row[0] = text(10, 40);
      row[1] = text(8, 24);
      if (chance(20)) row[2] = text(4, 15);
      if (chance(70)) row[3] = FieldValue::Integer(730120 + std::uniform_int_distribution<int>(0, 9500)(rng));
      row[4] = text(20, 60);
      if (chance(10)) row[5] = text(3, 30);
      if (chance(5)) row[6] = text(3, 30);
      row[7] = text(5, 30);
      row[8] = FieldValue::Integer(std::uniform_int_distribution<int>(0, 40)(rng));
      if (chance(30)) row[9] = text(0, 200);
      t.rows.push_back(std::move(row));
    }
    for (const Row& r : t.rows) t.pointers.push_back(&r);
    return t;
  }();
  return table;
}

void BM_WritePasswordPacket(benchmark::State& state) {
  const Table& table = Entries();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string packet = WriteTablePacket(table.fields, table.pointers);
    bytes = packet.size();
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["packet_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WritePasswordPacket)->Unit(benchmark::kMillisecond);

void BM_ReadPasswordPacket(benchmark::State& state) {
  const Table& table = Entries();
  const std::string packet = WriteTablePacket(table.fields, table.pointers);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(packet.data()),
                                            packet.size());
  for (auto _ : state) {
    TablePacket read = ReadTablePacket(bytes);
    benchmark::DoNotOptimize(read.rows.data());
    // Freeing 100,000 rows is the table's cost, not the reader's.
    state.PauseTiming();
    read = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
}
BENCHMARK(BM_ReadPasswordPacket)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane
