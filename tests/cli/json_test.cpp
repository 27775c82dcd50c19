// The JSON reader and writer of the command line.
#include "cli/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace kelvane::json {
namespace {

using ::testing::HasSubstr;
using Document = nlohmann::ordered_json;

// Builds the library's document from the reader's events, to look at what was read.
class DocumentBuilder final : public Handler {
 public:
  Document result;

  void Null() override { Put(nullptr); }
  void Boolean(bool value) override { Put(value); }
  void Integer(std::int64_t value) override { Put(value); }
  void Double(double value) override { Put(value); }
  void String(std::string& value) override { Put(value); }
  // Keeps the address of the container as Put stored it in the document, not of the temporary, so
  // that later values are added in place.
  void StartObject() override { open_.push_back(&Put(Document::object())); }
  void Key(std::string& name) override { key_ = name; }
  void EndObject() override { open_.pop_back(); }
  void StartArray() override { open_.push_back(&Put(Document::array())); }
  void EndArray() override { open_.pop_back(); }

 private:
  // Stores a value where the reader stands: as the root if no container is open, at the end of an
  // open array, or under the last key of an open object. A container gets no new value while one
  // inside it is open, so a growing array cannot move a container that open_ still points to.
  Document& Put(Document value) {
    if (open_.empty()) return result = std::move(value);
    Document& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return parent.back();
    }
    return parent[key_] = std::move(value);
  }

  std::vector<Document*> open_;
  // One name serves every depth, because Put uses it as soon as the member's value begins, before
  // a nested object can bring names of its own.
  std::string key_;
};

Document Parse(std::string_view text) {
  DocumentBuilder builder;
  Read(text, builder);
  return builder.result;
}

TEST(Json, ReadsWhatItWrites) {
  const std::string tricky = "a\"b\\c\n\t\x01 \xE2\x82\xAC";
  std::string text = "{\"text\": ";
  WriteString(tricky, text);
  // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992;
  // 9223372036854775808 is one more than the largest signed 64-bit integer.
  text += ", \"numbers\": [0, -9223372036854775808, 9007199254740993, 1.5, 9223372036854775808],\n"
          "  \"empty\": [], \"nested\": [{\"k\": null, \"t\": true, \"f\": false}]}";
  const Document back = Parse(text);
  EXPECT_EQ(back["text"], tricky);
  std::vector<std::string> keys;
  for (const auto& [key, value] : back.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "numbers", "empty", "nested"})) << "members come in order";
  const Document& numbers = back["numbers"];
  EXPECT_EQ(numbers[1].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(numbers[2].get<std::int64_t>(), 9007199254740993) << "integers stay exact";
  EXPECT_TRUE(numbers[3].is_number_float());
  EXPECT_TRUE(numbers[4].is_number_float()) << "past 64 bits a number is no integer";
  EXPECT_EQ(back["empty"], Document::array());
  EXPECT_TRUE(back["nested"][0]["k"].is_null());
  EXPECT_EQ(back["nested"][0]["t"], true);

  std::string written;
  WriteString(tricky, written);
  EXPECT_EQ(written, "\"a\\\"b\\\\c\\n\\t\\u0001 \xE2\x82\xAC\"") << "UTF-8 as it is, control characters escaped";
}

TEST(Json, DecodesEscapes) {
  // The raw string leaves the escapes to the reader. The last two are a surrogate pair for one
  // character: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four bytes in UTF-8.
  EXPECT_EQ(Parse(R"("\u00e9\u20AC\ud83d\ude00\/")"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80/");
}

// Every fault, from a text and from a stream alike, names the line and the column where it is.
TEST(Json, RejectsMalformedText) {
  struct Case {
    std::string text;
    const char* error;
  };
  std::string large = "{";
  for (int i = 0; i < 100; ++i) large += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  // Columns count bytes from 1: in the case with C3 A9 C3 28 the two-byte letter takes columns 3
  // and 4, so the bad byte is at 5. A byte order mark takes no column, which puts the x after it
  // at 4. A repeated member is reported at the opening quote of its second name.
  const std::vector<Case> cases = {
      {"", "unexpected end"}, {"{\"a\" 1}", "expected ':'"}, {"[1,]", "unexpected character"},
      {"01", "unexpected text after"}, {"\"\\x\"", "unknown escape"}, {"\"\\ud800\"", "unpaired surrogate"},
      {"\"\xC0\xAF\"", "invalid UTF-8"}, {"\"\xED\xA0\x80\"", "invalid UTF-8"}, {"\"a\nb\"", "control character"},
      {"[1] x", "unexpected text after"}, {"tru", "unknown literal"}, {"{\"a\":1,\n \"b\" 2}", "line 2, column 6"},
      {"[{\"a\": 1, \"b\": 2, \"a\": 3}]", "line 1, column 19: the member \"a\" is given twice"},
      {"{\"x\": {}, \"x\": {}}", "the member \"x\" is given twice"},
      {large + "\"k40\": 0}", "the member \"k40\" is given twice"},
      {"[\"\xC3\xA9\xC3\x28\"]", "line 1, column 5: invalid UTF-8"}, {"[1,\n  tru]", "line 2, column 3: unknown literal"},
      {"[1] 23", "line 1, column 5: unexpected text after"}, {"{\"a\":1 \"b\"}", "line 1, column 8: expected '}'"},
      {"{\"a\":1,}", "line 1, column 8: expected a member name"}, {"[1e999]", "number out of range"},
      {"\xEF\xBB\xBF[1,x]", "line 1, column 4: unexpected character"},
      {std::string(66, '[') + std::string(66, ']'), "line 1, column 66: nesting too deep"}};
  for (const Case& c : cases) {
    DocumentBuilder builder;
    std::istringstream stream(c.text);
    // Both reads may share a builder, since just the exception is checked and not the document
    // left behind.
    EXPECT_THAT([&] { Read(c.text, builder); }, ::testing::ThrowsMessage<ParseError>(HasSubstr(c.error))) << c.text;
    EXPECT_THAT([&] { Read(stream, builder); }, ::testing::ThrowsMessage<ParseError>(HasSubstr(c.error))) << c.text;
  }
  // The same hundred members pass when the last name is new, and 65 nested arrays pass where the
  // 66th bracket fails above.
  EXPECT_NO_THROW(Parse(large + "\"k100\": 0}"));
  EXPECT_NO_THROW(Parse(std::string(65, '[') + std::string(65, ']'))) << "nesting is bounded, not forbidden";
}

}  // namespace
}  // namespace kelvane::json
