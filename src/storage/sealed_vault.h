#pragma once
// The sealed vault formats, version 1 (format-1 sealed) and version 2 (vault format 2,
// docs/vault-format-2.md): the vault enciphered with a key that only the master password gives.
// All integers little-endian.
//
//   offset 0   16 bytes  "KELVANE-SEALED", 0x00, format version 0x01 or 0x02
//   offset 16   1 byte   key derivation: 2 = Argon2id v1.3; bytes 17-19 are zero
//   offset 20   4 bytes  opslimit             offset 24  8 bytes  memlimit in bytes
//   offset 32  16 bytes  salt (new whenever the password changes)
//   offset 48  24 bytes  header of an XChaCha20-Poly1305 secret stream
//   offset 72            the plaintext in chunks of 65,536 bytes (the last shorter, or full), each
//                        one stream message of 17 bytes more; the first is bound to bytes 0-71 as
//                        additional data, and the last, only the last, carries the FINAL tag.
//
// Version 1: the plaintext is the four table packets in the order of the compatible format
// (vault_file.h), without its length field and password slot; the key is Argon2id over the master
// password's Windows-1252 bytes with a-z made A-Z, the rule of SamePassword (password_compare.h).
// Version 2: the plaintext is the records of vault_records.h; the key is Argon2id over the master
// password's UTF-8 bytes in Unicode normalisation form C, letter case counting.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/secure_memory.h"
#include "storage/stream.h"

namespace kelvane {

inline constexpr std::size_t kSealedHeaderSize = 72;
inline constexpr std::size_t kSealedMagicSize = 16;  // magic text, 0x00 and the version byte
inline constexpr std::uint8_t kSealedFormatVersion = 1;
inline constexpr std::uint8_t kFormat2Version = 2;
inline constexpr std::uint8_t kSealedKdfArgon2id13 = 2;
inline constexpr std::size_t kSealedChunkSize = 65536;    // plaintext bytes of a full chunk
inline constexpr std::size_t kSealedChunkOverhead = 17;   // tag byte and authenticator per chunk
inline constexpr std::size_t kSealedSaltSize = 16;
inline constexpr std::size_t kSealedStreamHeaderSize = 24;
inline constexpr std::size_t kSealedKeySize = 32;
// A new vault's memory cost; its opslimit is measured (NewVaultKdfParameters).
inline constexpr std::uint64_t kNewVaultMemLimit = std::uint64_t{64} << 20;
inline constexpr std::uint32_t kMinNewVaultOpsLimit = 3;
// What a header may ask of the key derivation; more is refused before anything is derived, so
// that a hostile file can make the program neither allocate nor spin. A try costs about passes
// times memory: at most the work of the costliest new vault (64 passes over 64 MiB, made where the
// measurement allows that many) and at most 256 MiB, about three times a new vault's half second
// on a machine that measures 20 passes, instead of 25 s and 1 GiB per wrong password.
inline constexpr std::uint32_t kMinSealedOpsLimit = 1;
inline constexpr std::uint32_t kMaxSealedOpsLimit = 64;
inline constexpr std::uint64_t kMinSealedMemLimit = 8 * 1024;
inline constexpr std::uint64_t kMaxSealedMemLimit = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxSealedKdfWork = kMaxSealedOpsLimit * kNewVaultMemLimit;  // passes x bytes
// The message of a failing first chunk: a wrong password and damage there look the same.
inline constexpr const char* kInvalidPasswordOrDamaged = "Invalid password or damaged vault";

struct KdfParameters {
  std::uint32_t opsLimit = 0;
  std::uint64_t memLimit = 0;
  bool operator==(const KdfParameters&) const = default;
  // At least as costly per guess as least, in passes and in memory alike.
  bool CostsAtLeast(const KdfParameters& least) const {
    return opsLimit >= least.opsLimit && memLimit >= least.memLimit;
  }
};

// The least a sealed save writes: what every new vault gets at least. A file below it is read,
// said to be weak, and its next save takes a new vault's parameters.
inline constexpr KdfParameters kLeastSealedKdf{kMinNewVaultOpsLimit, kNewVaultMemLimit};

using SealedSalt = std::array<std::uint8_t, kSealedSaltSize>;

// The key derivation of a vault without a master password (format 2): the least Argon2id allows,
// since no cost protects an empty password; the file is enciphered all the same.
inline constexpr KdfParameters kNoPasswordKdf{kMinSealedOpsLimit, kMinSealedMemLimit};

// The longest master password of format 2, in UTF-8 bytes after normalisation.
inline constexpr std::size_t kMaxFormat2PasswordBytes = 1024;

// The password as format 2 takes it: NFC (ICU), as UTF-8. Invalid UTF-8 stays as it is.
std::string NormalizedPassword(std::string_view utf8);

struct SealedHeader {
  std::uint8_t version = kSealedFormatVersion;
  KdfParameters kdf;
  SealedSalt salt{};
  std::array<std::uint8_t, kSealedStreamHeaderSize> streamHeader{};
};

// True when the file's first bytes are the sealed magic: a sealed vault of any version, whose
// header ReadSealedHeader then accepts or refuses. Anything else is the compatible format.
bool IsSealedVault(std::span<const std::uint8_t> firstBytes);

// The header of a sealed file, checked: version 1 or 2, key derivation 2, zero reserved bytes and
// limits within the bounds above, the work of the two together too. Throws EReadError naming
// fileName and what is wrong.
SealedHeader ReadSealedHeader(std::span<const std::uint8_t> fileBytes, std::string_view fileName);

// The parameters of a new sealed vault: memlimit 64 MiB and the opslimit (at least 3, at most
// the readable maximum) that makes one derivation take about half a second here, measured at the
// first call of the process and kept for the later ones.
KdfParameters NewVaultKdfParameters();

// A derived vault key in locked memory, wiped when it dies, with the salt and parameters it was
// derived with (which a save writes into the header). Move-only.
class SealedVaultKey {
 public:
  // password: UTF-8, taken by the rule of version (see above). Throws EInvalidPassword when a
  // version-1 password has a character Windows-1252 lacks (no such password opens a version-1
  // file), Exception when the derivation fails (out of memory).
  static SealedVaultKey Derive(std::string_view password, const KdfParameters& kdf, const SealedSalt& salt,
                               std::uint8_t version);
  // For a new vault or a changed password: a fresh random salt.
  static SealedVaultKey DeriveWithNewSalt(std::string_view password, const KdfParameters& kdf,
                                          std::uint8_t version);

