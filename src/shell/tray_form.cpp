/*
 * Runs the program's presence in the tray: a splash for the first three seconds, then an icon and
 * menu through which the main window is opened, locked and left. Construction loads the settings
 * and the last used file name, but the vault itself is read only when the user, the command line
 * or a desktop without a tray asks for the window. Each such request goes through pmnTrayOpenClick
 * and OpenFlow, which read the file or ask for the master password before anything shows.
 * Destruction writes the settings back, with the window placement taken at the first sign of the
 * end.
 */
#include "shell/tray_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/failure_report.h"
#include "platform/user_prompts.h"
#include "platform/version_info.h"
#include "shell/program_icon.h"
#include "shell/show_form.h"
#include "storage/errors.h"
#include "storage/password_prompt.h"
#include "storage/vault_document.h"

namespace kelvane {
namespace {

constexpr int kSplashTicks = 3;
constexpr int kScreenMargin = 70;
// How often the desktop is asked whether its tray has appeared or gone: panels start late at login.
constexpr int kTrayWatchMilliseconds = 2000;

QString NamePart(const std::string& fileName) {
  return QFileInfo(QString::fromStdString(fileName)).fileName();
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QAction* Item(QMenu* menu, const char* name, const QString& caption) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

}  // namespace

// The document, settings and main window are held by reference and must outlive this form, since
// its destructor still reads them. The event filter goes in last: it sets the tray picture, so
// trayIcon has to exist by then.
TrayForm::TrayForm(VaultDocument& document, Settings& settings, TrayMainWindow& mainWindow,
                   const QStringList& arguments, std::unique_ptr<TrayService> tray, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      document_(document),
      settings_(settings),
      mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(QStringLiteral("Kelvane"));
  BuildSplash();

  trayIcons = new IconList(this);
  // SetIconIndex picks a picture by its position, so the order of these two calls has to match
  // kLockedPicture and kOpenPicture.
  trayIcons->Add(ProgramIcon(Padlock::Closed));
  trayIcons->Add(ProgramIcon(Padlock::Open));
  BuildTrayMenu();
  trayIcon = new NotifyIcon(this, std::move(tray));
  trayIcon->setObjectName(QStringLiteral("NotifyIcon"));
  trayIcon->SetHint(QStringLiteral("Kelvane"));
  trayIcon->SetImageList(trayIcons);
  trayIcon->SetIconIndex(kLockedPicture);
  trayIcon->SetPopupMenu(trayMenu);
  trayIcon->OnDblClick = [this](QObject*) { pmnTrayOpenClick(); };
  trayIcon->OnMouseUp = [this](QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                 int y) { NotifyIconMouseUp(sender, button, shift, x, y); };

  splashTimer = new QTimer(this);
  splashTimer->setObjectName(QStringLiteral("Timer1"));
  splashTimer->setInterval(1000);
  connect(splashTimer, &QTimer::timeout, this, &TrayForm::SplashTick);
  splashTimer->start();

  trayWatchTimer = new QTimer(this);
  trayWatchTimer->setObjectName(QStringLiteral("trayWatchTimer"));
  trayWatchTimer->setInterval(kTrayWatchMilliseconds);
  connect(trayWatchTimer, &QTimer::timeout, this, &TrayForm::WatchTray);

  FormCreate(arguments);
  qApp->installEventFilter(this);
}

TrayForm::~TrayForm() {
  // The filter goes first, so that windows hidden or shown during the teardown no longer reach
  // this form.
  qApp->removeEventFilter(this);
  FormDestroy();
}

// Installed on the application, this sees the events of every object in it and acts only when a
// top-level window shows or hides. The event is passed on, not consumed.
bool TrayForm::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->isWindow())
    UpdateTrayPicture();
  return QWidget::eventFilter(watched, event);
}

