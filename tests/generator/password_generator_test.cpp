#include "generator/password_generator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "storage/errors.h"

namespace kelvane {
namespace {

// Hands out the given words in order; fails the test when it runs dry.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::deque<std::uint32_t> words) : words_(std::move(words)) {}
  std::uint32_t Next32() override {
    if (words_.empty()) {
      ADD_FAILURE() << "more draws than expected";
      return 0;
    }
    std::uint32_t w = words_.front();
    words_.pop_front();
    return w;
  }
  // Together with the failure on running dry this fixes the number of draws exactly: too many fail
  // in Next32, too few leave words here.
  std::size_t Left() const { return words_.size(); }

 private:
  std::deque<std::uint32_t> words_;
};

// Upper tail probability of the chi-square distribution with dof degrees of freedom at x,
// the regularized upper incomplete gamma function Q(dof/2, x/2).
double ChiSquareUpperTail(double x, int dof) {
  const double a = dof / 2.0, z = x / 2.0;
  if (z <= 0) return 1.0;
  // Kept as a logarithm because z^a and Gamma(a) each overflow a double for large a, even where
  // their quotient would not.
  const double lnPrefix = a * std::log(z) - z - std::lgamma(a);
  // The series converges quickly below a + 1 and the continued fraction above it. For x = 3.841459
  // and dof 1, a is 0.5 and z about 1.92, past 1.5, so the fraction is used.
  if (z < a + 1) {  // series for the lower tail
    double term = 1.0 / a, sum = term;
    for (int n = 1; n < 10000 && term > sum * 1e-15; ++n) {
      term *= z / (a + n);
      sum += term;
    }
    return 1.0 - sum * std::exp(lnPrefix);
  }
  // Continued fraction for the upper tail (modified Lentz).
  const double tiny = 1e-300;
  // Here z >= a + 1, so b starts at 2 or more and 1 / b is finite; the huge c stands for the
  // infinite start value of the method.
  double b = z + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 10000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-15) break;
  }
  return std::exp(lnPrefix) * h;
}

TEST(ChiSquareUpperTail, MatchesKnownQuantiles) {
  EXPECT_NEAR(ChiSquareUpperTail(3.841459, 1), 0.05, 1e-6);
  EXPECT_NEAR(ChiSquareUpperTail(37.65248, 25), 0.05, 1e-6);
  EXPECT_NEAR(ChiSquareUpperTail(21.66599, 9), 0.01, 1e-6);
}

// The probability of counts this uneven or worse if every cell were equally likely.
double UniformityPValue(const std::map<std::string, int>& counts, int cells, int draws) {
  const double expected = static_cast<double>(draws) / cells;
  double chi = 0;
  int seen = 0;
  for (const auto& [cell, n] : counts) {
    chi += (n - expected) * (n - expected) / expected;
    ++seen;
  }
  // A cell missing from the map has n = 0 and adds (0 - expected)^2 / expected = expected. Without
  // this term a character that is never picked would go uncounted.
  chi += (cells - seen) * expected;  // cells never drawn
  return ChiSquareUpperTail(chi, cells - 1);
}

// A p-value this small happens by chance about once in a million runs; a biased draw gives far less.
constexpr double kPThreshold = 1e-6;

TEST(PasswordGenerator, EveryCharacterOfASetIsEquallyLikely) {
  SystemRandom random;
  for (std::string set : {CharSetFor(false, true, false), CharSetFor(false, false, true),
                          CharSetFor(false, true, true), CharSetFor(true, true, true)}) {
    const int draws = static_cast<int>(set.size()) * 2000;
    std::string password = GenerateFromCharSet(set, draws, random);
    ASSERT_EQ(password.size(), static_cast<std::size_t>(draws));
    std::map<std::string, int> counts;
    for (char c : password) {
      ASSERT_NE(set.find(c), std::string::npos) << "character outside the set: " << c;
      ++counts[std::string(1, c)];
    }
    EXPECT_EQ(counts.size(), set.size()) << set;
    EXPECT_GT(UniformityPValue(counts, static_cast<int>(set.size()), draws), kPThreshold) << set;
  }
}

TEST(PasswordGenerator, NeighbouringDrawsAreIndependent) {
  SystemRandom random;
  const int pairs = 100 * 300;
  std::string digits = GenerateFromCharSet(CharSets[2], 2 * pairs, random);
  std::map<std::string, int> counts;
  // The pairs do not overlap, so each is a separate observation: 30000 pairs over 100 cells, 300
  // expected in each. Digits that are even in number but follow one another in a pattern pass the
  // previous test and fail here.
  for (int i = 0; i < pairs; ++i) ++counts[digits.substr(2 * i, 2)];
  EXPECT_GT(UniformityPValue(counts, 100, pairs), kPThreshold);
}

// Words at or above the largest multiple of n within 2^32 are refused, the others reduced modulo
// n. For n = 10 that multiple is 4294967290, or 0xFFFFFFFA, so the first two scripted words are
// dropped and 0xFFFFFFF9 gives 9.
TEST(UniformBelow, RejectsTheIncompleteTopBlock) {
  struct Case {
    std::uint32_t n;
    std::deque<std::uint32_t> words;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      // 2^32 mod 10 = 6: the six highest words would favour 0..5.
      {10, {0xFFFFFFFF, 0xFFFFFFFA, 0xFFFFFFF9}, 0xFFFFFFF9u % 10},
      {10, {123456789}, 9},
      {26, {0xFFFFFFFF, 27}, 1},    // 2^32 mod 26 = 22, so the top word is refused
      {1, {0xFFFFFFFF}, 0},         // a one-element set never rejects
      {0x80000001, {0x80000001, 0x80000000}, 0x80000000},  // almost half the range is refused
      {16, {0xFFFFFFFF}, 15},       // powers of two divide the range: nothing refused
  };
  for (const Case& c : cases) {
    ScriptedRandom random(c.words);
    EXPECT_EQ(UniformBelow(random, c.n), c.expected) << "n = " << c.n;
    EXPECT_EQ(random.Left(), 0u) << "n = " << c.n;
  }
}

