#pragma once
// The copies that file-sync engines leave beside a file they could not reconcile, and where such a
// copy goes once it has been merged.
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

// The name of the vault a conflict copy stands for, in the copy's folder, or nullopt when
// fileName is no conflict copy of a vault. Recognised (NAME.kvl being the vault):
//   NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.kvl
//   NAME (conflicted copy YYYY-MM-DD HHMMSS).kvl
//   NAME (HOST's conflicted copy YYYY-MM-DD).kvl
//   NAME.conflict-YYYY-MM-DD[-N].kvl  (kept by our own save over another program's change)
std::optional<std::string> ConflictCopyOriginal(std::string_view fileName);
// As ConflictCopyOriginal, for the copies of the three sync engines only (not our own save's).
std::optional<std::string> SyncEngineCopyOriginal(std::string_view fileName);

// Moves a merged conflict copy out of the way rather than deleting it: to "NAME.~kv-merged-<date>"
// beside vaultName (today's local date, then "-2", "-3", ... when taken), readable by its owner
// only. Returns the new name; throws EFCreateError naming the copy when it cannot be moved.
std::string SetMergedCopyAside(const std::string& copyName, const std::string& vaultName);

}  // namespace kelvane
