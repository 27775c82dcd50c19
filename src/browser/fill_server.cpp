/*
 * Accepts local connections of the same user and answers the framed requests that arrive on them.
 * Listen sets up the socket, whose notifier calls Accept; each accepted host gets a notifier that
 * calls Read, which passes whole messages to the service and sends back its replies. All of it
 * runs from one event loop, but a question inside Handle runs a nested one, so hosts_ can change
 * while a Read is still under way.
 */
#include "browser/fill_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/private_folder.h"
#include "storage/errors.h"

namespace kelvane {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxHosts = 32;
constexpr std::chrono::seconds kSendLimit{5};
}  // namespace

// Held by pointer in hosts_, because the notifier's callback keeps the address, which must survive
// growth and erasure in the vector.
struct FillServer::Host {
  int fd = -1;
  link::FrameReader reader;
  QSocketNotifier* notifier = nullptr;
};

FillServer::FillServer(fill::FillService& service, QObject* parent) : QObject(parent), service_(service) {}

FillServer::~FillServer() {
  for (auto& host : hosts_) ::close(host->fd);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(path_.toLocal8Bit().constData());
  }
}

bool FillServer::Listen() {
  std::string path;
  try {
    path = link::SocketPath(PrivateSocketFolder(), link::kProgramService);
  } catch (const Exception& e) {
    std::fprintf(stderr, "kelvane: no socket for filling: %s\n", e.what());
    return false;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The closing null must fit too: of Linux's 108 bytes a path may use 107.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // One program runs per user (single_instance.h): a socket file left here is a dead program's.
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // bind creates the socket file under this mask, so group and others get no access to it; the
  // mask is process-wide and is put back at once.
  const mode_t old_mask = ::umask(077);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old_mask);
  if (!bound || ::listen(fd, 8) != 0) {
    std::fprintf(stderr, "kelvane: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  // Set only once listening works, so that after a failure the destructor has no socket file to
  // remove.
  listen_fd_ = fd;
  path_ = QString::fromStdString(path);
  listen_notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(listen_notifier_, &QSocketNotifier::activated, this, [this] { Accept(); });
  return true;
}

void FillServer::Accept() {
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  const auto uid = link::PeerUid(fd);
  if (!uid || *uid != ::getuid() || hosts_.size() >= kMaxHosts) {
    ::close(fd);
    return;
  }
  auto host = std::make_unique<Host>();
  host->fd = fd;
  host->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  Host* raw = host.get();
  connect(host->notifier, &QSocketNotifier::activated, this, [this, raw] { Read(*raw); });
  hosts_.push_back(std::move(host));
}

void FillServer::Read(Host& host) {
  char buffer[16384];
  const ssize_t n = ::recv(host.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  bool drop = n <= 0;
  if (!drop) {
    host.reader.Append(buffer, static_cast<std::size_t>(n));
    // A question to the user runs a nested event loop: this host's notifier stays off meanwhile.
    host.notifier->setEnabled(false);
    // One read may bring several messages or only part of one; an unfinished rest stays in the
    // reader for the next call.
    while (auto message = host.reader.Next()) {
      if (const std::optional<std::string> reply = service_.Handle(*message)) {
        if (!link::SendAll(host.fd, link::Frame(*reply), Clock::now() + kSendLimit)) {
          drop = true;
          break;
        }
      }
    }
    host.notifier->setEnabled(true);
    // Checked after the loop, so whole messages ahead of an oversized one are still answered.
    drop = drop || host.reader.TooLarge();
  }
  if (!drop) return;
  // Searched by address, since hosts may have come or gone during a question. The notifier is
  // deleted later because its own signal is still running, and host is gone after the erase.
  for (auto it = hosts_.begin(); it != hosts_.end(); ++it) {
    if (it->get() != &host) continue;
    (*it)->notifier->setEnabled(false);
    (*it)->notifier->deleteLater();
    ::close((*it)->fd);
    hosts_.erase(it);
    return;
  }
}

}  // namespace kelvane
