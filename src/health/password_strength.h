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

// utf8: the password in UTF-8, as the vault and the boxes hold it; an invalid sequence counts
// as the bytes it has.
StrengthEstimate EstimateStrengthUtf8(std::string_view utf8);

}  // namespace kelvane
