#pragma once
// MainWindow, the main window: its frame of menus, tool bar, status bar, popup menus and the empty
// category and list areas. Every item is a member and carries its component name as object name,
// so that the commands can be bound to it; binding them is not done here.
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

class MenuShortcuts;
class DataSetSource;
class VaultDocument;
struct Settings;

// Made over a vault document, or over none (the bare frame): the lists show the document's tables
// and the tree its categories, its commands work on it, and the window is the document's main
// window (VaultDocument::SetMainWindow) until it goes. settings are the program's: the lists, the
// tree and the commands read them, the Options dialog changes them.
class MainWindow : public QMainWindow, public MainWindowLink, public CategoryTreeHost {
  Q_OBJECT

 public:
  MainWindow(VaultDocument* document, Settings& settings, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The list, its data source and the category source of the current tab (0 passwords,
  // 1 credit cards); the sources are null without a vault document.
  ListGrid* CurrentGrid() const;
  DataSetSource* CurrentItemSource() const;
  DataSetSource* CurrentCategorySource() const;

  // Category commands. The item's tag picks the tab: 0 passwords, 1 credit cards, 99 the tab shown.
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

  // CategoryTreeHost
  int TabIndex() const override { return CurrentTabIndex(); }
  QString TabCaption() const override;
  QString ItemNoun() const override;
  ClientDataSet* EntryTable() const override;
  ClientDataSet* CategoryTable() const override;

  // Makes imglstMono afresh from imglstToolBar and gives every tool button its grey image, with the
  // colour one under the mouse. Run again after an image of imglstToolBar was replaced.
  void RefreshToolBarImages();
  // Makes popup the control's context menu, whose shortcuts win over the main menu's while the
  // control has the focus. Used for the tree and the lists, also when they are replaced.
  void AttachPopup(QWidget* control, QMenu* popup);

  // Main menu.
  QMenuBar* MainMenu;
  QMenu* mnmntmFile;
  QMenu* mnmntmNew;
  QAction* mnmntmNewPasswordFile;
  QAction* N5;
  QAction* mnmntmNewCategory;
  QAction* mnmntmNewPasswordItem;
  QAction* mnmntmNewItemFromBrowser;
  QAction* N17;
  QAction* CreditCardCategory1;
  QAction* mnmntmNewCreditCardItem;
  QAction* mnmntmOpen;
  QAction* mnmntmSave;
  QAction* mnmntmSaveAs;
  QAction* N8;
  QAction* mnmntmMasterPassword;
  QAction* mnmntmLock;
  QAction* N9;
  QMenu* mnmntmPrint;
  QAction* PasswordList1;
  QAction* CreditCardList1;
  QAction* N3;
  QAction* mnmntmClose;
  QAction* mnmntmExit;

  QMenu* mnmntmEdit;
  QAction* mnmntmUndo;
  QAction* N11;
  QMenu* mnmntmCopy;
  QAction* mnmntmCopyAccount;
  QAction* mnmntmCopyPassword;
  QAction* N13;
  QAction* mnmntmCopyCardNumber;
  QAction* mnmntmCopyExpirationDate;
  QAction* mnmntmDelete;
  QAction* N7;
  QAction* mnmntmGenPwd;
  QAction* N4;
  QAction* mnmntmFind;
  QAction* mnmntmFindAgain;
  QAction* N6;
  QAction* mnmntmProperties;
  QAction* N22;
  QAction* Options1;

  QMenu* mnmntmHelp;
  QAction* mnmntmContents;
  QAction* mnmntmCreateHelpBitmaps;
  QAction* N1;
  QAction* mnmntmOrvestaontheWeb;
  QAction* N2;
  QAction* mnmntmAbout;

  // Popup menus.
  QMenu* pmnPwd;
  QAction* OpenURL1;
  QAction* N21;
  QAction* pmntmPwdNew;
  QAction* pmntmPwdDelete;
  QMenu* Copy2;
  QAction* Account1;
  QAction* Password1;
  QAction* N14;
  QAction* Print1;
  QAction* N10;
  QAction* pmntmPwdProperties;

  QMenu* pmnCard;
  QAction* pmntmCardNew;
  QAction* pmntmCardDelete;
  QMenu* Copy1;
  QAction* CardNumber1;
  QAction* ExpirationDate1;
  QAction* N20;
  QAction* Print2;
  QAction* N15;
  QAction* pmntmCardProperties;

  QMenu* pmnCat;
  QAction* pmntmCatNew;
  QAction* pmntmCatDelete;
  QAction* pmntmCatEdit;
  QAction* N16;
  QAction* pmntmCatCopy;
  QAction* pmntmCatPaste;

  QMenu* pmnNew;
  QAction* pmntmNewPasswordFile;
  QAction* N18;
  QAction* pmntmNewPasswordCategory;
  QAction* pmntmNewPasswordEntry;
  QAction* pmntmNewPasswordEntryfromBrowser;
  QAction* N19;
  QAction* pmntmNewCreditCardCategory;
  QAction* pmntmNewCreditCardEntry;

  QMenu* pmnCopy;
  QAction* pmntmCopyAccount;
  QAction* pmntmCopyPassword;
  QAction* N12;
  QAction* pmntmCopyCardNumber;
  QAction* pmntmCopyExpirationDate;

  QMenu* pmnPrint;
  QAction* pmnmnPrintPasswords;
  QAction* pmnmnPrintCreditCards;

  // Tool bar; the buttons are the actions, and their QToolButtons carry the same object names.
  QToolBar* ToolBar;
  QAction* ToolNew;
  QLabel* Label4;
  QAction* ToolOpen;
  QAction* ToolSave;
  QLabel* Label1;
  QAction* ToolLock;
  QAction* ToolPrint;
  QFrame* ToolButton1;
  QAction* ToolFind;
  QFrame* ToolButton5;
  QAction* ToolProperties;
  QAction* ToolCopy;
  QAction* ToolDelete;
  QLabel* Label2;
  QAction* ToolBrowse;
  QFrame* ToolButton4;
  QAction* ToolGenerate;

  QStatusBar* StatusBar;

  // Client area: category tree on the left, the lists with their tab set on the right.
  QWidget* pnlClient;
  QSplitter* Splitter1;
  QFrame* pnlLeftSide;
  QLabel* pnlCategoryHeader;
  CategoryTree* TreeView;
  QWidget* pnlRightSide;
  QLabel* pnlPwdHeader;
  QWidget* pnlListGrids;
  QStackedWidget* Notebook;
  ListGrid* dblstgrdPwd;
  ListGrid* dblstgrdCards;
  QTabBar* TabSet;

  ImageList imglstToolBar{16, 16};   // colour tool-bar images, indexed by ToolBarImage
  GreyImageList imglstMono{16, 16};    // their grey copies
  ImageList imglstTreeView{16, 16};  // the two designed tree images; the folder images follow
  ImageList imglstSmall{16, 16};     // the desktop's small icons, in the order of ShellIcons()
  ImageList imglstItems{16, 16};     // the seven card pictures

 private:
  void BuildMainMenu();
  void BuildPopupMenus();
  void BuildToolBar();
  void BuildClientArea();
  // Binds the tree and the lists to the vault document and the category commands to their items.
  void BindTreeAndLists();

  MenuShortcuts* shortcuts_;
  VaultDocument* document_;  // the vault document the lists show; null without one
  Settings& settings_;
};

}  // namespace kelvane
