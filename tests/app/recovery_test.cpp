// The recovery file through the tray program's widgets: written beside the vault after every posted
// change, gone after a save or a declined save, offered back after the program was killed (a real
// SIGKILL of a real process), and the marks of an unsaved vault in the caption and the tray's tip.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gmock/gmock.h>

#include "app_fixture.h"
#include "storage/recovery_file.h"
#include "ui/main/entry_dialog.h"
#include "ui/main/field_edit.h"
#include "ui/main/password_entry_dialog.h"

namespace kelvane::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Waits for condition, as long as a slow shared machine may need.
bool WaitFor(const std::function<bool()>& condition) {
  QElapsedTimer waited;
  waited.start();
  while (!condition()) {
    if (waited.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

std::function<int(QDialog&)> TypeEntry(const QString& description) {
  return [description](QDialog& dialog) {
    FieldEdit* box = static_cast<PasswordEntryDialog&>(dialog).descriptionEdit;
    QTest::keyClicks(box, description);
    QTest::keyClick(box, Qt::Key_Return);
    return dialog.result();
  };
}

class RecoveryTest : public AppFixture {
 protected:
  // The program on a vault with a master password, sealed as a new vault is.
  void StartOnSealedVault() {
    WriteVaultFile(
        vault_.toStdString(), "pw",
        [](VaultDocument& vault) {
          AddRow(vault.passwordEntries, {{"Description", "Mail"}});
        },
        VaultFormat::Sealed);
    WriteSettings("LastUsed=text:" + vault_ + "\n");
    StartProgram();
    document_->SetNewVaultKdf(kCheapKdf);
    prompts_.AnswerDialog(TypePasswords({"pw"}));
  }
  void AddEntry(const QString& description) {
    prompts_.AnswerDialog(TypeEntry(description));
    Window()->newPasswordEntryAction->trigger();
  }
  bool RecoveryExists() const { return QFile::exists(recovery_); }

  const QString vault_ = Path("vault.kvl");
  const QString recovery_ = Path(".vault.kvl.recovery");
};

TEST_F(RecoveryTest, APostedEntryIsWrittenBesideTheVaultAndMarkedUntilTheSave) {
  StartOnSealedVault();
  OpenWindow();
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - vault.kvl");
  EXPECT_EQ(tray_->trayIcon->Hint(), "Kelvane");
  AddEntry("Posted");
  ASSERT_TRUE(WaitFor([&] { return RecoveryExists(); }));
  EXPECT_EQ(QFile(recovery_).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
            QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - *vault.kvl");
  EXPECT_EQ(tray_->trayIcon->Hint(), "Kelvane - unsaved changes");

  Window()->saveTool->trigger();
  EXPECT_FALSE(RecoveryExists()) << "removed by the save itself";
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - vault.kvl");
  EXPECT_EQ(tray_->trayIcon->Hint(), "Kelvane");
}

TEST_F(RecoveryTest, ADeclinedSaveAndAnUndoBackToTheFileRemoveIt) {
  StartOnSealedVault();
  OpenWindow();
  AddEntry("Posted");
  ASSERT_TRUE(WaitFor([&] { return RecoveryExists(); }));
  Window()->CurrentGrid()->setFocus();
  Window()->undoAction->trigger();
  EXPECT_FALSE(document_->IsModified());
  EXPECT_FALSE(RecoveryExists());
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - vault.kvl");

  AddEntry("Posted again");
  ASSERT_TRUE(WaitFor([&] { return RecoveryExists(); }));
  // Another vault opened; the question to save this one answered No.
  const QString other = MakeVault("other.kvl", "");
  prompts_.AnswerFile(other);
  prompts_.AnswerMessage(MsgResult::No);
  Window()->openAction->trigger();
  EXPECT_EQ(prompts_.Last().text, QStringLiteral("Save changes to \"%1\"?").arg(vault_));
  EXPECT_FALSE(RecoveryExists());
}

TEST_F(RecoveryTest, AfterASigkillTheNextOpenOffersWhatWasPostedAndLosesOnlyTheEntryBeingTyped) {
  WriteVaultFile(
      vault_.toStdString(), "pw",
      [](VaultDocument& vault) {
        AddRow(vault.passwordEntries, {{"Description", "Mail"}});
      },
      VaultFormat::Sealed);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t session = ::fork();
  if (session == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(KELVANE_RECOVERY_SESSION, KELVANE_RECOVERY_SESSION, vault_.toLocal8Bit().constData(), "pw", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* said = ::fdopen(out[0], "r");
  char line[32] = {};
  const bool typing = std::fgets(line, sizeof line, said) != nullptr;
  std::fclose(said);
  // The posted entry reaches the disk while the second dialog is still open.
  const bool written = typing && WaitFor([&] { return RecoveryExists(); });
  ::kill(session, SIGKILL);
  int status = 0;
  ::waitpid(session, &status, 0);
  ASSERT_TRUE(typing) << "the session ended before it typed, status " << status;
  ASSERT_TRUE(written);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  WriteSettings("LastUsed=text:" + vault_ + "\n");
  StartProgram();
  prompts_.AnswerDialog(TypePasswords({"pw"}));
  prompts_.AnswerMessage(MsgResult::Yes);
  OpenWindow();
  const AskedQuestion& offer = prompts_.Last();
  EXPECT_EQ(offer.buttons, MsgButtons::YesNo);
  EXPECT_THAT(offer.text.toStdString(), HasSubstr("Changes to \"vault.kvl\" were not saved when Kelvane last ended"));
  EXPECT_THAT(offer.text.toStdString(), HasSubstr("1 added, 0 changed, 0 deleted"));
  EXPECT_THAT(Descriptions(document_->passwordEntries), Contains("Posted"));
  EXPECT_THAT(Descriptions(document_->passwordEntries), Not(Contains("Typed")));
  EXPECT_TRUE(document_->IsModified());
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - *vault.kvl");
  EXPECT_TRUE(Window()->saveTool->isEnabled());
  // Saved, the changes are the vault's and nothing waits beside it.
  Window()->saveTool->trigger();
  EXPECT_FALSE(RecoveryExists());
}

}  // namespace
}  // namespace kelvane::test
