#pragma once
// How the program's own exports carry what the other programs have no field for, so that an
// export imported again comes back as it was, also after a round trip through KeePassXC:
// - KeePass XML: a card entry has the attribute "Kelvane entry" = "credit card" and its fields as
//   attributes ("Card number", "PIN", ...); a password entry's CustomerID, User1 and User2 are the
//   attributes "Customer ID", "User 1" and "User 2"; the group "Credit Cards" that holds the card
//   categories carries the custom data "Kelvane" = "credit cards".
// - KeePassXC CSV, which has no attributes: the same fields as lines "Name: value" at the end of
//   Notes, after a line "[Kelvane credit card]" or "[Kelvane password entry]".
#include <string>
#include <string_view>

#include "interchange/imported_entries.h"
#include "storage/vault_schema.h"

namespace kelvane::interchange {

inline constexpr const char* kCardsGroup = "Credit Cards";
inline constexpr const char* kCardsGroupDataKey = "Kelvane";
inline constexpr const char* kCardsGroupDataValue = "credit cards";
inline constexpr const char* kKindAttribute = "Kelvane entry";
inline constexpr const char* kCardKind = "credit card";
inline constexpr const char* kCsvCardLine = "[Kelvane credit card]";
inline constexpr const char* kCsvPasswordLine = "[Kelvane password entry]";

// A vault field under the name the exports give it (its export key), and where the reader puts it.
struct MarkedField {
  const char* field;      // the vault's field
  const char* attribute;  // its name in the export
  bool secret;
  std::string ImportedEntry::*member;
};
// The field of table named field, as its descriptor has it.
MarkedField Marked(VaultTable table, std::string_view field, std::string ImportedEntry::*member);

inline const MarkedField kMarkedPasswordFields[] = {
    Marked(VaultTable::PasswordEntries, "CustomerID", &ImportedEntry::customerId),
    Marked(VaultTable::PasswordEntries, "User1", &ImportedEntry::user1),
    Marked(VaultTable::PasswordEntries, "User2", &ImportedEntry::user2),
    Marked(VaultTable::PasswordEntries, "LastAccessed",
           &ImportedEntry::lastAccessed),  // CSV only: XML has a time for it
};
inline const MarkedField kMarkedCardFields[] = {
    Marked(VaultTable::CardEntries, "Number", &ImportedEntry::number),
    Marked(VaultTable::CardEntries, "Expiration", &ImportedEntry::expiration),
    Marked(VaultTable::CardEntries, "Pin", &ImportedEntry::pin),
    Marked(VaultTable::CardEntries, "CustSvcPhone", &ImportedEntry::phone),
    Marked(VaultTable::CardEntries, "User1", &ImportedEntry::user1),
    Marked(VaultTable::CardEntries, "User2", &ImportedEntry::user2),
    Marked(VaultTable::CardEntries, "CardHolder", &ImportedEntry::cardHolder),
    Marked(VaultTable::CardEntries, "SecurityCode", &ImportedEntry::securityCode),
};

// KeePass XML: a card when the entry's attributes (its extras) mark it so. The marked fields are
// taken out of the extras into their members: a card's, or a password entry's CustomerID, User1
// and User2 (so also from another program's file that names them so). A card's UserName,
// Password and URL, when it has any, go to its extras.
void TakeMarkedAttributes(ImportedEntry& entry);

// KeePassXC CSV: a card, or a password entry with fields of its own, when Notes ends in the block
// of lines the export writes; the block is taken out of Notes into the members. Notes that do not
// end in such a block stay as they are.
void TakeMarkedNoteLines(ImportedEntry& entry);

}  // namespace kelvane::interchange
