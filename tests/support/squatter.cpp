/*
 * Forks a child that gives up root, listens on a Unix socket and counts connections and bytes
 * until told to end. Three pipes join it to the parent: ready carries one byte once it listens,
 * stop signals the end by being closed, and result brings back the counts. Start must succeed
 * before Stop has anything to report. A separate function prepares folders owned by yet another
 * user.
 */
#include "squatter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace kelvane::test {

namespace {

constexpr uid_t kOtherUser = 65534;
constexpr int kMaxPeers = 16;

// The listener's side, after fork: system calls only.
[[noreturn]] void Listen(const char* folder, const sockaddr_un& address, int ready, int stop, int result) {
  // The group goes first: after setuid the process no longer has the right to change it.
  if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
  ::mkdir(folder, 0777);
  ::chmod(folder, 0777);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(address.sun_path, 0777) != 0 || ::listen(listener, kMaxPeers) != 0) {
    ::_exit(3);
  }
  [[maybe_unused]] const ssize_t told = ::write(ready, "R", 1);
  Squatter::Haul haul;
  pollfd fds[2 + kMaxPeers];
  int count = 2;
  // Slot 0 is the stop pipe, slot 1 the listener, and peers follow from slot 2.
  fds[0] = {stop, POLLIN, 0};
  fds[1] = {listener, POLLIN, 0};
  for (;;) {
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) continue;
    // Nothing is ever written to this pipe; the parent closing its end shows up as a hangup, which
    // poll reports unasked.
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0 && count < 2 + kMaxPeers) {
      const int peer = ::accept(listener, nullptr, nullptr);
      if (peer >= 0) {
        ++haul.connections;
        fds[count++] = {peer, POLLIN, 0};
      }
    }
    for (int i = 2; i < count; ++i) {
      if (fds[i].revents == 0 || fds[i].fd < 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        haul.bytes += n;
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the slot stays in place but is dead. Slots are not
        // reused, which limits one listener to kMaxPeers connections in all.
        fds[i].fd = -1;
      }
    }
  }
  [[maybe_unused]] const ssize_t reported = ::write(result, &haul, sizeof haul);
  ::_exit(0);
}

}  // namespace

std::string MakeFoldersOfAnotherUser(const std::string& base) {
  constexpr uid_t kThrowawayUser = 64123;
  if (::geteuid() != 0) return "acting as another user needs root";
  for (int i = 0; i <= 9; ++i) {
    const std::string folder = i == 0 ? base : base + "." + std::to_string(i);
    // A folder left from an earlier run is accepted. The chmod is needed because the umask cuts
    // down the mode given to mkdir.
    if ((::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) || ::chmod(folder.c_str(), 0777) != 0 ||
        ::chown(folder.c_str(), kThrowawayUser, kThrowawayUser) != 0) {
      return "cannot make " + folder + " for user " + std::to_string(kThrowawayUser) + ": " + std::strerror(errno);
    }
  }
  return {};
}

Squatter::~Squatter() {
  if (pid_ > 0) Stop();
}

std::string Squatter::Start(const std::string& socket_path) {
  if (::geteuid() != 0) return "acting as another user needs root";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit too: with the 108 bytes of Linux, 107 characters pass and 108
  // are refused.
  if (socket_path.size() >= sizeof address.sun_path) return "socket path too long: " + socket_path;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  const std::string folder = socket_path.substr(0, socket_path.rfind('/'));
  int ready[2], stop[2], result[2];
  // Close-on-exec keeps programs started meanwhile from inheriting the write end of stop, which
  // would hold back the hangup.
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0) {
    return "no pipes";
  }
  pid_ = ::fork();
  if (pid_ < 0) return "cannot fork";
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(stop[1]);
    ::close(result[0]);
    Listen(folder.c_str(), address, ready[1], stop[0], result[1]);
  }
  ::close(ready[1]);
  ::close(stop[0]);
  ::close(result[1]);
  stop_ = stop[1];
  result_ = result[0];
  char answer = 0;
  // If the child exits early, its end of the pipe closes and read returns 0. That works because
  // the parent has already closed its own copy of the write end.
  const bool listening = ::read(ready[0], &answer, 1) == 1;
  ::close(ready[0]);
  if (listening) return {};
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  ::close(stop_);
  ::close(result_);
  return WIFEXITED(status) && WEXITSTATUS(status) == 2 ? "cannot become user 65534"
                                                       : "cannot listen at " + socket_path;
}

Squatter::Haul Squatter::Stop() {
  Haul haul;
  if (pid_ <= 0) return haul;
  ::close(stop_);
  // Blocks until the child reports; -1 in both counts marks a missing or short report, as distinct
  // from a haul of zero.
  if (::read(result_, &haul, sizeof haul) != static_cast<ssize_t>(sizeof haul)) haul = {-1, -1};
  ::close(result_);
  ::waitpid(pid_, nullptr, 0);
  // Makes a second Stop return an empty haul and leaves the destructor nothing to do.
  pid_ = -1;
  return haul;
}

}  // namespace kelvane::test
