#include "app/program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string_view>

#include "app/auto_lock.h"
#include "app/document_services.h"
#include "app/main_window_host.h"
#include "app/paired_browser_list.h"
#include "app/recovery_writer.h"
#include "browser/fill/vault_side_keeper.h"
#include "browser/fill_questions.h"
#include "browser/fill_server.h"
#include "browser/link/browser_link_install.h"
#include "browser/linux_browser_platform.h"
#include "browser/web_browser.h"
#include "generator/password_generator.h"
#include "platform/secret_clipboard.h"
#include "platform/single_instance.h"
#include "platform/timer_source.h"
#include "shell/program_icon.h"
#include "shell/show_form.h"
#include "shell/tray_form.h"
#include "storage/vault_document.h"
#include "ui/main/entry_dialog.h"
#include "ui/main/file_commands.h"
#include "ui/main/main_window.h"
#include "ui/main/password_generator_dialog.h"

namespace kelvane {
namespace {

int InstallBrowserLinkCommand(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    const std::string host = link::FindHostProgram(QCoreApplication::applicationDirPath().toStdString());
    if (host.empty()) throw Exception("The browser host program kelvane-browser-host was not found.");
    for (const std::string& file : link::InstallBrowserLink(host)) std::printf("%s\n", file.c_str());
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kelvane: %s\n", failure.what());
    return 1;
  }
}

const char* const kUsage =
    "usage: kelvane [-p|-d] [FILE.kvl]\n"
    "       kelvane --install-browser-link\n"
    "       kelvane --help | --version\n"
    "A password and credit-card keeper in the system tray. One program runs per user: a later start\n"
    "hands its request to the running one and exits.\n"
    "  -p                      show the main window when the splash goes\n"
    "  -d                      show the developer command \"Create Help Bitmaps\"\n"
    "  FILE.kvl                the vault to open, as if chosen with Open (else the one used last)\n"
    "  --install-browser-link  register the browser host for this user and exit\n"
    "  -h, --help              show this text and exit\n"
    "  --version               show the program's version and exit\n";

// --help or --version anywhere on the command line: answered before anything is made or reached,
// so that it needs no display and never hands a request to the running program. -1 otherwise.
int AnswerHelpOrVersion(int argc, char** argv) {
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    version = version || arg == "--version";
  }
  if (!version) return -1;
  std::fputs("kelvane " KELVANE_VERSION "\n", stdout);
  return 0;
}

int signalPipe[2] = {-1, -1};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previousActions[std::size(kEndSignals)];

void OnEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

QStringList ToList(const ProgramRequest& request) { return {request.Switch, request.FileName}; }

ProgramRequest FromList(const QStringList& list) { return {list.value(0), list.value(1)}; }

}  // namespace

void ShowUnsavedChanges(RecoveryWriter& recovery, MainWindowHost& mainWindow, const QPointer<TrayForm>& tray) {
  recovery.OnUnsavedChanged = [&mainWindow, tray](bool unsaved) {
    mainWindow.ShowUnsaved();
    if (tray) tray->ShowUnsaved(unsaved);
  };
}

QString UnknownOption(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    if (argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-p") && argument != QLatin1String("-d"))
      return argument;
  }
  return {};
}

ProgramRequest ParseRequest(const QStringList& arguments, const QString& folder) {
  ProgramRequest request;
  qsizetype next = 0;
  if (!arguments.isEmpty() && (arguments.first() == QLatin1String("-p") || arguments.first() == QLatin1String("-d"))) {
    request.Switch = arguments.first();
    next = 1;
  }
  const QString file = arguments.value(next);
  if (!file.isEmpty() && !file.startsWith(QLatin1Char('-'))) request.FileName = QDir(folder).absoluteFilePath(file);
  return request;
}

