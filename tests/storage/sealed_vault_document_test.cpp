// The vault document with sealed files: which format a save writes, opening with the right and
// wrong passwords, the kept key, damage, and the backup rule when protection grows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage/errors.h"
#include "storage/sealed_vault.h"
#include "storage/table_packet.h"
#include "storage/vault_document.h"
#include "vault_test_support.h"

namespace kelvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace kelvane::testing;

// New vaults in these tests are sealed unless keepCompatible is set.
// The format of new vaults: format 2 unless they are kept compatible.
VaultFormat NewFormat(bool keepCompatible = false) {
  return keepCompatible ? VaultFormat::Compatible : VaultFormat::Format2;
}

// Opens file in vault, typing password when it is asked for.
void OpenTyping(Vault& vault, const std::string& file, const std::string& password) {
  vault.prompt.answers = {true};
  vault.prompt.typed = password;
  vault.doc.OpenFile(file);
}

// Copies nothing: the view is valid only while text lives. Bytes(ReadFile(file)) is good for the
// one statement it stands in, so keep the string in a variable when the view is needed longer.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool IsSealedFile(const std::string& file) { return IsSealedVault(Bytes(ReadFile(file))); }

// The salt starts at byte 32 of the file. It changes when a new password brings a new key, which
// lets a test see from the file alone whether a save kept the old one.
std::string SaltOf(const std::string& file) { return ReadFile(file).substr(32, kSealedSaltSize); }

// Writes a sample vault with password (none when empty) in format.
void WriteVault(const std::string& file, const std::string& password, VaultFormat format) {
  Vault writer(NewFormat(format == VaultFormat::Compatible));
  FillSampleVault(writer.doc);
  writer.doc.SetMasterPassword(password);
  // Comes after SetMasterPassword, because a vault without a password refuses the Sealed format.
  // The other two formats need no such call: they come from the format given to the constructor.
  if (format == VaultFormat::Sealed) writer.doc.SetSaveFormat(format);
  writer.doc.SaveToFile(file);
}

