// Attachments: the references' codec, and their bytes through saves, locks, releases and merges
// of the vault document.
#include "storage/attachments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/errors.h"
#include "storage/vault_document.h"
#include "storage/vault_document_merge.h"
#include "vault_test_support.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;
using namespace kelvane::testing;

// These tests check that attachment references survive as text and that the bytes they name follow
// the vault document. An entry's Attachments field holds a text list of names, sizes and hashes,
// while the document hands out the bytes for a reference. The fixture's tests attach bytes, save,
// and open the file in a second vault, so what they compare comes from the file and not from
// memory. They also cover a released vault, refused changes, a reference without bytes, and a
// merge of two sides that share a saved base.
const std::string kHash(64, 'a');

TEST(AttachmentRefs, RoundTripInOrder) {
  const std::vector<AttachmentRef> refs = {{"zeta.pdf", 12, kHash},
                                           {"Überweisung €.png", 0, std::string(64, '0')}};
  const std::string text = FormatAttachmentRefs(refs);
  EXPECT_EQ(ParseAttachmentRefs(text), refs);
  EXPECT_EQ(FormatAttachmentRefs({}), "");
  EXPECT_TRUE(ParseAttachmentRefs("").empty());
}

TEST(AttachmentRefs, RefusesWhatNamesNoFile) {
  const struct {
    std::string text, why;
  } cases[] = {
      {"{}", "not a list"},
      {R"([{"name": "a", "size": 1}])", "needs a name, a size and a sha256"},
      {R"([{"name": "a", "size": -1, "sha256": ")" + kHash + "\"}]", "needs a name, a size and a sha256"},
      {R"([{"name": "", "size": 1, "sha256": ")" + kHash + "\"}]", "needs a name"},
      {R"([{"name": "a/b", "size": 1, "sha256": ")" + kHash + "\"}]", "'/' or a NUL"},
      {R"([{"name": "a\u0000b", "size": 1, "sha256": ")" + kHash + "\"}]", "'/' or a NUL"},
      {R"([{"name": "a", "size": 1, "sha256": "ABC"}])", "not 64 hex digits"},
      {R"([{"name": "a", "size": 67108865, "sha256": ")" + kHash + "\"}]", "64 MiB"},
      {R"([{"name": "a", "size": 1, "sha256": ")" + kHash + R"("}, {"name": "a", "size": 2, "sha256": ")" +
           kHash + "\"}]",
       "named twice"},
  };
  for (const auto& c : cases) {
    try {
      ParseAttachmentRefs(c.text);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const EConvertError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.why)) << c.text;
    }
  }
}

// Gives every test a fresh vault with the entries Mail at position 0 and Bank at 1, and the card
// Visa. The constructor body runs after the members are initialized, so it can already use vault.
// The order of dir before file matters, because file is built from dir.
class AttachmentsInVault : public ::testing::Test {
 protected:
  AttachmentsInVault() {
    vault.prompt.typed = "Secret";
    vault.doc.SetMasterPassword("Secret");
    for (const char* name : {"Mail", "Bank"}) {
      vault.doc.passwordEntries.Append();
      vault.doc.passwordEntries.FieldByName("Description").SetAsString(name);
      vault.doc.passwordEntries.Post();
    }
    vault.doc.cardEntries.Append();
    vault.doc.cardEntries.FieldByName("Description").SetAsString("Visa");
    vault.doc.cardEntries.Post();
  }
  // The bytes of the attachment name of an entry of table, read from the file anew.
  std::string Reread(LocalDataSet VaultDocument::*table, const std::string& name) {
    // A vault of its own has none of the fixture's bytes in memory, so a match proves that they
    // were in the file. If no row has the name, the failure is recorded here and the caller gets
    // an empty text.
    Vault other(VaultFormat::Format2);
    Open(other);
    for (int p = 0; p < (other.doc.*table).RecordCount(); ++p) {
      for (const AttachmentRef& ref : other.doc.AttachmentsOf(other.doc.*table, p)) {
        if (ref.name == name) return other.doc.AttachmentBytes(ref);
      }
    }
    ADD_FAILURE() << "no attachment " << name;
    return {};
  }
  void Open(Vault& other) {
    // Must be the password the fixture's constructor set, or the file would not open.
    other.prompt.typed = "Secret";
    other.prompt.answers = {true};
    other.doc.OpenFile(file);
  }

  ScratchFolder dir;
  const std::string file = dir / "v.kvl";
  Vault vault{VaultFormat::Format2};
  // The length 6 is needed because the literal starts with a NUL, which would otherwise end it at
  // once. With the 3000 bytes after it the content has 3006 bytes and is not valid UTF-8.
  const std::string binary = std::string("\0\xFF\x01zip", 6) + std::string(3000, '\xFF');
};

