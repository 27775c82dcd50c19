// A query to a browser that is slow to answer, through the real link (WebBrowser, the Linux
// platform, the host and a stand-in browser): the window keeps painting, a busy cursor shows, and
// nothing else starts before the answer: no second query, no request handed over by a later
// start. (User input waits by the event loop's ExcludeUserInputEvents, which the offscreen
// platform used here cannot feed.)
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "browser/web_browser.h"
#include "browser/link/link_wire.h"
#include "browser/linux_browser_platform.h"
#include "host_process.h"
#include "platform/private_folder.h"
#include "platform/single_instance.h"

namespace kelvane {
namespace {

class Window final : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

// Runs the event loop until predicate holds, for at most five seconds.
bool Eventually(const std::function<bool()>& predicate) {
  return test::WaitFor([&] {
    QApplication::processEvents();
    return predicate();
  }, 5000);
}

class SlowBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QString shell = "/bin/dash";
    if (!QFile::exists(shell)) GTEST_SKIP() << "needs /bin/dash to stand in as the browser's process";
    QDir root(dir_.path());
    for (const char* sub : {"run", "desktop/applications", "config"}) ASSERT_TRUE(root.mkpath(sub));
    ::chmod(root.filePath("run").toUtf8().constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", root.filePath("run").toUtf8());
    // The host names its service after the program that started it: a shell called chromium.
    chromium_ = root.filePath("chromium");
    ASSERT_TRUE(QFile::copy(shell, chromium_));
    ASSERT_TRUE(QFile::setPermissions(chromium_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QFile entry(root.filePath("desktop/applications/chromium.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Chromium\nExec=" + chromium_.toUtf8() + " %U\n");
    entry.close();
    QFile list(root.filePath("config/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\nx-scheme-handler/http=chromium.desktop\n");
    list.close();
    browser_ = std::make_unique<WebBrowser>(std::make_unique<LinuxBrowserPlatform>(
        DesktopEntries({root.filePath("config")}, {root.filePath("desktop")}, {})));
    browser_->Loaded();
    ASSERT_EQ(browser_->Kind(), bkChromium);
  }

  QTemporaryDir dir_;
  QString chromium_;
  std::unique_ptr<WebBrowser> browser_;
};

TEST_F(SlowBrowser, AQueryWaitsWithoutFreezingAndLetsNothingElseStart) {
  // The stand-in browser keeps every question; the test answers the first one itself.
  test::HostProcess host(KELVANE_BROWSER_HOST, [](const std::string&) { return std::nullopt; },
                         chromium_.toStdString());
  const std::string socket = link::SocketPath(PrivateSocketFolder(), "chromium");
  ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(QString::fromStdString(socket)); }, 5000));

  Window window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(Eventually([&] { return window.paints > 0; }));

  const QString instanceName = QDir(dir_.path()).filePath("instance");
  SingleInstance instance(instanceName, QtTimers());
  ASSERT_EQ(instance.Claim({}), SingleInstance::Role::Primary);
  QStringList handed;
  instance.OnRequest = [&](const QStringList& request) { handed = request; };

  // What is seen while the query waits, checked as its wait turns the event loop.
  enum class Step { AwaitQuestion, AwaitEffects, Answered } step = Step::AwaitQuestion;
  int paintsBefore = 0;
  std::atomic<bool> handedOver{false};
  std::thread laterStart;
  bool busyCursor = false;
  QString nestedAnswer = "(not asked)";
  QStringList handedDuring = {"(not looked)"};
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (step == Step::AwaitQuestion && host.Received().size() == 1) {
      paintsBefore = window.paints;
      window.update();
      laterStart = std::thread([&] { handedOver = SingleInstance::Send(instanceName, {"-p", "other.kvl"}, 3000); });
      step = Step::AwaitEffects;
    } else if (step == Step::AwaitEffects && window.paints > paintsBefore && handedOver &&
               QGuiApplication::overrideCursor() != nullptr) {
      busyCursor = QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
      nestedAnswer = browser_->CurrentURL();
      handedDuring = handed;
      const QJsonObject question = QJsonDocument::fromJson(QByteArray::fromStdString(host.Received()[0])).object();
      QJsonObject reply;
      reply["id"] = question["id"];
      reply["reply"] = "\"http://slow.example/page\",\"Slow page\"";
      host.SendRaw(link::Frame(QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString()));
      step = Step::Answered;
      probe.stop();
    }
  });
  probe.start(20);

  const QString url = browser_->CurrentURL();
  if (laterStart.joinable()) laterStart.join();
  ASSERT_EQ(step, Step::Answered) << "the wait ended before the window painted, the cursor turned "
                                     "busy and the later start was served";
  EXPECT_EQ(url, "http://slow.example/page");
  EXPECT_TRUE(busyCursor);
  EXPECT_EQ(nestedAnswer, "") << "a second query does not start while one waits";
  EXPECT_TRUE(handedDuring.isEmpty()) << handedDuring.join(" ").toStdString();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // Once the answer is in, what was held back follows.
  EXPECT_TRUE(Eventually([&] { return handed == QStringList({"-p", "other.kvl"}); }));
  EXPECT_EQ(host.Received().size(), 1u) << "the browser was asked once";
}

}  // namespace
}  // namespace kelvane
