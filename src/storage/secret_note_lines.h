#pragma once
// A secret that has no field of its own (a protected custom field, a one-time-password seed, a
// card's security code) is kept in Notes as a line "Name (secret): value", so that whoever shows
// Notes can mask it. The texts may be UTF-8 or Windows-1252.
#include <string>
#include <string_view>

namespace kelvane {

// "Name (secret): value"; a value of several lines gives a secret line for each.
std::string SecretNoteLines(std::string_view name, std::string_view value);

// The text with what follows " (secret): " on each line written as "********".
std::string MaskSecretNoteLines(std::string_view text);

}  // namespace kelvane
