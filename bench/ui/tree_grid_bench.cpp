// The category tree and the password list over a large vault: 100,000 password entries in 2,000
// categories. Rebuilding the tree, switching the selected category, sorting by a title click,
// scrolling the list, and the search box's filter as the user types.
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include "shell/settings.h"
#include "storage/data_source.h"
#include "storage/local_dataset.h"
#include "storage/vault_tables.h"
#include "ui/common/grey_image_list.h"
#include "ui/main/category_tree.h"
#include "ui/main/entry_grids.h"
#include "ui/main/list_grid.h"
#include "ui/main/list_model.h"
#include "ui/main/list_search.h"

namespace kelvane {
namespace {

constexpr int kEntries = 100'000;
constexpr int kCategories = 2'000;

std::string RandomText(std::mt19937& rng, int min, int max) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ";
  std::uniform_int_distribution<int> length(min, max), letter(0, sizeof letters - 2);
  std::string s(static_cast<std::size_t>(length(rng)), ' ');
  for (char& c : s) c = letters[letter(rng)];
  return s;
}

// A vault of the size above, shown by a tree and a password list.
class LargeVault final : public CategoryTreeHost {
 public:
  LargeVault() {
    std::mt19937 rng(20261215);
    DefineCategoryFields(cats.FieldItems());
    DefinePasswordFields(pwd.FieldItems());
    cats.Restructure();
    pwd.Restructure();
    // IDs 2..2001; each category hangs under the root or under an earlier one, up to a few levels.
    for (int i = 0; i < kCategories; ++i) {
      const int id = i + 2;
      const int parent = i < 100 ? 0 : 2 + static_cast<int>(rng() % static_cast<unsigned>(i));
      cats.Append();
      cats.FieldByName("ID").SetAsInteger(id);
      cats.FieldByName("Description").SetAsString(RandomText(rng, 4, 20));
      cats.FieldByName("Parent").SetAsInteger(parent);
      cats.Post();
    }
    for (int i = 0; i < kEntries; ++i) {
      pwd.Append();
      pwd.FieldByName("Description").SetAsString(RandomText(rng, 6, 30));
      pwd.FieldByName("Account").SetAsString(RandomText(rng, 5, 15));
      pwd.FieldByName("Password").SetAsString(RandomText(rng, 8, 16));
      if (rng() % 3 == 0) pwd.FieldByName("URL").SetAsString("https://" + RandomText(rng, 5, 12) + ".example");
      // One in ten without a category.
      pwd.FieldByName("Category").SetAsInteger(rng() % 10 == 0 ? 0 : static_cast<int>(rng() % kCategories) + 2);
      pwd.Post();
    }
    cats.MergeChangeLog();
    pwd.MergeChangeLog();
    for (int i = 0; i < 4; ++i) smallImages.Add(QImage(16, 16, QImage::Format_ARGB32));
    tree = std::make_unique<CategoryTree>(settings);
    tree->SetHost(this);
    tree->resize(200, 400);
    grid = std::make_unique<ListGrid>();
    SetupPasswordGrid(*grid, passwordSource, smallImages, settings);
    grid->resize(600, 400);
    grid->show();
    tree->show();
    QApplication::processEvents();
  }

  int TabIndex() const override { return 0; }
  QString TabCaption() const override { return QStringLiteral("Passwords"); }
  QString ItemNoun() const override { return QStringLiteral("password"); }
  ClientDataSet* EntryTable() const override { return const_cast<LocalDataSet*>(&pwd); }
  ClientDataSet* CategoryTable() const override { return const_cast<LocalDataSet*>(&cats); }

