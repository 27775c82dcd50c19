/*
 * Builds passwords by drawing characters from fixed sets with random words. A request goes one of
 * two ways: a template names the set for each position, or a parsed length is filled from the
 * joined sets of the chosen classes. Both ways draw through UniformBelow, so the characters of a
 * set are equally likely as long as the source is uniform. The length limit is checked before the
 * first draw.
 */
#include "generator/password_generator.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "storage/errors.h"

namespace kelvane {

// The index starts at the buffer's size, so the first call fills the buffer, and after that one
// call in 64 does. If filling fails, the index stays at the end and the next call starts over.
std::uint32_t SystemRandom::Next32() {
  if (next_ == buffer_.size()) {
    auto* bytes = reinterpret_cast<unsigned char*>(buffer_.data());
    std::size_t have = 0;
    const std::size_t want = sizeof buffer_;
    while (have < want) {
      // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
      // goes on until all 256 bytes are there.
      ssize_t got = getrandom(bytes + have, want - have, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        throw Exception(std::string("The system's random generator failed: ") + std::strerror(errno));
      }
      have += static_cast<std::size_t>(got);
    }
    next_ = 0;
  }
  std::uint32_t word = buffer_[next_];
  buffer_[next_++] = 0;  // do not keep used randomness around
  return word;
}

// For n = 10 the excess is 6 and the limit 4294967289, which leaves 4294967290 accepted words, a
// multiple of 10. n must not be 0 because of the division; the callers here draw only from
// non-empty sets.
std::uint32_t UniformBelow(RandomSource& random, std::uint32_t n) {
  // 2^32 mod n words at the top would make the low values likelier; draw again when one comes.
  const std::uint32_t excess = static_cast<std::uint32_t>((std::uint64_t{1} << 32) % n);
  const std::uint32_t limit = std::numeric_limits<std::uint32_t>::max() - excess;  // last accepted word
  for (;;) {
    std::uint32_t word = random.Next32();
    if (word <= limit) return word % n;
  }
}

std::string CharSetFor(bool upper, bool lower, bool numbers, bool symbols) {
  std::string set;
  if (upper) set += CharSets[0];
  if (lower) set += CharSets[1];
  if (numbers) set += CharSets[2];
  if (symbols) set += CharSets[3];
  return set;
}

GeneratorRequest StrongDefaultRequest() {
  GeneratorRequest request;
  request.lengthText = std::to_string(StrongDefaultLength);
  request.upper = request.lower = request.numbers = request.symbols = true;
  return request;
}

namespace {

const std::string_view* SetForLetter(char c) {
  switch (c) {
    case 'A': return &CharSets[0];
    case 'a': return &CharSets[1];
    case '9': return &CharSets[2];
    default: return nullptr;
  }
}

char Draw(std::string_view set, RandomSource& random) {
  return set[UniformBelow(random, static_cast<std::uint32_t>(set.size()))];
}

}  // namespace

int TemplateLength(std::string_view pattern) {
  int n = 0;
  for (char c : pattern)
    if (SetForLetter(c)) ++n;
  return n;
}

// Each position draws from the whole set, so a chosen class may be absent from the result.
std::string GenerateFromCharSet(std::string_view charSet, int length, RandomSource& random) {
  std::string password;
  if (charSet.empty() || length <= 0) return password;
  password.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) password += Draw(charSet, random);
  return password;
}

std::string GenerateFromTemplate(std::string_view pattern, RandomSource& random) {
  std::string password;
  for (char c : pattern)
    if (const std::string_view* set = SetForLetter(c)) password += Draw(*set, random);
  return password;
}

int ParseLength(std::string_view text) {
  auto fail = [&] { return EConvertError("'" + std::string(text) + "' is not a valid integer value"); };
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) throw fail();
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') throw fail();
    value = value * 10 + (c - '0');
    // The bound admits 2147483648 so that "-2147483648" can be read; without the minus sign the
    // last check refuses it. Stopping here also keeps a long run of digits from overflowing value.
    if (value > std::int64_t{std::numeric_limits<int>::max()} + 1) throw fail();
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) throw fail();
  return static_cast<int>(value);
}

std::string GeneratePassword(const GeneratorRequest& request, RandomSource& random) {
  const std::string most = std::to_string(request.maxLength);
  if (!request.pattern.empty()) {
    // Counting uses the same SetForLetter lookup as generation, so the length checked is the
    // length produced: "Aa-99" gives 4.
    int n = TemplateLength(request.pattern);
    if (n > request.maxLength)
      throw Exception("A password holds at most " + most + " characters, but the template makes " +
                      std::to_string(n) + ".");
    return GenerateFromTemplate(request.pattern, random);
  }
  int length = ParseLength(request.lengthText);
  if (length > request.maxLength)
    throw Exception("A password holds at most " + most + " characters; the length " +
                    std::to_string(length) + " is too long.");
  std::string set = CharSetFor(request.upper, request.lower, request.numbers, request.symbols);
  // A length of zero or less needs no class and yields an empty password.
  if (set.empty() && length > 0)
    throw Exception("Choose at least one character class (upper, lower, numbers) or give a template.");
  return GenerateFromCharSet(set, length, random);
}

}  // namespace kelvane
