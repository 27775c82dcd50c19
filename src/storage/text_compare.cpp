#include "storage/text_compare.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "storage/secure_memory.h"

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

namespace {

// Appends text case-folded to out.
void AppendFolded(std::string& out, std::string_view text) {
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
}

}  // namespace

std::string FoldedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendFolded(out, text);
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

FoldedSearch::FoldedSearch(std::string_view needle) : needle_(FoldedText(needle)) {}

FoldedSearch::~FoldedSearch() {
  WipeText(folded_);
  WipeText(needle_);
}

bool FoldedSearch::FoundIn(std::string_view haystack) {
  if (needle_.empty()) return true;
  if (haystack.size() < needle_.size() && std::all_of(haystack.begin(), haystack.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
      })) {
    return false;  // folding ASCII keeps its length
  }
  // Room first: a buffer that grew would leave copies behind. Folding makes a character at most
  // half as long again (two bytes to three).
  const std::size_t room = haystack.size() + haystack.size() / 2;
  if (folded_.capacity() < room) {
    WipeText(folded_);
    folded_.reserve(room);
  }
  folded_.clear();
  AppendFolded(folded_, haystack);
  return std::string_view(folded_).find(needle_) != std::string_view::npos;
}

}  // namespace kelvane
