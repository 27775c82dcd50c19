/*
 * Lists the reused, weak and old passwords of the vault and opens the entry picked from the list.
 * Each check copies what it needs on the dialog's thread, analyses the copy on a worker thread and
 * sends the findings back through the event queue, where they fill the tree. A run number tells a
 * current result from one that a newer check has replaced. Opening an entry ends with a new check,
 * since its properties may have changed. The worker must be stopped before the dialog goes away or
 * starts another check.
 */
#include "ui/main/password_health_dialog.h"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "storage/day_number.h"
#include "storage/text_codec.h"
#include "storage/vault_document.h"
#include "ui/common/help_viewer.h"
#include "ui/main/command_prompts.h"
#include "ui/main/main_window.h"

namespace kelvane {
namespace {

// Where an entry's item keeps the entry it names.
constexpr int kTableRole = Qt::UserRole;
// Only items that stand for an entry carry this value. Its absence marks a heading, which cannot
// be opened.
constexpr int kRowRole = Qt::UserRole + 1;

QString FromVault(std::string_view bytes) { return QString::fromStdString(std::string(bytes)); }

// The caller supplies both forms. Only a count of 1 takes the singular, so 0 gives "0 groups" and
// 1 gives "1 group".
QString Counted(std::size_t count, const QString& one, const QString& many) {
  return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

// Category paths ("Web/Mail") of one category table, read once for the findings shown.
class CategoryPaths {
 public:
  // Reads through a cursor of its own, so the category table's current record does not move. If
  // one of the three fields is missing, the loop does not run and every path comes out empty. Of
  // two records with the same ID the first is kept.
  explicit CategoryPaths(LocalDataSet& categories) {
    ClientDataSet all;
    all.CloneCursor(categories);
    const DataField* id = all.FindField("ID");
    const DataField* description = all.FindField("Description");
    const DataField* parent = all.FindField("Parent");
    for (int p = 0; id && description && parent && p < all.RecordCount(); ++p) {
      nodes_.emplace(all.ValueAt(p, id->Index()).AsInteger(),
                     Node{FromVault(all.ValueAt(p, description->Index()).AsText()),
                          all.ValueAt(p, parent->Index()).AsInteger()});
    }
  }

  // Empty for no category; a chain of parents that loops or breaks ends the path there.
  QString Path(int id) const {
    QStringList parts;
    std::unordered_set<int> seen;
    // Climbs from the category to its ancestors, putting each name in front. With 7 "Mail" under 3
    // "Web", and 3 under an ID not in the table, the parts grow from "Mail" to "Web/Mail" and the
    // climb ends. If 3 had 7 as its parent, the second visit to 7 would fail to insert into seen
    // and end it as well.
    for (auto node = nodes_.find(id); node != nodes_.end() && seen.insert(node->first).second;
         node = nodes_.find(node->second.parent)) {
      parts.prepend(node->second.description);
    }
    return parts.join(QLatin1Char('/'));
  }

 private:
  struct Node {
    QString description;
    int parent;
  };
  std::unordered_map<int, Node> nodes_;
};

}  // namespace

PasswordHealthDialog::PasswordHealthDialog(MainWindow& window, VaultDocument& document)
    : QDialog(&window), window_(window), document_(document) {
  setObjectName(QStringLiteral("frmPasswordHealth"));
  setWindowTitle(tr("Password Health"));

  summaryLabel = new QLabel(this);
  summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
  summaryLabel->setWordWrap(true);
  findingsTree = new QTreeWidget(this);
  findingsTree->setObjectName(QStringLiteral("findingsTree"));
  findingsTree->setAccessibleName(tr("Reused, weak and old passwords"));
  findingsTree->setHeaderLabels({tr("Entry"), tr("Category"), tr("Why")});
  findingsTree->setUniformRowHeights(true);
  const int character = fontMetrics().averageCharWidth();
  findingsTree->setMinimumSize(character * 80, fontMetrics().height() * 18);
  findingsTree->header()->resizeSection(0, character * 30);
  findingsTree->header()->resizeSection(1, character * 20);

  openButton = new QPushButton(tr("&Open"), this);
  openButton->setObjectName(QStringLiteral("openButton"));
  refreshButton = new QPushButton(tr("&Refresh"), this);
  refreshButton->setObjectName(QStringLiteral("refreshButton"));
  closeButton = new QPushButton(tr("&Close"), this);
  closeButton->setObjectName(QStringLiteral("closeButton"));
  helpButton = new QPushButton(tr("&Help"), this);
  helpButton->setObjectName(QStringLiteral("helpButton"));
  // Enter in the tree opens the entry; no button may take it as the dialog's default as well.
  for (QPushButton* button : {openButton, refreshButton, closeButton, helpButton}) button->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(openButton);
  buttons->addWidget(refreshButton);
  buttons->addStretch();
  buttons->addWidget(closeButton);
  buttons->addWidget(helpButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summaryLabel);
  layout->addWidget(findingsTree, 1);
  layout->addLayout(buttons);

  connect(findingsTree, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { RunCommand(this, [&] { OpenEntry(item); }); });
  // Open is available only on an entry, not on a heading or when the tree has no current item.
  connect(findingsTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    openButton->setEnabled(item && item->data(0, kRowRole).isValid());
  });
  connect(openButton, &QPushButton::clicked, this,
          [this] { RunCommand(this, [this] { OpenEntry(findingsTree->currentItem()); }); });
  connect(refreshButton, &QPushButton::clicked, this, [this] { RunCommand(this, [this] { Refresh(); }); });
  connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpButton, &QPushButton::clicked, this, [] { ShowHelpTopic(HelpPasswordHealth); });
  openButton->setEnabled(false);
}

