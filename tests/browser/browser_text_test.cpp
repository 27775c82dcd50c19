/*
 * Pins the exact results of four text helpers on literal inputs, odd and empty ones included. The
 * tests share no state, and the table-driven ones use EXPECT, so a failing row prints its input
 * and the remaining rows still run.
 */
#include "browser/browser_text.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

struct Case {
  const char* input;
  const char* expected;
};

TEST(BrowserText, ExtractHostKeepsPortUserAndCase) {
  const Case cases[] = {
      {"http://name:8080/a/b", "name:8080"},
      {"https://User@Mail.Example.com/inbox", "User@Mail.Example.com"},
      {"http://host", "host"},
      {"name/path/more", "name"},
      {"bare-name", "bare-name"},
      {"", ""},
      {"ftp://a://b/c", "a:"},  // only the first "://" counts
      {"://x/y", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractHost(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
  }
}

TEST(BrowserText, IsHttpUrlIsACaseSensitiveSubstringTest) {
  EXPECT_TRUE(IsHttpUrl("http://a"));
  EXPECT_TRUE(IsHttpUrl("see http://a later"));
  EXPECT_FALSE(IsHttpUrl("HTTP://a"));
  EXPECT_FALSE(IsHttpUrl("https://a"));
  EXPECT_FALSE(IsHttpUrl("mailto:a@b"));
  EXPECT_FALSE(IsHttpUrl(""));
}

TEST(BrowserText, FirstFieldMatchesTheWholeSeparator) {
  EXPECT_EQ(FirstField("\"/opt/a b/x\" -arg", "\" "), "\"/opt/a b/x");
  // No blank follows the closing quote, so the separator never occurs and the whole text comes
  // back.
  EXPECT_EQ(FirstField("\"/opt/a b/x\"", "\" "), "\"/opt/a b/x\"");
  EXPECT_EQ(FirstField("/usr/bin/x %U", " "), "/usr/bin/x");
  // The quote before b has no blank after it, so the cut falls at the second quote.
  EXPECT_EQ(FirstField("a\"b\" c", "\" "), "a\"b");
  EXPECT_EQ(FirstField("", " "), "");
}

// A leading comma yields an empty first item, but a trailing one adds nothing. In four quotes the
// outer two delimit and the inner pair collapses to one.
TEST(BrowserText, ReplyListItems) {
  struct ListCase {
    const char* reply;
    QStringList items;
  };
  const ListCase cases[] = {
      {"\"http://a/b\",\"Title, with comma\"", {"http://a/b", "Title, with comma"}},
      {"\"say \"\"hi\"\" now\"", {"say \"hi\" now"}},
      {"\"\"\"\"", {"\""}},
      {"one,,three", {"one", "", "three"}},
      {"one,", {"one"}},
      {",one", {"", "one"}},
      {"\"\",\"t\"", {"", "t"}},
      {"  \t one  ,  two  ", {"one", "two"}},
      {"one two", {"one", "two"}},           // a blank ends an unquoted item
      {"\x01one\x1f,\x20two", {"one", "two"}},  // codes 1 to 32 are blanks
      {"\"unterminated, text", {"unterminated, text"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseReplyList(QString::fromUtf8(c.reply)), c.items) << c.reply;
  }
}

}  // namespace
}  // namespace kelvane
