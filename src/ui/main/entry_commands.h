#pragma once
// TEntryCommands: the main window's commands on entries, and the rules that enable its items and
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

class TClientDataSet;
class TDataSource;
class TdtmdlMain;
class TFindDialog;
class TfrmMain;

class TEntryCommands final : public QObject {
  Q_OBJECT

 public:
  TEntryCommands(TfrmMain& window, TdtmdlMain& document);
  ~TEntryCommands() override;

  // Whether a web browser runs (the New menus' from-browser items); unset: none runs.
  std::function<bool()> IsBrowserRunning;
  // Delete with the focus outside the lists; by default the window's category delete.
  std::function<void()> MenuDeleteCategory;
  // The category tree's rebuild at a tab switch; by default through frmMain.
  std::function<void()> RebuildCategoryTree;

  // The list, its data source and its table for the current tab (0 passwords, 1 credit cards).
  QTableView* CurrentGrid() const;
  TDataSource& CurrentItemSource() const;
  TClientDataSet& CurrentItemTable() const;

  void TabSetClick(int index);
  void ListGridEnter();
  void ListGridExit();
  void mnmntmEditClick();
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
  void FindDialogClose();

  TFindDialog* FindDialog() const { return FindDialog_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Bind();
  // Runs handler for every item, reporting a failure it raises.
  void OnTriggered(std::initializer_list<QAction*> items, void (TEntryCommands::*handler)());
  bool ListHasFocus() const;
  // After a post or delete: the enabling that depends on the rows shown.
  void AfterRowsChanged();
  void DeleteEntry(TDataSource& source, const QString& question);

  TfrmMain& window_;
  TdtmdlMain& document_;
  TFindDialog* FindDialog_;
};

}  // namespace kelvane
