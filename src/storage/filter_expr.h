#pragma once
// The row filters tables understand: "<Field> = <integer>" for the integer fields Category and
// Parent (blanks around '=' optional), or an empty text for no filter. Anything else is refused,
// never treated as "all rows".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

struct FilterExpr {
  std::string field;
  std::int32_t value = 0;
};

// Empty (or blank) text gives no expression; other unsupported text throws EDatabaseError.
std::optional<FilterExpr> ParseFilter(std::string_view text);

}  // namespace kelvane
