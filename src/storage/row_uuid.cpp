/*
 * Makes, checks and converts the identities of rows. UuidToBytes is the strict check and takes
 * lowercase digits only; UuidFromText first strips and lowercases other spellings, then relies on
 * it. GiveMissingUuids fills gaps in loaded rows with NewUuid.
 */
#include "storage/row_uuid.h"

#include <sodium.h>

#include <cctype>

namespace kelvane {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string NewUuid() {
  UuidBytes bytes;
  randombytes_buf(bytes.data(), bytes.size());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // The top two bits become 10, so 0xFF turns into 0xBF; with the version's four bits fixed too,
  // 122 random bits remain.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  return UuidFromBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<UuidBytes> UuidToBytes(std::string_view text) {
  if (text.size() != 2 * kUuidSize) return std::nullopt;
  UuidBytes bytes;
  for (std::size_t i = 0; i < kUuidSize; ++i) {
    const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The digits '3' and 'f' give 3 << 4 | 15, which is 63.
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

std::string UuidFromBytes(std::string_view bytes) {
  std::string text;
  text.reserve(2 * bytes.size());
  for (const char c : bytes) {
    // Where char is signed, a byte from 0x80 up would otherwise give a negative index.
    const auto b = static_cast<unsigned char>(c);
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 0x0F];
  }
  return text;
}

std::optional<std::string> UuidFromText(std::string_view text) {
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
  std::string digits;
  for (const char c : text) {
    // In any other length a dash stays among the digits and UuidToBytes refuses the text.
    if (c == '-' && (text.size() == 36)) continue;
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // A dash beyond these four leaves fewer than 32 digits, which UuidToBytes refuses below.
  if (text.size() == 36 && (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-'))
    return std::nullopt;
  if (!UuidToBytes(digits)) return std::nullopt;
  return digits;
}

void GiveMissingUuids(const FieldDefs& fields, std::vector<Row>& rows) {
  std::size_t column = 0;
  while (column < fields.size() && !SameFieldName(fields[column].name, "UUID")) ++column;
  if (column == fields.size()) return;
  for (Row& row : rows) {
    if (row.size() <= column) row.resize(fields.size());
    // Text that is not empty is kept, even when it is no valid UUID.
    if (row[column].IsNull() || (row[column].IsText() && row[column].AsText().empty())) {
      row[column] = FieldValue::Text(NewUuid());
    }
  }
}

}  // namespace kelvane
