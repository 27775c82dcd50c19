#include "ui/main/category_tree.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/failure_report.h"
#include "platform/name_order.h"
#include "platform/user_prompts.h"
#include "shell/settings.h"
#include "storage/dataset.h"
#include "storage/field.h"
#include "storage/field_def.h"
#include "storage/text_codec.h"
#include "storage/vault_tables.h"
#include "ui/common/grey_image_list.h"
#include "ui/main/focus_change.h"
#include "ui/main/focus_mark.h"
#include "ui/main/hint.h"
#include "ui/main/list_grid.h"
#include "ui/prompts/utf8_byte_limit.h"

namespace kelvane {
namespace {

constexpr int kDataRole = Qt::UserRole;
const char* const kCategoryMime = "application/x-kelvane-category";
const QString kNewCategory = QStringLiteral("New Category");

// A node that sorts by name order and takes its picture from the tree instead of storing one.
class CategoryNode final : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // QTreeWidgetItem::sortChildren compares siblings through this operator, so SortChildren depends
  // on it.
  bool operator<(const QTreeWidgetItem& other) const override { return NameBefore(text(0), other.text(0)); }
  // The picture is asked for whenever the node is drawn, so it follows the tab and the images.
  QVariant data(int column, int role) const override {
    // A node built detached has no tree yet; the cast then gives null and the base class answers.
    if (role == Qt::DecorationRole && column == 0) {
      if (const auto* tree = qobject_cast<const CategoryTree*>(treeWidget())) return tree->NodeIcon(this);
    }
    return QTreeWidgetItem::data(column, role);
  }
};

// Gives the filter text of one category: 7 becomes "Category = 7". With 0 it matches the entries
// assigned to no category, the value that TreeViewDeletion writes into entries it releases.
std::string CategoryFilter(int id) { return "Category = " + std::to_string(id); }

QString FromVault(std::string_view bytes) { return QString::fromStdString(std::string(bytes)); }

// The label editor: a category's name, whole up to the bytes a one-line field holds.
class LabelEditor final : public QStyledItemDelegate {
 public:
  explicit LabelEditor(CategoryTree& tree) : QStyledItemDelegate(&tree), tree_(tree) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* box = qobject_cast<QLineEdit*>(editor)) {
      box->setValidator(new Utf8ByteLimit(box, kMaxLineTextBytes));
    }
    return editor;
  }

  // Does not write to the model as the base class would: CommitLabel writes the table first and
  // then sets the node's text.
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    auto* box = qobject_cast<QLineEdit*>(editor);
    QTreeWidgetItem* node = tree_.itemFromIndex(index);
    if (box && node) tree_.CommitLabel(node, box->text());
  }

 private:
  CategoryTree& tree_;
};

}  // namespace

CategoryTree::CategoryTree(const Settings& settings, QWidget* parent) : QTreeWidget(parent), settings_(settings) {
  setObjectName(QStringLiteral("TreeView"));
  setColumnCount(1);
  setHeaderHidden(true);
  setRootIsDecorated(false);
  setIndentation(19);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The mouse opens the label editor only by a click on a node already selected; EditCategory and
  // NewCategory open it through editItem.
  setEditTriggers(QAbstractItemView::SelectedClicked);
  setItemDelegate(new LabelEditor(*this));
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  // A drop goes onto a node and never between two, so the view's insertion mark would mislead.
  setDropIndicatorShown(false);

  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { RunGuarded([&] { TreeViewChange(current); }); });
  // The root cannot be collapsed.
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
    if (node && !node->parent()) expandItem(node);
  });
}

void CategoryTree::SetCommands(QAction* toolDelete, QAction* menuDelete, QMenu* popup, QAction* popupDelete) {
  toolDelete_ = toolDelete;
  menuDelete_ = menuDelete;
  popup_ = popup;
  popupDelete_ = popupDelete;
}

// Qt does not support exceptions passing through its event handling, so actions started by signals
// and events run in here. A failure ends the action where it stands; steps already done are not
// undone.
void CategoryTree::RunGuarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& failure) {
    ReportFailure(this, failure);
  }
}

// 0 has three sources: the root, a null node, and a new node whose table row has not been written.
// Callers that must tell them apart also look at the node's parent.
int CategoryTree::NodeData(const QTreeWidgetItem* node) { return node ? node->data(0, kDataRole).toInt() : 0; }

