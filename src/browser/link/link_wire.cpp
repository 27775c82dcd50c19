/*
 * Turns payloads into length-prefixed frames and back, and moves the bytes over pipes and Unix
 * sockets. A receiver passes what it reads to FrameReader::Append, then calls Next until it
 * returns nothing, since one read may hold several messages or part of one. Only FrameReader keeps
 * state between calls, so each stream needs its own.
 */
#include "browser/link/link_wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kelvane::link {

bool IsValidServiceName(std::string_view service) {
  // With no leading dot and '/' refused below, a name cannot be "." or ".." or point into another
  // folder.
  if (service.empty() || service.size() > kMaxServiceName || service[0] == '.') return false;
  for (char c : service) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string SocketPath(const std::string& folder, std::string_view service) {
  return folder + "/" + std::string(service) + std::string(kSocketSuffix);
}

std::string LockPath(const std::string& folder, std::string_view service) {
  return folder + "/" + std::string(service) + ".lock";
}

std::string Frame(std::string_view payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string out(sizeof size, '\0');
  std::memcpy(out.data(), &size, sizeof size);
  out.append(payload);
  return out;
}

void FrameReader::Append(const char* data, std::size_t size) {
  if (!too_large_) buffer_.append(data, size);
}

std::optional<std::string> FrameReader::Next() {
  std::uint32_t size = 0;
  if (too_large_ || buffer_.size() < sizeof size) return std::nullopt;
  std::memcpy(&size, buffer_.data(), sizeof size);
  // Judged from the prefix alone, before the body arrives: 65536 passes, 65537 stops this reader
  // for good, and Append then discards its input.
  if (size > kMaxMessage) {
    too_large_ = true;
    buffer_.clear();
    return std::nullopt;
  }
  // A 10-byte message stays buffered until 14 bytes are there.
  if (buffer_.size() < sizeof size + size) return std::nullopt;
  std::string message = buffer_.substr(sizeof size, size);
  buffer_.erase(0, sizeof size + size);
  return message;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool SendAll(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  while (!data.empty()) {
    // MSG_DONTWAIT keeps even a blocking socket from waiting here, so the deadline holds.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The cast truncates, so less than one millisecond left counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    // A poll that times out returns 0, which leads to one last send before the deadline check
    // gives up.
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
  return true;
}

std::optional<uid_t> PeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // On Linux these are the credentials recorded when the connection was made.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return std::nullopt;
  }
  return cred.uid;
}

}  // namespace kelvane::link
