#include "browser/host/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/link/link_instances.h"
#include "browser/link/link_wire.h"

namespace kelvane::link {

namespace {

using Clock = std::chrono::steady_clock;

// Programs connected at once; more are turned away until one leaves.
constexpr std::size_t kMaxClients = 64;
// Requests of one program that wait for a reply; the oldest is forgotten past this.
constexpr std::size_t kMaxOutstanding = 64;
// Replies queued for a program that does not read them.
constexpr std::size_t kMaxOutbox = 4 * kMaxMessage;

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
  // An "id" named twice is refused: readers differ on which one counts, so the host could pair
  // a reply with a request the browser saw under another id.
  bool key(json::string_t& name) {
    at_id_ = depth_ == 1 && name == "id";
    if (at_id_ && seen_id_) return false;
    seen_id_ = seen_id_ || at_id_;
    if (depth_ == 1 && name == "kelvane") facts_.forProgram = true;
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
  bool seen_id_ = false;
  MessageFacts facts_;
};

struct Client {
  int fd = -1;
  FrameReader reader;
  Clock::time_point last_heard;
  // When the first byte of a message still incomplete came.
  std::optional<Clock::time_point> message_started;
  std::deque<std::int64_t> outstanding;  // ids of its requests awaiting a reply
  std::string outbox;                    // replies not yet taken

  Clock::time_point Deadline(const RelayOptions& options) const {
    const Clock::time_point idle = last_heard + options.idle_limit;
    return message_started ? std::min(idle, *message_started + options.message_limit) : idle;
  }
};

class Relay {
 public:
  explicit Relay(const RelayOptions& options)
      : options_(options),
        socket_path_(SocketPath(options.folder, options.service)),
        instance_path_(SocketPath(options.folder, InstanceName(options.service, ::getpid()))),
        lock_path_(LockPath(options.folder, options.service)) {}

  ~Relay() {
    for (Client& client : clients_) Drop(client);
    DropProgram();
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
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign({{options_.in_fd, POLLIN, 0}, {-1, POLLIN, 0}, {program_fd_, POLLIN, 0}});
      if (clients_.size() < kMaxClients) fds[1].fd = listen_fd_;
      for (const Client& client : clients_) {
        fds.push_back({client.fd, static_cast<short>(POLLIN | (client.outbox.empty() ? 0 : POLLOUT)), 0});
      }
      if (::poll(fds.data(), fds.size(), PollTimeout()) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      if (fds[0].revents != 0) {
        const int result = FromBrowser();
        if (result >= 0) return result;
      }
      if (fds[2].fd >= 0 && fds[2].revents != 0) FromProgram();
      for (std::size_t i = 0; i + 3 < fds.size(); ++i) {
        Client& client = clients_[i];
        if (client.fd >= 0 && (fds[i + 3].revents & POLLOUT) != 0) Flush(client);
        if (client.fd >= 0 && (fds[i + 3].revents & ~POLLOUT) != 0) FromClient(client);
      }
      if (fds[1].fd >= 0 && fds[1].revents != 0) Accept();
      if (!owner_) TryTakeOver();
      const Clock::time_point now = Clock::now();
      for (Client& client : clients_) {
        if (client.fd >= 0 && now >= client.Deadline(options_)) Drop(client);
      }
      std::erase_if(clients_, [](const Client& client) { return client.fd < 0; });
    }
  }

 private:
  int PollTimeout() const {
    std::optional<Clock::time_point> next;
    for (const Client& client : clients_) {
      const Clock::time_point deadline = client.Deadline(options_);
      if (!next || deadline < *next) next = deadline;
    }
    int timeout = -1;
    if (next) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now());
      timeout = left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
    }
    if (!owner_) {
      const int retry = static_cast<int>(options_.takeover_retry.count());
      timeout = timeout < 0 ? retry : std::min(timeout, retry);
    }
    return timeout;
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
    Client client;
    client.fd = fd;
    client.last_heard = Clock::now();
    clients_.push_back(std::move(client));
  }

  static void Drop(Client& client) {
    if (client.fd >= 0) ::close(client.fd);
    client.fd = -1;
  }

