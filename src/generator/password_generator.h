#pragma once
// Passwords from a length and character classes, or from a template that fixes the class of each
// position. Shared by the generator dialog and the command line.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvane {

// The character sets: the first three indexed as the template letters choose them ("A" 0, "a" 1,
// "9" 2), then the symbols (every printable ASCII character that is neither letter, digit nor
// blank), which no template letter chooses.
inline constexpr std::array<std::string_view, 4> CharSets = {
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "0123456789", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"};

// The longest password an entry can hold; longer ones would be cut when stored.
inline constexpr int DefaultMaxPasswordLength = 60;

// A source of uniformly distributed 32-bit words.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual std::uint32_t Next32() = 0;
};

// The operating system's cryptographically strong generator (getrandom), read in blocks.
class SystemRandom final : public RandomSource {
 public:
  std::uint32_t Next32() override;

 private:
  std::array<std::uint32_t, 64> buffer_{};
  std::size_t next_ = buffer_.size();
};

// A uniformly drawn number in [0, n) for n >= 1. Draws that fall in the incomplete top block of the
// 32-bit range are rejected and drawn again, so no value is favoured.
std::uint32_t UniformBelow(RandomSource& random, std::uint32_t n);

// The sets of the chosen classes joined in the order Uppercase, Lowercase, Numbers, Symbols.
std::string CharSetFor(bool upper, bool lower, bool numbers, bool symbols = false);

// The number of characters a template produces: its "A", "a" and "9" letters; others produce nothing.
int TemplateLength(std::string_view pattern);

// length characters drawn independently from charSet; empty for length <= 0 or an empty set.
std::string GenerateFromCharSet(std::string_view charSet, int length, RandomSource& random);

// One character per template letter, left to right: "A" upper, "a" lower, "9" digit; other
// characters are skipped.
std::string GenerateFromTemplate(std::string_view pattern, RandomSource& random);

// The length text read as a whole number: optional leading blanks, an optional sign and decimal
// digits, within the 32-bit range. Throws EConvertError "'<text>' is not a valid integer value".
int ParseLength(std::string_view text);

// What a generation asks for: a non-empty template wins; otherwise lengthText and the classes.
struct GeneratorRequest {
  std::string pattern;
  std::string lengthText = "8";
  bool upper = false;
  bool lower = true;
  bool numbers = false;
  bool symbols = false;
  int maxLength = DefaultMaxPasswordLength;
};

// What the generator dialog offers while the user has stored no length of their own: a strong
// password, 20 characters from all four classes (about 131 bits).
inline constexpr int StrongDefaultLength = 20;
GeneratorRequest StrongDefaultRequest();

// The password for request. Throws EConvertError for a length that is not a whole number and
// Exception when the password would be longer than maxLength (nothing is cut silently).
std::string GeneratePassword(const GeneratorRequest& request, RandomSource& random);

}  // namespace kelvane