// The open padlock stands for the cases in which AskToShowAgain lets the window show without a
// password. A locked vault with a file name and a hidden window gives the closed one, as does a
// vault not yet opened or one released from memory.
void TrayForm::UpdateTrayPicture() {
  const bool open = document_.Opened() && !document_.Released() &&
                    (mainWindow_.IsVisible() || !document_.IsLocked() || document_.FileName() == kUntitled);
  trayIcon->SetIconIndex(open ? kOpenPicture : kLockedPicture);
}

void TrayForm::UpdateClickHint() {
  clickHintLabel->setText(trayIcon->TrayAvailable() ? QStringLiteral("Click icon to open.")
                                                    : QStringLiteral("The window opens in a moment."));
  // The splash grows to its text; it never shrinks while it ticks.
  for (QWidget* widget : {clickHintLabel->parentWidget(), static_cast<QWidget*>(this)})
    if (QLayout* layout = widget->layout()) layout->activate();
  // Each side takes the larger of the present and the wanted size. The layouts were activated just
  // before, or sizeHint would still answer for the old text.
  resize(size().expandedTo(sizeHint()));
}

// Creates the labels with their texts and colours, then leaves placing them to LayOutSplash. The
// click hint is provisional: UpdateClickHint sets it by whether a tray exists.
void TrayForm::BuildSplash() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameShape(QFrame::NoFrame);
  panel->setAutoFillBackground(true);
  outer->addWidget(panel);

  iconPicture = Label(panel, "Image1", {});
  iconPicture->setFixedSize(32, 32);
  iconPicture->setPixmap(QPixmap::fromImage(DrawProgramIcon(32)));

  loadingLabel = Label(panel, "LabelLoading", QStringLiteral("Loading Tray Icon..."));
  QFont bold = loadingLabel->font();
  bold.setBold(true);
  loadingLabel->setFont(bold);
  titleLabel = Label(panel, "Label1", QStringLiteral("Kelvane"));
  copyrightLabel = Label(panel, "lblCopyright", {});
  clickHintLabel = Label(panel, "Label3", QStringLiteral("Click icon to open."));
  QPalette red = clickHintLabel->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  clickHintLabel->setPalette(red);

  // A picture with nothing opaque in it: the designed transparent image at the right edge.
  edgePicture = Label(panel, "Image2", {});
  edgePicture->setFixedSize(20, 40);
  LayOutSplash(panel);
}

void TrayForm::LayOutSplash(QWidget* panel) {
  // Left 8, icon 32, gap 8, text from 48; the texts at 8, 24, 40 and 61 from the top.
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(8, 8, 11, 8);
  row->setSpacing(8);
  auto* iconColumn = new QVBoxLayout;
  iconColumn->setContentsMargins(0, 4, 0, 0);
  iconColumn->addWidget(iconPicture);
  iconColumn->addStretch();
  row->addLayout(iconColumn);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(loadingLabel);
  texts->addWidget(titleLabel);
  texts->addWidget(copyrightLabel);
  texts->addSpacing(8);
  texts->addWidget(clickHintLabel);
  texts->addStretch();
  row->addLayout(texts, 1);
  row->addWidget(edgePicture, 0, Qt::AlignVCenter);

  setMinimumSize(258, 86);
  // Room for three more dots, so the splash does not grow while it ticks.
  loadingLabel->setMinimumWidth(loadingLabel->fontMetrics().horizontalAdvance(loadingLabel->text() + "..."));
  // The texts may widen the splash with a large font, but it is never made smaller than 258 by 86.
  resize(sizeHint().expandedTo(QSize(258, 86)));
}

