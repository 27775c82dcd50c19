#pragma once
// Field kinds and definitions of the record tables.
#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

enum class FieldType : std::uint8_t {
  ftString,   // 8-bit text cut to the field's width
  ftInteger,  // signed 32-bit integer
  ftDate,     // calendar day as a day number (1 = 1 January of year 1)
  ftMemo,     // 8-bit text of any length; Size is only recorded
};

struct FieldDef {
  std::string name;
  FieldType type = FieldType::ftString;
  int size = 0;  // width of a text field, size value of a memo, 0 otherwise
  bool required = false;

  friend bool operator==(const FieldDef&, const FieldDef&) = default;
};

using FieldDefs = std::vector<FieldDef>;

// Field names are matched without regard to ASCII letter case.
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace kelvane
