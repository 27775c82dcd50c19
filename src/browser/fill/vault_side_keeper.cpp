#include "browser/fill/vault_side_keeper.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "storage/errors.h"
#include "storage/safe_file.h"
#include "storage/vault_document.h"

namespace kelvane::fill {

namespace {

constexpr int kFormat = 1;

std::string Base64(const unsigned char* bytes, std::size_t size) {
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

std::optional<std::string> Unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The master password as the vault compares it: letters a-z count as A-Z.
std::string PasswordBytes(const std::string& password) {
  std::string bytes = password;
  for (char& c : bytes) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return bytes;
}

LockedBytes DerivedKey(const std::string& password, const unsigned char* salt, const std::string& fileName) {
  EnsureSodium();
  LockedBytes key(crypto_secretbox_KEYBYTES);
  const std::string bytes = PasswordBytes(password);
  if (crypto_pwhash(key.data(), key.size(), bytes.data(), bytes.size(), salt, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                    crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw Exception("Not enough memory to open " + fileName);
  }
  return key;
}

std::optional<nlohmann::json> ReadOuter(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    nlohmann::json outer = nlohmann::json::parse(text.str());
    if (outer.at("format").get<int>() != kFormat) throw Exception("Unknown format of " + fileName);
    return outer;
  } catch (const nlohmann::json::exception&) {
    throw Exception("The browser associations file " + fileName + " is damaged");
  }
}

// Tells whether the master password changed, keyed by a secret of this process so that the digest
// is no quick guess test for the password.
std::string PasswordDigest(const std::string& password) {
  static const std::string processKey = [] {
    std::string key(crypto_generichash_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    return key;
  }();
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(password.data()), password.size(),
                     reinterpret_cast<const unsigned char*>(processKey.data()), processKey.size());
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

std::string AssociationsFileName(const std::string& vaultFileName) {
  const std::string folder = FolderOf(vaultFileName);
  const std::size_t slash = vaultFileName.rfind('/');
  const std::string name = slash == std::string::npos ? vaultFileName : vaultFileName.substr(slash + 1);
  return (folder.empty() ? std::string() : folder + "/") + "." + name + ".browsers";
}

const LockedBytes& VaultSideKeeper::KeyFor(const std::string& salt, const std::string& fileName) {
  EnsureSodium();
  const std::string digest = PasswordDigest(PasswordBytes(vault_.MasterPassword()));
  if (!key_ || salt != keySalt_ || digest != keyPasswordDigest_) {
    key_.reset();
    key_.emplace(DerivedKey(vault_.MasterPassword(), reinterpret_cast<const unsigned char*>(salt.data()), fileName));
    keySalt_ = salt;
    keyPasswordDigest_ = digest;
  }
  return *key_;
}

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
    if (const auto outer = ReadOuter(AssociationsFileName(vault_.FileName()))) {
      for (const auto& id : outer->at("ids")) ids.push_back(id.get<std::string>());
    }
  } catch (const std::exception&) {
    // A damaged file knows nobody.
  }
  return ids;
}

AssociationRecord VaultSideKeeper::Read() {
  const std::string fileName = AssociationsFileName(vault_.FileName());
  const std::optional<nlohmann::json> outer = ReadOuter(fileName);
  if (!outer) return AssociationRecord{};
  try {
    const auto salt = Unbase64(outer->at("salt").get<std::string>());
    const auto nonce = Unbase64(outer->at("nonce").get<std::string>());
    const auto sealed = Unbase64(outer->at("sealed").get<std::string>());
    if (!salt || salt->size() != crypto_pwhash_SALTBYTES || !nonce || nonce->size() != crypto_secretbox_NONCEBYTES ||
        !sealed || sealed->size() < crypto_secretbox_MACBYTES) {
      throw Exception("The browser associations file " + fileName + " is damaged");
    }
    const LockedBytes& key = KeyFor(*salt, fileName);
    std::string plain(sealed->size() - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   reinterpret_cast<const unsigned char*>(sealed->data()), sealed->size(),
                                   reinterpret_cast<const unsigned char*>(nonce->data()), key.data()) != 0) {
      throw Exception("The browser associations file " + fileName +
                      " does not open with this vault's master password");
    }
    AssociationRecord record = ParseRecord(plain);
    sodium_memzero(plain.data(), plain.size());
    return record;
  } catch (const nlohmann::json::exception&) {
    throw Exception("The browser associations file " + fileName + " is damaged");
  }
}

void VaultSideKeeper::Write(const AssociationRecord& record) {
  EnsureSodium();
  const std::string fileName = AssociationsFileName(vault_.FileName());
  // The salt stays while the master password does, so that the kept key serves.
  std::string salt = keySalt_;
  if (salt.size() != crypto_pwhash_SALTBYTES || PasswordDigest(PasswordBytes(vault_.MasterPassword())) != keyPasswordDigest_) {
    salt.assign(crypto_pwhash_SALTBYTES, '\0');
    randombytes_buf(salt.data(), salt.size());
  }
  unsigned char nonce[crypto_secretbox_NONCEBYTES];
  randombytes_buf(nonce, sizeof nonce);
  const LockedBytes& key = KeyFor(salt, fileName);
  std::string plain = SerializeRecord(record);
  std::string sealed(plain.size() + crypto_secretbox_MACBYTES, '\0');
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce, key.data());
  sodium_memzero(plain.data(), plain.size());
  nlohmann::json ids = nlohmann::json::array();
  for (const Association& a : record.associations) ids.push_back(a.id);
  const nlohmann::json outer{{"format", kFormat},
                             {"ids", ids},
                             {"salt", Base64(reinterpret_cast<const unsigned char*>(salt.data()), salt.size())},
                             {"nonce", Base64(nonce, sizeof nonce)},
                             {"sealed", Base64(reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size())}};
  WriteFileAtomically(fileName, outer.dump(1));
}

}  // namespace kelvane::fill
