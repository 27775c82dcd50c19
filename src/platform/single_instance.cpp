#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include "platform/private_folder.h"
#include "platform/settings_store.h"
#include "platform/ui_wait.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

// A request is a few file names; anything larger is not ours.
constexpr quint32 kMaxRequest = 64 * 1024;
constexpr char kReceived = 'K';
// How long a later start waits for a busy running program to take its request.
constexpr int kHandOverWaitMs = 30000;
// The answer is waited for in steps of this, so that the wait ends by the clock's time.
constexpr int kAnswerStepMs = 20;

QByteArray Frame(const QStringList& request) {
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  out << request;
  QByteArray framed(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(payload.size()), framed.data());
  return framed + payload;
}

// The user id of the process at the other end, if the system tells.
std::optional<uid_t> PeerUser(const QLocalSocket& peer) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(static_cast<int>(peer.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
    return std::nullopt;
  return credentials.uid;
}

// True when the peer runs as this user; other users are refused even where the socket's folder
// would let them in.
bool SameUser(const QLocalSocket& peer) { return PeerUser(peer) == geteuid(); }

}  // namespace

QString InstanceSocketName() {
  const QByteArray digest = QCryptographicHash::hash(QDir(SettingsStore::DefaultFolder()).absolutePath().toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(12);
  return QStringLiteral("instance-%1").arg(QString::fromLatin1(digest));
}

QString InstanceServerName() {
  try {
    return QDir(QFile::decodeName(PrivateSocketFolder().c_str())).filePath(InstanceSocketName());
  } catch (const Exception& failure) {
    std::fprintf(stderr, "kelvane: %s\n", failure.what());
    return {};
  }
}

SingleInstance::SingleInstance(QString serverName, TimerSource& timers, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)), timers_(timers) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
}

SingleInstance::Role SingleInstance::Claim(const QStringList& request, int timeoutMs) {
  if (serverName_.isEmpty()) return Role::Failed;
  // The running program holds the lock for its whole life, so a later start never takes over
  // from a program that is only busy (opening a large vault, waiting for the browser).
  auto lock = std::make_unique<QLockFile>(serverName_ + QStringLiteral(".lock"));
  lock->setStaleLockTime(0);  // stale only when its process is gone
  const std::chrono::milliseconds start = timers_.Now();
  while (!lock->tryLock(0)) {
    if (Send(serverName_, request, kHandOverWaitMs, timers_)) return Role::Handed;
    // The holder may not be listening yet when two starts meet.
    if (timers_.Now() - start > std::chrono::milliseconds(timeoutMs)) return Role::Failed;
    QThread::msleep(50);
  }

  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // The lock is ours, so a socket file left there belongs to a program that is gone.
  QLocalServer::removeServer(serverName_);
  if (!server_->listen(serverName_)) {
    delete server_;
    server_ = nullptr;
    return Role::Failed;
  }
  lock_ = std::move(lock);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
  return Role::Primary;
}

bool SingleInstance::Send(const QString& serverName, const QStringList& request, int timeoutMs,
                          const TimerSource& clock) {
  const std::chrono::milliseconds deadline = clock.Now() + std::chrono::milliseconds(timeoutMs);
  const auto left = [&] { return static_cast<int>(std::max<std::int64_t>(0, (deadline - clock.Now()).count())); };
  QLocalSocket socket;
  socket.connectToServer(serverName);
  if (!socket.waitForConnected(left())) return false;
  // The request names the vault and switches: it goes to this user's own program or nowhere.
  if (const std::optional<uid_t> owner = PeerUser(socket); owner != geteuid()) {
    std::fprintf(stderr, "kelvane: refusing the program at %s: it runs as user %s, not as this user\n",
                 qPrintable(serverName), owner ? std::to_string(*owner).c_str() : "unknown");
    return false;
  }
  socket.write(Frame(request));
  if (!socket.waitForBytesWritten(left())) return false;
  while (socket.bytesAvailable() < 1) {
    const int remaining = left();
    if (remaining <= 0) return false;
    if (!socket.waitForReadyRead(std::min(remaining, kAnswerStepMs)) && socket.state() != QLocalSocket::ConnectedState)
      return false;  // the running program closed the connection without an answer
  }
  char answer = 0;
  return socket.getChar(&answer) && answer == kReceived;
}

void SingleInstance::Accept() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    if (!SameUser(*peer)) {
      peer->abort();
      peer->deleteLater();
      continue;
    }
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] { Read(peer); });
    // A peer that never finishes its request is dropped.
    QTimer::singleShot(10000, peer, [peer] { peer->abort(); });
    Read(peer);
  }
}

void SingleInstance::Read(QLocalSocket* peer) {
  if (peer->bytesAvailable() < 4) return;
  char head[4];
  peer->peek(head, 4);
  const quint32 size = qFromBigEndian<quint32>(head);
  if (size > kMaxRequest) {
    peer->abort();
    return;
  }
  if (peer->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
  peer->read(4);
  const QByteArray payload = peer->read(size);
  QDataStream in(payload);
  QStringList request;
  in >> request;
  if (in.status() != QDataStream::Ok) {
    peer->abort();
    return;
  }
  peer->putChar(kReceived);
  peer->flush();
  peer->disconnectFromServer();
  // The sender may exit now; the request runs once this handler is done, and not in the middle
  // of a command that waits for the browser.
  RunWhenNotWaiting(this, [this, request] {
    if (OnRequest) OnRequest(request);
  });
}

}  // namespace kelvane