TEST(SealedVaultDocument, TheFormatOfASaveFollowsThePasswordTheSettingAndTheFile) {
  using enum VaultFormat;
  struct Case {
    const char* what;
    const char* filePassword;  // nullptr: a new vault, no file read
    VaultFormat fileFormat;
    bool keepNewVaultsCompatible;
    std::function<void(VaultDocument&)> change;
    VaultFormat expected;
  };
  const auto none = [](VaultDocument&) {};
  const auto setPassword = [](VaultDocument& d) { d.SetMasterPassword("new"); };
  const auto addEmoji = [](VaultDocument& d) {
    AddRow(d.passwordEntries, {{"Description", "Keys \U0001F511"}});
  };
  // On an ordinary save a file keeps its format, whatever new vaults use. A compatible file goes
  // to format 2 when it gets its first password or a text it cannot hold, such as an emoji or 61
  // characters in Description; changing an existing password leaves it compatible. A format-1 file
  // goes to format 2 when its password is changed or removed, or when it gets such a text. A call
  // of SetSaveFormat overrides the file's own format.
  const Case cases[] = {
      {"new vault without password", nullptr, Format2, false, none, Format2},
      {"new vault without password, kept compatible", nullptr, Format2, true, none, Compatible},
      {"new vault with password", nullptr, Format2, false, setPassword, Format2},
      {"new vault with password, kept compatible", nullptr, Format2, true, setPassword, Compatible},
      {"compatible file without password", "", Compatible, false, none, Compatible},
      {"compatible file with password", "old", Compatible, false, none, Compatible},
      {"compatible file with password, password changed", "old", Compatible, false, setPassword, Compatible},
      {"compatible file gets its first password", "", Compatible, false, setPassword, Format2},
      {"compatible file gets a text Windows-1252 lacks", "old", Compatible, false, addEmoji, Format2},
      {"compatible file gets a text past its width", "old", Compatible, false,
       [](VaultDocument& d) {
         AddRow(d.passwordEntries, {{"Description", std::string(61, 'd')}});
       },
       Format2},
      {"format-1 sealed file", "old", Sealed, false, none, Sealed},
      {"format-1 sealed file, new vaults kept compatible", "old", Sealed, true, none, Sealed},
      {"format-1 sealed file, password changed", "old", Sealed, false, setPassword, Format2},
      {"format-1 sealed file gets a text Windows-1252 lacks", "old", Sealed, false, addEmoji, Format2},
      {"format-1 sealed file loses its password", "old", Sealed, false,
       [](VaultDocument& d) { d.SetMasterPassword(""); }, Format2},
      {"format-2 file, new vaults kept compatible", "old", Format2, true, none, Format2},
      {"format-2 file without password", "", Format2, false, none, Format2},
      {"compatible file sealed on request", "old", Compatible, false,
       [](VaultDocument& d) { d.SetSaveFormat(VaultFormat::Sealed); }, Sealed},
      {"format-1 sealed file made compatible on request", "old", Sealed, false,
       [](VaultDocument& d) { d.SetSaveFormat(VaultFormat::Compatible); }, Compatible},
      {"format-2 file made compatible on request", "old", Format2, false,
       [](VaultDocument& d) { d.SetSaveFormat(VaultFormat::Compatible); }, Compatible},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    const std::string file = dir / "v.kvl";
    Vault vault(NewFormat(c.keepNewVaultsCompatible));
    if (c.filePassword) {
      WriteVault(file, c.filePassword, c.fileFormat);
      // IsSealedFile is true for format 1 and format 2 alike, so FileFormat after the opening has
      // to settle which of the two was written.
      ASSERT_EQ(IsSealedFile(file), c.fileFormat != Compatible) << c.what;
      OpenTyping(vault, file, c.filePassword);
      ASSERT_EQ(vault.doc.FileFormat(), c.fileFormat) << c.what;
    }
    c.change(vault.doc);
    // A short plain text that fits each format, so it gives the save something to write without
    // influencing which format is chosen.
    AddRow(vault.doc.passwordEntries, {{"Description", "added"}});
    // SaveFormat is asked before the save and must already foresee the result. The file, the
    // document and a fresh reader are then held against the same value.
    EXPECT_EQ(vault.doc.SaveFormat(), c.expected) << c.what;
    vault.doc.SaveToFile(file);
    EXPECT_EQ(IsSealedFile(file), c.expected != Compatible) << c.what;
    EXPECT_EQ(vault.doc.FileFormat(), c.expected) << c.what;
    Vault reader;
    OpenTyping(reader, file, vault.doc.MasterPassword());
    EXPECT_EQ(reader.doc.FileFormat(), c.expected) << c.what;
    EXPECT_EQ(Dump(reader.doc.passwordEntries), Dump(vault.doc.passwordEntries)) << c.what;
  }
}

TEST(SealedVaultDocument, SealingAVaultWithoutPasswordIsRefused) {
  Vault vault(NewFormat());
  EXPECT_THROW(vault.doc.SetSaveFormat(VaultFormat::Sealed), Exception);
  EXPECT_EQ(vault.doc.SaveFormat(), VaultFormat::Format2) << "format 2 with the empty password";
}

