// Password health: the analysis of a 100,000-entry vault (copying its rows, then the keyed hashes
// and one zxcvbn estimate per password), and the estimate alone at the lengths the generator's
// dialog sees as the user types.
#include <benchmark/benchmark.h>

#include <string>

#include "health/password_health.h"
#include "health/password_strength.h"
#include "vault_generator.h"

namespace {

using namespace kelvane;

void BM_AnalyzeLargeVault(benchmark::State& state) {
  VaultDocument vault;
  bench::GenerateVault(vault);
  const std::int32_t today = DayNumberFromDate(2026, 1, 1);
  for (auto _ : state) {
    const HealthInput input(vault.passwordEntries, vault.cardEntries);
    const PasswordHealth health = AnalyzePasswordHealth(input, today);
    benchmark::DoNotOptimize(health.weak.size());
  }
  state.SetItemsProcessed(state.iterations() * vault.passwordEntries.RecordCount());
}
BENCHMARK(BM_AnalyzeLargeVault)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reading the rows alone: what the tray program does on its own thread before handing them over.
void BM_CopyLargeVaultForAnalysis(benchmark::State& state) {
  VaultDocument vault;
  bench::GenerateVault(vault);
  for (auto _ : state) {
    const HealthInput input(vault.passwordEntries, vault.cardEntries);
    benchmark::DoNotOptimize(input.Items().size());
  }
}
BENCHMARK(BM_CopyLargeVaultForAnalysis)->Unit(benchmark::kMillisecond);

// The worst kind of input for zxcvbn of a given length: one letter repeated, and random letters.
void BM_EstimateStrength(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  std::string repeated(length, 'a'), mixed;
  for (std::size_t i = 0; i < length; ++i) mixed += "kQ7#vP2$mZ9!xL4&"[i % 16];
  for (auto _ : state) {
    benchmark::DoNotOptimize(EstimateStrengthUtf8(repeated).bits);
    benchmark::DoNotOptimize(EstimateStrengthUtf8(mixed).bits);
  }
}
BENCHMARK(BM_EstimateStrength)->Arg(8)->Arg(20)->Arg(60)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
