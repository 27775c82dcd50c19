#include "storage/field_def.h"

namespace kelvane {

bool SameFieldName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace kelvane

namespace kelvane {

std::size_t TextLimit(const FieldDef& def) {
  return def.type == FieldType::ftMemo ? kMaxNotesBytes : kMaxLineTextBytes;
}

}  // namespace kelvane