// Format 1: the older rule, a-z = A-Z.
TEST(SealedVaultDocument, OpensWithThePasswordInAnyLetterCaseAndHoldsNoPassword) {
  ScratchFolder dir;
  const std::string file = dir / "v.kvl";
  Vault writer(NewFormat());
  FillSampleVault(writer.doc);
  writer.doc.SetMasterPassword("Open Sesame \u00E9");
  writer.doc.SetSaveFormat(VaultFormat::Sealed);
  writer.doc.SaveToFile(file);
  ASSERT_TRUE(IsSealedFile(file));

  // The second spelling differs in the letters a to z alone. The accented letter is the same in
  // both, because accented letters are not folded.
  for (const char* typed : {"Open Sesame \u00E9", "OPEN sesame \u00E9"}) {
    Vault reader(NewFormat());
    OpenTyping(reader, file, typed);
    EXPECT_TRUE(reader.messages.errors.empty() && reader.messages.exceptions.empty()) << typed;
    EXPECT_EQ(reader.doc.MasterPassword(), typed);
    EXPECT_TRUE(reader.doc.IsLocked()) << "opening a protected file engages the lock";
    EXPECT_EQ(reader.doc.FileFormat(), VaultFormat::Sealed);
    EXPECT_EQ(reader.doc.SealedKdf(), kCheapKdf);
    EXPECT_FALSE(reader.doc.IsModified());
    for (std::size_t t = 0; t < 4; ++t) {
      EXPECT_EQ(Dump(*reader.doc.Tables()[t]), Dump(*writer.doc.Tables()[t])) << typed;
    }
  }
  // What the reference reader deciphers is the four tables alone: no password slot before them.
  const std::string bytes = ReadFile(file);
  const OpenedSealedVault opened = OpenSealedVaultWithPassword(Bytes(bytes), "Open Sesame \u00E9", file);
  // Guards the subspan below, which takes bytes 4 to 7. The first table's magic stands right after
  // four bytes, and a password stored ahead of the tables would push it further back.
  ASSERT_GT(opened.plaintext.size(), 8u);
  EXPECT_TRUE(StartsWithPacketMagic(std::span(opened.plaintext).subspan(4, 4)));
}

TEST(SealedVaultDocument, TheKeyIsDerivedOncePerPasswordAndAgainAfterALock) {
  ScratchFolder dir;
  const std::string file = dir / "v.kvl";
  WriteVault(file, "pw", VaultFormat::Format2);
  const std::string firstSalt = SaltOf(file);

  Vault vault(NewFormat());
  // The counter belongs to the class and not to this vault, so the checks work with the difference
  // from a reading taken just before.
  std::uint64_t before = SealedVaultKey::DerivationCount();
  OpenTyping(vault, file, "pw");
  EXPECT_EQ(SealedVaultKey::DerivationCount() - before, 1u) << "the open derives the key";

  struct Step {
    const char* what;
    std::function<void()> act;
    // Derivations during SaveToFile alone, because the counter is read after act has run. Work
    // that Unlock does itself is therefore not in this number, and the step after Unlock expects
    // 0.
    std::uint64_t derivations;
    bool sameSalt;
  };
  // After Lock the kept key is gone, so the save derives it again from the same salt: one
  // derivation, salt unchanged. A new password needs a new key and brings a new salt, hence one
  // derivation and false. The save after that reuses the new key. The steps work on one vault and
  // build on each other, so their order matters.
  const Step steps[] = {
      {"a save with the kept key", [] {}, 0, true},
      {"a save after Lock", [&] { vault.doc.Lock(); }, 1, true},
      {"a save after Unlock, key derived again", [&] { vault.doc.Unlock(); }, 0, true},
      {"a save after a new password", [&] { vault.doc.SetMasterPassword("other"); }, 1, false},
      {"the next save", [] {}, 0, true},
  };
  std::string salt = firstSalt;
  for (const Step& step : steps) {
    step.act();
    // Gives the save something to write and adds one row per step: the sample's 2 rows and the 5
    // steps make the 7 counted at the end.
    AddRow(vault.doc.passwordEntries, {{"Description", step.what}});
    before = SealedVaultKey::DerivationCount();
    vault.doc.SaveToFile(file);
    EXPECT_EQ(SealedVaultKey::DerivationCount() - before, step.derivations) << step.what;
    EXPECT_EQ(SaltOf(file) == salt, step.sameSalt) << step.what;
    salt = SaltOf(file);
  }
  Vault reader(NewFormat());
  OpenTyping(reader, file, "other");
  EXPECT_EQ(reader.doc.passwordEntries.RecordCount(), 2 + 5);
}

// A document busy with another vault, to show that a refused file changes nothing.
void MakeBusy(Vault& vault) {
  vault.doc.SetMasterPassword("Before");
  vault.doc.Unlock();
  AddRow(vault.doc.passwordEntries, {{"Description", "unsaved"}});
}

