#pragma once
// The tray's view of the main window: TfrmMain, opened through ShowForm and made complete with its
// file commands when it is created.
#include <functional>

#include "shell/tray_form.h"

namespace kelvane {

class TFileCommands;
class TfrmMain;

class TMainWindowHost final : public TrayMainWindow {
 public:
  explicit TMainWindowHost(TdtmdlMain& document) : document_(document) {}

  // Called once on a newly created window, after its file commands exist.
  std::function<void(TfrmMain&)> OnCreate;

  bool Exists() const override;
  bool IsVisible() const override;
  void Show() override;
  void CheckLock() override;
  void MenuNewPasswordFile() override;
  void MenuExit() override;
  void ShowPasswordProperties() override;
  std::optional<MainWindowPlacement> Placement() const override;

  // The window's file commands; null while the window does not exist.
  TFileCommands* FileCommands() const;

 private:
  TdtmdlMain& document_;
};

}  // namespace kelvane
