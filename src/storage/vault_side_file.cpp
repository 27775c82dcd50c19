/*
 * Keeps small JSON files beside a vault, partly readable and partly sealed under the master
 * password. Opening runs from ReadSideFile through SideFileKey, fed with the salt found in the
 * file, to OpenSideFile. Sealing runs from NewSideFileSalt through SideFileKey to SealSideFile,
 * and WriteSideFile puts the result on disk. The salt in a SideFile must be the one its key came
 * from, or the next reader derives another key. ResealSideFiles runs both paths in memory and
 * leaves the writing to its caller.
 */
#include "storage/vault_side_file.h"

#include <sodium.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "storage/base64.h"
#include "storage/errors.h"
#include "storage/password_compare.h"
#include "storage/safe_file.h"

namespace kelvane {

namespace {

constexpr int kFormat = 1;
// WriteSideFile sets these members itself, replacing any of the same name in readable;
// ReadSideFile takes them out again.
const char* const kFramingMembers[] = {"format", "salt", "nonce", "sealed"};

Exception Damaged(const std::string& fileName) {
  return Exception("The file " + fileName + " beside the vault is damaged");
}

}  // namespace

std::string SideFileName(const std::string& vaultFileName, std::string_view kind) {
  const std::string folder = FolderOf(vaultFileName);
  const std::size_t slash = vaultFileName.rfind('/');
  const std::string name = slash == std::string::npos ? vaultFileName : vaultFileName.substr(slash + 1);
  return (folder.empty() ? std::string() : folder + "/") + "." + name + "." + std::string(kind);
}

std::optional<SideFile> ReadSideFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    nlohmann::json outer = nlohmann::json::parse(text.str());
    // Passes the catch below, which takes JSON errors alone, so the caller gets this message; a
    // missing member or one of the wrong type is reported as damage.
    if (outer.at("format").get<int>() != kFormat) throw Exception("Unknown format of " + fileName);
    SideFile file;
    const auto salt = FromBase64(outer.at("salt").get<std::string>());
    const auto nonce = FromBase64(outer.at("nonce").get<std::string>());
    const auto sealed = FromBase64(outer.at("sealed").get<std::string>());
    // libsodium takes the salt and nonce as bare pointers and reads a fixed number of bytes, so a
    // short one would be read past its end. The least size of sealed keeps the subtraction in
    // OpenSideFile from wrapping.
    if (!salt || salt->size() != crypto_pwhash_SALTBYTES || !nonce ||
        nonce->size() != crypto_secretbox_NONCEBYTES || !sealed ||
        sealed->size() < crypto_secretbox_MACBYTES) {
      throw Damaged(fileName);
    }
    file.salt = *salt;
    file.nonce = *nonce;
    file.sealed = *sealed;
    for (const char* member : kFramingMembers) outer.erase(member);
    file.readable = outer.dump();
    return file;
  } catch (const nlohmann::json::exception&) {
    throw Damaged(fileName);
  }
}

void WriteSideFile(const std::string& fileName, const SideFile& file) {
  nlohmann::json outer = nlohmann::json::parse(file.readable);
  outer["format"] = kFormat;
  outer["salt"] = ToBase64(file.salt);
  outer["nonce"] = ToBase64(file.nonce);
  outer["sealed"] = ToBase64(file.sealed);
  WriteFileAtomically(fileName, outer.dump(1));
}

std::string NewSideFileSalt() {
  EnsureSodium();
  std::string salt(crypto_pwhash_SALTBYTES, '\0');
  randombytes_buf(salt.data(), salt.size());
  return salt;
}

LockedBytes SideFileKey(const std::string& masterPassword, const std::string& salt,
                        const std::string& fileName) {
  EnsureSodium();
  // Folded as the vault compares it, so that every spelling the vault accepts opens the file.
  std::string folded = masterPassword;
  for (char& c : folded) c = static_cast<char>(FoldPasswordCase(static_cast<unsigned char>(c)));
  LockedBytes key(crypto_secretbox_KEYBYTES);
  // The limits and the algorithm shape the key but are not stored in the file: with other ones,
  // existing files would no longer open. The throw waits until the folded password is wiped.
  const int failed =
      crypto_pwhash(key.data(), key.size(), folded.data(), folded.size(),
                    reinterpret_cast<const unsigned char*>(salt.data()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                    crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13);
  sodium_memzero(folded.data(), folded.size());
  if (failed != 0) throw Exception("Not enough memory to open " + fileName);
  return key;
}

std::optional<std::string> OpenSideFile(const SideFile& file, const LockedBytes& key) {
  // Sealing adds a 16-byte authentication tag, so 56 sealed bytes open to 40, and 16 to an empty
  // text.
  std::string plain(file.sealed.size() - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(
          reinterpret_cast<unsigned char*>(plain.data()),
          reinterpret_cast<const unsigned char*>(file.sealed.data()), file.sealed.size(),
          reinterpret_cast<const unsigned char*>(file.nonce.data()), key.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

SideFile SealSideFile(std::string readable, std::string_view plain, const LockedBytes& key,
                      const std::string& salt) {
  EnsureSodium();
  SideFile file;
  file.readable = std::move(readable);
  file.salt = salt;
  // Drawn anew on each call, since a nonce must not serve twice under one key; the same key and
  // salt may therefore seal again.
  file.nonce.assign(crypto_secretbox_NONCEBYTES, '\0');
  randombytes_buf(file.nonce.data(), file.nonce.size());
  file.sealed.assign(plain.size() + crypto_secretbox_MACBYTES, '\0');
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(file.sealed.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        reinterpret_cast<const unsigned char*>(file.nonce.data()), key.data());
  return file;
}

std::vector<ResealedSideFile> ResealSideFiles(const std::string& vaultFileName,
                                              const std::string& oldPassword,
                                              const std::string& newPassword) {
  std::vector<ResealedSideFile> resealed;
  for (const std::string_view kind : kSideFileKinds) {
    const std::string fileName = SideFileName(vaultFileName, kind);
    std::optional<SideFile> file;
    try {
      file = ReadSideFile(fileName);
    } catch (const Exception&) {
      continue;  // damaged: its reader says so when it is used
    }
    if (!file) continue;
    // Outside the try: when memory for a key runs out, the exception ends the whole call, with
    // nothing written yet.
    std::optional<std::string> plain = OpenSideFile(*file, SideFileKey(oldPassword, file->salt, fileName));
    if (!plain) continue;
    const std::string salt = NewSideFileSalt();
    resealed.push_back(
        {fileName, SealSideFile(file->readable, *plain, SideFileKey(newPassword, salt, fileName), salt)});
    sodium_memzero(plain->data(), plain->size());
  }
  return resealed;
}

}  // namespace kelvane
