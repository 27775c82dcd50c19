#pragma once
// The vault locks itself when the user is away: after a time without input to the program or to
// the whole session, when the session's screen locks and before the machine sleeps. Lock is the
// program's Lock: the window hides and showing it again asks for the master password.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "platform/timer_source.h"

namespace kelvane {

struct Settings;
class VaultDocument;
class MainWindowHost;
class TrayForm;

// What a lock does with a shown main window: hides it (the user is away), or leaves it where it is,
// showing only the password prompt and the vault's name (the user's Lock command).
enum class LockedWindow { Hidden, Stays };

// Locks the program's vault now. The clipboard loses a secret copied from it in any case. A vault
// without a master password is not locked (there is nothing to ask). Open dialogs close as
// Cancel would, an entry dialog after posting what it holds when that is valid; nothing unsaved
// is lost: the document keeps it, and the tray's tip says so. A vault whose file holds all of it
// leaves memory until it is unlocked (VaultDocument::Release).
void LockProgram(VaultDocument& document, MainWindowHost& mainWindow, TrayForm& tray,
                 LockedWindow window = LockedWindow::Hidden);

// How long the session has been without input; none where the session does not say (Wayland, or
// an X server without the screen-saver extension).
std::optional<std::chrono::milliseconds> SessionIdleTime();

class AutoLock final : public QObject {
  Q_OBJECT

 public:
  // The buses to listen on: the screen savers on sessionBus, logind on systemBus. lock runs the
  // lock; settings are read each time, so the Options dialog's changes count at once. The idle
  // times are counted on timers from timers.
  AutoLock(const Settings& settings, std::function<void()> lock, TimerSource& timers,
           QDBusConnection sessionBus = QDBusConnection::sessionBus(),
           QDBusConnection systemBus = QDBusConnection::systemBus(), QObject* parent = nullptr);
  ~AutoLock() override;

  // Where the session's idle time comes from (SessionIdleTime); tests stand in for it.
  void SetSessionIdleTime(std::function<std::optional<std::chrono::milliseconds>()> idleTime) {
    sessionIdleTime_ = std::move(idleTime);
  }

 protected:
  // Any input to the program starts its idle time anew.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void ScreenSaverActiveChanged(bool active);
  void SessionLocked();
  void PrepareForSleep(bool sleeping);
  void SessionFound(const QDBusMessage& reply);

 private:
  void ProgramIdleCheck();
  void SessionIdleCheck();
  void ScreenLocked();
  void RestartProgramIdle();

  const Settings& settings_;
  std::function<void()> lock_;
  QDBusConnection systemBus_;
  std::function<std::optional<std::chrono::milliseconds>()> sessionIdleTime_ = SessionIdleTime;
  std::unique_ptr<Timer> programIdle_;
  std::unique_ptr<Timer> sessionIdle_;
  bool sessionIdleLocked_ = false;  // locked for this stretch of session idle time already
};

}  // namespace kelvane