TEST(SealedVaultDocument, WrongPasswordsAndDamageAreRefusedAndToldApartWhereTheyCanBe) {
  ScratchFolder dir;
  const std::string good = dir / "good.kvl";
  {
    // Large enough for three chunks.
    Vault writer(NewFormat());
    writer.doc.SetMasterPassword("pw");
    // 600 rows with notes of 300 characters hold at least 180000 characters. The cases below need
    // two full chunks and a third after them, and the ASSERT on the size stops the test if the
    // chunks ever outgrow this vault.
    for (int i = 0; i < 600; ++i)
      AddRow(writer.doc.passwordEntries,
             {{"Description", std::to_string(i)}, {"Notes", std::string(300, 'n')}});
    writer.doc.SaveToFile(good);
  }
  const std::string whole = ReadFile(good);
  ASSERT_GT(whole.size(), kSealedHeaderSize + 2 * (kSealedChunkSize + kSealedChunkOverhead));
  const auto changed = [&](std::size_t at) {
    std::string bytes = whole;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<bool> answer;  // true: "pw" typed once; nullopt: three tries of wrongTyped
    std::string wrongTyped;
    std::uint64_t derivations;
    std::string failure;  // empty: three refused tries, reported as kInvalidPasswordOrDamaged
  };
  // What can be told apart depends on how far reading gets. The first chunk tests the password, so
  // damage to it or to the salt looks like a wrong password although "pw" is right, and the three
  // tries cost three derivations. Once that chunk opens, the password is proven and a later fault
  // is reported as damage after one derivation. A cut at a chunk boundary leaves two intact
  // chunks, so the missing final one is its sole sign. Bad header fields are refused without a
  // derivation.
  const Case cases[] = {
      {"three wrong passwords", whole, std::nullopt, "PW!", 3, ""},
      {"a salt byte changed", changed(40), std::nullopt, "pw", 3, ""},
      {"a first-chunk byte changed", changed(kSealedHeaderSize + 100), std::nullopt, "pw", 3, ""},
      {"a later chunk changed", changed(whole.size() - 10), true, "", 1, "fails its integrity check"},
      {"cut inside the last chunk", whole.substr(0, whole.size() - 5), true, "", 1,
       "fails its integrity check"},
      {"cut at a chunk boundary",
       whole.substr(0, kSealedHeaderSize + 2 * (kSealedChunkSize + kSealedChunkOverhead)), true, "", 1,
       "without its final chunk"},
      {"version 3",
       [&] {
         // Byte 15 holds the version. 3 lies past the two sealed formats, and the file is refused
         // before a password is asked for.
         std::string b = whole;
         b[15] = 3;
         return b;
       }(),
       std::nullopt, "", 0, "has format version 3"},
      {"key derivation 1",
       [&] {
         std::string b = whole;
         b[16] = 1;
         return b;
       }(),
       std::nullopt, "", 0, "names key derivation 1"},
      {"a hostile memory limit",
       [&] {
         // Byte 31 belongs to the memory figure of the key derivation. Setting it to 1 makes that
         // figure more than is accepted, and the check comes before the derivation, so none is
         // started with it.
         std::string b = whole;
         b[31] = 1;
         return b;
       }(),
       std::nullopt, "", 0, "bytes of key derivation memory"},
  };
  for (const Case& c : cases) {
    const std::string file = dir / "bad.kvl";
    WriteFile(file, c.bytes);
    Vault vault(NewFormat());
    MakeBusy(vault);
    if (c.derivations > 0) vault.prompt.answers = {c.answer};
    vault.prompt.typed = "pw";
    vault.prompt.wrongTyped = c.wrongTyped;
    const std::uint64_t before = SealedVaultKey::DerivationCount();
    // The two kinds of failure end differently. Three refused passwords give one message and a new
    // untitled vault, so the busy one is gone. A file that cannot be read throws EFOpenError and
    // leaves the busy one with its row and its password.
    if (c.failure.empty()) {
      vault.doc.OpenFile(file);
      EXPECT_THAT(vault.messages.errors, ElementsAre(kInvalidPasswordOrDamaged)) << c.what;
      EXPECT_EQ(vault.doc.passwordEntries.RecordCount(), 0) << c.what << ": a new, empty vault";
      EXPECT_EQ(vault.doc.FileName(), kUntitled) << c.what;
    } else {
      try {
        vault.doc.OpenFile(file);
        ADD_FAILURE() << c.what << ": no failure";
      } catch (const EFOpenError& e) {
        EXPECT_THAT(e.what(), HasSubstr(c.failure)) << c.what;
        EXPECT_THAT(e.what(), HasSubstr(file)) << c.what;
      }
      EXPECT_TRUE(vault.messages.errors.empty()) << c.what;
      EXPECT_EQ(vault.doc.passwordEntries.RecordCount(), 1) << c.what << ": the vault stays as it was";
      EXPECT_EQ(vault.doc.MasterPassword(), "Before") << c.what;
      EXPECT_EQ(vault.prompt.asked.size(), c.derivations > 0 ? 1u : 0u) << c.what;
    }
    EXPECT_EQ(SealedVaultKey::DerivationCount() - before, c.derivations) << c.what;
  }
}

