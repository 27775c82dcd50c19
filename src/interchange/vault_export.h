#pragma once
// The vault written in the formats other password keepers import. Both hold every secret in clear.
#include <string>

#include "storage/vault_document.h"

namespace kelvane::interchange {

// KeePass 2 XML, unencrypted, as KeePassXC imports it: the password categories as groups below the
// root group, password entries with Title, UserName, Password, URL and Notes (CustomerID, User1
// and User2 as attributes, LastAccessed as the last access time, the one-time password as the
// protected attribute "otp", attachments as <Binary> references into <Meta><Binaries>, each content
// once, gzip-compressed); card entries in "Credit Cards"
// with their fields as attributes, marked as cards (own_marks.h), so that the import brings every
// field back. Empty categories are groups too. Entries whose category does not lead to the top
// level are put in the root group. Throws std::runtime_error naming the entry for a control
// character XML cannot carry.
std::string ExportKeePassXml(const VaultDocument& vault);

// CSV in KeePassXC's column order: "Group","Title","Username","Password","URL","Notes","TOTP",
// "Icon","Last Modified","Created", the group paths by the category path rule. Fields without a
// column are lines "Name: value" at the end of Notes after a marking line (own_marks.h); a card's
// number is its Password too; the one-time password's URI is in the TOTP column.
std::string ExportKeePassXcCsv(const VaultDocument& vault);

}  // namespace kelvane::interchange
