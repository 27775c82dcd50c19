// The vault locking itself: the lock as the program does it (window, dialogs, clipboard, tray tip),
// the idle timers on a clock the test moves, and the screen-lock signals emitted on a real session bus by
// stand-in services (tests/app/session_services.py). logind lives on the system bus, which a test
// cannot own: its stand-in runs on the session bus, and the program's code path is the same with
// that bus handed in. Run under dbus-run-session.
#include "app/auto_lock.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QProcess>
#include <QSpinBox>
#include <QTest>

#include <chrono>
#include <iostream>

#include "app/program.h"
#include "app_fixture.h"
#include "platform/secret_clipboard.h"
#include "shell/options_dialog.h"
#include "ui/main/field_edit.h"
#include "ui/main/password_entry_dialog.h"
#include "ui/main/main_window.h"
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTabBar>
#include <QToolBar>

namespace kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr int kDeadlineMs = 15000;

class AutoLockTest : public AppFixture {
 protected:
  void TearDown() override {
    autoLock_.reset();
    AppFixture::TearDown();
  }

  // The program on a vault with one entry "Mail" under masterPassword, its window open.
  void StartOn(const std::string& masterPassword, VaultFormat format = VaultFormat::Compatible) {
    if (format == VaultFormat::Sealed) {
      vault_ = Path("vault.kvl");
      WriteEntries({"Mail"}, masterPassword);
    } else {
      vault_ = MakeVault("vault.kvl", masterPassword);
    }
    WriteSettings("LastUsed=text:" + vault_ + "\n");
    StartProgram();
    if (!masterPassword.empty()) prompts_.AnswerDialog(TypePasswords({QString::fromStdString(masterPassword)}));
    OpenWindow();
    prompts_.Clear();
  }

  void Lock() { LockProgram(*document_, *host_, *tray_); }

  // Auto-lock over the program's lock, listening on the session bus for both buses.
  void StartAutoLock() {
    autoLock_ = std::make_unique<AutoLock>(settings_, [this] { Lock(); }, timers_, QDBusConnection::sessionBus(),
                                           QDBusConnection::sessionBus());
  }

  bool Locked() const { return document_->IsLocked() && !Window()->isVisible(); }

  // Writes the vault's file anew, sealed, with password entries of these descriptions.
  void WriteEntries(const std::vector<std::string>& descriptions, const std::string& masterPassword) {
    WriteVaultFile(
        vault_.toStdString(), masterPassword,
        [&](VaultDocument& vault) {
          for (const std::string& description : descriptions)
            AddRow(vault.passwordEntries, {{"Description", description}, {"Account", "me"}});
        },
        VaultFormat::Sealed);
  }

  // The rows the document holds in memory, in all its tables.
  std::size_t RowsHeld() const {
    std::size_t rows = 0;
    for (const LocalDataSet* table : document_->Tables()) rows += table->NaturalRows().size();
    return rows;
  }

  std::vector<std::string> Descriptions() const {
    std::vector<std::string> descriptions;
    for (const Row* row : document_->passwordEntries.NaturalRows())
      descriptions.emplace_back(
          row->at(document_->passwordEntries.FieldByName("Description").Index()).AsText());
    return descriptions;
  }

  QString vault_;
  std::unique_ptr<AutoLock> autoLock_;
};

TEST_F(AutoLockTest, LockHidesTheWindowKeepsUnsavedChangesAndClearsACopiedSecret) {
  struct Case {
    bool changed;
    const char* tip;
  };
  for (const Case& c : {Case{true, "Locked (unsaved changes kept)"}, Case{false, "Kelvane"}}) {
    SCOPED_TRACE(c.tip);
    StartOn("pw");
    if (c.changed) AddRow(document_->passwordEntries, {{"Description", "New"}, {"Password", "n3w"}});
    ProgramClipboard().Copy("s3cret", ClipboardContent::Password);

    Lock();
    EXPECT_TRUE(Locked());
    EXPECT_TRUE(Window()->lockAction->isChecked());
    EXPECT_EQ(tray_->trayIcon->Hint(), c.tip);
    EXPECT_EQ(document_->IsModified(), c.changed);
    EXPECT_EQ(document_->passwordEntries.RecordCount(), c.changed ? 2 : 1);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_TRUE(prompts_.Asked().empty()) << "the lock asks nothing";

    // Showing it again asks for the master password, as after the user's own lock.
    prompts_.AnswerDialog(TypePasswords({"pw"}));
    ASSERT_TRUE(tray_->pmnTrayOpenClick());
    EXPECT_EQ(prompts_.Asked().size(), 1u);
    EXPECT_EQ(tray_->trayIcon->Hint(), c.changed ? "Kelvane - unsaved changes" : "Kelvane");
    EXPECT_EQ(document_->IsModified(), c.changed);
    EndProgram();
  }
}