// The worker's code holds a pointer to this dialog, so the thread has to end before the members
// are destroyed.
PasswordHealthDialog::~PasswordHealthDialog() { StopChecking(); }

// Every showing starts a new check, as hiding empties the tree.
void PasswordHealthDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  findingsTree->setFocus();
  RunCommand(this, [this] { Refresh(); });
}

void PasswordHealthDialog::hideEvent(QHideEvent* event) {
  StopChecking();
  // Nothing of the vault stays behind in a hidden dialog (the vault may be locked next).
  findingsTree->clear();
  QDialog::hideEvent(event);
}

// Can be called at any time: before the first check and after a join the thread is not joinable,
// and only the flag is reset. Otherwise the caller waits here until the analysis has noticed the
// request and returned.
void PasswordHealthDialog::StopChecking() {
  if (worker_.joinable()) {
    worker_.request_stop();
    worker_.join();
  }
  checking_ = false;
}

void PasswordHealthDialog::Refresh() {
  StopChecking();
  findingsTree->clear();
  openButton->setEnabled(false);
  // Copies of what the analysis reads, taken here on the tables' thread; the second cursors see
  // every entry, whatever category the lists show.
  std::shared_ptr<const HealthInput> input;
  {
    // The cursors live only in this block. From here on the worker reads the HealthInput alone,
    // which the shared pointer keeps alive for as long as the thread's function needs it.
    ClientDataSet passwords, cards;
    passwords.CloneCursor(document_.passwordEntries);
    cards.CloneCursor(document_.cardEntries);
    input = std::make_shared<const HealthInput>(passwords, cards);
    summaryLabel->setText(tr("Checking %1 and %2...")
                              .arg(Counted(passwords.RecordCount(), tr("password entry"), tr("password entries")),
                                   Counted(cards.RecordCount(), tr("card entry"), tr("card entries"))));
  }
  const std::int32_t today = TodayDayNumber();
  // Marks this check as the current one; results carrying a lower number are out of date.
  const unsigned run = ++run_;
  checking_ = true;
  worker_ = std::jthread([this, input, today, run](const std::stop_token& stop) {
    PasswordHealth health = AnalyzePasswordHealth(*input, today, stop);
    // A stopped analysis delivers nothing.
    if (stop.stop_requested()) return;
    // Delivered on the dialog's thread; dropped when the dialog is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, health = std::move(health), run] {
          // A result may already be in the queue when a new check starts, beyond the reach of the
          // stop request. If run 4 has queued its findings and Refresh then makes run_ 5, they are
          // dropped here and checking_ stays set for run 5.
          if (run != run_) return;
          checking_ = false;
          ShowFindings(health);
        },
        Qt::QueuedConnection);
  });
}

