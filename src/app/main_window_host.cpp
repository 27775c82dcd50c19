#include "app/main_window_host.h"

#include <QApplication>

#include "shell/show_form.h"
#include "ui/main/file_commands.h"
#include "ui/main/main_window.h"
#include "ui/main/pwd_prop_dialog.h"
#include "ui/main/web_site_commands.h"

namespace kelvane {

TFileCommands* TMainWindowHost::FileCommands() const {
  TfrmMain* window = FindForm<TfrmMain>();
  return window ? window->findChild<TFileCommands*>() : nullptr;
}

bool TMainWindowHost::Exists() const { return FindForm<TfrmMain>() != nullptr; }

bool TMainWindowHost::IsVisible() const {
  const TfrmMain* window = FindForm<TfrmMain>();
  return window && window->isVisible();
}

void TMainWindowHost::Show() {
  TfrmMain* window = ShowForm<TfrmMain>(false, [this](TfrmMain& created) {
    if (!created.findChild<TFileCommands*>()) new TFileCommands(created, document_);
    // The question about the browser's site comes with each showing.
    BindWebSiteCommands(created, document_);
    if (OnCreate) OnCreate(created);
  });
  // A minimised program comes back as it was before.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  if (window->isVisible()) {
    window->raise();
    window->activateWindow();
  }
}

void TMainWindowHost::CheckLock() {
  if (TFileCommands* commands = FileCommands()) commands->CheckLock();
}

void TMainWindowHost::MenuNewPasswordFile() {
  if (TFileCommands* commands = FileCommands()) commands->MenuNewPasswordFile();
}

void TMainWindowHost::MenuExit() {
  if (TFileCommands* commands = FileCommands()) commands->MenuExit();
}

void TMainWindowHost::ShowPasswordProperties() { ShowForm<TfrmPwdProp>(true); }

std::optional<MainWindowPlacement> TMainWindowHost::Placement() const {
  if (TFileCommands* commands = FileCommands()) return commands->Placement();
  return std::nullopt;
}

}  // namespace kelvane
