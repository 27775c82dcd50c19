#include "ui/main/file_commands.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>
#include <QWindow>

#include "platform/secret_clipboard.h"
#include "platform/shell_icons.h"
#include "platform/ui_wait.h"
#include "platform/user_prompts.h"
#include "platform/version_info.h"
#include "platform/window_placement.h"
#include "shell/options_dialog.h"
#include "shell/show_form.h"
#include "storage/errors.h"
#include "storage/password_compare.h"
#include "storage/password_prompt.h"
#include "storage/safe_file.h"
#include "storage/secure_memory.h"
#include "storage/vault_document.h"
#include "ui/main/command_prompts.h"
#include "ui/main/main_window.h"
#include "ui/main/seal_offer.h"
#include "ui/main/tool_bar_images.h"
#include "ui/main/vault_file_watcher.h"
#include "ui/prompts/password_form.h"

namespace kelvane {
namespace {

QString FromFileName(const std::string& name) { return QString::fromStdString(name); }

// The window's prompt as the document's question: it answers once with the password the user
// typed, and a wrong one is EInvalidPassword at once (the prompt asks again itself).
class TypedPassword final : public PasswordPrompt {
 public:
  explicit TypedPassword(std::string typed) : typed_(std::move(typed)) {}
  ~TypedPassword() override { WipeMemory(typed_.data(), typed_.size()); }
  TypedPassword(const TypedPassword&) = delete;
  TypedPassword& operator=(const TypedPassword&) = delete;

  bool Execute(std::string_view expectedPassword, std::string_view) override {
    if (!SamePassword(typed_, expectedPassword)) throw EInvalidPassword("Invalid password");
    return true;
  }
  bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view) override {
    if (!accepts(typed_)) throw EInvalidPassword("Invalid password");
    return true;
  }

 private:
  std::string typed_;
};

QString NamePart(const std::string& name) { return QFileInfo(FromFileName(name)).fileName(); }

}  // namespace

QString OpenDialogFilter() { return QStringLiteral("Kelvane Files (*.kvl);;Backup Files (*.~kv)"); }
QString SaveDialogFilter() { return QStringLiteral("Kelvane Files (*.kvl)"); }

bool ReportMissingFile(QWidget* parent, const QString& fileName) {
  if (QFileInfo::exists(fileName)) return true;
  Prompts().Message(parent, ApplicationTitle(),
                    QStringLiteral("The file \"%1\" does not exist.").arg(QDir::toNativeSeparators(fileName)),
                    MsgIcon::Error, MsgButtons::OK);
  return false;
}

FileCommands::FileCommands(MainWindow& window, VaultDocument& document, Settings& settings)
    : QObject(&window), window_(window), document_(document), settings_(settings) {
  setObjectName(QStringLiteral("FileCommands"));
  Terminate = [] { QCoreApplication::exit(0); };
  FormCreate();
  BindCommands();
  window_.installEventFilter(this);
}

void FileCommands::FormCreate() {
  // The folder pictures follow the two designed tree images (images 2 and 3), and the list's
  // web-page picture is the "Go to Web Site" button's, before the grey copies are made.
  const ShellIconSet& icons = ShellIcons();
  for (int index : {icons.IconFolderClosed, icons.IconFolderOpen})
    window_.treeImages.Add(icons.SmallImages.value(index), icons.SharperImages.value(index));
  window_.toolBarImages.Replace(kImageWebPage, icons.SmallImages.value(icons.IconWebPage),
                                icons.SharperImages.value(icons.IconWebPage));
  window_.RefreshToolBarImages();
  try {
    window_.RebuildCategoryTree();
  } catch (const std::exception& failure) {
    ReportFailure(&window_, failure);
  }

  QApplication::setApplicationName(QStringLiteral("Kelvane"));
  window_.setWindowTitle(QStringLiteral("Kelvane"));
  openDialogFileName_ = FromFileName(document_.FileName());
  UpdateCaption();
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() > 1 && arguments.at(1) == QLatin1String("-d")) window_.createHelpBitmapsAction->setVisible(true);
}

