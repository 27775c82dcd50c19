#include "storage/password_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

struct Case {
  std::string a, b;
  bool same;
};

class SamePasswordTest : public ::testing::TestWithParam<Case> {};

TEST_P(SamePasswordTest, ComparesByTheFoldingRule) {
  const Case& c = GetParam();
  EXPECT_EQ(SamePassword(c.a, c.b), c.same) << '"' << c.a << "\" vs \"" << c.b << '"';
  EXPECT_EQ(SamePassword(c.b, c.a), c.same) << "the rule must be symmetric";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SamePasswordTest,
    ::testing::Values(
        Case{"", "", true},                          // no master password on either side
        Case{"Secret9", "sECRET9", true},            // a-z folds to A-Z
        Case{"abcxyz", "ABCXYZ", true},              // the ends of the letter range
        Case{"a", "", false},                        // lengths differ
        Case{"secret", "secret ", false},            // a trailing blank counts
        Case{"[`{", "{@[", false},                   // neighbours of the letter ranges do not fold
        Case{"@", "`", false},                       // 0x40 and 0x60 are not letters
        Case{"\xE9t\xE9", "\xC9T\xC9", false},       // accented letters keep their case
        Case{"\x8A", "\x9A", false},                 // S-caron pair in the 0x80-0x9F range
        Case{"\xFF\x80", "\xFF\x80", true},          // high bytes compare exactly
        Case{std::string("a\0b", 3), std::string("A\0B", 3), true},   // embedded zero bytes are characters
        Case{std::string("a\0b", 3), std::string("a", 1), false}));

}  // namespace
}  // namespace kelvane
