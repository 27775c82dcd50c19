// A secret's fingerprint recognises exactly that secret's bytes and nothing near them.
#include "storage/secret_fingerprint.h"

#include <string_view>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SecretFingerprint, MatchesExactlyTheSecret) {
  struct Case {
    std::string_view secret, candidate;
    bool matches;
  };
  const Case cases[] = {
      {"s3cr\xE9t", "s3cr\xE9t", true},
      {"s3cr\xE9t", "S3cr\xE9t", false},   // letter case counts here: the clipboard must hold the very text
      {"s3cr\xE9t", "s3cr\xE9", false},    // a prefix
      {"s3cr\xE9t", "s3cr\xE9t ", false},  // one byte more
      {"s3cr\xE9t", "", false},
      {"", "", true},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    const SecretFingerprint fingerprint(Bytes(c.secret));
    EXPECT_EQ(fingerprint.Matches(Bytes(c.candidate)), c.matches) << c.secret << " / " << c.candidate;
  }
}

}  // namespace
}  // namespace kelvane
