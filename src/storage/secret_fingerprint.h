#pragma once
// Recognises a secret again without keeping it: a keyed BLAKE2b hash (libsodium's generichash)
// under a random key drawn for this one secret. Key and digest sit in locked memory, out of swap
// and core dumps; the key is never reused, so no two secrets, nor two copies of the same one, can
// be told equal from their fingerprints.
#include <cstdint>
#include <span>

#include "storage/secure_memory.h"

namespace kelvane {

class SecretFingerprint {
 public:
  explicit SecretFingerprint(std::span<const std::uint8_t> secret);
  // Whether bytes are exactly the secret (compared in constant time).
  bool Matches(std::span<const std::uint8_t> bytes) const;

 private:
  LockedBytes keyAndDigest_;
};

}  // namespace kelvane
