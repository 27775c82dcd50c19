// Base64: every byte value comes back, and what is not base64 to its end is refused.
#include "storage/base64.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(Base64, EveryByteComesBackAndOnlyWholeBase64IsRead) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(FromBase64(ToBase64(all)), all);
  EXPECT_EQ(ToBase64(""), "");
  EXPECT_EQ(ToBase64("Ma"), "TWE=");
  EXPECT_EQ(FromBase64("TW\r\nE=", " \r\n"), "Ma") << "skipped characters";
  for (const char* bad : {"TWE", "TWE=x", "TW\nE=", "T!E=", "TWE==="})
    EXPECT_EQ(FromBase64(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace kelvane
