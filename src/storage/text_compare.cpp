/*
 * Orders and matches 8-bit Windows-1252 texts through a 256-entry folding table built at compile
 * time. Sorting and case-blind equality share one loop over folded bytes; sorting then settles
 * ties on the raw bytes.
 */
#include "storage/text_compare.h"

#include <algorithm>
#include <array>

namespace kelvane {
namespace {

constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<unsigned char>(c + 32);
  // Each capital here lies 32 below its small letter, as 0xC0 and 0xE0 do. 0xD7 is the
  // multiplication sign and would turn into 0xF7, the division sign.
  for (int c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7) t[c] = static_cast<unsigned char>(c + 32);
  }
  t[0x8A] = 0x9A;  // S caron
  t[0x8C] = 0x9C;  // OE
  t[0x8E] = 0x9E;  // Z caron
  t[0x9F] = 0xFF;  // Y diaeresis
  return t;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

int CompareFolded(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Without the cast, bytes from 0x80 up would be negative indexes where char is signed.
    const unsigned char x = kFold[static_cast<unsigned char>(a[i])];
    const unsigned char y = kFold[static_cast<unsigned char>(b[i])];
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

unsigned char FoldCase(unsigned char c) { return kFold[c]; }

int CollateText(std::string_view a, std::string_view b) {
  if (const int c = CompareFolded(a, b); c != 0) return c;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareFolded(a, b) == 0;
}

}  // namespace kelvane
