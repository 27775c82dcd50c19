// The strength estimate: zxcvbn's view of common and random passwords, the Windows-1252 text of the
// vault, and the cap on the length estimated.
#include "health/password_strength.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

TEST(PasswordStrength, RatesGuessablePasswordsLowAndRandomOnesHigh) {
  struct Case {
    const char* password;
    double minimum, below;
  };
  for (const Case& c : {Case{"", 0, 0.01}, Case{"password", 0, 10}, Case{"qwertyuiop", 0, 20},
                        Case{"aaaaaaaaaaaa", 0, 15}, Case{"xK9#mQ2$vL7p", 60, 200}}) {
    const double bits = EstimateStrengthUtf8(c.password).bits;
    EXPECT_GE(bits, c.minimum) << c.password;
    EXPECT_LT(bits, c.below) << c.password;
  }
}

TEST(PasswordStrength, EstimatesOnlyTheFirstCharactersOfALongPassword) {
  const std::string head = std::string("Zq7!") + std::string(kStrengthEstimateMaxLength - 4, 'k');
  const StrengthEstimate full = EstimateStrengthUtf8(head);
  EXPECT_FALSE(full.capped);

  const StrengthEstimate longer = EstimateStrengthUtf8(head + "more text");
  EXPECT_TRUE(longer.capped);
  EXPECT_DOUBLE_EQ(longer.bits, full.bits);

  // The cap counts characters, not bytes: 64 two-byte characters are not capped.
  std::string accents;
  for (std::size_t i = 0; i < kStrengthEstimateMaxLength; ++i) accents += "\xC3\xA9";
  EXPECT_FALSE(EstimateStrengthUtf8(accents).capped);
  EXPECT_TRUE(EstimateStrengthUtf8(accents + "x").capped);
  EXPECT_DOUBLE_EQ(EstimateStrengthUtf8(accents + "x").bits, EstimateStrengthUtf8(accents).bits);
  // Nor 64 four-byte ones (an emoji, as any vault text may hold).
  std::string emoji;
  for (std::size_t i = 0; i < kStrengthEstimateMaxLength; ++i) emoji += "\U0001F511";
  EXPECT_FALSE(EstimateStrengthUtf8(emoji).capped);
  EXPECT_TRUE(EstimateStrengthUtf8(emoji + "x").capped);
}

}  // namespace
}  // namespace kelvane
