// Secrets kept in Notes: written as marked lines, masked line by line.
#include <gtest/gtest.h>

#include "storage/secret_note_lines.h"

namespace kelvane {
namespace {

// Every line of the value repeats the name and the mark, so masking can treat a line on its own.
// CRLF and LF both split a value, and LF alone joins it.
TEST(SecretNoteLines, AValueOfSeveralLinesIsASecretLineEach) {
  EXPECT_EQ(SecretNoteLines("PIN", "4711"), "PIN (secret): 4711");
  EXPECT_EQ(SecretNoteLines("Key", "one\r\ntwo\nthree"), "Key (secret): one\nKey (secret): two\nKey (secret): three");
}

// Line ends stay as found, an empty value gets no asterisks, and "(secret)" without its colon is
// no mark.
TEST(SecretNoteLines, MaskingHidesOnlyWhatFollowsTheMark) {
  const struct {
    const char* text;
    const char* masked;
  } cases[] = {
      {"plain\r\nPIN (secret): 4711\r\nafter", "plain\r\nPIN (secret): ********\r\nafter"},
      {"Key (secret): one\nKey (secret): two", "Key (secret): ********\nKey (secret): ********"},
      {"Empty (secret): \r\n", "Empty (secret): \r\n"},
      {"no mark: (secret) here", "no mark: (secret) here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecretNoteLines(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace kelvane
