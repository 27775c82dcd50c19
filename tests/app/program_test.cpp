// The tray program as a process: a second start hands over and exits, and a signal to end it
// writes the settings as Exit does.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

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

  // The first start listens once its socket is there.
  void WaitUntilListening() {
    for (int i = 0; i < 200; ++i) {
      for (const QString& name : QDir(scratch_.filePath("runtime")).entryList(QDir::System | QDir::Files))
        if (name.startsWith("kelvane-") && !name.endsWith(".lock")) return;
      QThread::msleep(50);
    }
    FAIL() << "the program never listened";
  }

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
