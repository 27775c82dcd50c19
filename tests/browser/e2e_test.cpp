// The whole link against a real browser: Xvfb, a loopback web server, Chromium with the extension
// loaded and the host registered in its profile, and WebBrowser talking to it through the host.
// Ends only the processes it started, by their ids.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "browser/desktop_entries.h"
#include "browser/link/browser_link_install.h"
#include "browser/link/link_instances.h"
#include "browser/link/link_wire.h"
#include "browser/link_client.h"
#include "browser/linux_browser_platform.h"
#include "browser/web_browser.h"
#include "browser/web_browser_link.h"
#include "browser/x11_window_titles.h"
#include "host_process.h"
#include "loopback_web.h"
#include "platform/private_folder.h"
#include "scripted_prompts.h"
#include "shell/settings.h"
#include "shell/show_form.h"
#include "storage/vault_document.h"
#include "ui/main/main_window.h"
#include "ui/main/web_site_commands.h"
#include "vault_builder.h"

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kTitleOne = "Kelvane Test Page One";
const char* const kTitleTwo = "Second Known Page";

// /one and /two, and a 404 for anything else.
test::WebReply TestPages(const test::WebRequest& request) {
  if (request.method == "GET" && request.path == "/one") {
    return {"200 OK",
            std::string("<html><head><title>") + kTitleOne + "</title></head><body>one</body></html>"};
  }
  if (request.method == "GET" && request.path == "/two") {
    return {"200 OK",
            std::string("<html><head><title>") + kTitleTwo + "</title></head><body>two</body></html>"};
  }
  return {"404 Not Found", ""};
}

using test::Spawn;
using test::Stop;
using test::Tail;

