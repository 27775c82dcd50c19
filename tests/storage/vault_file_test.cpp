// The vault file: its byte layout, reading files written elsewhere, every failure of the reader,
// the backup rule, and saves that fail half way.
#include "storage/vault_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <csignal>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "storage/cipher.h"
#include "storage/errors.h"
#include "storage/safe_file.h"
#include "storage/table_packet.h"
#include "storage/vault_document.h"
#include "storage/vault_key.h"
#include "vault_test_support.h"

namespace kelvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace kelvane::testing;

// The cipher XORs the bytes with a keystream, so this one function both enciphers and deciphers.
// Each call sets up a fresh context, which means the first byte passed always meets the start of
// the keystream; a piece from the middle of a file cannot be deciphered alone.
std::string Decipher(std::string bytes, const VaultKeyBytes& key) {
  CipherContext context;
  InitCipher(key.data(), static_cast<std::ptrdiff_t>(key.size()), context);
  CipherBytes(context, bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()));
  return bytes;
}

// Reads four bytes, lowest first: 36 00 00 00 gives 54. The casts to uint8_t keep a byte such as
// 0xFF from being sign-extended over the others, and the last one is widened before the shift so
// that it cannot run into an int's sign bit. The caller ensures that at + 3 is inside the string.
std::uint32_t U32At(const std::string& s, std::size_t at) {
  return static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8 |
         static_cast<std::uint8_t>(s[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3])) << 24;
}

// ---------------------------------------------------------------------------------------------
// Files written by this program

TEST(VaultFile, EmptyVaultWithoutPasswordReadsBackUnmodifiedAndUnlocked) {
  ScratchFolder dir;
  Vault writer;
  writer.doc.SaveToFile(dir / "empty.kvl");

  Vault reader;
  // This row exists before the open, so the zero counts below also prove that opening replaces
  // what the vault held.
  AddRow(reader.doc.passwordEntries, {{"Description", "dropped by the open"}});
  reader.doc.OpenFile(dir / "empty.kvl");
  EXPECT_TRUE(reader.messages.exceptions.empty());
  // A file without a master password must open without any question.
  EXPECT_TRUE(reader.prompt.asked.empty());
  EXPECT_FALSE(reader.doc.IsModified());
  EXPECT_FALSE(reader.doc.IsLocked());
  EXPECT_TRUE(reader.doc.Opened());
  EXPECT_EQ(reader.doc.FileName(), dir / "empty.kvl");
  for (LocalDataSet* table : reader.doc.Tables()) {
    EXPECT_TRUE(table->Active());
    EXPECT_EQ(table->RecordCount(), 0) << table->Name;
  }
  EXPECT_EQ(Structure(reader.doc.passwordEntries), Structure(writer.doc.passwordEntries));
  // Only the owner may read or write a saved vault.
  EXPECT_EQ(Mode(dir / "empty.kvl"), 0600u);
}

TEST(VaultFile, FullVaultRoundTripsWithItsMasterPassword) {
  ScratchFolder dir;
  Vault writer;
  FillSampleVault(writer.doc);
  writer.doc.SetMasterPassword("Open Sesame");
  writer.doc.SaveToFile(dir / "full.kvl");
  EXPECT_FALSE(writer.doc.IsModified());
  EXPECT_EQ(writer.doc.FileName(), dir / "full.kvl");

  Vault reader;
  // Exactly one answer is queued, for the one question a protected file asks.
  reader.prompt.answers = {true};
  reader.doc.OpenFile(dir / "full.kvl");
  ASSERT_EQ(reader.prompt.asked.size(), 1u);
  EXPECT_EQ(reader.prompt.asked[0].expected, "Open Sesame");
  EXPECT_EQ(reader.prompt.asked[0].fileName, dir / "full.kvl");
  EXPECT_EQ(reader.doc.MasterPassword(), "Open Sesame");
  EXPECT_TRUE(reader.doc.IsLocked()) << "opening a protected file engages the lock";
  EXPECT_FALSE(reader.doc.IsModified());
  // The tables are compared as text, field by field, so a value lost or altered on the way names
  // its table in the failure.
  for (std::size_t t = 0; t < 4; ++t) {
    EXPECT_EQ(Dump(*reader.doc.Tables()[t]), Dump(*writer.doc.Tables()[t])) << reader.doc.Tables()[t]->Name;
  }
  // The rows read are the baseline: undo cannot take them away.
  EXPECT_FALSE(reader.doc.cardEntries.UndoLastChange(false));
  // The count confirms that the refused undo left the card in place.
  EXPECT_EQ(reader.doc.cardEntries.RecordCount(), 1);
}