TEST_F(AttachmentsInVault, BytesSurviveASaveALockAndARelease) {
  vault.doc.Attach(vault.doc.passwordEntries, 0, "scan.pdf", binary, false);
  vault.doc.Attach(vault.doc.cardEntries, 0, "card.png", "png", false);
  vault.doc.SaveToFile(file);
  EXPECT_TRUE(Reread(&VaultDocument::passwordEntries, "scan.pdf") == binary);
  EXPECT_EQ(Reread(&VaultDocument::cardEntries, "card.png"), "png");

  vault.doc.Lock();
  ASSERT_TRUE(vault.doc.Release());
  // The reference is built from the bytes themselves, so its size and hash are right and the throw
  // comes from the bytes being gone.
  EXPECT_THROW(vault.doc.AttachmentBytes({"scan.pdf", binary.size(), Sha256Hex(binary)}), EDatabaseError)
      << "a released vault keeps no attachment in memory";
  vault.prompt.answers = {true};
  ASSERT_TRUE(vault.doc.ReadReleasedFile());
  const std::vector<AttachmentRef> refs = vault.doc.AttachmentsOf(vault.doc.passwordEntries, 0);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_TRUE(vault.doc.AttachmentBytes(refs[0]) == binary);
  // A save after the read again still holds them.
  vault.doc.Attach(vault.doc.passwordEntries, 1, "other.txt", "x", false);
  vault.doc.SaveToFile(file);
  EXPECT_TRUE(Reread(&VaultDocument::passwordEntries, "scan.pdf") == binary);
}

TEST_F(AttachmentsInVault, RefusesWhatAnEntryCannotHold) {
  vault.doc.Attach(vault.doc.passwordEntries, 0, "a.txt", "one", false);
  // An own copy of the text, to show below that the three refused calls left the field as it was.
  const std::string before(vault.doc.passwordEntries.FieldByName("Attachments").AsString());
  EXPECT_THROW(vault.doc.Attach(vault.doc.passwordEntries, 0, "a.txt", "two", false), EConvertError);
  EXPECT_THROW(vault.doc.Attach(vault.doc.passwordEntries, 0, "a/b", "two", false), EConvertError);
  EXPECT_THROW(vault.doc.Detach(vault.doc.passwordEntries, 0, "nothing.txt"), EConvertError);
  EXPECT_EQ(vault.doc.passwordEntries.FieldByName("Attachments").AsString(), before);
  // With true as the last argument the taken name is replaced instead of refused: one reference
  // remains, and it leads to the new bytes.
  vault.doc.Attach(vault.doc.passwordEntries, 0, "a.txt", "two", true);
  const std::vector<AttachmentRef> refs = vault.doc.AttachmentsOf(vault.doc.passwordEntries, 0);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(vault.doc.AttachmentBytes(refs[0]), "two");
}

TEST_F(AttachmentsInVault, ASaveRefusesAReferenceWithoutItsBytes) {
  // Record numbers start at 1, so this is Mail, which Attach calls position 0. Writing the field
  // directly stores a reference without giving the document its bytes.
  vault.doc.passwordEntries.SetRecNo(1);
  vault.doc.passwordEntries.Edit();
  vault.doc.passwordEntries.FieldByName("Attachments")
      .SetAsString(FormatAttachmentRefs({{"lost.pdf", 3, kHash}}));
  vault.doc.passwordEntries.Post();
  try {
    vault.doc.SaveToFile(file);
    ADD_FAILURE() << "saved";
  } catch (const EWriteError& e) {
    EXPECT_THAT(e.what(), HasSubstr("whose bytes are not in the vault"));
  }
  // The refused save must not leave a file behind, not even a partial one.
  EXPECT_FALSE(FileExists(file));
  vault.doc.DropChanges();
}

TEST_F(AttachmentsInVault, AMergeKeepsTheFilesOfBothSides) {
  vault.doc.SaveToFile(file);
  // Both vaults open the same saved file, so base is the common state from which the two sides
  // then differ: theirs changes Bank, ours changes Mail.
  Vault base(VaultFormat::Format2), theirs(VaultFormat::Format2);
  Open(base);
  Open(theirs);
  theirs.doc.Attach(theirs.doc.passwordEntries, 1, "theirs.bin", binary, false);
  vault.doc.Attach(vault.doc.passwordEntries, 0, "ours.txt", "ours", false);
  MergeIntoVault(vault.doc, theirs.doc, &base.doc);
  vault.doc.SaveToFile(file);
  EXPECT_EQ(Reread(&VaultDocument::passwordEntries, "ours.txt"), "ours");
  EXPECT_TRUE(Reread(&VaultDocument::passwordEntries, "theirs.bin") == binary);
  theirs.doc.DropChanges();
}

}  // namespace
}  // namespace kelvane
