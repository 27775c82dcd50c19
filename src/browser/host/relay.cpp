#include "browser/host/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "browser/link/link_instances.h"
#include "browser/link/link_wire.h"

namespace kelvane::link {

namespace {

using Clock = std::chrono::steady_clock;

bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t follow = 0;
    if (c < 0x80) follow = 0;
    else if (c >= 0xC2 && c <= 0xDF) follow = 1;
    else if (c >= 0xE0 && c <= 0xEF) follow = 2;
    else if (c >= 0xF0 && c <= 0xF4) follow = 3;
    else return false;
    if (follow > 0 && i + follow >= text.size()) return false;
    for (std::size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

class Relay {
 public:
  explicit Relay(const RelayOptions& options)
      : options_(options),
        socket_path_(SocketPath(options.folder, options.service)),
        instance_path_(SocketPath(options.folder, InstanceName(options.service, ::getpid()))),
        lock_path_(LockPath(options.folder, options.service)) {}

  ~Relay() {
    DropClient();
    // Still holding the lock: nobody else can have linked the path in the meantime.
    if (owner_) ::unlink(socket_path_.c_str());
    if (listen_fd_ >= 0) {
      ::unlink(instance_path_.c_str());
      ::close(listen_fd_);
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }

  int Run() {
    lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) {
      std::fprintf(stderr, "kelvane-browser-host: cannot open %s: %s\n", lock_path_.c_str(),
                   std::strerror(errno));
      return 1;
    }
    if (!Listen()) return 1;
    TryTakeOver();
    for (;;) {
      pollfd fds[2] = {{options_.in_fd, POLLIN, 0}, {client_fd_ >= 0 ? client_fd_ : listen_fd_, POLLIN, 0}};
      if (::poll(fds, 2, PollTimeout()) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      if (fds[0].revents != 0) {
        const int result = FromBrowser();
        if (result >= 0) return result;
      }
      if (fds[1].revents != 0) {
        if (fds[1].fd == client_fd_) FromClient();
        else Accept();
      }
      if (!owner_) TryTakeOver();
      if (client_fd_ >= 0 && Clock::now() - last_heard_ >= options_.idle_limit) DropClient();
    }
  }

 private:
  int PollTimeout() const {
    if (!owner_) return static_cast<int>(options_.takeover_retry.count());
    if (client_fd_ < 0) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        last_heard_ + options_.idle_limit - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
  }

  // This browser instance's own socket, which the program finds among the service's instances.
  // A file left there by a dead host of the same process id goes first.
  bool Listen() {
    ::unlink(instance_path_.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (instance_path_.size() >= sizeof addr.sun_path) {
      std::fprintf(stderr, "kelvane-browser-host: socket path too long: %s\n", instance_path_.c_str());
      return false;
    }
    std::memcpy(addr.sun_path, instance_path_.c_str(), instance_path_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const mode_t old_mask = ::umask(077);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old_mask);
    if (!bound || ::listen(fd, 8) != 0) {
      std::fprintf(stderr, "kelvane-browser-host: cannot listen on %s: %s\n", instance_path_.c_str(),
                   std::strerror(errno));
      if (fd >= 0) ::close(fd);
      return false;
    }
    listen_fd_ = fd;
    return true;
  }

  // The service's own name belongs to whoever holds the lock: a second name (a hard link) of that
  // host's socket. Another host of the same browser keeps it while it lives; this one waits and
  // takes over once that one is gone, stale file or not.
  void TryTakeOver() {
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) return;
    ::unlink(socket_path_.c_str());
    if (::link(instance_path_.c_str(), socket_path_.c_str()) != 0) {
      std::fprintf(stderr, "kelvane-browser-host: cannot link %s: %s\n", socket_path_.c_str(),
                   std::strerror(errno));
      ::flock(lock_fd_, LOCK_UN);
      return;
    }
    owner_ = true;
  }

  void Accept() {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const auto uid = PeerUid(fd);
    if (!uid || *uid != ::getuid()) {
      ::close(fd);
      return;
    }
    client_fd_ = fd;
    from_client_ = FrameReader();
    last_heard_ = Clock::now();
  }

  void DropClient() {
    if (client_fd_ >= 0) ::close(client_fd_);
    client_fd_ = -1;
  }

  // -1 to go on, else the exit code.
  int FromBrowser() {
    char buffer[16384];
    const ssize_t n = ::read(options_.in_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    if (n <= 0) return n == 0 ? 0 : 1;
    from_browser_.Append(buffer, static_cast<std::size_t>(n));
    while (auto message = from_browser_.Next()) {
      // A reply nobody waits for any more is dropped; the program matches replies by id.
      if (client_fd_ >= 0 &&
          !SendAll(client_fd_, Frame(*message), Clock::now() + std::chrono::seconds(2))) {
        DropClient();
      }
    }
    return from_browser_.TooLarge() ? 1 : -1;
  }

  void FromClient() {
    char buffer[16384];
    const ssize_t n = ::recv(client_fd_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      DropClient();
      return;
    }
    last_heard_ = Clock::now();
    from_client_.Append(buffer, static_cast<std::size_t>(n));
    while (auto message = from_client_.Next()) {
      if (IsForwardable(*message) && !WriteAll(options_.out_fd, Frame(*message))) {
        DropClient();
        return;
      }
    }
    if (from_client_.TooLarge()) DropClient();
  }

  RelayOptions options_;
  std::string socket_path_;
  std::string instance_path_;
  std::string lock_path_;
  bool owner_ = false;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  FrameReader from_browser_;
  FrameReader from_client_;
  Clock::time_point last_heard_{};
};

}  // namespace

bool IsForwardable(std::string_view message) {
  const auto first = message.find_first_not_of(" \t\r\n");
  const auto last = message.find_last_not_of(" \t\r\n");
  return first != std::string_view::npos && message[first] == '{' && message[last] == '}' &&
         IsUtf8(message);
}

int RunRelay(const RelayOptions& options) {
  Relay relay(options);
  return relay.Run();
}

}  // namespace kelvane::link
