#pragma once
// JSON for the export and import files, through nlohmann/json. The reader is its event parser
// with the checks an import needs and no document tree, so that a large export is read in a
// small multiple of its size. It is strict: invalid UTF-8, a member named twice and nesting deeper
// than 64 levels are faults, and a fault is reported by line and column.
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvane::json {

class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the reader finds, in document order. A number that is an integer of 64 bits comes as
// Integer, any other number as Double. Strings are UTF-8; a handler may move them away.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void Null() = 0;
  virtual void Boolean(bool value) = 0;
  virtual void Integer(std::int64_t value) = 0;
  virtual void Double(double value) = 0;
  virtual void String(std::string& value) = 0;
  virtual void StartObject() = 0;
  virtual void Key(std::string& name) = 0;
  virtual void EndObject() = 0;
  virtual void StartArray() = 0;
  virtual void EndArray() = 0;
};

// Reads one JSON text (white space around it and a leading UTF-8 byte-order mark allowed) and
// tells handler what it holds. Throws ParseError "JSON error at line L, column C: ..." at the
// first fault; what the handler throws passes through.
void Read(std::string_view text, Handler& handler);
void Read(std::istream& in, Handler& handler);

// Appends a JSON string literal.
void WriteString(std::string_view utf8, std::string& out);

}  // namespace kelvane::json
