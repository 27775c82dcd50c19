#include "browser/link_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "platform/private_folder.h"
#include "platform/ui_wait.h"
#include "storage/errors.h"

namespace kelvane {

namespace {

using Clock = std::chrono::steady_clock;

static_assert(link::kMaxServiceName + link::kSocketSuffix.size() <= kMaxSocketFileName,
              "a link socket's name must fit beside the private folder in a socket address");

}  // namespace

// Ids start at a random point so that a late reply meant for an earlier conversation (or another
// program instance) is never taken for the answer to this one.
LinkClient::LinkClient()
    : next_id_(QRandomGenerator::system()->generate64() & ((std::uint64_t{1} << 52) - 1)) {}

LinkClient::~LinkClient() { Close(); }

bool LinkClient::Connect(const QString& service) {
  const std::string name = service.toStdString();
  if (!link::IsValidServiceName(name)) return false;
  std::string path;
  try {
    path = link::SocketPath(PrivateSocketFolder(), name);
  } catch (const Exception&) {
    return false;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path and its closing zero byte must both fit in sun_path.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A Unix socket connects at once or fails at once (no host, or a stale file of a dead one).
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  const auto uid = link::PeerUid(fd);
  // An unknown owner is refused just like a different one.
  if (!uid || *uid != ::getuid()) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // A new connection starts with an empty reader, so half a message or a too-large flag from the
  // last one cannot carry over.
  reader_ = link::FrameReader();
  return true;
}

bool LinkClient::Open(const QString& service, const QString& topic, const QString& launch_command) {
  if (IsWaitingOnUi()) return false;
  Close();
  launchFailure_.clear();
  topic_ = topic;
  if (Connect(service)) return true;
  if (launch_command.isEmpty()) return false;
  return Launch(service, launch_command);
}

bool LinkClient::Launch(const QString& service, const QString& launch_command) {
  // The browser runs under a shell that notes how it ended, so that a browser that refuses to run
  // (as root, say) is told apart from one that is slow to answer. The notes live in a folder of
  // the owner's only; a browser that runs on writes into files already gone.
  QTemporaryDir notes;
  const QString errors = notes.filePath(QStringLiteral("errors"));
  const QString status = notes.filePath(QStringLiteral("status"));
  QProcess launcher;
  if (notes.isValid()) {
    launcher.setProgram(QStringLiteral("/bin/sh"));
    launcher.setArguments({QStringLiteral("-c"), QStringLiteral("\"$0\" 2>\"$1\"; { echo $? >\"$2\"; } 2>/dev/null"),
                           launch_command, errors, status});
  } else {
    launcher.setProgram(launch_command);  // no notes: started all the same, its end unseen
  }
  launcher.setStandardInputFile(QProcess::nullDevice());
  launcher.setStandardOutputFile(QProcess::nullDevice());
  if (!launcher.startDetached()) {
    launchFailure_ = QStringLiteral("The web browser %1 could not be started: %2").arg(launch_command, launcher.errorString());
    return false;
  }
  const auto deadline = Clock::now() + kLaunchWait;
  while (Clock::now() < deadline) {
    WaitUntilReadable(-1, std::min(deadline, Clock::now() + kLaunchRetry));
    if (Connect(service)) return true;
    QFile ended(status);
    if (!notes.isValid() || !ended.open(QIODevice::ReadOnly)) continue;
    const QString code = QString::fromUtf8(ended.readAll()).trimmed();
    if (code.isEmpty()) continue;  // being written
    QFile said(errors);
    QString why = said.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(said.read(4096)).trimmed() : QString();
    launchFailure_ = QStringLiteral("The web browser %1 could not be started: it ended with exit status %2.")
                         .arg(launch_command, code);
    if (!why.isEmpty()) launchFailure_ += QStringLiteral("\n\n") + why;
    return false;
  }
  return false;
}

std::optional<QString> LinkClient::Request(const QString& item, std::chrono::milliseconds timeout) {
  if (fd_ < 0 || IsWaitingOnUi()) return std::nullopt;
  // One deadline covers both sending and waiting for the reply.
  const auto deadline = Clock::now() + timeout;
  const std::uint64_t id = next_id_++;
  QJsonObject request;
  request[QStringLiteral("id")] = static_cast<qint64>(id);
  request[QStringLiteral("topic")] = topic_;
  request[QStringLiteral("item")] = item;
  const QByteArray payload = QJsonDocument(request).toJson(QJsonDocument::Compact);
  if (payload.size() > static_cast<qsizetype>(link::kMaxMessage) ||
      !link::SendAll(fd_, link::Frame(std::string_view(payload.constData(), payload.size())),
                     deadline)) {
    // Part of the frame may already be out, and another frame after it would be misread, so the
    // connection ends.
    Close();
    return std::nullopt;
  }
  for (;;) {
    // Whole messages already buffered are used up before the socket is waited on again.
    while (auto message = reader_.Next()) {
      const QJsonDocument doc =
          QJsonDocument::fromJson(QByteArray(message->data(), static_cast<qsizetype>(message->size())));
      const QJsonObject reply = doc.object();
      // A missing id reads as -1, which no request uses, so such a message is skipped like a reply
      // to another id.
      if (reply.value(QStringLiteral("id")).toInteger(-1) != static_cast<qint64>(id)) continue;
      const QJsonValue text = reply.value(QStringLiteral("reply"));
      // The host did answer, so the link stays open for the next request.
      if (!text.isString()) return std::nullopt;
      return text.toString();
    }
    if (reader_.TooLarge()) break;
    if (!WaitUntilReadable(fd_, deadline)) break;
    char buffer[16384];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means that the host closed its end.
    if (n <= 0) break;
    reader_.Append(buffer, static_cast<std::size_t>(n));
  }
  Close();
  return std::nullopt;
}

void LinkClient::Close() {
  // A conversation that waits further up this thread's stack is not this caller's to end.
  if (IsWaitingOnUi()) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kelvane