void FileCommands::BindCommands() {
  const auto bind = [this](QAction* action, void (FileCommands::*command)()) {
    connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
  };
  bind(window_.newFileAction, &FileCommands::MenuNewPasswordFile);
  bind(window_.newPopupFileAction, &FileCommands::MenuNewPasswordFile);
  bind(window_.openAction, &FileCommands::MenuOpen);
  bind(window_.openTool, &FileCommands::MenuOpen);
  bind(window_.saveAction, &FileCommands::MenuSave);
  bind(window_.saveTool, &FileCommands::MenuSave);
  bind(window_.saveAsAction, &FileCommands::MenuSaveAs);
  bind(window_.masterPasswordAction, &FileCommands::MenuMasterPassword);
  bind(window_.closeAction, &FileCommands::MenuClose);
  bind(window_.exitAction, &FileCommands::MenuExit);
  bind(window_.optionsAction, &FileCommands::Options1Click);
  bind(window_.companyWebSiteAction, &FileCommands::OrvestaontheWeb);
  // Qt has toggled the item that was clicked; the other one follows it.
  connect(window_.lockAction, &QAction::triggered, this, [this] { SetLockState(window_.lockAction->isChecked()); });
  connect(window_.lockTool, &QAction::triggered, this, [this] {
    window_.lockAction->setChecked(window_.lockTool->isChecked());
    SetLockState(window_.lockAction->isChecked());
  });
  connect(window_.fileMenu, &QMenu::aboutToShow, this, &FileCommands::MenuFile);
  connect(window_.lockNowAction, &QAction::triggered, this, [this] {
    if (LockNow) LockNow();
  });
  connect(window_.unlockButton, &QPushButton::clicked, this, &FileCommands::UnlockFromPrompt);
}

bool FileCommands::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &window_) return false;
  switch (event->type()) {
    case QEvent::Show:
      FormShow();
      break;
    case QEvent::Close: {
      if (exiting_) return false;
      if (closeEndsProgram_) {
        // The window stays while Exit asks; a confirmed Exit ends the program with it.
        event->ignore();
        MenuExit();
        return true;
      }
      bool canClose = true;
      FormCloseQuery(canClose);
      if (!canClose) {
        event->ignore();
        return true;
      }
      FormClose();
      // Hidden and locked: a vault whose file holds all of it leaves memory until it is unlocked.
      document_.Release();
      break;
    }
    case QEvent::Paint:
      if (webCheckPending_) {
        webCheckPending_ = false;
        RunWhenNotWaiting(this, [this] {
          if (window_.isVisible() && CheckWebSite) CheckWebSite();
        });
      }
      break;
    case QEvent::WindowStateChange:
      if (window_.isMinimized()) MinimizeApplication();
      break;
    default:
      break;
  }
  return false;
}

void FileCommands::FormShow() {
  if (settings_.RestorePlacement) {
    // The saved placement is applied once, at the first showing, and keeps the designed
    // always-on-top style then.
    window_.move(settings_.WindowLeft, settings_.WindowTop);
    window_.resize(settings_.WindowWidth, settings_.WindowHeight);
    if (settings_.WindowState == 1)
      window_.setWindowState(Qt::WindowMinimized);
    else if (settings_.WindowState == 2)
      window_.setWindowState(Qt::WindowMaximized);
    settings_.RestorePlacement = false;
  } else {
    ApplyStayOnTop();
  }
  // A placement saved on another screen or at another scale, or a window larger than the screen,
  // is brought fully onto the screen (a window that fits is left where it is, or to the window
  // manager's placement).
  if (!window_.isMaximized() && !window_.isMinimized()) KeepOnScreen(window_);
  UpdateCaption();
  // Asking the browser can take seconds: the window is painted first and the question follows.
  webCheckPending_ = settings_.AutoAddUrl && CheckWebSite;
  window_.deleteAction->setShortcut(QKeySequence(Qt::Key_Delete));
  // A hidden window shows again only once the tray has had the master password typed.
  if (window_.LockedView()) window_.SetLockedView(false);
  UpdateLockEnabled();
  window_.lockTool->setChecked(document_.IsLocked());
}