TEST(VaultFile, BytesFollowTheLayout) {
  ScratchFolder dir;
  Vault vault;
  FillSampleVault(vault.doc);
  vault.doc.SetMasterPassword("pw");
  vault.doc.SaveToFile(dir / "layout.kvl");

  const VaultKeyBytes key = VaultKey();
  const std::string file = ReadFile(dir / "layout.kvl");
  // Deciphering the whole file in one pass gives every part its right keystream position except
  // the length field, which is handled below.
  const std::string plain = Decipher(file, key);
  const std::uint32_t n = static_cast<std::uint32_t>(file.size());

  // The length field, deciphered in one pass from the start, is noise; with the keystream bytes
  // that follow the file's end it is the file's length.
  EXPECT_NE(U32At(plain, 0), n);
  // Enciphering zero bytes yields the keystream itself. Running it four bytes past the file's size
  // and cutting off the front leaves the four keystream bytes that follow the end, which is where
  // a writer stands when it enciphers the length after everything else.
  const std::string keystreamTail = Decipher(std::string(file.size() + 4, '\0'), key).substr(file.size());
  std::string length = file.substr(0, 4);
  // The raw file bytes are used here, not those of plain, which have already been XORed with the
  // wrong part of the keystream.
  for (int i = 0; i < 4; ++i) length[static_cast<std::size_t>(i)] ^= keystreamTail[static_cast<std::size_t>(i)];
  EXPECT_EQ(U32At(length, 0), n);

  // Slot: length byte, characters, zero bytes.
  EXPECT_EQ(plain.substr(4, 3), std::string("\x02pw"));
  // The slot is 50 bytes long: a length byte, two characters and 47 zeros, which fill it from
  // offset 7 up to 54.
  EXPECT_EQ(plain.substr(7, 47), std::string(47, '\0'));

  // Four size-prefixed packets in file order, ending exactly at the end of the file.
  std::size_t at = 54;
  std::vector<std::string> firstFields;
  std::vector<std::size_t> rowCounts;
  while (at < plain.size()) {
    const std::uint32_t size = U32At(plain, at);
    // Each packet goes through the program's packet reader, so a wrong size prefix shows up either
    // as a parse failure or as a wrong end position below.
    const TablePacket packet = ReadTablePacket(
        std::span(reinterpret_cast<const std::uint8_t*>(plain.data()) + at + 4, size));
    firstFields.push_back(packet.fields.at(0).name + "/" + packet.fields.at(1).name);
    rowCounts.push_back(packet.rows.size());
    // The size does not count its own four bytes, so the step is 4 + size.
    at += 4 + size;
  }
  EXPECT_EQ(at, plain.size());
  // The first two field names identify each table. They show the file order: password categories,
  // password entries, card entries, card categories.
  EXPECT_THAT(firstFields, ElementsAre("ID/Description", "Description/Password", "Number/Expiration", "ID/Description"));
  EXPECT_THAT(rowCounts, ElementsAre(2u, 2u, 1u, 1u));
  // The file holds the texts in Windows-1252, the vault in UTF-8.
  EXPECT_NE(plain.find("Mail \x80 \x99"), std::string::npos);
  // The byte E9 is the accented e in Windows-1252. In UTF-8 the same letter would take two bytes.
  EXPECT_NE(plain.find("s3cr\xE9t"), std::string::npos);
  // The literal is the euro sign as three UTF-8 bytes, which must not appear anywhere in the plain
  // file.
  EXPECT_EQ(plain.find("\u20AC"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Files written elsewhere: built here byte by byte, without the program's writer.

struct FieldSpec {
  std::string name;
  char kind;  // 'I' integer, 'D' date, 'S' text, 'M' memo
  // Used for texts and memos only; integers and dates always take four bytes.
  int width = 0;
};
using Cell = std::optional<std::string>;  // decimal text for numbers, bytes for texts

// Writes the lowest byte first and drops whatever does not fit: Le(300, 2) gives 2C 01.
std::string Le(std::uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// compact: flags 3 with the total length in the length word; else flags 1 and 0.
std::string BuildPacket(const std::vector<FieldSpec>& fields, const std::vector<std::vector<Cell>>& rows,
                        bool compact, int integerAttributes = 0) {
  std::string body;
  for (const FieldSpec& f : fields) {
    // A field name has a one-byte length before it, so it can have at most 255 characters.
    body += Le(f.name.size(), 1) + f.name;
    switch (f.kind) {
      // A field description is its name followed by four words: the value width, the type, the
      // attributes and the number of properties that follow, here none.
      case 'I': body += Le(4, 2) + Le(0x01, 2) + Le(static_cast<std::uint64_t>(integerAttributes), 2) + Le(0, 2); break;
      case 'D': body += Le(4, 2) + Le(0x06, 2) + Le(0, 2) + Le(0, 2); break;
      // One property follows, the width. The escape \x05 is the length of the name WIDTH and ends
      // where it should, because W is not a hex digit.
      case 'S': body += Le(1, 2) + Le(0x49, 2) + Le(0, 2) + Le(1, 2) + "\x05WIDTH" + Le(2, 2) + Le(2, 2) + Le(static_cast<std::uint64_t>(f.width), 2); break;
      case 'M':
        // Two properties follow, the subtype and the width. The subtype is built with an explicit
        // length of 5, since a plain literal would lose its closing zero byte.
        body += Le(4, 2) + Le(0x4B, 2) + Le(0, 2) + Le(2, 2) + "\x07SUBTYPE" + Le(2, 2) + Le(0x49, 2) + Le(5, 2) +
                std::string("Text\0", 5) + "\x05WIDTH" + Le(2, 2) + Le(2, 2) + Le(static_cast<std::uint64_t>(f.width), 2);
        break;
    }
  }
  body += Le(0, 2);  // no table properties
  for (const auto& row : rows) {
    // Each row carries two flag bits per field, rounded up to whole bytes: 10 fields need (20 + 7)
    // / 8 = 3 bytes, 3 fields need 1.
    std::string flags((2 * fields.size() + 7) / 8, '\0'), values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!row[i]) {
        // A null sets the lower bit of its pair and writes no value. Field 5, for example, is in
        // byte 1 at bit 2, so that byte gains 4.
        flags[i / 4] = static_cast<char>(flags[i / 4] | (1 << (2 * (i % 4))));
        continue;
      }
      const std::string& v = *row[i];
      switch (fields[i].kind) {
        case 'I':
        case 'D': values += Le(static_cast<std::uint32_t>(std::stol(v)), 4); break;
        // Texts have a one-byte length, so a test row must keep them to 255 bytes. Memos on the
        // next line have four bytes for it.
        case 'S': values += Le(v.size(), 1) + v; break;
        case 'M': values += Le(v.size(), 4) + v; break;
      }
    }
    // A row is one zero byte, then the flags, then the values of the fields that are not null, in
    // field order.
    body += '\0' + flags + values;
  }
  // The header is 24 bytes: 4 + 4 + 4 + 2 + 4 + 4 + 2. The damage test further down counts on
  // these offsets, with the header length at 8 and the field count at 12.
  const std::size_t total = 24 + body.size();
  // The length word has only two bytes, so the compact form suits packets below 65,536 bytes. The
  // test uses it for an empty table.
  return "\x96\x19\xE0\xBD" + Le(1, 4) + Le(24, 4) + Le(fields.size(), 2) + Le(rows.size(), 4) +
         Le(compact ? 3 : 1, 4) + Le(compact ? total : 0, 2) + body;
}

// The size in front covers the packet alone, not its own four bytes.
std::string Framed(const std::string& packet) { return Le(packet.size(), 4) + packet; }

// Applying the same keystream twice gives back the input, so enciphering is the same operation as
// deciphering.
std::string Encipher(const std::string& plain, const VaultKeyBytes& key) { return Decipher(plain, key); }

// Both category tables of the test file use this list, which has no UUID field although the
// program's own category table has one.
const std::vector<FieldSpec> kCategoryFields = {{"ID", 'I'}, {"Description", 'S', 60}, {"Parent", 'I'}};

TEST(VaultFile, OpensFilesWrittenByAnotherWriter) {
  // Other widths for the password entries, a card table without Pin and with a field this program
  // does not know, integer attributes 4, both header forms, a slot length byte of 50 or more, and
  // first four bytes that say nothing.
  const std::vector<FieldSpec> pwdFields = {
      {"Description", 'S', 80}, {"Password", 'S', 30}, {"CustomerID", 'S', 15}, {"LastAccessed", 'D'},
      {"URL", 'S', 200},        {"User1", 'S', 60},    {"User2", 'S', 60},      {"Account", 'S', 60},
      {"Category", 'I'},        {"Notes", 'M', 30}};
  // The name "number" is in lower case on purpose: the card table's Number must still be filled
  // from it.
  const std::vector<FieldSpec> cardFields = {{"number", 'S', 25}, {"Expiration", 'S', 12}, {"Description", 'S', 30},
                                             {"Extra", 'S', 5},   {"Category", 'I'}};
  const std::string longDescription(75, 'd');
  // The plain file in order: four noise bytes, the slot with its length byte of 200 and 49
  // characters, then the four framed tables in file order. The whole is enciphered in one pass, so
  // the first four bytes are noise to any reader.
  const std::string plain =
      "\xFF\xFE\xFD\xFC" + std::string(1, static_cast<char>(200)) + std::string(49, 'P') +
      Framed(BuildPacket(kCategoryFields, {{"7", "Home", "0"}, {"9", std::nullopt, "7"}}, false, 4)) +
      Framed(BuildPacket(pwdFields,
                         {{longDescription, "pw", std::nullopt, "730120", "u", std::nullopt, std::nullopt, "acct", "7",
                           std::string(100, 'm')}},
                         false)) +
      Framed(BuildPacket(cardFields, {{"5500", "01/30", "Master", "xx", "9"}, {std::nullopt, std::nullopt, "Bare", std::nullopt, std::nullopt}}, false)) +
      Framed(BuildPacket(kCategoryFields, {}, true));
  // Guards the hand-built text itself: the length byte must be at offset 4 for the rest of the
  // test to mean anything.
  ASSERT_EQ(static_cast<unsigned char>(plain[4]), 200);

  ScratchFolder dir;
  WriteFile(dir / "other.kvl", Encipher(plain, VaultKey()));
  Vault vault;
  vault.prompt.answers = {true};
  vault.doc.OpenFile(dir / "other.kvl");
  // The message after the assertion is evaluated only when it fails, that is when the list has an
  // element to index.
  ASSERT_TRUE(vault.messages.exceptions.empty()) << vault.messages.exceptions[0];
  ASSERT_EQ(vault.prompt.asked.size(), 1u);
  // The length byte claims 200 characters, but the slot has room for 49 after it, so the password
  // read is cut to those.
  EXPECT_EQ(vault.prompt.asked[0].expected, std::string(49, 'P'));
  EXPECT_EQ(vault.doc.MasterPassword(), std::string(49, 'P'));

  // The password categories take the file's own layout: the dump shows no UUID, although a new
  // vault's table has that field.
  EXPECT_THAT(Dump(vault.doc.passwordCategories),
              ElementsAre("ID=7;Description=Home;Parent=0;", "ID=9;Description=<null>;Parent=7;"));
  // The password entries keep the file's widths, and their texts are whole.
  EXPECT_EQ(vault.doc.passwordEntries.FieldByName("Description").Size(), 80);
  EXPECT_EQ(vault.doc.passwordEntries.FieldByName("URL").Size(), 200);
  // The text has 75 characters and the file's field holds 80, so it must come back uncut.
  EXPECT_EQ(vault.doc.passwordEntries.FieldByName("Description").AsString(), longDescription);
  // Dates are day numbers in which 1 is the first of January of year 1, so 730120 is the first day
  // of the year 2000.
  EXPECT_EQ(vault.doc.passwordEntries.FieldByName("LastAccessed").AsString(), "2000-01-01");
  // The card entries keep this program's layout: Pin empty, the unknown field dropped, a field
  // name in other letter case still found.
  Vault fresh;
  // A fresh vault supplies the expected layout, so this check follows the program's card fields
  // when they change.
  EXPECT_EQ(Structure(vault.doc.cardEntries), Structure(fresh.doc.cardEntries));
  const std::string kNoFormat2Values =
      "Tags=<null>;Expires=<null>;Fields=<null>;CardHolder=<null>;SecurityCode=<null>;Attachments=<null>;"
      "History=<null>;";
  EXPECT_THAT(
      Dump(vault.doc.cardEntries),
      ElementsAre(
          "Number=5500;Expiration=01/30;Description=Master;CustSvcPhone=<null>;User1=<null>;User2=<null>;"
          "Notes=<null>;Pin=<null>;Category=9;" +
              kNoFormat2Values,
          "Number=<null>;Expiration=<null>;Description=Bare;CustSvcPhone=<null>;User1=<null>;User2=<null>;"
          "Notes=<null>;Pin=<null>;Category=<null>;" +
              kNoFormat2Values));
  EXPECT_EQ(vault.doc.cardCategories.RecordCount(), 0);
  // Dropping a field and adding empty ones while reading must not count as a change by the user.
  EXPECT_FALSE(vault.doc.IsModified());
}

TEST(VaultFile, FirstFourBytesDoNotMatter) {
  ScratchFolder dir;
  Vault writer;
  FillSampleVault(writer.doc);
  writer.doc.SaveToFile(dir / "v.kvl");
  std::string bytes = ReadFile(dir / "v.kvl");
  // The length argument is needed because the literal consists of zero bytes. The zeros go into
  // the enciphered file, so the length field deciphers to nonsense, while all later bytes keep
  // their keystream positions.
  bytes.replace(0, 4, "\0\0\0\0", 4);
  WriteFile(dir / "v.kvl", bytes);

  Vault reader;
  reader.doc.OpenFile(dir / "v.kvl");
  EXPECT_TRUE(reader.messages.exceptions.empty());
  EXPECT_EQ(Dump(reader.doc.passwordEntries), Dump(writer.doc.passwordEntries));
}

// ---------------------------------------------------------------------------------------------
// Failures of the reader

// A vault in a state the failures must either keep or reset.
void MakeBusy(Vault& vault) {
  // One unsaved row makes the vault modified, so a failed open that emptied the tables or cleared
  // the mark would be noticed.
  AddRow(vault.doc.passwordEntries, {{"Description", "unsaved"}});
  vault.doc.SetFileName("/somewhere/current.kvl");
  vault.doc.SetMasterPassword("Before");
  // Setting the password engages the lock, so Unlock has to come after it. It also makes the lock
  // password "Before", which the checks below compare.
  vault.doc.Unlock();
}

// Mirrors MakeBusy: the row count, name and password here are the values set there, so the two
// must change together.
void ExpectUnchanged(const Vault& vault) {
  EXPECT_EQ(vault.doc.passwordEntries.RecordCount(), 1);
  EXPECT_TRUE(vault.doc.IsModified());
  EXPECT_EQ(vault.doc.FileName(), "/somewhere/current.kvl");
  EXPECT_EQ(vault.doc.MasterPassword(), "Before");
  EXPECT_EQ(vault.doc.LockPassword(), "Before");
}

// Leaves the passwords unchecked on purpose, since a new vault keeps the ones it had.
void ExpectNewVault(const Vault& vault) {
  EXPECT_EQ(vault.doc.FileName(), "Untitled");
  EXPECT_FALSE(vault.doc.IsModified());
  for (LocalDataSet* table : vault.doc.Tables()) {
    EXPECT_TRUE(table->Active()) << table->Name;
    EXPECT_EQ(table->RecordCount(), 0) << table->Name;
  }
}

// A file that is not there is no cancelled question: callers tell the two apart by type.
TEST(VaultFileFailures, MissingFileIsSaidAsGone) {
  ScratchFolder dir;
  WriteFile(dir / "plain", "x");
  // The second path goes through a regular file as if it were a folder. The system reports a
  // different error for it, yet both have to arrive as the same exception type.
  const std::pair<std::string, const char*> cases[] = {{dir / "missing.kvl", "No such file or directory"},
                                                       {dir / "plain/v.kvl", "Not a directory"}};
  for (const auto& [path, reason] : cases) {
    Vault vault;
    MakeBusy(vault);
    try {
      vault.doc.OpenFile(path);
      // ADD_FAILURE records the failure and goes on, so the remaining cases and the state check
      // still run.
      ADD_FAILURE() << path << ": no failure";
    } catch (const EPasswordCancelled&) {
      // Handlers are tried in order. This one stands first so that a not-found error derived from
      // the cancelled type would be caught here and reported.
      ADD_FAILURE() << path << ": said as a cancelled question";
    } catch (const EFileNotFound& e) {
      EXPECT_EQ(e.what(), "Cannot open file \"" + path + "\". " + reason);
    }
    ExpectUnchanged(vault);
    EXPECT_TRUE(vault.prompt.asked.empty()) << path;
  }
}

TEST(VaultFileFailures, UnreadableFileSaysWhy) {
  ScratchFolder dir;
  std::vector<std::pair<std::string, std::string>> cases = {{dir.Path(), "Is a directory"}};
  if (::geteuid() != 0) {  // the superuser reads anything
    WriteFile(dir / "locked.kvl", "x");
    ::chmod((dir / "locked.kvl").c_str(), 0);
    // The locked file joins the list only for ordinary users, because permission bits do not stop
    // the superuser from reading.
    cases.emplace_back(dir / "locked.kvl", "Permission denied");
  }
  for (const auto& [path, reason] : cases) {
    Vault vault;
    MakeBusy(vault);
    try {
      vault.doc.OpenFile(path);
      ADD_FAILURE() << path << ": no failure";
    } catch (const EFOpenError& e) {
      // Only parts of the message are compared, the system's reason and the path, so the wording
      // around them may change.
      EXPECT_THAT(e.what(), HasSubstr(reason));
      EXPECT_THAT(e.what(), HasSubstr(path));
    }
    ExpectUnchanged(vault);
  }
}

class ProtectedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The writer ends with SetUp, so each test starts with nothing but the file on disk.
    Vault writer;
    FillSampleVault(writer.doc);
    writer.doc.SetMasterPassword("Secret");
    writer.doc.SaveToFile(path);
  }
  // The folder must be declared before the path, because members are initialised in this order and
  // the path is built from the folder.
  ScratchFolder dir;
  const std::string path = dir / "mine.kvl";
};

