// The compact stored value: kinds, the inline/heap boundary of texts, copies and moves.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "storage/field_value.h"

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
  c = c;
  EXPECT_EQ(c.AsText(), text);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FieldValueTexts, ::testing::Values(0, 1, 14, 15, 16, 60, 70000));

}  // namespace
}  // namespace kelvane
