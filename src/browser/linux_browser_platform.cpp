/*
 * Connects the browser link to the Linux desktop: it finds the default browser, chooses which
 * running instance to talk to, and passes on window titles, cursor changes and messages. The
 * default constructor starts a thread that fills toolAnswers_; DefaultBrowserEntry joins it before
 * reading them and falls back on the desktop entry files. LinkOpen picks the instance through
 * short-lived probe clients, then holds the real conversation on link_, which LinkRequest and
 * LinkClose use.
 */
#include "browser/linux_browser_platform.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include "browser/link/link_instances.h"
#include "browser/link/link_wire.h"
#include "browser/x11_window_titles.h"
#include "platform/failure_report.h"
#include "platform/private_folder.h"
#include "platform/user_prompts.h"
#include "storage/errors.h"

namespace kelvane {

namespace {

const QString kHttpHandler = QStringLiteral("x-scheme-handler/http");
const QString kAnyWindow = QStringLiteral("0xffffffff");
// As long as any request to a browser may take.
constexpr std::chrono::milliseconds kFocusTimeLimit{10000};

// The first line a desktop tool prints, or empty when it is missing, fails or hangs.
QString ToolAnswer(const QString& tool, const QStringList& arguments) {
  const QString program = QStandardPaths::findExecutable(tool);
  if (program.isEmpty()) return {};
  QProcess process;
  process.start(program, arguments, QIODevice::ReadOnly);
  // With the second wait after the kill, a hanging tool costs about 4 seconds, and the two asked
  // in turn about 8.
  if (!process.waitForFinished(3000)) {
    process.kill();
    process.waitForFinished(1000);
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  return QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

}  // namespace

LinuxBrowserPlatform::LinuxBrowserPlatform() : entries_(DesktopEntries::FromEnvironment()) {
  // The thread alone writes toolAnswers_, and readers call wait() first, so no lock is needed.
  toolQuery_.reset(QThread::create([this] {
    toolAnswers_ = {
        ToolAnswer(QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")}),
        ToolAnswer(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), kHttpHandler})};
  }));
  toolQuery_->start();
}

// toolQuery_ stays null here, which sends DefaultBrowserEntry straight to the entry files.
LinuxBrowserPlatform::LinuxBrowserPlatform(DesktopEntries entries) : entries_(std::move(entries)) {}

LinuxBrowserPlatform::~LinuxBrowserPlatform() {
  // The thread writes into this object, so it must end before the members go.
  if (toolQuery_) toolQuery_->wait();
}

QString LinuxBrowserPlatform::DefaultBrowserEntry() {
  if (toolQuery_) {
    // Bounded by the tools' time limits; started with the program, they have answered long before
    // anything asks, unless the machine is very busy.
    toolQuery_->wait();
    // The desktop's own tools know its settings store (GNOME, KDE, ...) better than the files.
    for (const QString& id : toolAnswers_) {
      // An answer counts only if its entry file is found; an empty or stale one gives way to the
      // next.
      if (!entries_.EntryFile(id).isEmpty()) return id;
    }
  }
  return entries_.DefaultFor(kHttpHandler);
}

QString LinuxBrowserPlatform::OpenCommand(const QString& entry) { return entries_.ExecOf(entry); }

QString LinuxBrowserPlatform::EntryServiceName(const QString&) { return {}; }

QString LinuxBrowserPlatform::FindProgram(const QString& program) {
  // Anything with a slash is taken as a path and returned unchecked; bare names are looked up in
  // PATH.
  if (program.contains(QLatin1Char('/'))) return program;
  return QStandardPaths::findExecutable(program);
}

bool LinuxBrowserPlatform::FileExists(const QString& path) { return QFileInfo(path).isFile(); }

bool LinuxBrowserPlatform::LinkOpen(const QString& service, const QString& topic,
                                    const QString& launch_command) {
  const QString instance = LastFocusedInstance(service);
  // The empty launch command keeps a failed try from starting a browser; only the call below may
  // do that.
  if (!instance.isEmpty() && link_.Open(instance, topic, {})) return true;
  // No instance answers: the service's own name, which a browser started now takes.
  return link_.Open(service, topic, launch_command);
}

QString LinuxBrowserPlatform::LastFocusedInstance(const QString& service) {
  std::vector<std::string> names;
  try {
    names = link::InstanceNames(PrivateSocketFolder(), service.toStdString());
  } catch (const Exception&) {
    return {};
  }
  // A sole instance needs no comparison. If its socket file is stale, LinkOpen fails to connect
  // and falls back on the service name.
  if (names.size() == 1) return QString::fromStdString(names.front());
  QString latest;
  // Starting below zero lets an instance that reports 0, or gives no reply, still be chosen when
  // nothing better answers.
  qint64 latestTime = -1;
  for (const std::string& name : names) {
    const QString instance = QString::fromStdString(name);
    // Each probe has its own connection, closed at the end of its turn, so link_ is not disturbed.
    LinkClient probe;
    // A file left by a host that died does not connect and drops out here.
    if (!probe.Open(instance, QString::fromLatin1(link::kFocusTimeTopic.data(), link::kFocusTimeTopic.size()), {})) {
      continue;
    }
    const std::optional<QString> reply = probe.Request(kAnyWindow, kFocusTimeLimit);
    const qint64 time = reply ? reply->toLongLong() : 0;
    // Replies "0", "500" and "200" choose the second instance; on a tie the earlier name stays.
    if (time > latestTime) {
      latest = instance;
      latestTime = time;
    }
  }
  return latest;
}

std::optional<QString> LinuxBrowserPlatform::LinkRequest(const QString& item,
                                                         std::chrono::milliseconds timeout) {
  return link_.Request(item, timeout);
}

void LinuxBrowserPlatform::LinkClose() { link_.Close(); }

std::optional<QStringList> LinuxBrowserPlatform::WindowTitles() { return X11WindowTitles(); }

void LinuxBrowserPlatform::ShellOpen(const QString& text) {
  // A bare path has no scheme, so it is turned into a file URL first.
  const QUrl url = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text);
  QDesktopServices::openUrl(url);
}

void LinuxBrowserPlatform::SetBusyCursor() {
  // Override cursors need a QGuiApplication; under a plain QCoreApplication, or with no
  // application object, this does nothing.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

void LinuxBrowserPlatform::RestoreCursor() {
  // The same test as in SetBusyCursor keeps the two paired: Qt stacks override cursors, and each
  // restore removes one.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    QGuiApplication::restoreOverrideCursor();
  }
}

void LinuxBrowserPlatform::Information(const QString& message) {
  // The null first argument means that no window is given to the message.
  Prompts().Message(nullptr, ApplicationTitle(), message, MsgIcon::Information,
                    MsgButtons::OK);
}

}  // namespace kelvane