  // Sends what the program's socket takes now; the rest waits for it to read.
  static void Flush(Client& client) {
    while (!client.outbox.empty()) {
      const ssize_t n = ::send(client.fd, client.outbox.data(), client.outbox.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) {
        client.outbox.erase(0, static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) Drop(client);
      return;
    }
  }

  // -1 to go on, else the exit code.
  int FromBrowser() {
    char buffer[16384];
    const ssize_t n = ::read(options_.in_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    if (n <= 0) return n == 0 ? 0 : 1;
    from_browser_.Append(buffer, static_cast<std::size_t>(n));
    while (auto message = from_browser_.Next()) {
      const std::optional<MessageFacts> facts = CheckMessage(*message);
      if (facts && facts->forProgram) {
        ToProgram(*message);
        continue;
      }
      if (!facts || !facts->id) continue;
      // The reply goes to the program that asked; one nobody waits for any more is dropped.
      for (Client& client : clients_) {
        const auto asked = std::find(client.outstanding.begin(), client.outstanding.end(), *facts->id);
        if (client.fd < 0 || asked == client.outstanding.end()) continue;
        client.outstanding.erase(asked);
        client.outbox += Frame(*message);
        if (client.outbox.size() > kMaxOutbox) Drop(client);
        else Flush(client);
        break;
      }
    }
    return from_browser_.TooLarge() ? 1 : -1;
  }

  void FromClient(Client& client) {
    char buffer[16384];
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      Drop(client);
      return;
    }
    const Clock::time_point now = Clock::now();
    client.last_heard = now;
    const bool was_pending = client.reader.Pending();
    client.reader.Append(buffer, static_cast<std::size_t>(n));
    bool completed = false;
    while (auto message = client.reader.Next()) {
      completed = true;
      const std::optional<MessageFacts> facts = CheckMessage(*message);
      // Only the program's own socket speaks for the program to the extension.
      if (!facts || facts->forProgram) continue;
      if (facts->id) {
        client.outstanding.push_back(*facts->id);
        if (client.outstanding.size() > kMaxOutstanding) client.outstanding.pop_front();
      }
      if (!WriteAll(options_.out_fd, Frame(*message))) {
        Drop(client);
        return;
      }
    }
    if (client.reader.TooLarge()) {
      Drop(client);
      return;
    }
    // The clock of a message starts with its first byte, not with its latest one.
    if (!client.reader.Pending()) client.message_started.reset();
    else if (completed || !was_pending) client.message_started = now;
  }

  // Connects to the program's socket when no connection stands; false when it is not there or
  // is served by another user.
  bool ConnectProgram() {
    if (program_fd_ >= 0) return true;
    const std::string path = SocketPath(options_.folder, options_.program_service);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto uid =
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? PeerUid(fd) : std::nullopt;
    if (!uid || *uid != ::getuid()) {
      ::close(fd);
      return false;
    }
    program_fd_ = fd;
    from_program_ = FrameReader();
    return true;
  }

  void DropProgram() {
    if (program_fd_ >= 0) ::close(program_fd_);
    program_fd_ = -1;
  }

  // The extension's request goes to the program; when the program is not there, the extension
  // hears so at once under the request's "seq".
  void ToProgram(const std::string& message) {
    const auto deadline = Clock::now() + options_.message_limit;
    if (ConnectProgram() && SendAll(program_fd_, Frame(message), deadline)) return;
    DropProgram();
    nlohmann::json reply{{"kelvane", {{"offline", true}}}};
    try {
      const nlohmann::json request = nlohmann::json::parse(message);
      if (request.contains("seq")) reply["seq"] = request["seq"];
    } catch (const nlohmann::json::exception&) {
      return;
    }
    WriteAll(options_.out_fd, Frame(reply.dump()));
  }

  void FromProgram() {
    char buffer[16384];
    const ssize_t n = ::recv(program_fd_, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      DropProgram();
      return;
    }
    from_program_.Append(buffer, static_cast<std::size_t>(n));
    while (auto message = from_program_.Next()) {
      const std::optional<MessageFacts> facts = CheckMessage(*message);
      if (facts && facts->forProgram) WriteAll(options_.out_fd, Frame(*message));
    }
    if (from_program_.TooLarge()) DropProgram();
  }

  RelayOptions options_;
  int program_fd_ = -1;
  FrameReader from_program_;
  std::string socket_path_;
  std::string instance_path_;
  std::string lock_path_;
  bool owner_ = false;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::vector<Client> clients_;
  FrameReader from_browser_;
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
