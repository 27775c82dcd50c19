// The three-way merge of vault tables: a table of cases against a base, checked row by row, and a
// property test over random edit scripts on both sides.
#include "storage/vault_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvane {
namespace {

// Small tables: a category is "ID:Name:Parent", an entry "Name=Password@Category".
const MergeColumns kColumns{.categoryId = 0, .categoryParent = 2, .entryCategory = 2, .entryName = 0};

// Splits at the first and the last colon: "3:E-mail:2" gives id 3, name "E-mail" and parent 2.
// Parent 0 is the top level. The columns come out in the order kColumns names, id in 0 and parent
// in 2.
Row Category(const std::string& text) {
  const auto first = text.find(':'), second = text.rfind(':');
  return {FieldValue::Integer(std::stoi(text.substr(0, first))),
          FieldValue::Text(text.substr(first + 1, second - first - 1)),
          FieldValue::Integer(std::stoi(text.substr(second + 1)))};
}

// "Bank=a@2" gives the name "Bank", the password "a" and category 2, where category 0 means
// unfiled. The text must hold both separators, since std::stoi throws when no number follows.
Row Entry(const std::string& text) {
  const auto equals = text.find('='), at = text.find('@');
  return {FieldValue::Text(text.substr(0, equals)), FieldValue::Text(text.substr(equals + 1, at - equals - 1)),
          FieldValue::Integer(std::stoi(text.substr(at + 1)))};
}

std::string CategoryText(const Row& row) {
  return std::to_string(row[0].AsInteger()) + ":" + std::string(row[1].AsText()) + ":" +
         std::to_string(row[2].AsInteger());
}

std::string EntryText(const Row& row) {
  return std::string(row[0].AsText()) + "=" + std::string(row[1].AsText()) + "@" + std::to_string(row[2].AsInteger());
}

// A side's tables as owned rows and the borrowed view the merge reads.
struct Side {
  std::vector<Row> categoryRows, entryRows;
  // The view holds pointers into this side's vectors, so the side must outlive it, and adding or
  // erasing rows afterwards leaves it dangling.
  CategorizedRows View() const {
    CategorizedRows view;
    for (const Row& row : categoryRows) view.categories.push_back(&row);
    for (const Row& row : entryRows) view.entries.push_back(&row);
    return view;
  }
};

Side MakeSide(const std::vector<std::string>& categories, const std::vector<std::string>& entries) {
  Side side;
  for (const std::string& c : categories) side.categoryRows.push_back(Category(c));
  for (const std::string& e : entries) side.entryRows.push_back(Entry(e));
  return side;
}

// Ours with the edits applied, in result order.
std::vector<Row> Apply(const std::vector<Row>& ours, const TableEdits& edits) {
  std::vector<Row> result;
  for (std::size_t position = 0; position < ours.size(); ++position) {
    // Removed entries are positions in ours as it was before the merge, not shifted by earlier
    // removals, and must be in ascending order for the binary search. A changed row has no form of
    // its own here: its old position is removed and its new version is among the added rows.
    if (!std::binary_search(edits.removed.begin(), edits.removed.end(), position)) result.push_back(ours[position]);
  }
  result.insert(result.end(), edits.added.begin(), edits.added.end());
  return result;
}

template <typename Text>
std::vector<std::string> SortedTexts(const std::vector<Row>& rows, Text text) {
  std::vector<std::string> texts;
  for (const Row& row : rows) texts.push_back(text(row));
  // Sorting makes the comparison independent of row order, while repeated rows stay in the list,
  // so a lost or an extra duplicate still shows.
  std::sort(texts.begin(), texts.end());
  return texts;
}

struct MergeCase {
  const char* name;
  // The entries decide whether there is a base. An empty list is a base without rows, which is not
  // the same as no base: with an empty base a row held by one side counts as added there, and with
  // none nothing says who changed what.
  std::optional<std::vector<std::string>> baseCategories, baseEntries;  // no base: two-way
  std::vector<std::string> ourCategories, ourEntries, theirCategories, theirEntries;
  // Written in the order of the sorted texts, so "2:Web2:0" comes before "2:Web:0" because the
  // digit sorts before the colon.
  std::vector<std::string> wantCategories, wantEntries;  // sorted
  MergeCounts wantCounts;
};

class MergeCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeCases, GivesTheExpectedRowsAndCounts) {
  const MergeCase& c = GetParam();
  std::optional<Side> base;
  if (c.baseEntries) base = MakeSide(c.baseCategories.value_or(std::vector<std::string>{}), *c.baseEntries);
  const Side ours = MakeSide(c.ourCategories, c.ourEntries);
  const Side theirs = MakeSide(c.theirCategories, c.theirEntries);
  // A named variable, because the merge takes the base by pointer and the view has to live through
  // the call. Without a base it stays empty and a null pointer is passed instead.
  const CategorizedRows baseView = base ? base->View() : CategorizedRows{};
  const CategorizedMerge merged = MergeCategorized(base ? &baseView : nullptr, ours.View(), theirs.View(), kColumns);

