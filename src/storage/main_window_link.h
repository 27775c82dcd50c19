#pragma once
// What the vault document needs of the main window. The window implements it; the document reaches
// it only through the link it is given (VaultDocument::SetMainWindow), and its table handlers do
// nothing while that link is null.
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

enum class VaultFormat;  // vault_document.h

class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;

  // saveTool, saveAction and undoAction together.
  virtual void SetSaveEnabled(bool enabled) = 0;
  // browseTool.
  virtual void SetBrowseEnabled(bool enabled) = 0;
  // The status bar's simple text (Windows-1252 bytes).
  virtual void SetStatusText(std::string_view text) = 0;

  // The tab set: 0 passwords, 1 credit cards, and the caption of the tab shown (Windows-1252).
  virtual int CurrentTabIndex() const = 0;
  virtual std::string CurrentTabCaption() const = 0;

  // Removes every node of the category tree and adds one root node with this caption.
  virtual void ClearCategoryTree(std::string_view rootCaption) = 0;
  // Builds the category tree afresh from the current tab's category table.
  virtual void RebuildCategoryTree() = 0;
  // The data of the tree's selected node (a category ID, 0 for the root); none when no node is
  // selected.
  virtual std::optional<int> SelectedNodeData() const = 0;

  // The category tree node by node, in index order: every node, also those under collapsed
  // parents; node 0 is the root. A window without a tree has no nodes.
  virtual int CategoryNodeCount() const { return 0; }
  // The category ID the node carries (0 for the root).
  virtual int CategoryNodeData(int /*index*/) const { return 0; }
  // Makes the node the tree's selected node; the tree's change handling filters the list.
  virtual void SelectCategoryNode(int /*index*/) {}
  virtual void CollapseCategoryNode(int /*index*/) {}
  // Applies the selected node's filter to the entry table again.
  virtual void ApplyCategoryFilter() {}

  // The format of the vault's file, after each read, save or new vault; none before a file.
  virtual void ShowFileFormat(std::optional<VaultFormat> /*format*/) {}
};

}  // namespace kelvane
