// The tables' layouts and format-2 field ids as the field descriptors give them: a layout or an id
// that moves makes every vault written before unreadable, or read into the wrong fields.
#include "storage/vault_schema.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/local_dataset.h"
#include "storage/vault_records.h"
#include "storage/vault_tables.h"

namespace kelvane {
namespace {

// One column of a table, used both for the expected layout and for the one read back, so the two
// can be compared member by member.
struct LaidOutField {
  std::string name;
  FieldType type;
  int size;
  std::uint16_t recordId;
};

// Ties a table to its record kind and to the function that defines its fields. The oldFormatFields
// number counts the fields an older format holds; the rest of the list must be exactly what
// Format2FieldsOf returns.
struct TableCase {
  const char* what;
  VaultTable table;
  VaultRecordKind kind;
  std::function<void(FieldItemList&)> define;
  std::vector<LaidOutField> fields;
  std::size_t oldFormatFields;
};

using enum FieldType;

// Both category tables share this layout. It has to stay above kTables, which copies it while
// being initialized: within one source file, such objects are set up in the order they are
// defined.
const std::vector<LaidOutField> kCategoryLayout = {{"ID", ftInteger, 0, 1},
                                                   {"Description", ftString, 60, 2},
                                                   {"Parent", ftInteger, 0, 3},
                                                   {"UUID", ftString, 255, 11}};

// An id has a meaning only within its record kind: Description is 2 in a category, 1 in a password
// entry and 3 in a card entry. Ids need not be consecutive either: password entries go from 14 to
// 17, and card entries have no 10. Closing such a gap by renumbering would break the match with
// vaults already written.
const TableCase kTables[] = {
    {"password categories", VaultTable::PasswordCategories, kVaultRecordPasswordCategory,
     DefineCategoryFields, kCategoryLayout, 3},
    {"card categories", VaultTable::CardCategories, kVaultRecordCardCategory, DefineCategoryFields,
     kCategoryLayout, 3},
    {"password entries",
     VaultTable::PasswordEntries,
     kVaultRecordPasswordEntry,
     DefinePasswordFields,
     {{"Description", ftString, 60, 1},
      {"Password", ftString, 60, 2},
      {"CustomerID", ftString, 15, 3},
      {"LastAccessed", ftDate, 0, 4},
      {"URL", ftString, 120, 5},
      {"User1", ftString, 60, 6},
      {"User2", ftString, 60, 7},
      {"Account", ftString, 60, 8},
      {"Category", ftInteger, 0, 9},
      {"Notes", ftMemo, 30, 10},
      {"UUID", ftString, 255, 11},
      {"Tags", ftMemo, 0, 12},
      {"Expires", ftDate, 0, 13},
      {"Fields", ftMemo, 0, 14},
      {"Attachments", ftMemo, 0, 17},
      {"History", ftMemo, 0, 18}},
     10},
    {"card entries",
     VaultTable::CardEntries,
     kVaultRecordCardEntry,
     DefineCardFields,
     {{"Number", ftString, 25, 1},
      {"Expiration", ftString, 12, 2},
      {"Description", ftString, 30, 3},
      {"CustSvcPhone", ftString, 15, 4},
      {"User1", ftString, 20, 5},
      {"User2", ftString, 20, 6},
      {"Notes", ftMemo, 10, 7},
      {"Pin", ftString, 12, 8},
      {"Category", ftInteger, 0, 9},
      {"UUID", ftString, 255, 11},
      {"Tags", ftMemo, 0, 12},
      {"Expires", ftDate, 0, 13},
      {"Fields", ftMemo, 0, 14},
      {"CardHolder", ftString, 255, 15},
      {"SecurityCode", ftString, 255, 16},
      {"Attachments", ftMemo, 0, 17},
      {"History", ftMemo, 0, 18}},
     9},
};

TEST(VaultSchema, LaysOutEachTableAsTheFilesHoldItAndKeepsEveryRecordId) {
  for (const TableCase& c : kTables) {
    LocalDataSet table;
    // The program's own definition function fills the table, so what is checked below is the real
    // layout and not a second copy of it.
    c.define(table.FieldItems());
    std::vector<LaidOutField> laidOut;
    FieldDefs defs;
    for (int i = 0; i < table.FieldItems().Count(); ++i) {
      const FieldItem& item = table.FieldItems()[i];
      // The id is looked up by kind and name, not taken from the position, so moving a field and
      // changing its id fail separately.
      laidOut.push_back({item.Name, item.FieldType, item.Size, FieldRecordId(c.kind, item.Name)});
      defs.push_back(FieldDef{item.Name, item.FieldType, item.Size, false});
    }
    // This must stop the test on a mismatch, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(laidOut.size(), c.fields.size()) << c.what;
    for (std::size_t i = 0; i < laidOut.size(); ++i) {
      EXPECT_EQ(laidOut[i].name, c.fields[i].name) << c.what << " field " << i;
      EXPECT_EQ(laidOut[i].type, c.fields[i].type) << c.what << " " << c.fields[i].name;
      EXPECT_EQ(laidOut[i].size, c.fields[i].size) << c.what << " " << c.fields[i].name;
      EXPECT_EQ(laidOut[i].recordId, c.fields[i].recordId) << c.what << " " << c.fields[i].name;
    }
    EXPECT_EQ(OldFormatFieldCount(c.table, defs), c.oldFormatFields) << c.what;
    // The two counts must add up to the whole table: 16 - 10 = 6 fields for password entries, 17 -
    // 9 = 8 for card entries and 4 - 3 = 1 for categories.
    EXPECT_EQ(Format2FieldsOf(c.table).size(), c.fields.size() - c.oldFormatFields) << c.what;
    // Zero is the answer for an unknown name, so no real field can use 0 as its id.
    EXPECT_EQ(FieldRecordId(c.kind, "NoSuchField"), 0) << c.what;
  }
}

TEST(VaultSchema, EachTableNamesAFieldOnceAndGivesEachIdOnce) {
  for (const TableCase& c : kTables) {
    const auto fields = FieldsOf(c.table);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Starting at i + 1 compares each pair once and never a field with itself.
      for (std::size_t j = i + 1; j < fields.size(); ++j) {
        // SameFieldName is used instead of ==, because two names that differ only in letter case
        // would be the same field to a lookup.
        EXPECT_FALSE(SameFieldName(fields[i].name, fields[j].name)) << c.what << " " << fields[i].name;
        EXPECT_NE(fields[i].recordId, fields[j].recordId) << c.what << " " << fields[i].name;
        // Labels are C strings, so the text has to be compared; EXPECT_NE would compare only their
        // addresses.
        EXPECT_STRNE(fields[i].label, fields[j].label) << c.what;
        // A field may have no option, given as null. Two nulls count as equal to EXPECT_STRNE, so
        // without this guard any two fields lacking an option would fail.
        if (fields[i].cliOption && fields[j].cliOption) {
          EXPECT_STRNE(fields[i].cliOption, fields[j].cliOption) << c.what;
        }
      }
    }
  }
}

TEST(VaultSchema, TheSecretsAreThePasswordTheCardNumberThePinAndTheSecurityCode) {
  std::vector<std::string> secrets;
  for (const VaultTable table :
       {VaultTable::PasswordCategories, VaultTable::PasswordEntries, VaultTable::CardEntries}) {
    for (const FieldDescriptor& field : FieldsOf(table)) {
      if (field.secret) secrets.emplace_back(field.name);
    }
  }
  // ElementsAre wants exactly these names in this order, which follows the table list above and
  // then the field order in each table. Marking another field of these tables secret, or unmarking
  // one, fails here until the list is changed on purpose.
  EXPECT_THAT(secrets, ::testing::ElementsAre("Password", "Number", "Pin", "SecurityCode"));
  EXPECT_TRUE(IsSecretField(VaultTable::CardEntries, "pin"));  // names match in any letter case
  // Secrecy belongs to a table and a name together: Pin is a secret of card entries, and password
  // entries have no such field.
  EXPECT_FALSE(IsSecretField(VaultTable::PasswordEntries, "Pin"));
  EXPECT_EQ(FieldLabel(VaultTable::CardEntries, "custsvcphone"), "Customer service");
  // An unknown name comes back as its own label, so a caller always has some text to show.
  EXPECT_EQ(FieldLabel(VaultTable::CardEntries, "Unknown"), "Unknown");
}

}  // namespace
}  // namespace kelvane
