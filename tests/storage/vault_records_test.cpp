// The records of a format-2 plaintext as another writer could make them: the UUID field.
#include "storage/vault_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "storage/errors.h"
#include "storage/vault_document.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;

// These builders spell out the bytes by hand, low byte first, so the tests do not lean on the
// program's own writer: U16(11) gives 0B 00. A byte-order mistake in the reader then shows up here
// instead of being cancelled by the same mistake in a writer.
std::string U16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string U32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}
// A field is a 2-byte id, a 4-byte length and the value, so Field(11, uuid) takes 2 + 4 + 16 = 22
// bytes.
std::string Field(std::uint16_t id, const std::string& value) {
  return U16(id) + U32(static_cast<std::uint32_t>(value.size())) + value;
}
// A record has the same shape with a kind for the id and joined fields for the payload; the length
// counts the payload alone, not these 6 bytes.
std::string Record(std::uint16_t kind, const std::string& payload) {
  return U16(kind) + U32(static_cast<std::uint32_t>(payload.size())) + payload;
}

class VaultRecords : public ::testing::Test {
 protected:
  // The order of this list sets the index into rows: password categories are 0, password entries
  // 1, card entries 2 and card categories 3.
  ReadRecords Read(const std::string& plaintext) {
    return ReadVaultRecords(plaintext, {&doc.passwordCategories.RowFields(), &doc.passwordEntries.RowFields(),
                                        &doc.cardEntries.RowFields(), &doc.cardCategories.RowFields()});
  }
  // An empty result means the records were accepted; an exception of another type is not caught
  // and fails the test.
  std::string ReadError(const std::string& plaintext) {
    try {
      Read(plaintext);
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "";
  }
  int UuidColumn() const { return doc.passwordEntries.FindField("UUID")->Index(); }

  VaultDocument doc;
  // None of the bytes is zero, so building the string from a literal keeps all sixteen.
  const std::string uuid = "\x3f\x25\x04\xe0\x4f\x89\x41\xd3\x9a\x0c\x03\x05\xe8\x2c\x33\x01";
};

TEST_F(VaultRecords, AUuidIsSixteenBytesInRfcOrderAndHexInTheTable) {
  const ReadRecords read = Read(Record(kVaultRecordPasswordEntry, Field(1, "Bank") + Field(11, uuid)));
  ASSERT_EQ(read.rows[1].size(), 1u);
  EXPECT_EQ(read.rows[1][0][static_cast<std::size_t>(UuidColumn())].AsText(),
            "3f2504e04f8941d39a0c0305e82c3301");
}

TEST_F(VaultRecords, AUuidOfAnotherLengthIsRefusedNamingTheRecord) {
  // A present but empty UUID is refused too, and so is one of 32 bytes, the length of the hex
  // text.
  for (const std::size_t size : {0u, 15u, 17u, 32u}) {
    SCOPED_TRACE(size);
    const std::string bank = Record(kVaultRecordPasswordEntry, Field(1, "Bank") + Field(11, uuid));
    const std::string bad =
        Record(kVaultRecordPasswordEntry, Field(1, "Shop") + Field(11, std::string(size, 'x')));
    // The good record comes first so that the position is not zero: it takes 6 + 10 + 22 = 38
    // bytes, and the bad one is reported at byte 38.
    EXPECT_EQ(ReadError(bank + bad), "record 2 (at byte " + std::to_string(bank.size()) +
                                         "): field UUID is " + std::to_string(size) + " bytes, not 16");
  }
}

TEST_F(VaultRecords, TwoRowsOfOneTableWithOneUuidAreRefused) {
  const std::string entry = Record(kVaultRecordPasswordEntry, Field(11, uuid));
  const std::string category = Record(kVaultRecordPasswordCategory, Field(1, U32(2)) + Field(11, uuid));
  EXPECT_THAT(ReadError(entry + category + entry),
              HasSubstr("record 3 (at byte " + std::to_string(entry.size() + category.size()) +
                        "): its UUID 3f2504e04f8941d39a0c0305e82c3301 is also that of record 1; each "
                        "password entry must have its own"));
  EXPECT_EQ(ReadError(entry + category), "") << "an entry and a category are told apart by their tables";
}

}  // namespace
}  // namespace kelvane