  EXPECT_EQ(SortedTexts(Apply(ours.categoryRows, merged.categories), CategoryText), c.wantCategories);
  EXPECT_EQ(SortedTexts(Apply(ours.entryRows, merged.entries), EntryText), c.wantEntries);
  EXPECT_EQ(merged.counts.added, c.wantCounts.added);
  EXPECT_EQ(merged.counts.changed, c.wantCounts.changed);
  EXPECT_EQ(merged.counts.removed, c.wantCounts.removed);
}

using Texts = std::vector<std::string>;
const Texts kNone;

// Counts are added, changed, removed, measured against ours, so a case that leaves ours alone has
// all zeros. For a copied duplicate, base 1, ours 2 and theirs 0 give 2 - 1 = 1 copy. In the id
// clash both sides added a category 5: ours keeps it, and theirs moves to 7 since its own "Chess"
// holds 6. "Chess" then has parent 7 and "Go" category 7, and two categories plus two entries make
// 4 added. In the parent cycles our move stands and theirs is dropped, so nothing counts.
INSTANTIATE_TEST_SUITE_P(
    VaultMerge, MergeCases,
    ::testing::Values(
        MergeCase{"AddAdd", kNone, Texts{"Bank=a@0"}, kNone, {"Bank=a@0", "Mail=m@0"}, kNone, {"Bank=a@0", "Shop=s@0"},
                  kNone, {"Bank=a@0", "Mail=m@0", "Shop=s@0"}, {1, 0, 0}},
        MergeCase{"SameRowAddedOnBothSidesOnce", kNone, Texts{}, kNone, {"Mail=m@0"}, kNone, {"Mail=m@0"}, kNone,
                  {"Mail=m@0"}, {0, 0, 0}},
        MergeCase{"AddDelete", kNone, Texts{"Bank=a@0", "Old=o@0"}, kNone, {"Bank=a@0", "Old=o@0", "Mail=m@0"},
                  kNone, {"Bank=a@0"}, kNone, {"Bank=a@0", "Mail=m@0"}, {0, 0, 1}},
        MergeCase{"DeletedOnOursStaysDeleted", kNone, Texts{"Bank=a@0", "Old=o@0"}, kNone, {"Bank=a@0"}, kNone,
                  {"Bank=a@0", "Old=o@0"}, kNone, {"Bank=a@0"}, {0, 0, 0}},
        MergeCase{"ChangedOnTheirs", kNone, Texts{"Bank=a@0"}, kNone, {"Bank=a@0"}, kNone, {"Bank=b@0"}, kNone,
                  {"Bank=b@0"}, {0, 1, 0}},
        MergeCase{"ChangeDeleteKeepsTheChange", kNone, Texts{"Bank=a@0", "Mail=m@0"}, kNone, {"Bank=new@0", "Mail=m@0"},
                  kNone, {"Mail=m@0"}, kNone, {"Bank=new@0", "Mail=m@0"}, {0, 0, 0}},
        MergeCase{"DeleteChangeKeepsTheChange", kNone, Texts{"Bank=a@0"}, kNone, {}, kNone, {"Bank=new@0"}, kNone,
                  {"Bank=new@0"}, {1, 0, 0}},
        MergeCase{"ChangeChangeKeepsBoth", kNone, Texts{"Bank=a@0"}, kNone, {"Bank=ours@0"}, kNone, {"Bank=theirs@0"},
                  kNone, {"Bank=ours@0", "Bank=theirs@0"}, {1, 0, 0}},
        MergeCase{"EqualChangesOnce", kNone, Texts{"Bank=a@0"}, kNone, {"Bank=b@0"}, kNone, {"Bank=b@0"}, kNone,
                  {"Bank=b@0"}, {0, 0, 0}},
        MergeCase{"OneOfTwoDuplicatesDeleted", kNone, Texts{"Dup=d@0", "Dup=d@0"}, kNone, {"Dup=d@0", "Dup=d@0"},
                  kNone, {"Dup=d@0"}, kNone, {"Dup=d@0"}, {0, 0, 1}},
        MergeCase{"CopyAddedWhileTheOtherSideDeletesOne", kNone, Texts{"Dup=d@0"}, kNone, {"Dup=d@0", "Dup=d@0"},
                  kNone, {}, kNone, {"Dup=d@0"}, {0, 0, 1}},
        MergeCase{"TwoWayIsTheUnionWithDuplicatesOnce", std::nullopt, std::nullopt, {"2:Web:0"},
                  {"Bank=a@2", "Dup=d@0", "Dup=d@0"}, {"2:Web:0", "3:Mail:0"}, {"Bank=a@2", "Dup=d@0", "Shop=s@3"},
                  {"2:Web:0", "3:Mail:0"}, {"Bank=a@2", "Dup=d@0", "Dup=d@0", "Shop=s@3"}, {2, 0, 0}},
        MergeCase{"TwoWayCategoryClash", std::nullopt, std::nullopt, {"2:Web:0"}, {"Bank=a@2"}, {"2:Games:0"},
                  {"Chess=c@2"}, {"2:Web:0", "3:Games:0"}, {"Bank=a@2", "Chess=c@3"}, {2, 0, 0}},
        MergeCase{"CategoryRenamedOnTheirs", Texts{"2:Web:0"}, Texts{}, {"2:Web:0"}, {}, {"2:Internet:0"}, {},
                  {"2:Internet:0"}, {}, {0, 1, 0}},
        MergeCase{"CategoryRenamedAndMovedMergesFieldByField", Texts{"2:Web:0", "3:Mail:0"}, Texts{},
                  {"2:Web:0", "3:E-mail:0"}, {}, {"2:Web:0", "3:Mail:2"}, {}, {"2:Web:0", "3:E-mail:2"}, {}, {0, 1, 0}},
        MergeCase{"CategoryRenamedDifferentlyKeepsOurs", Texts{"2:Web:0"}, Texts{}, {"2:Ours:0"}, {}, {"2:Theirs:0"},
                  {}, {"2:Ours:0"}, {}, {0, 0, 0}},
        MergeCase{"CategoryIdClashRenumbersTheirsWithItsEntriesAndChildren", Texts{"2:Web:0"}, Texts{"Bank=a@2"},
                  {"2:Web:0", "5:Mail:0"}, {"Bank=a@2", "Post=p@5"}, {"2:Web:0", "5:Games:0", "6:Chess:5"},
                  {"Bank=a@2", "Go=g@5", "Lichess=l@6"}, {"2:Web:0", "5:Mail:0", "6:Chess:7", "7:Games:0"},
                  {"Bank=a@2", "Go=g@7", "Lichess=l@6", "Post=p@5"}, {4, 0, 0}},
        MergeCase{"ParentCycleBrokenAtTheirMove", Texts{"2:A:0", "3:B:0"}, Texts{}, {"2:A:3", "3:B:0"}, {},
                  {"2:A:0", "3:B:2"}, {}, {"2:A:3", "3:B:0"}, {}, {0, 0, 0}},
        MergeCase{"LongerParentCycleBrokenAtTheirMove", Texts{"2:A:0", "3:B:0", "4:C:0"}, Texts{},
                  {"2:A:3", "3:B:4", "4:C:0"}, {}, {"2:A:0", "3:B:0", "4:C:2"}, {}, {"2:A:3", "3:B:4", "4:C:0"}, {},
                  {0, 0, 0}},
        MergeCase{"DeletedCategoryUnfilesOurNewEntriesAndChildren", Texts{"2:Web:0", "3:Mail:0"},
                  Texts{"Bank=a@2", "Post=p@3"}, {"2:Web:0", "3:Mail:0", "4:Shops:2"},
                  {"Bank=a@2", "Post=p@3", "Shop=s@2"}, {"3:Mail:0"}, {"Bank=a@0", "Post=p@3"},
                  {"3:Mail:0", "4:Shops:0"}, {"Bank=a@0", "Post=p@3", "Shop=s@0"}, {0, 3, 1}},
        MergeCase{"CategoryDeletedOnBothSides", Texts{"2:Web:0"}, Texts{"Bank=a@2"}, {}, {"Bank=a@0"}, {},
                  {"Bank=a@0"}, {}, {"Bank=a@0"}, {0, 0, 0}},
        MergeCase{"RepeatedIdsAreKept", kNone, Texts{}, {"2:Web:0", "2:Web2:0"}, {}, {"2:Web:0", "2:Web3:0"}, {},
                  {"2:Web2:0", "2:Web3:0", "2:Web:0"}, {}, {1, 0, 0}},
        MergeCase{"CategoryChangedBeatsDeleted", Texts{"2:Web:0"}, Texts{}, {"2:Internet:0"}, {}, {}, {},
                  {"2:Internet:0"}, {}, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// Every conflict the merge resolves is reported with what it kept; edits that do not meet are none.
TEST(VaultMergeConflicts, AreReportedWithWhatWasKept) {
  const struct {
    const char* name;
    // Without a base the merge is two-way, and differing entries are reported as held differently,
    // as nobody can be said to have changed them.
    std::optional<Side> base;
    Side ours, theirs;
    // The full sentences in the order they are reported. A case with an empty list demands that no
    // conflict is reported at all.
    std::vector<std::string> want;
  } cases[] = {
      {"renamed on both", MakeSide({"2:Web:0"}, {}), MakeSide({"2:Ours:0"}, {}), MakeSide({"2:Theirs:0"}, {}),
       {"password category \"Web\": renamed \"Ours\" in O and \"Theirs\" in T; kept \"Ours\""}},
      {"moved on both", MakeSide({"2:A:0", "3:B:0", "4:C:0"}, {}), MakeSide({"2:A:3", "3:B:0", "4:C:0"}, {}),
       MakeSide({"2:A:4", "3:B:0", "4:C:0"}, {}), {"password category \"A\": moved both in O and in T; kept where it is in O"}},
      {"category changed and deleted", MakeSide({"2:Web:0"}, {}), MakeSide({}, {}), MakeSide({"2:Internet:0"}, {}),
       {"password category \"Internet\": changed in T and deleted in O; kept the changed version"}},
      {"a sub-category under a deleted one", MakeSide({"2:Web:0"}, {}), MakeSide({"2:Web:0", "4:Shops:2"}, {}),
       MakeSide({}, {}),
       {"password category \"Shops\": placed under \"Web\" in O, which was deleted in T; now at the top level"}},
      {"a parent loop", MakeSide({"2:A:0", "3:B:0"}, {}), MakeSide({"2:A:3", "3:B:0"}, {}),
       MakeSide({"2:A:0", "3:B:2"}, {}),
       {"password category \"B\": its move in T made a loop with the moves in O; now at the top level"}},
      {"entries filed under a deleted category", MakeSide({"2:Web:0"}, {"Bank=a@0"}),
       MakeSide({"2:Web:0"}, {"Bank=a@0", "Mine=m@2"}), MakeSide({}, {"Bank=a@0", "Yours=y@0"}),
       {"password entry \"Mine\": filed in category \"Web\" in O, which was deleted in T; now in no category"}},
      {"entry changed on both", MakeSide({}, {"Bank=a@0"}), MakeSide({}, {"Bank=o@0"}), MakeSide({}, {"Bank=t@0"}),
       {"password entry \"Bank\": changed both in O and in T; both versions kept"}},
      {"entry changed and deleted", MakeSide({}, {"Bank=a@0", "Mail=m@0"}), MakeSide({}, {"Mail=m@0"}),
       MakeSide({}, {"Bank=new@0", "Mail=m@0"}),
       {"password entry \"Bank\": changed in T and deleted in O; kept the changed version"}},
      {"two-way, held differently", std::nullopt, MakeSide({}, {"Bank=a@0", "Mail=m@0"}),
       MakeSide({}, {"Bank=b@0", "Mail=m@0", "Shop=s@0"}),
       {"password entry \"Bank\": held differently in O and in T; both versions kept"}},
      {"edits that do not meet", MakeSide({"2:Web:0", "3:Mail:0"}, {"Bank=a@2", "Old=o@0"}),
       MakeSide({"2:Internet:0", "3:Mail:0"}, {"Bank=b@2", "Old=o@0", "New=n@3"}),
       MakeSide({"2:Web:0", "3:Mail:2"}, {"Bank=b@2"}), {}},
  };
  for (const auto& c : cases) {
    // Adds the case's name to a failure below, as all cases share one assertion.
    SCOPED_TRACE(c.name);
    const CategorizedRows baseView = c.base ? c.base->View() : CategorizedRows{};
    const CategorizedMerge merged =
        MergeCategorized(c.base ? &baseView : nullptr, c.ours.View(), c.theirs.View(), kColumns);
    std::vector<std::string> said;
    // The two phrases are placed in the sentence as given, so they must read well after words like
    // "renamed" or "changed". The short "in O" and "in T" show which side each part of the
    // sentence speaks of.
    for (const MergeConflict& conflict : merged.conflicts) said.push_back(DescribeConflict(conflict, "in O", "in T"));
    // In the last case both sides edit, yet nothing conflicts: ours renames category 2 while
    // theirs moves category 3, both change "Bank" to the same password, and only theirs deletes
    // "Old", which ours left untouched.
    EXPECT_EQ(said, c.want);
  }
}

TEST(VaultMergeConflicts, NameTheCardTablesAndComeWithTheVaultMerge) {
  // Three different passwords for one name, so that both sides differ from the base and from each
  // other; two equal changes would merge without a conflict.
  const Side base = MakeSide({}, {"Visa=1@0"}), ours = MakeSide({}, {"Visa=2@0"}), theirs = MakeSide({}, {"Visa=3@0"});
  // The same conflict in both table pairs: the password one comes first.
  const VaultVersion baseVersion{base.View(), base.View(), ""}, ourVersion{ours.View(), ours.View(), ""},
      theirVersion{theirs.View(), theirs.View(), ""};
  const std::vector<MergeConflict> conflicts =
      MergeVaults(&baseVersion, ourVersion, theirVersion, kColumns, kColumns).Conflicts();
  // An assertion that ends the test, since the lines below index both elements.
  ASSERT_EQ(conflicts.size(), 2u);
  EXPECT_EQ(DescribeConflict(conflicts[0], "here", "on disk"),
            "password entry \"Visa\": changed both here and on disk; both versions kept");
  EXPECT_EQ(DescribeConflict(conflicts[1], "here", "on disk"),
            "card entry \"Visa\": changed both here and on disk; both versions kept");
}

// The master password: a change of one side since the base wins; one side's password is never
// dropped; two different passwords that nothing orders stay ours.
TEST(VaultMergePassword, FollowsTheSideThatChangedItAndNeverDropsOne) {
  struct Case {
    // No value means a merge without a base, which is passed on as a null pointer.
    std::optional<std::string> base;
    std::string ours, theirs;
    // Tells what the merge did about their password, not whether the two are equal: with base
    // "old", ours "new" and theirs "old" the outcome is Same, because theirs brings no change and
    // ours stays.
    PasswordOutcome outcome;
    std::string result;
  };
  // The base decides when just one side moved away from it: "old", "old", "new" takes "new". With
  // "old", "ours", "theirs" both moved, so the result keeps "ours" and the outcome reports it as
  // undecided. The same two passwords without a base end the same way.
  const Case cases[] = {
      {"old", "old", "old", PasswordOutcome::Same, "old"},
      {"old", "old", "new", PasswordOutcome::TheirsChanged, "new"},
      {"", "", "new", PasswordOutcome::TheirsChanged, "new"},        // set on theirs
      {"old", "new", "old", PasswordOutcome::Same, "new"},           // only ours changed it
      {"old", "", "old", PasswordOutcome::Same, ""},                 // ours took it off
      {"", "new", "", PasswordOutcome::Same, "new"},                 // ours set it
      {"old", "old", "", PasswordOutcome::TheirsHasNone, "old"},     // theirs took it off
      {"old", "ours", "theirs", PasswordOutcome::Undecided, "ours"},
      {"old", "", "theirs", PasswordOutcome::OnlyTheirs, "theirs"},
      {std::nullopt, "ours", "theirs", PasswordOutcome::Undecided, "ours"},
      {std::nullopt, "ours", "", PasswordOutcome::TheirsHasNone, "ours"},
      {std::nullopt, "", "theirs", PasswordOutcome::OnlyTheirs, "theirs"},
      {std::nullopt, "same", "same", PasswordOutcome::Same, "same"},
  };
  for (const Case& c : cases) {
    // The tables stay empty, so only the passwords can affect the result.
    VaultVersion base, ours, theirs;
    if (c.base) base.masterPassword = *c.base;
    ours.masterPassword = c.ours;
    theirs.masterPassword = c.theirs;
    const VaultMerge merged = MergeVaults(c.base ? &base : nullptr, ours, theirs, kColumns, kColumns);
    EXPECT_EQ(merged.password, c.outcome) << c.base.value_or("(none)") << " / " << c.ours << " / " << c.theirs;
    EXPECT_EQ(merged.masterPassword, c.result) << c.base.value_or("(none)") << " / " << c.ours << " / " << c.theirs;
  }
}

TEST(VaultMerge, CountsBothTablePairs) {
  const Side base = MakeSide({}, {"Bank=a@0"});
  const Side ours = MakeSide({}, {"Bank=a@0"});
  const Side theirs = MakeSide({"2:Web:0"}, {"Bank=b@0", "Mail=m@0"});
  // The same view serves as both table pairs, so each change is found twice, once among the
  // passwords and once among the cards.
  VaultVersion baseVersion{base.View(), base.View(), ""};
  VaultVersion ourVersion{ours.View(), ours.View(), ""};
  VaultVersion theirVersion{theirs.View(), theirs.View(), ""};
  const VaultMerge merged = MergeVaults(&baseVersion, ourVersion, theirVersion, kColumns, kColumns);
  // Each pair gains the category "Web" and the entry "Mail" and has "Bank" changed from a to b.
  // That is 2 added and 1 changed per pair, so 4 and 2 over both. Categories and entries count
  // alike.
  EXPECT_EQ(merged.Counts(), (MergeCounts{4, 2, 0}));
  // Parts that are zero are left out of the text, and when all are zero a fixed phrase stands in
  // their place.
  EXPECT_EQ(DescribeCounts(merged.Counts()), "4 added, 2 changed");
  EXPECT_EQ(DescribeCounts({0, 0, 3}), "3 removed");
  EXPECT_EQ(DescribeCounts({}), "no changes");
}

// Random edit scripts on both sides of a random base: whatever the edits, no row that one side
// holds and the other did not delete is lost, no row appears that neither side holds, and a side
// that changed nothing takes the other side's version whole.
TEST(VaultMergeProperty, NothingHeldIsLostAndNothingIsInvented) {
  using Counts = std::map<std::string, int>;
  // Counts copies of each row by its text, as the properties below concern how many copies survive
  // and not where they stand.
  const auto count = [](const std::vector<Row>& rows) {
    Counts counts;
    for (const Row& row : rows) ++counts[EntryText(row)];
    return counts;
  };
  // Looks a row up without inserting it, which operator[] would do and a const map does not allow.
  // A missing row counts as 0 copies.
  const auto at = [](const Counts& counts, const std::string& key) {
    const auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
  };
  // Each round depends only on its seed, and the failure messages name it, so a failing round can
  // be run again alone.
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    // Gives 0 to n - 1. n must be above 0, as the remainder by zero is undefined, so callers that
    // pick from the rows first make sure there are some.
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Few names and passwords, so that duplicates and equal edits on both sides happen often.
    const auto randomEntry = [&] {
      // Six names and three passwords make 18 possible rows. All are unfiled, so this test leaves
      // category merging to the cases above.
      return Entry("N" + std::to_string(pick(6)) + "=p" + std::to_string(pick(3)) + "@0");
    };
    Side base;
    // The count is drawn once, in the loop's initializer, and gives a base of 0 to 11 rows.
    for (int i = pick(12); i > 0; --i) base.entryRows.push_back(randomEntry());
    // Takes the side by value, so each call edits its own copy and the base stays as both sides
    // started from it.
    const auto edit = [&](Side side) {
      for (int steps = pick(8); steps > 0; --steps) {
        std::vector<Row>& rows = side.entryRows;
        const int what = pick(4);
        // An empty table can only grow, as the other three edits need an existing row to work on.
        // The position may equal the size, which inserts at the end.
        if (what == 0 || rows.empty()) {
          rows.insert(rows.begin() + pick(static_cast<int>(rows.size()) + 1), randomEntry());
        } else if (what == 1) {
          rows.erase(rows.begin() + pick(static_cast<int>(rows.size())));
        } else if (what == 2) {
          // Replaces the password in column 1. One time in three it draws the value already there,
          // so a step may change nothing.
          rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))][1] =
              FieldValue::Text("p" + std::to_string(pick(3)));
        } else {
          // Duplicates a row of the same vector. push_back allows this even when it has to
          // reallocate.
          rows.push_back(rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))]);
        }
      }
      return side;
    };
    // About one round in five merges without a base. The sides are still edited from a common one,
    // so they share many rows.
    const bool twoWay = pick(5) == 0;
    const Side ours = edit(base), theirs = edit(base);
    const CategorizedRows baseView = base.View();
    const CategorizedMerge merged =
        MergeCategorized(twoWay ? nullptr : &baseView, ours.View(), theirs.View(), kColumns);
    const Counts result = count(Apply(ours.entryRows, merged.entries));
    // A two-way round counts every row as absent from the base. Both conditions below then hold
    // for each row, and together with the upper limit they demand exactly the larger of the two
    // counts.
    const Counts b = twoWay ? Counts{} : count(base.entryRows), o = count(ours.entryRows), t = count(theirs.entryRows);

    Counts all = o;
    // Only the keys matter. insert leaves rows already present as they are and adds those that
    // only theirs holds, so the loop visits each row of either side once.
    all.insert(t.begin(), t.end());
    for (const auto& [row, unused] : all) {
      const int inBase = at(b, row), inOurs = at(o, row), inTheirs = at(t, row), merged = at(result, row);
      SCOPED_TRACE("seed " + std::to_string(seed) + " row " + row);
      // Theirs deleted no copy, so all of ours must survive: base 1, ours 2 and theirs 1 require
      // at least 2. With base 2, ours 2 and theirs 1 this asks nothing, since a copy was deleted
      // and may go.
      if (inTheirs >= inBase) {
        EXPECT_GE(merged, inOurs) << "a row of ours that theirs kept was lost";
      }
      // The same rule with the sides swapped. When both sides hold fewer copies than the base,
      // neither rule applies and only the upper limit remains.
      if (inOurs >= inBase) {
        EXPECT_GE(merged, inTheirs) << "a row of theirs that ours kept was lost";
      }
      // Equal additions must not add up: base 0, ours 1 and theirs 1 give 1 copy, not 2.
      EXPECT_LE(merged, std::max(inOurs, inTheirs)) << "more copies than either side holds";
    }
    // The loop above visits only rows that a side holds, so a row found in the result alone has to
    // be looked for from this end.
    for (const auto& [row, copies] : result) EXPECT_TRUE(all.count(row)) << "seed " << seed << " invented " << row;
    // Both checks compare a side with the base, so they have no meaning in a two-way round.
    if (!twoWay) {
      // The base stands in as ours, so the edits' positions refer to the base's rows and have to
      // be applied to those.
      EXPECT_EQ(count(Apply(base.entryRows,
                            MergeCategorized(&baseView, baseView, theirs.View(), kColumns).entries)),
                t)
          << "seed " << seed << ": an unchanged ours takes theirs whole";
      // Here the base stands in as theirs. Every difference is then an edit of ours, and the merge
      // must leave all of them in place, deletions included.
      EXPECT_EQ(count(Apply(ours.entryRows, MergeCategorized(&baseView, ours.View(), baseView, kColumns).entries)), o)
          << "seed " << seed << ": an unchanged theirs leaves ours as it is";
    }
  }
}

}  // namespace
}  // namespace kelvane
