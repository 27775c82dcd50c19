// The health findings on a small vault whose entries are reused, weak, strong and old.
#include "health/password_health.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stop_token>

#include "storage/day_number.h"
#include "vault_builder.h"

namespace kelvane {
namespace {

using test::AddRow;
using ::testing::ElementsAre;

// A fixed day takes the place of the clock, so the ages of the rows below do not change with the
// day the tests run. One year before it is 2025-06-15, the limit between old and not old.
const std::int32_t kToday = DayNumberFromDate(2026, 6, 15);

// GoogleTest makes a new fixture object for each test, so one test can filter or change the vault
// without another seeing it. The order of the rows in SetUp matters: the tests name rows by
// position and expect the findings in that order.
class PasswordHealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every password row gets category 2, which lets a filter on another category hide the whole
    // table.
    const auto add = [this](const std::string& description, const std::string& password, const std::string& date) {
      test::FieldTexts row{{"Description", description}, {"Password", password}, {"Category", "2"}};
      // An empty date adds no LastAccessed text at all, so Forum and Case stand for entries
      // without a date; neither is expected among the old ones.
      if (!date.empty()) row.emplace_back("LastAccessed", date);
      AddRow(vault.passwordEntries, row);
    };
    add("Bank", "Tr0ub4dor&3xQ9", "2026-06-01");          // strong, recent
    add("Mail", "vK8#pL2$qZ9!wM", "2026-05-01");          // shared with Forum
    add("Forum", "vK8#pL2$qZ9!wM", "");                   // shared with Mail
    add("Shop", "password123", "2026-01-01");             // weak: guessed at once
    add("Router", "x7$Qa", "2026-01-01");                 // weak: shorter than 8
    add("Old site", "Hq4#nW9@zP2!", "2024-03-10");        // old
    add("Edge old", "Lm5&rT8^yU1*", "2025-06-14");        // a year and a day ago: old
    add("Edge kept", "Ja9!kS3#vB6$", "2025-06-15");       // exactly a year ago: not old
    add("Later", "Wp2@eR7#tY4%", "2027-01-01");           // a date after today: not old
    add("Notes only", "", "2020-01-01");                  // no password: in no group
    add("Case", "VK8#PL2$QZ9!WM", "");                    // Mail's in other letter case: not shared
    add("\xC9t\xE9", std::string(10, '\xE9'), "");           // Windows-1252 text, weak by its repeats
    // Visa and Amex share a number, Visa and Master share a PIN. Only the second pair is expected
    // as reused, so cards are compared by PIN and a repeated number means nothing.
    AddRow(vault.cardEntries, {{"Description", "Visa"}, {"Number", "4111 1111 1111 1111"}, {"Pin", "1234"}});
    AddRow(vault.cardEntries,
           {{"Description", "Master"}, {"Number", "5500 0000 0000 0004"}, {"Pin", "1234"}});
    AddRow(vault.cardEntries, {{"Description", "Amex"}, {"Number", "4111 1111 1111 1111"}, {"Pin", "9876"}});
    AddRow(vault.cardEntries, {{"Description", "No PIN"}, {"Number", "3530 1113 3330 0000"}});
    // Neither this card nor Bank is expected in a group: the same text in both tables is not
    // reuse, as each table is compared within itself.
    AddRow(vault.cardEntries, {{"Description", "Old PIN"}, {"Pin", "Tr0ub4dor&3xQ9"}});  // as Bank's password
  }

  // A default stop_token has no stop source behind it and so never asks for a stop. The input is
  // built anew on each call, after a test has set its filter.
  PasswordHealth Analyze(std::stop_token stop = {}) {
    return AnalyzePasswordHealth(HealthInput(vault.passwordEntries, vault.cardEntries), kToday, stop);
  }

  VaultDocument vault;
};

// The lists hold different types: weak, old and expiring items wrap their entry, while a reused
// group holds the entries directly. The caller's entryOf evens this out, so one matcher on
// descriptions serves them all.
template <typename Items, typename Entry>
std::vector<std::string> Names(const Items& items, Entry entryOf) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(entryOf(item).description);
  return names;
}

// Each group is compared whole and in order, so an entry too many fails as surely as one missing.
// Notes only and Case must stay out of the groups, though one has no password and the other
// differs from Mail only in letter case.
TEST_F(PasswordHealthTest, FindsExactlyTheReusedWeakAndOldEntries) {
  const PasswordHealth health = Analyze();

  ASSERT_EQ(health.reused.size(), 2u);
  EXPECT_EQ(health.reused[0].table, HealthTable::Passwords);
  EXPECT_THAT(Names(health.reused[0].entries, [](const HealthEntry& e) { return e; }), ElementsAre("Mail", "Forum"));
  EXPECT_EQ(health.reused[1].table, HealthTable::Cards);
  EXPECT_THAT(Names(health.reused[1].entries, [](const HealthEntry& e) { return e; }), ElementsAre("Visa", "Master"));

  EXPECT_THAT(Names(health.weak, [](const WeakPassword& w) { return w.entry; }),
              ElementsAre("Shop", "Router", "\xC9t\xE9"));
  // The two reasons for weakness are told apart: Shop's 11 characters are long enough and only its
  // low estimate puts it here, while Router's 5 characters fall under the minimum of 8.
  EXPECT_FALSE(health.weak[0].tooShort);
  EXPECT_LT(health.weak[0].bits, 26.6);
  EXPECT_TRUE(health.weak[1].tooShort);

  // Edge old is one day before the limit of 2025-06-15 and is listed; Edge kept is on the limit
  // and is not.
  EXPECT_THAT(Names(health.old, [](const OldPassword& o) { return o.entry; }), ElementsAre("Old site", "Edge old"));
  EXPECT_EQ(health.old[0].lastAccessed, DayNumberFromDate(2024, 3, 10));
}

