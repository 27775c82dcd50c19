/*
 * Parses one comparison of a field name with an integer, moving a single index from left to right
 * through the text. Each step either advances it or throws.
 */
#include "storage/filter_expr.h"

#include <charconv>

#include "storage/errors.h"
#include "storage/field_def.h"

namespace kelvane {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<FilterExpr> ParseFilter(std::string_view text) {
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  skip_blanks();
  if (i == text.size()) return std::nullopt;

  const auto refuse = [&]() -> EDatabaseError {
    return EDatabaseError("Unsupported filter expression: '" + std::string(text) +
                          "' (expected Category = <number> or Parent = <number>)");
  };
  const std::size_t name_start = i;
  while (i < text.size() && IsLetter(text[i])) ++i;
  const std::string_view name = text.substr(name_start, i - name_start);
  // An empty name, as in "= 5", is refused here too. The name is returned as typed, so users of
  // the result must match it without regard to case.
  if (!SameFieldName(name, "Category") && !SameFieldName(name, "Parent")) throw refuse();
  skip_blanks();
  if (i == text.size() || text[i] != '=') throw refuse();
  ++i;
  skip_blanks();
  std::int32_t value = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  // from_chars skips no blanks and reports a number beyond 32 bits through ec.
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc()) throw refuse();
  i = static_cast<std::size_t>(end - text.data());
  skip_blanks();
  // Refuses leftovers, as in "Parent = 5 x".
  if (i != text.size()) throw refuse();
  return FilterExpr{std::string(name), value};
}

}  // namespace kelvane