  LocalDataSet cats, pwd;
  DataSetSource categorySource{&cats}, passwordSource{&pwd};
  Settings settings;
  ImageList smallImages;
  std::unique_ptr<CategoryTree> tree;
  std::unique_ptr<ListGrid> grid;
};

LargeVault& Vault() {
  static LargeVault* vault = new LargeVault;  // kept until the process ends
  return *vault;
}

void BM_TreeRebuild(benchmark::State& state) {
  LargeVault& v = Vault();
  for (auto _ : state) {
    v.tree->RebuildCategoryTree();
    benchmark::DoNotOptimize(v.tree->topLevelItemCount());
  }
  state.counters["nodes"] = kCategories;
}
BENCHMARK(BM_TreeRebuild)->Unit(benchmark::kMillisecond);

// Selecting another category: the entry filter and the list's one refresh.
void BM_SwitchCategory(benchmark::State& state) {
  LargeVault& v = Vault();
  v.tree->RebuildCategoryTree();
  QTreeWidgetItem* nodes[] = {v.tree->FindNode(2), v.tree->FindNode(1500), v.tree->Root()};
  std::size_t i = 0;
  for (auto _ : state) {
    v.tree->setCurrentItem(nodes[i++ % 3]);
    benchmark::DoNotOptimize(v.grid->model()->rowCount());
  }
  v.tree->setCurrentItem(v.tree->Root());
}
BENCHMARK(BM_SwitchCategory)->Unit(benchmark::kMillisecond);

// A title click on the whole list: each click flips the direction and sorts all 100,000 rows.
void BM_SortByTitleClick(benchmark::State& state) {
  LargeVault& v = Vault();
  v.tree->setCurrentItem(v.tree->Root());
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    v.grid->TitleClick(column);
    benchmark::DoNotOptimize(v.grid->model()->rowCount());
  }
}
BENCHMARK(BM_SortByTitleClick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Scrolling the list by a page and painting what it shows.
void BM_ScrollAndPaint(benchmark::State& state) {
  LargeVault& v = Vault();
  v.tree->setCurrentItem(v.tree->Root());
  QScrollBar* bar = v.grid->verticalScrollBar();
  QImage image(v.grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  std::mt19937 rng(7);
  for (auto _ : state) {
    bar->setValue(static_cast<int>(rng() % static_cast<unsigned>(bar->maximum() + 1)));
    QPainter painter(&image);
    v.grid->viewport()->render(&painter);
  }
}
BENCHMARK(BM_ScrollAndPaint)->Unit(benchmark::kMillisecond);

// Reading a screenful (40 rows of 8 columns) of cell texts at random places from the model.
void BM_ModelPage(benchmark::State& state) {
  LargeVault& v = Vault();
  v.tree->setCurrentItem(v.tree->Root());
  const DataSetListModel& model = *v.grid->ListModel();
  std::mt19937 rng(11);
  for (auto _ : state) {
    const int top = static_cast<int>(rng() % static_cast<unsigned>(model.rowCount() - 40));
    for (int r = top; r < top + 40; ++r) {
      for (int c = 0; c < 8; ++c) benchmark::DoNotOptimize(v.grid->CellText(r, c));
    }
  }
}
BENCHMARK(BM_ModelPage)->Unit(benchmark::kMicrosecond);

// One keystroke in the search box over the whole list: the rows tested, ordered by the list's
// index and the list reloaded. The user types "qu", deletes it and types it again, so each text
// is a keystroke; the rows' folded texts are known from the keystrokes before.
void BM_SearchKeystroke(benchmark::State& state) {
  LargeVault& v = Vault();
  v.tree->setCurrentItem(v.tree->Root());
  v.grid->TitleClick(0);  // sorted by Description, as the list starts
  ListSearch search;
  search.SetTable(&v.pwd);
  search.SetText(QStringLiteral("q"));
  const QString keystrokes[] = {QStringLiteral("qu"), QStringLiteral("q"), QString(), QStringLiteral("q")};
  std::size_t i = 0;
  for (auto _ : state) {
    search.SetText(keystrokes[i++ % std::size(keystrokes)]);
    benchmark::DoNotOptimize(v.grid->model()->rowCount());
  }
  search.SetTable(nullptr);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The first keystroke, which folds every row's texts before it can compare them.
void BM_SearchFirstKeystroke(benchmark::State& state) {
  LargeVault& v = Vault();
  v.tree->setCurrentItem(v.tree->Root());
  for (auto _ : state) {
    ListSearch search;
    search.SetTable(&v.pwd);
    search.SetText(QStringLiteral("e"));
    benchmark::DoNotOptimize(v.grid->model()->rowCount());
    search.SetTable(nullptr);
  }
}
BENCHMARK(BM_SearchFirstKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
