// kelvane-cli analyze, run as a process on a vault with reused, weak, strong and old passwords.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../storage/vault_test_support.h"
#include "cli_runner.h"
#include "health/password_strength.h"
#include "storage/day_number.h"
#include "vault_builder.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace kelvane::testing;

// Each test writes a vault in a scratch folder, runs the real program on it with the master
// password on stdin, and checks the exit code and the output. The report names an entry by row
// number, description and category path, so the order in which rows are added fixes the numbers in
// the expected text. The first vault fills every section of the report, the second leaves each at
// zero.
TEST(CliAnalyze, NamesTheReusedWeakAndOldEntriesAndNoSecret) {
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
  const std::string longAgo = FormatDayNumber(TodayDayNumber() - 800);
  const std::string lately = FormatDayNumber(TodayDayNumber() - 10);
  // Relative to the clock: the analysis's edges are tested on a fixed day in the health tests.
  const std::string yesterday = FormatDayNumber(TodayDayNumber() - 1),
                    soon = FormatDayNumber(TodayDayNumber() + 14),
                    later = FormatDayNumber(TodayDayNumber() + 15);
  // Kept in one list so that the loop at the end can check that none of them reaches the report.
  // Index 1 goes to two password entries and index 5 to two cards, which makes the two reuse
  // groups.
  const std::vector<std::string> secrets = {"Tr0ub4dor&3xQ9", "vK8#pL2$qZ9!wM", "password123", "x7$Qa",
                                            "Hq4#nW9@zP2!", "1234"};
  test::WriteVaultFile(
      vault, "Secret",
      [&](VaultDocument& v) {
        // Password and card categories are numbered apart: ID 2 is Web for passwords and Wallet
        // for cards. Bänke has Web as its parent, so its entry is expected under Web/Bänke;
        // category 0 gives an empty column.
        test::AddRow(v.passwordCategories, {{"ID", "2"}, {"Description", "Web"}, {"Parent", "0"}});
        test::AddRow(v.passwordCategories, {{"ID", "3"}, {"Description", "B\u00E4nke"}, {"Parent", "2"}});
        test::AddRow(v.cardCategories, {{"ID", "2"}, {"Description", "Wallet"}, {"Parent", "0"}});
        const auto add = [&](const std::string& description, const std::string& password,
                             const std::string& category, const std::string& date) {
          test::AddRow(v.passwordEntries, {{"Description", description},
                                           {"Password", password},
                                           {"Category", category},
                                           {"LastAccessed", date}});
        };
        add("Bank", secrets[0], "3", lately);
        add("Mail", secrets[1], "2", lately);
        add("Forum", secrets[1], "0", lately);
        // Shop's 11 characters are enough in length, so it is weak by estimated guesses; Router's
        // 5 are under the minimum of 8 and give that reason instead.
        add("Shop", secrets[2], "2", lately);
        add("Router", secrets[3], "0", lately);
        add("Old site", secrets[4], "2", longAgo);
        // The old date alone must not list this entry: without a password it is expected in no
        // section.
        add("No password", "", "0", longAgo);
        // Fourteen days ahead is still listed as expiring; Master, at fifteen, is not.
        test::AddRow(v.cardEntries,
                     {{"Description", "Visa"}, {"Pin", secrets[5]}, {"Category", "2"}, {"Expires", soon}});
        test::AddRow(v.cardEntries, {{"Description", "Master"}, {"Pin", secrets[5]}, {"Expires", later}});
        // add() sets no Expires, so the first row, Bank, gets its date in a separate edit.
        v.passwordEntries.First();
        v.passwordEntries.Edit();
        v.passwordEntries.FieldByName("Expires").SetAsString(yesterday);
        v.passwordEntries.Post();
      },
      VaultFormat::Format2);

  const CliResult result = RunCli({"analyze", vault}, "Secret\n");
  // The estimator itself supplies the figure, so a change in its model does not break the expected
  // text.
  const std::string shopBits = std::to_string(std::lround(EstimateStrengthUtf8(secrets[2]).bits));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "Reused passwords: 2 groups\n"
            "  One password in 2 password entries:\n"
            "    2\tMail\tWeb\n"
            "    3\tForum\t\n"
            "  One PIN on 2 card entries:\n"
            "    1\tVisa\tWallet\n"
            "    2\tMaster\t\n"
            "Weak passwords: 2 password entries\n"
            "    4\tShop\tWeb\tguessed in about 2^" +
                shopBits +
                " tries\n"
                "    5\tRouter\t\tshorter than 8 characters\n"
                "Old passwords: 1 password entry\n"
                "    6\tOld site\tWeb\tlast accessed " +
                longAgo +
                "\n"
                "Expired: 1 entry\n"
                "    1\tBank\tWeb/B\u00E4nke\tpassword entry, expires " +
                yesterday +
                "\n"
                "Expiring within 14 days: 1 entry\n"
                "    1\tVisa\tWallet\tcard entry, expires " +
                soon + "\n");
  for (const std::string& secret : secrets) EXPECT_THAT(result.out, Not(HasSubstr(secret)));
}

TEST(CliAnalyze, AHealthyVaultHasEmptyGroupsAndAWrongPasswordFails) {
  ScratchFolder dir;
  const std::string vault = dir / "v.kvl";
  test::WriteVaultFile(vault, "Secret", [](VaultDocument& v) {
    // No LastAccessed and no Expires: missing dates must count neither as old nor as expired.
    test::AddRow(v.passwordEntries, {{"Description", "B\u00E4nk"}, {"Password", "Tr0ub4dor&3xQ9"}});
  });
  const CliResult healthy = RunCli({"analyze", vault}, "Secret\n");
  EXPECT_EQ(healthy.exitCode, 0) << healthy.err;
  EXPECT_EQ(
      healthy.out,
      "Reused passwords: 0 groups\nWeak passwords: 0 password entries\nOld passwords: 0 password entries\n"
      "Expired: 0 entries\nExpiring within 14 days: 0 entries\n");

  const CliResult refused = RunCli({"analyze", vault}, "wrong\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, HasSubstr("Invalid password"));
}

}  // namespace
}  // namespace kelvane