// Counts the ancestors: the root gives 0, a top category 1, and its child 2. A null node also
// gives 0, so testing for more than 0 means "a category is selected".
int CategoryTree::NodeLevel(const QTreeWidgetItem* node) {
  int level = 0;
  for (const QTreeWidgetItem* p = node ? node->parent() : nullptr; p; p = p->parent()) ++level;
  return level;
}

int CategoryTree::TreeViewGetImageIndex(const QTreeWidgetItem* node) const {
  return node && !node->parent() ? (host_ ? host_->TabIndex() : 0) : 2;
}

int CategoryTree::TreeViewGetSelectedIndex(const QTreeWidgetItem* node) const {
  return node && !node->parent() ? (host_ ? host_->TabIndex() : 0) : 3;
}

QIcon CategoryTree::NodeIcon(const QTreeWidgetItem* node) const {
  if (!images_) return {};
  const int normal = TreeViewGetImageIndex(node), selected = TreeViewGetSelectedIndex(node);
  // The key packs the image count and both picture indexes, so indexes must stay below 256. With 4
  // images, a category (2 and 3) gives 4 * 65536 + 2 * 256 + 3 = 262659. The count is included so
  // that icons made while the list was shorter are not reused after it grows.
  const int key = (images_->Count() << 16) | (normal << 8) | selected;
  if (const auto found = icons_.find(key); found != icons_.end()) return found->second;
  QIcon icon;
  const auto add = [&](int index, QIcon::Mode mode) {
    // A picture the list does not hold is left out, and the icon simply lacks that mode.
    if (index >= images_->Count()) return;
    icon.addPixmap(QPixmap::fromImage(images_->Image(index)), mode);
    // The sharper versions go into the same mode, so QIcon can choose among the sizes.
    for (const QImage& sharper : images_->Sharper(index)) icon.addPixmap(QPixmap::fromImage(sharper), mode);
  };
  add(normal, QIcon::Normal);
  add(selected, QIcon::Selected);
  icons_.emplace(key, icon);
  return icon;
}

QTreeWidgetItem* CategoryTree::NewNode(const QString& text, int id) const {
  auto* node = new CategoryNode;
  node->setText(0, text);
  node->setData(0, kDataRole, id);
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  return node;
}

// Walks from the top down, so FindNode(0) meets the root first.
QTreeWidgetItem* CategoryTree::FindNode(int id) const {
  for (QTreeWidgetItemIterator it(const_cast<CategoryTree*>(this)); *it; ++it) {
    if (NodeData(*it) == id) return *it;
  }
  return nullptr;
}

// An empty result means no node is current, which differs from 0, the root.
std::optional<int> CategoryTree::SelectedNodeData() const {
  const QTreeWidgetItem* node = currentItem();
  if (!node) return std::nullopt;
  return NodeData(node);
}

void CategoryTree::ClearCategoryTree(const QString& rootCaption) {
  // With signals blocked, neither the removal nor the new root runs TreeViewChange, so the entry
  // filter stays as it was. No node is made current here.
  const QSignalBlocker quiet(this);
  clear();
  QTreeWidgetItem* root = NewNode(rootCaption, 0);
  root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
  addTopLevelItem(root);
}

