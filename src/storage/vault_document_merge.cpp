#include "storage/vault_document_merge.h"

#include <string>

#include "storage/errors.h"

namespace kelvane {

namespace {

constexpr const char* kPairNames[] = {"password", "card"};

MergeColumns ColumnsOf(const ClientDataSet& categories, const ClientDataSet& entries, const char* pairName) {
  const auto index = [&](const ClientDataSet& table, const char* field, const char* tableName) {
    const DataField* found = table.FindField(field);
    if (!found) {
      throw Exception(std::string("Cannot merge: the ") + pairName + " " + tableName + " have no field " + field);
    }
    return found->Index();
  };
  return {index(categories, "ID", "categories"), index(categories, "Parent", "categories"),
          index(entries, "Category", "entries"), index(entries, "Description", "entries")};
}

bool SameFields(const ClientDataSet& a, const ClientDataSet& b) {
  if (a.FieldCount() != b.FieldCount()) return false;
  for (int i = 0; i < a.FieldCount(); ++i) {
    if (a.Fields(i).FieldName() != b.Fields(i).FieldName() || a.Fields(i).DataType() != b.Fields(i).DataType()) {
      return false;
    }
  }
  return true;
}

}  // namespace

VaultVersion VersionOf(const VaultDocument& vault, std::int64_t modifiedNs) {
  VaultVersion version;
  version.passwords = {vault.lcldtstPwdCat.NaturalRows(), vault.lcldtstPwd.NaturalRows()};
  version.cards = {vault.lcldtstCardCat.NaturalRows(), vault.lcldtstCards.NaturalRows()};
  version.masterPassword = vault.MasterPassword();
  version.modifiedNs = modifiedNs;
  return version;
}

VaultMerge MergeIntoVault(VaultDocument& ours, std::int64_t oursModifiedNs, const VaultDocument& theirs,
                          std::int64_t theirsModifiedNs, const VaultDocument* base) {
  for (LocalDataSet* table : ours.Tables()) table->CheckBrowseMode();
  const LocalDataSet* const ourTables[] = {&ours.lcldtstPwdCat, &ours.lcldtstPwd, &ours.lcldtstCardCat,
                                           &ours.lcldtstCards};
  for (const VaultDocument* other : {&theirs, base}) {
    if (!other) continue;
    const LocalDataSet* const otherTables[] = {&other->lcldtstPwdCat, &other->lcldtstPwd, &other->lcldtstCardCat,
                                               &other->lcldtstCards};
    for (int t = 0; t < 4; ++t) {
      if (!SameFields(*ourTables[t], *otherTables[t])) {
        throw Exception("Cannot merge \"" + other->FileName() + "\" into \"" + ours.FileName() + "\": its " +
                        kPairNames[t / 2] + (t % 2 == 0 ? " categories" : " entries") + " have other fields");
      }
    }
  }
  const MergeColumns passwordColumns = ColumnsOf(ours.lcldtstPwdCat, ours.lcldtstPwd, kPairNames[0]);
  const MergeColumns cardColumns = ColumnsOf(ours.lcldtstCardCat, ours.lcldtstCards, kPairNames[1]);
  const VaultVersion baseVersion = base ? VersionOf(*base, 0) : VaultVersion{};
  VaultMerge merge = MergeVaults(base ? &baseVersion : nullptr, VersionOf(ours, oursModifiedNs),
                                 VersionOf(theirs, theirsModifiedNs), passwordColumns, cardColumns);
  // Categories first, so that an entry's new category exists when the entry appears.
  ours.lcldtstPwdCat.ApplyRowChanges(merge.passwords.categories.removed, std::move(merge.passwords.categories.added));
  ours.lcldtstPwd.ApplyRowChanges(merge.passwords.entries.removed, std::move(merge.passwords.entries.added));
  ours.lcldtstCardCat.ApplyRowChanges(merge.cards.categories.removed, std::move(merge.cards.categories.added));
  ours.lcldtstCards.ApplyRowChanges(merge.cards.entries.removed, std::move(merge.cards.entries.added));
  if (merge.password == PasswordOutcome::TheirsTaken) {
    const bool locked = ours.IsLocked();
    ours.SetMasterPassword(merge.masterPassword);
    // The user who unlocked ours knows ours; the vault stays as open (or locked) as it was.
    ours.SetLocked(locked);
  }
  return merge;
}

}  // namespace kelvane