TEST(PasswordGenerator, TemplateFixesTheClassOfEachPosition) {
  SystemRandom random;
  for (int run = 0; run < 200; ++run) {
    std::string p = GenerateFromTemplate("Aa99", random);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(p[0]))) << p;
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(p[1]))) << p;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(p[2]))) << p;
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(p[3]))) << p;
  }
}

TEST(PasswordGenerator, TemplateSkipsOtherCharacters) {
  // Words chosen to pick known characters: 'C' from the upper set, '7' from the digits.
  ScriptedRandom random({2, 7});
  EXPECT_EQ(GenerateFromTemplate("A-9", random), "C7");
  EXPECT_EQ(TemplateLength("A-9"), 2);
  EXPECT_EQ(TemplateLength("x b Z"), 0);
  ScriptedRandom none({});
  EXPECT_EQ(GenerateFromTemplate("x-Z!", none), "");
}

TEST(PasswordGenerator, CharSetJoinsCheckedClassesInOrder) {
  EXPECT_EQ(CharSetFor(false, true, false), "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(CharSetFor(false, true, true), "abcdefghijklmnopqrstuvwxyz0123456789");
  EXPECT_EQ(CharSetFor(true, false, true), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  EXPECT_EQ(CharSetFor(false, false, false), "");
  EXPECT_EQ(CharSetFor(false, false, true, true), "0123456789!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
  EXPECT_EQ(CharSetFor(true, true, true, true).size(), 94u);  // every printable ASCII character but the blank
}

TEST(PasswordGenerator, StrongDefaultIsTwentyCharactersFromAllFourClasses) {
  const GeneratorRequest strong = StrongDefaultRequest();
  ScriptedRandom random(std::deque<std::uint32_t>(20, 93));  // the last of the 94: '~'
  EXPECT_EQ(GeneratePassword(strong, random), std::string(20, '~'));
  // The plain request keeps its own defaults (the command line's): 8 lower-case letters.
  EXPECT_EQ(GeneratorRequest().lengthText, "8");
  EXPECT_FALSE(GeneratorRequest().symbols);
}

TEST(ParseLength, ReadsWholeNumbersAndRefusesTheRest) {
  // Leading spaces and a sign are accepted, trailing characters are not. The smallest int is
  // written as a difference because the literal 2147483648 does not fit an int before the minus is
  // applied.
  const std::vector<std::pair<std::string, int>> good = {
      {"8", 8}, {"0", 0}, {"-3", -3}, {"+5", 5}, {"  12", 12}, {"007", 7},
      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
  for (const auto& [text, value] : good) EXPECT_EQ(ParseLength(text), value) << text;

  for (std::string text : {"", " ", "abc", "12 ", "1.5", "0x10", "+", "-", "2147483648", "99999999999"}) {
    try {
      ParseLength(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
    }
  }
}

TEST(GeneratePassword, FollowsTheLengthOrTheTemplate) {
  SystemRandom random;
  GeneratorRequest r;
  r.lengthText = "12";
  r.upper = r.lower = r.numbers = true;
  EXPECT_EQ(GeneratePassword(r, random).size(), 12u);

  for (std::string empty : {"0", "-4"}) {
    r.lengthText = empty;
    EXPECT_EQ(GeneratePassword(r, random), "") << empty;
  }

  // A template wins over the length and the classes.
  r.lengthText = "not a number";
  // The length text above would throw if it were parsed, and with no class checked there would be
  // no set to draw from, so the two digits can only come from the pattern.
  r.pattern = "99";
  r.upper = r.lower = r.numbers = false;
  std::string p = GeneratePassword(r, random);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(p[0])) && std::isdigit(static_cast<unsigned char>(p[1])));
}

TEST(GeneratePassword, RefusesPasswordsTheEntryCannotHold) {
  SystemRandom random;
  GeneratorRequest r;
  r.lengthText = "60";
  EXPECT_EQ(GeneratePassword(r, random).size(), 60u);

  r.lengthText = "61";
  try {
    GeneratePassword(r, random);
    ADD_FAILURE() << "a 61-character password was made";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "A password holds at most 60 characters; the length 61 is too long.");
  }

  r.lengthText = "8";
  r.pattern = std::string(61, 'a');
  EXPECT_THROW(GeneratePassword(r, random), Exception);
  r.pattern = std::string(60, 'a') + "--";  // skipped characters do not count
  EXPECT_EQ(GeneratePassword(r, random).size(), 60u);

  r.pattern.clear();
  // The limit is a field of the request and can be lowered: 6 is refused against 5 just as 61 was
  // against 60.
  r.maxLength = 5;
  r.lengthText = "6";
  EXPECT_THROW(GeneratePassword(r, random), Exception);
}

TEST(GeneratePassword, ReportsBadLengthAndMissingClasses) {
  SystemRandom random;
  GeneratorRequest r;
  r.lengthText = "eight";
  EXPECT_THROW(GeneratePassword(r, random), EConvertError);

  r.lengthText = "8";
  // Lowercase is the class a fresh request starts with; clearing it leaves an empty set, which is
  // refused for 8 characters.
  r.lower = false;
  EXPECT_THROW(GeneratePassword(r, random), Exception);
  // Length 0 gives the empty password even with no class checked, so the length decides before the
  // classes do.
  r.lengthText = "0";
  EXPECT_EQ(GeneratePassword(r, random), "");
}

}  // namespace
}  // namespace kelvane
