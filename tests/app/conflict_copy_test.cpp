// The tray program and the copies sync engines leave beside its vault: each is offered at open and
// while the vault is watched; Yes merges, saves and sets the copy aside; a declined, unreadable or
// unsaved one stays where it is and is not asked about again.
#include <sys/stat.h>

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QStatusBar>
#include <QTest>

#include <gmock/gmock.h>

#include "app_fixture.h"

namespace kelvane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

const char* const kSyncthingCopy = "vault.sync-conflict-20261215-153012-ABCDEF7.kvl";

class ConflictCopies : public AppFixture {
 public:  // the cases of a table reach it too
  // The vault ("Mail") with the given master password, opened in the program's window; the
  // answers queued by thenAnswer come after the one for that password.
  void OpenVault(const std::string& masterPassword = "", const std::function<void()>& thenAnswer = {}) {
    WriteSettings("LastUsed=text:" + MakeVault("vault.kvl", masterPassword) + "\n");
    StartProgram();
    if (!masterPassword.empty()) prompts_.AnswerDialog(TypePasswords({QString::fromStdString(masterPassword)}));
    if (thenAnswer) thenAnswer();
    OpenWindow();
    timers_.Advance(VaultFileWatcher::kSettleInterval);  // the look after the vault was read
  }
  // A copy holding the vault's entry and one of its own.
  void WriteCopy(const QString& name, const std::string& entry = "theirs", const std::string& masterPassword = "") {
    WriteVaultFile(Path(name).toStdString(), masterPassword, [&](VaultDocument& vault) {
      AddRow(vault.passwordEntries, {{"Description", "Mail"}, {"Account", "me"}});
      AddRow(vault.passwordEntries, {{"Description", entry}});
    });
  }
  std::vector<std::string> OnDisk(const std::string& masterPassword = "") {
    // Types masterPassword when asked.
    struct Typing : PasswordPrompt {
      std::string password;
      bool Execute(std::string_view expected, std::string_view) override { return expected == password; }
      bool ExecuteWithCheck(const PasswordCheck& accepts, std::string_view) override { return accepts(password); }
    } typing;
    typing.password = masterPassword;
    VaultDocument vault;
    vault.SetPasswordDlg(&typing);
    vault.OpenFile(Path("vault.kvl").toStdString());
    vault.SetPasswordDlg(nullptr);
    return Descriptions(vault.passwordEntries);
  }
  std::vector<std::string> Shown() { return Descriptions(document_->passwordEntries); }
  QStringList SetAside() const { return QDir(scratch_.path()).entryList({"vault.~kv-merged-*"}, QDir::Files); }
  int Offers() const {
    int n = 0;
    for (const AskedQuestion& asked : prompts_.Asked()) n += asked.title == "Conflict Copy";
    return n;
  }
  int Reports() const {
    int n = 0;
    for (const AskedQuestion& asked : prompts_.Asked()) n += asked.text.startsWith("Cannot merge the conflict copy");
    return n;
  }
  const AskedQuestion* Offer() const {
    for (const AskedQuestion& asked : prompts_.Asked())
      if (asked.title == "Conflict Copy") return &asked;
    return nullptr;
  }
  // Looks once more, as the next poll would; nothing new may be asked.
  void CheckAgain() { Window()->findChild<VaultFileWatcher*>()->CheckFile(); }
};

class EachEngine : public ConflictCopies, public ::testing::WithParamInterface<const char*> {};

