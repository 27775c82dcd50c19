// Opening and saving a large vault (100,000 password entries, 10,000 card entries, 1,000
// categories), beside the floor they cannot beat: one cipher pass over the file's bytes plus
// reading them, or plus writing them safely (temporary file, fsync, rename). Peak memory is
// measured in a fresh process that opens the vault, and so are kelvane-cli export and import.
// Open, save and peak memory run for both formats (argument 0: compatible, without a master
// password; 1: sealed, with one and a new vault's key derivation): a sealed open derives its key
// once (BM_DeriveKeyNewVault of sealed_vault_bench gives that time alone), a save uses the kept
// key.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peak_memory.h"
#include "storage/cipher.h"
#include "storage/vault_document.h"
#include "storage/vault_key.h"
#include "vault_generator.h"

namespace {

using kelvane::VaultDocument;
using kelvane::VaultFormat;

constexpr const char* kBenchPassword = "Bench Password";

// Types the master password of the benchmark's sealed vault.
class BenchPrompt : public kelvane::PasswordPrompt {
 public:
  bool Execute(std::string_view, std::string_view) override { return true; }
  bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view) override { return accepts(kBenchPassword); }
};
BenchPrompt g_prompt;

VaultFormat FormatOf(const benchmark::State& state) {
  return state.range(0) == 1 ? VaultFormat::Sealed : VaultFormat::Compatible;
}

std::string g_self;  // this program, for the measuring children

std::string g_folder;  // scratch folder, made on first use and removed at the end

const std::string& Folder() {
  if (g_folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvane-vault-bench-XXXXXX").string();
    g_folder = ::mkdtemp(pattern.data());
  }
  return g_folder;
}

// The large vault in format, generated and saved once per run.
const std::string& BigVault(VaultFormat format = VaultFormat::Compatible) {
  const auto make = [](VaultFormat f) {
    const std::string file = Folder() + (f == VaultFormat::Sealed ? "/big-sealed.kvl" : "/big.kvl");
    VaultDocument vault;
    kelvane::bench::GenerateVault(vault);
    if (f == VaultFormat::Sealed) vault.SetMasterPassword(kBenchPassword);
    vault.SaveToFile(file);
    return file;
  };
  if (format == VaultFormat::Sealed) {
    static const std::string sealed = make(VaultFormat::Sealed);
    return sealed;
  }
  static const std::string compatible = make(VaultFormat::Compatible);
  return compatible;
}

void OpenVault(VaultDocument& vault, const std::string& file) {
  vault.SetPasswordDlg(&g_prompt);
  vault.OpenFile(file);
}

std::int64_t FileSize(const std::string& path) { return static_cast<std::int64_t>(std::filesystem::file_size(path)); }

