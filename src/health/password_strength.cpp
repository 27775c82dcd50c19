/*
 * Turns a password into NUL-terminated UTF-8 and has zxcvbn estimate it. The two entry points
 * differ in how they cut the text to kStrengthEstimateMaxLength: EstimateStrengthUtf8 counts
 * characters while copying, EstimateStrength cuts by bytes, one per character in Windows-1252, and
 * then converts. Both build the text in WipedBytes and finish in EstimateBits.
 */
#include "health/password_strength.h"

#include <zxcvbn.h>

#include "storage/secure_memory.h"
#include "storage/text_codec.h"

namespace kelvane {
namespace {

// Continuation bytes have the form 10xxxxxx, 0x80 to 0xBF; a byte outside that range counts as a
// new character.
bool StartsCharacter(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// The euro sign, U+20AC, takes the last branch and becomes E2 82 AC.
void AppendUtf8(WipedBytes& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<std::uint8_t>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  } else {
    // Windows-1252 reaches no further than the Basic Multilingual Plane.
    out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
  }
}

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
    // The 65th starting byte ends the copy before it is added, so the 64th character keeps all its
    // continuation bytes.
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

StrengthEstimate EstimateStrength(std::string_view vaultText) {
  StrengthEstimate estimate;
  estimate.capped = vaultText.size() > kStrengthEstimateMaxLength;
  if (estimate.capped) vaultText = vaultText.substr(0, kStrengthEstimateMaxLength);
  WipedBytes utf8;
  // A character takes at most three bytes in AppendUtf8; the extra one is for the NUL.
  utf8.reserve(vaultText.size() * 3 + 1);
  for (const char c : vaultText) AppendUtf8(utf8, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
  utf8.push_back(0);
  estimate.bits = EstimateBits(utf8);
  return estimate;
}

}  // namespace kelvane
