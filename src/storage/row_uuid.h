#pragma once
// The identity of entries and categories: a random 128-bit UUID (RFC 4122 version 4), held in the
// tables' "UUID" column as 32 lowercase hex digits and in format-2 files as its 16 bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/field_def.h"
#include "storage/field_value.h"

namespace kelvane {

inline constexpr std::size_t kUuidSize = 16;
using UuidBytes = std::array<std::uint8_t, kUuidSize>;

// A new random UUID (libsodium randombytes_buf) as the tables hold it.
std::string NewUuid();

// The 16 bytes of a UUID as the tables hold it; nullopt unless text is 32 lowercase hex digits.
std::optional<UuidBytes> UuidToBytes(std::string_view text);
// The tables' form of 16 bytes in RFC 4122 order.
std::string UuidFromBytes(std::string_view bytes);

// A UUID as other programs write it ("3F2504E0-4F89-11D3-9A0C-0305E82C3301", with or without
// dashes or braces, either case) in the tables' form; nullopt when it is not one.
std::optional<std::string> UuidFromText(std::string_view text);

// Gives every row without a UUID a new one (rows read from a format that holds none); nothing
// when fields has no UUID column.
void GiveMissingUuids(const FieldDefs& fields, std::vector<Row>& rows);

}  // namespace kelvane
