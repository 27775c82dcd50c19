/*
 * Converts text between UTF-8 and Windows-1252 one code point at a time, with a single table for
 * the bytes 0x80 to 0x9F. Decoding indexes that table and encoding searches it, so the two
 * directions agree. Malformed UTF-8 ends a conversion with nullopt and is neither replaced nor
 * skipped.
 */
#include "storage/text_codec.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace kelvane {

bool IsUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c;
    // U8_NEXT moves at forward itself and sets c negative for an ill-formed sequence, so the loop
    // needs no step of its own.
    U8_NEXT(bytes, at, length, c);
    if (c < 0) return false;
  }
  return true;
}

namespace {

// 0x80..0x9F; the rest of the code page equals the first 256 code points.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

std::optional<unsigned char> EncodeCp1252(char32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    return static_cast<unsigned char>(codePoint);
  }
  // The euro sign 0x20AC is found at n = 0 and becomes byte 0x80. 0x0081 stands at n = 1 and
  // becomes 0x81, while 0x0100 is nowhere in the table and gives nullopt.
  for (std::size_t n = 0; n < kHighControls.size(); ++n) {
    if (kHighControls[n] == codePoint) return static_cast<unsigned char>(0x80 + n);
  }
  return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {  // the code page reaches no further than the Basic Multilingual Plane
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one character at pos and moves pos past it; nullopt for malformed, overlong or
// surrogate sequences.
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  int extra;
  char32_t c;
  char32_t minimum;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  // The lead byte needs extra bytes after it: E2 82 at the end of the text leaves 2 bytes where
  // extra is 2, and 2 <= 2 refuses it before text[pos + n] could read past the end.
  if (text.size() - pos <= static_cast<std::size_t>(extra)) return std::nullopt;
  for (int n = 1; n <= extra; ++n) {
    const auto next = static_cast<unsigned char>(text[pos + n]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  pos += extra + 1;
  return c;
}

}  // namespace

char32_t Cp1252ToCodePoint(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char32_t{byte};
}

bool IsCp1252Encodable(char32_t codePoint) { return EncodeCp1252(codePoint).has_value(); }

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Only a first guess: one byte can become three, as 0x80 turns into E2 82 AC, and the string
  // then grows.
  out.reserve(bytes.size());
  for (const char b : bytes) AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(b)));
  return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto c = DecodeUtf8(utf8, pos);
    if (!c) return std::nullopt;
    const auto byte = EncodeCp1252(*c);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

std::optional<std::string> Utf8ToCp1252Escaped(std::string_view utf8, std::size_t& unencodable) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  unencodable = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto c = DecodeUtf8(utf8, pos);
    if (!c) return std::nullopt;
    if (const auto byte = EncodeCp1252(*c)) {
      out += static_cast<char>(*byte);
      continue;
    }
    ++unencodable;
    out += "{U+";
    // Four digits up to 0xFFFF, then five or six, highest first: 0x0141 gives "{U+0141}" and
    // 0x1F600 gives "{U+1F600}".
    const int digits = *c > 0xFFFF ? (*c > 0xFFFFF ? 6 : 5) : 4;
    for (int d = digits - 1; d >= 0; --d) out += kHex[(*c >> (4 * d)) & 0xF];
    out += '}';
  }
  return out;
}

}  // namespace kelvane