TEST_F(ProtectedFile, CancelledPromptChangesNothing) {
  Vault vault;
  MakeBusy(vault);
  // The answer false stands for a cancelled question, while an empty optional in the next test
  // stands for refused tries.
  vault.prompt.answers = {false};
  try {
    vault.doc.OpenFile(path);
    FAIL() << "no failure";
  } catch (const EPasswordCancelled& e) {
    EXPECT_STREQ(e.what(), "Password Cancelled");
  }
  ExpectUnchanged(vault);
  EXPECT_TRUE(vault.messages.errors.empty());
}

TEST_F(ProtectedFile, ThreeRefusedTriesLeaveANewVaultAndSaySo) {
  Vault vault;
  MakeBusy(vault);
  vault.prompt.answers = {std::nullopt};
  // Unlike a cancelled question, refused tries do not throw: the call returns normally, and the
  // user learns of it from the message.
  vault.doc.OpenFile(path);
  EXPECT_THAT(vault.messages.errors,
              ElementsAre("The master password you supplied was incorrect.\rThe requested file \"mine.kvl\"\r"
                          "was not loaded and an a new file is being created."));
  ExpectNewVault(vault);
  // The password of the refused file must not be taken over. The vault keeps its earlier one and
  // stays unlocked with it.
  EXPECT_EQ(vault.doc.MasterPassword(), "Before");
  EXPECT_EQ(vault.doc.LockPassword(), "Before");
  EXPECT_FALSE(vault.doc.Opened());
}

