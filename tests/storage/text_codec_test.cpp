#include "storage/text_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

TEST(TextCodec, CharactersOfTheHighRangeMapBothWays) {
  struct Case {
    unsigned char byte;
    char32_t codePoint;
    const char* utf8;
  };
  const Case cases[] = {
      {0x80, U'\u20AC', "\u20AC"},  // euro sign
      {0x99, U'\u2122', "\u2122"},  // trade mark sign
      {0x9F, U'\u0178', "\u0178"},  // Y with diaeresis
      {0x81, U'\u0081', "\xC2\x81"}, // undefined in the code page: kept as the control character
      {0x9D, U'\u009D', "\xC2\x9D"},
      {0xA0, U'\u00A0', "\u00A0"},
      {0xE9, U'\u00E9', "\u00E9"},
      {0xFF, U'\u00FF', "\u00FF"},
      {0x41, U'A', "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp1252ToCodePoint(c.byte), c.codePoint);
    EXPECT_TRUE(IsCp1252Encodable(c.codePoint));
    EXPECT_EQ(Cp1252ToUtf8(byte), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), byte);
  }
}

TEST(TextCodec, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
  EXPECT_EQ(Cp1252ToUtf8("Caf\xE9 \x80" "5 \x99"), "Caf\u00E9 \u20AC5 \u2122");
}

TEST(TextCodec, CharactersOutsideTheCodePageAreRejected) {
  for (char32_t c : {U'\u4E2D', U'\u0080', U'\u0100', U'\u20AD', U'\U0001F600', U'\u008A'}) {
    EXPECT_FALSE(IsCp1252Encodable(c)) << static_cast<unsigned>(c);
  }
  EXPECT_EQ(Utf8ToCp1252("abc\u4E2D"), std::nullopt);  // a Chinese character
  EXPECT_EQ(Utf8ToCp1252("\U0001F600"), std::nullopt);
  EXPECT_EQ(Utf8ToCp1252("\xC2\x80"), std::nullopt);  // U+0080 has no byte of its own
}

TEST(TextCodec, InvalidUtf8IsRejected) {
  const char* const invalid[] = {
      "\xE9",              // a bare code-page byte
      "\xC3",              // truncated sequence
      "a\xE2\x82",         // truncated at the end
      "\x80",              // stray continuation byte
      "\xC1\xA9",          // overlong form of U+0069
      "\xE0\x80\xA9",      // overlong in three bytes
      "\xED\xA0\x80",      // a surrogate
      "\xF8\x88\x80\x80",  // no such lead byte
  };
  for (const char* text : invalid) EXPECT_EQ(Utf8ToCp1252(text), std::nullopt) << text;
  EXPECT_EQ(Utf8ToCp1252(""), "");
}

}  // namespace
}  // namespace kelvane