// A small view of the X server for the test: the window manager's presence and the activation
// of a process's window through it, as a click on that window would do.
class XDisplay {
 public:
  XDisplay() : c_(xcb_connect(nullptr, nullptr)) {
    if (!xcb_connection_has_error(c_)) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~XDisplay() { xcb_disconnect(c_); }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // A window manager that speaks the desktop's protocol runs.
  bool HasWindowManager() { return WindowProperty(root_, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).has_value(); }

  // Asks the window manager to activate the shown window of process pid (by its _NET_WM_PID), as
  // the user's click would; false while the process has no window under the manager.
  bool Activate(pid_t pid) {
    xcb_get_property_reply_t* list = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024), nullptr);
    bool sent = false;
    const int count = list ? xcb_get_property_value_length(list) / 4 : 0;
    const auto* windows = list ? static_cast<const xcb_window_t*>(xcb_get_property_value(list)) : nullptr;
    for (int i = 0; i < count; ++i) {
      if (WindowProperty(windows[i], "_NET_WM_PID", XCB_ATOM_CARDINAL) != static_cast<uint32_t>(pid)) continue;
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = windows[i];
      event.type = Atom("_NET_ACTIVE_WINDOW");
      event.data.data32[0] = 2;  // from the user, as a pager or task bar asks
      event.data.data32[1] = XCB_CURRENT_TIME;
      // Checked: the server has passed the request on before the connection can close under it.
      xcb_generic_error_t* error = xcb_request_check(
          c_, xcb_send_event_checked(c_, 0, root_,
                                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                     reinterpret_cast<const char*>(&event)));
      sent = error == nullptr;
      std::free(error);
      break;
    }
    std::free(list);
    return sent;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
  }

  std::optional<uint32_t> WindowProperty(xcb_window_t window, const char* name, xcb_atom_t type) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, Atom(name), type, 0, 1), nullptr);
    std::optional<uint32_t> value;
    if (reply && xcb_get_property_value_length(reply) == 4) value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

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
    for (const char* sub : {"run", "home", "desktop/applications", "config"}) QDir(dir_.path()).mkpath(sub);
    ::chmod((root_ + "/run").c_str(), 0700);
    // The browser, its host and this test share a private runtime folder and home.
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    ::setenv("HOME", (root_ + "/home").c_str(), 1);

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    xvfb_ = Spawn({xvfb.toStdString(), "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                   "-noreset"},
                  root_ + "/xvfb.log", {pipe_fds[1]});
    ::close(pipe_fds[1]);
    ASSERT_GT(xvfb_, 0);
    std::string display;
    pollfd p{pipe_fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) == 1 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(pipe_fds[0]);
    ASSERT_FALSE(display.empty()) << Tail(root_ + "/xvfb.log");
    ::setenv("DISPLAY", (":" + display).c_str(), 1);

    server_ = std::make_unique<test::LoopbackServer>(TestPages);
    base_ = "http://127.0.0.1:" + std::to_string(server_->Port());

    browser_pid_ = StartChromium("profile", base_ + "/one");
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
    browser_ = std::make_unique<WebBrowser>(std::make_unique<LinuxBrowserPlatform>(
        DesktopEntries({dir_.path() + "/config"}, {dir_.path() + "/desktop"}, {})));
    browser_->Loaded();
  }

  void TearDown() override {
    browser_.reset();
    for (const pid_t pid : chromium_pids_) Stop(pid);
    Stop(window_manager_pid_);
    Stop(xvfb_);
    if (HasFailure()) PrintLogs();
    server_.reset();
  }

  // Every log this run wrote: X server, window manager, each Chromium (with its host's, which the browser
  // started with its own output) and the web server's requests.
  void PrintLogs() {
    std::cerr << "--- X server log ---\n" << Tail(root_ + "/xvfb.log") << "\n";
    if (window_manager_pid_ > 0) std::cerr << "--- window manager log ---\n" << Tail(root_ + "/openbox.log") << "\n";
    for (const QString& log : QDir(dir_.path()).entryList({"chromium*.log"}, QDir::Files, QDir::Name)) {
      std::cerr << "--- " << log.toStdString() << " (Chromium and its link host) ---\n"
                << Tail(root_ + "/" + log.toStdString()) << "\n";
    }
    if (server_) std::cerr << "--- web server requests ---\n" << server_->Log() << "\n";
  }

  // Starts Chromium on a profile of its own with the extension loaded, the host registered and
  // every host name resolving to the loopback server; first_page is its first tab.
  pid_t StartChromium(const std::string& profile, const std::string& first_page) {
    link::WriteHostManifest(root_ + "/" + profile + "/NativeMessagingHosts", KELVANE_BROWSER_HOST,
                            link::ManifestFlavour::Chromium);
    const std::string extension = KELVANE_EXTENSION_DIR;
    std::vector<std::string> args = {chromium_.toStdString(),
                                     "--user-data-dir=" + root_ + "/" + profile,
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--password-store=basic",
                                     "--host-resolver-rules=MAP * 127.0.0.1",
                                     "--disable-features=DisableLoadExtensionCommandLineSwitch",
                                     "--load-extension=" + extension,
                                     "--disable-extensions-except=" + extension};
    if (::getuid() == 0) args.push_back("--no-sandbox");
    args.push_back(first_page);
    const pid_t pid = Spawn(args, root_ + "/chromium-" + profile + ".log");
    if (pid > 0) chromium_pids_.push_back(pid);
    return pid;
  }

  // Waits until the link reports url with its loaded page's title.
  bool WaitForPage(const std::string& url, const char* title, std::chrono::seconds limit) {
    return test::WaitFor(
        [&] { return browser_->CurrentURL().toStdString() == url && browser_->CurrentTitle() == title; },
        static_cast<int>(std::chrono::milliseconds(limit).count()));
  }

  QString chromium_;
  QTemporaryDir dir_;
  std::string root_;
  std::string base_;
  pid_t xvfb_ = -1;
  pid_t browser_pid_ = -1;
  std::vector<pid_t> chromium_pids_;
  pid_t window_manager_pid_ = -1;
  std::unique_ptr<test::LoopbackServer> server_;
  std::unique_ptr<WebBrowser> browser_;
  int argc_ = 1;
  char name_[32] = "browser_e2e_test";
  char* argv_[2] = {name_, nullptr};
};

