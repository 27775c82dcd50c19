#pragma once
// One stored value: null, a 32-bit integer (also a date's day number) or 8-bit text bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvane {

class FieldValue {
 public:
  FieldValue() = default;  // null
  static FieldValue Integer(std::int32_t v) { return FieldValue(Storage(std::in_place_index<1>, v)); }
  static FieldValue Text(std::string v) { return FieldValue(Storage(std::in_place_index<2>, std::move(v))); }

  bool IsNull() const { return v_.index() == 0; }
  bool IsInteger() const { return v_.index() == 1; }
  bool IsText() const { return v_.index() == 2; }
  // Null reads as 0 and as the empty text.
  std::int32_t AsInteger() const { return IsInteger() ? std::get<1>(v_) : 0; }
  std::string_view AsText() const { return IsText() ? std::string_view(std::get<2>(v_)) : std::string_view(); }

  friend bool operator==(const FieldValue&, const FieldValue&) = default;

 private:
  using Storage = std::variant<std::monostate, std::int32_t, std::string>;
  explicit FieldValue(Storage v) : v_(std::move(v)) {}
  Storage v_;
};

// The values of one record in field order.
using Row = std::vector<FieldValue>;

}  // namespace kelvane