void RunRequest(const ProgramRequest& request, TrayForm& tray, MainWindowHost& mainWindow) {
  if (!request.FileName.isEmpty() && !ReportMissingFile(MainForm(), request.FileName)) return;
  VaultDocument& document = mainWindow.Document();
  if (request.FileName.isEmpty() || !document.Opened()) {
    // The first request opens the file named, or the last one used.
    if (!request.FileName.isEmpty()) document.SetFileName(request.FileName.toStdString());
    tray.pmnTrayOpenClick();
    return;
  }
  if (!tray.pmnTrayOpenClick()) return;
  if (document.FileName() == request.FileName.toStdString()) return;
  if (FileCommands* commands = mainWindow.Files()) commands->OpenNamed(request.FileName);
}

HandOverQueue::HandOverQueue(TrayForm& tray, MainWindowHost& mainWindow)
    : tray_(&tray), mainWindow_(mainWindow) {}

HandOverQueue::~HandOverQueue() { Watch(false); }

void HandOverQueue::Receive(const ProgramRequest& request) {
  pending_.append(request);
  RunWhenFree();
}

void HandOverQueue::Receive(const QStringList& handed) { Receive(FromList(handed)); }

bool HandOverQueue::Free() const {
  return !running_ && !(tray_ && tray_->openBusy) && !QApplication::activeModalWidget() &&
         !QGuiApplication::modalWindow();
}

void HandOverQueue::RunWhenFree() {
  checkQueued_ = false;
  if (pending_.isEmpty()) return Watch(false);
  if (!Free()) return Watch(true);
  const ProgramRequest request = pending_.takeFirst();
  if (tray_) {
    running_ = true;
    struct Done {
      bool& running;
      ~Done() { running = false; }
    } done{running_};
    RunRequest(request, *tray_, mainWindow_);
  }
  // The next one waits for this one's questions to be answered.
  if (!pending_.isEmpty()) QTimer::singleShot(0, this, &HandOverQueue::RunWhenFree);
  Watch(!pending_.isEmpty());
}

void HandOverQueue::Watch(bool on) {
  if (on == watching_) return;
  watching_ = on;
  if (on)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
}

bool HandOverQueue::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Hide && !checkQueued_) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if ((widget && widget->isWindow()) || qobject_cast<QWindow*>(watched)) {
      // Checked once the hiding is done and the dialog's loop has returned.
      checkQueued_ = true;
      QTimer::singleShot(0, this, &HandOverQueue::RunWhenFree);
    }
  }
  return false;
}

void PostOpenEntryDialogs() {
  for (QWidget* form : ApplicationForms()) {
    auto* dialog = qobject_cast<EntryDialog*>(form);
    if (!dialog || !dialog->isVisible()) continue;
    bool posted = true;
    try {
      dialog->FormClose();
    } catch (const std::exception&) {
      // Nobody is there to correct it: what cannot be posted goes, as with Cancel.
      dialog->CancelButtonClick();
      posted = false;
    }
    dialog->done(posted ? QDialog::Accepted : QDialog::Rejected);
  }
}

void EndProgram() {
  PostOpenEntryDialogs();
  QCoreApplication::exit(0);
}

EndSignals::EndSignals() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
    sigaction(kEndSignals[i], &action, &previousActions[i]);
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
    char bytes[16];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    EndProgram();
  });
}

EndSignals::~EndSignals() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
    sigaction(kEndSignals[i], &previousActions[i], nullptr);
  notifier_.reset();
  for (int& end : signalPipe) {
    close(end);
    end = -1;
  }
}

