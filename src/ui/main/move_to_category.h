#pragma once
// Move to Category...: the keyboard's way to do what dragging onto the category tree does. On an
// entry it files the entry under the category chosen (the root: under none); on a category it
// puts the category under the one chosen (the root: at the top level), its own subtree not
// offered. A category's move is one change that Undo in the tree takes back, as a category's
// delete is.
#include <optional>

#include <QDialog>
#include <QString>

class QTreeWidget;

namespace kelvane {

class ClientDataSet;
class MainWindow;
class VaultDocument;

// The categories of a table as the category tree shows them, under a root node (ID 0); keys move
// the selection, Enter takes it.
class MoveToCategoryDialog final : public QDialog {
 public:
  // current: the ID preselected; excluded: a category whose subtree is not offered (0: none).
  MoveToCategoryDialog(const ClientDataSet& categories, const QString& rootCaption, int current, int excluded,
                       QWidget* parent);
  QTreeWidget* tvCategories;
  // The ID of the selected node; none when nothing is selected.
  std::optional<int> ChosenCategory() const;
};

// Adds "Mo&ve to Category..." to the Edit menu (the category with the tree focused, else the
// current entry) and to the pop-up menus of the lists and of the tree.
void BindMoveToCategoryCommands(MainWindow& window, VaultDocument& document);

}  // namespace kelvane
