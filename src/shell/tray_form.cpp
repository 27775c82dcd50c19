#include "shell/tray_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/user_prompts.h"
#include "shell/program_icon.h"
#include "shell/show_form.h"
#include "storage/errors.h"
#include "storage/vault_document.h"
#include "storage/vault_file.h"
#include "ui/common/version_info.h"

namespace kelvane {
namespace {

constexpr int kSplashTicks = 3;
constexpr int kScreenMargin = 70;

QString ApplicationTitle() {
  const QString title = QApplication::applicationName();
  return title.isEmpty() ? QStringLiteral("Kelvane") : title;
}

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

void ShowApplicationError(const std::exception& failure) {
  Prompts().Message(MainForm(), ApplicationTitle(), QString::fromUtf8(failure.what()), MsgIcon::Error,
                    MsgButtons::OK);
}

TrayForm::TrayForm(VaultDocument& document, Settings& settings, TrayMainWindow& mainWindow,
                   const QStringList& arguments, std::unique_ptr<TrayService> tray, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      document_(document),
      settings_(settings),
      mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(QStringLiteral("Kelvane"));
  BuildSplash();

  ImageList1 = new IconList(this);
  ImageList1->Add(ProgramIcon());
  BuildTrayMenu();
  trayIcon = new NotifyIcon(this, std::move(tray));
  trayIcon->setObjectName(QStringLiteral("NotifyIcon"));
  trayIcon->SetHint(QStringLiteral("Kelvane"));
  trayIcon->SetImageList(ImageList1);
  trayIcon->SetIconIndex(0);
  trayIcon->SetPopupMenu(pmnTray);
  trayIcon->OnDblClick = [this](QObject*) { pmnTrayOpenClick(); };
  trayIcon->OnMouseUp = [this](QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                 int y) { NotifyIconMouseUp(sender, button, shift, x, y); };

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TrayForm::Timer1Timer);
  Timer1->start();

  FormCreate(arguments);
}

TrayForm::~TrayForm() { FormDestroy(); }

void TrayForm::BuildSplash() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameShape(QFrame::NoFrame);
  panel->setAutoFillBackground(true);
  outer->addWidget(panel);

  Image1 = Label(panel, "Image1", {});
  Image1->setFixedSize(32, 32);
  Image1->setPixmap(QPixmap::fromImage(DrawProgramIcon(32)));

  LabelLoading = Label(panel, "LabelLoading", QStringLiteral("Loading Tray Icon..."));
  QFont bold = LabelLoading->font();
  bold.setBold(true);
  LabelLoading->setFont(bold);
  Label1 = Label(panel, "Label1", QStringLiteral("Kelvane"));
  lblCopyright = Label(panel, "lblCopyright", {});
  Label3 = Label(panel, "Label3", QStringLiteral("Click icon to open."));
  QPalette red = Label3->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Label3->setPalette(red);

  // A picture with nothing opaque in it: the designed transparent image at the right edge.
  Image2 = Label(panel, "Image2", {});
  Image2->setFixedSize(20, 40);

  // Left 8, icon 32, gap 8, text from 48; the texts at 8, 24, 40 and 61 from the top.
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(8, 8, 11, 8);
  row->setSpacing(8);
  auto* iconColumn = new QVBoxLayout;
  iconColumn->setContentsMargins(0, 4, 0, 0);
  iconColumn->addWidget(Image1);
  iconColumn->addStretch();
  row->addLayout(iconColumn);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(LabelLoading);
  texts->addWidget(Label1);
  texts->addWidget(lblCopyright);
  texts->addSpacing(8);
  texts->addWidget(Label3);
  texts->addStretch();
  row->addLayout(texts, 1);
  row->addWidget(Image2, 0, Qt::AlignVCenter);

  setMinimumSize(258, 86);
  // Room for three more dots, so the splash does not grow while it ticks.
  LabelLoading->setMinimumWidth(LabelLoading->fontMetrics().horizontalAdvance(LabelLoading->text() + "..."));
  resize(sizeHint().expandedTo(QSize(258, 86)));
}

void TrayForm::BuildTrayMenu() {
  pmnTray = new QMenu(this);
  pmnTray->setObjectName(QStringLiteral("pmnTray"));
  auto* group = new QActionGroup(pmnTray);
  group->setExclusive(true);

  pmnTrayOpen = Item(pmnTray, "pmnTrayOpen", QStringLiteral("&Open"));
  QFont bold = pmnTrayOpen->font();
  bold.setBold(true);
  pmnTrayOpen->setFont(bold);
  pmnTray->setDefaultAction(pmnTrayOpen);
  pmnTrayNew = Item(pmnTray, "pmnTrayNew", QStringLiteral("&New Password File..."));
  pmnTrayNew->setStatusTip(QStringLiteral("Create a new password file"));
  pmnTrayProperties = Item(pmnTray, "pmnTrayProperties", QStringLiteral("P&roperties"));
  N12 = pmnTray->addSeparator();
  N12->setObjectName(QStringLiteral("N12"));
  pmnTrayAccount = Item(pmnTray, "pmnTrayAccount", QStringLiteral("&Account"));
  pmnTrayPassword = Item(pmnTray, "pmnTrayPassword", QStringLiteral("&Password"));
  pmnTrayUserID = Item(pmnTray, "pmnTrayUserID", QStringLiteral("&Customer ID"));
  N11 = pmnTray->addSeparator();
  N11->setObjectName(QStringLiteral("N11"));
  pmnTrayExit = Item(pmnTray, "pmnTrayExit", QStringLiteral("E&xit"));

  const std::pair<QAction*, int> fields[] = {
      {pmnTrayAccount, ftagAccount}, {pmnTrayPassword, ftagPassword}, {pmnTrayUserID, ftagCustomerID}};
  for (auto [item, tag] : fields) {
    item->setCheckable(true);
    item->setData(tag);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, item = item] { pmnTrayUserIDClick(item); });
  }
  pmnTrayPassword->setChecked(true);
  for (QAction* hidden : {pmnTrayProperties, N12, pmnTrayAccount, pmnTrayPassword, pmnTrayUserID})
    hidden->setVisible(false);

  connect(pmnTrayOpen, &QAction::triggered, this, [this] { pmnTrayOpenClick(); });
  connect(pmnTrayNew, &QAction::triggered, this, &TrayForm::pmnTrayNewClick);
  connect(pmnTrayProperties, &QAction::triggered, this, &TrayForm::pmnTrayPropertiesClick);
  connect(pmnTrayExit, &QAction::triggered, this, &TrayForm::pmnTrayExitClick);
}