int RunProgram(int argc, char** argv) {
  if (const int answered = AnswerHelpOrVersion(argc, argv); answered >= 0) return answered;
  if (argc > 1 && std::string_view(argv[1]) == "--install-browser-link") return InstallBrowserLinkCommand(argc, argv);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kelvane"));
  QApplication::setOrganizationName(QStringLiteral("Orvesta"));
  QApplication::setWindowIcon(ProgramIcon());
  // The program lives in the tray: closing the main window only hides it.
  app.setQuitOnLastWindowClosed(false);

  // A request to terminate ends the program as Exit does: open dialogs' contents are posted, the
  // settings and unsaved changes written, and the icon leaves the tray.
  const EndSignals endSignals;

  // Qt has taken its own options (-platform, -style, -session ...) off the command line by now.
  const QStringList arguments = QApplication::arguments().mid(1);
  if (const QString unknown = UnknownOption(arguments); !unknown.isEmpty()) {
    std::fprintf(stderr, "kelvane: unknown option %s\n%s", qPrintable(unknown), kUsage);
    return 2;
  }
  const ProgramRequest request = ParseRequest(arguments, QDir::currentPath());
  const QString serverName = InstanceServerName();
  SingleInstance instance(serverName, QtTimers());
  switch (instance.Claim(ToList(request))) {
    case SingleInstance::Role::Handed:
      return 0;
    case SingleInstance::Role::Failed:
      std::fprintf(stderr, "kelvane: neither reached the running program nor could start: %s\n",
                   serverName.isEmpty() ? "no private socket folder" : qPrintable(serverName));
      return 1;
    case SingleInstance::Role::Primary:
      break;
  }

  // The program's objects, joined here: the settings (filled by the tray form), the vault document
  // with its services, the main window made over both when first shown, and the tray form.
  Settings settings;
  auto document = std::make_unique<VaultDocument>();
  DocumentServices services(*document, std::make_unique<WebBrowser>(std::make_unique<LinuxBrowserPlatform>()));
  MainWindowHost mainWindow(*document, settings, QtTimers());
  ProgramClipboard().SetClearSeconds([&settings] { return settings.ClipboardClearSeconds; });

  QPointer<TrayForm> tray = new TrayForm(*document, settings, mainWindow, arguments);
  AdoptForm(tray);
  mainWindow.SetTray(tray);
  ShowUnsavedChanges(services.Recovery(), mainWindow, tray);
  HandOverQueue handOver(*tray, mainWindow);
  const AutoLock autoLock(settings, [&] {
    if (tray) LockProgram(*document, mainWindow, *tray);
  }, QtTimers());
  instance.OnRequest = [&](const QStringList& handed) { handOver.Receive(handed); };
  // Filling logins for paired browsers, on the program's own link socket.
  fill::VaultSideKeeper fillKeeper(*document);
  FillQuestionDialogs fillQuestions([&] {
    if (tray) tray->openAction->trigger();
  });
  // A sign-up form's new password, as the user left the password generator.
  fill::FillService fillService(*document, fillKeeper, fillQuestions, [] {
    SystemRandom random;
    return GeneratePassword(StoredGeneratorRequest({}), random);
  });
  FillServer fillServer(fillService);
  fillServer.Listen();
  // The Options dialog lists and changes the paired browsers.
  PairedBrowserList pairedBrowsers(fillService);
  mainWindow.OnCreate = [&](MainWindow& created) {
    if (auto* files = created.findChild<FileCommands*>()) files->SetPairedBrowsers(&pairedBrowsers);
  };
  if (FileCommands* files = mainWindow.Files()) files->SetPairedBrowsers(&pairedBrowsers);
  tray->show();
  if (!request.FileName.isEmpty()) QTimer::singleShot(0, &handOver, [&] { handOver.Receive(request); });

  const int exitCode = QApplication::exec();
  instance.OnRequest = nullptr;
  // A secret must not outlive the program on the clipboard (nor pass to a clipboard manager).
  ProgramClipboard().ClearSecret();

  // Program end: the placement is taken while the main window still exists; the windows go, the
  // newest first, the tray form writing the settings and removing the icon; then the document
  // writes what is unsaved.
  if (tray) tray->ProgramEnding();
  FreeApplicationForms();
  document.reset();
  return exitCode;
}

}  // namespace kelvane
