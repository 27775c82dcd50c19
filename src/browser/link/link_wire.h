#pragma once
// What the program and the native-messaging host share: the socket names in the private socket
// folder (platform/private_folder.h), the message framing (a 4-byte length in native byte order,
// then UTF-8 JSON: the browser's own native-messaging framing, used on the socket too), the size
// cap and the peer check. Qt-free.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::link {

inline constexpr std::string_view kHostName = "com.orvesta.kelvane";
inline constexpr std::string_view kChromeExtensionId = "ngdeephphppkhaoaknnfnccnjpnpnjmo";
inline constexpr std::string_view kGeckoExtensionId = "browser-link@kelvane.orvesta.com";

// The program's own socket in the private folder, where hosts carry the extension's requests for
// filling ({"seq", "kelvane"}) and the program answers them.
inline constexpr std::string_view kProgramService = "kelvane";

// No request or reply comes near this; anything larger is refused, never buffered.
inline constexpr std::size_t kMaxMessage = 64 * 1024;

// A socket's file name: the service name and this suffix.
inline constexpr std::size_t kMaxServiceName = 32;
inline constexpr std::string_view kSocketSuffix = ".sock";

// A service name is one short word of letters, digits, '.', '_' or '-', so it is safe as a
// file name.
bool IsValidServiceName(std::string_view service);
std::string SocketPath(const std::string& folder, std::string_view service);
std::string LockPath(const std::string& folder, std::string_view service);

std::string Frame(std::string_view payload);

// Collects bytes as they arrive and hands out whole messages.
class FrameReader {
 public:
  void Append(const char* data, std::size_t size);
  // The next whole message, or nothing yet.
  std::optional<std::string> Next();
  // A message announced a length above kMaxMessage: the stream cannot be trusted any more.
  bool TooLarge() const { return too_large_; }
  // Part of a message has come, and not yet all of it.
  bool Pending() const { return !buffer_.empty(); }

 private:
  std::string buffer_;
  bool too_large_ = false;
};

// Writes all of data to a blocking descriptor (a pipe); false on failure.
bool WriteAll(int fd, std::string_view data);
// Sends all of data on a socket without raising SIGPIPE, waiting at most until deadline.
bool SendAll(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline);

// The user id of the process at the other end of a connected Unix socket, if the system tells.
std::optional<uid_t> PeerUid(int fd);

}  // namespace kelvane::link
