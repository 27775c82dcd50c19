#pragma once
// The custom fields of an entry, kept in its "Fields" value (format 2 only) as a JSON array of
// objects in order: {"name": "...", "value": "...", "protected": true}. "protected" is left out
// when false. A protected value is a secret everywhere: masked, copied as a secret, never printed
// without being asked for.
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct CustomField {
  std::string name;
  std::string value;
  bool isProtected = false;

  friend bool operator==(const CustomField&, const CustomField&) = default;
};

// An empty text is no fields. Throws EConvertError naming what is wrong when text is not such an
// array (names must be non-empty and distinct; names and values UTF-8).
std::vector<CustomField> ParseCustomFields(std::string_view text);
// The text for fields; empty for none. Throws EConvertError for an empty or repeated name.
std::string FormatCustomFields(const std::vector<CustomField>& fields);
// Overwrites every name and value before the fields go.
void WipeCustomFields(std::vector<CustomField>& fields) noexcept;

}  // namespace kelvane
