// The tray program as a process: a second start hands over and exits, another user's listener
// on the expected socket gets nothing, and a signal to end it writes the settings as Exit does.
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "platform/single_instance.h"
#include "squatter.h"

namespace {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    QDir(scratch_.path()).mkdir("runtime");
    QFile::setPermissions(scratch_.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert("QT_QPA_PLATFORM", "offscreen");
    environment_.insert("KELVANE_CONFIG_HOME", scratch_.filePath("config"));
    environment_.insert("XDG_RUNTIME_DIR", scratch_.filePath("runtime"));
  }

  void TearDown() override {
    for (QProcess* process : {&first_, &second_})
      if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
      }
  }

  void Start(QProcess& process, const QStringList& arguments) {
    process.setProcessEnvironment(environment_);
    process.setWorkingDirectory(scratch_.path());
    process.start(KELVANE_PROGRAM, arguments);
    ASSERT_TRUE(process.waitForStarted(10000));
  }

  // The first start listens once its socket is in folder.
  void WaitUntilListening(const QString& folder) {
    for (int i = 0; i < 200; ++i) {
      for (const QString& name : QDir(folder).entryList(QDir::System | QDir::Files))
        if (name.startsWith("instance-") && !name.endsWith(".lock")) return;
      QThread::msleep(50);
    }
    FAIL() << "the program never listened in " << folder.toStdString();
  }
  void WaitUntilListening() { WaitUntilListening(scratch_.filePath("runtime/kelvane")); }

  QTemporaryDir scratch_;
  QProcessEnvironment environment_;
  QProcess first_, second_;
};

TEST_F(ProgramTest, ASecondStartHandsOverAndExitsWhileTheFirstRunsOn) {
  Start(first_, {});
  WaitUntilListening();
  Start(second_, {"-p"});
  ASSERT_TRUE(second_.waitForFinished(10000));
  EXPECT_EQ(second_.exitCode(), 0);
  EXPECT_EQ(first_.state(), QProcess::Running);
}

