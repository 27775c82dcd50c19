#pragma once
// The setting VaultKey: the 22-byte key every vault file is enciphered with. Files can be read
// only with the key they were written with, so an installation may supply its own value.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

constexpr std::size_t kVaultKeyLength = 22;
using VaultKeyBytes = std::array<std::uint8_t, kVaultKeyLength>;

// The key, from the first of: the environment variable KELVANE_VAULT_KEY, the file vault.key in
// ConfigFolder(), the value built in. The first two hold 44 hexadecimal digits (white space
// around them allowed in the file). A malformed or unreadable override throws EConfigError
// naming its source; it never falls back to another value.
VaultKeyBytes VaultKey();

// Decodes 44 hexadecimal digits, either case, surrounding white space allowed. Throws
// EConfigError naming source.
VaultKeyBytes ParseVaultKey(std::string_view text, const std::string& source);

}  // namespace kelvane