// Positions count from 0 within each table: Forum is the third password added, so 2, and Master
// the second card, so 1.
TEST_F(PasswordHealthTest, NamesEachEntryByItsRowPositionAndCategory) {
  const PasswordHealth health = Analyze();
  const HealthEntry& forum = health.reused[0].entries[1];
  EXPECT_EQ(forum.position, 2);
  EXPECT_EQ(forum.category, 2);
  EXPECT_EQ(forum.row, vault.passwordEntries.RowIdAt(2));
  const HealthEntry& master = health.reused[1].entries[1];
  EXPECT_EQ(master.table, HealthTable::Cards);
  EXPECT_EQ(master.position, 1);
}

// No password row has category 3, so the filter leaves that table empty to the analysis. The cards
// are not filtered, and their PIN group moves up from index 1 to index 0.
TEST_F(PasswordHealthTest, ReadsOnlyTheRowsTheCursorShows) {
  vault.passwordEntries.SetFilter("Category = 3");
  vault.passwordEntries.SetFiltered(true);
  const PasswordHealth health = Analyze();
  ASSERT_EQ(health.reused.size(), 1u);
  EXPECT_EQ(health.reused[0].table, HealthTable::Cards);
  EXPECT_TRUE(health.weak.empty());
  EXPECT_TRUE(health.old.empty());
}

// The stop is requested before the analysis begins, so not one password is estimated. Reuse needs
// no estimate, and both its groups are still found.
TEST_F(PasswordHealthTest, AStopRequestedEndsTheStrengthEstimates) {
  std::stop_source stop;
  stop.request_stop();
  const PasswordHealth health = Analyze(stop.get_token());
  EXPECT_TRUE(health.weak.empty());
  EXPECT_EQ(health.reused.size(), 2u);
}

// Expiry is looked at on every entry, with a password or not, at the edges of "soon".
TEST(PasswordHealthExpiry, ListsTheExpiredAndThoseExpiringWithinFourteenDays) {
  VaultDocument vault;
  // AddRow takes texts, so the day number is turned into a date text first. These rows have no
  // password, which shows that expiry does not depend on one.
  const auto add = [&](LocalDataSet& table, const std::string& description, std::int32_t expires) {
    AddRow(table, {{"Description", description}, {"Expires", FormatDayNumber(expires)}});
  };
  add(vault.passwordEntries, "Long gone", kToday - 400);
  add(vault.passwordEntries, "Yesterday", kToday - 1);
  add(vault.passwordEntries, "Today", kToday);
  // Both ends of "soon" count: an entry that expires today is not yet expired, and the last day of
  // the span is still soon. One day further is in neither list.
  add(vault.passwordEntries, "In 14 days", kToday + kExpiringSoonDays);
  add(vault.passwordEntries, "In 15 days", kToday + kExpiringSoonDays + 1);
  AddRow(vault.passwordEntries, {{"Description", "Never"}});
  add(vault.cardEntries, "Card soon", kToday + 3);
  add(vault.cardEntries, "Card gone", kToday - 1);
  const PasswordHealth health =
      AnalyzePasswordHealth(HealthInput(vault.passwordEntries, vault.cardEntries), kToday);
  const auto entryOf = [](const ExpiringEntry& e) { return e.entry; };
  // Passwords come before cards in both lists, whatever their dates, which is why Card gone
  // follows Yesterday although both expired on the same day.
  EXPECT_THAT(Names(health.expired, entryOf), ElementsAre("Long gone", "Yesterday", "Card gone"));
  EXPECT_THAT(Names(health.expiringSoon, entryOf), ElementsAre("Today", "In 14 days", "Card soon"));
  EXPECT_EQ(health.expiringSoon[2].entry.table, HealthTable::Cards);
  EXPECT_EQ(health.expiringSoon[2].expires, kToday + 3);
  EXPECT_EQ(health.expired[1].entry.position, 1);
}

// Each table has a single field, so Password, Pin and LastAccessed are missing altogether, not
// merely null. The analysis has to pass over them and return empty lists instead of failing.
TEST(PasswordHealthTables, AnalysesATableWithoutTheFieldsItReads) {
  ClientDataSet passwords, cards;
  passwords.FieldDefs().Add("Description", FieldType::ftString, 20);
  passwords.CreateDataSet();
  AddRow(passwords, {{"Description", "Bare"}});
  cards.FieldDefs().Add("Number", FieldType::ftString, 20);
  cards.CreateDataSet();
  AddRow(cards, {{"Number", "1"}});
  const PasswordHealth health = AnalyzePasswordHealth(HealthInput(passwords, cards), kToday);
  EXPECT_TRUE(health.reused.empty());
  EXPECT_TRUE(health.weak.empty());
  EXPECT_TRUE(health.old.empty());
}

// Taking off 365 days would not do: from 2024-02-29 that gives 2023-03-01, where the last day of
// February, 2023-02-28, is wanted.
TEST(OneYearBefore, KeepsTheCalendarDayAndTakesLeapDaysToTheEndOfFebruary) {
  struct Case {
    std::int32_t day, expected;
  };
  for (const Case& c : {Case{DayNumberFromDate(2026, 6, 15), DayNumberFromDate(2025, 6, 15)},
                        Case{DayNumberFromDate(2024, 2, 29), DayNumberFromDate(2023, 2, 28)},
                        Case{DayNumberFromDate(2025, 3, 1), DayNumberFromDate(2024, 3, 1)},
                        Case{DayNumberFromDate(2000, 1, 1), DayNumberFromDate(1999, 1, 1)}}) {
    EXPECT_EQ(OneYearBefore(c.day), c.expected) << FormatDayNumber(c.day);
  }
}

}  // namespace
}  // namespace kelvane
