// Feeds arbitrary bytes to the sealed vault reader. The key is derived once, at the cheapest
// parameters, and given to the reader as a kept key, so that no input pays for a derivation; the
// saved corpus was sealed with this key (password "fuzz", salt of 0x5A bytes). Every failure must
// be one of the reader's own errors; a file that opens must be the canonical sealing of its
// plaintext in size, and seal again to a file that opens to the same plaintext.
#include <cstddef>
#include <cstdint>
#include <span>

#include "storage/errors.h"
#include "storage/sealed_vault.h"

namespace {

const kelvane::SealedVaultKey& FuzzKey() {
  static const kelvane::SealedVaultKey key = [] {
    kelvane::SealedSalt salt;
    salt.fill(0x5A);
    return kelvane::SealedVaultKey::Derive("fuzz", kelvane::KdfParameters{1, kelvane::kMinSealedMemLimit},
                                           salt, kelvane::kSealedFormatVersion);
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane;
  const std::span<const std::uint8_t> file(data, size);
  WipedBytes plaintext;
  try {
    plaintext = OpenSealedVault(file, FuzzKey(), "fuzz.kvl");
  } catch (const EInvalidPassword&) {
    return 0;
  } catch (const EReadError&) {
    return 0;
  }

  MemoryStream again;
  SealVault(plaintext, FuzzKey(), again);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(again.Bytes().data());
  if (again.Bytes().size() != size) __builtin_trap();
  if (OpenSealedVault({bytes, again.Bytes().size()}, FuzzKey(), "again.kvl") != plaintext) __builtin_trap();
  return 0;
}
