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
    const double bits = EstimateStrength(c.password).bits;
    EXPECT_GE(bits, c.minimum) << c.password;
    EXPECT_LT(bits, c.below) << c.password;
  }
}

TEST(PasswordStrength, ReadsVaultTextAsTheCharactersItEncodes) {
  // 0xE9 is é in Windows-1252, 0x80 the euro sign.
  EXPECT_DOUBLE_EQ(EstimateStrength("caf\xE9 \x80 h7Q").bits, EstimateStrengthUtf8("caf\xC3\xA9 \xE2\x82\xAC h7Q").bits);
}

TEST(PasswordStrength, EstimatesOnlyTheFirstCharactersOfALongPassword) {
  const std::string head = std::string("Zq7!") + std::string(kStrengthEstimateMaxLength - 4, 'k');
  const StrengthEstimate full = EstimateStrength(head);
  EXPECT_FALSE(full.capped);

  const StrengthEstimate longer = EstimateStrength(head + "more text");
  EXPECT_TRUE(longer.capped);
  EXPECT_DOUBLE_EQ(longer.bits, full.bits);

  // The cap counts characters, not bytes: 64 two-byte characters are not capped.
  std::string accents;
  for (std::size_t i = 0; i < kStrengthEstimateMaxLength; ++i) accents += "\xC3\xA9";
  EXPECT_FALSE(EstimateStrengthUtf8(accents).capped);
  EXPECT_TRUE(EstimateStrengthUtf8(accents + "x").capped);
  EXPECT_DOUBLE_EQ(EstimateStrengthUtf8(accents + "x").bits, EstimateStrengthUtf8(accents).bits);
}

}  // namespace
}  // namespace kelvane
