/*
 * Holds the fixed descriptions of the vault's columns and answers questions about them by table
 * and by name. The lists are constants that last as long as the program, so the spans and pointers
 * handed out stay valid. The two category tables share one list, while password and card entries
 * have their own. The name lookups all go through one search that ignores letter case. Order
 * within a list carries meaning: it is the layout order, and the fields only format 2 holds must
 * form its tail.
 */
#include "storage/vault_schema.h"

#include <algorithm>

namespace kelvane {

namespace {

using enum FieldType;

// These three only make the true values stand out in the lists below. All are plain bools, so the
// compiler does not notice one placed in another's column; the position in FieldDescriptor decides
// what it means.
constexpr bool kSecret = true;
constexpr bool kCopyable = true;
constexpr bool kFormat2 = true;

// Record ids 1-10 hold what the older formats hold, 11 on what only format 2 keeps; an id, once
// given, is never given to another field.
constexpr FieldDescriptor kCategoryFields[] = {
    {"ID", ftInteger, 1, 0, false, "ID", false, false, nullptr, nullptr},
    {"Description", ftString, 2, 60, false, "Description", false, false, nullptr, nullptr},
    {"Parent", ftInteger, 3, 0, false, "Parent", false, false, nullptr, nullptr},
    {"UUID", ftString, 11, 0, kFormat2, "UUID", false, false, nullptr, nullptr},
};

// Positions count as well as ids: the name at 0 and Category at 8 are what MergeColumns assumes by
// default, so a field inserted before them would shift both. The ids skip 15 and 16, which the
// card list uses, so that Attachments and History have the same ids in both lists. UUID has to
// keep id 11 in each list, because the record code recognises it by that number alone.
constexpr FieldDescriptor kPasswordFields[] = {
    {"Description", ftString, 1, 60, false, "Description", false, false, "--description", nullptr},
    {"Password", ftString, 2, 60, false, "Password", kSecret, kCopyable, "--password", nullptr},
    {"CustomerID", ftString, 3, 15, false, "Customer ID", false, kCopyable, "--customer-id", "Customer ID"},
    {"LastAccessed", ftDate, 4, 0, false, "Last accessed", false, false, "--last-accessed", "Last accessed"},
    {"URL", ftString, 5, 120, false, "URL", false, false, "--url", nullptr},
    {"User1", ftString, 6, 60, false, "User 1", false, false, "--user1", "User 1"},
    {"User2", ftString, 7, 60, false, "User 2", false, false, "--user2", "User 2"},
    {"Account", ftString, 8, 60, false, "Account", false, kCopyable, "--account", nullptr},
    {"Category", ftInteger, 9, 0, false, "Category", false, false, nullptr, nullptr},
    {"Notes", ftMemo, 10, 30, false, "Notes", false, false, "--notes", nullptr},
    {"UUID", ftString, 11, 0, kFormat2, "UUID", false, false, nullptr, nullptr},
    {"Tags", ftMemo, 12, 0, kFormat2, "Tags", false, false, nullptr, nullptr},
    {"Expires", ftDate, 13, 0, kFormat2, "Expires", false, false, "--expires", nullptr},
    {"Fields", ftMemo, 14, 0, kFormat2, "Custom fields", false, false, nullptr, nullptr},
    {"Attachments", ftMemo, 17, 0, kFormat2, "Attachments", false, false, nullptr, nullptr},
    {"History", ftMemo, 18, 0, kFormat2, "History", false, false, nullptr, nullptr},
};

// Category again stands at position 8, but the name is at 2 here, not 0. Ids are separate for each
// table: 1 is the card number here and the description among the passwords. Expiration, a text the
// older formats hold, and Expires, a date only format 2 holds, are two independent fields.
constexpr FieldDescriptor kCardFields[] = {
    {"Number", ftString, 1, 25, false, "Card number", kSecret, kCopyable, "--number", "Card number"},
    {"Expiration", ftString, 2, 12, false, "Expiration date", false, kCopyable, "--expiration",
     "Expiration date"},
    {"Description", ftString, 3, 30, false, "Description", false, false, "--description", nullptr},
    {"CustSvcPhone", ftString, 4, 15, false, "Customer service", false, false, "--phone", "Customer service"},
    {"User1", ftString, 5, 20, false, "User 1", false, false, "--user1", "User 1"},
    {"User2", ftString, 6, 20, false, "User 2", false, false, "--user2", "User 2"},
    {"Notes", ftMemo, 7, 10, false, "Notes", false, false, "--notes", nullptr},
    {"Pin", ftString, 8, 12, false, "PIN", kSecret, false, "--pin", "PIN"},
    {"Category", ftInteger, 9, 0, false, "Category", false, false, nullptr, nullptr},
    {"UUID", ftString, 11, 0, kFormat2, "UUID", false, false, nullptr, nullptr},
    {"Tags", ftMemo, 12, 0, kFormat2, "Tags", false, false, nullptr, nullptr},
    {"Expires", ftDate, 13, 0, kFormat2, "Expires", false, false, "--expires", nullptr},
    {"Fields", ftMemo, 14, 0, kFormat2, "Custom fields", false, false, nullptr, nullptr},
    {"CardHolder", ftString, 15, 0, kFormat2, "Card holder", false, false, "--cardholder", "Card holder"},
    {"SecurityCode", ftString, 16, 0, kFormat2, "Security code", kSecret, false, "--security-code",
     "Security code"},
    {"Attachments", ftMemo, 17, 0, kFormat2, "Attachments", false, false, nullptr, nullptr},
    {"History", ftMemo, 18, 0, kFormat2, "History", false, false, nullptr, nullptr},
};

// This is no limit on what format 2 stores; the record code checks texts against TextLimit.
constexpr int kFormat2Width = 255;

}  // namespace

int LayoutSize(const FieldDescriptor& field) {
  // Both conditions are needed: UUID, a format 2 string, gets 255, while Tags, a format 2 memo,
  // keeps its 0, and Password, which the older formats hold too, keeps its 60.
  return field.format2Only && field.type == ftString ? kFormat2Width : field.width;
}

std::span<const FieldDescriptor> FieldsOf(VaultTable table) {
  switch (table) {
    case VaultTable::PasswordCategories:
    case VaultTable::CardCategories:
      // One list serves both tables, so a field added to it appears in password and card
      // categories alike.
      return kCategoryFields;
    case VaultTable::PasswordEntries:
      return kPasswordFields;
    case VaultTable::CardEntries:
      return kCardFields;
  }
  // Reached only by a value outside the enumeration; the empty span makes the lookups below find
  // nothing.
  return {};
}

std::span<const FieldDescriptor> Format2FieldsOf(VaultTable table) {
  const std::span<const FieldDescriptor> fields = FieldsOf(table);
  // Cuts at the first format 2 field and takes everything after it without looking further, so an
  // older field placed behind that point would be returned too. The password list is cut at
  // position 10 and yields 6 fields, the card list at 9 and yields 8; a list without such a field
  // would yield an empty span.
  const auto first =
      std::find_if(fields.begin(), fields.end(), [](const FieldDescriptor& f) { return f.format2Only; });
  return fields.subspan(static_cast<std::size_t>(first - fields.begin()));
}

const FieldDescriptor* FindFieldDescriptor(VaultTable table, std::string_view name) {
  const std::span<const FieldDescriptor> fields = FieldsOf(table);
  const auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const FieldDescriptor& f) { return SameFieldName(f.name, name); });
  // The pointer leads into the constant list itself, so callers may keep it and must not free it.
  return it == fields.end() ? nullptr : &*it;
}

bool IsSecretField(VaultTable table, std::string_view name) {
  const FieldDescriptor* field = FindFieldDescriptor(table, name);
  // The answer depends on the table: "Pin" is a secret among the cards, but the password table has
  // no such field and gives false.
  return field && field->secret;
}

std::string_view FieldLabel(VaultTable table, std::string_view name) {
  const FieldDescriptor* field = FindFieldDescriptor(table, name);
  // A label found here lasts as long as the program, but the fallback is the caller's own view, so
  // the result must not outlive the text behind name. For "pin" the card table gives "PIN" and the
  // password table gives "pin" back.
  return field ? std::string_view(field->label) : name;
}

}  // namespace kelvane