void TrayForm::BuildTrayMenu() {
  trayMenu = new QMenu(this);
  trayMenu->setObjectName(QStringLiteral("pmnTray"));
  auto* group = new QActionGroup(trayMenu);
  group->setExclusive(true);

  openAction = Item(trayMenu, "pmnTrayOpen", QStringLiteral("&Open"));
  QFont bold = openAction->font();
  bold.setBold(true);
  openAction->setFont(bold);
  trayMenu->setDefaultAction(openAction);
  newFileAction = Item(trayMenu, "pmnTrayNew", QStringLiteral("&New Password File..."));
  newFileAction->setStatusTip(QStringLiteral("Create a new password file"));
  lockAction = Item(trayMenu, "pmnTrayLock", QStringLiteral("&Lock"));
  lockAction->setStatusTip(QStringLiteral("Lock the vault now: showing it again asks for the master password"));
  propertiesAction = Item(trayMenu, "pmnTrayProperties", QStringLiteral("P&roperties"));
  QAction* fieldsSeparator = trayMenu->addSeparator();
  fieldsSeparator->setObjectName(QStringLiteral("N12"));
  copyAccountAction = Item(trayMenu, "pmnTrayAccount", QStringLiteral("&Account"));
  copyPasswordAction = Item(trayMenu, "pmnTrayPassword", QStringLiteral("&Password"));
  copyCustomerIdAction = Item(trayMenu, "pmnTrayUserID", QStringLiteral("&Customer ID"));
  trayMenu->addSeparator()->setObjectName(QStringLiteral("N11"));
  exitAction = Item(trayMenu, "pmnTrayExit", QStringLiteral("E&xit"));

  // The field's tag travels in the action's data, where pmnTrayUserIDClick reads it back, so one
  // handler serves the three items.
  const std::pair<QAction*, int> fields[] = {
      {copyAccountAction, ftagAccount}, {copyPasswordAction, ftagPassword}, {copyCustomerIdAction, ftagCustomerID}};
  for (auto [item, tag] : fields) {
    item->setCheckable(true);
    item->setData(tag);
    group->addAction(item);
    // The init-capture copies the pointer out of the structured binding, which C++17 does not let
    // a lambda capture by its plain name.
    connect(item, &QAction::triggered, this, [this, item = item] { pmnTrayUserIDClick(item); });
  }
  copyPasswordAction->setChecked(true);
  // Hidden items keep their connections and check marks. The separator above the fields is hidden
  // with them, which leaves just the one before Exit.
  for (QAction* hidden : {propertiesAction, fieldsSeparator, copyAccountAction, copyPasswordAction, copyCustomerIdAction})
    hidden->setVisible(false);

  connect(openAction, &QAction::triggered, this, [this] { pmnTrayOpenClick(); });
  connect(newFileAction, &QAction::triggered, this, &TrayForm::pmnTrayNewClick);
  // The vault locks also under an open dialog: that closes, as at any lock.
  connect(lockAction, &QAction::triggered, this, [this] { mainWindow_.LockNow(); });
  connect(propertiesAction, &QAction::triggered, this, &TrayForm::pmnTrayPropertiesClick);
  connect(exitAction, &QAction::triggered, this, &TrayForm::pmnTrayExitClick);
}

// The callback gives the document its file name without opening the file; OpenFlow does that
// later. A failed load is reported and the program still starts.
void TrayForm::FormCreate(const QStringList& arguments) {
  tickCount_ = 0;
  openBusy = false;
  bool lastUsedReadable = true;
  try {
    LoadSettings(settings_, [this](const QString& lastUsed) { document_.SetFileName(lastUsed.toStdString()); });
  } catch (const std::exception& failure) {
    ReportFailure(MainForm(), failure);
    lastUsedReadable = false;
  }
  // Runs after a failed load too: LoadSettings has read the switches by the time LastUsed can
  // throw, so the choice from the file still counts.
  document_.SetKeepNewVaultsCompatible(settings_.CompatibleVaults);
  // LastUsed of the wrong type: reported, and the command line is left alone.
  if (!lastUsedReadable) return;
  // Only the first argument is looked at. With -p the window opens as soon as the splash is over,
  // as if the icon had been clicked.
  openAtStart = !arguments.isEmpty() && arguments.first() == QLatin1String("-p");
}

void TrayForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

