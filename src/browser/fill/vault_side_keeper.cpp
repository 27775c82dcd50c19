/*
 * Stores the association record in a sealed file beside the vault and caches the key that opens
 * it. Read and Write both take that key from KeyFor, which derives it afresh only when the salt or
 * the master password's digest differs from the last one. Write reuses the cached salt so that the
 * next call finds the same key, and repeats the ids in the readable part, where KnownIds finds
 * them without a key. Read and Write need the master password, so CanOpen comes first.
 */
#include "browser/fill/vault_side_keeper.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "storage/errors.h"
#include "storage/password_compare.h"
#include "storage/vault_document.h"
#include "storage/vault_side_file.h"

namespace kelvane::fill {

namespace {

// Tells whether the master password changed, keyed by a secret of this process so that the digest
// is no quick guess test for the password.
std::string PasswordDigest(const std::string& password) {
  // Made once per process, so digests compare only within one run and are of no use on disk.
  static const std::string processKey = [] {
    std::string key(crypto_generichash_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    return key;
  }();
  std::string folded = password;
  // Spellings that differ only in what FoldPasswordCase folds give one digest, so changing between
  // them keeps the cached key.
  for (char& c : folded) c = static_cast<char>(FoldPasswordCase(static_cast<unsigned char>(c)));
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(folded.data()),
                     folded.size(), reinterpret_cast<const unsigned char*>(processKey.data()),
                     processKey.size());
  sodium_memzero(folded.data(), folded.size());
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

std::string AssociationsFileName(const std::string& vaultFileName) {
  return SideFileName(vaultFileName, kBrowsersSideFile);
}

// The result refers to key_, so it holds only until Forget or a call that derives anew.
const LockedBytes& VaultSideKeeper::KeyFor(const std::string& salt, const std::string& fileName) {
  EnsureSodium();
  const std::string digest = PasswordDigest(vault_.MasterPassword());
  if (!key_ || salt != keySalt_ || digest != keyPasswordDigest_) {
    key_.reset();
    key_.emplace(SideFileKey(vault_.MasterPassword(), salt, fileName));
    // Set only after the derivation succeeded: if that throws, key_ stays empty and the next call
    // derives again.
    keySalt_ = salt;
    keyPasswordDigest_ = digest;
  }
  return *key_;
}

// With the salt gone, the next Write draws a new one, unless a Read comes first and brings the
// file's.
void VaultSideKeeper::Forget() {
  key_.reset();
  keySalt_.clear();
  keyPasswordDigest_.clear();
}

bool VaultSideKeeper::CanOpen() const {
  return vault_.Opened() && !vault_.IsLocked() && !vault_.Released() && vault_.FileName() != "Untitled";
}

std::vector<std::string> VaultSideKeeper::KnownIds() const {
  std::vector<std::string> ids;
  if (vault_.FileName() == "Untitled") return ids;
  try {
    if (const auto file = ReadSideFile(AssociationsFileName(vault_.FileName()))) {
      const nlohmann::json readable = nlohmann::json::parse(file->readable);
      for (const auto& id : readable.at("ids")) ids.push_back(id.get<std::string>());
    }
  } catch (const std::exception&) {
    // A damaged file knows nobody.
  }
  return ids;
}

AssociationRecord VaultSideKeeper::Read() {
  const std::string fileName = AssociationsFileName(vault_.FileName());
  const std::optional<SideFile> file = ReadSideFile(fileName);
  // No file is an empty record, while a file that does not open throws below, so that a caller
  // cannot take it for one without pairings.
  if (!file) return AssociationRecord{};
  std::optional<std::string> plain = OpenSideFile(*file, KeyFor(file->salt, fileName));
  if (!plain) {
    throw Exception("The browser associations file " + fileName +
                    " does not open with this vault's master password");
  }
  AssociationRecord record = ParseRecord(*plain);
  sodium_memzero(plain->data(), plain->size());
  return record;
}

void VaultSideKeeper::Write(const AssociationRecord& record) {
  const std::string fileName = AssociationsFileName(vault_.FileName());
  // The salt stays while the master password does, so that the kept key serves.
  const std::string salt = keySalt_.empty() || PasswordDigest(vault_.MasterPassword()) != keyPasswordDigest_
                               ? NewSideFileSalt()
                               : keySalt_;
  std::string plain = SerializeRecord(record);
  nlohmann::json ids = nlohmann::json::array();
  for (const Association& a : record.associations) ids.push_back(a.id);
  const SideFile file =
      SealSideFile(nlohmann::json{{"ids", ids}}.dump(), plain, KeyFor(salt, fileName), salt);
  sodium_memzero(plain.data(), plain.size());
  WriteSideFile(fileName, file);
}

}  // namespace kelvane::fill
