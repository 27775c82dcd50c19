#pragma once
// The byte-wise stream cipher every vault file is enciphered with. Enciphering and deciphering are
// the same operation: each byte is combined with the next keystream byte by exclusive-or.
#include <cstddef>
#include <cstdint>

namespace kelvane {

struct CipherContext {
  std::uint32_t Index = 0;        // bytes processed; only the low 8 bits select an SBox cell
  std::uint32_t Accumulator = 0;  // running sum; its low 8 bits are the current keystream byte
  std::uint8_t SBox[256] = {};    // a permutation of 0..255
};

// Runs the key schedule; the keystream starts afresh. Throws std::invalid_argument when
// keyLength is less than 1.
void InitCipher(const void* key, std::ptrdiff_t keyLength, CipherContext& context);

// Combines count bytes of buffer in place with the next count keystream bytes.
// A count of 0 or less changes nothing.
void CipherBytes(CipherContext& context, void* buffer, std::ptrdiff_t count);

}  // namespace kelvane