// The order matters: the icon is asked for before the hint reports on the tray, and the hint may
// widen the splash, so its place is worked out last. On a 1920 by 1080 screen a splash of 258 by
// 86 goes to 1592, 924, which leaves 70 pixels to the right and below.
void TrayForm::FormShow() {
  const VersionInfo& version = AppVersionInfo();
  copyrightLabel->setText(version.GetValue(vkLegalCopyright) + QStringLiteral("  ") + version.GetValue(vkCompanyName));
  trayIcon->SetActive(true);
  UpdateClickHint();
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.width() - width() - kScreenMargin, area.height() - height() - kScreenMargin);
  }
}

// Each second adds a dot. The first two ticks also refresh the hint, as a tray may have appeared
// meanwhile; the third hides the splash and decides whether the window opens by itself.
void TrayForm::SplashTick() {
  loadingLabel->setText(loadingLabel->text() + QLatin1Char('.'));
  if (++tickCount_ < kSplashTicks) {
    UpdateClickHint();
    return;
  }
  splashTimer->stop();
  hide();
  // The tray's icon was asked for when the splash showed: three seconds later, a desktop that
  // still has no tray gets the main window, since nothing else would lead to it.
  WatchTray();
  trayWatchTimer->start();
  // Reads trayPresent_ as the WatchTray call above has just left it. The flag from the command
  // line is used up here.
  const bool opening = openAtStart || !trayPresent_;
  openAtStart = false;
  if (opening) pmnTrayOpenClick();
}

// Acts only on a change, so the regular timer calls do nothing while the desktop stays as it is. A
// tray that goes away makes the close box end the program, and one that appears makes it hide the
// window again.
void TrayForm::WatchTray() {
  const bool present = trayIcon->TrayAvailable();
  if (present == trayPresent_) return;
  trayPresent_ = present;
  mainWindow_.SetCloseEndsProgram(!present);
  // The icon is added again once there is a tray to take it, after the close box has changed: an
  // icon in the tray means that closing the window hides it.
  trayIcon->SetActive(present);
}

// True freezes the tip at the locked text, because ShowUnsaved returns early while locked_ is set.
// False has to clear locked_ first for the same reason, then sets the tip from the document's
// state.
void TrayForm::ShowLocked(bool unsavedChangesKept) {
  locked_ = unsavedChangesKept;
  if (locked_) {
    trayIcon->SetHint(QStringLiteral("Locked (unsaved changes kept)"));
  } else {
    ShowUnsaved(document_.IsModified());
  }
  UpdateTrayPicture();
}

void TrayForm::ShowUnsaved(bool unsaved) {
  if (locked_) return;  // the tip stays as locking left it until the window shows again
  trayIcon->SetHint(unsaved ? QStringLiteral("Kelvane - unsaved changes") : QStringLiteral("Kelvane"));
}

// The first call wins: a later one, such as that from FormDestroy, does not overwrite the
// placement already taken with that of a window hidden or gone since.
void TrayForm::ProgramEnding() {
  if (placementTaken_) return;
  placementTaken_ = true;
  placement_ = mainWindow_.Placement();
}

// Runs from the destructor, so a failed write is reported here and must not leave as an exception.
// Without a primary screen the size stays at Qt's invalid -1 by -1, and SaveSettings then writes
// no left or top of zero or more.
void TrayForm::FormDestroy() {
  ProgramEnding();
  QSize screen;
  if (const QScreen* primary = QApplication::primaryScreen()) screen = primary->geometry().size();
  try {
    SaveSettings(settings_, QString::fromStdString(document_.FileName()), placement_, screen);
  } catch (const std::exception& failure) {
    ReportFailure(MainForm(), failure);
  }
}

// True means the window may show. A password is asked only for a locked vault with a file name
// whose window is hidden.
bool TrayForm::AskToShowAgain() {
  if (mainWindow_.IsVisible() || !document_.IsLocked() || document_.FileName() == kUntitled) return true;
  return Unlock(nullptr);
}