void CategoryTree::RebuildCategoryTree() {
  if (!host_) return;
  ClientDataSet* entries = host_->EntryTable();
  ClientDataSet* categories = host_->CategoryTable();
  // Holds the entry table's controls until the method returns, across the filter change that
  // selecting the root causes.
  const ControlsPause quietList(entries);

  TreeRebuilding = true;
  clear();
  TreeRebuilding = false;

  // One pass over the category table: the records under each parent ID, in table order.
  struct Record {
    int id;
    QString text;
    QCollatorSortKey key;
  };
  std::vector<Record> records;
  std::unordered_map<int, std::vector<std::size_t>> children;
  if (categories && categories->Active()) {
    // The loop below reads by position up to RecordCount, so a filter left on the table would hide
    // categories from the tree.
    categories->SetFilter("");
    categories->SetFiltered(false);
    const DataField* id = categories->FindField("ID");
    const DataField* description = categories->FindField("Description");
    const DataField* parent = categories->FindField("Parent");
    if (id && description && parent) {
      const int n = categories->RecordCount();
      records.reserve(static_cast<std::size_t>(n));
      for (int pos = 0; pos < n; ++pos) {
        const FieldValue& parentValue = categories->ValueAt(pos, parent->Index());
        const int recordId = categories->ValueAt(pos, id->Index()).AsInteger();
        // A null Parent matches no parent; ID 0 would stand for the root itself.
        if (!parentValue.IsInteger() || recordId == 0) continue;
        QString text = FromVault(categories->ValueAt(pos, description->Index()).AsText());
        QCollatorSortKey key = NameCollator().sortKey(text);
        // Stores the index the record is about to get, so this line must come before the push_back
        // into records.
        children[parentValue.AsInteger()].push_back(records.size());
        records.push_back({recordId, std::move(text), key});  // the sort key cannot be moved
      }
    }
  }
  for (auto& [parentId, list] : children) {
    // Sorts indexes by the keys made once per record, rather than collating texts at each
    // comparison. Categories with equal names keep their table order.
    std::stable_sort(list.begin(), list.end(),
                     [&](std::size_t a, std::size_t b) { return records[a].key.compare(records[b].key) < 0; });
  }

  QTreeWidgetItem* root = NewNode(QStringLiteral("All ") + host_->TabCaption(), 0);
  root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);

  // Built detached from the view, then added at once. An ID met again on its own path would
  // repeat forever: that chain is a cycle and is not followed.
  std::vector<int> path{0};
  const std::function<void(int, QTreeWidgetItem*)> addChildren = [&](int parentId, QTreeWidgetItem* parentNode) {
    const auto found = children.find(parentId);
    if (found == children.end()) return;
    QList<QTreeWidgetItem*> nodes;
    nodes.reserve(static_cast<qsizetype>(found->second.size()));
    for (std::size_t index : found->second) {
      const Record& record = records[index];
      // Example: with rows (ID 5, Parent 0), (ID 7, Parent 5) and (ID 5, Parent 7), the walk goes
      // 0, 5, 7 and skips the second 5, which is already on the path. The path holds ancestors
      // only, so the same ID may still appear in separate branches.
      if (std::find(path.begin(), path.end(), record.id) != path.end()) continue;
      QTreeWidgetItem* node = NewNode(record.text, record.id);
      path.push_back(record.id);
      addChildren(record.id, node);
      path.pop_back();
      nodes.append(node);
    }
    parentNode->addChildren(nodes);
  };
  // Starts at parent ID 0, the root's data. Rows whose chain of parents does not lead to 0 get no
  // node.
  addChildren(0, root);

  addTopLevelItem(root);
  // This emits currentItemChanged, and TreeViewChange then sets the entry filter for the root. It
  // must follow addTopLevelItem, since a detached node cannot be current.
  setCurrentItem(root);
  expandItem(root);
}

// Category 7 shows entries with Category = 7 only, not those of its subcategories. The root shows
// all entries, or just the unassigned ones when ShowOnlyUnassigned is set. An inactive entry table
// is left alone, but the Delete button is still updated.
void CategoryTree::TreeViewChange(QTreeWidgetItem* node) {
  if (!node || !host_) return;
  if (ClientDataSet* entries = host_->EntryTable(); entries && entries->Active()) {
    const ControlsPause quietList(entries);
    const int data = NodeData(node);
    if (data != 0) {
      entries->SetFilter(CategoryFilter(data));
      entries->SetFiltered(true);
    } else if (settings_.ShowOnlyUnassigned) {
      entries->SetFilter(CategoryFilter(0));
      entries->SetFiltered(true);
    } else {
      entries->SetFiltered(false);
    }
  }
  if (toolDelete_) toolDelete_->setEnabled(NodeLevel(node) > 0);
}

