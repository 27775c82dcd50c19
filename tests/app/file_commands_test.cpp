// The main window's life and its commands on the vault as a whole.
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QTest>

#include "app/program.h"
#include "app_fixture.h"
#include "browser/fill/vault_side_keeper.h"

namespace kelvane::test {
namespace {

// Runs the program with its real main window and triggers its file commands, then compares three
// things: the questions asked, the state of document_, and the vault file as a fresh reader sees
// it. Answers are queued in prompts_ before the command that will need them, because a command
// does not return until its questions are answered. vault.kvl starts with one entry, "Mail", and a
// test usually adds "Bank" in memory, so a count of 1 on disk means unsaved and 2 means saved.
// EndProgram writes changes still held in the document, so a check of what a command alone wrote
// has to come before it.
class FileCommandsTest : public AppFixture {
 protected:
  // The program with its window open on vault.kvl (no master password), or untitled.
  void OpenOn(bool titled) {
    // The setting has to be in place before StartProgram, as it is what makes the program start on
    // vault.kvl; without it the document is "Untitled" and has no entries.
    if (titled) WriteSettings("LastUsed=text:" + MakeVault("vault.kvl", "") + "\n");
    StartProgram();
    OpenWindow();
    // Forgets whatever was asked during the start, so that Asked().at(0) and the sizes count from
    // the test's first command.
    prompts_.Clear();
  }

  // Puts the row straight into the document, without the entry dialog: the document becomes
  // modified, yet no question is recorded in prompts_.
  void AddEntry(const std::string& description) {
    AddRow(document_->passwordEntries, {{"Description", description}});
  }

  // Entries in the vault file at path, read as a later start would.
  int EntriesOnDisk(const QString& path, const std::string& password = {}) {
    VaultDocument vault;
    struct Typed final : PasswordPrompt {
      bool Execute(std::string_view, std::string_view) override { return true; }
      // Hands the expected password to the caller's own check and returns its verdict, so a file
      // sealed with a different password is refused here and not quietly accepted.
      bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view) override { return accepts(password); }
      std::string password;
    } typed;
    typed.password = password;
    // Set before OpenFile, which needs the prompt for a file with a master password.
    vault.SetPasswordDlg(&typed);
    vault.OpenFile(path.toStdString());
    // Makes each count a check of the password too: with the default argument the vault must open
    // with an empty one, and with "pw" it must really be sealed with "pw".
    EXPECT_EQ(vault.MasterPassword(), password);
    return vault.passwordEntries.RecordCount();
  }
};

// The desktop's keys for the file commands, typed in the password list: each runs its command.
TEST_F(FileCommandsTest, CtrlSOAndNAndQRunSaveOpenNewAndExit) {
  OpenOn(true);
  const QString vault = QString::fromStdString(document_->FileName());
  // The window must be active and the list focused, or the key would not reach the shortcuts. A
  // failed ASSERT in here leaves only this lambda; the test itself goes on.
  const auto press = [this](Qt::Key key) {
    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    Window()->passwordGrid->setFocus();
    QTest::keyClick(Window()->passwordGrid, key, Qt::ControlModifier);
  };
  AddEntry("Bank");
  press(Qt::Key_S);
  EXPECT_EQ(EntriesOnDisk(vault), 2);
  EXPECT_TRUE(prompts_.Asked().empty());

  // An empty file name stands for a cancelled file dialog. The save just before left nothing
  // modified, so the dialog is the only question.
  prompts_.AnswerFile({});
  press(Qt::Key_O);
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Last().kind, AskedQuestion::OpenFile);

  press(Qt::Key_N);
  EXPECT_EQ(document_->FileName(), kUntitled);

  // Drops the Open dialog from the record, so that the size of 1 below counts the exit question
  // alone.
  prompts_.Clear();
  prompts_.AnswerMessage(MsgResult::No);
  press(Qt::Key_Q);
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Last().text, "Are you sure you want to exit Kelvane and remove the icon from the tray?");
  EXPECT_TRUE(Window()->isVisible());
  // Exit shows both its keys.
  EXPECT_TRUE(Window()->exitAction->text().endsWith(QStringLiteral("\tAlt+F4, Ctrl+Q")))
      << Window()->exitAction->text().toStdString();
}

