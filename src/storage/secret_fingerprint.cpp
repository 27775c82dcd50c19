/*
 * Keeps a random key and the secret's hash under it in one block, and tests a candidate by hashing
 * it with the same key.
 */
#include "storage/secret_fingerprint.h"

#include <sodium.h>

namespace kelvane {
namespace {

constexpr std::size_t kKeySize = crypto_generichash_KEYBYTES;
constexpr std::size_t kDigestSize = crypto_generichash_BYTES;

void Digest(const std::uint8_t* key, std::span<const std::uint8_t> bytes, std::uint8_t* out) {
  crypto_generichash(out, kDigestSize, bytes.data(), bytes.size(), key, kKeySize);
}

}  // namespace

// The key lies at offset 0, the digest at kKeySize; allocating the block also starts libsodium.
SecretFingerprint::SecretFingerprint(std::span<const std::uint8_t> secret) : keyAndDigest_(kKeySize + kDigestSize) {
  crypto_generichash_keygen(keyAndDigest_.data());
  Digest(keyAndDigest_.data(), secret, keyAndDigest_.data() + kKeySize);
}

bool SecretFingerprint::Matches(std::span<const std::uint8_t> bytes) const {
  std::uint8_t digest[kDigestSize];
  Digest(keyAndDigest_.data(), bytes, digest);
  const bool same = sodium_memcmp(digest, keyAndDigest_.data() + kKeySize, kDigestSize) == 0;
  // The candidate's digest is on the ordinary stack.
  WipeMemory(digest, sizeof digest);
  return same;
}

}  // namespace kelvane
