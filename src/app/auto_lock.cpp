/*
 * Locks the vault when the program or the whole session goes unused, the screen locks or the
 * machine is about to sleep. AutoLock gathers these events from two timers, an application-wide
 * event filter and D-Bus signals, and calls the lock_ callback once the matching setting allows
 * it. The settings are read when an event comes, not kept from the start. LockProgram does the
 * locking, in an order that matters: dialogs close before the document locks, and the windows
 * follow.
 */
#include "app/auto_lock.h"

#include <unistd.h>

#include <QApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDialog>
#include <QEvent>
#include <QWidget>

#include "app/main_window_host.h"
#include "app/program.h"
#include "platform/secret_clipboard.h"
#include "shell/settings.h"
#include "shell/tray_form.h"
#include "storage/vault_document.h"

namespace kelvane {
namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
// A few looks a minute at the session's idle time: the lock comes at most this much after its time.
constexpr std::chrono::milliseconds kSessionIdleLook = std::chrono::seconds(10);

// Types not listed, such as key releases or repaints, let the idle time run on.
bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      return true;
    default:
      return false;
  }
}

// Closes the modal dialogs, the innermost first: an entry dialog posts what it holds as at program
// end, any other closes as Cancel would (a message box with its Escape answer).
void CloseModalDialogs() {
  PostOpenEntryDialogs();
  // The bound ends the loop even if a dialog stays up after reject().
  for (int guard = 0; guard < 32; ++guard) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->hide();
  }
}

}  // namespace

void LockProgram(VaultDocument& document, MainWindowHost& mainWindow, TrayForm& tray, LockedWindow window) {
  ProgramClipboard().ClearSecret();
  // Without a master password nothing locks, but the clipboard's secret is gone by now.
  if (document.MasterPassword().empty()) return;
  CloseModalDialogs();
  document.Lock();
  mainWindow.CheckLock();
  // A main window that was not visible stays hidden, even if the caller wanted the prompt.
  if (window == LockedWindow::Hidden || !mainWindow.IsVisible())
    mainWindow.Hide();
  else
    mainWindow.ShowLockedPrompt();
  document.Release();
  tray.ShowLocked(document.IsModified());
}

AutoLock::AutoLock(const Settings& settings, std::function<void()> lock, TimerSource& timers,
                   QDBusConnection sessionBus, QDBusConnection systemBus, QObject* parent)
    : QObject(parent),
      settings_(settings),
      lock_(std::move(lock)),
      systemBus_(std::move(systemBus)),
      programIdle_(timers.MakeTimer(TimerSource::Repeat::Once, [this] { ProgramIdleCheck(); })),
      sessionIdle_(timers.MakeTimer(TimerSource::Repeat::Every, [this] { SessionIdleCheck(); })) {
  // Runs even while the setting is 0; SessionIdleCheck reads it at each look.
  sessionIdle_->Start(kSessionIdleLook);
  RestartProgramIdle();
  qApp->installEventFilter(this);

  // Whoever owns the screen saver's name speaks for the session's screen lock.
  for (const char* name : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
    const QString service = QString::fromLatin1(name);
    // The empty path takes the signal from any object of the service; the name doubles as the
    // interface.
    sessionBus.connect(service, {}, service, QStringLiteral("ActiveChanged"), this,
                       SLOT(ScreenSaverActiveChanged(bool)));
  }
  systemBus_.connect(kLogin1, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                     QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
  // logind's Lock comes on our own session's object, which logind names.
  QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("GetSessionByPID"));
  call << static_cast<quint32>(::getpid());
  // The answer comes later in SessionFound, so the constructor does not wait for logind.
  systemBus_.callWithCallback(call, this, SLOT(SessionFound(QDBusMessage)));
}

AutoLock::~AutoLock() { qApp->removeEventFilter(this); }

void AutoLock::RestartProgramIdle() {
  if (settings_.LockAfterIdleMinutes > 0)
    programIdle_->Start(std::chrono::minutes(settings_.LockAfterIdleMinutes));
  else
    programIdle_->Stop();
}

bool AutoLock::eventFilter(QObject*, QEvent* event) {
  if (IsInput(event->type())) RestartProgramIdle();
  // False passes the event on to its receiver; the filter only watches.
  return false;
}

void AutoLock::ProgramIdleCheck() {
  // The setting may have dropped to 0 since the timer was started.
  if (settings_.LockAfterIdleMinutes > 0) lock_();
}

void AutoLock::SessionIdleCheck() {
  if (settings_.LockAfterSystemIdleMinutes <= 0) return;
  const std::optional<std::chrono::milliseconds> idle = sessionIdleTime_();
  if (!idle) {
    sessionIdle_->Stop();  // the session does not say; it will not start saying
    return;
  }
  // With 10 minutes set, a look at 10:05 locks and one at 10:15 does not; a look that finds less
  // than 10 minutes arms it again.
  if (*idle < std::chrono::minutes(settings_.LockAfterSystemIdleMinutes)) {
    sessionIdleLocked_ = false;
  } else if (!sessionIdleLocked_) {
    // Set before the call, so a look that comes while lock_ still runs cannot lock twice.
    sessionIdleLocked_ = true;
    lock_();
  }
}

void AutoLock::ScreenLocked() {
  if (settings_.LockOnScreenLock) lock_();
}

void AutoLock::ScreenSaverActiveChanged(bool active) {
  if (active) ScreenLocked();
}

void AutoLock::SessionLocked() { ScreenLocked(); }

void AutoLock::PrepareForSleep(bool sleeping) {
  // The signal comes again with false on waking, which needs no lock.
  if (sleeping) ScreenLocked();
}

void AutoLock::SessionFound(const QDBusMessage& reply) {
  if (reply.arguments().isEmpty()) return;
  const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
  systemBus_.connect(kLogin1, path, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), this,
                     SLOT(SessionLocked()));
}

}  // namespace kelvane