void FileCommands::FormCloseQuery(bool& canClose) {
  try {
    if (window_.lockAction->isChecked()) {
      document_.Lock();
      ProgramClipboard().ClearSecret();
    }
    if (!OfferSave()) canClose = false;
  } catch (const std::exception& failure) {
    // A failed save stops the close, the new file or the exit that asked.
    canClose = false;
    ReportFailure(&window_, failure);
  }
}

void FileCommands::FormClose() {
  // The window hides by Qt's default close; nothing else of the program's shows in the task bar.
}

void FileCommands::MinimizeApplication() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->isWindow() && !top->isMinimized() && top->windowType() != Qt::Popup &&
        top->windowType() != Qt::ToolTip)
      top->showMinimized();
}

void FileCommands::UpdateSaveEnabled() {
  const bool modified = document_.IsModified();
  window_.saveTool->setEnabled(modified);
  window_.saveAction->setEnabled(modified);
}

void FileCommands::UpdateLockEnabled() {
  const bool hasPassword = !document_.MasterPassword().empty();
  window_.lockTool->setEnabled(hasPassword);
  window_.lockAction->setEnabled(hasPassword);
  window_.lockNowAction->setEnabled(hasPassword);
}

void FileCommands::ShowLockedPrompt() { window_.SetLockedView(true, NamePart(document_.FileName())); }

void FileCommands::UnlockFromPrompt() {
  std::string typed = window_.lockedPassword->text().toStdString();
  window_.lockedPassword->clear();
  TypedPassword answer(std::move(typed));
  bool unlocked = false;
  try {
    // A sealed vault's key takes a moment to derive.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct Restore {
      ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    unlocked = UnlockWith && UnlockWith(answer);
  } catch (const EInvalidPassword&) {
    window_.lockedMessage->setText(
        QStringLiteral("That is not the master password of \"%1\".").arg(NamePart(document_.FileName())));
    window_.lockedPassword->setFocus(Qt::OtherFocusReason);
    return;
  } catch (const std::exception& failure) {
    ReportFailure(&window_, failure);
    return;
  }
  if (!unlocked) return;
  window_.SetLockedView(false);
  UpdateCaption();
  UpdateSaveEnabled();
  UpdateLockEnabled();
}

bool FileCommands::SaveFile() {
  bool saved = true;
  if (document_.FileName() != kUntitled)
    saved = SaveToOwnFile() != SaveOutcome::NotSaved;
  else
    saved = SaveFileAs();
  UpdateSaveEnabled();
  return saved;
}

FileCommands::SaveOutcome FileCommands::SaveToOwnFile() {
  const std::string fileName = document_.FileName();
  try {
    return SaveDocument(fileName) ? SaveOutcome::Saved : SaveOutcome::NotSaved;
  } catch (const EFileChanged&) {
    // Merged below, outside the handler: that reads the file again.
  }
  // Another program changed the file: its changes are merged into ours first, then all is saved.
  // Only when its version cannot be read (a password not given) is the user asked.
  if (auto* watcher = window_.findChild<VaultFileWatcher*>(); watcher && watcher->MergeChanges()) {
    try {
      return SaveDocument(fileName) ? SaveOutcome::Saved : SaveOutcome::NotSaved;
    } catch (const EFileChanged&) {
      // Changed once more meanwhile: asked below.
    }
  }
  const QString conflictCopy = NamePart(ConflictCopyName(ResolveLinks(fileName)));
  const MsgResult answer = Prompts().Message(
      &window_, QStringLiteral("Confirm"),
      QStringLiteral("\"%1\" was changed by another program after it was opened here.\n\n"
                     "Yes saves your version and keeps the other one as \"%2\".\n"
                     "No opens the other version; the changes made here are dropped.")
          .arg(NamePart(fileName), conflictCopy),
      MsgIcon::Warning, MsgButtons::YesNoCancel);
  if (answer == MsgResult::Yes) {
    return SaveDocument(fileName, ChangedOnDisk::KeepOtherVersion) ? SaveOutcome::Saved
                                                                   : SaveOutcome::NotSaved;
  }
  if (answer == MsgResult::No && LoadNamed(FromFileName(fileName))) return SaveOutcome::Reloaded;
  return SaveOutcome::NotSaved;
}