TEST(SealedVaultDocument, TheBackupIsWrittenAnewWhenTheVaultIsBetterProtected) {
  struct Case {
    const char* what;
    const char* password;  // of the file as first written
    VaultFormat format;    // of the first file; compatible: the setting for the later saves too
    std::function<void(VaultDocument&)> change;
    bool renewed;          // else the backup stays the first version
  };
  // A backup is renewed when the old one would be the weaker copy: it has no password, the former
  // password or an older format. After a removed password it is the other way round, the backup
  // being the better protected of the two, so it stays.
  const Case cases[] = {
      {"an ordinary save of a format-2 vault", "pw", VaultFormat::Format2, [](VaultDocument&) {}, false},
      {"an ordinary save of a format-1 sealed vault", "pw", VaultFormat::Sealed, [](VaultDocument&) {},
       false},
      {"an ordinary save of a compatible vault", "", VaultFormat::Compatible, [](VaultDocument&) {}, false},
      {"a first password, which seals", "", VaultFormat::Format2,
       [](VaultDocument& d) { d.SetMasterPassword("pw"); }, true},
      {"a first password, kept compatible", "", VaultFormat::Compatible,
       [](VaultDocument& d) { d.SetMasterPassword("pw"); }, true},
      {"a changed password of a format-2 vault", "pw", VaultFormat::Format2,
       [](VaultDocument& d) { d.SetMasterPassword("new"); }, true},
      {"a format-1 sealed vault moved to format 2", "pw", VaultFormat::Sealed,
       [](VaultDocument& d) { d.SetSaveFormat(VaultFormat::Format2); }, true},
      {"a compatible vault sealed", "pw", VaultFormat::Compatible,
       [](VaultDocument& d) { d.SetSaveFormat(VaultFormat::Sealed); }, true},
      {"a password removed", "pw", VaultFormat::Format2, [](VaultDocument& d) { d.SetMasterPassword(""); },
       false},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    const std::string file = dir / "v.kvl", backup = dir / "v.~kv";
    WriteVault(file, c.password, c.format);
    Vault vault(NewFormat(c.format == VaultFormat::Compatible));
    OpenTyping(vault, file, c.password);
    // When WriteVault saved there was no earlier file to keep. This second save is the one that
    // puts the first version into the backup.
    vault.doc.SaveToFile(file);
    const std::string first = ReadFile(backup);
    ASSERT_FALSE(first.empty()) << c.what << ": the first version is the backup";

    c.change(vault.doc);
    AddRow(vault.doc.passwordEntries, {{"Description", "after"}});
    vault.doc.SaveToFile(file);
    // Renewed means a copy of the file just saved, not of the version before it: that version
    // would still open with the former password, or with none.
    EXPECT_EQ(ReadFile(backup), c.renewed ? ReadFile(file) : first) << c.what;
    EXPECT_EQ(Mode(backup), 0600u) << c.what;
    EXPECT_THAT(dir.Names(), ElementsAre(".v.kvl.lock", "v.kvl", "v.~kv")) << c.what << ": no temporary file left";
  }
}