// Takes the password from typed, not from a dialog. A wrong one leaves as EInvalidPassword for the
// caller to handle, with no message shown here. Unlike AskToShowAgain, a visible window does not
// spare the check.
bool TrayForm::UnlockWith(PasswordPrompt& typed) {
  if (!document_.IsLocked() || document_.FileName() == kUntitled) return true;
  return Unlock(&typed);
}

namespace {

// While it lives, the document asks typed in place of its own prompt.
class PromptSwap {
 public:
  // The document's own prompt is noted before it is replaced, and the destructor puts it back on
  // every way out, exceptions included. With null nothing is replaced.
  PromptSwap(VaultDocument& document, PasswordPrompt* typed) : document_(document), own_(document.PasswordDlg()) {
    if (typed) document_.SetPasswordDlg(typed);
  }
  ~PromptSwap() { document_.SetPasswordDlg(own_); }
  PromptSwap(const PromptSwap&) = delete;
  PromptSwap& operator=(const PromptSwap&) = delete;

 private:
  VaultDocument& document_;
  PasswordPrompt* own_;
};

void ReportWrongPassword(const std::string& fileName) {
  Prompts().Message(MainForm(), ApplicationTitle(),
                    QStringLiteral("You did not supply the correct master\npassword for \"%1\"").arg(NamePart(fileName)),
                    MsgIcon::Error, MsgButtons::OK);
}

}  // namespace

// Checks the master password and returns whether it was given; a vault released from memory is
// read from its file instead. The lock is lifted just for the prompt and set again on each path:
// answered, cancelled, wrong password or other failure. Leaving out one of these Lock calls would
// leave the vault unlocked after that outcome.
bool TrayForm::Unlock(PasswordPrompt* typed) {
  const PromptSwap swap(document_, typed);
  if (document_.Released()) return ReadReleasedVault(typed == nullptr);
  document_.Unlock();
  // A tray click that arrives now finds the flow busy.
  if (!typed) QApplication::processEvents();
  try {
    const bool answered = document_.ExecutePasswordDlg();
    document_.Lock();
    if (!answered) return false;
    mainWindow_.CheckLock();
    ShowLocked(false);
    return true;
  } catch (const EInvalidPassword&) {
    document_.Lock();
    // The swapped-in prompt's caller gets the exception; the document's own prompt leads to a
    // message and false.
    if (typed) throw;
    ReportWrongPassword(document_.FileName());
    return false;
  } catch (...) {
    document_.Lock();
    throw;
  }
}

// Reads the vault again from its file, and returns true when the window may show. The flag is true
// when the document's own prompt is in use: a wrong password is then reported here, otherwise it
// is thrown on to the caller of UnlockWith.
bool TrayForm::ReadReleasedVault(bool reportWrongPassword) {
  if (reportWrongPassword) QApplication::processEvents();
  try {
    if (!document_.ReadReleasedFile()) return false;
  } catch (const EInvalidPassword&) {
    if (!reportWrongPassword) throw;
    ReportWrongPassword(document_.FileName());
    return false;
  } catch (const EFOpenError& failure) {
    // Nothing of the vault is in memory any more, and nothing is lost: the window shows an empty
    // vault, from which this file (once it is back) or another can be opened.
    ReportFailure(MainForm(), failure);
    // Returning true lets the window show although the read failed; false would count as a
    // cancelled prompt and keep it hidden.
    document_.NewVault();
    return true;
  }
  if (document_.IsLocked()) mainWindow_.CheckLock();
  ShowLocked(false);
  return true;
}