// A sealed vault with nothing unsaved leaves memory while it is locked (its rows, the base of its
// merges and its master password) and is read from its file again when it is unlocked.
TEST_F(AutoLockTest, ALockedSealedVaultWithNothingUnsavedIsReleasedAndReadAgainAtUnlock) {
  struct Case {
    const char* how;
    std::function<void()> lock;
  };
  const Case cases[] = {
      {"automatic", [this] { Lock(); }},
      {"closing the window with Lock checked", [this] { Window()->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    StartOn("pw", VaultFormat::Sealed);
    ASSERT_EQ(RowsHeld(), 1u);
    c.lock();
    EXPECT_TRUE(Locked());
    EXPECT_EQ(RowsHeld(), 0u);
    EXPECT_FALSE(document_->HasBase());
    EXPECT_TRUE(document_->MasterPassword().empty());
    EXPECT_EQ(tray_->trayIcon->Hint(), "Kelvane");
    EXPECT_TRUE(prompts_.Asked().empty()) << "the lock asks nothing";

    // A wrong password is refused by the file itself; the right one reads it again.
    prompts_.AnswerDialog(TypePasswords({"wrong", "pw"}));
    prompts_.AnswerMessage(MsgResult::OK);
    ASSERT_TRUE(tray_->pmnTrayOpenClick());
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Descriptions(), std::vector<std::string>{"Mail"});
    EXPECT_FALSE(document_->IsModified());
    EXPECT_EQ(document_->FileName(), vault_.toStdString());
    EXPECT_EQ(document_->MasterPassword(), "pw");
    EXPECT_TRUE(Window()->lockAction->isChecked()) << "locked again at the next close";
    EndProgram();
  }
}

// The file another program changed while the vault was locked is what the unlock shows, under the
// password the file has now.
TEST_F(AutoLockTest, AVaultChangedOnDiskWhileLockedShowsTheFilesContentAtUnlock) {
  struct Case {
    const char* password;  // of the file written meanwhile
    std::vector<QString> typed;
  };
  for (const Case& c : {Case{"pw", {"pw"}}, Case{"new", {"pw", "new"}}}) {
    SCOPED_TRACE(c.password);
    StartOn("pw", VaultFormat::Sealed);
    Lock();
    WriteEntries({"Mail", "Bank"}, c.password);
    prompts_.AnswerDialog(TypePasswords(c.typed));
    for (std::size_t refused = 1; refused < c.typed.size(); ++refused) prompts_.AnswerMessage(MsgResult::OK);
    ASSERT_TRUE(tray_->pmnTrayOpenClick());
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Mail", "Bank"}));
    EXPECT_FALSE(document_->IsModified());
    EXPECT_EQ(document_->MasterPassword(), c.password);
    // The file read is the base of the next save: it is not refused as another program's change.
    AddRow(document_->passwordEntries, {{"Description", "Shop"}});
    Window()->saveAction->trigger();
    EXPECT_FALSE(document_->IsModified());
    EndProgram();
  }
}

// Unsaved changes, or a compatible file, keep the tables in memory as they are.
TEST_F(AutoLockTest, AVaultWithUnsavedChangesOrACompatibleFileStaysInMemoryWhileLocked) {
  struct Case {
    VaultFormat format;
    bool changed;
    const char* tip;
  };
  const Case cases[] = {{VaultFormat::Sealed, true, "Locked (unsaved changes kept)"},
                        {VaultFormat::Compatible, false, "Kelvane"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    StartOn("pw", c.format);
    if (c.changed) AddRow(document_->passwordEntries, {{"Description", "New"}});
    Lock();
    EXPECT_TRUE(Locked());
    EXPECT_EQ(RowsHeld(), c.changed ? 2u : 1u);
    EXPECT_EQ(tray_->trayIcon->Hint(), c.tip);
    prompts_.AnswerDialog(TypePasswords({"pw"}));
    ASSERT_TRUE(tray_->pmnTrayOpenClick());
    EXPECT_EQ(document_->IsModified(), c.changed);
    EXPECT_EQ(RowsHeld(), c.changed ? 2u : 1u);
    EndProgram();
  }
}

// A file gone or unreadable at the unlock is said with its name; the window then shows an empty
// vault from which another can be opened, and the file is left as it is.
TEST_F(AutoLockTest, AFileGoneOrDamagedAtUnlockIsSaidAndTheProgramStaysUsable) {
  struct Case {
    const char* what;
    std::function<void(const QString&)> spoil;
    const char* says;
  };
  const auto rewrite = [](std::function<void(QByteArray&)> change) {
    return [change](const QString& path) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      QByteArray bytes = file.readAll();
      file.close();
      change(bytes);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
    };
  };
  const Case cases[] = {
      {"gone", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }, "No such file or directory"},
      {"not a vault", rewrite([](QByteArray& bytes) { bytes = "just some text\n"; }), "is not a Kelvane vault"},
      {"another version", rewrite([](QByteArray& bytes) { bytes[15] = 9; }), "has format version 9"},
      {"cut short", rewrite([](QByteArray& bytes) { bytes.truncate(20); }), "is cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartOn("pw", VaultFormat::Sealed);
    Lock();
    c.spoil(vault_);
    QByteArray before;
    if (QFile file(vault_); file.open(QIODevice::ReadOnly)) before = file.readAll();
    prompts_.AnswerMessage(MsgResult::OK);
    EXPECT_TRUE(tray_->pmnTrayOpenClick());
    const AskedQuestion& said = prompts_.Last();
    EXPECT_EQ(said.icon, MsgIcon::Error);
    EXPECT_TRUE(said.text.contains("vault.kvl")) << said.text.toStdString();
    EXPECT_TRUE(said.text.contains(c.says)) << said.text.toStdString();
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(document_->FileName(), kUntitled);
    EXPECT_EQ(RowsHeld(), 0u);
    EXPECT_FALSE(document_->IsLocked());
    QByteArray after;
    if (QFile file(vault_); file.open(QIODevice::ReadOnly)) after = file.readAll();
    EXPECT_EQ(after, before) << "the file is left as it is";

    // Another vault opens from there.
    const QString other = MakeVault("other.kvl", "");
    prompts_.AnswerFile(other);
    Window()->openAction->trigger();
    EXPECT_EQ(document_->FileName(), other.toStdString());
    EXPECT_EQ(RowsHeld(), 1u);
    EndProgram();
    QFile::remove(other);
  }
}

// The user's own locks clear a copied secret as the automatic one does.
TEST_F(AutoLockTest, EveryLockClearsACopiedSecret) {
  struct Case {
    const char* how;
    std::function<void()> lock;
  };
  const Case cases[] = {
      {"automatic", [this] { Lock(); }},
      {"File > Lock",
       [this] {
         Window()->lockAction->setChecked(false);  // checked from the start: unlock, then lock
         Commands().MenuLock();
       }},
      {"closing the window with Lock checked", [this] { Window()->close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    StartOn("pw");
    ProgramClipboard().Copy("s3cret", ClipboardContent::Password);
    c.lock();
    EXPECT_TRUE(document_->IsLocked());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    EndProgram();
  }
}

// The user's Lock (Ctrl+L in the window, the tray's "Lock"): the same lock, but the shown window
// stays, with nothing in it but the vault's name and the password prompt, whose keys are its own.
TEST_F(AutoLockTest, LockNowLeavesOnlyThePromptInTheWindowUntilThePasswordIsTyped) {
  struct Case {
    const char* how;
    VaultFormat format;
    std::function<void()> lock;
  };
  const Case cases[] = {
      {"Ctrl+L, sealed", VaultFormat::Sealed,
       [this] {
         Window()->passwordGrid->setFocus();
         QTest::keyClick(Window()->passwordGrid, Qt::Key_L, Qt::ControlModifier);
       }},
      {"the tray's Lock, compatible", VaultFormat::Compatible, [this] { tray_->lockAction->trigger(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    StartOn("pw", c.format);
    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    ProgramClipboard().Copy("s3cret", ClipboardContent::Password);
    c.lock();

    MainWindow& w = *Window();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(document_->IsLocked());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(RowsHeld(), c.format == VaultFormat::Sealed ? 0u : 1u) << "a sealed vault leaves memory";
    for (QWidget* gone : {static_cast<QWidget*>(w.mainMenu), static_cast<QWidget*>(w.toolBar),
                          static_cast<QWidget*>(w.passwordGrid), static_cast<QWidget*>(w.categoryTree)})
      EXPECT_FALSE(gone->isVisible()) << gone->objectName().toStdString();
    EXPECT_TRUE(w.lockedPassword->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), w.lockedPassword);
    EXPECT_EQ(w.lockedVaultName->text(), "vault.kvl is locked");
    // The menus' keys are gone: no print, no copy, no export, no Find; the box keeps its letters.
    for (QKeyCombination key : {Qt::CTRL | Qt::Key_P, Qt::CTRL | Qt::Key_F, Qt::CTRL | Qt::SHIFT | Qt::Key_F,
                                Qt::CTRL | Qt::Key_O, QKeyCombination(Qt::Key_Insert), Qt::CTRL | Qt::Key_Tab})
      QTest::keyClick(w.lockedPassword, key.key(), key.keyboardModifiers());
    EXPECT_TRUE(prompts_.Asked().empty());
    EXPECT_EQ(w.tabBar->currentIndex(), 0);

    // A wrong password is said under the prompt; the right one brings the vault back.
    QTest::keyClicks(w.lockedPassword, "wrong");
    QTest::keyClick(w.lockedPassword, Qt::Key_Return);
    EXPECT_EQ(w.lockedMessage->text(), "That is not the master password of \"vault.kvl\".");
    EXPECT_TRUE(w.LockedView());
    EXPECT_TRUE(w.lockedPassword->text().isEmpty());
    QTest::keyClicks(w.lockedPassword, "PW");  // letters a-z count as A-Z, as in the password dialog
    QTest::keyClick(w.lockedPassword, Qt::Key_Return);
    EXPECT_FALSE(w.LockedView());
    EXPECT_TRUE(w.passwordGrid->isVisible());
    EXPECT_TRUE(w.mainMenu->isVisible());
    EXPECT_EQ(Descriptions(), std::vector<std::string>{"Mail"});
    EXPECT_EQ(document_->passwordEntries.RecordCount(), 1);
    EXPECT_TRUE(w.lockAction->isChecked()) << "the next close locks again";
    EXPECT_TRUE(prompts_.Asked().empty()) << "the window's own prompt asked, no dialog";
    EndProgram();
  }
}

// Closed while its prompt shows, the window comes back from the tray through the password dialog,
// and then shows the vault.
TEST_F(AutoLockTest, ALockedWindowClosedAndShownAgainAsksOnceAndShowsTheVault) {
  StartOn("pw", VaultFormat::Sealed);
  Window()->lockNowAction->trigger();
  ASSERT_TRUE(Window()->LockedView());
  Window()->close();
  ASSERT_FALSE(Window()->isVisible());
  prompts_.AnswerDialog(TypePasswords({"pw"}));
  ASSERT_TRUE(tray_->pmnTrayOpenClick());
  EXPECT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_FALSE(Window()->LockedView());
  EXPECT_EQ(Descriptions(), std::vector<std::string>{"Mail"});
}

TEST_F(AutoLockTest, LockNowNeedsAMasterPassword) {
  StartOn("");
  EXPECT_FALSE(Window()->lockNowAction->isEnabled());
  Window()->passwordGrid->setFocus();
  QTest::keyClick(Window()->passwordGrid, Qt::Key_L, Qt::ControlModifier);
  tray_->lockAction->trigger();
  EXPECT_FALSE(Window()->LockedView());
  EXPECT_TRUE(Window()->passwordGrid->isVisible());
}

TEST_F(AutoLockTest, AVaultWithoutAMasterPasswordStaysOpenButLosesTheCopiedSecret) {
  StartOn("");
  document_->CopyField(ftagAccount);  // not a secret: stays
  Lock();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "me");
  ProgramClipboard().Copy("s3cret", ClipboardContent::Password);
  Lock();
  EXPECT_FALSE(document_->IsLocked());
  EXPECT_TRUE(Window()->isVisible());
  EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
  EXPECT_EQ(tray_->trayIcon->Hint(), "Kelvane");
}

// An entry dialog posts what it holds when the table takes it, as OK would, and drops what OK
// would refuse, as Cancel does; the lock asks nothing either way.
TEST_F(AutoLockTest, AnEntryDialogOpenAtLockClosesAfterPostingItsValidEdits) {
  struct Case {
    const char* date;
    const char* description;
  };
  for (const Case& c : {Case{"", "Renamed"}, Case{"not a date", "Mail"}}) {
    SCOPED_TRACE(c.date);
    StartOn("pw");
    bool closed = false;
    prompts_.AnswerDialog([&](QDialog& d) {
      auto& dialog = static_cast<PasswordEntryDialog&>(d);
      dialog.descriptionEdit->selectAll();
      QTest::keyClicks(dialog.descriptionEdit, "Renamed");
      if (*c.date) {
        dialog.lastAccessedEdit->selectAll();
        QTest::keyClicks(dialog.lastAccessedEdit, c.date);
      }
      Lock();
      closed = !dialog.isVisible();
      return dialog.result();
    });
    Window()->propertiesAction->trigger();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Locked());
    EXPECT_EQ(prompts_.Asked().size(), 1u) << "nothing asked at the lock";
    EXPECT_EQ(document_->passwordEntries.FieldByName("Description").AsString(), c.description);
    EndProgram();
  }
}

TEST_F(AutoLockTest, AnyOtherDialogOpenAtLockClosesAsCancel) {
  StartOn("pw");
  settings_.ClipboardClearSeconds = 10;
  bool closed = false;
  prompts_.AnswerDialog([&](QDialog& d) {
    auto& options = static_cast<OptionsDialog&>(d);
    options.clipboardClearSecondsSpinBox->setValue(0);
    Lock();
    closed = !options.isVisible();
    return options.result();
  });
  Window()->optionsAction->trigger();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Locked());
  EXPECT_EQ(settings_.ClipboardClearSeconds, 10);
}

TEST_F(AutoLockTest, TheProgramsIdleTimeLocksAndInputPutsItOff) {
  StartOn("pw");
  settings_.LockAfterIdleMinutes = 1;
  StartAutoLock();
  // Input within each minute keeps the vault open for several minutes.
  for (int minute = 0; minute < 5; ++minute) {
    timers_.Advance(59s);
    ASSERT_TRUE(Window()->isVisible()) << "locked in minute " << minute;
    QTest::mouseMove(Window(), QPoint(10 + minute, 10));
  }
  timers_.Advance(59s);
  EXPECT_TRUE(Window()->isVisible()) << "not before a minute without input";
  timers_.Advance(1s);
  EXPECT_TRUE(Locked());
}

TEST_F(AutoLockTest, ZeroMinutesNeverLocks) {
  StartOn("pw");
  settings_.LockAfterIdleMinutes = 0;
  settings_.LockAfterSystemIdleMinutes = 0;
  StartAutoLock();
  autoLock_->SetSessionIdleTime([] { return std::chrono::milliseconds(24h); });
  timers_.Advance(24h);
  EXPECT_TRUE(Window()->isVisible());
}

TEST_F(AutoLockTest, TheSessionsIdleTimeLocksOncePerStretchAndNotWhereTheSessionDoesNotSay) {
  StartOn("pw");
  settings_.LockAfterSystemIdleMinutes = 2;
  int locks = 0;
  autoLock_ = std::make_unique<AutoLock>(settings_, [&] { ++locks; }, timers_, QDBusConnection::sessionBus(),
                                         QDBusConnection::sessionBus());
  // The session has been idle since a time on the test's clock; none: the session does not say.
  std::optional<std::chrono::milliseconds> idleSince = timers_.Now();
  int asked = 0;
  autoLock_->SetSessionIdleTime([&]() -> std::optional<std::chrono::milliseconds> {
    ++asked;
    if (!idleSince) return std::nullopt;
    return timers_.Now() - *idleSince;
  });
  timers_.Advance(119s);
  EXPECT_EQ(locks, 0) << "not before two minutes";
  EXPECT_GT(asked, 3);
  timers_.Advance(10s);
  EXPECT_EQ(locks, 1) << "a look within seconds of the time";
  timers_.Advance(1h);
  EXPECT_EQ(locks, 1) << "still the same stretch of idle time";
  idleSince = timers_.Now();  // the user came back, and went away again
  timers_.Advance(119s);
  EXPECT_EQ(locks, 1);
  timers_.Advance(10s);
  EXPECT_EQ(locks, 2);

  // Wayland: the session says nothing, and is not asked again.
  idleSince.reset();
  asked = 0;
  timers_.Advance(24h);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(locks, 2);
}

// The stand-in services on the session bus, driven one command at a time.
class ScreenLockTest : public AutoLockTest {
 protected:
  void SetUp() override {
    AutoLockTest::SetUp();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run under dbus-run-session";
    services_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KELVANE_SESSION_SERVICES)});
    ASSERT_TRUE(QTest::qWaitFor([this] { return Output().contains("ready"); }, kDeadlineMs)) << Log().toStdString();
    QDBusConnection::sessionBus().connect({}, "/org/kelvane/Test", "org.kelvane.Test", "Done", &probe_,
                                          SLOT(trigger()));
    QObject::connect(&probe_, &QAction::triggered, [this] { ++done_; });
  }
  void TearDown() override {
    QDBusConnection::sessionBus().disconnect({}, "/org/kelvane/Test", "org.kelvane.Test", "Done", &probe_,
                                             SLOT(trigger()));
    if (services_.state() != QProcess::NotRunning) {
      services_.closeWriteChannel();
      if (!services_.waitForFinished(5000)) {
        services_.kill();
        services_.waitForFinished();
      }
    }
    if (HasFailure()) std::cout << Log().toStdString() << std::endl;
    AutoLockTest::TearDown();
  }

  QString Output() {
    output_ += QString::fromUtf8(services_.readAllStandardOutput());
    return output_;
  }
  QString Log() { return "--- stand-in services\n" + Output() + QString::fromUtf8(services_.readAllStandardError()); }

  // Sends a command and waits until its signal has reached this program.
  void Emit(const char* command) {
    const int before = done_;
    services_.write(QByteArray(command) + "\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return done_ > before; }, kDeadlineMs)) << command << "\n" << Log().toStdString();
  }

  QProcess services_;
  QString output_;
  QAction probe_;
  int done_ = 0;
};

