// The rule that gives a new category its ID, shared by the main window and kelvane-cli.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "storage/errors.h"
#include "storage/local_dataset.h"
#include "storage/vault_tables.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;

class NewCategoryIdRule : public ::testing::Test {
 protected:
  // The fields are defined first and Restructure then applies them; Add relies on both, since it
  // looks up ID by name.
  NewCategoryIdRule() {
    DefineCategoryFields(categories.FieldItems());
    categories.Restructure();
  }
  // Passing nullopt posts a row whose ID is never set, which is how the null case gets into the
  // table.
  void Add(std::optional<std::int32_t> id) {
    categories.Append();
    if (id) categories.FieldByName("ID").SetAsInteger(*id);
    categories.Post();
  }
  LocalDataSet categories;
};

TEST_F(NewCategoryIdRule, IsOneMoreThanTheLargestAndAtLeastTwo) {
  EXPECT_EQ(NewCategoryId(categories), 2);
  Add(-40);
  Add(std::nullopt);
  // Neither the negative ID nor the null one counts: -40 + 1 would be -39, so the lower bound of 2
  // decides.
  EXPECT_EQ(NewCategoryId(categories), 2);
  Add(7);
  Add(3);
  // The largest ID decides, not the last one added, and the gap from 4 to 6 is not filled.
  EXPECT_EQ(NewCategoryId(categories), 8);
  Add(std::numeric_limits<std::int32_t>::max() - 1);
  // The largest 32-bit value can still be given out, once.
  EXPECT_EQ(NewCategoryId(categories), std::numeric_limits<std::int32_t>::max());
}

// Free numbers below the largest do not help: with 5 and 2147483647 present, the next ID would
// overflow, so the call throws.
TEST_F(NewCategoryIdRule, RefusesWhenNoPositiveIdIsLeft) {
  Add(5);
  Add(std::numeric_limits<std::int32_t>::max());
  try {
    NewCategoryId(categories);
    ADD_FAILURE() << "an ID was given";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no category ID is left above 2147483647"));
  }
}

// Paths come from the command line and from other keepers' exports, written with stray slashes.
TEST(CategoryPath, SplitsAtSlashesAndDropsEmptyComponents) {
  // The accented names are single bytes above 0x7F, not UTF-8, and must come through the split
  // unchanged.
  const struct {
    const char* path;
    std::vector<std::string> parts;
  } cases[] = {
      {"", {}},
      {"/", {}},
      {"Web", {"Web"}},
      {"Web/Mail", {"Web", "Mail"}},
      {"/Web//Mail/", {"Web", "Mail"}},
      {"Caf\xe9 \xe0/x y", {"Caf\xe9 \xe0", "x y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCategoryPath(c.path), c.parts) << c.path;
}

// A name may hold '/' and '\': "\/" and "\\" write them; any other backslash stands for itself.
TEST(CategoryPath, EscapesSlashAndBackslashAndJoinsBackToTheSameNames) {
  // Read these without the C++ escapes: x\\\/y is an escaped backslash and then an escaped slash,
  // so it stays one component, while in \//A only the second slash separates.
  const struct {
    const char* path;
    std::vector<std::string> parts;
  } cases[] = {
      {"A\\/B", {"A/B"}},
      {"A\\/B/C", {"A/B", "C"}},
      {"x\\\\/y", {"x\\", "y"}},
      {"x\\\\\\/y", {"x\\/y"}},
      {"C:\\temp", {"C:\\temp"}},
      {"end\\", {"end\\"}},
      {"\\//A", {"/", "A"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCategoryPath(c.path), c.parts) << c.path;
  const std::vector<std::vector<std::string>> names = {
      {"A/B", "C"}, {"\\", "/", "a\\/b\\"}, {"plain", "Caf\xe9"}, {"end\\"}};
  // Only names to path and back is exact. The other way may change the spelling: C:\temp splits
  // into one name, which joins as C:\\temp.
  for (const auto& n : names) EXPECT_EQ(SplitCategoryPath(JoinCategoryPath(n)), n) << JoinCategoryPath(n);
  EXPECT_EQ(JoinCategoryPath({"A/B", "C\\D"}), "A\\/B/C\\\\D");
}

}  // namespace
}  // namespace kelvane