// Entry for the icon, the menu and the end of the splash; returns whether the window now shows. A
// left double-click can arrive as both a button release and a double-click, and openBusy turns
// away a request that comes while the first is still at its prompt.
bool TrayForm::pmnTrayOpenClick() {
  if (openBusy || BringModalDialogForward()) return false;
  const bool shown = OpenFlow();
  // The flow can change the document without any window showing or hiding, which the event filter
  // would miss.
  UpdateTrayPicture();
  // A cancelled master-password prompt or a vault that cannot be read leaves the window hidden:
  // without a tray nothing would ever lead back to it, so the program ends as Exit does.
  if (!shown && !trayPresent_ && !mainWindow_.IsVisible()) QCoreApplication::exit(0);
  return shown;
}

// Takes one of two ways to the window: a vault not yet opened is read from its file, an opened one
// is shown again after AskToShowAgain. False means the window did not show, whether by cancelling
// or by failure, and failures other than a vanished file are reported here.
bool TrayForm::OpenFlow() {
  openBusy = true;
  // Clears the flag on every return and exception; were it left set, each later click on the icon
  // would be ignored.
  struct Idle {
    bool& busy;
    ~Idle() { busy = false; }
  } idle{openBusy};
  try {
    // Stays false when the window is merely shown again or no file exists, so the offer to seal
    // follows only a vault read in this very call.
    bool fileRead = false;
    if (!document_.Opened()) {
      const std::string name = document_.FileName();
      if (QFileInfo::exists(QString::fromStdString(name))) {
        try {
          document_.OpenFile(name);
          fileRead = true;
        } catch (const EPasswordCancelled&) {
          return false;  // a cancelled prompt stays silent
        } catch (const EFileNotFound&) {
          return false;  // gone since it was seen: as if cancelled, the next request starts over
        } catch (const EFOpenError& failure) {
          ReportFailure(MainForm(), failure);  // a file that cannot be read says why
          return false;
        }
      }
      // Also reached when the named file does not exist: nothing is read, and the window shows
      // what the document holds. The early returns above skip it, so a failed or cancelled read is
      // not marked as opened here.
      document_.SetOpened(true);
    } else if (mainWindow_.Exists() && !AskToShowAgain()) {
      return false;
    }
    mainWindow_.Show();
    if (!mainWindow_.IsVisible()) return false;
    if (fileRead) mainWindow_.OfferToSeal();
    return true;
  } catch (const std::exception& failure) {
    ReportFailure(MainForm(), failure);
    return false;
  }
}

// Only the left button opens the window.
void TrayForm::NotifyIconMouseUp(QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button == Qt::LeftButton) pmnTrayOpenClick();
}

// Marks the document as opened without reading the last used file, since a new one is about to
// take its place. A window that already exists may hold a locked vault, so the password comes
// first there.
void TrayForm::pmnTrayNewClick() {
  if (BringModalDialogForward()) return;
  try {
    if (mainWindow_.Exists() && !AskToShowAgain()) return;
    document_.SetOpened(true);
    mainWindow_.Show();
    mainWindow_.MenuNewPasswordFile();
  } catch (const std::exception& failure) {
    ReportFailure(MainForm(), failure);
  }
}

// With a main window, leaving goes through its own Exit command. Before one exists, the event loop
// is simply told to stop.
void TrayForm::pmnTrayExitClick() {
  if (BringModalDialogForward()) return;
  try {
    if (mainWindow_.Exists())
      mainWindow_.MenuExit();
    else
      QCoreApplication::exit(0);
  } catch (const std::exception& failure) {
    ReportFailure(MainForm(), failure);
  }
}

void TrayForm::pmnTrayPropertiesClick() {
  if (BringModalDialogForward()) return;
  try {
    mainWindow_.ShowPasswordProperties();
  } catch (const std::exception& failure) {
    ReportFailure(MainForm(), failure);
  }
}

void TrayForm::pmnTrayUserIDClick(QAction* item) {
  item->setChecked(true);
  // CopyField takes no argument and relies on this choice, so the field has to be set first.
  document_.SetFieldToCopy(item->data().toInt());
  try {
    document_.CopyField();
  } catch (const std::exception& failure) {
    ReportFailure(MainForm(), failure);
  }
}

}  // namespace kelvane
