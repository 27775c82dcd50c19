// The recovery file: what a vault has not saved, written beside it, protected as the vault is,
// and offered back when the vault is opened again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage/recovery_file.h"
#include "storage/sealed_vault.h"
#include "storage/vault_document.h"
#include "vault_test_support.h"

namespace kelvane {
namespace {

using ::testing::HasSubstr;
using namespace kelvane::testing;

constexpr const char* kSecret = "Unsaved-Secret-7731";

// Answers the recovery question as told and records what it was shown.
class RecordingRecoveryPrompt : public RecoveryPrompt {
 public:
  // Restore unless a test sets another answer, which it must do before Open, because the question
  // comes while the file is being opened.
  RecoveryChoice answer = RecoveryChoice::Restore;
  std::vector<RecoverySummary> offered;
  std::vector<std::string> unreadable;
  RecoveryChoice OfferRecovery(const RecoverySummary& summary) override {
    offered.push_back(summary);
    return answer;
  }
  void RecoveryUnreadable(const std::string& why) override { unreadable.push_back(why); }
};

struct Protection {
  // Becomes part of the test's name in INSTANTIATE_TEST_SUITE_P, so keep it to letters and digits.
  const char* name;
  VaultFormat format;
  const char* password;
};

// The Sealed format has no row without a password, because a vault refuses that format while its
// password is empty.
const Protection kProtections[] = {
    {"SealedVault", VaultFormat::Sealed, "master"},
    {"CompatibleVaultWithPassword", VaultFormat::Compatible, "master"},
    {"CompatibleVaultWithoutPassword", VaultFormat::Compatible, ""},
};

// A vault that answers the password question with password and the recovery question as told.
struct OpeningVault : Vault {
  RecordingRecoveryPrompt recovery;
  OpeningVault(VaultFormat format, const std::string& password) : Vault(format) {
    doc.SetRecoveryPrompt(&recovery);
    prompt.typed = password;
  }
  void Open(const std::string& file) {
    prompt.answers = {true};
    doc.OpenFile(file);
  }
};

// Every row of every table as text, in a stable order: restoring appends the changed rows.
std::vector<std::string> Contents(VaultDocument& doc) {
  std::vector<std::string> all;
  for (LocalDataSet* table : doc.Tables()) {
    // The table's name in front keeps equal rows of two tables apart. Repeated rows stay in the
    // list, so a change restored twice would show as a difference.
    for (std::string& row : Dump(*table)) all.push_back(table->Name + ": " + row);
  }
  std::sort(all.begin(), all.end());
  return all;
}

// One entry changed, one added, one deleted, and a category added.
void ChangeSome(VaultDocument& doc) {
  // On the sample vault this makes two rows added, one changed and one deleted, the counts that
  // the summary is checked for. passwordEntries grows from 2 rows to 3, so a count of 2 later
  // shows that the changes are absent. Edit has to come before the value is set and Post after it,
  // or the row does not take the new password.
  doc.passwordEntries.First();
  doc.passwordEntries.Edit();
  doc.passwordEntries.FieldByName("Password").SetAsString(kSecret);
  doc.passwordEntries.Post();
  AddRow(doc.passwordEntries, {{"Description", "Shop"}, {"Password", "shop-pw"}});
  doc.cardEntries.First();
  doc.cardEntries.Delete();
  AddRow(doc.passwordCategories, {{"ID", "9"}, {"Description", "Games"}, {"Parent", "2"}});
}

void WriteRecovery(VaultDocument& doc) {
  RecoveryFileWrite write(doc.RecoveryFile(), doc.RecoveryBytes());
  write.Commit();
}

class RecoveryFileTest : public ::testing::TestWithParam<Protection> {
 protected:
  void SetUp() override {
    WriteVaultFile(file_, GetParam().password, FillSampleVault, GetParam().format);
  }
  ScratchFolder dir_;
  // Built from dir_, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  const std::string file_ = dir_ / "v.kvl";
};

TEST_P(RecoveryFileTest, RestoringGivesBackEveryUnsavedChangeAsUnsaved) {
  std::vector<std::string> changed;
  {
    OpeningVault vault(GetParam().format, GetParam().password);
    vault.Open(file_);
    ChangeSome(vault.doc);
    WriteRecovery(vault.doc);
    // Taken while the changes are still in the document, so it is the state that the recovery file
    // has to bring back.
    changed = Contents(vault.doc);
    // The first document ends without a save, so the vault's file still lacks the changes. The
    // recovery file outlasts this call, as the second opening is offered it.
    vault.doc.DropChanges();
  }
  OpeningVault vault(GetParam().format, GetParam().password);
  vault.Open(file_);
  ASSERT_EQ(vault.recovery.offered.size(), 1u);
  const RecoverySummary& summary = vault.recovery.offered[0];
  EXPECT_EQ(summary.vaultName, file_);
  EXPECT_EQ(summary.recoveryName, dir_ / ".v.kvl.recovery");
  EXPECT_EQ(summary.added, 2);  // the entry and the category
  EXPECT_EQ(summary.changed, 1);
  EXPECT_EQ(summary.deleted, 1);
  EXPECT_FALSE(summary.vaultChangedSince);
  EXPECT_EQ(Contents(vault.doc), changed);
  // The restored rows are in memory but not yet in the vault's file, so the document must still
  // count as modified.
  EXPECT_TRUE(vault.doc.IsModified());
  EXPECT_TRUE(vault.recovery.unreadable.empty());
}

TEST_P(RecoveryFileTest, TheFileIsOwnerOnlyBesideTheVaultAndHoldsNothingInTheClear) {
  OpeningVault vault(GetParam().format, GetParam().password);
  vault.Open(file_);
  ChangeSome(vault.doc);
  WriteRecovery(vault.doc);
  const std::string recovery = dir_ / ".v.kvl.recovery";
  EXPECT_EQ(vault.doc.RecoveryFile(), recovery);
  EXPECT_EQ(Mode(recovery), 0600u);
  const std::string bytes = ReadFile(recovery);
  // The marker is searched for as well: even a compatible vault with an empty password must not
  // show these texts readably in its recovery file.
  for (const std::string& clear : {std::string(kSecret), std::string("Shop"), std::string(kRecoveryMagic)}) {
    EXPECT_EQ(bytes.find(clear), std::string::npos) << clear;
  }
  // The span borrows the string's characters, so it can be used only while that string lives. A
  // temporary such as ReadFile(file_) lasts to the end of its statement.
  const auto span = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  EXPECT_EQ(IsSealedVault(span(bytes)), GetParam().format == VaultFormat::Sealed);
  if (GetParam().format == VaultFormat::Sealed) {
    // The vault's own key: the same salt and key derivation as the vault file.
    const SealedHeader ours = ReadSealedHeader(span(bytes), recovery);
    const SealedHeader vaults = ReadSealedHeader(span(ReadFile(file_)), file_);
    EXPECT_EQ(ours.salt, vaults.salt);
    EXPECT_EQ(ours.kdf, vaults.kdf);
  }
  vault.doc.DropChanges();
}

TEST_P(RecoveryFileTest, DiscardRemovesTheFileAndKeepLeavesItWithTheVaultAsItsFileHoldsIt) {
  for (const RecoveryChoice choice : {RecoveryChoice::Keep, RecoveryChoice::Discard}) {
    WriteVaultFile(file_, GetParam().password, FillSampleVault, GetParam().format);
    // The Keep round leaves its recovery file behind, and the Discard round has to start without
    // it. In the first round there is nothing to remove, and the call has to accept that.
    RemoveRecoveryFile(dir_ / ".v.kvl.recovery");
    {
      OpeningVault vault(GetParam().format, GetParam().password);
      vault.Open(file_);
      ChangeSome(vault.doc);
      WriteRecovery(vault.doc);
      vault.doc.DropChanges();
    }
    OpeningVault vault(GetParam().format, GetParam().password);
    vault.recovery.answer = choice;
    vault.Open(file_);
    EXPECT_EQ(vault.recovery.offered.size(), 1u);
    EXPECT_FALSE(vault.doc.IsModified());
    EXPECT_EQ(vault.doc.passwordEntries.RecordCount(), 2);
    EXPECT_EQ(FileExists(dir_ / ".v.kvl.recovery"), choice == RecoveryChoice::Keep);
  }
}

INSTANTIATE_TEST_SUITE_P(Protections, RecoveryFileTest, ::testing::ValuesIn(kProtections),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecoveryFile, ChangesRestoreOntoAVaultChangedSinceWithoutDoublingWhatItHoldsAlready) {
  ScratchFolder dir;
  const std::string file = dir / "v.kvl";
  WriteVaultFile(file, "", FillSampleVault);
  {
    OpeningVault vault(VaultFormat::Compatible, "");
    vault.Open(file);
    AddRow(vault.doc.passwordEntries, {{"Description", "Ours"}});
    AddRow(vault.doc.passwordEntries, {{"Description", "Both"}});
    WriteRecovery(vault.doc);
    vault.doc.DropChanges();
  }
  {
    // Another program adds a row, and one the same as ours, and saves.
    Vault other;
    // This opening and its save must leave the recovery file in place, because the next opening is
    // still offered it. The save also alters the vault's file, which is what vaultChangedSince
    // reports below.
    other.doc.OpenFile(file);
    AddRow(other.doc.passwordEntries, {{"Description", "Theirs"}});
    AddRow(other.doc.passwordEntries, {{"Description", "Both"}});
    other.doc.SaveToFile(file);
  }
  OpeningVault vault(VaultFormat::Compatible, "");
  vault.Open(file);
  ASSERT_EQ(vault.recovery.offered.size(), 1u);
  EXPECT_TRUE(vault.recovery.offered[0].vaultChangedSince);
  std::vector<std::string> names;
  for (int p = 0; p < vault.doc.passwordEntries.RecordCount(); ++p) {
    names.emplace_back(
        vault.doc.passwordEntries.ValueAt(p, vault.doc.passwordEntries.FieldByName("Description").Index())
            .AsText());
  }
  // The rows of the saved file come first, then what the recovery adds. "Both" is in the file
  // already and appears once; "Ours" is missing there and is appended. A blind replay would end in
  // Theirs, Both, Ours, Both.
  EXPECT_THAT(names, ::testing::ElementsAre("Bank", "Only a description", "Theirs", "Both", "Ours"));
}

TEST(RecoveryFile, AFileThatCannotBeReadIsReportedAndKeptAndTheVaultOpens) {
  struct Case {
    // Also chooses the password: a text containing the word "password" makes the last opening type
    // "changed" instead of "master". Mind this when adding a case.
    const char* what;
    std::function<void(const std::string& recovery)> spoil;
    const char* said;
  };
  // The cases fail for different reasons: a file cut to 100 bytes is incomplete, 300 letters x are
  // no recovery file at all, and in the last case the recovery file stays intact while the vault
  // moves on to a password it was not sealed with.
  const Case cases[] = {
      {"cut short", [](const std::string& r) { WriteFile(r, ReadFile(r).substr(0, 100)); }, "damaged"},
      {"not a recovery file", [](const std::string& r) { WriteFile(r, std::string(300, 'x')); }, "not a Kelvane recovery file"},
      {"sealed with another password",
       [](const std::string& r) {
         // The vault's file now has another password than the one the changes were sealed with.
         Vault other(VaultFormat::Sealed);
         other.prompt.answers = {true};
         other.prompt.typed = "master";
         other.doc.OpenFile(FolderOf(r) + "/v.kvl");
         other.doc.SetMasterPassword("changed");
         other.doc.SaveToFile(FolderOf(r) + "/v.kvl");
       },
       "another master password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::string file = dir / "v.kvl";
    const std::string recovery = dir / ".v.kvl.recovery";
    WriteVaultFile(file, "master", FillSampleVault, VaultFormat::Sealed);
    {
      OpeningVault vault(VaultFormat::Sealed, "master");
      vault.Open(file);
      ChangeSome(vault.doc);
      WriteRecovery(vault.doc);
      vault.doc.DropChanges();
    }
    c.spoil(recovery);
    // Read after the spoiling, so the comparison at the end shows that the opening moved the file
    // aside without changing a byte.
    const std::string spoiled = ReadFile(recovery);
    OpeningVault vault(VaultFormat::Sealed, std::string(c.what).find("password") != std::string::npos ? "changed" : "master");
    vault.Open(file);
    EXPECT_TRUE(vault.recovery.offered.empty());
    ASSERT_EQ(vault.recovery.unreadable.size(), 1u);
    EXPECT_THAT(vault.recovery.unreadable[0], HasSubstr(c.said));
    const std::vector<std::string> names = dir.Names();
    const auto unread = std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.find("unread") != std::string::npos; });
    ASSERT_NE(unread, names.end());
    const std::string aside = *unread;
    EXPECT_THAT(aside, ::testing::MatchesRegex("\\.v\\.kvl\\.unread-[0-9-]+\\.recovery"));
    EXPECT_THAT(vault.recovery.unreadable[0], HasSubstr("kept as \"" + dir / aside + "\""));
    EXPECT_FALSE(FileExists(recovery));
    EXPECT_EQ(ReadFile(dir / aside), spoiled);
    EXPECT_EQ(vault.doc.passwordEntries.RecordCount(), 2);
    EXPECT_FALSE(vault.doc.IsModified());
  }
}

TEST(RecoveryFile, AVaultWithoutAFileHasNone) {
  Vault vault;
  AddRow(vault.doc.passwordEntries, {{"Description", "New"}});
  // An untitled vault has no file to put a recovery file beside, even with an unsaved row, and
  // says so with an empty name.
  EXPECT_EQ(vault.doc.RecoveryFile(), "");
}

}  // namespace
}  // namespace kelvane
