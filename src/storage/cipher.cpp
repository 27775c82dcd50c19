#include "storage/cipher.h"

#include <cstring>
#include <stdexcept>

namespace kelvane {

void InitCipher(const void* key, std::ptrdiff_t keyLength, CipherContext& context) {
  if (key == nullptr || keyLength < 1) {
    throw std::invalid_argument("InitCipher: the key must hold at least one byte");
  }
  const auto* k = static_cast<const std::uint8_t*>(key);
  std::uint8_t* s = context.SBox;
  for (int n = 0; n < 256; ++n) s[n] = static_cast<std::uint8_t>(n);
  std::uint32_t a = 0;
  std::ptrdiff_t keyPos = 0;  // n mod keyLength, without a division per step
  for (int pass = 0; pass < 3; ++pass) {
    // The sum runs on from pass to pass; the key position restarts with n.
    keyPos = 0;
    for (int n = 0; n < 256; ++n) {
      a += s[n] + k[keyPos];
      if (++keyPos == keyLength) keyPos = 0;
      const std::uint8_t j = static_cast<std::uint8_t>(a);
      const std::uint8_t t = s[n];
      s[n] = s[j];
      s[j] = t;
    }
  }
  context.Index = 0;
  context.Accumulator = a;
}

void CipherBytes(CipherContext& context, void* buffer, std::ptrdiff_t count) {
  if (count <= 0) return;
  // A local copy of the table: the compiler can then prove that stores to the buffer never touch
  // it, keeps i and a in registers and does not reload cells after every byte. Unrolling by four
  // lets the processor overlap the table accesses of neighbouring steps.
  std::uint8_t s[256];
  std::memcpy(s, context.SBox, sizeof s);
  std::uint8_t i = static_cast<std::uint8_t>(context.Index);
  std::uint32_t a = context.Accumulator;
  auto* p = static_cast<std::uint8_t*>(buffer);
#pragma GCC unroll 4
  for (std::ptrdiff_t n = 0; n < count; ++n) {
    ++i;
    const std::uint32_t x = s[i];
    const std::uint32_t y = s[x] + x;  // 0..510, deliberately not reduced
    s[i] = s[y & 0xFF];
    s[y & 0xFF] = static_cast<std::uint8_t>(x);
    a += s[((y >> 8) + y) & 0xFF];
    p[n] ^= static_cast<std::uint8_t>(a);
  }
  std::memcpy(context.SBox, s, sizeof s);
  context.Index += static_cast<std::uint32_t>(count);
  context.Accumulator = a;
}

}  // namespace kelvane
