// The program's saves and opens where a user's files are at stake: a vault that kelvane-cli changed
// meanwhile (merged before the save; when that version cannot be read the program asks, and each
// answer keeps what it says), a read-only vault, and a file that is no vault.
#include <QAction>
#include <QDir>
#include <QStatusBar>

#include <gmock/gmock.h>

#include "../cli/cli_runner.h"
#include "app_fixture.h"
#include "storage/safe_file.h"
#include "storage/vault_file.h"

namespace kelvane::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The password-entry descriptions of the vault file at path.
std::vector<std::string> DescriptionsOnDisk(const std::string& path) {
  VaultDocument vault;
  vault.OpenFile(path);
  return Descriptions(vault.passwordEntries);
}

std::string ReadFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

class ProgramVaultSafety : public AppFixture {
 protected:
  // Opens a vault without a master password and adds the entry "mine" in the window.
  void OpenAndAddMine() {
    WriteSettings("LastUsed=text:" + MakeVault("vault.kvl", "") + "\n");
    StartProgram();
    OpenWindow();
    prompts_.Clear();
    AddRow(document_->passwordEntries, {{"Description", "mine"}});
  }

  void OpenAndChangeOnBothSides() {
    OpenAndAddMine();
    const testing::CliResult cli = testing::RunCli({"add", path, "--description", "theirs"}, "pw\n");
    ASSERT_EQ(cli.exitCode, 0) << cli.err;
  }
  std::vector<std::string> DescriptionsShown() { return Descriptions(document_->passwordEntries); }
  const std::string path = Path("vault.kvl").toStdString();
};

TEST_F(ProgramVaultSafety, SaveAfterAnotherProgramChangedTheFileMergesItsChangesFirst) {
  OpenAndChangeOnBothSides();
  Window()->saveTool->trigger();
  EXPECT_TRUE(prompts_.Asked().empty());
  EXPECT_THAT(DescriptionsOnDisk(path), ElementsAre("Mail", "mine", "theirs"));
  EXPECT_FALSE(document_->IsModified());
  EXPECT_EQ(Window()->statusLine->currentMessage(), "Merged changes from disk: 1 added");
}

TEST_F(ProgramVaultSafety, SaveAfterAChangeThatCannotBeReadAsksAndEachAnswerKeepsWhatItSays) {
  const MsgResult answers[] = {MsgResult::Yes, MsgResult::No, MsgResult::Cancel};
  for (const MsgResult answer : answers) {
    SCOPED_TRACE(static_cast<int>(answer));
    OpenAndChangeOnBothSides();
    // The other version gets a master password, which the merge asks for and is not given.
    ASSERT_EQ(testing::RunCli({"passwd", path, "--password-stdin"}, "\nnewpw\n").exitCode, 0);
    const std::string copy = ConflictCopyName(path);
    const std::string theirs = ReadFile(path);

    prompts_.AnswerDialog(CancelDialog());
    prompts_.AnswerMessage(answer);
    if (answer == MsgResult::No) prompts_.AnswerDialog(TypePasswords({"newpw"}));
    Window()->saveTool->trigger();
    ASSERT_GE(prompts_.Asked().size(), 2u);
    EXPECT_EQ(prompts_.Asked()[0].kind, AskedQuestion::Dialog);
    const AskedQuestion& question = prompts_.Asked()[1];
    EXPECT_EQ(question.kind, AskedQuestion::Message);
    EXPECT_EQ(question.buttons, MsgButtons::YesNoCancel);
    EXPECT_EQ(question.icon, MsgIcon::Warning);
    EXPECT_EQ(question.text.toStdString(),
              "\"vault.kvl\" was changed by another program after it was opened here.\n\n"
              "Yes saves your version and keeps the other one as \"" + ExtractFileName(copy) + "\".\n"
              "No opens the other version; the changes made here are dropped.");

    switch (answer) {
      case MsgResult::Yes:
        EXPECT_THAT(DescriptionsOnDisk(path), ElementsAre("Mail", "mine"));
        EXPECT_EQ(ReadFile(copy), theirs);
        EXPECT_FALSE(document_->IsModified());
        break;
      case MsgResult::No:
        EXPECT_THAT(DescriptionsShown(), ElementsAre("Mail", "theirs"));
        EXPECT_EQ(ReadFile(path), theirs);
        EXPECT_FALSE(document_->IsModified());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(copy)));
        break;
      default:
        EXPECT_THAT(DescriptionsShown(), ElementsAre("Mail", "mine"));
        EXPECT_EQ(ReadFile(path), theirs);
        EXPECT_TRUE(document_->IsModified());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(copy)));
        document_->NewVault();  // nothing left for the program's end to write
        break;
    }
    EndProgram();
    QFile::remove(QString::fromStdString(copy));
  }
}

