/*
 * Moves an entry or a whole category under another category that the user picks in a tree dialog.
 * BindMoveToCategoryCommands adds one item to each of four menus and connects them to MoveEntry or
 * MoveCategory. Both open the dialog on the category table of the window, take the chosen id and
 * write it to a single field, and both leave the data alone on a cancel or an unchanged choice.
 * The id 0 stands for the root throughout. The menus and their delete items must be built before
 * the binding, because the new items are placed after them.
 */
#include "ui/main/move_to_category.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/name_order.h"
#include "platform/user_prompts.h"
#include "storage/dataset.h"
#include "storage/vault_document.h"
#include "ui/main/category_tree.h"
#include "ui/main/command_prompts.h"
#include "ui/main/hint.h"
#include "ui/main/list_model.h"
#include "ui/main/main_window.h"

namespace kelvane {

namespace {

constexpr int kIdRole = Qt::UserRole;

}  // namespace

// current is the id selected at the start; excluded is the id whose whole branch is left out.
// MoveEntry passes 0 for excluded, which rules out nothing, since records with id 0 are not taken
// in.
MoveToCategoryDialog::MoveToCategoryDialog(const ClientDataSet& categories, const QString& rootCaption, int current,
                                           int excluded, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("MoveToCategory"));
  setWindowTitle(QStringLiteral("Move to Category"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("&Category:"), this);
  layout->addWidget(label);
  tvCategories = new QTreeWidget(this);
  tvCategories->setObjectName(QStringLiteral("tvCategories"));
  tvCategories->setHeaderHidden(true);
  label->setBuddy(tvCategories);
  layout->addWidget(tvCategories);

  // The records under each parent, in the order of names, as the category tree has them.
  struct Record {
    int id;
    QString name;
  };
  std::vector<Record> records;
  // Parent id to positions in records. Positions stay valid while records grows, which pointers to
  // its elements would not.
  std::unordered_map<int, std::vector<std::size_t>> children;
  const DataField* id = categories.FindField("ID");
  const DataField* description = categories.FindField("Description");
  const DataField* parentField = categories.FindField("Parent");
  // With a field absent or the table inactive, the dialog still opens and offers the root alone.
  if (id && description && parentField && categories.Active()) {
    const std::vector<const Row*> rows = categories.NaturalRows();
    for (const Row* row : rows) {
      const FieldValue& parentValue = (*row)[parentField->Index()];
      const int recordId = (*row)[id->Index()].AsInteger();
      // An id of 0 would be taken for the root, and a record whose parent is not an integer has no
      // place in the tree; both are left out.
      if (!parentValue.IsInteger() || recordId == 0) continue;
      children[parentValue.AsInteger()].push_back(records.size());
      records.push_back({recordId, DisplayText((*row)[description->Index()].AsText())});
    }
  }
  for (auto& [parentId, list] : children) {
    // Categories with equal names keep the order of their records.
    std::stable_sort(list.begin(), list.end(),
                     [&](std::size_t a, std::size_t b) { return NameBefore(records[a].name, records[b].name); });
  }
  auto* root = new QTreeWidgetItem(tvCategories, QStringList{rootCaption});
  root->setData(0, kIdRole, 0);
  // Stays the root when current is 0 or is not found in the tree.
  QTreeWidgetItem* selected = root;
  // The ids from the root down to the node being filled; each id is pushed before its children are
  // added and popped afterwards.
  std::vector<int> path{0};
  const std::function<void(int, QTreeWidgetItem*)> addChildren = [&](int parentId, QTreeWidgetItem* node) {
    const auto found = children.find(parentId);
    if (found == children.end()) return;
    for (const std::size_t index : found->second) {
      const Record& record = records[index];
      // Skipping the excluded record also skips everything below it, so a category cannot be put
      // under itself or its own descendants. The path check ends loops in the data: if id 5
      // appears once under 0 and again under 5, the second finds 5 in the path and is dropped
      // instead of recursing forever.
      if (record.id == excluded || std::find(path.begin(), path.end(), record.id) != path.end()) continue;
      auto* child = new QTreeWidgetItem(node, QStringList{record.name});
      child->setData(0, kIdRole, record.id);
      if (record.id == current) selected = child;
      path.push_back(record.id);
      addChildren(record.id, child);
      path.pop_back();
    }
  };
  addChildren(0, root);
  tvCategories->expandAll();
  tvCategories->setCurrentItem(selected);
  connect(tvCategories, &QTreeWidget::itemActivated, this, &QDialog::accept);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Move"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(320, 360);
  tvCategories->setFocus();
}

std::optional<int> MoveToCategoryDialog::ChosenCategory() const {
  // No current node gives no value, which differs from 0, the choice of the root.
  const QTreeWidgetItem* node = tvCategories->currentItem();
  if (!node) return std::nullopt;
  return node->data(0, kIdRole).toInt();
}

namespace {

// The current entry of the tab shown goes under the category chosen.
void MoveEntry(MainWindow& window) {
  ClientDataSet* entries = window.EntryTable();
  ClientDataSet* categories = window.CategoryTable();
  if (!entries || !categories || !entries->Active() || entries->IsEmpty()) return;
  DataField* category = entries->FindField("Category");
  if (!category) return;
  MoveToCategoryDialog dialog(*categories, QStringLiteral("(no category)"), category->AsInteger(), 0, &window);
  if (Prompts().Exec(dialog) != QDialog::Accepted) return;
  const std::optional<int> chosen = dialog.ChosenCategory();
  // Choosing the category the entry already has ends here, before Edit, so nothing is posted.
  if (!chosen || *chosen == category->AsInteger()) return;
  entries->Edit();
  category->SetAsInteger(*chosen);
  entries->Post();
}

// The category selected in the tree goes under the one chosen, as one change; it stays selected.
void MoveCategory(MainWindow& window, VaultDocument& document) {
  const QTreeWidgetItem* node = window.categoryTree->currentItem();
  ClientDataSet* categories = window.CategoryTable();
  // A node without a parent is the top of the tree and not a category that can be moved.
  if (!node || !node->parent() || !categories || !categories->Active()) return;
  const int moved = CategoryTree::NodeData(node);
  // Makes the moved category the current record, from which its present parent is read next.
  if (!categories->Locate("ID", FieldValue::Integer(moved))) return;
  const int parent = categories->FieldByName("Parent").AsInteger();
  MoveToCategoryDialog dialog(*categories, QStringLiteral("(top level)"), parent, moved, &window);
  if (Prompts().Exec(dialog) != QDialog::Accepted) return;
  const std::optional<int> chosen = dialog.ChosenCategory();
  // Located a second time so that Edit works on the moved category, whatever record is current
  // after the dialog.
  if (!chosen || *chosen == parent || !categories->Locate("ID", FieldValue::Integer(moved))) return;
  document.PostAsOneChange([&] {
    categories->Edit();
    categories->FieldByName("Parent").SetAsInteger(*chosen);
    categories->Post();
  });
  window.RebuildCategoryTree();
  // The node is looked up by id, because the one read at the start was taken before the tree was
  // rebuilt.
  for (int index = 0; index < window.CategoryNodeCount(); ++index) {
    if (window.CategoryNodeData(index) == moved) window.SelectCategoryNode(index);
  }
}

QAction* AddMoveItem(QMenu* menu, QAction* after, const char* name, const QString& hint) {
  auto* action = new QAction(QStringLiteral("Mo&ve to Category..."), menu);
  action->setObjectName(QString::fromLatin1(name));
  SetHint(action, hint);
  const QList<QAction*> items = menu->actions();
  const qsizetype at = items.indexOf(after);
  // insertAction places the item before the action given, so the one following after is passed. If
  // after is missing or last, the null pointer appends the item at the end.
  menu->insertAction(at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr, action);
  return action;
}

}  // namespace

void BindMoveToCategoryCommands(MainWindow& window, VaultDocument& document) {
  const QString entryHint = QStringLiteral("Move to Category|File the selected entry under another category");
  const QString categoryHint = QStringLiteral("Move to Category|Put the selected category under another one");
  QAction* edit = AddMoveItem(window.editMenu, window.deleteAction, "mnmntmMoveToCategory",
                              QStringLiteral("Move to Category|File the selected entry, or the selected category, "
                                             "under another category"));
  QAction* password = AddMoveItem(window.passwordPopup, window.passwordDeleteAction, "pmntmMovePassword", entryHint);
  QAction* card = AddMoveItem(window.cardPopup, window.cardDeleteAction, "pmntmMoveCard", entryHint);
  QAction* category = AddMoveItem(window.categoryPopup, window.categoryDeleteAction, "pmntmMoveCategory", categoryHint);
  QObject::connect(edit, &QAction::triggered, &window, [&window, &document] {
    RunCommand(&window, [&] {
      // The Edit menu has one item for both moves, and the focus decides: the category tree moves
      // the category, any other widget the entry.
      if (window.focusWidget() == window.categoryTree) {
        MoveCategory(window, document);
      } else {
        MoveEntry(window);
      }
    });
  });
  for (QAction* entryItem : {password, card}) {
    QObject::connect(entryItem, &QAction::triggered, &window, [&window] { RunCommand(&window, [&] { MoveEntry(window); }); });
  }
  QObject::connect(category, &QAction::triggered, &window,
                   [&window, &document] { RunCommand(&window, [&] { MoveCategory(window, document); }); });
  // A category's move is offered only for a category, as its delete is.
  QObject::connect(window.categoryPopup, &QMenu::aboutToShow, category,
                   [&window, category] { category->setEnabled(window.categoryDeleteAction->isEnabled()); });
}

}  // namespace kelvane
