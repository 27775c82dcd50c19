// The conflict copies of sync engines, told by their names, and merged copies set aside.
#include "storage/conflict_copies.h"

#include <gtest/gtest.h>

#include "vault_test_support.h"

namespace kelvane {
namespace {

using namespace kelvane::testing;

// The table pairs each name with the vault it belongs to. Folder, extension and any further dots
// in the vault's own name are kept, so "v.x (...).kvl" leads to "v.x.kvl". Only the last part of
// the path counts, and the whole pattern has to fit.
TEST(ConflictCopies, NamesOfTheEnginesGiveTheVault) {
  const struct {
    const char* name;
    const char* vault;  // null: no conflict copy
    // Such names lead to a vault through ConflictCopyOriginal, but SyncEngineCopyOriginal gives
    // nothing for them.
    bool ownSave = false;  // kept by our own save, no sync engine's
  } cases[] = {
      {"v.sync-conflict-20261215-153012-ABCDEF7.kvl", "v.kvl"},
      {"/d/My vault.sync-conflict-20261215-153012-ABCDEF7.kvl", "/d/My vault.kvl"},
      {"v (conflicted copy 2026-12-15 153012).kvl", "v.kvl"},
      {"sub/v (laptop's conflicted copy 2026-12-15).kvl", "sub/v.kvl"},
      {"v.x (Anna's PC's conflicted copy 2026-12-15).kvl", "v.x.kvl"},
      {"v.conflict-2026-12-15.kvl", "v.kvl", true},
      {"v.conflict-2026-12-15-3.kvl", "v.kvl", true},
      {"v.kvl", nullptr},
      {"v.sync-conflict-20261215-153012-ABCDEF7.kvl.tmp", nullptr},
      {"v.sync-conflict-2026121-153012-ABCDEF7.kvl", nullptr},  // a digit short
      {".sync-conflict-20261215-153012-ABCDEF7.kvl", nullptr},   // no name
      {"v (conflicted copy 2026-12-15).kvl", nullptr},           // the time is missing
      {"v (conflicted copy 2026-12-15 153012).txt", nullptr},
      {"d (x's conflicted copy 2026-12-15)/v.kvl", nullptr},      // a folder's name is no copy's
  };
  for (const auto& c : cases) {
    const std::optional<std::string> vault = ConflictCopyOriginal(c.name);
    if (c.vault) {
      EXPECT_EQ(vault, std::string(c.vault)) << c.name;
    } else {
      EXPECT_EQ(vault, std::nullopt) << c.name;
    }
    // Apart from our own saves both functions must agree, also in giving nothing for names that
    // are no conflict copy.
    EXPECT_EQ(SyncEngineCopyOriginal(c.name), c.ownSave ? std::nullopt : vault) << c.name;
  }
}

TEST(ConflictCopies, AMergedCopyMovesAsideWithoutReplacingAnything) {
  ScratchFolder dir;
  WriteFile(dir / "a.sync-conflict-20261215-153012-ABCDEF7.kvl", "first");
  WriteFile(dir / "a (conflicted copy 2026-12-15 153012).kvl", "second");
  const std::string first = SetMergedCopyAside(dir / "a.sync-conflict-20261215-153012-ABCDEF7.kvl", dir / "a.kvl");
  const std::string second = SetMergedCopyAside(dir / "a (conflicted copy 2026-12-15 153012).kvl", dir / "a.kvl");
  EXPECT_NE(first, second);
  // Searching backwards from position 0 can match only there, which makes this a test for the
  // prefix.
  EXPECT_EQ(first.rfind(dir / "a.~kv-merged-", 0), 0u) << first;
  // Both copies belong to a.kvl and want the same new name; the second finds it taken and gets a
  // number.
  EXPECT_EQ(second, first + "-2");
  EXPECT_EQ(ReadFile(first), "first");
  EXPECT_EQ(ReadFile(second), "second");
  // Two files in all means that the copies were renamed and nothing stayed behind under the old
  // names.
  EXPECT_EQ(dir.Names().size(), 2u);
  EXPECT_THROW(SetMergedCopyAside(dir / "gone.sync-conflict-20261215-153012-ABCDEF7.kvl", dir / "gone.kvl"),
               EFCreateError);
}

}  // namespace
}  // namespace kelvane
