#pragma once
// CategoryTree: the category tree of the main window. One root node stands for all entries of
// the current tab (data 0); below it the categories of the tab's category table (data = ID).
// Selecting a node filters the entry table; renames, new categories, deletions and drops are
// written straight into the tables.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QIcon>

#include <QTreeWidget>

class QAction;
class QMenu;

namespace kelvane {

class ClientDataSet;
class ImageList;
struct Settings;

// What the tree needs of its window.
class CategoryTreeHost {
 public:
  virtual int TabIndex() const = 0;          // 0 passwords, 1 credit cards
  virtual QString TabCaption() const = 0;    // "Passwords" or "Credit Cards"
  virtual QString ItemNoun() const = 0;      // "password" or "credit card"
  virtual ClientDataSet* EntryTable() const = 0;     // the table behind CurrentItemSource
  virtual ClientDataSet* CategoryTable() const = 0;  // the table behind CurrentCategorySource
  // Runs a change to several rows (a category's delete with its entries) so that Undo takes it
  // back as one.
  virtual void RunAsOneChange(const std::function<void()>& change) { change(); }

 protected:
  ~CategoryTreeHost() = default;
};

class CategoryTree final : public QTreeWidget {
  Q_OBJECT

 public:
  // settings decide what the root node lists (ShowOnlyUnassigned); read at each selection.
  explicit CategoryTree(const Settings& settings, QWidget* parent = nullptr);

  void SetHost(CategoryTreeHost* host) { host_ = host; }
  // Pictures 0 and 1 for the root of each tab, 2 and 3 for a category and a selected category.
  void SetImageList(const ImageList* images) {
    images_ = images;
    icons_.clear();
  }
  // The commands whose state and keys follow the tree: the Delete tool button, the Edit menu's
  // Delete item and the tree's popup menu with its "&Delete Category" item.
  void SetCommands(QAction* toolDelete, QAction* menuDelete, QMenu* popup, QAction* popupDelete);

  // True only while RebuildCategoryTree removes the nodes, and from the window's destruction on:
  // removing nodes then changes no data.
  bool TreeRebuilding = false;

  // Builds all nodes afresh from the category table, in one pass over it.
  void RebuildCategoryTree();
  // Removes every node and adds a lone root with this caption; changes no data.
  void ClearCategoryTree(const QString& rootCaption);
  std::optional<int> SelectedNodeData() const;

  QTreeWidgetItem* Root() const { return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr; }
  QTreeWidgetItem* FindNode(int id) const;
  static int NodeData(const QTreeWidgetItem* node);
  static int NodeLevel(const QTreeWidgetItem* node);
  int TreeViewGetImageIndex(const QTreeWidgetItem* node) const;
  int TreeViewGetSelectedIndex(const QTreeWidgetItem* node) const;
  // The node's picture, normal and selected, from the image list.
  QIcon NodeIcon(const QTreeWidgetItem* node) const;

  // Handlers of the tree's events.
  void TreeViewChange(QTreeWidgetItem* node);
  void TreeViewDeletion(QTreeWidgetItem* node);
  bool TreeViewEditing(QTreeWidgetItem* node) const;
  void TreeViewEdited(QTreeWidgetItem* node, QString& text);
  bool TreeViewDragOver(const QObject* source, const QPoint& pos) const;
  void TreeViewDragDrop(const QObject* source, const QPoint& pos);
  void TreeViewEnter();
  void TreeViewExit();
  void pmnCatPopup();

  // The tree's part of the category commands, on the current tab.
  void NewCategory();     // a new category under the selected node, then its label editor
  void EditCategory();    // the label editor on the selected node
  void DeleteCategory();  // after the question, the selected category with its subtree

  // Commits a label edit of node with text (what the label editor does on Enter).
  void CommitLabel(QTreeWidgetItem* node, QString text);

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;
  void focusOutEvent(QFocusEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QTreeWidgetItem* NewNode(const QString& text, int id) const;
  void RemoveNode(QTreeWidgetItem* node);
  void SortChildren(QTreeWidgetItem* parent);
  bool AcceptedSource(const QObject* source) const;
  void SetEditingKeys(bool editing);
  void RunGuarded(const std::function<void()>& action);

  const Settings& settings_;
  CategoryTreeHost* host_ = nullptr;
  const ImageList* images_ = nullptr;
  QAction* toolDelete_ = nullptr;
  QAction* menuDelete_ = nullptr;
  QMenu* popup_ = nullptr;
  QAction* popupDelete_ = nullptr;
  bool editing_ = false;
  QList<QKeySequence> popupKeys_;  // the popup's shortcuts, put aside while a label is edited
  QTreeWidgetItem* sortAfterEdit_ = nullptr;
  mutable std::map<int, QIcon> icons_;  // by image count and the two indexes
};

}  // namespace kelvane