TEST_P(EachEngine, ACopyFoundAtOpenIsMergedSavedAndSetAside) {
  const QString copy = GetParam();
  WriteCopy(copy);
  ASSERT_EQ(::chmod(Path(copy).toLocal8Bit().constData(), 0666), 0);  // as a sync engine may leave it
  prompts_.AnswerMessage(MsgResult::Yes);
  OpenVault();
  ASSERT_FALSE(QFile::exists(Path(copy)));

  ASSERT_NE(Offer(), nullptr);
  EXPECT_EQ(Offer()->buttons, MsgButtons::YesNo);
  EXPECT_THAT(Offer()->text.toStdString(), HasSubstr("\"" + copy.toStdString() + "\" is another version of \"vault.kvl\""));
  EXPECT_THAT(Offer()->text.toStdString(), HasSubstr("it gives: 1 added."));
  EXPECT_THAT(OnDisk(), UnorderedElementsAre("Mail", "theirs"));
  EXPECT_FALSE(document_->IsModified());
  EXPECT_FALSE(Window()->saveAction->isEnabled());
  ASSERT_EQ(SetAside().size(), 1);
  EXPECT_EQ(QFile(Path(SetAside().first())).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  EXPECT_EQ(Window()->statusLine->currentMessage(),
            QStringLiteral("Merged \"%1\": 1 added; the copy is now \"%2\"").arg(copy, SetAside().first()));
  CheckAgain();
  EXPECT_EQ(Offers(), 1);
}

INSTANTIATE_TEST_SUITE_P(ConflictCopies, EachEngine,
                         ::testing::Values(kSyncthingCopy, "vault (conflicted copy 2026-12-15 153012).kvl",
                                           "vault (laptop's conflicted copy 2026-12-15).kvl"));

TEST_F(ConflictCopies, ACopyThatArrivesWhileTheVaultIsOpenIsOffered) {
  OpenVault();
  prompts_.AnswerMessage(MsgResult::Yes);
  // As a sync engine writes it: a temporary name, then renamed.
  WriteCopy("incoming.tmp", "arrived");
  ASSERT_TRUE(QFile::rename(Path("incoming.tmp"), Path(kSyncthingCopy)));
  LookAfterFileEvents();
  ASSERT_EQ(SetAside().size(), 1);
  EXPECT_THAT(Shown(), UnorderedElementsAre("Mail", "arrived"));
  EXPECT_THAT(OnDisk(), UnorderedElementsAre("Mail", "arrived"));
}

TEST_F(ConflictCopies, WhatIsInConflictIsSaidBeforeAndAfter) {
  WriteVaultFile(Path(kSyncthingCopy).toStdString(), "", [](VaultDocument& vault) {
    AddRow(vault.passwordEntries, {{"Description", "Mail"}, {"Account", "you"}});
  });
  prompts_.AnswerMessage(MsgResult::Yes);
  OpenVault();
  ASSERT_EQ(SetAside().size(), 1);
  const std::string said = "password entry \"Mail\": held differently in the vault and in the copy; both versions kept";
  EXPECT_THAT(Offer()->text.toStdString(), HasSubstr("1 added.")) << "the counts stay as they were";
  EXPECT_THAT(Offer()->text.toStdString(), HasSubstr("Conflicts, and what the merge keeps:\n- " + said + "\n"));
  EXPECT_THAT(Window()->statusLine->currentMessage().toStdString(), HasSubstr(": 1 added; 1 conflict: " + said + ";"));
  EXPECT_THAT(OnDisk(), UnorderedElementsAre("Mail", "Mail"));
}

TEST_F(ConflictCopies, OnlySyncEngineCopiesOfTheOpenVaultAreOffered) {
  WriteCopy("vault.conflict-2026-12-15.kvl");  // our own save's: the user chose to keep it aside
  WriteCopy("other.sync-conflict-20261215-153012-ABCDEF7.kvl");
  WriteCopy("vault.sync-conflict-20261215-153012-ABCDEF7.kvl.tmp");
  OpenVault();
  CheckAgain();
  EXPECT_TRUE(prompts_.Asked().empty()) << prompts_.Last().text.toStdString();
}

TEST_F(ConflictCopies, ADeclinedCopyStaysAndIsNotOfferedAgain) {
  WriteCopy(kSyncthingCopy);
  prompts_.AnswerMessage(MsgResult::No);
  OpenVault();
  ASSERT_NE(Offer(), nullptr);
  CheckAgain();
  timers_.Advance(VaultFileWatcher::kPollInterval);
  EXPECT_EQ(Offers(), 1);
  EXPECT_TRUE(QFile::exists(Path(kSyncthingCopy)));
  EXPECT_THAT(Shown(), UnorderedElementsAre("Mail"));
  EXPECT_FALSE(document_->IsModified());
  EXPECT_TRUE(SetAside().isEmpty());
}

// The copy's own master password is asked for; which password the vault keeps is never decided by
// the files' times (the copy here is the newer file): two different ones are the user's choice,
// and a copy without one leaves the vault its own.
TEST_F(ConflictCopies, AnotherMasterPasswordIsTheUsersChoiceAndNoneIsNeverTaken) {
  const struct {
    const char* name;
    std::string copyPassword;
    std::optional<MsgResult> keepVaults;  // the answer to "Keep the vault's master password?"; none: not asked
    std::string want;
    bool merged;
  } cases[] = {
      {"the vault's kept", "copy pw", MsgResult::Yes, "vault pw", true},
      {"the copy's taken", "copy pw", MsgResult::No, "copy pw", true},
      {"cancelled", "copy pw", MsgResult::Cancel, "vault pw", false},
      {"a copy without one", "", std::nullopt, "vault pw", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCopy(kSyncthingCopy, "theirs", c.copyPassword);
    OpenVault("vault pw", [&] {
      QFile copy(Path(kSyncthingCopy));
      ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
      ASSERT_TRUE(copy.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
      if (!c.copyPassword.empty()) prompts_.AnswerDialog(TypePasswords({QString::fromStdString(c.copyPassword)}));
      prompts_.AnswerMessage(MsgResult::Yes);
      if (c.keepVaults) prompts_.AnswerMessage(*c.keepVaults);
    });
    ASSERT_NE(Offer(), nullptr);
    EXPECT_EQ(SetAside().size(), c.merged ? 1 : 0);
    EXPECT_EQ(Offers(), c.keepVaults ? 2 : 1);
    EXPECT_EQ(document_->MasterPassword(), c.want);
    if (c.keepVaults) {
      EXPECT_THAT(Offer()->text.toStdString(), HasSubstr("The copy has another master password; you choose"));
      EXPECT_EQ(prompts_.Last().buttons, MsgButtons::YesNoCancel);
      EXPECT_THAT(prompts_.Last().text.toStdString(), HasSubstr("Keep the vault's master password?"));
    } else {
      EXPECT_THAT(Offer()->text.toStdString(), HasSubstr("The copy has no master password; the vault keeps its own."));
    }
    if (c.merged) {
      EXPECT_THAT(OnDisk(c.want), UnorderedElementsAre("Mail", "theirs"));
      EXPECT_THAT(Window()->statusLine->currentMessage().toStdString(),
                  HasSubstr(c.want == "copy pw" ? "; the copy's master password applies;"
                                                : "; the vault keeps its master password;"));
    } else {
      EXPECT_TRUE(QFile::exists(Path(kSyncthingCopy)));
      EXPECT_THAT(OnDisk(c.want), UnorderedElementsAre("Mail"));
      EXPECT_FALSE(document_->IsModified());
    }
    EndProgram();
    prompts_.Clear();
    QFile::remove(Path(kSyncthingCopy));
    for (const QString& aside : SetAside()) QFile::remove(Path(aside));
  }
}

// A copy that cannot be read is reported, naming it, and left alone.
TEST_F(ConflictCopies, AnUnreadableCopyIsReportedOnceAndLeftAlone) {
  const struct {
    const char* name;
    std::function<void(ConflictCopies&, const QString&)> write;
    std::function<void(ScriptedPrompts&)> answerPassword;
  } cases[] = {
      {"damaged",
       [](ConflictCopies&, const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(QByteArray(300, 'x'));
       },
       [](ScriptedPrompts&) {}},
      {"wrong password three times",
       [](ConflictCopies& test, const QString&) { test.WriteCopy(kSyncthingCopy, "theirs", "copy pw"); },
       [](ScriptedPrompts& prompts) {
         prompts.AnswerDialog(TypePasswords({"a", "b", "c"}));
         for (int i = 0; i < 3; ++i) prompts.AnswerMessage(MsgResult::OK);  // "You have entered an invalid password."
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(*this, Path(kSyncthingCopy));
    c.answerPassword(prompts_);
    prompts_.AnswerMessage(MsgResult::OK);
    OpenVault();
    ASSERT_EQ(Reports(), 1);
    const AskedQuestion& report = prompts_.Last();
    EXPECT_EQ(report.icon, MsgIcon::Error);
    EXPECT_THAT(report.text.toStdString(), HasSubstr("Cannot merge the conflict copy \"" +
                                                     Path(kSyncthingCopy).toStdString() + "\""));
    CheckAgain();
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(Offer(), nullptr);
    EXPECT_TRUE(QFile::exists(Path(kSyncthingCopy)));
    EXPECT_THAT(Shown(), UnorderedElementsAre("Mail"));
    EndProgram();
    prompts_.Clear();
    QFile::remove(Path(kSyncthingCopy));
  }
}

TEST_F(ConflictCopies, AFailedSaveLeavesTheCopyWhereItWas) {
  WriteCopy(kSyncthingCopy);
  prompts_.AnswerMessage(MsgResult::Yes);
  prompts_.AnswerMessage(MsgResult::OK);  // the save's failure
  // A read-only vault refuses the save.
  OpenVault("", [this] { ASSERT_EQ(::chmod(Path("vault.kvl").toLocal8Bit().constData(), 0400), 0); });
  ASSERT_EQ(prompts_.Asked().size(), 2u);
  EXPECT_EQ(prompts_.Last().icon, MsgIcon::Error);
  EXPECT_TRUE(QFile::exists(Path(kSyncthingCopy)));
  EXPECT_TRUE(SetAside().isEmpty());
  EXPECT_THAT(OnDisk(), UnorderedElementsAre("Mail"));
  // The merge stays in the window, unsaved.
  EXPECT_THAT(Shown(), UnorderedElementsAre("Mail", "theirs"));
  EXPECT_TRUE(document_->IsModified());
  CheckAgain();
  EXPECT_EQ(Offers(), 1);
  // Nothing is written at the end: the tables' changes are dropped as a declined save would.
  document_->DropChanges();
  ASSERT_EQ(::chmod(Path("vault.kvl").toLocal8Bit().constData(), 0600), 0);
}

}  // namespace
}  // namespace kelvane::test