QString FileCommands::AskSaveFileName() {
  QString chosen = FromFileName(document_.FileName());
  for (;;) {
    chosen = Prompts().SaveFileName(&window_, QStringLiteral("Save As"), chosen, SaveDialogFilter(),
                                    QStringLiteral("kvl"));
    if (chosen.isEmpty() || QFileInfo::exists(chosen)) return chosen;
    // The dialog asks before replacing a file; a new one is made only when the user says so, and No
    // goes back to the dialog.
    const MsgResult answer = Prompts().Message(
        &window_, QStringLiteral("Save As"),
        QStringLiteral("%1 does not exist.\nDo you want to create it?").arg(QFileInfo(chosen).fileName()),
        MsgIcon::Question, MsgButtons::YesNo);
    if (answer == MsgResult::Yes) return chosen;
  }
}

bool FileCommands::SaveFileAs() {
  bool saved = false;
  const QString chosen = AskSaveFileName();
  std::string password;
  if (!chosen.isEmpty() && AskNewMasterPassword(chosen.toStdString(), password)) {
    saved = SaveAsFileWithPassword(chosen, password);
  }
  UpdateCaption();
  UpdateSaveEnabled();
  return saved;
}

bool FileCommands::SaveDocument(const std::string& fileName, ChangedOnDisk onChanged) {
  FormatLosses losses = FormatLosses::Refuse;
  const VaultFormat format = document_.SaveFormat();
  if (format != VaultFormat::Format2) {
    const std::vector<std::string> lost = document_.OldFormatLosses(format);
    if (!lost.empty()) {
      const QString formatName = format == VaultFormat::Compatible ? QStringLiteral("the compatible format")
                                                                   : QStringLiteral("format-1 sealed");
      constexpr std::size_t kShown = 10;
      QString list;
      for (std::size_t i = 0; i < lost.size() && i < kShown; ++i)
        list += QStringLiteral("\n  ") + QString::fromStdString(lost[i]);
      if (lost.size() > kShown) list += QStringLiteral("\n  and %1 more").arg(lost.size() - kShown);
      const MsgResult answer =
          Prompts().Message(&window_, QStringLiteral("Confirm"),
                            QStringLiteral("Saving \"%1\" in %2, which older versions read, would lose:%3\n\n"
                                           "Yes saves in vault format 2, which keeps everything.\n"
                                           "No saves in %2 and loses it.")
                                .arg(NamePart(fileName), formatName, list),
                            MsgIcon::Warning, MsgButtons::YesNoCancel);
      if (answer == MsgResult::Cancel) return false;
      if (answer == MsgResult::Yes) {
        document_.SetSaveFormat(VaultFormat::Format2);
      } else {
        losses = FormatLosses::Accept;
      }
    }
  }
  document_.SaveToFile(fileName, onChanged, losses);
  if (document_.TakePasswordRuleNotice()) {
    Prompts().Message(
        &window_, QStringLiteral("Kelvane"),
        QStringLiteral("\"%1\" is now in vault format 2: letter case in its master password counts "
                       "from now on. Type it exactly as you set it.")
            .arg(NamePart(fileName)),
        MsgIcon::Information, MsgButtons::OK);
  }
  return true;
}

