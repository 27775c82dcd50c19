#pragma once
// Merging another version of a vault into an open vault document (vault_merge.h).
#include <cstdint>

#include "storage/vault_document.h"
#include "storage/vault_merge.h"

namespace kelvane {

// The vault's tables as a merge reads them, borrowed (valid until they change), with its master
// password and the time given for it.
VaultVersion VersionOf(const VaultDocument& vault, std::int64_t modifiedNs);

// Merges theirs into ours, three-way against base (two-way without): our tables get the merge's
// edits as posted changes (so ours is modified until saved), and theirs' master password when the
// merge takes it. The times decide which password is newer. Throws Exception, changing nothing,
// when a table of the others has fields other than ours.
// What MergeIntoVault would do, changing nothing (pending edits of ours are not posted): what to
// tell the user before asking. Throws as MergeIntoVault does.
VaultMerge PlanMergeIntoVault(const VaultDocument& ours, std::int64_t oursModifiedNs, const VaultDocument& theirs,
                              std::int64_t theirsModifiedNs, const VaultDocument* base);

VaultMerge MergeIntoVault(VaultDocument& ours, std::int64_t oursModifiedNs, const VaultDocument& theirs,
                          std::int64_t theirsModifiedNs, const VaultDocument* base);

}  // namespace kelvane
