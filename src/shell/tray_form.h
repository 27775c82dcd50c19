#pragma once
// TrayForm, the tray form: the application's main form for the program's whole life. It reads the
// settings when created, shows the splash for three timer ticks while it switches the tray icon on,
// then hides for good; on a desktop without a tray the main window shows then instead, and the
// form keeps watching for a tray to appear (or go). It owns the tray icon and its menu, runs the open flow that brings up the main
// window, and writes the settings when it goes at program end.
#include <memory>
#include <optional>

#include <QStringList>
#include <QWidget>

#include "shell/notify_icon.h"
#include "shell/settings.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;

namespace kelvane {

class PasswordPrompt;
class VaultDocument;

// What the tray needs of the main window, which is built on top of the shell.
class TrayMainWindow {
 public:
  virtual ~TrayMainWindow() = default;
  virtual bool Exists() const = 0;
  virtual bool IsVisible() const = 0;
  // Creates the window on the first call, shows it, brings it to the front and makes it the
  // foreground window.
  virtual void Show() = 0;
  // Checks lockAction and shows lockTool pressed.
  virtual void CheckLock() = 0;
  // Locks the vault at once (the program's Lock); a shown window stays, showing only its prompt.
  virtual void LockNow() = 0;
  // After the open flow read the vault's file, over the shown window: the offer to seal it.
  virtual void OfferToSeal() = 0;
  virtual void MenuNewPasswordFile() = 0;
  virtual void MenuExit() = 0;
  // The password entry dialog, modal.
  virtual void ShowPasswordProperties() = 0;
  // The window's bounds and state; none while it does not exist.
  virtual std::optional<MainWindowPlacement> Placement() const = 0;
  // Without a tray to come back from, the window's close box ends the program as Exit does;
  // with one it hides the window. Holds for a window made later too.
  virtual void SetCloseEndsProgram(bool ends) = 0;
};

class TrayForm : public QWidget {
  Q_OBJECT

 public:
  // arguments: the command line without the program's name. tray defaults to the desktop's. The form
  // fills settings from the settings file when created and writes them when it goes.
  TrayForm(VaultDocument& document, Settings& settings, TrayMainWindow& mainWindow, const QStringList& arguments,
           std::unique_ptr<TrayService> tray = MakeSystemTray(), QWidget* parent = nullptr);
  // Writes the settings; the tray icon goes with the form.
  ~TrayForm() override;

  // Takes the main window's placement for the settings written at the end. Program end calls it
  // before the main window is freed; later calls keep the first placement taken.
  void ProgramEnding();

  // The open flow; true when it ended with the main window shown. While a modal dialog is open,
  // the tray's commands bring it forward instead: none may change the vault under it.
  bool pmnTrayOpenClick();
  void NotifyIconMouseUp(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void pmnTrayNewClick();
  void pmnTrayExitClick();
  void pmnTrayPropertiesClick();
  void pmnTrayUserIDClick(QAction* item);
  void SplashTick();
  // Unlocks a locked, titled vault with the master password typed into typed (a prompt of the
  // window's own that answers once) instead of the password dialog; the lock stays armed for the
  // next close, as after the dialog. True when unlocked; EInvalidPassword for a wrong password.
  // A file gone or unreadable is reported and leaves an empty vault, as at a showing.
  bool UnlockWith(PasswordPrompt& typed);
  // The vault was locked while the program runs on; the icon's tip tells when unsaved changes
  // wait in memory. Showing the window again restores the tip.
  void ShowLocked(bool unsavedChangesKept);
  // The tip says so while the vault has unsaved changes.
  void ShowUnsaved(bool unsaved);
  // Asks the desktop whether it has a tray now; when that changed, the icon is added or taken out
  // and the main window's close box follows: it hides the window into the tray, or ends the
  // program where no tray is left.
  void WatchTray();
  bool TrayPresent() const { return trayPresent_; }
  // The tray's pictures: the closed padlock while the vault is not open to the user (not read yet,
  // or locked behind its master password), the open one otherwise.
  static constexpr int kLockedPicture = 0;
  static constexpr int kOpenPicture = 1;
  void UpdateTrayPicture();

  int tickCount_ = 0;
  bool openBusy = false;
  bool openAtStart = false;

  QLabel* iconPicture;
  QLabel* loadingLabel;
  QLabel* titleLabel;
  QLabel* copyrightLabel;
  QLabel* clickHintLabel;
  QLabel* edgePicture;
  QTimer* splashTimer;
  QTimer* trayWatchTimer;
  IconList* trayIcons;
  NotifyIcon* trayIcon;
  QMenu* trayMenu;
  QAction* openAction;
  QAction* newFileAction;
  QAction* lockAction;
  QAction* propertiesAction;
  QAction* copyAccountAction;
  QAction* copyPasswordAction;
  QAction* copyCustomerIdAction;
  QAction* exitAction;

 protected:
  void showEvent(QShowEvent* event) override;
  // The main window showing or hiding changes the tray's picture.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool locked_ = false;  // the tip tells that the vault was locked with unsaved changes
  void BuildSplash();
  void LayOutSplash(QWidget* panel);
  void BuildTrayMenu();
  void FormCreate(const QStringList& arguments);
  void FormShow();
  void FormDestroy();
  // The splash's last line: how to reach the window, with a tray or without.
  void UpdateClickHint();
  // Asks for the master password before a hidden, locked, titled vault is shown again. True when
  // the flow may go on.
  bool AskToShowAgain();
  // The question of AskToShowAgain and UnlockWith, by typed or by the dialog (typed null).
  bool Unlock(PasswordPrompt* typed);
  // Unlock for a vault released while locked: its file is read again, which asks for the
  // file's password. A file gone or unreadable is reported and leaves an empty vault to show.
  bool ReadReleasedVault(bool reportWrongPassword);
  // pmnTrayOpenClick's flow once it may run.
  bool OpenFlow();

  VaultDocument& document_;
  Settings& settings_;
  TrayMainWindow& mainWindow_;
  std::optional<MainWindowPlacement> placement_;
  bool placementTaken_ = false;
  // Assumed until the splash goes, when the desktop is first asked.
  bool trayPresent_ = true;
};

}  // namespace kelvane