// Removes one category from the tables and leaves the node itself to RemoveNode. Its entries are
// kept and become unassigned. It leaves the entry table filtered to the deleted ID, so the caller
// must set the filter anew.
void CategoryTree::TreeViewDeletion(QTreeWidgetItem* node) {
  const int data = NodeData(node);
  if (data == 0 || TreeRebuilding || !host_) return;
  if (ClientDataSet* entries = host_->EntryTable(); entries && entries->Active()) {
    const ControlsPause quietList(entries);
    entries->SetFilter(CategoryFilter(data));
    entries->SetFiltered(true);
    // The loop ends because each posted record, now with Category 0, no longer meets the filter
    // and drops out of view. First therefore finds the next one left; without the filter this
    // would not end.
    while (!entries->IsEmpty()) {
      entries->First();
      entries->Edit();
      entries->FieldByName("Category").SetAsInteger(0);
      entries->Post();
    }
  }
  if (ClientDataSet* categories = host_->CategoryTable();
      categories && categories->Active() && categories->Locate("ID", FieldValue::Integer(data))) {
    categories->Delete();
  }
}

// The root has no parent and stands for no table row, so it cannot be renamed.
bool CategoryTree::TreeViewEditing(QTreeWidgetItem* node) const { return node && node->parent(); }

void CategoryTree::TreeViewEdited(QTreeWidgetItem* node, QString& text) {
  if (text.isEmpty()) text = kNewCategory;
  if (!node || !node->parent() || !host_) return;
  ClientDataSet* categories = host_->CategoryTable();
  if (!categories) return;
  const std::string description = text.toStdString();
  const int data = NodeData(node);
  if (data != 0) {
    // A name left as it was is no change to the vault.
    if (categories->Locate("ID", FieldValue::Integer(data)) &&
        categories->FieldByName("Description").AsString() != description) {
      categories->Edit();
      categories->FieldByName("Description").SetAsString(description);
      categories->Post();
    }
    return;
  }
  const int id = NewCategoryId(*categories);
  node->setData(0, kDataRole, id);
  categories->First();
  categories->Insert();
  categories->FieldByName("ID").SetAsInteger(id);
  categories->FieldByName("Description").SetAsString(description);
  categories->FieldByName("Parent").SetAsInteger(NodeData(node->parent()));
  categories->Post();
}

// The label is set only after the table write succeeds, so a failed write leaves the old text.
// Sorting waits for closeEditor, because moving nodes under an open editor would disturb it.
void CategoryTree::CommitLabel(QTreeWidgetItem* node, QString text) {
  RunGuarded([&] {
    TreeViewEdited(node, text);
    node->setText(0, text);
    // A renamed node takes its place among its siblings once the editor has gone.
    sortAfterEdit_ = node->parent();
  });
}

void CategoryTree::SortChildren(QTreeWidgetItem* parent) {
  if (parent) parent->sortChildren(0, Qt::AscendingOrder);
}

bool CategoryTree::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (!TreeViewEditing(itemFromIndex(index))) return false;
  const bool opened = QTreeWidget::edit(index, trigger, event);
  // A second click only arms a delayed editor, which a double click calls off: the keys go to
  // the editor once it is there.
  if (opened && state() == EditingState && !editing_) SetEditingKeys(true);
  return opened;
}

// The delegate commits its text before it closes, so sortAfterEdit_ is already set here. After a
// cancelled edit it is null and nothing is sorted.
void CategoryTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTreeWidget::closeEditor(editor, hint);
  if (editing_) SetEditingKeys(false);
  if (QTreeWidgetItem* parent = std::exchange(sortAfterEdit_, nullptr)) SortChildren(parent);
}

// While a label editor is open its keys are its own: Del deletes text, and no command of the
// Edit menu's Delete item or the tree's popup takes a key away from it.
void CategoryTree::SetEditingKeys(bool editing) {
  editing_ = editing;
  if (menuDelete_) menuDelete_->setShortcut(editing ? QKeySequence() : QKeySequence(Qt::Key_Delete));
  if (!popup_) return;
  const QList<QAction*> items = popup_->actions();
  if (editing) {
    popupKeys_.clear();
    for (QAction* item : items) {
      popupKeys_.append(item->shortcut());
      item->setShortcut(QKeySequence());
    }
  } else {
    // Shortcuts go back by position, so the popup's items must keep their order while a label is
    // edited.
    for (qsizetype i = 0; i < items.size() && i < popupKeys_.size(); ++i) items[i]->setShortcut(popupKeys_[i]);
    popupKeys_.clear();
  }
}