// A file that fails to parse is refused before any question, naming the file, and the vault stays
// as it was: a file whose first table does not parse is no vault at all, a later failure is damage.
void ExpectRefused(Vault& vault, const std::string& file, const std::string& what, const std::string& why) {
  try {
    vault.doc.OpenFile(file);
    ADD_FAILURE() << what << ": no failure";
  } catch (const EFOpenError& e) {
    // The reason is expected directly behind the path, so why has to begin with a space, as in "
    // is damaged".
    EXPECT_THAT(e.what(), HasSubstr(file + why)) << what;
  }
  EXPECT_TRUE(vault.prompt.asked.empty()) << what << ": a password was asked";
  EXPECT_TRUE(vault.messages.errors.empty() && vault.messages.exceptions.empty()) << what;
  // The vault passed in must have been prepared by MakeBusy, because its values are what is
  // compared here.
  ExpectUnchanged(vault);
}

TEST_F(ProtectedFile, TruncatedAtEveryLengthIsRefusedAndChangesNothing) {
  const std::string whole = ReadFile(path);
  // The first packet's size is at 54 and the packet begins at 58, so the sum is the offset just
  // behind the first table.
  const std::size_t firstTableEnd = 58 + U32At(Decipher(whole, VaultKey()), 54);
  // Each length below 120 is tried, which covers the length field, the slot, the first size and
  // the start of the first packet. From there on, steps of 7 keep the number of files down.
  for (std::size_t length = 0; length < whole.size(); length += (length < 120 ? 1 : 7)) {
    WriteFile(dir / "cut.kvl", whole.substr(0, length));
    Vault vault;
    MakeBusy(vault);
    // A cut exactly at the end of the first table already counts as damage, since that table still
    // parses.
    ExpectRefused(vault, dir / "cut.kvl", "cut at " + std::to_string(length),
                  length < firstTableEnd ? " is not a Kelvane vault" : " is damaged: the file ends");
  }
}

