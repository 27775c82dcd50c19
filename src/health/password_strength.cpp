/*
 * Scores a password by copying its leading characters, zero-terminated, into a WipedBytes buffer
 * and handing that to zxcvbn's C interface.
 */
#include "health/password_strength.h"

#include <zxcvbn.h>

#include "storage/secure_memory.h"

namespace kelvane {
namespace {

bool StartsCharacter(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// utf8 is NUL-terminated and holds at most kStrengthEstimateMaxLength characters.
double EstimateBits(const WipedBytes& utf8) {
  return ZxcvbnMatch(reinterpret_cast<const char*>(utf8.data()), nullptr, nullptr);
}

}  // namespace

StrengthEstimate EstimateStrengthUtf8(std::string_view utf8) {
  WipedBytes capped;
  capped.reserve(utf8.size() + 1);
  std::size_t characters = 0;
  StrengthEstimate estimate;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) are not counted, so the cut falls just before the 65th
    // character's first byte and never splits a character.
    if (StartsCharacter(byte) && ++characters > kStrengthEstimateMaxLength) {
      estimate.capped = true;
      break;
    }
    capped.push_back(byte);
  }
  capped.push_back(0);
  estimate.bits = EstimateBits(capped);
  return estimate;
}

}  // namespace kelvane