bool FileCommands::SaveAsFileWithPassword(const QString& fileName, const std::string& password) {
  std::string previous = document_.MasterPassword();
  document_.SetMasterPassword(password);
  bool saved = false;
  try {
    saved = SaveDocument(fileName.toStdString());
  } catch (...) {
    // The file was not written: the vault keeps the password its file has.
    document_.SetMasterPassword(std::move(previous));
    throw;
  }
  if (!saved) {
    document_.SetMasterPassword(std::move(previous));
    return false;
  }
  openDialogFileName_ = fileName;
  UpdateCaption();
  UpdateSaveEnabled();
  return true;
}

void FileCommands::UpdateCaption() {
  // An asterisk before the name while the vault has unsaved changes.
  window_.setWindowTitle(QStringLiteral("Kelvane - ") + (document_.IsModified() ? QStringLiteral("*") : QString()) +
                         NamePart(document_.FileName()));
}

void FileCommands::ApplyStayOnTop() {
  const Qt::WindowFlags flags = window_.windowFlags().setFlag(Qt::WindowStaysOnTopHint, settings_.StayOnTop);
  if (flags == window_.windowFlags()) return;
  // Moved into or out of the topmost band in place: setWindowFlags would hide the window.
  window_.overrideWindowFlags(flags);
  if (QWindow* handle = window_.windowHandle()) handle->setFlags(flags);
}

void FileCommands::MenuNewPasswordFile() {
  window_.statusLine->clearMessage();
  bool canClose = true;
  FormCloseQuery(canClose);
  if (canClose) document_.NewVault();
  UpdateCaption();
}

bool FileCommands::OfferSave() {
  document_.PostPending();
  if (!document_.IsModified()) return true;
  const MsgResult answer =
      Prompts().Message(&window_, QStringLiteral("Confirm"),
                        QStringLiteral("Save changes to \"%1\"?").arg(FromFileName(document_.FileName())),
                        MsgIcon::Question, MsgButtons::YesNoCancel);
  switch (answer) {
    case MsgResult::Yes:
      return SaveFile();
    case MsgResult::No:
      // Declined: the changes go, so that nothing writes them later, the end of the program included.
      document_.DropChanges();
      UpdateSaveEnabled();
      return true;
    default:
      return false;
  }
}

void FileCommands::MenuOpen() {
  const QString chosen = Prompts().OpenFileName(&window_, QStringLiteral("Open"), openDialogFileName_, OpenDialogFilter());
  if (!chosen.isEmpty()) OpenNamed(chosen);
}

bool FileCommands::OpenNamed(const QString& fileName) {
  if (!ReportMissingFile(&window_, fileName)) return false;
  try {
    // A file that is no vault is refused before the user decides what becomes of the changes.
    if (document_.IsModified()) document_.CheckVaultFile(fileName.toStdString());
    if (!OfferSave()) return false;
  } catch (const std::exception& failure) {
    ReportFailure(&window_, failure);
    return false;
  }
  return LoadNamed(fileName);
}

bool FileCommands::LoadNamed(const QString& fileName) {
  try {
    const ControlsPause pause(document_.passwordEntries);
    document_.OpenFile(fileName.toStdString());
  } catch (const std::exception& failure) {
    ReportFailure(&window_, failure);
    return false;
  }
  openDialogFileName_ = fileName;
  UpdateCaption();
  UpdateSaveEnabled();
  UpdateLockEnabled();
  OfferToSeal();
  return document_.FileName() == fileName.toStdString();
}

void FileCommands::OfferToSeal() { kelvane::OfferToSeal(&window_, document_, settings_); }

void FileCommands::MenuSave() {
  try {
    SaveFile();
  } catch (const std::exception& failure) {
    ReportFailure(&window_, failure);
  }
}

void FileCommands::MenuSaveAs() {
  try {
    SaveFileAs();
  } catch (const std::exception& failure) {
    ReportFailure(&window_, failure);
  }
}