TEST_F(BrowserEndToEnd, ReadsThePageAndSendsTheBrowserToAnother) {
  ASSERT_EQ(browser_->Kind(), bkChromium);
  ASSERT_TRUE(WaitForPage(base_ + "/one", kTitleOne, 40s)) << "the link never answered with the first page";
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
  ASSERT_TRUE(WaitForPage(base_ + "/two", kTitleTwo, 20s));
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

// The program's vault document and main window over the link to the test's browser.
class ProgramWindow {
 public:
  ProgramWindow(WebBrowser& browser, const QString& vault) : link_([&browser] { return &browser; }) {
    settings.AutoAddUrl = true;
    doc.SetFileName(vault.toStdString());
    doc.SetBrowser(&link_);
    window = new MainWindow(&doc, settings);
    AdoptForm(window);
  }
  ~ProgramWindow() { FreeApplicationForms(); }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;

  void Add(const std::string& description, const std::string& url) {
    test::AddRow(doc.passwordEntries, {{"Description", description}, {"URL", url}});
  }
  std::string Current() const { return doc.passwordEntries.FieldByName("Description").AsString(); }

  test::ScriptedPrompts prompts;
  Settings settings;
  VaultDocument doc;
  MainWindow* window = nullptr;

 private:
  WebBrowserLink link_;
};

std::string AddSiteQuestion(const std::string& site) {
  return "The web site \"" + site + "\" is not\ncurrently in your Kelvane list.\n\nWould you like to add it?";
}

TEST_F(BrowserEndToEnd, TheWindowsCommandsWorkOnTheBrowsersPage) {
  ASSERT_TRUE(WaitForPage(base_ + "/one", kTitleOne, 40s)) << "the link never answered with the first page";
  QApplication app(argc_, argv_);
  ProgramWindow program(*browser_, dir_.filePath("e2e.kvl"));
  VaultDocument& doc = program.doc;
  MainWindow* window = program.window;
  test::ScriptedPrompts& prompts = program.prompts;

  // A new entry from the browser takes the page's URL and title.
  std::string url, title;
  prompts.AnswerDialog([&](QDialog&) {
    url = doc.passwordEntries.FieldByName("URL").AsString();
    title = doc.passwordEntries.FieldByName("Description").AsString();
    return static_cast<int>(QDialog::Accepted);
  });
  window->newEntryFromBrowserAction->trigger();
  EXPECT_EQ(url, base_ + "/one");
  EXPECT_EQ(title, kTitleOne);
  if (doc.passwordEntries.State() == dsInsert) doc.passwordEntries.Post();

  // Showing the window selects the entry of the page the browser shows, without a question.
  program.Add("Zz elsewhere", "http://elsewhere.invalid/");
  OfferBrowserPage(*window);
  EXPECT_EQ(prompts.Asked().size(), 1u) << "only the entry dialog so far";
  EXPECT_EQ(program.Current(), kTitleOne);

  // A page on a host no entry has: the question names that host.
  const std::string other = "localhost:" + std::to_string(server_->Port());
  browser_->OpenURL(QString::fromStdString("http://" + other + "/two"));
  ASSERT_TRUE(WaitForPage("http://" + other + "/two", kTitleTwo, 20s));
  prompts.AnswerMessage(MsgResult::No);
  OfferBrowserPage(*window);
  ASSERT_EQ(prompts.Asked().size(), 2u);
  EXPECT_EQ(prompts.Last().text.toStdString(), AddSiteQuestion(other));

  // Going to the entry's site sends the browser back to the first page.
  ASSERT_TRUE(doc.passwordEntries.Locate("Description", FieldValue::Text(kTitleOne)));
  window->browseTool->setEnabled(true);
  window->browseTool->trigger();
  EXPECT_TRUE(WaitForPage(base_ + "/one", kTitleOne, 20s));
}

// The page match with the browser's own addresses: a phishing address that names the bank in
// front of another host selects nothing and offers that host; a page on a subdomain of the
// bank selects the bank's entry. Every host name resolves to the loopback server.
TEST_F(BrowserEndToEnd, APhishingPageSelectsNothingAndASubdomainSelectsItsEntry) {
  ASSERT_TRUE(WaitForPage(base_ + "/one", kTitleOne, 40s)) << "the link never answered with the first page";
  QApplication app(argc_, argv_);
  ProgramWindow program(*browser_, dir_.filePath("e2e.kvl"));
  program.Add("Aa first", "http://first.example/");
  program.Add("Bank", "http://bank.example/login");
  ASSERT_TRUE(program.doc.passwordEntries.Locate("Description", FieldValue::Text("Aa first")));
  const std::string port = std::to_string(server_->Port());

  browser_->OpenURL(QString::fromStdString("http://bank.example@evil.test:" + port + "/two"));
  // The link reports the page without the user-info part.
  ASSERT_TRUE(WaitForPage("http://evil.test:" + port + "/two", kTitleTwo, 20s));
  program.prompts.AnswerMessage(MsgResult::No);
  OfferBrowserPage(*program.window);
  ASSERT_EQ(program.prompts.Asked().size(), 1u);
  EXPECT_EQ(program.prompts.Last().text.toStdString(), AddSiteQuestion("evil.test:" + port));
  EXPECT_EQ(program.Current(), "Aa first");

  browser_->OpenURL(QString::fromStdString("http://www.bank.example:" + port + "/one"));
  ASSERT_TRUE(WaitForPage("http://www.bank.example:" + port + "/one", kTitleOne, 20s));
  program.prompts.Clear();
  OfferBrowserPage(*program.window);
  EXPECT_TRUE(program.prompts.Asked().empty());
  EXPECT_EQ(program.Current(), "Bank");
}

// What each browser instance on the link says about its focus, for a failure's report.
std::string FocusTimes() {
  std::string out = "focus times:";
  for (const std::string& instance : link::InstanceNames(PrivateSocketFolder(), "chromium")) {
    LinkClient client;
    std::optional<QString> reply;
    if (client.Open(QString::fromStdString(instance), QString::fromLatin1(link::kFocusTimeTopic.data()), {})) {
      reply = client.Request("0xffffffff", 5s);
    }
    out += " " + instance + "=" + (reply ? reply->toStdString() : "(no answer)");
  }
  return out;
}

// Two Chromium profiles, each with the extension and its own host: the link talks to the one
// whose window the user gave the focus last, not to the one started first.
TEST_F(BrowserEndToEnd, WithTwoProfilesTheFocusedBrowserAnswers) {
  // Focus between windows is the window manager's business, as on the user's desktop.
  const QString openbox = QStandardPaths::findExecutable("openbox");
  if (openbox.isEmpty()) GTEST_SKIP() << "needs openbox (scripts/install-deps installs it)";
  window_manager_pid_ = Spawn({openbox.toStdString(), "--sm-disable"}, root_ + "/openbox.log");
  ASSERT_GT(window_manager_pid_, 0);
  XDisplay display;
  ASSERT_TRUE(test::WaitFor([&] { return display.HasWindowManager(); }, 20000)) << "the window manager did not start";
  ASSERT_TRUE(WaitForPage(base_ + "/one", kTitleOne, 40s)) << "the link never answered with the first page";
  const pid_t second = StartChromium("profile2", base_ + "/two");
  ASSERT_GT(second, 0);
  struct Turn {
    pid_t browser;
    std::string url;
    const char* title;
  };
  for (const Turn& turn : {Turn{second, base_ + "/two", kTitleTwo}, Turn{browser_pid_, base_ + "/one", kTitleOne},
                           Turn{second, base_ + "/two", kTitleTwo}}) {
    SCOPED_TRACE(turn.title);
    ASSERT_TRUE(test::WaitFor([&] { return display.Activate(turn.browser); }, 40000)) << "no window to activate";
    EXPECT_TRUE(WaitForPage(turn.url, turn.title, 40s)) << FocusTimes();
  }
}

}  // namespace
}  // namespace kelvane
