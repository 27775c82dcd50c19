#pragma once
// Standard base64 (RFC 4648, padded), through libsodium: one home for every file and message of the
// program that carries bytes as text.
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

std::string ToBase64(std::string_view bytes);
// The bytes text stands for; nullopt when it is not base64 to its end. Characters in ignore (for
// instance line breaks) are skipped. A failed decode leaves no partial bytes behind.
std::optional<std::string> FromBase64(std::string_view text, const char* ignore = nullptr);

}  // namespace kelvane
