#pragma once
// MainWindow, the main window: its frame of menus, tool bar, status bar, popup menus and the empty
// category and list areas. Every item is a member and carries its component name as object name,
// so that the commands can be bound to it; binding them is not done here.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QMainWindow>

#include "storage/main_window_link.h"
#include "ui/common/grey_image_list.h"
#include "ui/main/category_tree.h"
#include "ui/main/list_grid.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QMenu;
class QMenuBar;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTabBar;
class QTableView;
class QToolBar;
class QTreeView;

namespace kelvane {

class ListSearch;
class MenuShortcuts;
class SearchBox;
class DataSetSource;
class VaultDocument;
struct Settings;

// Tags of the New Category and New Entry items: the tab they work on.
enum CategoryTabTag : int { kPasswordTabTag = 0, kCardTabTag = 1, kShownTabTag = 99 };

// Made over a vault document, or over none (the bare frame): the lists show the document's tables
// and the tree its categories, its commands work on it, and the window is the document's main
// window (VaultDocument::SetMainWindow) until it goes. settings are the program's: the lists, the
// tree and the commands read them, the Options dialog changes them.
class MainWindow : public QMainWindow, public MainWindowLink, public CategoryTreeHost {
  Q_OBJECT

 public:
  MainWindow(VaultDocument* document, Settings& settings, QWidget* parent = nullptr);
  // The program's settings the window was made with.
  const Settings& ProgramSettings() const { return settings_; }
  Settings& ProgramSettings() { return settings_; }
  ~MainWindow() override;

  // The list, its data source and the category source of the current tab (0 passwords,
  // 1 credit cards); the sources are null without a vault document.
  ListGrid* CurrentGrid() const;
  DataSetSource* CurrentItemSource() const;
  DataSetSource* CurrentCategorySource() const;

  // Category commands. The item's tag (a CategoryTabTag) picks the tab.
  void MenuNewCategory(QAction* sender);
  void MenuEditCategory();
  void MenuDeleteCategory();
  void pmnCatPopup();

  // MainWindowLink
  void SetSaveEnabled(bool enabled) override;
  void SetBrowseEnabled(bool enabled) override;
  void SetStatusText(std::string_view text) override;
  int CurrentTabIndex() const override;
  std::string CurrentTabCaption() const override;
  void ClearCategoryTree(std::string_view rootCaption) override;
  void RebuildCategoryTree() override;
  std::optional<int> SelectedNodeData() const override;
  int CategoryNodeCount() const override;
  int CategoryNodeData(int index) const override;
  void SelectCategoryNode(int index) override;
  void CollapseCategoryNode(int index) override;
  void ApplyCategoryFilter() override;
  void ShowFileFormat(std::optional<VaultFormat> format) override;

  // CategoryTreeHost
  int TabIndex() const override { return CurrentTabIndex(); }
  QString TabCaption() const override;
  QString ItemNoun() const override;
  ClientDataSet* EntryTable() const override;
  ClientDataSet* CategoryTable() const override;
  void RunAsOneChange(const std::function<void()>& change) override;

  // Makes greyToolBarImages afresh from toolBarImages and gives every tool button its grey image, with the
  // colour one under the mouse. Run again after an image of toolBarImages was replaced.
  void RefreshToolBarImages();
  // Makes popup the control's context menu, whose shortcuts win over the main menu's while the
  // control has the focus. Used for the tree and the lists, also when they are replaced.
  void AttachPopup(QWidget* control, QMenu* popup);

  // Locked: the window shows only the password prompt and the vault's name (fileName without its
  // folder); menus, tool bar, tree, lists and their keys are gone, but Close, Exit and Lock. Open
  // dialogs close as Cancel would, and the search box empties. Unlocked: all comes back.
  void SetLockedView(bool locked, const QString& fileName = {});
  bool LockedView() const;

  // Main menu. Every item is declared in the window's menu table (main_window_menus.cpp) and keeps
  // its designer name as object name, which the hint and help lookups and the tests find it by.
  QMenuBar* mainMenu;
  QMenu* fileMenu;
  QMenu* newMenu;
  QAction* newFileAction;
  QAction* newPasswordCategoryAction;
  QAction* newPasswordEntryAction;
  QAction* newEntryFromBrowserAction;
  QAction* newCardCategoryAction;
  QAction* newCardEntryAction;
  QAction* openAction;
  QAction* saveAction;
  QAction* saveAsAction;
  QAction* masterPasswordAction;
  QAction* lockNowAction;  // locks at once
  QAction* lockAction;     // the check item: closing the window locks
  QMenu* printMenu;
  QAction* printPasswordsAction;
  QAction* printCardsAction;
  QAction* closeAction;
  QAction* exitAction;

