// The page match over 100,000 password entries: the browser's page against every entry's URL
// when none belongs to it (the whole scan, as at each showing of the window on an unknown site).
#include <cstdio>

#include <benchmark/benchmark.h>

#include "storage/vault_document.h"
#include "ui/main/web_site_commands.h"

namespace kelvane {
namespace {

constexpr int kEntries = 100000;

VaultDocument& Vault() {
  static VaultDocument* doc = [] {
    auto* d = new VaultDocument();
    d->SetFileName("/dev/null/unsaved.kvl");  // never written: the program ends with the process
    ClientDataSet& t = d->passwordEntries;
    char buf[64];
    for (int i = 0; i < kEntries; ++i) {
      t.Append();
      std::snprintf(buf, sizeof buf, "Site number %06d", i);
      t.FieldByName("Description").SetAsString(buf);
      // Typed the ways users type them: with and without a scheme, some with a port.
      if (i % 3 == 0) std::snprintf(buf, sizeof buf, "https://www.site%d.example.com/login", i);
      else if (i % 3 == 1) std::snprintf(buf, sizeof buf, "site%d.example.org", i);
      else std::snprintf(buf, sizeof buf, "http://host%d.example.net:8080/", i);
      t.FieldByName("URL").SetAsString(buf);
      t.Post();
    }
    return d;
  }();
  return *doc;
}

void BM_PageMatchUnknownSite(benchmark::State& state) {
  VaultDocument& doc = Vault();
  const std::optional<WebPage> page = WebPage::Parse("https://www.bank.example/account?id=1");
  for (auto _ : state) benchmark::DoNotOptimize(SelectEntryForPage(doc, *page));
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PageMatchUnknownSite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane

BENCHMARK_MAIN();
