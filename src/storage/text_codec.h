#pragma once
// Texts of the vault are UTF-8; the compatible and format-1 sealed files hold Windows-1252.
// The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value, so every byte string survives a round trip.
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

char32_t Cp1252ToCodePoint(unsigned char byte);
bool IsCp1252Encodable(char32_t codePoint);

// Whether text is well-formed UTF-8 (no surrogates, no overlong forms). Copies nothing: the
// text may be a secret.
bool IsUtf8(std::string_view text);

std::string Cp1252ToUtf8(std::string_view bytes);
// nullopt when the UTF-8 is invalid or holds a character the code page cannot encode.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);
// The same, writing each character the code page cannot encode as "{U+XXXX}" (at least four hex
// digits) and counting them in unencodable; nullopt only when the UTF-8 is invalid.
std::optional<std::string> Utf8ToCp1252Escaped(std::string_view utf8, std::size_t& unencodable);

}  // namespace kelvane