TEST_F(ScreenLockTest, EachScreenLockSignalLocksTheVaultAndOthersDoNot) {
  StartOn("pw");
  StartAutoLock();
  // logind's Lock comes for the session logind names when asked; the program asks at its start.
  ASSERT_TRUE(QTest::qWaitFor([this] { return Output().contains("session"); }, kDeadlineMs)) << Log().toStdString();
  struct Case {
    const char* command;
    bool locks;
  };
  const Case cases[] = {{"freedesktop-active", true}, {"gnome-active", true},         {"sleep", true},
                        {"freedesktop-inactive", false}, {"wake", false},          {"lock-other-session", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    document_->Unlock();
    host_->Show();
    Emit(c.command);
    EXPECT_EQ(Locked(), c.locks);
  }
  // The session's own Lock: its match is made once logind's answer came, so the signal is sent
  // again until it is heard.
  document_->Unlock();
  host_->Show();
  EXPECT_TRUE(QTest::qWaitFor([this] {
    Emit("lock");
    return Locked();
  }, kDeadlineMs));
}

TEST_F(ScreenLockTest, TheOptionOffLeavesTheVaultOpen) {
  StartOn("pw");
  settings_.LockOnScreenLock = false;
  StartAutoLock();
  for (const char* command : {"freedesktop-active", "gnome-active", "sleep"}) {
    Emit(command);
    EXPECT_TRUE(Window()->isVisible()) << command;
  }
}

}  // namespace
}  // namespace kelvane::test