// What a format-2 reader refuses is never written: a text that is not UTF-8 (which only a
// caller that skipped the checks of the boxes and commands can put there) fails the save, and
// the file stays as it was.
TEST(SealedVaultDocument, AFormat2SaveRefusesATextThatIsNotUtf8AndKeepsTheFile) {
  ScratchFolder dir;
  const std::string file = dir / "v.kvl";
  WriteVault(file, "pw", VaultFormat::Format2);
  const std::string before = ReadFile(file);
  Vault vault;
  OpenTyping(vault, file, "pw");
  // In UTF-8 the byte E9 announces a three-byte character, and nothing follows it here. AddRow
  // takes the text unchecked, so it is the save that refuses it.
  AddRow(vault.doc.passwordEntries, {{"Description", "Caf\xE9"}});
  try {
    vault.doc.SaveToFile(file);
    ADD_FAILURE() << "saved";
  } catch (const EWriteError& e) {
    EXPECT_THAT(e.what(), HasSubstr("\"Description\" of a password entry: its text is not UTF-8"));
  }
  EXPECT_EQ(ReadFile(file), before);
  // The document still counts as modified, so a failed save does not pass for a finished one and
  // the row can be corrected and saved again.
  EXPECT_TRUE(vault.doc.IsModified());
}

// What only format 2 keeps survives its files, keeps an older file from being written unless the
// loss is accepted, and costs an older file nothing while it is empty.
TEST(SealedVaultDocument, Format2FieldsStayInFormat2AndAreListedAsLostByTheOlderFormats) {
  ScratchFolder dir;
  const std::string file = dir / "v.kvl";
  WriteVault(file, "pw", VaultFormat::Compatible);
  const std::string compatible = ReadFile(file);
  {
    Vault vault;
    OpenTyping(vault, file, "pw");
    ASSERT_NE(vault.doc.cardEntries.FindField("CardHolder"), nullptr)
        << "an older file's tables get the fields";
    vault.doc.SaveToFile(file);
    EXPECT_EQ(ReadFile(file), compatible) << "empty, they change no byte";
    AddRow(vault.doc.cardEntries,
           {{"Description", "Visa"}, {"CardHolder", "Анна Ли"}, {"SecurityCode", "123"}});
    AddRow(vault.doc.passwordEntries,
           {{"Description", "Mail"}, {"Tags", "work\r\nmail"}, {"Expires", "2030-01-31"}});
    // The list goes by table and not by the order of entry: the card was added first but comes
    // after the password entry. Asking for the losses does not stop the save that follows, which
    // moves to format 2 by itself and keeps these fields.
    EXPECT_THAT(vault.doc.OldFormatLosses(VaultFormat::Compatible),
                ElementsAre("password entry \"Mail\": Tags is kept only in vault format 2",
                            "password entry \"Mail\": Expires is kept only in vault format 2",
                            "card entry \"Visa\": CardHolder is kept only in vault format 2",
                            "card entry \"Visa\": SecurityCode is kept only in vault format 2"));
    vault.doc.SaveToFile(file);
  }
  // The zero byte is added as a string of its own, because a literal with a zero inside would end
  // there when turned into a std::string. The name and the zero make 15 bytes, so the version
  // stands at index 15.
  ASSERT_EQ(ReadFile(file).substr(0, kSealedMagicSize - 1), "KELVANE-SEALED" + std::string(1, '\0'));
  EXPECT_EQ(ReadFile(file)[kSealedMagicSize - 1], kFormat2Version) << "a vault that came to hold more";
  Vault reread;
  OpenTyping(reread, file, "pw");
  reread.doc.cardEntries.Last();
  EXPECT_EQ(reread.doc.cardEntries.FieldByName("CardHolder").AsString(), "Анна Ли");
  EXPECT_EQ(reread.doc.cardEntries.FieldByName("SecurityCode").AsString(), "123");
  reread.doc.passwordEntries.Last();
  EXPECT_EQ(reread.doc.passwordEntries.FieldByName("Tags").AsString(), "work\r\nmail");
  EXPECT_EQ(reread.doc.passwordEntries.FieldByName("Expires").AsString(), "2030-01-31");
}

}  // namespace
}  // namespace kelvane
