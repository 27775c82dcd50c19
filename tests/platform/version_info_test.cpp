/*
 * Checks that a lookup by index finds an entry only under its exact key and otherwise gives an
 * empty text, and that the program's own record has its main fields filled.
 */
#include "platform/version_info.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

const VersionRecord kRecord = {
    {"ProductName", "Kelvane"},
    {"ProductVersion", "2.0"},
    {"LegalTrademarks", "Kelvane is a trade mark"},  // spelled otherwise than the key we read
    {"CompanyName", "Orvesta"},
};

TEST(VersionInfo, ReadsTheTenKeysExactlyAsSpelled) {
  VersionInfo info(kRecord);
  EXPECT_EQ(info.GetValue(vkProductName), "Kelvane");
  EXPECT_EQ(info.GetValue(vkProductVersion), "2.0");
  EXPECT_EQ(info.GetValue(vkCompanyName), "Orvesta");
  EXPECT_EQ(info.GetValue(vkLegalTradeMark), "");
  EXPECT_EQ(info.GetValue(vkComments), "");
  // Valid indexes are 0 to 9; 10 and -1 fall just outside and give an empty text too.
  EXPECT_EQ(info.GetValue(10), "");
  EXPECT_EQ(info.GetValue(-1), "");

  VersionInfo none{VersionRecord{}};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(none.GetValue(i), "") << i;
}

TEST(VersionInfo, ProgramRecordNamesTheProduct) {
  const VersionInfo& app = AppVersionInfo();
  EXPECT_EQ(app.GetValue(vkProductName), "Kelvane");
  EXPECT_FALSE(app.GetValue(vkProductVersion).isEmpty());
  EXPECT_FALSE(app.GetValue(vkLegalCopyright).isEmpty());
  EXPECT_FALSE(app.GetValue(vkCompanyName).isEmpty());
  // Both calls return the same object, not a fresh record each time.
  EXPECT_EQ(&app, &AppVersionInfo());
}

}  // namespace
}  // namespace kelvane
