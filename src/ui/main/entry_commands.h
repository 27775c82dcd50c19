#pragma once
// EntryCommands: the main window's commands on entries, and the rules that enable its items and
// rewrite their hints as the focus and the tab change. Made once by the window after its frame,
// tree and lists exist; it binds itself to the window's items.
//
// Enabling is recomputed when the focus enters or leaves a list, when a menu opens, and after
// each command that posts or deletes an entry.
#include <functional>

#include <QObject>

class QAction;
class QMenu;
class QTableView;

namespace kelvane {

class ClientDataSet;
class DataSetSource;
class VaultDocument;
class FindDialog;
class MainWindow;

class EntryCommands final : public QObject {
  Q_OBJECT

 public:
  EntryCommands(MainWindow& window, VaultDocument& document);
  ~EntryCommands() override;

  // Whether a web browser runs (the New menus' from-browser items); unset: none runs.
  std::function<bool()> IsBrowserRunning;
  // Delete with the focus outside the lists; by default the window's category delete.
  std::function<void()> MenuDeleteCategory;
  // The category tree's rebuild at a tab switch; by default through the document's main window.
  std::function<void()> RebuildCategoryTree;

  // The list, its data source and its table for the current tab (0 passwords, 1 credit cards).
  QTableView* CurrentGrid() const;
  DataSetSource& CurrentItemSource() const;
  ClientDataSet& CurrentItemTable() const;

  void TabSetClick(int index);
  void ListGridEnter();
  void ListGridExit();
  void EditMenuOpening();
  void CopyPopup(QMenu* menu);
  void MenuNew();
  void pmnPwdPopup();
  void MenuNewPasswordEntry();
  void MenuNewCreditCardEntry();
  void MenuProperties();
  void MenuDelete();
  void MenuDeletePassword();
  void MenuDeleteCreditCard();
  void MenuCopyField(QAction* item);
  void MenuUndo();
  void MenuFind();
  void MenuFindAgain();
  void MenuPasswordHealth();
  void FindDialogClose();

  FindDialog* Finder() const { return finder_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Bind();
  // Runs handler for every item, reporting a failure it raises.
  void OnTriggered(std::initializer_list<QAction*> items, void (EntryCommands::*handler)());
  bool ListHasFocus() const;
  // The tree has the focus and the latest change is a category command Undo can take back whole.
  bool TreeUndoAvailable() const;
  // After a post or delete: the enabling that depends on the rows shown.
  void AfterRowsChanged();
  void DeleteEntry(DataSetSource& source, const QString& question);

  MainWindow& window_;
  VaultDocument& document_;
  FindDialog* finder_;
};

}  // namespace kelvane
