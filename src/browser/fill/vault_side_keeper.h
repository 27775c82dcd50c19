#pragma once
// Keeps the browser associations in the vault's side file ".<vault file name>.browsers"
// (storage/vault_side_file.h): sealed with a key derived from the vault's master password, and
// sealed again by the save that changes it. A stolen settings file gives nothing, and the file
// itself gives no more than the vault does. Only the association ids are readable without the
// key, so that a locked vault can still tell a paired browser from a stranger. It moves into the
// vault once the vault has room for more tables. Qt-free.
#include <optional>
#include <string>

#include "browser/fill/associations.h"
#include "storage/secure_memory.h"

namespace kelvane {
class VaultDocument;
}

namespace kelvane::fill {

// The associations file of the vault fileName.
std::string AssociationsFileName(const std::string& vaultFileName);

class VaultSideKeeper final : public AssociationKeeper {
 public:
  explicit VaultSideKeeper(const VaultDocument& vault) : vault_(vault) {}

  bool CanOpen() const override;
  std::vector<std::string> KnownIds() const override;
  AssociationRecord Read() override;
  void Write(const AssociationRecord& record) override;
  void Forget() override;

 private:
  // The key of the salt last read or written, for the master password it came from: deriving
  // costs a noticeable moment, and every message moves a counter that is written at once.
  const LockedBytes& KeyFor(const std::string& salt, const std::string& fileName);

  const VaultDocument& vault_;
  std::string keySalt_;
  std::string keyPasswordDigest_;
  std::optional<LockedBytes> key_;
};

}  // namespace kelvane::fill
