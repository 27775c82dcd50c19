// Merging vault files into an open vault document: the edits land in its tables as changes that
// can be saved or taken back, in either file format.
#include "storage/vault_document_merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vault_test_support.h"

namespace kelvane {
namespace {

using namespace kelvane::testing;
using ::testing::HasSubstr;

// Three vaults opened from one file stand for the two sides of a merge and their common origin. A
// test edits ours or theirs and leaves base as it was read.
class DocumentMerge : public ::testing::TestWithParam<VaultFormat> {
 protected:
  // The sample is written once and then opened three times, so the vaults start with equal rows
  // and the same password. Any difference a merge finds comes from the test itself.
  void SetUp() override {
    WriteVaultFile(dir / "v.kvl", "Secret", FillSampleVault, GetParam());
    for (Vault* v : {&base, &ours, &theirs}) Open(*v, dir / "v.kvl");
  }
  // The answer and the typed password must be in place before the file is opened and unlocked, for
  // the prompt takes them from there.
  static void Open(Vault& vault, const std::string& file, const std::string& password = "Secret") {
    vault.prompt.answers = {true};
    vault.prompt.typed = password;
    vault.doc.OpenFile(file);
    vault.doc.Unlock();
  }

  // Declared before the vaults and so destroyed after them: the folder outlasts everything opened
  // from it.
  ScratchFolder dir;
  Vault base{GetParam()}, ours{GetParam()}, theirs{GetParam()};
};

// The password entries as "Description/Password/Category" texts.
std::vector<std::string> Entries(ClientDataSet& table) {
  // Rows are collected by position and sorted at the end, so comparisons do not depend on the
  // order in which a merge leaves them.
  std::vector<std::string> rows;
  for (int p = 0; p < table.RecordCount(); ++p) {
    rows.push_back(std::string(table.ValueAt(p, table.FieldByName("Description").Index()).AsText()) + "/" +
                   std::string(table.ValueAt(p, table.FieldByName("Password").Index()).AsText()) + "/" +
                   std::to_string(table.ValueAt(p, table.FieldByName("Category").Index()).AsInteger()));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_P(DocumentMerge, EditsOfBothSidesLandAsChangesThatSaveAndUndo) {
  // Ours gains an entry, theirs changes one and deletes another. No row is touched on both sides,
  // so nothing here conflicts.
  test::AddRow(ours.doc.passwordEntries, {{"Description", "Ours"}, {"Password", "o"}, {"Category", "2"}});
  ASSERT_TRUE(theirs.doc.passwordEntries.Locate("Description", FieldValue::Text("Bank")));
  theirs.doc.passwordEntries.Edit();
  theirs.doc.passwordEntries.FieldByName("Password").SetAsString("changed");
  theirs.doc.passwordEntries.Post();
  ASSERT_TRUE(theirs.doc.passwordEntries.Locate("Description", FieldValue::Text("Only a description")));
  theirs.doc.passwordEntries.Delete();
  ours.doc.passwordEntries.MergeChangeLog();  // as if saved: only the merge leaves changes

  const std::vector<std::string> before = Entries(ours.doc.passwordEntries);
  const VaultMerge merge = MergeIntoVault(ours.doc, theirs.doc, &base.doc);
  EXPECT_EQ(Entries(ours.doc.passwordEntries), (std::vector<std::string>{"Bank/changed/2", "Ours/o/2"}));
  // Added, changed and deleted, as seen from ours. The entry "Ours" is not counted, since it was
  // here before the merge.
  EXPECT_EQ(merge.Counts(), (MergeCounts{0, 1, 1})) << "the changed Bank, the deleted entry";
  EXPECT_TRUE(ours.doc.IsModified());

  // Taken back whole, as any unsaved change.
  ours.doc.DropChanges();
  // "Ours" survives the undo only because its insertion was folded into the table before the
  // merge.
  EXPECT_EQ(Entries(ours.doc.passwordEntries), before);

  // Dropping the changes brought ours back to its state before the merge, so the same merge can
  // run again and be saved this time.
  MergeIntoVault(ours.doc, theirs.doc, &base.doc);
  // Refuse lets the save through only while the file is as ours last read it, which holds because
  // theirs was never saved.
  ours.doc.SaveToFile(dir / "v.kvl", ChangedOnDisk::Refuse);
  Vault reread{GetParam()};
  Open(reread, dir / "v.kvl");
  EXPECT_EQ(reread.doc.FileFormat(), GetParam());
  EXPECT_EQ(Entries(reread.doc.passwordEntries), (std::vector<std::string>{"Bank/changed/2", "Ours/o/2"}));
}

TEST_P(DocumentMerge, AnUndecidedPasswordIsOursUnlessTheirsIsChosenAndALockedVaultStaysLocked) {
  theirs.doc.SetMasterPassword("Newer");
  // Without a base nobody can tell which side changed the password. The result says so, and by
  // default ours stays.
  EXPECT_EQ(MergeIntoVault(ours.doc, theirs.doc, nullptr).password, PasswordOutcome::Undecided);
  EXPECT_EQ(ours.doc.MasterPassword(), "Secret");
  ours.doc.Lock();
  const VaultMerge merge = MergeIntoVault(ours.doc, theirs.doc, nullptr, UndecidedPassword::TakeTheirs);
  // The outcome still reports that it was undecided, even though the caller's choice has been
  // applied.
  EXPECT_EQ(merge.password, PasswordOutcome::Undecided);
  EXPECT_EQ(ours.doc.MasterPassword(), "Newer");
  EXPECT_TRUE(ours.doc.IsLocked());
  EXPECT_EQ(merge.Counts(), MergeCounts{}) << "two equal copies merge to the same rows";

  ours.doc.Unlock();
  ours.doc.SaveToFile(dir / "v.kvl");
  Vault reread{GetParam()};
  // Opening with the new password shows that the choice reached the file and not just memory.
  Open(reread, dir / "v.kvl", "Newer");
  EXPECT_EQ(reread.doc.MasterPassword(), "Newer");
}

TEST_P(DocumentMerge, TablesOfAnotherStructureAreRefusedAndNothingChanges) {
  LocalDataSet& entries = theirs.doc.passwordEntries;
  // Notes is the last field. With it gone, the new row below has no place in ours, and the merge
  // has to refuse instead of dropping anything.
  entries.FieldItems().Delete(entries.FieldItems().Count() - 1);  // no Notes
  entries.Restructure();
  test::AddRow(entries, {{"Description", "Lost?"}});
  // Gives theirs a file name of its own, so the message can be checked for naming the right file.
  theirs.doc.SetFileName("other.kvl");
  try {
    MergeIntoVault(ours.doc, theirs.doc, nullptr);
    FAIL() << "merged tables of different fields";
  } catch (const Exception& refused) {
    EXPECT_THAT(refused.what(), HasSubstr("other.kvl"));
    EXPECT_THAT(refused.what(), HasSubstr("password entries"));
  }
  // The structure has to be checked before the first row is moved, or ours would count as modified
  // here.
  EXPECT_FALSE(ours.doc.IsModified());
}

// Another program (another machine's sync) writes the vault file: a new entry, or a new password.
void ChangeFileElsewhere(const std::string& file, VaultFormat format, const std::string& entry,
                         const std::string& password = "Secret", const std::string& newPassword = "") {
  // A separate vault, gone when the function returns; what reaches the test's vaults is the file
  // alone.
  Vault other{format};
  other.prompt.answers = {true};
  other.prompt.typed = password;
  other.doc.OpenFile(file);
  other.doc.Unlock();
  test::AddRow(other.doc.passwordEntries, {{"Description", entry}, {"Password", "x"}, {"Category", "0"}});
  // An empty newPassword means that the password is kept, so this helper cannot take one off a
  // file.
  if (!newPassword.empty()) other.doc.SetMasterPassword(newPassword);
  other.doc.SaveToFile(file);
}

TEST_P(DocumentMerge, AnUnmodifiedVaultTakesTheFileQuietlyAndStaysUnmodified) {
  EXPECT_EQ(ours.doc.MergeFileChanges(), std::nullopt) << "the file is unchanged";
  ChangeFileElsewhere(dir / "v.kvl", GetParam(), "Elsewhere");
  ASSERT_TRUE(ours.doc.FileChangedOnDisk());
  const std::optional<VaultMerge> merge = ours.doc.MergeFileChanges();
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->Counts(), (MergeCounts{1, 0, 0}));
  // Ours had no edits of its own, so after the merge it equals the file and there is nothing to
  // save.
  EXPECT_FALSE(ours.doc.IsModified());
  EXPECT_FALSE(ours.doc.FileChangedOnDisk());
  EXPECT_THAT(Entries(ours.doc.passwordEntries), ::testing::Contains("Elsewhere/x/0"));
  // The file is read with the password the vault already has.
  EXPECT_EQ(ours.prompt.asked.size(), 1u) << "no question beyond the one of the first opening";

  // The next change here is saved over the merged file without a conflict.
  test::AddRow(ours.doc.passwordEntries, {{"Description", "Here"}});
  // The merge must also take note of the file's new state; otherwise this save would meet the
  // change made elsewhere and refuse.
  EXPECT_NO_THROW(ours.doc.SaveToFile(dir / "v.kvl"));
}

TEST_P(DocumentMerge, UnsavedEditsAreMergedWithTheFileAndStayUnsaved) {
  test::AddRow(ours.doc.passwordEntries, {{"Description", "Here"}, {"Password", "h"}, {"Category", "0"}});
  ChangeFileElsewhere(dir / "v.kvl", GetParam(), "Elsewhere");
  const std::optional<VaultMerge> merge = ours.doc.MergeFileChanges();
  ASSERT_TRUE(merge);
  // Only the entry from the file counts as added; "Here" was in ours already.
  EXPECT_EQ(merge->Counts(), (MergeCounts{1, 0, 0}));
  EXPECT_TRUE(ours.doc.IsModified());
  ours.doc.SaveToFile(dir / "v.kvl");  // no conflict: the file's content is the base now
  Vault reread{GetParam()};
  Open(reread, dir / "v.kvl");
  // A superset, because the sample's other entries are in the file as well.
  EXPECT_THAT(Entries(reread.doc.passwordEntries),
              ::testing::IsSupersetOf({"Here/h/0", "Elsewhere/x/0", "Bank/s3cr\u00E9t/2"}));
}

// The base is the file as read, whatever was changed, deleted and taken back here since; after a
// merge that leaves changes of ours unsaved, it is the file's merged content.
TEST_P(DocumentMerge, TheBaseIsTheFileAsLastReadThroughChangesHereAndMerges) {
  ClientDataSet& entries = ours.doc.passwordEntries;
  ASSERT_TRUE(entries.Locate("Description", FieldValue::Text("Bank")));
  entries.Edit();
  entries.FieldByName("Password").SetAsString("ours");
  entries.Post();
  ASSERT_TRUE(entries.Locate("Description", FieldValue::Text("Only a description")));
  entries.Delete();
  test::AddRow(entries, {{"Description", "Taken back"}});
  // Takes back just the insertion; the edit and the deletion before it stay.
  ASSERT_TRUE(entries.UndoLastChange(false));

  ChangeFileElsewhere(dir / "v.kvl", GetParam(), "Elsewhere");
  std::optional<VaultMerge> merge = ours.doc.MergeFileChanges();
  ASSERT_TRUE(merge);
  // The file still has Bank and the deleted entry as the base does, so both differences are ours
  // alone and stand without a conflict.
  EXPECT_EQ(merge->Counts(), (MergeCounts{1, 0, 0}));
  EXPECT_TRUE(merge->Conflicts().empty());
  std::vector<std::string> merged = Entries(entries);
  EXPECT_THAT(merged, ::testing::IsSupersetOf({"Bank/ours/2", "Elsewhere/x/0"}));
  EXPECT_THAT(merged, ::testing::Not(::testing::Contains(::testing::StartsWith("Only a description"))));

  // Elsewhere is gone from the file: it goes here too, for the base now holds it.
  {
    Vault other{GetParam()};
    Open(other, dir / "v.kvl");
    ASSERT_TRUE(other.doc.passwordEntries.Locate("Description", FieldValue::Text("Elsewhere")));
    other.doc.passwordEntries.Delete();
    other.doc.SaveToFile(dir / "v.kvl");
  }
  merge = ours.doc.MergeFileChanges();
  ASSERT_TRUE(merge);
  // With the first file as base, "Elsewhere" would look like an addition of ours and stay. It is
  // deleted only because the previous merge moved the base on.
  EXPECT_EQ(merge->Counts(), (MergeCounts{0, 0, 1}));
  merged = Entries(entries);
  EXPECT_THAT(merged, ::testing::Contains("Bank/ours/2"));
  EXPECT_THAT(merged, ::testing::Not(::testing::Contains("Elsewhere/x/0")));
  EXPECT_TRUE(ours.doc.IsModified());
}

TEST_P(DocumentMerge, AFileWithAnotherPasswordIsReadAfterAskingAndItsPasswordTaken) {
  ChangeFileElsewhere(dir / "v.kvl", GetParam(), "Elsewhere", "Secret", "Changed");
  ours.prompt.answers = {true};
  ours.prompt.typed = "Changed";
  const std::optional<VaultMerge> merge = ours.doc.MergeFileChanges();
  ASSERT_TRUE(merge);
  // Base and ours still agree on "Secret", so the change is clearly theirs and is taken without a
  // choice by the caller.
  EXPECT_EQ(merge->password, PasswordOutcome::TheirsChanged);
  EXPECT_EQ(ours.doc.MasterPassword(), "Changed");
  EXPECT_FALSE(ours.doc.IsLocked());

  ChangeFileElsewhere(dir / "v.kvl", GetParam(), "Again", "Changed", "Other");
  // This time the prompt is declined. The merge then ends in an exception, and nothing of the file
  // reaches the tables.
  ours.prompt.answers = {false};
  EXPECT_THROW(ours.doc.MergeFileChanges(), EPasswordCancelled);
  EXPECT_THAT(Entries(ours.doc.passwordEntries), ::testing::Not(::testing::Contains("Again/x/0")));
}

// Another machine took the password off the file: the vault keeps it, is not released from memory
// as if its file held it, and its next save puts it back in the vault's format.
TEST_P(DocumentMerge, AFileWithoutItsPasswordNowLeavesTheVaultItsOwn) {
  {
    Vault other{GetParam()};
    Open(other, dir / "v.kvl");
    // Done by hand, since ChangeFileElsewhere reads an empty password as no change.
    other.doc.SetMasterPassword("");
    other.doc.SaveToFile(dir / "v.kvl");
  }
  const std::optional<VaultMerge> merge = ours.doc.MergeFileChanges();
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->password, PasswordOutcome::TheirsHasNone);
  EXPECT_EQ(ours.doc.MasterPassword(), "Secret");
  ours.doc.Lock();
  EXPECT_FALSE(ours.doc.Release()) << "the file does not hold the vault's password";
  ours.doc.Unlock();
  test::AddRow(ours.doc.passwordEntries, {{"Description", "Here"}});
  ours.doc.SaveToFile(dir / "v.kvl");
  Vault reread{GetParam()};
  // Opens with "Secret" again, so the save has put the vault's own password back on the file.
  Open(reread, dir / "v.kvl");
  EXPECT_EQ(reread.doc.MasterPassword(), "Secret");
  // A format-1 sealed file that lost its password was written in format 2 (with the empty one);
  // the vault that still has its password keeps that format.
  EXPECT_EQ(reread.doc.FileFormat(), GetParam() == VaultFormat::Sealed ? VaultFormat::Format2 : GetParam());
}

TEST_P(DocumentMerge, AFileThatIsGoneIsNoChangeAndTheSaveMakesItAgain) {
  // Moved away rather than changed. A missing file offers nothing to merge, and its absence must
  // not block the save as a conflict either.
  std::filesystem::rename(dir / "v.kvl", dir / "moved.kvl");
  EXPECT_FALSE(ours.doc.FileChangedOnDisk());
  EXPECT_EQ(ours.doc.MergeFileChanges(), std::nullopt);
  test::AddRow(ours.doc.passwordEntries, {{"Description", "Here"}});
  ours.doc.SaveToFile(dir / "v.kvl");
  EXPECT_TRUE(std::filesystem::exists(dir / "v.kvl"));
}

// Runs each of the tests above once for every format, with the format's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Formats, DocumentMerge,
                         ::testing::Values(VaultFormat::Compatible, VaultFormat::Sealed,
                                           VaultFormat::Format2),
                         FormatName);

TEST(ApplyRowChanges, RemovesByNaturalPositionWhateverTheIndexAndRefusesRowsThatDoNotFit) {
  Vault vault;
  ClientDataSet& entries = vault.doc.passwordEntries;
  for (const char* name : {"c", "a", "b"}) test::AddRow(entries, {{"Description", name}});
  // The index shows a, b, c while the natural order stays c, a, b. Positions 0 and 2 taken by the
  // index would remove "a" and "c" instead.
  entries.SetIndexFieldNames("Description");
  // Folds the three insertions in, so that ChangeCount below sees the batch alone: two deletions
  // and one insertion.
  entries.MergeChangeLog();
  // A row needs one value for each field; all but the first, Description, stay null.
  Row added(static_cast<std::size_t>(entries.FieldCount()));
  added[0] = FieldValue::Text("d");
  entries.ApplyRowChanges({0, 2}, {added});  // "c" and "b" in natural order
  EXPECT_THAT(Dump(entries), ::testing::ElementsAre(HasSubstr("Description=a;"), HasSubstr("Description=d;")));
  EXPECT_EQ(entries.ChangeCount(), 3);

  // Two values do not fill a row, and position 5 lies beyond the two rows left.
  EXPECT_THROW(entries.ApplyRowChanges({}, {Row(2)}), EDatabaseError);
  EXPECT_THROW(entries.ApplyRowChanges({5}, {}), EDatabaseError);
  EXPECT_EQ(entries.RecordCount(), 2) << "a refused batch changes nothing";
}

}  // namespace
}  // namespace kelvane