TEST_F(ProtectedFile, DamagedPacketsAreRefusedAndChangeNothing) {
  const std::string whole = ReadFile(path);
  const std::string plain = Decipher(whole, VaultKey());
  // The second packet's size field comes right after the first packet, past its own 4-byte size.
  const std::size_t first = 54, second = first + 4 + U32At(plain, first);
  struct Damage {
    const char* what;
    // An offset into the file, the same for plain and enciphered bytes because the cipher keeps
    // every byte in its place.
    std::size_t at;
    std::string plainBytes;  // the plain bytes put there
    const char* why;
  };
  // Only the first entry touches the first table, so it alone is expected to be called no vault.
  // The others leave that table whole and break the password entries behind it.
  const std::vector<Damage> damages = {
      {"magic of the first packet", first + 4, std::string(1, '\0'), " is not a Kelvane vault"},
      {"size 0", second, std::string(4, '\0'), " is damaged: the size of its password entries is 0"},
      {"size beyond the end", second, "\xFF\xFF\xFF\x7F", " is damaged: the file ends inside its password entries"},
      {"header length", second + 4 + 8, "\x19", " is damaged: password entries: Damaged table packet: header length"},
      {"field count beyond the packet", second + 4 + 12, "\xFF\x00", " is damaged: password entries: Damaged table packet"},
  };
  for (const Damage& d : damages) {
    std::string bytes = whole;
    for (std::size_t i = 0; i < d.plainBytes.size(); ++i) {
      // The enciphered byte XOR its plain byte is the keystream byte, and XOR with the wanted byte
      // enciphers that one in place. Turning 0x18 into 0x19, for example, flips a single bit of
      // the file.
      bytes[d.at + i] = static_cast<char>(bytes[d.at + i] ^ plain[d.at + i] ^ d.plainBytes[i]);
    }
    WriteFile(dir / "bad.kvl", bytes);
    Vault vault;
    MakeBusy(vault);
    ExpectRefused(vault, dir / "bad.kvl", d.what, d.why);
  }
}

TEST_F(ProtectedFile, FilesThatAreNoVaultsAreRefusedBeforeAnyQuestion) {
  VaultKeyBytes other = VaultKey();
  // One changed key byte is enough to turn the deciphered first table into something that does not
  // parse.
  other[0] ^= 0x55;
  std::string random(5000, '\0');
  // The bytes only look random: they are computed from the index, so each run tests the same
  // content.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 11);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"another key", Encipher(Decipher(ReadFile(path), VaultKey()), other)},
      {"random bytes", random},
      {"a text", "Passwords:\n  bank: hunter2\n"},
      {"empty", ""}};
  for (const auto& [what, bytes] : files) {
    WriteFile(dir / "other.kvl", bytes);
    Vault vault;
    MakeBusy(vault);
    ExpectRefused(vault, dir / "other.kvl", what, " is not a Kelvane vault");
    // A refused file must be left byte for byte as it was.
    EXPECT_EQ(ReadFile(dir / "other.kvl"), bytes) << what;
  }
  // The one lock file comes from the save in SetUp. Four refused opens of other.kvl added none.
  EXPECT_THAT(dir.Names(), ElementsAre(".mine.kvl.lock", "mine.kvl", "other.kvl")) << "no lock file beside what is no vault";
}

// ---------------------------------------------------------------------------------------------
// Saving: the backup rule and failures

