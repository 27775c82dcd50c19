// Import of a KeePass XML export of 10,000 entries: in the core (read, fit, add to the tables),
// and as the user runs it, kelvane-cli import --from keepass-xml with its save. And the peak
// memory of kelvane-cli importing deeply nested groups and folders, which grows with the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "interchange/import_formats.h"
#include "interchange/vault_import.h"
#include "nested_imports.h"
#include "storage/vault_document.h"

extern char** environ;

namespace kelvane {
namespace {

// 10,000 entries in 100 groups two deep, each with a URL, notes and two custom attributes, and an
// old version of each in its history, as a real export has.
const std::string& KeePassExport() {
  static const std::string text = [] {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KeePassFile><Meta><RecycleBinUUID>AAAAAAAAAAAAAAAAAAAAbw==</RecycleBinUUID></Meta>"
                      "<Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>\n";
    int entry = 0;
    for (int top = 0; top < 10; ++top) {
      xml += "<Group><UUID>T" + std::to_string(top) + "</UUID><Name>Group " + std::to_string(top) + "</Name>\n";
      for (int sub = 0; sub < 10; ++sub) {
        xml += "<Group><UUID>S" + std::to_string(sub) + "</UUID><Name>Sub " + std::to_string(sub) + "</Name>\n";
        for (int n = 0; n < 100; ++n, ++entry) {
          const std::string e = std::to_string(entry);
          xml += "<Entry><UUID>E" + e + "</UUID><Times><Expires>False</Expires></Times>"
                 "<String><Key>Title</Key><Value>Entry " + e + " Caf\xC3\xA9</Value></String>"
                 "<String><Key>UserName</Key><Value>user" + e + "@example.com</Value></String>"
                 "<String><Key>Password</Key><Value ProtectInMemory=\"True\">p4ss-" + e + "-w0rd</Value></String>"
                 "<String><Key>URL</Key><Value>https://site" + e + ".example.com/login</Value></String>"
                 "<String><Key>Notes</Key><Value>First line of " + e + "\nsecond line</Value></String>"
                 "<String><Key>Customer number</Key><Value>C-" + e + "</Value></String>"
                 "<String><Key>Security question</Key><Value>Name of the first pet?</Value></String>"
                 "<History><Entry><String><Key>Password</Key><Value>old-" + e + "</Value></String></Entry></History>"
                 "</Entry>\n";
        }
        xml += "</Group>\n";
      }
      xml += "</Group>\n";
    }
    xml += "</Group></Root></KeePassFile>\n";
    return xml;
  }();
  return text;
}

void BM_ImportKeePassXml(benchmark::State& state) {
  for (auto _ : state) {
    VaultDocument vault;
    const interchange::ImportReport report =
        interchange::ImportEntries(interchange::ReadKeePassXml(KeePassExport()), vault, {});
    if (report.imported != 10000) state.SkipWithError("not every entry was imported");
    state.PauseTiming();
    vault.DropChanges();
    state.ResumeTiming();
  }
  state.counters["entries"] = 10000;
}
BENCHMARK(BM_ImportKeePassXml)->Unit(benchmark::kMillisecond);

#ifdef KELVANE_CLI
// Runs a program with its output dropped: its peak resident memory in kB, or -1 when it failed.
long RunQuietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int status = -1;
  struct rusage usage {};
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    ::wait4(pid, &status, 0, &usage);
  posix_spawn_file_actions_destroy(&actions);
  return status == 0 ? usage.ru_maxrss : -1;
}

// The whole command: start, read, import and save, into a vault without master password so that
// the deliberate cost of the key derivation does not hide the import's.
void BM_CliImportKeePassXml(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kelvane-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string input = folder / "export.xml", vault = folder / "v.kvl";
  std::ofstream(input, std::ios::binary) << KeePassExport();
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(vault);
    std::filesystem::remove(folder / "v.~kv");
    ok = ok && RunQuietly({KELVANE_CLI, "db-create", vault, "--no-password"}) >= 0;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    ok = ok && RunQuietly({KELVANE_CLI, "import", vault, "--from", "keepass-xml", input}) >= 0;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (!ok) state.SkipWithError("kelvane-cli failed");
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CliImportKeePassXml)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// kelvane-cli import of a generated file into a new vault; the counters give the file's size and
// the process's peak resident memory, both in kB.
void CliImportPeakMemory(benchmark::State& state, const char* format, const std::string& text) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kelvane-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string input = folder / "export", vault = folder / "v.kvl";
  std::ofstream(input, std::ios::binary) << text;
  long peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(vault);
    std::filesystem::remove(folder / "v.~kv");
    RunQuietly({KELVANE_CLI, "db-create", vault, "--no-password"});
    state.ResumeTiming();
    peak = RunQuietly({KELVANE_CLI, "import", vault, "--from", format, input});
    if (peak < 0) state.SkipWithError("kelvane-cli failed");
  }
  state.counters["file_kB"] = static_cast<double>(text.size()) / 1024;
  state.counters["peak_rss_kB"] = static_cast<double>(peak);
  std::filesystem::remove_all(folder);
}

void BM_CliImportNestedGroupsPeakMemory(benchmark::State& state) {
  CliImportPeakMemory(state, "keepass-xml", test::NestedKeePassXml(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CliImportNestedGroupsPeakMemory)->Arg(2500)->Arg(5000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CliImportDeepFolderPeakMemory(benchmark::State& state) {
  CliImportPeakMemory(state, "bitwarden-json",
                      test::DeepBitwardenJson(static_cast<int>(state.range(0)), 2000));
}
BENCHMARK(BM_CliImportDeepFolderPeakMemory)->Arg(50)->Arg(200)->Arg(800)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace kelvane
