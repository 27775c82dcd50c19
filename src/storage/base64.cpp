/*
 * Wraps libsodium's padded base64 calls, sizing their buffers and trimming the result.
 */
#include "storage/base64.h"

#include <sodium.h>

#include "storage/secure_memory.h"

namespace kelvane {

std::string ToBase64(std::string_view bytes) {
  // The length counts a terminating NUL: one byte needs 5, of which 4 characters remain.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the encoder's terminating NUL
  return out;
}

std::optional<std::string> FromBase64(std::string_view text, const char* ignore) {
  // Four characters give at most three bytes; the extra 3 cover an incomplete last group, and
  // ignored characters only leave more room.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        ignore, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    WipeText(out);
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace kelvane