// The backup rule and failing saves hold for both formats; the vaults of these tests have a
// master password, so that the sealed run writes sealed files.
class SaveInEachFormat : public ::testing::TestWithParam<VaultFormat> {
 protected:
  static constexpr const char* kPassword = "pw";
  // A vault that writes the test's format.
  struct FormatVault : Vault {
    // The password is set before the save format, so the vault already has one when it is switched
    // to sealed. The typed text is what the prompt gives back when such a vault is opened again.
    explicit FormatVault(VaultFormat format) : Vault(format) {
      doc.SetMasterPassword(kPassword);
      if (format == VaultFormat::Sealed) doc.SetSaveFormat(format);
      prompt.typed = kPassword;
    }
  };
  // The password entries of a vault file, read as a later start would.
  int EntriesIn(const std::string& file) const {
    // The reader is created for the same format and given one answer, as each of these files asks
    // for the password. Checking the format as well shows that the file really was written in the
    // one under test.
    FormatVault reader(GetParam());
    reader.prompt.answers = {true};
    reader.doc.OpenFile(file);
    EXPECT_EQ(reader.doc.FileFormat(), GetParam()) << file;
    return reader.doc.passwordEntries.RecordCount();
  }
};

INSTANTIATE_TEST_SUITE_P(Formats, SaveInEachFormat,
                         ::testing::Values(VaultFormat::Compatible, VaultFormat::Sealed,
                                           VaultFormat::Format2),
                         FormatName);

TEST_P(SaveInEachFormat, FirstReplacedVersionBecomesTheBackupAndStays) {
  ScratchFolder dir;
  const std::string path = dir / "mine.kvl", backup = dir / "mine.~kv";
  FormatVault vault(GetParam());
  AddRow(vault.doc.passwordEntries, {{"Description", "first"}});
  vault.doc.SaveToFile(path);
  EXPECT_THAT(dir.Names(), ElementsAre(".mine.kvl.lock", "mine.kvl")) << "nothing to back up yet";
  const std::string first = ReadFile(path);

  AddRow(vault.doc.passwordEntries, {{"Description", "second"}});
  vault.doc.SaveToFile(path);
  EXPECT_THAT(dir.Names(), ElementsAre(".mine.kvl.lock", "mine.kvl", "mine.~kv"));
  // The backup is the first file byte for byte, not a new save of the same rows.
  EXPECT_EQ(ReadFile(backup), first);
  EXPECT_EQ(Mode(backup), 0600u);

  // This save replaces the version with two entries. That version is not kept anywhere, since the
  // backup already holds the first one.
  AddRow(vault.doc.passwordEntries, {{"Description", "third"}});
  vault.doc.SaveToFile(path);
  EXPECT_EQ(ReadFile(backup), first) << "the backup is never replaced";

  // Both files are opened again, which shows three entries in the vault and one in the backup.
  EXPECT_EQ(EntriesIn(path), 3);
  EXPECT_EQ(EntriesIn(backup), 1) << "the backup opens like any vault";
}

TEST(VaultSave, BackupNameComesFromTheCurrentFileName) {
  ScratchFolder dir;
  // The content is no vault at all: the backup keeps whatever bytes the save replaces, without
  // reading them.
  WriteFile(dir / "other.kvl", "previous content");
  Vault vault;
  vault.doc.SetFileName(dir / "mine.kvl");
  vault.doc.SaveToFile(dir / "other.kvl");
  // The bytes come from other.kvl but the name from mine.kvl, the document's name when the save
  // began. Only afterwards does the document take the new name.
  EXPECT_EQ(ReadFile(dir / "mine.~kv"), "previous content");
  EXPECT_EQ(vault.doc.FileName(), dir / "other.kvl");
  EXPECT_THAT(dir.Names(), ElementsAre(".other.kvl.lock", "mine.~kv", "other.kvl"));
}

// Runs body with file sizes limited to limit bytes (writes beyond fail with EFBIG).
void WithFileSizeLimit(rlim_t limit, const std::function<void()>& body) {
  rlimit saved;
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // The signal's default action ends the process. With it ignored, the write returns an error that
  // the save can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the soft
  // one again afterwards.
  small.rlim_cur = limit;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The body has to catch its own exceptions. The limit applies to the whole process and is lifted
  // only by the lines that follow.
  body();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
}

void GrowVault(VaultDocument& doc, int rows) {
  for (int i = 0; i < rows; ++i)
    AddRow(doc.passwordEntries,
           {{"Description", "row " + std::to_string(i)}, {"Notes", std::string(200, 'x')}});
}

// A save that cannot complete leaves the old vault, the document's changes and its name.
void ExpectFailedSaveKeptEverything(const ScratchFolder& dir, Vault& vault, const std::string& path,
                                    const std::string& before) {
  // Shared by both failing saves. It expects the vault to be called v.kvl and to have been saved
  // once before.
  EXPECT_TRUE(vault.doc.IsModified());
  EXPECT_EQ(vault.doc.FileName(), path);
  EXPECT_EQ(ReadFile(path), before);
  // The list also rules out a backup: a save that fails must not leave v.~kv behind either.
  EXPECT_THAT(dir.Names(), ElementsAre(".v.kvl.lock", "v.kvl")) << "no temporary file is left behind";
  // A completed save would have made the current rows the new baseline. This check takes a change
  // back itself, so it has to stay the last one.
  EXPECT_TRUE(vault.doc.passwordEntries.UndoLastChange(false)) << "the changes can still be taken back";
}

TEST_P(SaveInEachFormat, FailingWriteKeepsTheOldVaultAndTheChanges) {
  ScratchFolder dir;
  const std::string path = dir / "v.kvl";
  FormatVault vault(GetParam());
  AddRow(vault.doc.passwordEntries, {{"Description", "saved"}});
  vault.doc.SaveToFile(path);
  const std::string before = ReadFile(path);
  // The notes of 200 rows alone come to 40,000 characters, well above the limit of 8192 bytes set
  // below.
  GrowVault(vault.doc, 200);

  WithFileSizeLimit(8192, [&] {
    try {
      // The vault had been saved without the limit, so only this write can meet it.
      vault.doc.SaveToFile(path);
      ADD_FAILURE() << "the save did not fail";
    } catch (const EWriteError& e) {
      EXPECT_THAT(e.what(), HasSubstr("File too large"));
    }
  });
  ExpectFailedSaveKeptEverything(dir, vault, path, before);
}

