// The clipboard service on Qt's own clipboard (offscreen): the manager hint, the count-down and
// the clearing that spares whatever other text came onto the clipboard since, but not the same
// text served by another program. The X11 clipboard read by
// another program is the end-to-end test's (tests/app/clipboard_e2e_test.cpp).
#include "platform/secret_clipboard.h"

#include <chrono>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "manual_timers.h"

namespace kelvane {
namespace {

using namespace std::chrono_literals;

class SecretClipboardTest : public ::testing::Test {
 protected:
  SecretClipboardTest() {
    clipboard_.SetClearSeconds([this] { return seconds_; });
    QGuiApplication::clipboard()->clear();
  }

  static QString Text() { return QGuiApplication::clipboard()->text(); }
  // Returns an empty array both when there is no data and when the hint format is absent, so a
  // plain copy compares equal to "".
  static QByteArray Hint() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(SecretClipboard::kManagerHintFormat) : QByteArray();
  }
  QStringList Statuses() const {
    QStringList texts;
    for (const QList<QVariant>& call : statuses_) texts << call.at(0).toString();
    return texts;
  }

  int seconds_ = 1;
  test::ManualTimers timers_;
  SecretClipboard clipboard_{timers_};
  QSignalSpy statuses_{&clipboard_, &SecretClipboard::StatusChanged};
};

TEST_F(SecretClipboardTest, SecretsCarryTheManagerHintAndSayWhatWasCopied) {
  seconds_ = 10;
  struct Case {
    ClipboardContent content;
    const char* hint;
    const char* status;
  };
  const Case cases[] = {
      {ClipboardContent::Password, "secret", "Password copied; the clipboard is cleared in 10 s"},
      {ClipboardContent::CardNumber, "secret", "Card number copied; the clipboard is cleared in 10 s"},
      {ClipboardContent::Pin, "secret", "PIN copied; the clipboard is cleared in 10 s"},
      {ClipboardContent::Text, "", ""},  // an account, a URL: plain text, nothing counts down
  };
  // No event loop runs between Copy and the checks, so text, hint and status must all be in place
  // when Copy returns. Text comes last in the table, after a PIN copy, so its empty status shows
  // the running count-down being wiped.
  for (const Case& c : cases) {
    clipboard_.Copy(QStringLiteral("v\u00e9rit\u00e9"), c.content);
    EXPECT_EQ(Text(), QStringLiteral("v\u00e9rit\u00e9")) << c.status;
    EXPECT_EQ(Hint(), QByteArray(c.hint)) << c.status;
    ASSERT_FALSE(statuses_.isEmpty());
    EXPECT_EQ(Statuses().last(), QString::fromUtf8(c.status));
    EXPECT_EQ(clipboard_.HoldsSecret(), *c.hint != '\0') << c.status;
  }
}

TEST_F(SecretClipboardTest, CountsDownOnceASecondAndThenClears) {
  seconds_ = 2;
  clipboard_.Copy(QStringLiteral("pw"), ClipboardContent::Password);
  const QStringList said{"Password copied; the clipboard is cleared in 2 s",
                         "Password copied; the clipboard is cleared in 1 s", ""};
  timers_.Advance(999ms);
  EXPECT_EQ(Statuses(), said.mid(0, 1));
  timers_.Advance(1ms);
  EXPECT_EQ(Statuses(), said.mid(0, 2));
  timers_.Advance(999ms);
  EXPECT_EQ(Text(), "pw") << "not before its time";
  EXPECT_TRUE(clipboard_.HoldsSecret());
  timers_.Advance(1ms);
  EXPECT_TRUE(Text().isEmpty()) << Text().toStdString();
  EXPECT_EQ(Statuses(), said);
  EXPECT_FALSE(clipboard_.HoldsSecret());
  EXPECT_EQ(timers_.NextDue(), std::nullopt) << "the count-down is over";
}

TEST_F(SecretClipboardTest, WhatCameOnTheClipboardLaterIsNeverCleared) {
  struct Case {
    const char* what;
    std::function<void(SecretClipboard&)> later;
  };
  const Case cases[] = {
      {"a copy elsewhere", [](SecretClipboard&) { QGuiApplication::clipboard()->setText(QStringLiteral("mine")); }},
      {"a plain copy of ours", [](SecretClipboard& c) { c.Copy(QStringLiteral("mine"), ClipboardContent::Text); }},
  };
  for (const Case& c : cases) {
    statuses_.clear();
    clipboard_.Copy(QStringLiteral("pw"), ClipboardContent::Password);
    c.later(clipboard_);
    EXPECT_FALSE(clipboard_.HoldsSecret()) << c.what;
    EXPECT_EQ(Statuses().last(), "") << c.what;  // the count-down leaves the status line
    clipboard_.ClearSecret();                      // a lock now leaves it too
    timers_.Advance(1h);                           // and so does the delay, long past
    EXPECT_EQ(Text(), "mine") << c.what;
  }
}

// A clipboard manager takes the clipboard over with the very text copied: it is still the secret,
// cleared by the delay and by a lock all the same.
TEST_F(SecretClipboardTest, TheSameTextTakenOverElsewhereIsStillCleared) {
  struct Case {
    const char* by;
    int seconds;
  };
  for (const Case& c : {Case{"the delay", 1}, Case{"a lock", 0}}) {
    seconds_ = c.seconds;
    clipboard_.Copy(QStringLiteral("v\u00e9rit\u00e9"), ClipboardContent::Password);
    QGuiApplication::clipboard()->setText(QStringLiteral("v\u00e9rit\u00e9"));
    ASSERT_TRUE(Hint().isEmpty()) << "the manager's own copy";
    EXPECT_TRUE(clipboard_.HoldsSecret()) << c.by;
    if (c.seconds == 0)
      clipboard_.ClearSecret();
    else
      timers_.Advance(std::chrono::seconds(c.seconds));
    EXPECT_TRUE(Text().isEmpty()) << c.by << ": " << Text().toStdString();
    EXPECT_FALSE(clipboard_.HoldsSecret()) << c.by;
  }
}

TEST_F(SecretClipboardTest, ZeroSecondsNeverClearsByTimeButLockStillDoes) {
  seconds_ = 0;
  clipboard_.Copy(QStringLiteral("pw"), ClipboardContent::Password);
  EXPECT_EQ(Statuses(), QStringList{"Password copied"});
  timers_.Advance(24h);
  EXPECT_EQ(Text(), "pw");
  clipboard_.ClearSecret();
  EXPECT_TRUE(Text().isEmpty());
  EXPECT_EQ(Statuses(), (QStringList{"Password copied", ""}));
}

}  // namespace
}  // namespace kelvane
