// The JSON reader and writer of the command line.
#include "cli/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvane::json {
namespace {

using ::testing::HasSubstr;

TEST(Json, ReadsWhatItWrites) {
  const Value v(Object{Member{"text", "a\"b\\c\n\t\x01 \xE2\x82\xAC"},
                       Member{"numbers", Array{0, std::int64_t{-2147483648LL}, std::int64_t{9007199254740993}, 1.5}},
                       Member{"empty", Array{}},
                       Member{"nested", Array{Object{Member{"k", nullptr}, Member{"t", true}, Member{"f", false}}}}});
  std::string text;
  Write(v, text);
  const Value back = Parse(text);
  std::string again;
  Write(back, again);
  EXPECT_EQ(again, text);
  EXPECT_EQ(back.Find("text")->AsString(), "a\"b\\c\n\t\x01 \xE2\x82\xAC");
  EXPECT_EQ(back.Find("numbers")->AsArray()[2].AsInteger(), 9007199254740993) << "integers stay exact";
  EXPECT_FALSE(back.Find("numbers")->AsArray()[3].IsInteger());
  EXPECT_TRUE(back.Find("nested")->AsArray()[0].Find("k")->IsNull());
}

TEST(Json, DecodesEscapes) {
  EXPECT_EQ(Parse(R"("\u00e9\u20AC\ud83d\ude00\/")").AsString(), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80/");
}

TEST(Json, RejectsMalformedText) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case c : {Case{"", "unexpected end"}, Case{"{\"a\" 1}", "expected ':'"}, Case{"[1,]", "unexpected character"},
                       Case{"01", "unexpected text after"}, Case{"\"\\x\"", "unknown escape"},
                       Case{"\"\\ud800\"", "unpaired surrogate"}, Case{"\"\xC0\xAF\"", "invalid UTF-8"},
                       Case{"\"\xED\xA0\x80\"", "invalid UTF-8"}, Case{"\"a\nb\"", "control character"},
                       Case{"[1] x", "unexpected text after"}, Case{"tru", "unknown literal"},
                       Case{"{\"a\":1,\n \"b\" 2}", "line 2, column 6"},
                       Case{"[{\"a\": 1, \"b\": 2, \"a\": 3}]", "line 1, column 19: the member \"a\" is given twice"},
                       Case{"{\"x\": {}, \"x\": {}}", "the member \"x\" is given twice"}}) {
    try {
      Parse(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ParseError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.error)) << c.text;
    }
  }
  EXPECT_THROW(Parse(std::string(100, '[') + std::string(100, ']')), ParseError) << "nesting is bounded";
  std::string large = "{";
  for (int i = 0; i < 100; ++i) large += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  EXPECT_NO_THROW(Parse(large + "\"k100\": 0}"));
  EXPECT_THAT([&] { Parse(large + "\"k40\": 0}"); },
              ::testing::ThrowsMessage<ParseError>(HasSubstr("the member \"k40\" is given twice")));
}

}  // namespace
}  // namespace kelvane::json
