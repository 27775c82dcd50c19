#pragma once
// How hard a password is to guess, as zxcvbn estimates it: log2 of the guesses an attacker who
// knows common words, names, keyboard patterns, dates and repeats would need.
#include <cstddef>
#include <string_view>

namespace kelvane {

// zxcvbn's time grows fast with the length of its input (milliseconds for a few hundred
// characters), so only the first this many characters are estimated. Every character added
// can only add guesses: a longer password is at least as strong as the estimate says.
inline constexpr std::size_t kStrengthEstimateMaxLength = 64;

struct StrengthEstimate {
  double bits = 0;      // log2 of the estimated guesses
  bool capped = false;  // the password was longer than kStrengthEstimateMaxLength
};

// utf8: the password in UTF-8; an invalid sequence counts as the bytes it has.
StrengthEstimate EstimateStrengthUtf8(std::string_view utf8);
// vaultText: the password as the vault holds it (Windows-1252).
StrengthEstimate EstimateStrength(std::string_view vaultText);

}  // namespace kelvane
