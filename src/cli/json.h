#pragma once
// A small JSON value with a strict reader and a writer, enough for the export and import files.
// Objects keep their keys in the order written; strings are UTF-8.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvane::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

class Value {
 public:
  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(std::int64_t i) : v_(i) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
  Value(Object o) : v_(std::make_shared<Object>(std::move(o))) {}

  bool IsNull() const { return v_.index() == 0; }
  bool IsBool() const { return v_.index() == 1; }
  bool IsInteger() const { return v_.index() == 2; }
  bool IsNumber() const { return v_.index() == 2 || v_.index() == 3; }
  bool IsString() const { return v_.index() == 4; }
  bool IsArray() const { return v_.index() == 5; }
  bool IsObject() const { return v_.index() == 6; }

  bool AsBool() const { return std::get<1>(v_); }
  std::int64_t AsInteger() const { return std::get<2>(v_); }
  double AsDouble() const { return IsInteger() ? static_cast<double>(AsInteger()) : std::get<3>(v_); }
  const std::string& AsString() const { return std::get<4>(v_); }
  const Array& AsArray() const { return *std::get<5>(v_); }
  Array& AsArray() { return *std::get<5>(v_); }
  const Object& AsObject() const { return *std::get<6>(v_); }
  Object& AsObject() { return *std::get<6>(v_); }

  // The member of an object with this exact key, or null when there is none.
  const Value* Find(std::string_view key) const;
  // "null", "boolean", "number", "string", "array" or "object", for messages.
  const char* KindName() const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>>
      v_;
};

class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one JSON text (surrounding white space allowed). Throws ParseError naming the line and
// column of the fault; invalid UTF-8 and an object naming a member twice are faults.
Value Parse(std::string_view text);

// Writes a value; arrays of objects get one object per line, so large exports stay readable
// and diff well.
void Write(const Value& value, std::string& out);
// Appends a JSON string literal.
void WriteString(std::string_view utf8, std::string& out);

}  // namespace kelvane::json