  QMenu* editMenu;
  QAction* undoAction;
  QMenu* copyMenu;
  QAction* copyAccountAction;
  QAction* copyPasswordAction;
  QAction* copyCardNumberAction;
  QAction* copyExpirationAction;
  QAction* deleteAction;
  QAction* generatePasswordAction;
  QAction* passwordHealthAction;
  QAction* searchAction;
  QAction* findAction;
  QAction* findAgainAction;
  QAction* propertiesAction;
  QAction* optionsAction;

  QMenu* helpMenu;
  QAction* helpContentsAction;
  QAction* createHelpBitmapsAction;
  QAction* companyWebSiteAction;
  QAction* aboutAction;

  // Popup menus: of the password list, the card list and the category tree, and the drop-downs of
  // the New, Copy and Print tool buttons.
  QMenu* passwordPopup;
  QAction* passwordOpenUrlAction;
  QAction* passwordNewAction;
  QAction* passwordDeleteAction;
  QMenu* passwordCopyMenu;
  QAction* passwordCopyAccountAction;
  QAction* passwordCopyPasswordAction;
  QAction* passwordPrintAction;
  QAction* passwordPropertiesAction;

  QMenu* cardPopup;
  QAction* cardNewAction;
  QAction* cardDeleteAction;
  QMenu* cardCopyMenu;
  QAction* cardCopyNumberAction;
  QAction* cardCopyExpirationAction;
  QAction* cardPrintAction;
  QAction* cardPropertiesAction;

  QMenu* categoryPopup;
  QAction* categoryNewAction;
  QAction* categoryDeleteAction;
  QAction* categoryEditAction;
  QAction* categoryCopyAction;
  QAction* categoryPasteAction;

  QMenu* newPopup;
  QAction* newPopupFileAction;
  QAction* newPopupPasswordCategoryAction;
  QAction* newPopupPasswordEntryAction;
  QAction* newPopupEntryFromBrowserAction;
  QAction* newPopupCardCategoryAction;
  QAction* newPopupCardEntryAction;

  QMenu* copyPopup;
  QAction* copyPopupAccountAction;
  QAction* copyPopupPasswordAction;
  QAction* copyPopupCardNumberAction;
  QAction* copyPopupExpirationAction;

  QMenu* printPopup;
  QAction* printPopupPasswordsAction;
  QAction* printPopupCardsAction;

  // Tool bar; the buttons are the actions, and their QToolButtons carry the same object names.
  QToolBar* toolBar;
  QAction* newTool;
  QAction* openTool;
  QAction* saveTool;
  QAction* lockTool;
  QAction* printTool;
  QAction* findTool;
  QAction* propertiesTool;
  QAction* copyTool;
  QAction* deleteTool;
  QAction* browseTool;
  QAction* generateTool;
  // At the tool bar's end: filters the current list as the user types (Ctrl+F).
  SearchBox* searchBox;

  QStatusBar* statusLine;
  // At the status bar's right: whether the vault's file is sealed; hidden before there is a file.
  QLabel* fileFormatLabel;

  // The central area's two pages: the client area, or the locked vault's password prompt.
  QStackedWidget* centralPages;
  QWidget* lockedPanel;
  QLabel* lockedVaultName;
  QLineEdit* lockedPassword;
  QPushButton* unlockButton;
  QLabel* lockedMessage;

  // Client area: category tree on the left, the lists with their tab set on the right.
  QWidget* clientPanel;
  QSplitter* splitter;
  QFrame* leftPanel;
  QLabel* categoryHeader;
  CategoryTree* categoryTree;
  QWidget* rightPanel;
  QLabel* listHeader;
  QWidget* listsPanel;
  QStackedWidget* listPages;
  ListGrid* passwordGrid;
  ListGrid* cardGrid;
  QTabBar* tabBar;

  ImageList toolBarImages{16, 16};          // colour tool-bar images, indexed by ToolBarImage
  GreyImageList greyToolBarImages{16, 16};  // their grey copies
  ImageList treeImages{16, 16};             // the two designed tree images; the folder images follow
  ImageList shellImages{16, 16};            // the desktop's small icons, in the order of ShellIcons()
  ImageList cardImages{16, 16};             // the seven card pictures

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildClientArea();
  void BuildListArea(QWidget* parent);
  // Binds the tree and the lists to the vault document and the category commands to their items.
  void BindTreeAndLists();
  void BuildSearchBox();
  void BuildLockedPanel();
  // The search box's filter follows the shown tab; Ctrl+Tab switches between the two lists.
  void BindSearchAndListKeys();

  MenuShortcuts* shortcuts_;
  std::unique_ptr<ListSearch> listSearch_;
  VaultDocument* document_;  // the vault document the lists show; null without one
  Settings& settings_;
};

}  // namespace kelvane
