#pragma once
// Merging another version of a vault into an open vault document (vault_merge.h).
#include "storage/vault_document.h"
#include "storage/vault_merge.h"

namespace kelvane {

// The vault's tables as a merge reads them, borrowed (valid until they change), with its master
// password.
VaultVersion VersionOf(const VaultDocument& vault);

// Which master password a merge gives the vault when the two differ and nothing tells which is
// newer (PasswordOutcome::Undecided): the user's choice, ours unless told.
enum class UndecidedPassword { KeepOurs, TakeTheirs };

// What MergeIntoVault would do, changing nothing (pending edits of ours are not posted): what to
// tell the user before asking. Throws as MergeIntoVault does.
VaultMerge PlanMergeIntoVault(const VaultDocument& ours, const VaultDocument& theirs, const VaultDocument* base);

// Merges theirs into ours, three-way against base (two-way without): our tables get the merge's
// edits as posted changes (so ours is modified until saved), and theirs' master password when the
// merge takes it. Throws Exception, changing nothing, when a table of the others has fields other
// than ours.
VaultMerge MergeIntoVault(VaultDocument& ours, const VaultDocument& theirs, const VaultDocument* base,
                          UndecidedPassword undecided = UndecidedPassword::KeepOurs);

}  // namespace kelvane
