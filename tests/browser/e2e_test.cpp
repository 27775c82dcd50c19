// The whole link against a real browser: Xvfb, a loopback web server, Chromium with the extension
// loaded and the host registered in its profile, and TKVBrowser talking to it through the host.
// Ends only the processes it started, by their ids.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "browser/desktop_entries.h"
#include "browser/kv_browser.h"
#include "browser/kv_browser_link.h"
#include "browser/link/browser_link_install.h"
#include "browser/link_client.h"
#include "browser/linux_browser_platform.h"
#include "browser/x11_window_titles.h"
#include "host_process.h"
#include "scripted_prompts.h"
#include "shell/settings.h"
#include "shell/show_form.h"
#include "storage/vault_document.h"
#include "ui/main/main_window.h"
#include "ui/main/web_site_commands.h"

extern char** environ;

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kTitleOne = "Kelvane Test Page One";
const char* const kTitleTwo = "Second Known Page";

// Serves /one and /two (and a 404 for anything else) on 127.0.0.1 until destroyed.
class LoopbackServer {
 public:
  LoopbackServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buffer[2048];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd r{fd, POLLIN, 0};
        if (::poll(&r, 1, 2000) != 1) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      std::string status = "200 OK";
      std::string body;
      if (request.rfind("GET /one ", 0) == 0) {
        body = std::string("<html><head><title>") + kTitleOne + "</title></head><body>one</body></html>";
      } else if (request.rfind("GET /two ", 0) == 0) {
        body = std::string("<html><head><title>") + kTitleTwo + "</title></head><body>two</body></html>";
      } else {
        status = "404 Not Found";
      }
      const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

pid_t Spawn(const std::vector<std::string>& args, const std::string& log, int extra_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Asks the process to end, then insists; always reaps it.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(50ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::string Tail(const std::string& file) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

class BrowserEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    chromium_ = QFile::exists("/usr/lib/chromium/chromium")
                    ? QString("/usr/lib/chromium/chromium")
                    : QStandardPaths::findExecutable("chromium");
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (chromium_.isEmpty() || xvfb.isEmpty()) GTEST_SKIP() << "needs chromium and Xvfb";
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    for (const char* sub : {"run", "home", "profile", "desktop/applications", "config"}) QDir(dir_.path()).mkpath(sub);
    ::chmod((root_ + "/run").c_str(), 0700);
    // The browser, its host and this test share a private runtime folder and home.
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    ::setenv("HOME", (root_ + "/home").c_str(), 1);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    xvfb_ = Spawn({xvfb.toStdString(), "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                  root_ + "/xvfb.log", pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_GT(xvfb_, 0);
    std::string display;
    pollfd p{pipe_fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) == 1 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(pipe_fds[0]);
    ASSERT_FALSE(display.empty()) << Tail(root_ + "/xvfb.log");
    ::setenv("DISPLAY", (":" + display).c_str(), 1);

    server_ = std::make_unique<LoopbackServer>();
    base_ = "http://127.0.0.1:" + std::to_string(server_->Port());

    link::WriteHostManifest(root_ + "/profile/NativeMessagingHosts", KELVANE_BROWSER_HOST,
                            link::ManifestFlavour::Chromium);
    const std::string extension = KELVANE_EXTENSION_DIR;
    std::vector<std::string> args = {chromium_.toStdString(),
                                     "--user-data-dir=" + root_ + "/profile",
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--password-store=basic",
                                     "--disable-features=DisableLoadExtensionCommandLineSwitch",
                                     "--load-extension=" + extension,
                                     "--disable-extensions-except=" + extension};
    if (::getuid() == 0) args.push_back("--no-sandbox");
    args.push_back(base_ + "/one");
    browser_pid_ = Spawn(args, root_ + "/chromium.log");
    ASSERT_GT(browser_pid_, 0);

    // Discovery through a desktop entry for this Chromium, as a user's session would have it.
    QFile entry(dir_.path() + "/desktop/applications/chromium.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Chromium\nExec=" + chromium_.toUtf8() + " %U\n");
    entry.close();
    QFile list(dir_.path() + "/config/mimeapps.list");
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\nx-scheme-handler/http=chromium.desktop\n");
    list.close();
    browser_ = std::make_unique<TKVBrowser>(std::make_unique<LinuxBrowserPlatform>(
        DesktopEntries({dir_.path() + "/config"}, {dir_.path() + "/desktop"}, {})));
    browser_->Loaded();
  }

  void TearDown() override {
    browser_.reset();
    Stop(browser_pid_);
    Stop(xvfb_);
    server_.reset();
    if (HasFailure()) std::cerr << "--- chromium log ---\n" << Tail(root_ + "/chromium.log") << "\n";
  }

  bool WaitForTitle(const char* title, std::chrono::seconds limit) {
    return test::WaitFor([&] { return browser_->CurrentTitle() == title; },
                         static_cast<int>(std::chrono::milliseconds(limit).count()));
  }

  QString chromium_;
  QTemporaryDir dir_;
  std::string root_;
  std::string base_;
  pid_t xvfb_ = -1;
  pid_t browser_pid_ = -1;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<TKVBrowser> browser_;
};

TEST_F(BrowserEndToEnd, ReadsThePageAndSendsTheBrowserToAnother) {
  ASSERT_EQ(browser_->Kind(), bkChromium);
  ASSERT_TRUE(WaitForTitle(kTitleOne, 40s)) << "the link never answered with the first page";
  EXPECT_TRUE(browser_->IsBrowserRunning());
  EXPECT_EQ(browser_->CurrentURL().toStdString(), base_ + "/one");
  EXPECT_EQ(browser_->CurrentHost().toStdString(), base_.substr(7));

  // Round trip of one window-info query, request to reply, through host and extension.
  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    browser_->RefreshWindowInfo();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::cout << "window-info round trip over 200 requests: median " << ms[100] << " ms, 90th "
            << ms[180] << " ms, max " << ms.back() << " ms\n";
  RecordProperty("round_trip_median_ms", std::to_string(ms[100]));
  EXPECT_EQ(browser_->CurrentTitle().toStdString(), kTitleOne);

  browser_->OpenURL(QString::fromStdString(base_ + "/two"));
  ASSERT_TRUE(WaitForTitle(kTitleTwo, 20s));
  EXPECT_EQ(browser_->CurrentURL().toStdString(), base_ + "/two");
  // The window manager's title follows the tab a moment later than the extension's answer.
  std::optional<QStringList> titles;
  for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
    titles = X11WindowTitles();
    if (titles && titles->contains(QString(kTitleTwo) + " - Chromium")) break;
  }
  ASSERT_TRUE(titles.has_value());
  EXPECT_TRUE(titles->contains(QString(kTitleTwo) + " - Chromium")) << titles->join(" | ").toStdString();

  // The extension opens web addresses only, and answers nothing it does not know.
  LinkClient link;
  ASSERT_TRUE(link.Open("chromium", "WWW_OpenURL", {}));
  EXPECT_EQ(link.Request("file:///etc/passwd,,0xffffffff,0", 5s), std::nullopt);
  EXPECT_EQ(link.Request("javascript:alert(1),,0xffffffff,0", 5s), std::nullopt);
  ASSERT_TRUE(link.Open("chromium", "WWW_ReadPage", {}));
  EXPECT_EQ(link.Request("0xffffffff", 5s), std::nullopt);
  link.Close();
  EXPECT_EQ(browser_->CurrentURL().toStdString(), base_ + "/two");

  EXPECT_NO_THROW(browser_->Activate());
}

TEST_F(BrowserEndToEnd, TheWindowsCommandsWorkOnTheBrowsersPage) {
  ASSERT_TRUE(WaitForTitle(kTitleOne, 40s)) << "the link never answered with the first page";
  int argc = 1;
  char name[] = "browser_e2e_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  test::ScriptedPrompts prompts;
  Settings = TSettings{};
  Settings.AutoAddUrl = true;

  TKVBrowserLink link([this] { return browser_.get(); });
  TdtmdlMain doc;
  doc.SetFileName(dir_.filePath("e2e.kvl").toStdString());
  doc.SetBrowser(&link);
  dtmdlMain = &doc;
  auto* window = new TfrmMain();
  AdoptForm(window);

  // A new entry from the browser takes the page's URL and title.
  std::string url, title;
  prompts.AnswerDialog([&](QDialog&) {
    url = doc.lcldtstPwd.FieldByName("URL").AsString();
    title = doc.lcldtstPwd.FieldByName("Description").AsString();
    return static_cast<int>(QDialog::Accepted);
  });
  window->mnmntmNewItemFromBrowser->trigger();
  EXPECT_EQ(url, base_ + "/one");
  EXPECT_EQ(title, kTitleOne);
  if (doc.lcldtstPwd.State() == dsInsert) doc.lcldtstPwd.Post();

  // Showing the window selects the entry of the page the browser shows, without a question.
  doc.lcldtstPwd.Append();
  doc.lcldtstPwd.FieldByName("Description").SetAsString("Zz elsewhere");
  doc.lcldtstPwd.FieldByName("URL").SetAsString("http://elsewhere.invalid/");
  doc.lcldtstPwd.Post();
  OfferBrowserPage(*window);
  EXPECT_EQ(prompts.Asked().size(), 1u) << "only the entry dialog so far";
  EXPECT_EQ(doc.lcldtstPwd.FieldByName("Description").AsString(), kTitleOne);

  // A page on a host no entry has: the question names that host.
  const std::string other = "localhost:" + std::to_string(server_->Port());
  browser_->OpenURL(QString::fromStdString("http://" + other + "/two"));
  ASSERT_TRUE(WaitForTitle(kTitleTwo, 20s));
  prompts.AnswerMessage(MsgResult::No);
  OfferBrowserPage(*window);
  ASSERT_EQ(prompts.Asked().size(), 2u);
  EXPECT_EQ(prompts.Last().text.toStdString(),
            "The web site \"" + other + "\" is not\ncurrently in your Kelvane list.\n\nWould you like to add it?");

  // Going to the entry's site sends the browser back to the first page.
  ASSERT_TRUE(doc.lcldtstPwd.Locate("Description", FieldValue::Text(kTitleOne)));
  window->ToolBrowse->setEnabled(true);
  window->ToolBrowse->trigger();
  EXPECT_TRUE(WaitForTitle(kTitleOne, 20s));

  FreeApplicationForms();
  dtmdlMain = nullptr;
}

}  // namespace
}  // namespace kelvane
