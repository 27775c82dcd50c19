/*
 * Lets the tray drive a main window that may not exist yet. The window is looked up among the
 * forms at each call instead of being kept, so most commands pass through Files() and do nothing
 * while there is none. Show creates it on demand and wires its commands back to this host, which
 * must therefore outlive the window.
 */
#include "app/main_window_host.h"

#include <QApplication>

#include "app/auto_lock.h"
#include "shell/show_form.h"
#include "storage/vault_document.h"
#include "ui/main/file_commands.h"
#include "ui/main/main_window.h"
#include "ui/main/password_entry_dialog.h"
#include "ui/main/vault_file_watcher.h"
#include "ui/main/web_site_commands.h"

namespace kelvane {

FileCommands* MainWindowHost::Files() const {
  MainWindow* window = FindForm<MainWindow>();
  // The FileCommands is found as a child object of the window, so its lifetime follows the
  // window's.
  return window ? window->findChild<FileCommands*>() : nullptr;
}

bool MainWindowHost::Exists() const { return FindForm<MainWindow>() != nullptr; }

bool MainWindowHost::IsVisible() const {
  const MainWindow* window = FindForm<MainWindow>();
  return window && window->isVisible();
}

void MainWindowHost::Show() {
  // ShowForm gets this to complete a newly created window; one that exists already keeps its
  // commands and watcher, so neither is doubled.
  const auto complete = [this](MainWindow& created) {
    auto* commands = created.findChild<FileCommands*>();
    if (!commands) commands = new FileCommands(created, document_, settings_);
    commands->SetCloseEndsProgram(closeEndsProgram_);
    new VaultFileWatcher(created, document_, timers_);
    commands->LockNow = [this] { LockNow(); };
    // Without a tray form the unlock reports false; tray_ is a QPointer and turns null when the
    // form is deleted.
    commands->UnlockWith = [this](PasswordPrompt& typed) { return tray_ && tray_->UnlockWith(typed); };
    // The question about the browser's site comes with each showing.
    BindWebSiteCommands(created, document_, settings_);
    // Comes last, so that the handler finds the FileCommands: RunProgram uses it to set the paired
    // browsers.
    if (OnCreate) OnCreate(created);
  };
  MainWindow* window = ShowForm<MainWindow>(false, complete, &document_, settings_);
  // A minimised program comes back as it was before.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  if (window->isVisible()) {
    window->raise();
    window->activateWindow();
  }
}

void MainWindowHost::CheckLock() {
  if (FileCommands* commands = Files()) commands->CheckLock();
}

void MainWindowHost::LockNow() {
  // Stays is passed because LockProgram hides the window by default, as the automatic lock does.
  if (tray_) LockProgram(document_, *this, *tray_, LockedWindow::Stays);
}

void MainWindowHost::ShowLockedPrompt() {
  if (FileCommands* commands = Files()) commands->ShowLockedPrompt();
}

void MainWindowHost::Hide() {
  if (MainWindow* window = FindForm<MainWindow>()) window->hide();
}

void MainWindowHost::OfferToSeal() {
  if (FileCommands* commands = Files()) commands->OfferToSeal();
}

void MainWindowHost::MenuNewPasswordFile() {
  if (FileCommands* commands = Files()) commands->MenuNewPasswordFile();
}

void MainWindowHost::MenuExit() {
  if (FileCommands* commands = Files()) commands->MenuExit();
}

void MainWindowHost::ShowPasswordProperties() {
  ShowForm<PasswordEntryDialog>(true, {}, document_.passwordSource, settings_);
}

void MainWindowHost::SetCloseEndsProgram(bool ends) {
  // Kept even without a window: Show hands the value to the commands of one created later.
  closeEndsProgram_ = ends;
  if (FileCommands* commands = Files()) commands->SetCloseEndsProgram(ends);
}

void MainWindowHost::ShowUnsaved() {
  if (FileCommands* commands = Files()) commands->UpdateCaption();
}

std::optional<MainWindowPlacement> MainWindowHost::Placement() const {
  // Must be asked while the window exists; afterwards there is only nullopt.
  if (FileCommands* commands = Files()) return commands->Placement();
  return std::nullopt;
}

}  // namespace kelvane
