// An entry dialog open while something else would change the vault under it: a file handed over by
// a second start waits for it, the tray's commands bring it forward, and the end of the program
// posts what it holds.
#include <signal.h>

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "app/program.h"
#include "app_fixture.h"
#include "platform/single_instance.h"
#include "ui/main/field_edit.h"
#include "ui/main/password_entry_dialog.h"

namespace kelvane::test {
namespace {

class OpenDialogTest : public AppFixture {
 protected:
  // The program on first.kvl (one entry, "Mail") with its window open, serving later starts as the
  // program does; second.kvl is another vault with one entry "Mail".
  void StartOnFirst() {
    instance_.reset();
    handOver_.reset();
    first_ = MakeVault("first.kvl", "");
    second_ = MakeVault("second.kvl", "");
    WriteSettings("LastUsed=text:" + first_ + "\n");
    StartProgram();
    OpenWindow();
    instance_ = std::make_unique<SingleInstance>(InstanceServerName(), QtTimers());
    ASSERT_EQ(instance_->Claim({}), SingleInstance::Role::Primary);
    handOver_ = std::make_unique<HandOverQueue>(*tray_, *host_);
    instance_->OnRequest = [this](const QStringList& handed) { handOver_->Receive(handed); };
    prompts_.Clear();
  }

  void TearDown() override {
    instance_.reset();
    handOver_.reset();
    AppFixture::TearDown();
  }

  // Properties of the current password entry, through the main menu; action runs while the dialog
  // shows and closes it.
  void WithEntryDialog(std::function<void(PasswordEntryDialog&)> action) {
    prompts_.AnswerDialog([action](QDialog& dialog) {
      action(static_cast<PasswordEntryDialog&>(dialog));
      return dialog.result();
    });
    Window()->propertiesAction->trigger();
  }

  static void Retype(FieldEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClicks(box, text);
  }

  // The program started again with a file, as a file manager does: it hands the file over and ends.
  void StartAgainWith(const QString& file) {
    QProcess later;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    later.setProcessEnvironment(environment);
    later.setWorkingDirectory(scratch_.path());
    later.setProcessChannelMode(QProcess::MergedChannels);
    later.start(KELVANE_PROGRAM, {file});
    ASSERT_TRUE(later.waitForStarted(10000));
    // This loop serves the hand-over while the later start waits for its receipt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 30000))
        << later.readAll().toStdString();
    EXPECT_EQ(later.exitCode(), 0) << later.readAll().toStdString();
  }

  // Descriptions of the password entries in the file at path.
  QStringList DescriptionsOnDisk(const QString& path) {
    VaultDocument vault;
    vault.OpenFile(path.toStdString());
    QStringList descriptions;
    for (vault.passwordEntries.First(); !vault.passwordEntries.Eof(); vault.passwordEntries.Next())
      descriptions << QString::fromStdString(vault.passwordEntries.FieldByName("Description").AsString());
    return descriptions;
  }

  QString first_, second_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<HandOverQueue> handOver_;
};

TEST_F(OpenDialogTest, AFileHandedOverWhileTheEntryDialogIsOpenWaitsUntilItCloses) {
  StartOnFirst();
  WithEntryDialog([&](PasswordEntryDialog& dialog) {
    Retype(dialog.descriptionEdit, "Renamed");
    StartAgainWith(second_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handOver_->Pending(); }, 5000));
    EXPECT_EQ(document_->FileName(), first_.toStdString());
    EXPECT_EQ(prompts_.Asked().size(), 1u) << "nothing asked while the dialog is open";
    dialog.okButton->click();
  });
  // Once the dialog is gone, the file is opened as with Open: the change is offered for saving.
  prompts_.AnswerMessage(MsgResult::Yes);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !handOver_->Pending(); }, 5000));
  EXPECT_EQ(prompts_.Last().text, "Save changes to \"" + first_ + "\"?");
  EXPECT_EQ(document_->FileName(), second_.toStdString());
  EXPECT_EQ(Window()->windowTitle(), "Kelvane - second.kvl");
  EXPECT_FALSE(document_->IsModified());
  EXPECT_EQ(DescriptionsOnDisk(first_), QStringList({"Renamed"}));
  EXPECT_EQ(DescriptionsOnDisk(second_), QStringList({"Mail"}));
}

TEST_F(OpenDialogTest, TheTraysCommandsLeaveTheVaultAloneWhileTheEntryDialogIsOpen) {
  struct Case {
    const char* command;
    void (TrayForm::*run)();
  };
  const Case cases[] = {{"New Password File", &TrayForm::pmnTrayNewClick},
                        {"Exit", &TrayForm::pmnTrayExitClick},
                        {"Properties", &TrayForm::pmnTrayPropertiesClick},
                        {"Open", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    StartOnFirst();
    Commands().Terminate = [] { ADD_FAILURE() << "the program ended"; };
    WithEntryDialog([&](PasswordEntryDialog& dialog) {
      if (c.run)
        (tray_->*c.run)();
      else
        EXPECT_FALSE(tray_->pmnTrayOpenClick());
      EXPECT_EQ(prompts_.Asked().size(), 1u) << "nothing asked over the dialog";
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(document_->FileName(), first_.toStdString());
      Retype(dialog.descriptionEdit, "Renamed");
      dialog.okButton->click();
    });
    EXPECT_EQ(document_->FileName(), first_.toStdString());
    EXPECT_EQ(document_->passwordEntries.FieldByName("Description").AsString(), "Renamed");
    EndProgram();
  }
}

// A signal to end (logout, shutdown, kill) while the entry dialog holds typed changes: they are
// posted as OK would post them and saved with the vault; what OK would refuse is dropped without a
// question, since nobody is there to answer.
TEST_F(OpenDialogTest, ASignalToEndPostsWhatTheEntryDialogHoldsBeforeTheVaultIsSaved) {
  struct Case {
    const char* date;
    QStringList saved;
  };
  const Case cases[] = {{"", {"Renamed"}}, {"not a date", {"Mail"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    StartOnFirst();
    const EndSignals endSignals;
    bool closed = false;
    // The program's own loop runs, as in the program, until the signal ends it.
    QTimer::singleShot(0, Window(), [&] {
      WithEntryDialog([&](PasswordEntryDialog& dialog) {
        Retype(dialog.descriptionEdit, "Renamed");
        if (*c.date) Retype(dialog.lastAccessedEdit, c.date);
        ::raise(SIGTERM);
        closed = QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000);
      });
    });
    QTimer failSafe;
    failSafe.setSingleShot(true);
    QObject::connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    failSafe.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(closed) << "the dialog stayed open";
    EXPECT_EQ(prompts_.Asked().size(), 1u) << "nothing asked at the end";
    EndProgram();
    EXPECT_EQ(DescriptionsOnDisk(first_), c.saved);
  }
}

}  // namespace
}  // namespace kelvane::test
