// The printed listings of a large vault, written to a PDF file: the time from the command's
// start (feed, layout, painting) to the finished file.
#include <QApplication>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <string>

#include "reports/print_listing.h"
#include "storage/field.h"
#include "storage/vault_document.h"

namespace {

using kelvane::ClientDataSet;

// Fills a vault with made-up categories, passwords and cards, then prints one of its two listings
// to a PDF again and again. FillVault sends each record through Add, categories ahead of the
// entries that refer to them, and merges the change logs last. BM_Listing does this once before
// timing, so the loop covers only printer setup and rendering. The vault holds both kinds of
// entries whichever listing is printed.
void Add(ClientDataSet& table, std::initializer_list<std::pair<const char*, std::string>> fields) {
  table.Append();
  for (const auto& [name, text] : fields) table.FieldByName(name).SetAsString(text);
  table.Post();
}

// Forty categories (some nested), entries with every field filled and two lines of notes; one in
// twenty has no category.
void FillVault(kelvane::VaultDocument& vault, int entries) {
  const int categories = 40;
  // Both tables get the same IDs, so one category number serves a password and a card alike.
  for (auto* table : {&vault.passwordCategories, &vault.cardCategories}) {
    for (int c = 0; c < categories; ++c) {
      // IDs run from 2 to 41. As 17 and 40 share no factor, the 40 names are all different but out
      // of order: 0, 17, 34, 11. The first ten categories are at the top with parent 0, the others
      // one level below: c = 23 has ID 25 and parent 5, the record made at c = 3.
      Add(*table, {{"ID", std::to_string(c + 2)},
                   {"Description", "Category " + std::to_string((c * 17) % categories)},
                   {"Parent", c < 10 ? "0" : std::to_string(c % 10 + 2)}});
    }
  }
  for (int i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    // Entry 21 goes to category 23, entry 20 to none. Multiples of 20 are taken out first, so IDs
    // 2 and 22 get no entries of their own.
    const std::string category = i % 20 == 0 ? "0" : std::to_string(i % categories + 2);
    const std::string notes = "Security question: first school was Elm Street " + n +
                              "\r\nChanged after the breach notice; recovery codes are in the safe.";
    Add(vault.passwordEntries, {{"Description", "Web shop account " + n},
                                {"Password", "Xq7!pR2#vL9$" + n},
                                {"CustomerID", "C-" + n},
                                {"LastAccessed", "2024-05-17"},
                                {"URL", "https://shop" + n + ".example.com/account/login"},
                                {"User1", "Pet: Rex"},
                                {"User2", "PIN 4711"},
                                {"Account", "user" + n + "@mail.example"},
                                {"Category", category},
                                {"Notes", notes}});
    // The remainder keeps the last group and the Pin at four digits, 1000 to 9999; entry 9000
    // would start again at 1000.
    Add(vault.cardEntries, {{"Number", "4111 1111 1111 " + std::to_string(1000 + i % 9000)},
                            {"Expiration", "09/27"},
                            {"Description", "Card " + n},
                            {"CustSvcPhone", "800-555-0100"},
                            {"User1", "Limit 5000"},
                            {"User2", "Joint"},
                            {"Notes", notes},
                            {"Pin", std::to_string(1000 + i % 9000)},
                            {"Category", category}});
  }
  for (auto* table : vault.Tables()) table->MergeChangeLog();
}

void BM_Listing(benchmark::State& state, kelvane::ListingKind kind) {
  // Declared before the vault, so the directory is removed only after the vault is destroyed.
  QTemporaryDir dir;
  kelvane::VaultDocument vault;
  vault.SetFileName(dir.filePath("vault.kvl").toStdString());
  FillVault(vault, static_cast<int>(state.range(0)));
  const QString pdf = dir.filePath("listing.pdf");
  for (auto _ : state) {
    // A new printer for each pass, destroyed at the end of the pass and so within the timing. Each
    // pass writes to the same file name.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    kelvane::SetUpListingPrinter(printer);
    kelvane::RenderListing(kind, printer, vault);
  }
  // Read after the loop, so it is the size of the last PDF: 512,000 bytes show as 500.
  state.counters["pdf_kB"] = static_cast<double>(QFileInfo(pdf).size()) / 1024.0;
}

// The argument is the number of entries of each kind: 2,000 passwords and 2,000 cards.
BENCHMARK_CAPTURE(BM_Listing, passwords, kelvane::ListingKind::Passwords)
    ->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Listing, cards, kelvane::ListingKind::CreditCards)
    ->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication, which chooses the platform while it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);  // fonts and printing need it
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
