#pragma once
// One program per user: the first start listens on a local socket that only its user can reach; a
// later start hands its command line to it and exits, so there is never a second tray icon nor a
// second writer of one vault.
//
// The socket lives in $XDG_RUNTIME_DIR (the user's private folder) when set, else in the system's
// temporary folder under a name with the user's id. Its name also carries a digest of the
// configuration folder, so programs with separate configurations (tests) do not meet.
#include <functional>

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace kelvane {

// The socket's full path for this user and configuration folder.
QString InstanceServerName();

class TSingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Role { Primary, Handed, Failed };

  explicit TSingleInstance(QString serverName = InstanceServerName(), QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Hands request to the running program and returns Handed once it confirmed; otherwise starts
  // listening and returns Primary. Failed when neither is possible. Two starts at the same moment
  // are ordered by a lock file beside the socket.
  Role Claim(const QStringList& request, int timeoutMs = 3000);

  // A request another start handed over, on the user-interface thread.
  std::function<void(const QStringList& request)> OnRequest;

  // Sends request to the program listening at serverName; true once it confirmed receipt.
  static bool Send(const QString& serverName, const QStringList& request, int timeoutMs);

 private:
  void Accept();
  void Read(QLocalSocket* peer);

  QString serverName_;
  QLocalServer* server_ = nullptr;
};

}  // namespace kelvane