// Creates the row at once under the default name; the editor opened at the end then only renames
// it. Cancelling that editor therefore keeps a category called "New Category".
void CategoryTree::NewCategory() {
  QTreeWidgetItem* parent = currentItem();
  if (!parent) return;
  RunGuarded([&] {
    // A vault with no category ID left refuses before a node without a row appears.
    if (const ClientDataSet* categories = host_ ? host_->CategoryTable() : nullptr) NewCategoryId(*categories);
    QTreeWidgetItem* node = NewNode(kNewCategory, 0);
    parent->insertChild(0, node);
    expandItem(parent);
    {
      // The node still has data 0 here, so an unblocked change would filter the entries as if the
      // root were selected. TreeViewChange is called by hand below, once TreeViewEdited has given
      // the node its ID.
      const QSignalBlocker quiet(this);
      setCurrentItem(node);
    }
    QString text = kNewCategory;
    TreeViewEdited(node, text);
    TreeViewChange(node);
    scrollToItem(node);
    editItem(node, 0);
  });
}

void CategoryTree::EditCategory() {
  if (QTreeWidgetItem* node = currentItem(); TreeViewEditing(node)) editItem(node, 0);
}

void CategoryTree::DeleteCategory() {
  QTreeWidgetItem* node = currentItem();
  if (!node || !node->parent() || !host_) return;
  QString question;
  if (node->childCount() > 0) question += QStringLiteral("There are sub-categories.\n");
  if (const ClientDataSet* entries = host_->EntryTable(); entries && entries->Active() && !entries->IsEmpty()) {
    question += QStringLiteral("There are attached ") + host_->ItemNoun() + QStringLiteral(" items.\n");
  }
  question += QStringLiteral("Are you sure you want to delete this category?");
  if (Prompts().Message(window(), QStringLiteral("Confirm Delete?"), question, MsgIcon::Question,
                        MsgButtons::YesNo) != MsgResult::Yes) {
    return;
  }
  RunGuarded([&] { host_->RunAsOneChange([&] { RemoveNode(node); }); });
}

// Lists the whole subtree first, parents before children, because TreeViewDeletion needs living
// nodes to read their IDs. The loop goes by index since push_back may move the vector's storage.
void CategoryTree::RemoveNode(QTreeWidgetItem* node) {
  std::vector<QTreeWidgetItem*> subtree{node};
  for (std::size_t i = 0; i < subtree.size(); ++i) {
    for (int c = 0; c < subtree[i]->childCount(); ++c) subtree.push_back(subtree[i]->child(c));
  }
  for (QTreeWidgetItem* n : subtree) TreeViewDeletion(n);
  delete node;
  // The deletions left the filter on the last removed ID; this sets it for the node that is now
  // current.
  TreeViewChange(currentItem());
}

// Qt gives a null source for drags from another application, so those are refused.
bool CategoryTree::AcceptedSource(const QObject* source) const {
  return source && (source == this || qobject_cast<const ListGrid*>(source));
}

bool CategoryTree::TreeViewDragOver(const QObject* source, const QPoint& pos) const {
  if (!AcceptedSource(source)) return false;
  QTreeWidgetItem* node = itemAt(pos);
  if (!node) return false;
  // Over the node's picture or its label, not the empty rest of the row.
  const QRect rect = visualItemRect(node);
  // With the row starting at 19, icons 16 wide and a label of 50, drops are taken from x = 19 to
  // 19 + 16 + 8 + 50 = 93.
  const int labelRight = rect.left() + iconSize().width() + 8 + fontMetrics().horizontalAdvance(node->text(0));
  return pos.x() >= rect.left() && pos.x() <= labelRight;
}

