// The tray program watching its open vault: a change that kelvane-cli makes while the window is
// open shows up by itself, merged with unsaved edits; the program's own saves raise nothing.
#include <QAction>
#include <QStatusBar>
#include <QTest>

#include <gmock/gmock.h>

#include "../cli/cli_runner.h"
#include "app_fixture.h"

namespace kelvane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Runs the program on a vault with one entry, "Mail", changes the file through the command line
// tool or by renaming it, and checks what the window then shows. Each test starts with OpenVault,
// makes its edits here or on disk, and lets LookAfterFileEvents or the fixture's timers bring on
// the program's look at the file. The outcome is read from the rows of the open document and from
// the status line. The order matters: an edit made here before that look is merged with the disk's
// version, while a document without edits is simply reloaded.
class ProgramVaultWatch : public AppFixture {
 protected:
  void OpenVault() {
    WriteSettings("LastUsed=text:" + MakeVault("vault.kvl", "") + "\n");
    StartProgram();
    OpenWindow();
    // Questions asked while opening are forgotten, so a later check that nothing was asked covers
    // the test's own steps only.
    prompts_.Clear();
    timers_.Advance(VaultFileWatcher::kSettleInterval);  // the look after the vault was read
  }
  void ChangeWithCli(const std::string& description) {
    const testing::CliResult cli = testing::RunCli({"add", path, "--description", description}, "pw\n");
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
  }
  std::vector<std::string> Shown() { return Descriptions(document_->passwordEntries); }
  QString Status() const { return Window()->statusLine->currentMessage(); }
  const std::string path = Path("vault.kvl").toStdString();
};

TEST_F(ProgramVaultWatch, AChangeOnDiskIsReloadedQuietlyAndRepeatedly) {
  OpenVault();
  for (const char* entry : {"theirs", "again"}) {  // also after the rename of the first change
    ChangeWithCli(entry);
    LookAfterFileEvents();
    // Both rounds expect the same status text, so the last row is what tells the second reload
    // from the first.
    ASSERT_EQ(Shown().back(), entry);
    EXPECT_EQ(Status(), "Reloaded from disk: 1 added");
    EXPECT_FALSE(document_->IsModified());
    EXPECT_FALSE(Window()->saveAction->isEnabled());
  }
  EXPECT_THAT(Shown(), ElementsAre("Mail", "theirs", "again"));
  EXPECT_TRUE(prompts_.Asked().empty());
}

TEST_F(ProgramVaultWatch, UnsavedEditsAreMergedAndTheSaveKeepsBoth) {
  OpenVault();
  AddRow(document_->passwordEntries, {{"Description", "mine"}});
  ChangeWithCli("theirs");
  LookAfterFileEvents();
  ASSERT_EQ(Shown().size(), 3u);
  EXPECT_EQ(Status(), "Merged changes from disk: 1 added");
  EXPECT_THAT(Shown(), UnorderedElementsAre("Mail", "mine", "theirs"));
  EXPECT_TRUE(document_->IsModified());

  Window()->saveTool->trigger();
  EXPECT_TRUE(prompts_.Asked().empty()) << "the merged file is no conflict";
  // A second document reads the file itself, so the check does not rest on the rows in memory.
  VaultDocument onDisk;
  onDisk.OpenFile(path);
  EXPECT_THAT(Descriptions(onDisk.passwordEntries), UnorderedElementsAre("Mail", "mine", "theirs"));
}

// Account becomes "here" in the window and "there" on disk. Neither version wins: the one "Mail"
// row becomes two, which the status counts as 1 added and 1 conflict.
TEST_F(ProgramVaultWatch, AnEntryChangedHereAndOnDiskIsSaidToBeInConflict) {
  OpenVault();
  ClientDataSet& entries = document_->passwordEntries;
  ASSERT_TRUE(entries.Locate("Description", FieldValue::Text("Mail")));
  entries.Edit();
  entries.FieldByName("Account").SetAsString("here");
  entries.Post();
  const testing::CliResult cli = testing::RunCli({"edit", path, "Mail", "--account", "there"}, "pw\n");
  ASSERT_EQ(cli.exitCode, 0) << cli.err;
  LookAfterFileEvents();
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_EQ(Status(), "Merged changes from disk: 1 added; 1 conflict: password entry \"Mail\": changed both here and "
                      "on disk; both versions kept");
  EXPECT_THAT(Shown(), ElementsAre("Mail", "Mail"));
  document_->DropChanges();
}

TEST_F(ProgramVaultWatch, OurOwnSaveRaisesNothingAndAVanishedFileIsKept) {
  OpenVault();
  AddRow(document_->passwordEntries, {{"Description", "mine"}});
  Window()->saveTool->trigger();
  // Nothing is to happen at the next poll (nor at a look after the save's events, due before it).
  timers_.Advance(VaultFileWatcher::kPollInterval);
  // The reload, merge and vanished-file messages all contain "disk", so this one check rules out
  // each of them.
  EXPECT_FALSE(Status().contains("disk")) << Status().toStdString();
  EXPECT_THAT(Shown(), ElementsAre("Mail", "mine"));

  ASSERT_TRUE(QFile::rename(QString::fromStdString(path), Path("moved.kvl")));
  LookAfterFileEvents();
  EXPECT_EQ(Status(), "\"vault.kvl\" is gone from disk; Save writes it again");
  EXPECT_THAT(Shown(), ElementsAre("Mail", "mine"));
  // The save is tried with a fresh edit pending, and only the file's return under its old name is
  // checked.
  AddRow(document_->passwordEntries, {{"Description", "more"}});
  Window()->saveTool->trigger();
  EXPECT_TRUE(QFile::exists(QString::fromStdString(path)));
}

}  // namespace
}  // namespace kelvane::test