// Adds to the tree without clearing it, relying on Refresh having emptied it when the check began.
// The three headings are added even when their count is 0.
void PasswordHealthDialog::ShowFindings(const PasswordHealth& health) {
  const CategoryPaths passwordPaths(document_.passwordCategories), cardPaths(document_.cardCategories);
  const auto addEntry = [&](QTreeWidgetItem* parent, const HealthEntry& entry, const QString& why) {
    const bool card = entry.table == HealthTable::Cards;
    auto* item = new QTreeWidgetItem(
        parent, {FromVault(entry.description), (card ? cardPaths : passwordPaths).Path(entry.category), why});
    // The table and row together identify the entry. OpenEntry reads them back with the matching
    // toInt and toUInt.
    item->setData(0, kTableRole, static_cast<int>(entry.table));
    item->setData(0, kRowRole, static_cast<uint>(entry.row));
  };
  const auto addGroup = [&](const QString& text) {
    auto* group = new QTreeWidgetItem(findingsTree, {text});
    // Takes effect only on an item already in a tree, so it must follow the construction with a
    // parent.
    group->setFirstColumnSpanned(true);
    return group;
  };

  QTreeWidgetItem* reused = addGroup(tr("Reused passwords: %1").arg(Counted(health.reused.size(), tr("group"), tr("groups"))));
  for (const SharedSecret& shared : health.reused) {
    const bool cards = shared.table == HealthTable::Cards;
    auto* group = new QTreeWidgetItem(
        reused, {cards ? tr("One PIN on %1").arg(Counted(shared.entries.size(), tr("card entry"), tr("card entries")))
                       : tr("One password in %1")
                             .arg(Counted(shared.entries.size(), tr("password entry"), tr("password entries")))});
    group->setFirstColumnSpanned(true);
    // The reason column stays empty, because the heading above already says what the entries
    // share.
    for (const HealthEntry& entry : shared.entries) addEntry(group, entry, {});
  }
  QTreeWidgetItem* weak =
      addGroup(tr("Weak passwords: %1").arg(Counted(health.weak.size(), tr("entry"), tr("entries"))));
  for (const WeakPassword& w : health.weak) {
    // Too short wins over the estimate as the reason given. An estimate of 19.6 bits is shown as
    // 2^20 tries.
    addEntry(weak, w.entry,
             w.tooShort ? tr("shorter than %1 characters").arg(kWeakPasswordLength)
                        : tr("guessed in about 2^%1 tries").arg(std::lround(w.bits)));
  }
  QTreeWidgetItem* old = addGroup(tr("Old passwords: %1").arg(Counted(health.old.size(), tr("entry"), tr("entries"))));
  for (const OldPassword& o : health.old) {
    addEntry(old, o.entry, tr("last accessed %1").arg(QString::fromStdString(FormatDayNumber(o.lastAccessed))));
  }
  findingsTree->expandAll();
  summaryLabel->setText(health.reused.empty() && health.weak.empty() && health.old.empty()
                            ? tr("No password is reused, weak or old.")
                            : tr("Double-click an entry, or select it and press Enter, to open its properties."));
  // Sent last, when the tree and the summary are complete.
  emit FindingsShown();
}

void PasswordHealthDialog::OpenEntry(QTreeWidgetItem* item) {
  if (!item || !item->data(0, kRowRole).isValid()) return;
  // Table and row are copied out of the item first, as a refresh deletes the tree's items.
  const bool card = static_cast<HealthTable>(item->data(0, kTableRole).toInt()) == HealthTable::Cards;
  const auto row = static_cast<RowId>(item->data(0, kRowRole).toUInt());
  // The tab first: the tree then shows the categories the entry's node is among.
  window_.tabBar->setCurrentIndex(card ? 1 : 0);
  // The findings come from a copy, so the entry may have been deleted since the check.
  if (!document_.SelectEntry(card ? document_.cardEntries : document_.passwordEntries, row)) {
    ShowPlainMessage(this, tr("This entry is no longer in the vault."));
  } else {
    // The properties command works on the current entry, which SelectEntry has just set.
    window_.propertiesAction->trigger();
  }
  // Done in both cases: a missing entry leaves the list, and an edited one is judged again. The
  // item pointer is no longer valid after this.
  Refresh();
}

}  // namespace kelvane
