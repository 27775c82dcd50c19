#pragma once
// Comparison of 8-bit (Windows-1252) texts as a user expects them in sorted lists and searches.
#include <string_view>

namespace kelvane {

// The letter's lower-case form: A-Z and the accented capitals of Windows-1252 (including
// 0x8A, 0x8C, 0x8E, 0x9F and 0xC0-0xDE except 0xD7); every other byte is itself.
unsigned char FoldCase(unsigned char c);

// Letter case ignored first; texts equal that way are then ordered byte-wise, so the order is
// total: "apple" < "Banana" < "banana".
int CollateText(std::string_view a, std::string_view b);

// Equal when letter case is ignored.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace kelvane
