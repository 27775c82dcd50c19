// The compact stored value: kinds, the inline/heap boundary of texts, copies and moves.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "storage/field_value.h"
#include "storage/text_arena.h"

namespace kelvane {
namespace {

TEST(FieldValue, KindsAndDefaults) {
  const FieldValue null;
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.AsInteger(), 0);
  EXPECT_EQ(null.AsText(), "");
  const FieldValue i = FieldValue::Integer(-7);
  EXPECT_TRUE(i.IsInteger());
  EXPECT_EQ(i.AsInteger(), -7);
  EXPECT_EQ(i.AsText(), "");
  EXPECT_EQ(FieldValue::Text("5").AsInteger(), 0);
  EXPECT_TRUE(FieldValue::Text("").IsText());
}

TEST(FieldValue, EqualityComparesKindAndContent) {
  EXPECT_EQ(FieldValue(), FieldValue());
  EXPECT_NE(FieldValue(), FieldValue::Integer(0));
  EXPECT_NE(FieldValue(), FieldValue::Text(""));
  EXPECT_NE(FieldValue::Integer(1), FieldValue::Text("1"));
  EXPECT_EQ(FieldValue::Text(std::string(40, 'x')), FieldValue::Text(std::string(40, 'x')));
  EXPECT_NE(FieldValue::Text(std::string(15, 'x')), FieldValue::Text(std::string(16, 'x')));
}

class FieldValueTexts : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FieldValueTexts, SurviveCopiesMovesAndAssignments) {
  std::string text(GetParam(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 37 + 1);
  FieldValue a = FieldValue::Text(text);
  EXPECT_EQ(a.AsText(), text);
  FieldValue b = a;
  EXPECT_EQ(b.AsText(), text);
  FieldValue c = std::move(a);
  EXPECT_EQ(c.AsText(), text);
  EXPECT_TRUE(a.IsNull());  // NOLINT: moved-from values are null
  b = FieldValue::Integer(3);
  EXPECT_EQ(b.AsInteger(), 3);
  b = c;
  EXPECT_EQ(b.AsText(), text);
  c = std::move(b);
  EXPECT_EQ(c.AsText(), text);
  const FieldValue& itself = c;  // assigned through a reference, as written plainly it reads as a slip
  c = itself;
  EXPECT_EQ(c.AsText(), text);
}

// Texts held in an arena: short ones stay inside the value, long ones span block boundaries or get
// a block of their own, and a copy owns its bytes after the arena is gone.
TEST(FieldValue, ArenaTextsReadBackAndCopiesOutliveTheArena) {
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back(std::string(static_cast<std::size_t>(i % 40), static_cast<char>('a' + i % 26)));
  texts.push_back(std::string(70000, 'm'));
  texts.push_back("after the memo, still in a shared block");
  FieldValue copy;
  {
    TextArena adopted;
    std::vector<FieldValue> values;
    {
      TextArena arena;
      for (const std::string& t : texts) values.push_back(arena.Text(t));
      adopted.Adopt(std::move(arena));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_TRUE(values[i].IsText());
      ASSERT_EQ(values[i].AsText(), texts[i]) << i;
      ASSERT_EQ(values[i], FieldValue::Text(texts[i])) << i;
    }
    copy = values.back();
    FieldValue moved = std::move(values.back());
    EXPECT_EQ(moved.AsText(), texts.back());
  }
  EXPECT_EQ(copy.AsText(), texts.back());
}

INSTANTIATE_TEST_SUITE_P(Lengths, FieldValueTexts, ::testing::Values(0, 1, 14, 15, 16, 60, 70000));

}  // namespace
}  // namespace kelvane
