#pragma once
// The byte layout of a vault file (.kvl), all of it enciphered with VaultKey:
//
//   offset 0   4 bytes   the file's length N, written last after a seek that leaves the keystream
//                        running, so it is enciphered with keystream bytes N..N+3; readers skip it
//   offset 4   50 bytes  master password slot: length byte L (0-49), L characters, zero bytes
//   offset 54            four size-prefixed table packets: password categories, password
//                        entries, card entries, card categories
//
// OpenFile and SaveToFile of the vault document (vault_document.h) read and write this layout,
// and the sealed one (sealed_vault.h), which a file's first 16 bytes tell apart.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/local_dataset.h"
#include "storage/stream.h"

namespace kelvane {

inline constexpr std::size_t kLengthFieldSize = 4;
inline constexpr std::size_t kPasswordSlotSize = 50;
inline constexpr std::size_t kMaxMasterPasswordLength = kPasswordSlotSize - 1;

using PasswordSlot = std::array<std::uint8_t, kPasswordSlotSize>;

// The slot of a master password; a longer password is cut to 49 characters.
PasswordSlot MakePasswordSlot(std::string_view password);
// The password a slot holds: the length byte, at most 49, gives the number of characters.
std::string PasswordFromSlot(const PasswordSlot& slot);

// Writes the four tables in file order: the plaintext of a sealed vault, the rest of a
// compatible one after its slot.
void WriteTables(Stream& stream, LocalDataSet& passwordCategories, LocalDataSet& passwordEntries,
                 LocalDataSet& cardEntries, LocalDataSet& cardCategories);

// Writes a whole vault to a stream keyed at position 0: the length field's place, the slot, the
// four tables in file order, then the length field. Write errors propagate.
void WriteVault(Stream& stream, std::string_view masterPassword, LocalDataSet& passwordCategories,
                LocalDataSet& passwordEntries, LocalDataSet& cardEntries, LocalDataSet& cardCategories);

// The name of a file without its folder.
std::string ExtractFileName(std::string_view path);

// The message shown after three refused master-password tries for fileName.
std::string WrongPasswordMessage(std::string_view fileName);

}  // namespace kelvane