  std::uint8_t Version() const { return version_; }
  const KdfParameters& Kdf() const { return kdf_; }
  const SealedSalt& Salt() const { return salt_; }
  std::span<const std::uint8_t> Bytes() const { return bytes_.bytes(); }

  // How many keys this process has derived: lets tests check that refusing a header or saving
  // with a kept key derives nothing.
  static std::uint64_t DerivationCount();

 private:
  SealedVaultKey(LockedBytes bytes, const KdfParameters& kdf, const SealedSalt& salt, std::uint8_t version)
      : bytes_(std::move(bytes)), kdf_(kdf), salt_(salt), version_(version) {}

  LockedBytes bytes_;
  KdfParameters kdf_;
  SealedSalt salt_;
  std::uint8_t version_;
};

// Writes a sealed vault to a target stream: the header at construction, then the plaintext
// written through it, cut into chunks; Finish() pushes the last chunk with FINAL. Write-only and
// front to back: Seek only reports the position (Seek(0, Current)). Errors of the target
// propagate; a writer that is not finished leaves an unreadable file.
class SealedWriter : public Stream {
 public:
  SealedWriter(Stream& target, const SealedVaultKey& key);
  SealedWriter(const SealedWriter&) = delete;
  SealedWriter& operator=(const SealedWriter&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;  // throws EStreamError
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void Finish();

 private:
  void PushChunk(bool last);

  Stream& target_;
  LockedBytes state_;  // the stream cipher's state holds a subkey
  LockedBytes chunk_;  // plaintext of the chunk being filled
  std::size_t filled_ = 0;
  std::array<std::uint8_t, kSealedHeaderSize> header_{};
  bool firstChunk_ = true;
  bool finished_ = false;
  std::uint64_t written_ = 0;
  std::vector<std::uint8_t> sealed_;  // the chunk enciphered
};

// Seals a whole plaintext to target.
void SealVault(std::span<const std::uint8_t> plaintext, const SealedVaultKey& key, Stream& target);

// The plaintext of a whole sealed file, with a key already derived from its header's salt and
// parameters. Throws EInvalidPassword (kInvalidPasswordOrDamaged) when the first chunk fails, and
// EReadError naming fileName and the fault for a bad header, a damaged later chunk, a file cut
// short or a FINAL tag missing, or bytes after it.
WipedBytes OpenSealedVault(std::span<const std::uint8_t> fileBytes, const SealedVaultKey& key,
                           std::string_view fileName);

struct OpenedSealedVault {
  WipedBytes plaintext;
  SealedVaultKey key;  // kept so that saving does not derive again
};

// Checks the header, derives the key from password (UTF-8) by the rule of its version and opens
// the file as above. A refused header derives nothing.
OpenedSealedVault OpenSealedVaultWithPassword(std::span<const std::uint8_t> fileBytes, std::string_view password,
                                              std::string_view fileName);

}  // namespace kelvane