void FileCommands::MenuMasterPassword() {
  try {
    std::string password = document_.MasterPassword();
    if (!AskNewMasterPassword(document_.FileName(), password)) return;
    // A vault never saved has no file of its own: it goes where the user chooses, not into a file
    // named "Untitled" in whatever folder the program was started from.
    if (document_.FileName() == kUntitled) {
      const QString chosen = AskSaveFileName();
      if (!chosen.isEmpty()) SaveAsFileWithPassword(chosen, password);
      return;
    }
    std::string previous = document_.MasterPassword();
    document_.SetMasterPassword(password);
    SaveOutcome outcome = SaveOutcome::NotSaved;
    try {
      outcome = SaveToOwnFile();
    } catch (...) {
      document_.SetMasterPassword(std::move(previous));
      throw;
    }
    // Not saved: the vault keeps the password its file has (a reloaded vault has the file's).
    if (outcome == SaveOutcome::NotSaved) document_.SetMasterPassword(std::move(previous));
  } catch (const std::exception& failure) {
    ReportFailure(&window_, failure);
  }
}

void FileCommands::SetLockState(bool locked) {
  window_.lockTool->setChecked(locked);
  document_.SetLocked(locked);
  if (locked) ProgramClipboard().ClearSecret();
}

void FileCommands::MenuLock() {
  window_.lockAction->toggle();
  SetLockState(window_.lockAction->isChecked());
}

void FileCommands::MenuFile() { window_.lockAction->setChecked(document_.IsLocked()); }

void FileCommands::CheckLock() {
  window_.lockAction->setChecked(true);
  window_.lockTool->setChecked(true);
}

void FileCommands::MenuClose() { window_.close(); }

bool FileCommands::ConfirmExit() {
  try {
    document_.PostPending();
    if (!document_.IsModified())
      return ConfirmYesNo(&window_,
                          QStringLiteral("Are you sure you want to exit Kelvane and remove the icon from the tray?"));
    // Unsaved changes: one question decides both the exit and what becomes of them.
    Prompts().Beep();
    const MsgResult answer = Prompts().Message(
        &window_, QStringLiteral("Confirm"),
        QStringLiteral("Kelvane will exit and remove its icon from the tray.\n\nSave changes to \"%1\" first?")
            .arg(FromFileName(document_.FileName())),
        MsgIcon::Question, MsgButtons::SaveDiscardCancel);
    if (answer == MsgResult::Save) return SaveFile();
    if (answer != MsgResult::Discard) return false;
    document_.DropChanges();
    UpdateSaveEnabled();
    return true;
  } catch (const std::exception& failure) {
    ReportFailure(&window_, failure);
    return false;
  }
}

void FileCommands::MenuExit() {
  // Answered here, the close query that follows finds nothing left to ask.
  if (!ConfirmExit()) return;
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) return;
  exiting_ = true;
  Terminate();
}

void FileCommands::Options1Click() {
  try {
    ShowForm<OptionsDialog>(
        true,
        [this](OptionsDialog& form) {
          form.SetApplyStayOnTop([this] { ApplyStayOnTop(); });
          form.SetPairedBrowsers(pairedBrowsers_);
        },
        settings_);
    document_.SetKeepNewVaultsCompatible(settings_.CompatibleVaults);
  } catch (const std::exception& failure) {
    ReportFailure(&window_, failure);
  }
}

void FileCommands::OrvestaontheWeb() { QDesktopServices::openUrl(QUrl(MakerWebAddress())); }

MainWindowPlacement FileCommands::Placement() const {
  // Minimised or maximised, the bounds are those the window returns to.
  const bool special = window_.isMinimized() || window_.isMaximized();
  const QRect bounds = special ? window_.normalGeometry() : window_.geometry();
  const QPoint corner = special ? bounds.topLeft() : window_.pos();
  MainWindowPlacement placement;
  placement.Left = corner.x();
  placement.Top = corner.y();
  placement.Width = bounds.width();
  placement.Height = bounds.height();
  placement.State = window_.isMinimized() ? 1 : window_.isMaximized() ? 2 : 0;
  return placement;
}

}  // namespace kelvane
