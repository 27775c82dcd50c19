#pragma once
// One program per user: the first start listens on a local socket that only its user can reach; a
// later start hands its command line to it and exits, so there is never a second tray icon nor a
// second writer of one vault.
//
// The socket lives in the user's private socket folder (platform/private_folder.h), so another
// user can neither take its name nor listen in its place; a start also checks that whoever
// answers there runs as this user before it hands anything over. The socket's name carries a
// digest of the configuration folder, so programs with separate configurations (tests) do not
// meet.
#include <functional>
#include <memory>

#include <QObject>
#include <QStringList>

#include "platform/timer_source.h"

class QLocalServer;
class QLockFile;
class QLocalSocket;

namespace kelvane {

// The socket's file name for this configuration folder.
QString InstanceSocketName();
// Its full path in the private socket folder; empty (and reported on standard error) when no
// private folder can be had.
QString InstanceServerName();

class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Role { Primary, Handed, Failed };

  // Waits are measured on the clock of timers.
  SingleInstance(QString serverName, TimerSource& timers, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Hands request to the running program and returns Handed once it confirmed; otherwise starts
  // listening and returns Primary. Failed when neither is possible. The running program holds a
  // lock file beside the socket for its life: while it runs, a later start waits for it to take
  // the request, and never becomes a second running program.
  Role Claim(const QStringList& request, int timeoutMs = 3000);

  // A request another start handed over, on the user-interface thread.
  std::function<void(const QStringList& request)> OnRequest;

  // Sends request to the program listening at serverName; true once it confirmed receipt within
  // timeoutMs on clock's time. A listener of another user is reported and gets nothing.
  static bool Send(const QString& serverName, const QStringList& request, int timeoutMs,
                   const TimerSource& clock = QtTimers());

 private:
  void Accept();
  void Read(QLocalSocket* peer);

  QString serverName_;
  TimerSource& timers_;
  QLocalServer* server_ = nullptr;
  std::unique_ptr<QLockFile> lock_;  // held while this program is the running one
};

}  // namespace kelvane
