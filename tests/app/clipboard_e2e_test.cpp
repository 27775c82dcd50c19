// Copies of the vault's fields on a real X server, read back by another program (xclip) as any
// application would paste them: a secret carries the manager hint, stays off the selection and is
// cleared after its delay unless the user copied something else meanwhile, also when another program
// took the clipboard over with the same text; 0 seconds never clears.
// Also what X11 reports of the whole desktop (idle time, window titles), and that a Wayland session
// takes none of it. Every wait is for a condition, bounded by a deadline.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>

#include "app/auto_lock.h"
#include "app/document_services.h"
#include "browser/web_browser.h"
#include "browser/x11_window_titles.h"
#include "platform/secret_clipboard.h"
#include "storage/vault_document.h"
#include "vault_builder.h"
#include "x_server.h"

namespace kelvane {
namespace {

constexpr int kDeadlineMs = 15000;
constexpr int kReadTimeoutMs = 2000;  // one xclip run; a read that times out is tried again

test::XServer* server = nullptr;

struct Read {
  bool done = false;  // xclip ended with success
  QByteArray out;
};

// One xclip run, the event loop turning meanwhile so that this program can answer it.
Read Xclip(const QStringList& arguments) {
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"), arguments);
  if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, kReadTimeoutMs)) {
    xclip.kill();
    xclip.waitForFinished();
    return {};
  }
  return {xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0, xclip.readAllStandardOutput()};
}

Read Clipboard(const char* target = "UTF8_STRING") {
  return Xclip({"-selection", "clipboard", "-o", "-t", target});
}

// Polls until the clipboard's text satisfies done or the deadline passes; the last text read.
QByteArray WaitForText(const std::function<bool(const Read&)>& done) {
  Read last;
  const bool met = QTest::qWaitFor([&] { return done(last = Clipboard()); }, kDeadlineMs);
  return met ? last.out : "(not met in time; last read: " + last.out + ")";
}

class ClipboardE2eTest : public ::testing::Test {
 protected:
  ClipboardE2eTest() : services_(document_, nullptr) {
    ProgramClipboard().SetClearSeconds([this] { return seconds_; });
    test::FillSampleVault(document_);
    document_.passwordEntries.First();
    document_.cardEntries.First();
  }
  ~ClipboardE2eTest() override {
    ProgramClipboard().ClearSecret();
    if (user_.state() != QProcess::NotRunning) {
      user_.kill();
      user_.waitForFinished();
    }
    if (HasFailure()) std::cout << "--- Xvfb log\n" << server->Log() << "\n--- xclip (user) log\n"
                                << user_.readAllStandardError().toStdString() << std::endl;
  }

  // Another program takes the clipboard with text, as a user's copy elsewhere does; it keeps
  // serving it until it loses the clipboard or the test ends.
  void UserCopies(const QByteArray& text) {
    user_.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-i", "-quiet"});
    ASSERT_TRUE(user_.waitForStarted());
    user_.write(text);
    user_.closeWriteChannel();
  }

  int seconds_ = 1;
  VaultDocument document_;
  DocumentServices services_;
  QProcess user_;
};

const QByteArray kPassword = QByteArray("s3cr\xC3\xA9t");  // UTF-8 of the sample's Windows-1252 password

TEST_F(ClipboardE2eTest, ASecretIsReadableMarkedOffTheSelectionAndClearedAfterItsDelay) {
  struct Case {
    int tag;
    QByteArray text;
  };
  for (const Case& c : {Case{ftagPassword, kPassword}, Case{ftagNumber, "4111 1111 1111 1111"}}) {
    seconds_ = 2;
    document_.CopyField(c.tag);
    EXPECT_EQ(WaitForText([](const Read& r) { return r.done; }), c.text) << c.tag;
    EXPECT_EQ(Clipboard("x-kde-passwordManagerHint").out, "secret") << c.tag;
    EXPECT_NE(Xclip({"-selection", "primary", "-o"}).out, c.text) << c.tag;
    EXPECT_EQ(WaitForText([](const Read& r) { return r.done ? r.out.isEmpty() : true; }), "") << c.tag;
  }
}

