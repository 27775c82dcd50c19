// One program per user: the second start hands its request over and the first one runs it.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/program.h"
#include "manual_timers.h"
#include "platform/single_instance.h"
#include "squatter.h"

namespace kelvane::test {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  QString Name() const { return QDir(scratch_.path()).filePath("instance"); }

  // Runs the event loop until a request arrives (or five seconds pass).
  QStringList AwaitRequest(SingleInstance& first) {
    QStringList received;
    QEventLoop loop;
    first.OnRequest = [&](const QStringList& request) {
      received = request;
      loop.quit();
    };
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return received;
  }

  QTemporaryDir scratch_;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsRequestToTheFirst) {
  SingleInstance first(Name(), QtTimers());
  ASSERT_EQ(first.Claim({"-p", "/tmp/a.kvl"}), SingleInstance::Role::Primary);

  // The second start runs elsewhere while the first one's loop serves it.
  SingleInstance::Role role = SingleInstance::Role::Failed;
  std::thread second([&] {
    SingleInstance later(Name(), QtTimers());
    role = later.Claim({"", "/home/me/b.kvl"});
  });
  const QStringList received = AwaitRequest(first);
  second.join();
  EXPECT_EQ(role, SingleInstance::Role::Handed);
  EXPECT_EQ(received, QStringList({"", "/home/me/b.kvl"}));
}

TEST_F(SingleInstanceTest, ARunningProgramTooBusyToAnswerAtOnceIsNeverTakenOver) {
  SingleInstance first(Name(), QtTimers());
  ASSERT_EQ(first.Claim({}), SingleInstance::Role::Primary);

  // The later start's clock moves when the test moves it; it reads it as it waits.
  ManualTimers laterClock;
  std::atomic<bool> ended = false;
  SingleInstance::Role role = SingleInstance::Role::Failed;
  std::thread second([&] {
    SingleInstance later(Name(), laterClock);
    role = later.Claim({"-p", ""}, 500);
    ended = true;
  });
  // Whether the later start still waits after looking at its clock a few times more. The first
  // program runs no event loop meanwhile: it is busy and answers nothing.
  const auto stillWaits = [&] {
    const int seen = laterClock.Reads();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (laterClock.Reads() < seen + 3 && !ended && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !ended && laterClock.Reads() >= seen + 3;
  };
  EXPECT_TRUE(stillWaits());
  laterClock.Advance(std::chrono::milliseconds(1500));  // well past the later start's own time limit
  EXPECT_TRUE(stillWaits());
  const QStringList received = AwaitRequest(first);
  second.join();
  EXPECT_EQ(role, SingleInstance::Role::Handed);
  EXPECT_EQ(received, QStringList({"-p", ""}));
}

TEST_F(SingleInstanceTest, ASocketLeftByAProgramThatIsGoneDoesNotStopTheNextStart) {
  QFile leftOver(Name());
  ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
  leftOver.close();
  SingleInstance first(Name(), QtTimers());
  EXPECT_EQ(first.Claim({}, 500), SingleInstance::Role::Primary);
}

TEST_F(SingleInstanceTest, ARequestIsAcceptedOnlyWhenWellFormed) {
  SingleInstance first(Name(), QtTimers());
  ASSERT_EQ(first.Claim({}), SingleInstance::Role::Primary);
  bool handled = false;
  first.OnRequest = [&](const QStringList&) { handled = true; };
  std::atomic<bool> dropped = false;
  std::thread garbage([&] {
    QLocalSocket socket;
    socket.connectToServer(Name());
    if (!socket.waitForConnected(2000)) return;
    socket.write(QByteArray("\xff\xff\xff\xff", 4));  // larger than any request
    socket.waitForBytesWritten(2000);
    dropped = socket.waitForDisconnected(5000);
  });
  // The first program serves until it has dropped the connection: nothing can come of it after.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dropped.load(); }, 5000));
  garbage.join();
  EXPECT_FALSE(handled);
}

// Should another user's program answer on the name, the request (switches and the vault's path)
// is not handed to it: this start becomes the program and serves on its own socket.
TEST_F(SingleInstanceTest, AListenerOfAnotherUserGetsNoRequest) {
  // Open to all, as /tmp is, so that the other user can make its folder there.
  ASSERT_EQ(::chmod(QFile::encodeName(scratch_.path()).constData(), 01777), 0);
  const QString name = QDir(scratch_.path()).filePath("squatted/instance");
  Squatter squatter;
  if (const std::string why = squatter.Start(name.toStdString()); !why.empty()) GTEST_SKIP() << why;

  SingleInstance first(name, QtTimers());
  EXPECT_EQ(first.Claim({"-p", "/home/me/secret.kvl"}, 2000), SingleInstance::Role::Primary);
  EXPECT_EQ(squatter.Stop().bytes, 0);
  std::thread second([&] { EXPECT_TRUE(SingleInstance::Send(name, {"", "/home/me/b.kvl"}, 3000)); });
  EXPECT_EQ(AwaitRequest(first), QStringList({"", "/home/me/b.kvl"}));
  second.join();
}

TEST(ProgramRequest, TheSwitchComesFirstAndAFileMayFollow) {
  struct Case {
    QStringList arguments;
    QString expectedSwitch;
    QString expectedFile;
  };
  const Case cases[] = {
      {{}, "", ""},
      {{"-p"}, "-p", ""},
      {{"-d", "v.kvl"}, "-d", "/work/v.kvl"},
      {{"v.kvl"}, "", "/work/v.kvl"},
      {{"/abs/v.kvl", "-p"}, "", "/abs/v.kvl"},
      {{"-P", "v.kvl"}, "", ""},  // not a switch, and the file must come right after a switch
      {{"-p", "-d"}, "-p", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ProgramRequest request = ParseRequest(c.arguments, "/work");
    EXPECT_EQ(request.Switch, c.expectedSwitch);
    EXPECT_EQ(request.FileName, c.expectedFile);
  }
}

}  // namespace
}  // namespace kelvane::test