void BM_VaultOpen(benchmark::State& state) {
  const std::string& file = BigVault(FormatOf(state));
  for (auto _ : state) {
    state.PauseTiming();
    auto vault = std::make_unique<VaultDocument>();
    state.ResumeTiming();
    OpenVault(*vault, file);
    benchmark::DoNotOptimize(vault->passwordEntries.RecordCount());
    state.PauseTiming();
    vault.reset();  // freeing the tables is not part of opening
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * FileSize(file));
}
BENCHMARK(BM_VaultOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_VaultSave(benchmark::State& state) {
  VaultDocument vault;
  OpenVault(vault, BigVault(FormatOf(state)));
  const std::string target = Folder() + "/saved.kvl";
  for (auto _ : state) vault.SaveToFile(target);
  state.SetBytesProcessed(state.iterations() * FileSize(target));
}
BENCHMARK(BM_VaultSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of an open: read the file and run the cipher over it once.
void BM_FloorReadAndDecipher(benchmark::State& state) {
  const std::string& file = BigVault();
  const kelvane::VaultKeyBytes key = kelvane::VaultKey();
  std::vector<char> bytes(static_cast<std::size_t>(FileSize(file)));
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    std::size_t got = 0;
    for (ssize_t n; got < bytes.size() && (n = ::read(fd, bytes.data() + got, bytes.size() - got)) > 0;) got += static_cast<std::size_t>(n);
    ::close(fd);
    kelvane::CipherContext context;
    kelvane::InitCipher(key.data(), static_cast<std::ptrdiff_t>(key.size()), context);
    kelvane::CipherBytes(context, bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_FloorReadAndDecipher)->Unit(benchmark::kMillisecond);

// The floor of a save: one cipher pass, then the same safe write (temporary file, fsync, rename).
void BM_FloorEncipherAndWriteSafely(benchmark::State& state) {
  const kelvane::VaultKeyBytes key = kelvane::VaultKey();
  std::vector<char> plain(static_cast<std::size_t>(FileSize(BigVault())), 'x');
  const std::string temp = Folder() + "/floor.tmp", target = Folder() + "/floor.kvl";
  for (auto _ : state) {
    std::vector<char> bytes = plain;
    kelvane::CipherContext context;
    kelvane::InitCipher(key.data(), static_cast<std::ptrdiff_t>(key.size()), context);
    kelvane::CipherBytes(context, bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (std::size_t done = 0; done < bytes.size();) done += static_cast<std::size_t>(::write(fd, bytes.data() + done, bytes.size() - done));
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), target.c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(plain.size()));
}
BENCHMARK(BM_FloorEncipherAndWriteSafely)->Unit(benchmark::kMillisecond);

// Runs a program with stdout to /dev/null; returns its peak resident set (KiB) and wall time.
struct ChildCost {
  long peakKiB = 0;
  double seconds = 0;
  bool ok = false;
};

// A process's peak memory (ru_maxrss) carries over a fork and an exec, so a child of this process,
// which holds a large vault, would report at least this process's peak. The program is therefore
// run as the grandchild of a fresh, small copy of this program (--measure), which writes the
// grandchild's peak to a file.
ChildCost RunChild(const std::vector<std::string>& args) {
  const std::string report = Folder() + "/peak.txt";
  std::vector<std::string> all = {g_self, "--measure", report};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  ChildCost cost;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return cost;
  int status = 0;
  ::waitpid(pid, &status, 0);
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (FILE* f = std::fopen(report.c_str(), "r")) {
    if (std::fscanf(f, "%ld", &cost.peakKiB) != 1) cost.ok = false;
    std::fclose(f);
  }
  return cost;
}

// --measure REPORT PROGRAM ARGS...: runs PROGRAM with stdout to /dev/null, writes its peak.
int Measure(char** argv) { return kelvane::bench::RunAndReportPeak(argv[2], nullptr, argv + 3); }

void ReportPeak(benchmark::State& state, const ChildCost& cost, const ChildCost& idle,
                const std::string& file = BigVault()) {
  const double fileMiB = static_cast<double>(FileSize(file)) / (1 << 20);
  state.counters["file_MiB"] = fileMiB;
  state.counters["peak_MiB"] = static_cast<double>(cost.peakKiB) / 1024;
  state.counters["idle_MiB"] = static_cast<double>(idle.peakKiB) / 1024;
  state.counters["peak_per_file"] = static_cast<double>(cost.peakKiB) / 1024 / fileMiB;
  state.counters["vault_peak_per_file"] = static_cast<double>(cost.peakKiB - idle.peakKiB) / 1024 / fileMiB;
}

// A fresh process that opens the vault: its peak memory, against one that only starts.
void BM_VaultOpenPeakMemory(benchmark::State& state) {
  const std::string& file = BigVault(FormatOf(state));
  ChildCost cost, idle;
  for (auto _ : state) {
    cost = RunChild({g_self, "--open-vault", file});
    idle = RunChild({g_self, "--new-vault"});
    state.SetIterationTime(cost.seconds);
  }
  if (!cost.ok || !idle.ok) state.SkipWithError("the measuring child failed");
  ReportPeak(state, cost, idle, file);
}
BENCHMARK(BM_VaultOpenPeakMemory)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

#ifdef KELVANE_CLI
void BM_CliExportJson(benchmark::State& state) {
  const std::string& file = BigVault();
  ChildCost cost, idle;
  for (auto _ : state) {
    cost = RunChild({KELVANE_CLI, "export", file});
    idle = RunChild({KELVANE_CLI, "--help"});
    state.SetIterationTime(cost.seconds);
  }
  if (!cost.ok) state.SkipWithError("kelvane-cli export failed");
  ReportPeak(state, cost, idle);
}
BENCHMARK(BM_CliExportJson)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// kelvane-cli import of the large vault's export into an empty vault: its peak memory against
// the size of the export it reads (at most three times that).
void BM_CliImportJson(benchmark::State& state) {
  const std::string input = Folder() + "/big.json", target = Folder() + "/imported.kvl";
  if (!RunChild({KELVANE_CLI, "export", BigVault(), "--output", input}).ok) {
    state.SkipWithError("kelvane-cli export failed");
    return;
  }
  ChildCost cost;
  for (auto _ : state) {
    state.PauseTiming();
    VaultDocument().SaveToFile(target);
    state.ResumeTiming();
    cost = RunChild({KELVANE_CLI, "import", target, "--json", input});
    state.SetIterationTime(cost.seconds);
  }
  if (!cost.ok) state.SkipWithError("kelvane-cli import failed");
  const double inputMiB = static_cast<double>(FileSize(input)) / (1 << 20);
  state.counters["input_MiB"] = inputMiB;
  state.counters["peak_MiB"] = static_cast<double>(cost.peakKiB) / 1024;
  state.counters["peak_per_input"] = static_cast<double>(cost.peakKiB) / 1024 / inputMiB;
}
BENCHMARK(BM_CliImportJson)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  g_self = std::filesystem::canonical("/proc/self/exe").string();
  // The measuring children.
  if (argc >= 4 && std::string(argv[1]) == "--measure") return Measure(argv);
  if (argc == 3 && std::string(argv[1]) == "--open-vault") {
    VaultDocument vault;
    OpenVault(vault, argv[2]);
    return vault.passwordEntries.RecordCount() > 0 ? 0 : 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--new-vault") {
    VaultDocument vault;
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
  return 0;
}
