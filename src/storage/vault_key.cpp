/*
 * Finds the key that vault files are enciphered with: first in the environment, then in a key file
 * in the configuration folder, last in the built-in default. The first source present decides; if
 * it is malformed or unreadable the call throws instead of trying the next. Nothing is cached, so
 * each call looks again.
 */
#include "storage/vault_key.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "storage/config_folder.h"
#include "storage/errors.h"

namespace kelvane {

namespace {

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Written out because std::isspace depends on the locale and cannot run at compile time.
constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

constexpr std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// White space is dropped at the ends only; inside, it makes the text malformed. Two digits make a
// byte: "3f" gives 3 * 16 + 15 = 63.
constexpr std::optional<VaultKeyBytes> DecodeHex(std::string_view text) {
  text = Trim(text);
  if (text.size() != 2 * kVaultKeyLength) return std::nullopt;
  VaultKeyBytes key{};
  for (std::size_t n = 0; n < kVaultKeyLength; ++n) {
    const int high = HexValue(text[2 * n]);
    const int low = HexValue(text[2 * n + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    key[n] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return key;
}

// Lets VaultKey dereference the decoded default without a check.
static_assert(DecodeHex(KELVANE_DEFAULT_VAULT_KEY).has_value(),
              "KELVANE_VAULT_KEY must hold 44 hexadecimal digits");

// The key file's content, or nullopt when there is no such file.
std::optional<std::string> ReadKeyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file counts as absent; one that denies access ends in the exception below.
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  std::string content;
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    char buffer[256];
    // A key file is 44 digits and some white space; anything far longer is malformed anyway.
    while (content.size() < 4096) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Saved at once, since close may overwrite errno.
      if (n < 0) error = errno;
      if (n <= 0) break;
      content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  if (error != 0) {
    throw EConfigError("Cannot read the vault key file \"" + path + "\". " + std::strerror(error));
  }
  return content;
}

}  // namespace

VaultKeyBytes ParseVaultKey(std::string_view text, const std::string& source) {
  if (auto key = DecodeHex(text)) return *key;
  throw EConfigError("The vault key in " + source + " is malformed: it must be " +
                     std::to_string(2 * kVaultKeyLength) + " hexadecimal digits.");
}

VaultKeyBytes VaultKey() {
  // A variable set to nothing still counts as present, and is refused as malformed.
  if (const char* value = std::getenv("KELVANE_VAULT_KEY")) {
    return ParseVaultKey(value, "the environment variable KELVANE_VAULT_KEY");
  }
  const std::string path = ConfigFolder() + "/vault.key";
  if (auto content = ReadKeyFile(path)) return ParseVaultKey(*content, "the file \"" + path + "\"");
  return *DecodeHex(KELVANE_DEFAULT_VAULT_KEY);
}

}  // namespace kelvane