TEST_F(ProgramVaultSafety, ASaveWithoutAChangeOnDiskAsksNothing) {
  OpenAndAddMine();
  Window()->saveTool->trigger();
  AddRow(document_->passwordEntries, {{"Description", "more"}});
  Window()->saveTool->trigger();
  EXPECT_TRUE(prompts_.Asked().empty());
  EXPECT_THAT(DescriptionsOnDisk(path), ElementsAre("Mail", "mine", "more"));
}

// The program refuses a vault its owner made read-only, also when it runs as the superuser, and
// says why in the system's words; the file and the changes stay.
TEST_F(ProgramVaultSafety, AReadOnlyVaultIsRefusedWithTheSystemsReason) {
  WriteSettings("LastUsed=text:" + MakeVault("vault.kvl", "") + "\n");
  StartProgram();
  OpenWindow();
  prompts_.Clear();
  ASSERT_TRUE(QFile::setPermissions(Path("vault.kvl"), QFileDevice::ReadOwner));
  const std::string before = ReadFile(path);
  AddRow(document_->passwordEntries, {{"Description", "mine"}});
  prompts_.AnswerMessage(MsgResult::OK);
  Window()->saveTool->trigger();
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Last().icon, MsgIcon::Error);
  EXPECT_EQ(prompts_.Last().text.toStdString(), "Cannot write file \"" + path + "\". Permission denied");
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_TRUE(document_->IsModified());
  EXPECT_TRUE(Window()->saveTool->isEnabled());
  document_->NewVault();  // nothing left for the program's end to write
}

// A file that is no vault is refused by name before any question (the offer to save the changes
// included), and the vault that is open stays open, unchanged and still to be saved.
TEST_F(ProgramVaultSafety, OpeningAFileThatIsNoVaultKeepsTheOpenVault) {
  WriteSettings("LastUsed=text:" + MakeVault("vault.kvl", "Secret") + "\n");
  StartProgram();
  prompts_.AnswerDialog(TypePasswords({"Secret"}));
  OpenWindow();
  prompts_.Clear();
  AddRow(document_->passwordEntries, {{"Description", "mine"}});
  const QString notes = Path("notes.txt");
  {
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Dear diary,\nthe passwords are elsewhere.\n");
  }

  prompts_.AnswerFile(notes);
  prompts_.AnswerMessage(MsgResult::OK);
  Window()->openTool->trigger();
  ASSERT_EQ(prompts_.Asked().size(), 2u) << "neither the offer to save nor a password question";
  EXPECT_EQ(prompts_.Last().icon, MsgIcon::Error);
  EXPECT_EQ(prompts_.Last().text, notes + " is not a Kelvane vault");
  EXPECT_EQ(prompts_.Last().title, "Kelvane");
  EXPECT_EQ(document_->FileName(), path);
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - *vault.kvl");
  EXPECT_THAT(DescriptionsShown(), ElementsAre("Mail", "mine"));
  EXPECT_TRUE(document_->IsModified());
  EXPECT_EQ(ReadFile(notes.toStdString()), "Dear diary,\nthe passwords are elsewhere.\n");
  document_->NewVault();  // nothing left for the program's end to write
}

}  // namespace
}  // namespace kelvane::test
