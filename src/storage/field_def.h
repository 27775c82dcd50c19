#pragma once
// Field kinds and definitions of the record tables.
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

enum class FieldType : std::uint8_t {
  ftString,   // one line of UTF-8 text; its width is what the older formats hold
  ftInteger,  // signed 32-bit integer
  ftDate,     // calendar day as a day number (1 = 1 January of year 1)
  ftMemo,     // UTF-8 text of several lines; Size is only recorded
};

struct FieldDef {
  std::string name;
  FieldType type = FieldType::ftString;
  int size = 0;  // width of a text field in the older formats, size value of a memo, 0 otherwise
  bool required = false;

  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

using FieldDefs = std::vector<FieldDef>;

// The most a value may hold in vault format 2, in UTF-8 bytes: a one-line text field, and a memo
// (notes). A longer value is refused, never cut.
inline constexpr std::size_t kMaxLineTextBytes = 4096;
inline constexpr std::size_t kMaxNotesBytes = std::size_t{1} << 20;
std::size_t TextLimit(const FieldDef& def);

// Field names are matched without regard to ASCII letter case.
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace kelvane
