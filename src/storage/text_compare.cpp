#include "storage/text_compare.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace kelvane {
namespace {

unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The folded texts' byte order. ASCII is compared in place; from the first other byte on, the
// rests are folded (both start at a character there, so folding them is folding the whole).
int CompareFolded(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  for (const std::size_t n = std::min(a.size(), b.size()); i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) break;
    if (FoldAscii(x) != FoldAscii(y)) return FoldAscii(x) < FoldAscii(y) ? -1 : 1;
  }
  if (i == a.size() || i == b.size()) return a.size() == b.size() ? 0 : (i == a.size() ? -1 : 1);
  const int c = FoldedText(a.substr(i)).compare(FoldedText(b.substr(i)));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::string FoldedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0x80) {
      // ASCII, or a malformed sequence kept as its bytes
      for (std::int32_t k = start; k < at; ++k) out += static_cast<char>(FoldAscii(bytes[k]));
      continue;
    }
    c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, c);  // a folded character is a valid one
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

int CollateText(std::string_view a, std::string_view b) {
  if (const int c = CompareFolded(a, b); c != 0) return c;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) { return CompareFolded(a, b) == 0; }

bool ContainsIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  return FoldedText(haystack).find(FoldedText(needle)) != std::string::npos;
}

}  // namespace kelvane