void TrayForm::FormCreate(const QStringList& arguments) {
  tickCount_ = 0;
  openBusy = false;
  try {
    LoadSettings(settings_, [this](const QString& lastUsed) { document_.SetFileName(lastUsed.toStdString()); });
  } catch (const std::exception& failure) {
    // LastUsed of the wrong type: reported, and the command line is left alone.
    ShowApplicationError(failure);
    return;
  }
  openAtStart = !arguments.isEmpty() && arguments.first() == QLatin1String("-p");
}

void TrayForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TrayForm::FormShow() {
  const VersionInfo& version = AppVersionInfo();
  lblCopyright->setText(version.GetValue(vkLegalCopyright) + QStringLiteral("  ") + version.GetValue(vkCompanyName));
  trayIcon->SetActive(true);
  if (const QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.width() - width() - kScreenMargin, area.height() - height() - kScreenMargin);
  }
}

void TrayForm::Timer1Timer() {
  LabelLoading->setText(LabelLoading->text() + QLatin1Char('.'));
  if (++tickCount_ < kSplashTicks) return;
  Timer1->stop();
  hide();
  if (openAtStart) {
    openAtStart = false;
    pmnTrayOpenClick();
  }
}

void TrayForm::ProgramEnding() {
  if (placementTaken_) return;
  placementTaken_ = true;
  placement_ = mainWindow_.Placement();
}

void TrayForm::FormDestroy() {
  ProgramEnding();
  QSize screen;
  if (const QScreen* primary = QApplication::primaryScreen()) screen = primary->geometry().size();
  try {
    SaveSettings(settings_, QString::fromStdString(document_.FileName()), placement_, screen);
  } catch (const std::exception& failure) {
    ShowApplicationError(failure);
  }
}

bool TrayForm::AskToShowAgain() {
  if (mainWindow_.IsVisible() || !document_.IsLocked() || document_.FileName() == kUntitled) return true;
  document_.Unlock();
  // A tray click that arrives now finds the flow busy.
  QApplication::processEvents();
  try {
    const bool typed = document_.ExecutePasswordDlg();
    document_.Lock();
    if (!typed) return false;
    mainWindow_.CheckLock();
    return true;
  } catch (const EInvalidPassword&) {
    Prompts().Message(MainForm(), ApplicationTitle(),
                      QStringLiteral("You did not supply the correct master\npassword for \"%1\"")
                          .arg(NamePart(document_.FileName())),
                      MsgIcon::Error, MsgButtons::OK);
    document_.Lock();
    return false;
  } catch (...) {
    document_.Lock();
    throw;
  }
}

bool TrayForm::pmnTrayOpenClick() {
  if (openBusy || BringModalDialogForward()) return false;
  openBusy = true;
  struct Idle {
    bool& busy;
    ~Idle() { busy = false; }
  } idle{openBusy};
  try {
    if (!document_.Opened()) {
      const std::string name = document_.FileName();
      if (QFileInfo::exists(QString::fromStdString(name))) {
        try {
          document_.OpenFile(name);
        } catch (const EFOpenError& failure) {
          // A cancelled prompt stays silent; a file that cannot be read says why.
          if (std::string_view(failure.what()) != kPasswordCancelled) ShowApplicationError(failure);
          return false;
        }
      }
      document_.SetOpened(true);
    } else if (mainWindow_.Exists() && !AskToShowAgain()) {
      return false;
    }
    mainWindow_.Show();
    return mainWindow_.IsVisible();
  } catch (const std::exception& failure) {
    ShowApplicationError(failure);
    return false;
  }
}

void TrayForm::NotifyIconMouseUp(QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button == Qt::LeftButton) pmnTrayOpenClick();
}

void TrayForm::pmnTrayNewClick() {
  if (BringModalDialogForward()) return;
  try {
    if (mainWindow_.Exists() && !AskToShowAgain()) return;
    document_.SetOpened(true);
    mainWindow_.Show();
    mainWindow_.MenuNewPasswordFile();
  } catch (const std::exception& failure) {
    ShowApplicationError(failure);
  }
}

void TrayForm::pmnTrayExitClick() {
  if (BringModalDialogForward()) return;
  try {
    if (mainWindow_.Exists())
      mainWindow_.MenuExit();
    else
      QCoreApplication::exit(0);
  } catch (const std::exception& failure) {
    ShowApplicationError(failure);
  }
}

void TrayForm::pmnTrayPropertiesClick() {
  if (BringModalDialogForward()) return;
  try {
    mainWindow_.ShowPasswordProperties();
  } catch (const std::exception& failure) {
    ShowApplicationError(failure);
  }
}

void TrayForm::pmnTrayUserIDClick(QAction* item) {
  item->setChecked(true);
  document_.SetTag(item->data().toInt());
  try {
    document_.CopyField();
  } catch (const std::exception& failure) {
    ShowApplicationError(failure);
  }
}

}  // namespace kelvane