// From the list, the current entry gets the target's ID, and the root's 0 makes it unassigned.
// From the tree itself, the current category moves under the target with its whole subtree.
// Checking TreeViewDragOver again guarantees that target is not null.
void CategoryTree::TreeViewDragDrop(const QObject* source, const QPoint& pos) {
  if (!host_ || !TreeViewDragOver(source, pos)) return;
  QTreeWidgetItem* target = itemAt(pos);
  const int targetData = NodeData(target);
  if (source != this) {
    ClientDataSet* entries = host_->EntryTable();
    if (!entries || !entries->Active() || entries->IsEmpty()) return;
    entries->Edit();
    entries->FieldByName("Category").SetAsInteger(targetData);
    entries->Post();
    return;
  }
  QTreeWidgetItem* dragged = currentItem();
  if (!dragged || !dragged->parent()) return;
  // Walks from the target up to the root. Meeting the dragged node means the move would cut its
  // subtree off from the root.
  for (const QTreeWidgetItem* p = target; p; p = p->parent()) {
    if (p == dragged) return;  // onto itself or into its own subtree
  }
  {
    // Taking the node out makes another node current for a moment; blocked signals keep that from
    // refiltering the entries. The dragged node is current again afterwards, so the filter still
    // fits.
    const QSignalBlocker quiet(this);
    QTreeWidgetItem* oldParent = dragged->parent();
    oldParent->takeChild(oldParent->indexOfChild(dragged));
    target->insertChild(0, dragged);
    setCurrentItem(dragged);
  }
  expandItem(target);
  ClientDataSet* categories = host_->CategoryTable();
  // Only the moved category's own row changes, as its descendants refer to it by ID.
  if (categories && categories->Active() && categories->Locate("ID", FieldValue::Integer(NodeData(dragged)))) {
    categories->Edit();
    categories->FieldByName("Parent").SetAsInteger(targetData);
    categories->Post();
  }
}

void CategoryTree::TreeViewEnter() {
  if (!toolDelete_) return;
  toolDelete_->setEnabled(NodeLevel(currentItem()) > 0);
  SetHint(toolDelete_, QStringLiteral("Delete|Delete highlighted category"));
}

void CategoryTree::TreeViewExit() {
  if (toolDelete_) toolDelete_->setEnabled(false);
}

// Runs when the popup opens, so the item reflects the node that mousePressEvent has just selected.
void CategoryTree::pmnCatPopup() {
  const QTreeWidgetItem* node = currentItem();
  if (popupDelete_) popupDelete_->setEnabled(node && node->parent());
}

void CategoryTree::mousePressEvent(QMouseEvent* event) {
  // The view opens the rename box on a click only when the node was selected before the press,
  // so it must see the press before the node is selected here.
  QTreeWidgetItem* node = itemAt(event->position().toPoint());
  QTreeWidget::mousePressEvent(event);
  // Any button selects the node under the pointer, so the popup acts on that node.
  if (node && currentItem() != node) setCurrentItem(node);
}

void CategoryTree::drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const {
  QTreeWidget::drawRow(painter, options, index);
  if (hasFocus() && index == currentIndex()) {
    QRect node = visualRect(index);
    node.setRight(std::min(node.right(), viewport()->width() - 1));
    DrawFocusMark(*painter, node, palette(), selectionModel()->isSelected(index));
  }
}

void CategoryTree::focusInEvent(QFocusEvent* event) {
  QTreeWidget::focusInEvent(event);
  TreeViewEnter();
}

void CategoryTree::focusOutEvent(QFocusEvent* event) {
  QTreeWidget::focusOutEvent(event);
  // The label editor, a popup menu or another window taking the focus is no exit from the tree.
  const QWidget* next = QApplication::focusWidget();
  if (!LeavesForAnotherControl(*event) || (next && isAncestorOf(next))) return;
  TreeViewExit();
}

// Replaces the base method, which would remove the dragged rows itself after a move; here
// TreeViewDragDrop has already moved the node. The drop handler uses the current node and does not
// read the ID stored in the data.
void CategoryTree::startDrag(Qt::DropActions) {
  if (!currentItem()) return;
  auto* drag = new QDrag(this);
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kCategoryMime), QByteArray::number(NodeData(currentItem())));
  drag->setMimeData(data);
  drag->exec(Qt::MoveAction);
}

void CategoryTree::dragEnterEvent(QDragEnterEvent* event) {
  // Looks at the source only. Accepting here lets the move events arrive, and these judge the
  // position.
  if (AcceptedSource(event->source())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void CategoryTree::dragMoveEvent(QDragMoveEvent* event) {
  if (TreeViewDragOver(event->source(), event->position().toPoint())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

// The base handler is not called, as it would move items in the model a second time.
void CategoryTree::dropEvent(QDropEvent* event) {
  const QObject* source = event->source();
  const QPoint pos = event->position().toPoint();
  event->acceptProposedAction();
  RunGuarded([&] { TreeViewDragDrop(source, pos); });
}

}  // namespace kelvane
