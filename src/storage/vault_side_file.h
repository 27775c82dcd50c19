#pragma once
// Files kept beside a vault, ".<vault file name>.<kind>", owner-only: a part anyone may read and
// a part sealed with a key derived from the vault's master password (Argon2id with a salt of the
// file's own, XSalsa20-Poly1305). The browser associations are kept so. A save that gives the
// vault's file another master password seals its side files again (VaultDocument::SaveToFile), so
// that none is lost with the old password. Qt-free.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/secure_memory.h"

namespace kelvane {

// The kinds of side file a vault may have.
inline constexpr std::string_view kBrowsersSideFile = "browsers";
inline constexpr std::string_view kSideFileKinds[] = {kBrowsersSideFile};

// The side file of kind beside the vault vaultFileName.
std::string SideFileName(const std::string& vaultFileName, std::string_view kind);

struct SideFile {
  std::string readable;  // a JSON object: what anyone may read
  std::string salt;      // of the key derivation
  std::string nonce;
  std::string sealed;
};

// The side file fileName; nullopt when there is none. Throws Exception naming it when it is damaged.
std::optional<SideFile> ReadSideFile(const std::string& fileName);
// Writes it atomically, owner-only; throws Exception naming it when it cannot.
void WriteSideFile(const std::string& fileName, const SideFile& file);

// A fresh salt for SideFileKey.
std::string NewSideFileSalt();
// The sealing key of the master password with salt (about a tenth of a second); fileName is named
// when memory runs out.
LockedBytes SideFileKey(const std::string& masterPassword, const std::string& salt,
                        const std::string& fileName);
// The sealed part; nullopt when key does not open it.
std::optional<std::string> OpenSideFile(const SideFile& file, const LockedBytes& key);
// readable beside plain sealed with key, which was derived with salt.
SideFile SealSideFile(std::string readable, std::string_view plain, const LockedBytes& key,
                      const std::string& salt);

struct ResealedSideFile {
  std::string fileName;
  SideFile file;
};
// The vault's side files that oldPassword opens, sealed for newPassword, to be written once the
// vault's file has the new password. One that is damaged or does not open with oldPassword is left
// as it is: nothing more of it is lost.
std::vector<ResealedSideFile> ResealSideFiles(const std::string& vaultFileName,
                                              const std::string& oldPassword, const std::string& newPassword);

}  // namespace kelvane
