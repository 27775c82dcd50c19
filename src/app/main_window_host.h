#pragma once
// The tray's view of the main window: MainWindow, made over the program's vault document and settings,
// opened through ShowForm and made complete with its file commands and the watch on its vault's
// file when it is created.
#include <functional>

#include <QPointer>

#include "platform/timer_source.h"
#include "shell/tray_form.h"

namespace kelvane {

class FileCommands;
class MainWindow;

class MainWindowHost final : public TrayMainWindow {
 public:
  // The window's watch on the vault's file runs on timers from timers.
  MainWindowHost(VaultDocument& document, Settings& settings, TimerSource& timers)
      : document_(document), settings_(settings), timers_(timers) {}

  // The vault document the window is made over.
  VaultDocument& Document() const { return document_; }

  // Called once on a newly created window, after its file commands exist.
  std::function<void(MainWindow&)> OnCreate;

  bool Exists() const override;
  bool IsVisible() const override;
  void Show() override;
  void CheckLock() override;
  // LockProgram over the tray set here; the shown window stays, showing only its password prompt.
  void LockNow() override;
  void SetTray(TrayForm* tray) { tray_ = tray; }
  // Hides the window, as closing it does but without its questions.
  void Hide();
  // The shown window hides the vault behind its password prompt (FileCommands::ShowLockedPrompt).
  void ShowLockedPrompt();
  void OfferToSeal() override;
  void MenuNewPasswordFile() override;
  void MenuExit() override;
  void ShowPasswordProperties() override;
  std::optional<MainWindowPlacement> Placement() const override;
  void SetCloseEndsProgram(bool ends) override;
  // The caption again, with or without the mark of unsaved changes.
  void ShowUnsaved();

  // The window's file commands; null while the window does not exist.
  FileCommands* Files() const;

 private:
  VaultDocument& document_;
  Settings& settings_;
  TimerSource& timers_;
  QPointer<TrayForm> tray_;
  bool closeEndsProgram_ = false;
};

}  // namespace kelvane
