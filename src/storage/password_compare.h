#pragma once
// The one rule by which a typed password is compared with another: bytes of Windows-1252 text in
// which only the letters a-z match A-Z; every other byte must be equal, and lengths must agree.
#include <string_view>

namespace kelvane {

bool SamePassword(std::string_view a, std::string_view b);

// One byte as the rule compares it: a-z become A-Z, every other byte stays. The key of a sealed
// vault is derived from the password folded this way.
unsigned char FoldPasswordCase(unsigned char c);

}  // namespace kelvane