TEST_P(SaveInEachFormat, FullFileSystemKeepsTheOldVaultAndTheChanges) {
  ScratchFolder dir;
  // The small file system is mounted over the scratch folder. The user is checked first, so that
  // no mount is attempted without the rights for it.
  if (::geteuid() != 0 || ::mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    GTEST_SKIP() << "mounting a small file system needs the superuser";
  }
  struct Unmount {
    std::string at;
    // The guard is declared after the folder and before the vault. The vault thus ends while the
    // file system is still there, and the mount is gone before the folder is cleaned up. Detaching
    // works even while something still uses it.
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir.Path()};
  const std::string path = dir / "v.kvl";
  FormatVault vault(GetParam());
  // 100 rows hold 20,000 characters of notes and fit into the 64 KB. Another 300 bring the total
  // to 80,000, which does not.
  GrowVault(vault.doc, 100);
  vault.doc.SaveToFile(path);
  const std::string before = ReadFile(path);
  GrowVault(vault.doc, 300);
  try {
    vault.doc.SaveToFile(path);
    ADD_FAILURE() << "the save did not fail";
  } catch (const EWriteError& e) {
    EXPECT_THAT(e.what(), HasSubstr("No space left on device"));
  }
  ExpectFailedSaveKeptEverything(dir, vault, path, before);
}

// ---------------------------------------------------------------------------------------------
// Saving a file that another program changed, that the user may not write, or through a link

std::vector<std::string> Descriptions(const std::string& file) {
  // No answer is queued for a password question, so this helper is for files without a master
  // password.
  Vault reader;
  reader.doc.OpenFile(file);
  std::vector<std::string> out;
  for (int p = 0; p < reader.doc.passwordEntries.RecordCount(); ++p) {
    // Record numbers start at 1 while the loop counts from 0.
    reader.doc.passwordEntries.SetRecNo(p + 1);
    out.push_back(reader.doc.passwordEntries.FieldByName("Description").AsString());
  }
  return out;
}

class ChangedOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Vault first;
    AddRow(first.doc.passwordEntries, {{"Description", "first"}});
    first.doc.SaveToFile(path);
    // The vault under test reads the file at this point. Whatever another writer does later is a
    // change to the version it knows.
    mine.doc.OpenFile(path);
    AddRow(mine.doc.passwordEntries, {{"Description", "mine"}});
  }
  // Another writer adds its entry to the file meanwhile.
  void OtherWriterSaves() {
    Vault other;
    // The other writer opens the current file rather than a copy, so its version holds all entries
    // on disk plus "theirs".
    other.doc.OpenFile(path);
    AddRow(other.doc.passwordEntries, {{"Description", "theirs"}});
    other.doc.SaveToFile(path);
  }
  ScratchFolder dir;
  const std::string path = dir / "v.kvl";
  // Declared last, so it is destroyed first, while the folder and the path still exist.
  Vault mine;
};

TEST_F(ChangedOnDiskTest, ASaveRefusesAFileChangedSinceItWasRead) {
  OtherWriterSaves();
  // The other writer's bytes are kept to show that the refused save wrote nothing over them.
  const std::string theirs = ReadFile(path);
  try {
    mine.doc.SaveToFile(path);
    ADD_FAILURE() << "the save did not refuse";
  } catch (const EFileChanged& e) {
    EXPECT_THAT(e.what(), HasSubstr(path));
  }
  EXPECT_EQ(ReadFile(path), theirs);
  EXPECT_TRUE(mine.doc.IsModified());
  // Saving to another file is no conflict.
  mine.doc.SaveToFile(dir / "elsewhere.kvl");
  // The new file holds this vault's rows only: a save never merges in the other writer's entry.
  EXPECT_THAT(Descriptions(dir / "elsewhere.kvl"), ElementsAre("first", "mine"));
}

TEST_F(ChangedOnDiskTest, KeepingTheOtherVersionSavesBothAndLaterSavesAreNoConflict) {
  OtherWriterSaves();
  const std::string theirs = ReadFile(path);
  // The name has to be asked for before the save. Once the copy exists, the function gives the
  // next free name instead.
  const std::string copy = ConflictCopyName(path);
  EXPECT_THAT(copy, ::testing::MatchesRegex(".*/v\\.conflict-[0-9]{4}-[0-9]{2}-[0-9]{2}\\.kvl"));
  mine.doc.SaveToFile(path, ChangedOnDisk::KeepOtherVersion);
  // The entry "theirs" is absent here, since the other version lives on in the copy alone.
  EXPECT_THAT(Descriptions(path), ElementsAre("first", "mine"));
  EXPECT_EQ(ReadFile(copy), theirs);
  EXPECT_EQ(Mode(copy), 0600u);
  EXPECT_FALSE(mine.doc.IsModified());

  // The vault now knows the file it wrote: its next save is no conflict, and a second conflict
  // on the same day gets a name of its own.
  AddRow(mine.doc.passwordEntries, {{"Description", "again"}});
  mine.doc.SaveToFile(path);
  OtherWriterSaves();
  // Cutting four characters removes ".kvl", so the number goes between the date and the extension.
  EXPECT_EQ(ConflictCopyName(path), copy.substr(0, copy.size() - 4) + "-2.kvl");
  AddRow(mine.doc.passwordEntries, {{"Description", "late"}});
  mine.doc.SaveToFile(path, ChangedOnDisk::KeepOtherVersion);
  // The other writer had opened the file after "again" was saved, so its version holds that entry
  // too, but not "late".
  EXPECT_THAT(Descriptions(copy.substr(0, copy.size() - 4) + "-2.kvl"), ElementsAre("first", "mine", "again", "theirs"));
}

