#include "browser/host/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "browser/link/link_wire.h"

namespace kelvane::link {

namespace {

using Clock = std::chrono::steady_clock;

// Walks a message with the parser's event interface, which keeps its own nesting stack instead
// of recursing, so no depth of nesting can exhaust ours; stops at the first level too deep.
class MessageWalker {
 public:
  using json = nlohmann::json;

  bool null() { return Scalar(); }
  bool boolean(bool) { return Scalar(); }
  bool number_integer(json::number_integer_t value) {
    if (at_id_) facts_.id = value;
    return Scalar();
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (at_id_ && value <= static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      facts_.id = static_cast<std::int64_t>(value);
    }
    return Scalar();
  }
  // A number too large for a double is no JSON the browser reads back the same.
  bool number_float(json::number_float_t value, const json::string_t&) { return std::isfinite(value) && Scalar(); }
  bool string(json::string_t&) { return Scalar(); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(); }
  bool key(json::string_t& name) {
    at_id_ = depth_ == 1 && name == "id";
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return depth_ > 0 && Open(); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  const MessageFacts& Facts() const { return facts_; }

 private:
  // Only an object may stand at the top.
  bool Scalar() {
    at_id_ = false;
    return depth_ > 0;
  }
  bool Open() {
    at_id_ = false;
    return ++depth_ <= kMaxMessageDepth;
  }
  bool Close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool at_id_ = false;
  MessageFacts facts_;
};

class Relay {
 public:
  explicit Relay(const RelayOptions& options)
      : options_(options),
        socket_path_(SocketPath(options.folder, options.service)),
        lock_path_(LockPath(options.folder, options.service)) {}

  ~Relay() {
    DropClient();
    if (listen_fd_ >= 0) {
      // Still holding the lock: nobody else can have bound the path in the meantime.
      ::unlink(socket_path_.c_str());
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
    TryTakeOver();
    for (;;) {
      pollfd fds[2] = {{options_.in_fd, POLLIN, 0}, {-1, POLLIN, 0}};
      if (client_fd_ >= 0) fds[1].fd = client_fd_;
      else if (listen_fd_ >= 0) fds[1].fd = listen_fd_;
      if (::poll(fds, 2, PollTimeout()) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      if (fds[0].revents != 0) {
        const int result = FromBrowser();
        if (result >= 0) return result;
      }
      if (fds[1].fd >= 0 && fds[1].revents != 0) {
        if (fds[1].fd == client_fd_) FromClient();
        else Accept();
      }
      if (listen_fd_ < 0) TryTakeOver();
      if (client_fd_ >= 0 && Clock::now() - last_heard_ >= options_.idle_limit) DropClient();
    }
  }

 private:
  int PollTimeout() const {
    if (listen_fd_ < 0) return static_cast<int>(options_.takeover_retry.count());
    if (client_fd_ < 0) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        last_heard_ + options_.idle_limit - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
  }

  // The socket belongs to whoever holds the lock. Another host of the same browser keeps it
  // while it lives; this one waits and takes over once that one is gone, stale file or not.
  void TryTakeOver() {
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) return;
    ::unlink(socket_path_.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket_path_.size() >= sizeof addr.sun_path) {
      std::fprintf(stderr, "kelvane-browser-host: socket path too long: %s\n", socket_path_.c_str());
      return;
    }
    std::memcpy(addr.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const mode_t old_mask = ::umask(077);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old_mask);
    if (!bound || ::listen(fd, 8) != 0) {
      std::fprintf(stderr, "kelvane-browser-host: cannot listen on %s: %s\n", socket_path_.c_str(),
                   std::strerror(errno));
      if (fd >= 0) ::close(fd);
      ::flock(lock_fd_, LOCK_UN);
      return;
    }
    listen_fd_ = fd;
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
      if (CheckMessage(*message) && !WriteAll(options_.out_fd, Frame(*message))) {
        DropClient();
        return;
      }
    }
    if (from_client_.TooLarge()) DropClient();
  }

  RelayOptions options_;
  std::string socket_path_;
  std::string lock_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  FrameReader from_browser_;
  FrameReader from_client_;
  Clock::time_point last_heard_{};
};

}  // namespace

std::optional<MessageFacts> CheckMessage(std::string_view message) {
  MessageWalker walker;
  try {
    if (!nlohmann::json::sax_parse(message.begin(), message.end(), &walker)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return walker.Facts();
}

int RunRelay(const RelayOptions& options) {
  Relay relay(options);
  return relay.Run();
}

}  // namespace kelvane::link