// Without a runtime folder the sockets live in the user's cache folder, not in the shared
// temporary folder, where another user can make every name first and listen there: a second
// start still finds the running program, and the other user gets nothing.
TEST_F(ProgramTest, AnotherUsersFoldersInTheTemporaryFolderChangeNothing) {
  const QString tmp = scratch_.filePath("tmp");
  ASSERT_TRUE(QDir().mkdir(tmp));
  ASSERT_EQ(::chmod(QFile::encodeName(scratch_.path()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 01777), 0);
  environment_.remove("XDG_RUNTIME_DIR");
  environment_.remove("XDG_CACHE_HOME");
  environment_.insert("TMPDIR", tmp);
  environment_.insert("HOME", scratch_.filePath("home"));
  const QString tmpFolder = QStringLiteral("%1/kelvane-%2").arg(tmp).arg(::getuid());
  qputenv("KELVANE_CONFIG_HOME", environment_.value("KELVANE_CONFIG_HOME").toUtf8());
  if (const std::string why = kelvane::test::MakeFoldersOfAnotherUser(tmpFolder.toStdString()); !why.empty())
    GTEST_SKIP() << why;
  kelvane::test::Squatter squatter;
  const QString squatted = tmpFolder + "/" + kelvane::InstanceSocketName();
  if (const std::string why = squatter.Start(squatted.toStdString()); !why.empty()) GTEST_SKIP() << why;

  Start(first_, {});
  const QString cache = scratch_.filePath("home/.cache/kelvane");
  for (int i = 0; i < 200 && QDir(cache).entryList({"sockets-*"}, QDir::Dirs).isEmpty(); ++i) QThread::msleep(50);
  const QStringList folders = QDir(cache).entryList({"sockets-*"}, QDir::Dirs);
  ASSERT_EQ(folders.size(), 1) << "no socket folder in " << cache.toStdString() << ": "
                               << first_.readAllStandardError().toStdString();
  WaitUntilListening(cache + "/" + folders.front());
  Start(second_, {"-p", "secret.kvl"});
  ASSERT_TRUE(second_.waitForFinished(10000)) << second_.readAllStandardError().toStdString();
  EXPECT_EQ(second_.exitCode(), 0) << "handed over to the first: " << second_.readAllStandardError().toStdString();
  EXPECT_EQ(first_.state(), QProcess::Running);
  const kelvane::test::Squatter::Haul haul = squatter.Stop();
  EXPECT_EQ(haul.connections, 0);
  EXPECT_EQ(haul.bytes, 0);
  first_.kill();
  first_.waitForFinished(5000);
  EXPECT_FALSE(first_.readAllStandardError().contains("sockets")) << "nothing to complain about";
  // Qt keeps a runtime folder of its own there; nothing of ours is made.
  EXPECT_EQ(QDir(tmp).entryList({"kelvane-*"}, QDir::Dirs).size(), 10) << "no folder of ours in the temporary folder";
}

// --help and --version answer and exit before anything else: no display is needed, and no running
// program is reached nor a new one started (which would make the private socket folder).
TEST_F(ProgramTest, HelpAndVersionAnswerWithoutADisplayAndStartNothing) {
  QProcessEnvironment withoutDisplay = environment_;
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) withoutDisplay.remove(name);
  struct Case {
    QStringList arguments;
    QByteArray out;  // the start of what stdout shows
  };
  const Case cases[] = {
      {{"--help"}, "usage: kelvane [-p|-d] [FILE.kvl]\n"},
      {{"-h"}, "usage: kelvane [-p|-d] [FILE.kvl]\n"},
      {{"-p", "v.kvl", "--help"}, "usage: kelvane [-p|-d] [FILE.kvl]\n"},
      {{"--version"}, "kelvane " KELVANE_VERSION "\n"},
      {{"-d", "--version"}, "kelvane " KELVANE_VERSION "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    QProcess process;
    process.setProcessEnvironment(withoutDisplay);
    process.setWorkingDirectory(scratch_.path());
    process.start(KELVANE_PROGRAM, c.arguments);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray out = process.readAllStandardOutput();
    EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
    EXPECT_EQ(process.readAllStandardError(), "");
  }
  EXPECT_TRUE(QDir(scratch_.filePath("runtime")).isEmpty()) << "no socket folder was made";
}

// With a program running, --help still only answers: nothing is handed over to it.
TEST_F(ProgramTest, HelpIsNotHandedToTheRunningProgram) {
  Start(first_, {});
  WaitUntilListening();
  Start(second_, {"--help"});
  ASSERT_TRUE(second_.waitForFinished(10000));
  EXPECT_EQ(second_.exitCode(), 0);
  EXPECT_TRUE(second_.readAllStandardOutput().startsWith("usage: kelvane ")) << "it answered itself";
  EXPECT_EQ(first_.state(), QProcess::Running);
}

// An unknown option is refused with the usage before the program reaches or starts anything.
TEST_F(ProgramTest, AnUnknownOptionIsAUsageError) {
  for (const QStringList& arguments : {QStringList{"--bogus"}, QStringList{"-P"}, QStringList{"-p", "-x"},
                                       QStringList{"v.kvl", "--verbose"}, QStringList{"-"}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.setWorkingDirectory(scratch_.path());
    process.start(KELVANE_PROGRAM, arguments);
    const bool ended = process.waitForFinished(10000);
    if (!ended) process.kill(), process.waitForFinished(5000);
    ASSERT_TRUE(ended) << "the program started";
    EXPECT_EQ(process.exitCode(), 2);
    const QByteArray err = process.readAllStandardError();
    const QString unknown = arguments.last();
    EXPECT_TRUE(err.startsWith("kelvane: unknown option " + unknown.toUtf8() + "\nusage: kelvane [-p|-d] [FILE.kvl]\n"))
        << err.toStdString();
    EXPECT_EQ(process.readAllStandardOutput(), "");
  }
  EXPECT_TRUE(QDir(scratch_.filePath("runtime")).isEmpty()) << "no socket folder was made";
}

TEST_F(ProgramTest, TerminationWritesTheSettingsAsExitDoes) {
  Start(first_, {});
  WaitUntilListening();
  ::kill(static_cast<pid_t>(first_.processId()), SIGTERM);
  ASSERT_TRUE(first_.waitForFinished(10000));
  EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first_.exitCode(), 0);
  QFile settings(scratch_.filePath("config/settings.conf"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_TRUE(settings.readAll().contains("LastUsed=text:Untitled"));
}

}  // namespace