TEST_F(ClipboardE2eTest, APlainFieldHasNoHintAndStays) {
  document_.CopyField(ftagAccount);
  EXPECT_EQ(WaitForText([](const Read& r) { return r.done; }), "me");
  const QByteArray targets = Clipboard("TARGETS").out;
  EXPECT_TRUE(targets.contains("UTF8_STRING")) << targets.toStdString();
  EXPECT_FALSE(targets.contains("x-kde-passwordManagerHint")) << targets.toStdString();
  EXPECT_FALSE(ProgramClipboard().HoldsSecret());
}

TEST_F(ClipboardE2eTest, TheUsersLaterCopyIsKeptPastTheDelay) {
  seconds_ = 1;
  document_.CopyField(ftagPassword);
  ASSERT_EQ(WaitForText([](const Read& r) { return r.done; }), kPassword);
  UserCopies("mine");
  ASSERT_EQ(WaitForText([](const Read& r) { return r.out == "mine"; }), "mine");
  // The program saw the clipboard go to another owner: nothing of it is left to clear.
  EXPECT_TRUE(QTest::qWaitFor([] { return !ProgramClipboard().HoldsSecret(); }, kDeadlineMs));
  QElapsedTimer past;
  past.start();
  while (past.elapsed() < 2500) EXPECT_EQ(Clipboard().out, "mine");
  ProgramClipboard().ClearSecret();  // a lock now leaves it too
  EXPECT_EQ(Clipboard().out, "mine");
}

// A clipboard manager reads the secret and takes the clipboard over with the same text: another
// X client owns it now, and it is cleared all the same, by the delay and by a lock.
TEST_F(ClipboardE2eTest, TheSameTextTakenOverByAnotherProgramIsStillCleared) {
  for (const int seconds : {3, 0}) {  // the take-over comes well within the 3 s
    SCOPED_TRACE(seconds == 0 ? "by a lock" : "by the delay");
    seconds_ = seconds;
    document_.CopyField(ftagPassword);
    const QByteArray read = WaitForText([](const Read& r) { return r.done; });
    ASSERT_EQ(read, kPassword);
    UserCopies(read);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, kDeadlineMs));
    EXPECT_EQ(Clipboard().out, kPassword);
    EXPECT_TRUE(ProgramClipboard().HoldsSecret());
    if (seconds == 0) ProgramClipboard().ClearSecret();
    EXPECT_EQ(WaitForText([](const Read& r) { return r.done ? r.out.isEmpty() : true; }), "");
    EXPECT_TRUE(QTest::qWaitFor([this] { return user_.state() == QProcess::NotRunning; }, kDeadlineMs))
        << "xclip still serves the clipboard";
  }
}

TEST_F(ClipboardE2eTest, ZeroSecondsNeverClearsUntilTheVaultLocks) {
  seconds_ = 0;
  document_.CopyField(ftagPassword);
  ASSERT_EQ(WaitForText([](const Read& r) { return r.done; }), kPassword);
  QElapsedTimer past;
  past.start();
  while (past.elapsed() < 2500) EXPECT_EQ(Clipboard().out, kPassword);
  ProgramClipboard().ClearSecret();
  EXPECT_EQ(WaitForText([](const Read& r) { return r.done ? r.out.isEmpty() : true; }), "");
}

// Under XWayland, X11 sees only its own clients' windows and input: a Wayland session's idle time
// and browser windows must come from elsewhere, not from a partial X11 view.
TEST(X11Session, WhatX11ReportsOfTheDesktopIsNotTakenInAWaylandSession) {
  EXPECT_TRUE(SessionIdleTime().has_value());
  EXPECT_TRUE(X11WindowTitles().has_value());
  for (const auto& [name, value] : {std::pair{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}) {
    ::setenv(name, value, 1);
    EXPECT_EQ(SessionIdleTime(), std::nullopt) << name;
    EXPECT_EQ(X11WindowTitles(), std::nullopt) << name;
    ::unsetenv(name);
  }
}

}  // namespace
}  // namespace kelvane

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir folder;
  kelvane::test::XServer xserver((folder.path() + "/xvfb.log").toStdString());
  if (xserver.Display().empty()) {
    std::cerr << "Xvfb did not start:\n" << xserver.Log() << std::endl;
    return 1;
  }
  kelvane::server = &xserver;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // An X11 session of its own, whatever session the test was started from.
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("XDG_SESSION_TYPE");
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
