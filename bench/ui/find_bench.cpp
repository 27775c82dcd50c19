// Find over a list of 100,000 password entries: the row scan alone, and the whole Find again
// command (which searches from the current row to the end, then goes back to the first row).
#include <cstdio>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QCheckBox>
#include <benchmark/benchmark.h>

#include "platform/user_prompts.h"
#include "shell/settings.h"
#include "storage/dataset.h"
#include "storage/day_number.h"
#include "storage/vault_document.h"
#include "ui/main/entry_commands.h"
#include "ui/main/entry_search.h"
#include "ui/main/find_dialog.h"
#include "ui/main/main_window.h"

namespace kelvane {
namespace {

// Two benchmarks look for a text that none of the generated fields contains, so no match cuts a
// search short. Both use the table that Vault() fills on its first call. One calls FindInEntries
// directly; the other presses Find again in a real MainWindow, with QuietPrompts standing in for
// message boxes. main creates the QApplication before either runs, since widgets can't exist
// without it.
constexpr int kEntries = 100000;

// Answers every question at once, as the user would with OK.
class QuietPrompts final : public UserPrompts {
 public:
  // A real message box would hold the timed loop until somebody closed it.
  MsgResult Message(QWidget*, const QString&, const QString&, MsgIcon, MsgButtons) override { return MsgResult::OK; }
  QString OpenFileName(QWidget*, const QString&, const QString&, const QString&, QString*) override { return {}; }
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&, QString*) override {
    return {};
  }
  bool PrintDialog(QWidget*, QPrinter&) override { return false; }
  // Zero is QDialog::Rejected, as if the dialog had been cancelled.
  int Exec(QDialog&) override { return 0; }
  void Beep() override {}
};

// One document with kEntries password entries, made once.
VaultDocument& Vault() {
  // The lambda runs on the first call only. The document is never deleted, so no destructor of it
  // runs at exit, after the QApplication has gone.
  static VaultDocument* doc = [] {
    auto* d = new VaultDocument();
    d->SetFileName("/dev/null/unsaved.kvl");  // never written: the program ends with the process
    ClientDataSet& t = d->passwordEntries;
    const std::int32_t today = TodayDayNumber();
    char buf[64];
    for (int i = 0; i < kEntries; ++i) {
      t.Append();
      std::snprintf(buf, sizeof buf, "Site number %06d", i);
      t.FieldByName("Description").SetAsString(buf);
      std::snprintf(buf, sizeof buf, "user%d@example.com", i);
      t.FieldByName("Account").SetAsString(buf);
      // The unsigned product wraps modulo 2^32, and the odd factor keeps it different for each
      // row: row 0 gets Pw00000000!q, row 1 Pw9e3779b1!q.
      std::snprintf(buf, sizeof buf, "Pw%08x!q", static_cast<unsigned>(i) * 2654435761u);
      t.FieldByName("Password").SetAsString(buf);
      std::snprintf(buf, sizeof buf, "https://www.site%d.example.com/login", i);
      t.FieldByName("URL").SetAsString(buf);
      t.FieldByName("User1").SetAsString("first user field");
      t.FieldByName("User2").SetAsString("second user field");
      std::snprintf(buf, sizeof buf, "C-%d", i);
      t.FieldByName("CustomerID").SetAsString(buf);
      // Dates run from today back to 3,649 days ago and then start over: row 3650 has today's date
      // again.
      t.FieldByName("LastAccessed").SetAsInteger(today - i % 3650);
      t.FieldByName("Notes").SetAsString("Some notes about this account, kept for later.");
      t.Post();
    }
    t.MergeChangeLog();
    return d;
  }();
  return *doc;
}

void BM_FindInEntries(benchmark::State& state) {
  const ClientDataSet& table = Vault().passwordEntries;
  const bool matchCase = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindInEntries(table, 0, "not in any field", matchCase));
  }
  // Every pass covers the whole table, so the rate is in rows per second: 20 ms a pass would show
  // as 5 million.
  state.SetItemsProcessed(state.iterations() * table.RecordCount());
}
BENCHMARK(BM_FindInEntries)->ArgName("match_case")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindAgainCommand(benchmark::State& state) {
  VaultDocument& doc = Vault();
  Settings settings;
  QuietPrompts prompts;
  // Installed before the window exists and taken back after the inner block has destroyed it, so
  // the window never outlives its prompts, and no pointer to this local object remains.
  SetPrompts(&prompts);
  {
    MainWindow window(&doc, settings);
    auto* commands = window.findChild<EntryCommands*>();
    // The search text and the case option are put straight into the finder's widgets, without
    // showing the dialog.
    commands->Finder()->findTextEdit->setText(QStringLiteral("not in any field"));
    commands->Finder()->matchCaseCheckBox->setChecked(false);
    // Starts the first pass at the top, whatever row was current in the shared table.
    doc.passwordEntries.First();
    for (auto _ : state) commands->MenuFindAgain();
    state.SetItemsProcessed(state.iterations() * doc.passwordEntries.RecordCount());
  }
  SetPrompts(nullptr);
}
BENCHMARK(BM_FindAgainCommand)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane

int main(int argc, char** argv) {
  // Must be set before the QApplication is constructed, which is when Qt picks its platform
  // plugin; offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so a mistyped one is still there and ends
  // the run with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
