#pragma once
// A field of an open table: reads and writes one column of the cursor's current record
// (the edit buffer while editing or inserting).
//
// Null rules: null text reads "", null integer reads 0; storing an empty text makes the field
// null; a text is cut to the width of an ftString field; a text stored into an integer field must
// be a decimal number (EConvertError otherwise); dates read and write as "YYYY-MM-DD".
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/field_def.h"
#include "storage/field_value.h"

namespace kelvane {

class ClientDataSet;

class DataField {
 public:
  DataField(ClientDataSet& dataset, int index, const FieldDef& def) : dataset_(dataset), index_(index), def_(def) {}
  DataField(const DataField&) = delete;
  DataField& operator=(const DataField&) = delete;

  const std::string& FieldName() const { return def_.name; }
  FieldType DataType() const { return def_.type; }
  int Size() const { return def_.size; }
  bool Required() const { return def_.required; }
  int Index() const { return index_; }
  ClientDataSet& DataSet() const { return dataset_; }

  // The stored value of the current record (null when the table shows no record).
  const FieldValue& Value() const;
  bool IsNull() const { return Value().IsNull(); }
  std::string AsString() const;
  std::int32_t AsInteger() const;  // a text field must hold a number (EConvertError otherwise)
  FieldValue AsVariant() const { return Value(); }

  // Setters need the table in edit or insert state (EDatabaseError otherwise).
  void SetAsString(std::string_view text);
  void SetAsInteger(std::int32_t value);
  void SetAsVariant(const FieldValue& value);
  void Clear();

  // How a value of this field reads as text, and how a text converts into one.
  static std::string ToText(const FieldDef& def, const FieldValue& value);
  static FieldValue FromText(const FieldDef& def, std::string_view text);

 private:
  ClientDataSet& dataset_;
  int index_;
  FieldDef def_;
};

}  // namespace kelvane
