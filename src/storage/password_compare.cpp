#include "storage/password_compare.h"

namespace kelvane {
namespace {

// ASCII folding only: accented letters (0xC0-0xFF) and the 0x8A/0x9A pairs stay case-sensitive.
unsigned char FoldAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

bool SamePassword(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace kelvane