// Program end has nobody to ask: it writes its changes and keeps the other version beside them.
TEST_F(ChangedOnDiskTest, ProgramEndKeepsBothVersions) {
  std::string copy;
  {
    VaultDocument ending;
    // The document reads the file before the other writer saves, which is what makes its final
    // write a conflict.
    ending.OpenFile(path);
    AddRow(ending.passwordEntries, {{"Description", "unsaved"}});
    OtherWriterSaves();
    // Asked while the document is still alive, because its destructor will use up this name.
    copy = ConflictCopyName(path);
  }
  EXPECT_THAT(Descriptions(path), ElementsAre("first", "unsaved"));
  EXPECT_THAT(Descriptions(copy), ElementsAre("first", "theirs"));
}

TEST_F(ChangedOnDiskTest, TouchingOrRemovingTheFileIsNoConflict) {
  // A new modification time with the same content: not changed.
  const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 100, 0}};
  // The access time is left alone and the modification time moves 100 seconds ahead, so only the
  // time can look changed.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  // The save goes through, so a different time by itself must not count as a conflict; the content
  // decides.
  mine.doc.SaveToFile(path);
  // The file gone: the save puts it back.
  AddRow(mine.doc.passwordEntries, {{"Description", "back"}});
  std::filesystem::remove(path);
  // With no file there, no other version could be lost, so even the default mode, which refuses
  // changed files, goes ahead.
  mine.doc.SaveToFile(path);
  EXPECT_THAT(Descriptions(path), ElementsAre("first", "mine", "back"));
}

TEST_F(ChangedOnDiskTest, SameSizeSameTimeOtherContentIsAConflict) {
  // Another writer that keeps size and time (a coarse clock): only the content tells.
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  std::string bytes = ReadFile(path);
  // Flipping one bit of the last byte changes the content but not the size.
  bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 1);
  WriteFile(path, bytes);
  // Writing the file gave it a new time, so the recorded one is put back, to the nanosecond.
  const timespec same[2] = {{0, UTIME_OMIT}, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), same, 0), 0);
  EXPECT_THROW(mine.doc.SaveToFile(path), EFileChanged);
}

// The superuser too: a vault its owner made read-only is refused as the owner would be refused.
TEST(VaultSave, AReadOnlyVaultIsRefusedWithTheSystemsReasonAndStays) {
  ScratchFolder dir;
  const std::string path = dir / "v.kvl";
  Vault vault;
  AddRow(vault.doc.passwordEntries, {{"Description", "kept"}});
  vault.doc.SaveToFile(path);
  // The permission is taken away after the first save, so the vault knows the file and no conflict
  // can be the cause of the refusal.
  ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
  const std::string before = ReadFile(path);
  AddRow(vault.doc.passwordEntries, {{"Description", "refused"}});
  // Agreeing to keep another version must not override the read-only mark, so both modes have to
  // fail in the same way.
  for (const ChangedOnDisk mode : {ChangedOnDisk::Refuse, ChangedOnDisk::KeepOtherVersion}) {
    try {
      vault.doc.SaveToFile(path, mode);
      ADD_FAILURE() << "the save did not refuse";
    } catch (const EFCreateError& e) {
      // For the superuser the system itself would allow the write, so the refusal has to come from
      // looking at the file's mode.
      EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + path + "\". Permission denied");
    }
  }
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(Mode(path), 0400u);
  EXPECT_TRUE(vault.doc.IsModified());
  // No conflict copy, backup or temporary file may remain from either attempt.
  EXPECT_THAT(dir.Names(), ElementsAre(".v.kvl.lock", "v.kvl"));
}

TEST(VaultSave, SavingThroughALinkReplacesTheFileItNamesAndBacksUpBesideIt) {
  namespace fs = std::filesystem;
  ScratchFolder dir;
  fs::create_directory(dir / "real");
  // The target is relative and resolved from the folder of the link, not from the process's
  // current folder.
  fs::create_symlink("real/v.kvl", dir / "v.kvl");
  fs::create_symlink("../v.kvl", dir / "real/loop.kvl");  // a chain back through the first link
  Vault vault;
  AddRow(vault.doc.passwordEntries, {{"Description", "one"}});
  vault.doc.SaveToFile(dir / "v.kvl");  // the link dangles: the file it names is created
  EXPECT_TRUE(fs::is_symlink(dir / "v.kvl"));
  // symlink_status does not follow links, so this proves a real file stands there and not one more
  // link.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "real/v.kvl")));
  const std::string first = ReadFile(dir / "real/v.kvl");

  Vault viaChain;
  // Two links lie between this name and the file: loop.kvl leads to the outer v.kvl, and that
  // leads to real/v.kvl.
  viaChain.doc.OpenFile(dir / "real/loop.kvl");
  AddRow(viaChain.doc.passwordEntries, {{"Description", "two"}});
  viaChain.doc.SaveToFile(dir / "real/loop.kvl");
  // The document keeps the name the user chose, although the bytes went to the file behind it.
  EXPECT_EQ(viaChain.doc.FileName(), dir / "real/loop.kvl");
  EXPECT_TRUE(fs::is_symlink(dir / "real/loop.kvl"));
  EXPECT_THAT(Descriptions(dir / "real/v.kvl"), ElementsAre("one", "two"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "real/v.~kv")));
  // The backup takes the real file's name, v.~kv, and not that of the link, loop.kvl.
  EXPECT_EQ(ReadFile(dir / "real/v.~kv"), first);
  // The folder that holds only the first link gets no lock file, backup or temporary file. Those
  // belong beside the real file.
  EXPECT_THAT(dir.Names(), ElementsAre("real", "v.kvl"));

  // The first link's vault knows the same real file: the chain's save is a change to it.
  AddRow(vault.doc.passwordEntries, {{"Description", "three"}});
  // This vault last wrote the version with "one" alone, while the file now also holds "two".
  EXPECT_THROW(vault.doc.SaveToFile(dir / "v.kvl"), EFileChanged);

  fs::create_symlink("self.kvl", dir / "self.kvl");
  try {
    vault.doc.SaveToFile(dir / "self.kvl");
    ADD_FAILURE() << "a link to itself was saved through";
  } catch (const EFCreateError& e) {
    // Following the links has to end by itself. A link that names itself is reported with the
    // system's own reason.
    EXPECT_THAT(e.what(), HasSubstr("Too many levels of symbolic links"));
  }
}

}  // namespace
}  // namespace kelvane