TEST_F(FileCommandsTest, TheCloseQueryAsksOnlyAboutUnsavedChanges) {
  OpenOn(true);
  Window()->close();
  EXPECT_FALSE(Window()->isVisible());
  EXPECT_TRUE(prompts_.Asked().empty());
}

TEST_F(FileCommandsTest, TheCloseQueryAnswersDecideWhetherToSaveAndWhetherToHide) {
  struct Case {
    MsgResult answer;
    bool hidden;
    bool saved;
    int entriesAtEnd;  // Yes saved them, No dropped them, Cancel kept them for the end of the program
  };
  // Yes writes "Bank" at once (2, still 2 at the end). No reverts the document, so the end has
  // nothing to write (1, 1). Cancel leaves the file at 1 with the document still modified, and the
  // end of the program then writes it (2).
  const Case cases[] = {{MsgResult::Yes, true, true, 2}, {MsgResult::No, true, false, 1},
                        {MsgResult::Cancel, false, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    OpenOn(true);
    AddEntry("Bank");
    prompts_.AnswerMessage(c.answer);
    Window()->close();
    EXPECT_EQ(prompts_.Last().text, "Save changes to \"" + Path("vault.kvl") + "\"?");
    EXPECT_EQ(prompts_.Last().buttons, MsgButtons::YesNoCancel);
    EXPECT_EQ(Window()->isVisible(), !c.hidden);
    EXPECT_EQ(document_->IsModified(), c.answer == MsgResult::Cancel);
    EXPECT_EQ(EntriesOnDisk(Path("vault.kvl")), c.saved ? 2 : 1);
    EndProgram();
    EXPECT_EQ(EntriesOnDisk(Path("vault.kvl")), c.entriesAtEnd);
    // Removed only after EndProgram, which may still write the vault, so that no file of this
    // round is left to affect the counts of the next.
    QFile::remove(Path("vault.kvl"));
    QFile::remove(Path("vault.~kv"));
  }
}

TEST_F(FileCommandsTest, ChangesNobodyWasAskedAboutAreWrittenAtTheEndOfTheProgram) {
  OpenOn(true);
  AddEntry("Bank");
  EndProgram();  // as on a signal to end: no question, nothing declined
  EXPECT_EQ(EntriesOnDisk(Path("vault.kvl")), 2);
}

// Every question "Save changes to ...?" answered No: the changes are gone, and the file on disk
// stays exactly as it was, also after the end of the program.
TEST_F(FileCommandsTest, NoToSaveChangesDropsThemOnEveryPathThatAsks) {
  struct Case {
    const char* path;
    std::function<void()> run;  // queues the answers around the No and takes the path
  };
  const auto exitPath = [this](std::function<void()> trigger) {
    // Copies trigger into the returned function, since the parameter is gone by the time the case
    // runs. Terminate is replaced by an empty function because the test process must live on to
    // look at the document and call EndProgram itself.
    return [this, trigger] {
      Commands().Terminate = [] {};
      prompts_.AnswerMessage(MsgResult::Discard);  // exit, and the changes?
      trigger();
    };
  };
  // Another vault with a master password whose prompt is cancelled: the current vault stays.
  const auto openCancelled = [this](std::function<void(const QString&)> open) {
    return [this, open] {
      // Made when the case runs, not when the table is built, because the end of each round
      // deletes other.kvl.
      const QString other = MakeVault("other.kvl", "pw");
      prompts_.AnswerMessage(MsgResult::No);
      prompts_.AnswerDialog(CancelDialog());
      prompts_.AnswerMessage(MsgResult::OK);  // "Password Cancelled"
      open(other);
    };
  };
  const auto answeredNo = [this](std::function<void()> trigger) {
    return [this, trigger] {
      prompts_.AnswerMessage(MsgResult::No);
      trigger();
    };
  };
  // The table is built before the first OpenOn and outlives several programs. The functions
  // therefore capture this and fetch Window() and tray_ when they run; a pointer taken here would
  // not belong to the program of the round.
  const Case cases[] = {
      {"close box", answeredNo([this] { Window()->close(); })},
      {"File > Close", answeredNo([this] { Window()->closeAction->trigger(); })},
      {"File > Exit", exitPath([this] { Window()->exitAction->trigger(); })},
      {"tray Exit", exitPath([this] { tray_->pmnTrayExitClick(); })},
      {"File > New", answeredNo([this] { Window()->newFileAction->trigger(); })},
      {"tray New", answeredNo([this] { tray_->pmnTrayNewClick(); })},
      {"File > Open", openCancelled([this](const QString& other) {
         // Queued after the message and dialog answers although the file dialog comes up first:
         // answers of different kinds need not be queued in the order of the questions.
         prompts_.AnswerFile(other);
         Window()->openAction->trigger();
       })},
      {"hand-over", openCancelled([this](const QString& other) { RunRequest({"", other}, *tray_, *host_); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    OpenOn(true);
    QFile vault(Path("vault.kvl"));
    ASSERT_TRUE(vault.open(QIODevice::ReadOnly));
    // The whole content is kept, not a count, so that a rewrite with the same entries but
    // different bytes is noticed as well.
    const QByteArray before = vault.readAll();
    // Needed for the second open below: QFile refuses to open a file object that is already open.
    vault.close();
    AddEntry("Bank");
    c.run();
    EXPECT_FALSE(document_->IsModified());
    EXPECT_FALSE(Window()->saveAction->isEnabled());
    // The two New commands leave an empty "Untitled" document, so the count holds only where
    // vault.kvl stays open: "Mail" is kept and "Bank" is gone.
    if (document_->FileName() == Path("vault.kvl").toStdString()) {
      EXPECT_EQ(document_->passwordEntries.RecordCount(), 1);
    }
    EndProgram();
    ASSERT_TRUE(vault.open(QIODevice::ReadOnly));
    EXPECT_EQ(vault.readAll(), before);
    vault.close();
    EXPECT_FALSE(QFile::exists(Path("vault.~kv")));
    // Covers the names any of the paths might leave behind, "Untitled" included; removing a file
    // that is not there just returns false.
    for (const char* name : {"vault.kvl", "vault.~kv", "other.kvl", "Untitled"}) QFile::remove(Path(name));
  }
}

TEST_F(FileCommandsTest, OnlyTheChangesMadeAfterANoAreWrittenAtTheEnd) {
  OpenOn(true);
  AddEntry("Bank");
  prompts_.AnswerMessage(MsgResult::No);
  Window()->close();
  // Closing only hid the window. The same program and document go on, now back at the saved state
  // with "Mail" alone, so "Shop" is the one change left to write.
  OpenWindow();
  EXPECT_EQ(document_->passwordEntries.RecordCount(), 1);
  AddEntry("Shop");
  EndProgram();
  VaultDocument vault;
  vault.OpenFile(Path("vault.kvl").toStdString());
  QStringList descriptions;
  for (vault.passwordEntries.First(); !vault.passwordEntries.Eof(); vault.passwordEntries.Next())
    descriptions << QString::fromStdString(vault.passwordEntries.FieldByName("Description").AsString());
  EXPECT_EQ(descriptions, QStringList({"Mail", "Shop"}));
}

TEST_F(FileCommandsTest, SaveAsOfAnUntitledVaultAsksForTheFileAndItsMasterPassword) {
  OpenOn(false);
  AddEntry("Bank");
  prompts_.AnswerFile(Path("new.kvl"));
  prompts_.AnswerMessage(MsgResult::Yes);  // create it?
  prompts_.AnswerDialog(TypePasswords({"pw"}));
  Window()->saveAction->trigger();  // untitled: Save goes through Save As
  EXPECT_EQ(prompts_.Asked().at(0).kind, AskedQuestion::SaveFile);
  EXPECT_EQ(prompts_.Asked().at(0).text, "Kelvane Files (*.kvl)");
  // The password question comes last and already names the chosen file, before the test sees the
  // document renamed.
  EXPECT_EQ(prompts_.Last().title, "Master Password - new.kvl");
  EXPECT_EQ(document_->FileName(), Path("new.kvl").toStdString());
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - new.kvl");
  EXPECT_FALSE(document_->IsModified());
  EXPECT_FALSE(Window()->saveAction->isEnabled());
  EXPECT_EQ(Commands().OpenDialogFileName(), Path("new.kvl"));
  // Only "Bank": an untitled vault starts empty, unlike vault.kvl with its "Mail".
  EXPECT_EQ(EntriesOnDisk(Path("new.kvl"), "pw"), 1);
}

TEST_F(FileCommandsTest, CancellingSaveAsAtEitherQuestionWritesNothing) {
  OpenOn(false);
  AddEntry("Bank");
  prompts_.AnswerFile({});
  EXPECT_FALSE(Commands().SaveFileAs());
  prompts_.AnswerFile(Path("new.kvl"));
  prompts_.AnswerMessage(MsgResult::Yes);  // create it?
  prompts_.AnswerDialog(CancelDialog());
  // Here the file is already chosen and its creation agreed to, and only the password is
  // cancelled. The document must not have taken the new name by then, nor may an empty new.kvl
  // remain.
  EXPECT_FALSE(Commands().SaveFileAs());
  EXPECT_FALSE(QFile::exists(Path("new.kvl")));
  EXPECT_EQ(document_->FileName(), "Untitled");
  EXPECT_TRUE(document_->IsModified());
}

TEST_F(FileCommandsTest, SaveAsAsksBeforeMakingANewFileAndNoGoesBackToTheDialog) {
  OpenOn(true);
  AddEntry("Bank");
  const QString existing = MakeVault("existing.kvl", "");
  // No to a new file: the dialog again, where the user picks a file that exists (the dialog itself
  // asked before replacing it).
  prompts_.AnswerFile(Path("new.kvl"));
  prompts_.AnswerMessage(MsgResult::No);
  prompts_.AnswerFile(existing);
  prompts_.AnswerDialog(TypePasswords({"pw"}));
  Window()->saveAsAction->trigger();
  // The four are the file dialog, the question about new.kvl, the file dialog again and the master
  // password. There is no creation question for existing.kvl, since it exists.
  ASSERT_EQ(prompts_.Asked().size(), 4u);
  EXPECT_EQ(prompts_.Asked().at(1).kind, AskedQuestion::Message);
  EXPECT_EQ(prompts_.Asked().at(1).title, "Save As");
  EXPECT_EQ(prompts_.Asked().at(1).text, "new.kvl does not exist.\nDo you want to create it?");
  EXPECT_EQ(prompts_.Asked().at(1).buttons, MsgButtons::YesNo);
  EXPECT_EQ(prompts_.Asked().at(2).kind, AskedQuestion::SaveFile);
  EXPECT_FALSE(QFile::exists(Path("new.kvl")));
  EXPECT_EQ(document_->FileName(), existing.toStdString());
  // The file had an entry of its own; 2 means that it was replaced by "Mail" and "Bank", as adding
  // to it would give 3.
  EXPECT_EQ(EntriesOnDisk(existing, "pw"), 2);

  // Yes makes the new file.
  prompts_.Clear();
  prompts_.AnswerFile(Path("new.kvl"));
  prompts_.AnswerMessage(MsgResult::Yes);
  prompts_.AnswerDialog(TypePasswords({"pw"}));
  Window()->saveAsAction->trigger();
  EXPECT_EQ(prompts_.Asked().size(), 3u);
  EXPECT_EQ(EntriesOnDisk(Path("new.kvl"), "pw"), 2);
}

TEST_F(FileCommandsTest, YesInTheCloseQueryOfAnUntitledVaultSavesAs) {
  OpenOn(false);
  AddEntry("Bank");
  prompts_.AnswerMessage(MsgResult::Yes);
  prompts_.AnswerFile({});  // Save As cancelled: the close is stopped
  Window()->close();
  // Yes hides the window only if the save went through; a cancelled Save As counts as not saved,
  // so "Bank" is not lost from sight.
  EXPECT_TRUE(Window()->isVisible());
  EXPECT_EQ(prompts_.Asked().at(0).text, "Save changes to \"Untitled\"?");
}

TEST_F(FileCommandsTest, ExitAsksOneQuestionAndWithUnsavedChangesOffersSaveDiscardOrCancel) {
  const QString exitQuestion = "Are you sure you want to exit Kelvane and remove the icon from the tray?";
  const QString saveQuestion = "Kelvane will exit and remove its icon from the tray.\n\nSave changes to \"" +
                               Path("vault.kvl") + "\" first?";
  struct Case {
    bool changed;
    MsgResult answer;
    bool terminated;
    int entriesOnDisk;  // the vault file after the command
  };
  // Without changes the question is a plain Yes or No. With changes the same single question also
  // settles the saving: Cancel and Discard both leave 1 entry on disk, but only Discard ends the
  // program, and Save writes 2.
  const Case cases[] = {{false, MsgResult::No, false, 1},      {false, MsgResult::Yes, true, 1},
                        {true, MsgResult::Cancel, false, 1},   {true, MsgResult::Discard, true, 1},
                        {true, MsgResult::Save, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.changed << " " << static_cast<int>(c.answer));
    prompts_.Clear();
    OpenOn(true);
    if (c.changed) AddEntry("Bank");
    bool terminated = false;
    const int beeps = prompts_.Beeps();
    // Records the request to end and lets the test go on, which is why the window is still visible
    // below even when the answer was to exit.
    Commands().Terminate = [&] { terminated = true; };
    prompts_.AnswerMessage(c.answer);
    Window()->exitAction->trigger();
    ASSERT_EQ(prompts_.Asked().size(), 1u);
    EXPECT_EQ(prompts_.Last().text, c.changed ? saveQuestion : exitQuestion);
    EXPECT_EQ(prompts_.Last().buttons, c.changed ? MsgButtons::SaveDiscardCancel : MsgButtons::YesNo);
    EXPECT_EQ(terminated, c.terminated);
    // True only for the Cancel row: Save has written the change and Discard has dropped it. The
    // disk is read before EndProgram, which would write the change that Cancel kept.
    EXPECT_EQ(document_->IsModified(), c.changed && !c.terminated);
    EXPECT_EQ(EntriesOnDisk(Path("vault.kvl")), c.entriesOnDisk);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(prompts_.Beeps(), beeps + 1);  // the question sound
    EndProgram();
    QFile::remove(Path("vault.kvl"));
    QFile::remove(Path("vault.~kv"));
  }
}

TEST_F(FileCommandsTest, OpenOffersToSaveUnsavedChangesBeforeReplacingThem) {
  const QString other = MakeVault("other.kvl", "");
  OpenOn(true);
  AddEntry("Bank");

  // The file is chosen first and the unsaved changes are asked about second, so Cancel at the
  // second question must give up the file already picked.
  prompts_.AnswerFile(other);
  prompts_.AnswerMessage(MsgResult::Cancel);
  Window()->openAction->trigger();
  EXPECT_EQ(prompts_.Asked().at(0).text, "Kelvane Files (*.kvl);;Backup Files (*.~kv)");
  EXPECT_EQ(document_->FileName(), Path("vault.kvl").toStdString());
  EXPECT_TRUE(document_->IsModified());

  prompts_.AnswerFile(other);
  prompts_.AnswerMessage(MsgResult::Yes);
  // The tool button this time, which must lead to the same questions. Yes saves to vault.kvl
  // before the other vault takes its place, hence the 2 entries there.
  Window()->openTool->trigger();
  EXPECT_EQ(document_->FileName(), other.toStdString());
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - other.kvl");
  EXPECT_EQ(EntriesOnDisk(Path("vault.kvl")), 2);
}

// A file taken away while the question about unsaved changes is open (a sync program, another
// window) is said as gone, not as a cancelled password question.
TEST_F(FileCommandsTest, AFileGoneWhileTheUnsavedChangesQuestionIsOpenIsSaidAsGone) {
  const QString other = MakeVault("other.kvl", "");
  OpenOn(true);
  AddEntry("Bank");

  prompts_.AnswerFile(other);
  // The function runs while the question is up, so the file still existed when it was picked and
  // is missing only when the opening begins. The OK after it answers the error message.
  prompts_.AnswerMessage(MsgResult::No, [&] { ASSERT_TRUE(QFile::remove(other)); });
  prompts_.AnswerMessage(MsgResult::OK);
  Window()->openAction->trigger();
  const AskedQuestion& said = prompts_.Last();
  EXPECT_EQ(said.icon, MsgIcon::Error);
  EXPECT_EQ(said.text.toStdString(), "Cannot open file \"" + other.toStdString() + "\". No such file or directory");
  EXPECT_EQ(document_->FileName(), Path("vault.kvl").toStdString());
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - vault.kvl");
}

TEST_F(FileCommandsTest, NewPasswordFileKeepsTheMasterPasswordAndRenamesTheVault) {
  OpenOn(true);
  document_->SetMasterPassword("pw");
  Window()->newFileAction->trigger();
  EXPECT_EQ(document_->FileName(), "Untitled");
  EXPECT_EQ(document_->MasterPassword(), "pw");
  EXPECT_EQ(document_->passwordEntries.RecordCount(), 0);
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - Untitled");
}

TEST_F(FileCommandsTest, SetMasterPasswordWritesTheFileAtOnce) {
  OpenOn(true);
  prompts_.AnswerDialog(TypePasswords({"new"}));
  Window()->masterPasswordAction->trigger();
  EXPECT_EQ(prompts_.Last().title, "Master Password - vault.kvl");
  // Read with no Save and no EndProgram in between, so the command itself must have written the
  // file under the new password.
  EXPECT_EQ(EntriesOnDisk(Path("vault.kvl"), "new"), 1);
}

// The browsers paired with the vault are sealed beside it with its master password: a new one
// seals them again.
TEST_F(FileCommandsTest, SetMasterPasswordKeepsThePairedBrowsers) {
  OpenOn(true);
  fill::VaultSideKeeper associations(*document_);
  fill::AssociationRecord record;
  record.associations.push_back({"id-1", "Work Chromium", "Chromium", "Default", std::string(32, 'e'),
                                 std::string(32, 's'), std::string(32, 'k'), 7});
  associations.Write(record);
  prompts_.AnswerDialog(TypePasswords({"new"}));
  Window()->masterPasswordAction->trigger();
  // Stops the test if the password did not change; otherwise the record would be read back under
  // the old one and prove nothing.
  ASSERT_EQ(document_->MasterPassword(), "new");
  const fill::AssociationRecord kept = associations.Read();
  // Fatal because the lines below index the first element, which an empty vector does not have.
  ASSERT_EQ(kept.associations.size(), 1u);
  EXPECT_EQ(kept.associations[0].name, "Work Chromium");
  EXPECT_EQ(kept.associations[0].counter, 7u);
}

// A vault never saved has no file yet: the new password is saved where the user chooses, not
// into a file named after the caption in whatever folder the program was started from.
TEST_F(FileCommandsTest, SetMasterPasswordOfAnUntitledVaultAsksWhereToSaveIt) {
  OpenOn(false);
  AddEntry("Bank");
  // The password is asked before the file here, the reverse of Save As.
  prompts_.AnswerDialog(TypePasswords({"pw"}));
  prompts_.AnswerFile(Path("new.kvl"));
  prompts_.AnswerMessage(MsgResult::Yes);  // create it?
  Window()->masterPasswordAction->trigger();
  EXPECT_FALSE(QFile::exists(Path("Untitled")));
  EXPECT_EQ(document_->FileName(), Path("new.kvl").toStdString());
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - new.kvl");
  EXPECT_FALSE(Window()->saveAction->isEnabled());
  EXPECT_EQ(EntriesOnDisk(Path("new.kvl"), "pw"), 1);
}

TEST_F(FileCommandsTest, CancellingTheFileOfANewMasterPasswordKeepsTheVaultAsItWas) {
  OpenOn(false);
  AddEntry("Bank");
  prompts_.AnswerDialog(TypePasswords({"pw"}));
  prompts_.AnswerFile({});
  Window()->masterPasswordAction->trigger();
  EXPECT_FALSE(QFile::exists(Path("Untitled")));
  EXPECT_EQ(document_->FileName(), "Untitled");
  // "pw" was typed and accepted before the file dialog was cancelled, so the command must not
  // leave it in the document.
  EXPECT_EQ(document_->MasterPassword(), "");
  EXPECT_TRUE(document_->IsModified());
}

TEST_F(FileCommandsTest, LockMenuAndToolButtonMirrorEachOtherAndTheVault) {
  OpenOn(true);
  document_->SetMasterPassword("pw");
  Window()->hide();
  Window()->show();  // a showing enables Lock for a vault with a master password
  ASSERT_TRUE(Window()->lockAction->isEnabled());

  // In Qt, setChecked moves the mark without emitting triggered, while trigger flips the mark and
  // then emits it. Setting it first makes the trigger below an unlock.
  Window()->lockAction->setChecked(true);
  Window()->lockAction->trigger();  // unchecks
  EXPECT_FALSE(Window()->lockTool->isChecked());
  EXPECT_FALSE(document_->IsLocked());
  Window()->lockTool->trigger();  // checks
  EXPECT_TRUE(Window()->lockAction->isChecked());
  EXPECT_TRUE(document_->IsLocked());

  // Opening the File menu shows the vault's lock.
  document_->Unlock();
  emit Window()->fileMenu->aboutToShow();
  EXPECT_FALSE(Window()->lockAction->isChecked());
}

TEST_F(FileCommandsTest, AShowingDisablesLockWithoutAMasterPasswordAndMakesDelTheDeleteKey) {
  OpenOn(true);
  EXPECT_FALSE(Window()->lockAction->isEnabled());
  EXPECT_FALSE(Window()->lockTool->isEnabled());
  EXPECT_EQ(Window()->deleteAction->shortcut(), QKeySequence(Qt::Key_Delete));
}

TEST_F(FileCommandsTest, StayOnTopFollowsTheSettingAtEachShowing) {
  OpenOn(true);
  for (bool onTop : {false, true}) {
    settings_.StayOnTop = onTop;
    Window()->hide();
    Window()->show();
    EXPECT_EQ(Window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    // Changing the flags of a Qt window hides it, so a showing that sets them has to make the
    // window visible again.
    EXPECT_TRUE(Window()->isVisible());
  }
}

TEST_F(FileCommandsTest, MinimisingTheWindowMinimisesTheWholeProgram) {
  OpenOn(true);
  // A second top-level window, unrelated to the main one, shows that minimising reaches beyond the
  // window itself.
  QWidget other;
  other.show();
  Window()->showMinimized();
  EXPECT_TRUE(other.isMinimized());
}


TEST_F(FileCommandsTest, TheWebSiteCheckWaitsUntilTheWindowIsPaintedAndRunsOncePerShowing) {
  OpenOn(true);
  int checks = 0;
  Commands().CheckWebSite = [&] { ++checks; };
  // Hidden first, so that the hook and the setting are both in place when the next showing begins.
  Window()->hide();
  settings_.AutoAddUrl = true;
  Window()->show();
  EXPECT_EQ(checks, 0);  // not while the window is still unpainted
  // Waits for the first paint, giving up after 20 rounds of at most 50 ms each, so about a second
  // at the longest; it stops as soon as the check has run.
  for (int i = 0; i < 20 && checks == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(checks, 1);
  // A further paint of the same showing must not run the check again.
  Window()->repaint();
  QCoreApplication::processEvents();
  EXPECT_EQ(checks, 1);

  Window()->hide();
  settings_.AutoAddUrl = false;
  Window()->show();
  Window()->repaint();
  QCoreApplication::processEvents();
  // Still the count of the first showing: with the setting off, a new showing and its paint add
  // nothing.
  EXPECT_EQ(checks, 1);
}

}  // namespace
}  // namespace kelvane::test
