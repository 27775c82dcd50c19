#include "storage/password_compare.h"

namespace kelvane {

// ASCII folding only: accented letters (0xC0-0xFF) and the 0x8A/0x9A pairs stay case-sensitive.
unsigned char FoldPasswordCase(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool SamePassword(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldPasswordCase(static_cast<unsigned char>(a[i])) != FoldPasswordCase(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace kelvane
