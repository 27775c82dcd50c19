#include "storage/field.h"

#include <charconv>

#include "storage/dataset.h"
#include "storage/day_number.h"
#include "storage/errors.h"

namespace kelvane {
namespace {

const FieldValue kNull;

// The whole text must be one number that fits 32 bits: "5 " and "2147483648" both throw.
// from_chars takes a minus but no plus, hence the plus removed first.
std::int32_t ParseInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return v;
}

}  // namespace

// The reference may point into the dataset's own row, so do not keep it across changes to that
// row.
const FieldValue& DataField::Value() const {
  const Row* row = dataset_.ActiveRow();
  return row ? (*row)[static_cast<std::size_t>(index_)] : kNull;
}

std::string DataField::ToText(const FieldDef& def, const FieldValue& value) {
  if (value.IsNull()) return {};
  if (value.IsText()) return std::string(value.AsText());
  if (def.type == FieldType::ftDate) return FormatDayNumber(value.AsInteger());
  return std::to_string(value.AsInteger());
}

FieldValue DataField::FromText(const FieldDef& def, std::string_view text) {
  if (text.empty()) return {};
  switch (def.type) {
    case FieldType::ftInteger:
      return FieldValue::Integer(ParseInteger(text));
    case FieldType::ftDate:
      return FieldValue::Integer(ParseDayNumber(text));
    case FieldType::ftString:
    case FieldType::ftMemo:
      break;
  }
  if (text.size() > TextLimit(def)) {
    throw EDatabaseError("The value of field '" + def.name + "' is " + std::to_string(text.size()) +
                         " bytes long; a vault holds at most " + std::to_string(TextLimit(def)) +
                         " bytes there");
  }
  return FieldValue::Text(text);
}

std::string DataField::AsString() const { return ToText(def_, Value()); }

std::int32_t DataField::AsInteger() const {
  const FieldValue& v = Value();
  if (v.IsText()) return ParseInteger(v.AsText());
  return v.AsInteger();
}

void DataField::SetAsString(std::string_view text) { dataset_.SetFieldValue(index_, FromText(def_, text)); }

void DataField::SetAsInteger(std::int32_t value) {
  if (def_.type == FieldType::ftInteger || def_.type == FieldType::ftDate) {
    dataset_.SetFieldValue(index_, FieldValue::Integer(value));
  } else {
    // Goes through text, so the width applies here too: 12345 in an ftString field of size 3 is
    // stored as "123".
    SetAsString(std::to_string(value));
  }
}

void DataField::SetAsVariant(const FieldValue& value) {
  if (value.IsNull()) {
    Clear();
  } else if (value.IsInteger()) {
    SetAsInteger(value.AsInteger());
  } else {
    SetAsString(value.AsText());
  }
}

void DataField::Clear() { dataset_.SetFieldValue(index_, FieldValue()); }

}  // namespace kelvane
