#pragma once
// FileCommands: the main window's life (creation, each showing, the close query, closing that only
// hides, minimising the whole application) and the commands on the vault as a whole: New Password
// File, Open, Save, Save As, Set Master Password, Lock, Close and Exit, with the caption and the
// stay-on-top switch. Made once by the window after its frame exists; it binds itself to the
// window's items and watches the window's events.
#include <QObject>
#include <functional>
#include <string>

#include "shell/settings.h"
#include "storage/vault_document.h"

class QWidget;

namespace kelvane {

class MainWindow;
class PairedBrowsers;
class PasswordPrompt;
class VaultDocument;

// The file dialogs' filters.
QString OpenDialogFilter();
QString SaveDialogFilter();
// True when fileName exists; otherwise says that it does not, naming it, and returns false.
bool ReportMissingFile(QWidget* parent, const QString& fileName);

class FileCommands final : public QObject {
  Q_OBJECT

 public:
  // Runs the window's creation steps that belong to its life: the desktop's small icons (the
  // category tree is built again to show them), the caption, and the "-d" switch. settings give the
  // window's placement, the stay-on-top switch and the web-site check; the Options dialog changes them.
  FileCommands(MainWindow& window, VaultDocument& document, Settings& settings);

  // The web-site check at each showing when AutoAddUrl is on; unset, nothing is checked.
  std::function<void()> CheckWebSite;
  // Terminates the application; by default ends the message loop (program end follows).
  std::function<void()> Terminate;
  // The program's lock, run by Lock (lockNowAction); unset, Lock does nothing.
  std::function<void()> LockNow;
  // Unlocks the vault with the password the window's prompt took, answering typed; true when
  // unlocked, EInvalidPassword for a wrong password. Unset, the prompt unlocks nothing.
  std::function<bool(PasswordPrompt& typed)> UnlockWith;
  // The browsers paired with the vault, which the Options dialog lists; unset, it lists none.
  void SetPairedBrowsers(PairedBrowsers* browsers) { pairedBrowsers_ = browsers; }

  // After the lock: the shown window keeps only its password prompt and the vault's name.
  void ShowLockedPrompt();
  // The prompt's Unlock: the typed password is tried once; a wrong one is said under the prompt.
  void UnlockFromPrompt();

  void FormShow();
  void FormCloseQuery(bool& canClose);
  void FormClose();
  // On a desktop without a tray the close box asks as Exit does and ends the program, since a
  // hidden window could not be reached again; by default it hides the window.
  void SetCloseEndsProgram(bool ends) { closeEndsProgram_ = ends; }
  // Minimises every window of the program.
  void MinimizeApplication();
  // Exit's question; true when the program may end (the changes saved or dropped).
  bool ConfirmExit();

  bool SaveFile();
  enum class SaveOutcome { Saved, Reloaded, NotSaved };
  // Saves the vault to its own file. When another program changed that file since the vault read
  // it, its changes are merged first; when they cannot be, the user chooses: save anyway, keeping
  // the other version as a conflict copy; reload the file, dropping the changes made here; or neither.
  SaveOutcome SaveToOwnFile();
  bool SaveFileAs();
  void UpdateCaption();
  void ApplyStayOnTop();

  void MenuNewPasswordFile();
  void MenuOpen();
  // Opens fileName as if the user had chosen it with Open: unsaved changes are offered for saving
  // first. True when the vault now comes from that file; a file that does not exist is reported.
  bool OpenNamed(const QString& fileName);
  // After a read of the vault's file: the offer to seal a compatible vault with a master password.
  void OfferToSeal();
  void MenuSave();
  void MenuSaveAs();
  void MenuMasterPassword();
  // Toggles lockAction and applies it.
  void MenuLock();
  void MenuFile();
  void MenuClose();
  // Exit: asked once. Without unsaved changes, whether to exit; with them, Save, Discard or Cancel.
  void MenuExit();
  void Options1Click();
  void OrvestaontheWeb();
  // lockAction checked and lockTool pressed (the tray after a typed master password).
  void CheckLock();

  // The window's bounds and state as the settings keep them.
  MainWindowPlacement Placement() const;
  const QString& OpenDialogFileName() const { return openDialogFileName_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void BindCommands();
  void SetLockState(bool locked);
  void UpdateSaveEnabled();
  void UpdateLockEnabled();
  // Asks to save unsaved changes before the window closes or the vault is replaced: Yes saves, No
  // drops them. False when the user cancelled or the save did not happen.
  bool OfferSave();
  // Reads fileName into the vault, reporting a failure; true when the vault now comes from it.
  bool LoadNamed(const QString& fileName);
  // The Save As dialog, and the question before a new file is made; empty when cancelled.
  QString AskSaveFileName();
  // Saves the vault as fileName with password as its master password; a failed or declined save
  // (false) leaves the vault with the password it had.
  bool SaveAsFileWithPassword(const QString& fileName, const std::string& password);
  // Every save of the window: a vault kept in an older format that holds what that format cannot
  // keep asks first, listing it (format 2 keeps it, the older format loses it, or no save: false);
  // after the save that moved the master password to the exact rule, the user is told that letter
  // case now counts.
  bool SaveDocument(const std::string& fileName, ChangedOnDisk onChanged = ChangedOnDisk::Refuse);

  MainWindow& window_;
  VaultDocument& document_;
  Settings& settings_;
  PairedBrowsers* pairedBrowsers_ = nullptr;
  QString openDialogFileName_;
  // Set once Exit was confirmed, so that the program's end closes the window without asking again.
  bool exiting_ = false;
  bool closeEndsProgram_ = false;
  // The web-site check waits for the window's first painting after a showing.
  bool webCheckPending_ = false;
};

}  // namespace kelvane
