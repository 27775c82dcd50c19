// The tags' text: one tag per line in order, and what cannot be a tag refused by name.
#include "storage/entry_tags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/errors.h"

namespace kelvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(EntryTags, ComeBackInOrderInEveryScript) {
  const std::vector<std::string> tags = {"Банк", "Σπίτι", "銀行", "two words", "\U0001F511"};
  const std::string text = FormatTags(tags);
  // Lines are joined by CR LF with none after the last tag. Reading is more lenient: it takes a
  // lone LF and skips empty lines.
  EXPECT_EQ(text, "Банк\r\nΣπίτι\r\n銀行\r\ntwo words\r\n\U0001F511");
  EXPECT_EQ(ParseTags(text), tags);
  EXPECT_THAT(ParseTags("a\nb\r\n\r\nc\r\n"), ElementsAre("a", "b", "c"));
  EXPECT_EQ(FormatTags({}), "");
  EXPECT_TRUE(ParseTags("").empty());
}

TEST(EntryTags, ATagGivenTwiceWithLetterCaseFoldedIsRefused) {
  // These letters lie outside ASCII, so folding only A to Z would miss the repeat. The message
  // quotes the second spelling as it was given.
  for (const auto& [first, second] : {std::pair{"Ärger", "äRGER"}, {"ΣΠΊΤΙ", "σπίτι"}}) {
    SCOPED_TRACE(first);
    try {
      FormatTags({first, "other", second});
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_THAT(e.what(), HasSubstr(std::string("\"") + second + "\" is given twice"));
    }
    EXPECT_TRUE(HasTag({first}, second));
  }
}

TEST(EntryTags, WhatCannotBeATagIsRefused) {
  // A line break inside a tag would read back as two tags, and "\xC3" starts a UTF-8 character
  // that never ends.
  for (const std::string bad : {"", " \t", "a,b", "a;b", "a\nb", "a\rb", "\xC3"}) {
    EXPECT_THROW(CheckTag(bad), EConvertError) << bad;
    EXPECT_THROW(FormatTags({"ok", bad}), EConvertError) << bad;
  }
}

}  // namespace
}  // namespace kelvane
