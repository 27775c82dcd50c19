// Filling against a real browser: Xvfb, login pages served on loopback under made-up site names
// (the browser maps every name to 127.0.0.1), Chromium with the extension and its host, and the
// program's filling side (service, link socket and its real dialogs) in this process. The test
// acts as the user: trusted clicks through Chromium's remote-debugging pipe into the pages, and
// clicks on the buttons of Kelvane's dialogs, which UserPrompts hands to the test once shown.
// Ends only the processes it started, by their ids.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "browser/fill/fill_service.h"
#include "browser/fill/vault_side_keeper.h"
#include "browser/fill_questions.h"
#include "browser/fill_server.h"
#include "browser/link/browser_link_install.h"
#include "generator/password_generator.h"
#include "loopback_web.h"
#include "platform/settings_store.h"
#include "scripted_prompts.h"
#include "storage/vault_document.h"
#include "ui/main/password_generator_dialog.h"
#include "vault_builder.h"

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

const char* const kLoginForm =
    "<form action='/welcome' method='post'><input name='user' type='text'>"
    "<input name='pass' type='password'><button id='send' type='submit'>Sign in</button></form>";

// The login pages, the same on every site name.
test::WebReply LoginPages(const test::WebRequest& request) {
  const auto page = [](const std::string& body) {
    return test::WebReply{
        "200 OK", "<!doctype html><html><head><title>Login</title></head><body>" + body + "</body></html>"};
  };
  if (request.path == "/login") return page(kLoginForm);
  if (request.path == "/signup") {
    return page(
        "<form action='/welcome' method='post'><input name='user' type='text'>"
        "<input name='pass' type='password' autocomplete='new-password'>"
        "<input name='pass2' type='password' autocomplete='new-password'>"
        "<button id='send' type='submit'>Sign up</button></form>");
  }
  if (request.path == "/scripted") {
    // The form comes a moment after the page has loaded, as single-page sites make theirs.
    return page(std::string("<div id='later'></div><script>setTimeout(() => { "
                            "document.getElementById('later').innerHTML = \"") +
                kLoginForm + "\"; }, 300);</script>");
  }
  if (request.path == "/framed") {
    return page(
        "<p>Sign in below</p><iframe src='/login' style='width:500px;height:120px;border:2px "
        "solid'></iframe>");
  }
  if (request.path == "/welcome" && request.method == "POST") return page("<p id='welcome'>Welcome</p>");
  return {"404 Not Found", ""};
}

// Chromium's remote-debugging pipe: commands in, answers and events out, each JSON text ended
// by a NUL byte. Answers are matched to commands by id; events are not kept.
class DevTools {
 public:
  DevTools(int to_browser, int from_browser) : out_(to_browser), in_(from_browser) {
    reader_ = std::thread([this] { Read(); });
  }
  ~DevTools() {
    ::close(out_);
    stop_ = true;
    reader_.join();
    ::close(in_);
  }
  DevTools(const DevTools&) = delete;
  DevTools& operator=(const DevTools&) = delete;

  // The command's result; an empty object when it failed or no answer came (kept for the log).
  json Call(const std::string& method, const json& params = json::object(), const std::string& session = {}) {
    int id;
    {
      std::lock_guard lock(mutex_);
      id = next_id_++;
    }
    json command{{"id", id}, {"method", method}, {"params", params}};
    if (!session.empty()) command["sessionId"] = session;
    std::string text = command.dump();
    text.push_back('\0');
    for (std::size_t sent = 0; sent < text.size();) {
      const ssize_t n = ::write(out_, text.data() + sent, text.size() - sent);
      if (n <= 0) return json::object();
      sent += static_cast<std::size_t>(n);
    }
    std::unique_lock lock(mutex_);
    if (!answered_.wait_for(lock, 30s, [&] { return answers_.contains(id); })) {
      errors_ += method + ": no answer\n";
      return json::object();
    }
    json answer = std::move(answers_[id]);
    answers_.erase(id);
    if (answer.contains("error")) {
      errors_ += method + ": " + answer["error"].dump() + "\n";
      return json::object();
    }
    return answer.value("result", json::object());
  }
  void Note(const std::string& line) {
    std::lock_guard lock(mutex_);
    errors_ += line + "\n";
    if (errors_.size() > 20000) errors_.erase(0, errors_.size() - 20000);
  }
  std::string Errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  void Read() {
    std::string buffer;
    char chunk[65536];
    while (!stop_) {
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      const ssize_t n = ::read(in_, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t end; (end = buffer.find('\0')) != std::string::npos; buffer.erase(0, end + 1)) {
        json message = json::parse(buffer.substr(0, end), nullptr, false);
        if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) continue;
        const int id = message["id"].get<int>();
        std::lock_guard lock(mutex_);
        answers_[id] = std::move(message);
        answered_.notify_all();
      }
    }
  }

  int out_, in_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable answered_;
  std::map<int, json> answers_;
  int next_id_ = 1;
  std::string errors_;
  std::thread reader_;
};

// Lists the notices the extension shows in a page (they go again after a few seconds), in the
// page's own world, for every document of the tab.
const char* const kNoticeRecorder =
    "if (window === window.top) { window.kelvaneNotices = []; window.kelvaneClicks = 0; } new "
    "MutationObserver((changes) => { "
    "for (const c of changes) for (const n of c.addedNodes) if (n.className === 'kelvane-notice') "
    "window.top.kelvaneNotices.push(n.textContent); }).observe(document, {childList: true, subtree: true}); "
    "document.addEventListener('click', () => ++window.top.kelvaneClicks, true);";

// One Chromium with its own profile, driven through its debugging pipe: its first tab.
class Chromium {
 public:
  Chromium(const std::string& root, const std::string& profile, const std::string& first_page)
      : log_(root + "/chromium-" + profile + ".log") {
    link::WriteHostManifest(root + "/" + profile + "/NativeMessagingHosts", KELVANE_BROWSER_HOST,
                            link::ManifestFlavour::Chromium);
    const std::string binary = QFile::exists("/usr/lib/chromium/chromium")
                                   ? std::string("/usr/lib/chromium/chromium")
                                   : QStandardPaths::findExecutable("chromium").toStdString();
    const std::string extension = KELVANE_EXTENSION_DIR;
    std::vector<std::string> args = {binary,
                                     "--user-data-dir=" + root + "/" + profile,
                                     "--no-first-run",
                                     "--no-default-browser-check",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--password-store=basic",
                                     "--window-size=900,600",
                                     "--host-resolver-rules=MAP * 127.0.0.1",
                                     "--disable-features=DisableLoadExtensionCommandLineSwitch,HttpsUpgrades",
                                     "--remote-debugging-pipe",
                                     "--load-extension=" + extension,
                                     "--disable-extensions-except=" + extension};
    if (::getuid() == 0) args.push_back("--no-sandbox");
    args.push_back(first_page);
    int commands[2], answers[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) return;
    pid_ = test::Spawn(args, log_, {commands[0], answers[1]});
    ::close(commands[0]);
    ::close(answers[1]);
    tools_ = std::make_unique<DevTools>(commands[1], answers[0]);
  }
  ~Chromium() {
    tools_.reset();
    test::Stop(pid_);
  }
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  bool Started() const { return pid_ > 0; }
  DevTools& Tools() { return *tools_; }
  std::string Log() const { return test::Tail(log_); }

  // Attaches to the first tab; false while it is not there yet.
  bool AttachPage() {
    if (!page_.empty()) return true;
    for (const json& target : tools_->Call("Target.getTargets").value("targetInfos", json::array())) {
      if (target.value("type", "") != "page") continue;
      const json attached =
          tools_->Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}});
      page_ = attached.value("sessionId", "");
      if (page_.empty()) return false;
      tools_->Call("Page.enable", json::object(), page_);
      tools_->Call("Page.addScriptToEvaluateOnNewDocument", {{"source", kNoticeRecorder}}, page_);
      tools_->Call("Runtime.evaluate", {{"expression", kNoticeRecorder}}, page_);
      return true;
    }
    return false;
  }
  // The extension's background worker, once it runs.
  bool AttachExtension() {
    if (!worker_.empty()) return true;
    for (const json& target : tools_->Call("Target.getTargets").value("targetInfos", json::array())) {
      if (target.value("type", "") != "service_worker" ||
          target.value("url", "").rfind("chrome-extension://", 0) != 0) {
        continue;
      }
      worker_ = tools_->Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}})
                    .value("sessionId", "");
      return !worker_.empty();
    }
    return false;
  }

  // The value of expression in the page (promises awaited); null when it failed.
  json Evaluate(const std::string& expression) { return EvaluateIn(page_, expression); }
  json EvaluateInExtension(const std::string& expression) { return EvaluateIn(worker_, expression); }

  void Navigate(const std::string& url) { tools_->Call("Page.navigate", {{"url", url}}, page_); }

  // A trusted click of the user at the middle of what expression names: a rectangle
  // {x, y, width, height} in the tab's view. False when there is none.
  bool DispatchClick(const std::string& rectangle) {
    const json r = Evaluate(rectangle);
    if (!r.is_object()) return false;
    const double x = r["x"].get<double>() + r["width"].get<double>() / 2;
    const double y = r["y"].get<double>() + r["height"].get<double>() / 2;
    for (const char* type : {"mousePressed", "mouseReleased"}) {
      tools_->Call("Input.dispatchMouseEvent",
                   {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}}, page_);
    }
    return true;
  }

  // Types text into the element selector names, as the user would: focused, then keyed in.
  bool Type(const std::string& selector, const std::string& text) {
    if (Evaluate("(() => { const e = document.querySelector(\"" + selector +
                 "\"); if (!e) return false; e.focus();"
                 " return document.activeElement === e; })()") != true) {
      return false;
    }
    tools_->Call("Input.insertText", {{"text", text}}, page_);
    return true;
  }

  // Stops the extension's background worker, as the browser does with an idle one; true once it
  // is gone. The next event or message for the extension starts it again.
  bool StopExtension() {
    tools_->Call("ServiceWorker.enable", json::object(), page_);
    tools_->Call("ServiceWorker.stopAllWorkers", json::object(), page_);
    worker_.clear();
    for (const json& target : tools_->Call("Target.getTargets").value("targetInfos", json::array())) {
      if (target.value("type", "") == "service_worker" &&
          target.value("url", "").rfind("chrome-extension://", 0) == 0) {
        return false;
      }
    }
    return true;
  }

  // The tab as a PNG.
  void Screenshot(const QString& file) {
    const json shot = tools_->Call("Page.captureScreenshot", {{"format", "png"}}, page_);
    QFile out(file);
    if (shot.contains("data") && out.open(QIODevice::WriteOnly)) {
      out.write(QByteArray::fromBase64(QByteArray::fromStdString(shot["data"].get<std::string>())));
    }
  }

 private:
  json EvaluateIn(const std::string& session, const std::string& expression) {
    const json result =
        tools_->Call("Runtime.evaluate",
                     {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session);
    if (!result.contains("result") || result.contains("exceptionDetails")) {
      tools_->Note("evaluation failed: " + expression.substr(0, 80) + ": " + result.dump().substr(0, 300));
      return nullptr;
    }
    return result["result"].value("value", json());
  }

  std::string log_;
  pid_t pid_ = -1;
  std::unique_ptr<DevTools> tools_;
  std::string page_;
  std::string worker_;
};

// Where the document's element (in the frame, when inFrame) lies in the tab's view.
std::string RectangleOf(const std::string& selector, bool inFrame = false, int index = 0) {
  const std::string find = "document.querySelectorAll(\"" + selector + "\")[" + std::to_string(index) + "]";
  if (!inFrame) {
    return "(() => { const e = " + find +
           "; if (!e) return null; const r = e.getBoundingClientRect();"
           " return {x: r.left, y: r.top, width: r.width, height: r.height}; })()";
  }
  return "(() => { const f = document.querySelector('iframe'); if (!f || !f.contentDocument) return null;"
         " const e = f.contentDocument.querySelectorAll(\"" +
         selector + "\")[" + std::to_string(index) +
         "]; if (!e) return null; const o = f.getBoundingClientRect(); const r = e.getBoundingClientRect();"
         " return {x: o.left + f.clientLeft + r.left, y: o.top + f.clientTop + r.top, width: r.width,"
         " height: r.height}; })()";
}

const std::string kFillButton = ".kelvane-fill-button";

bool Empty(const std::pair<std::string, std::string>& fields) {
  return fields.first.empty() && fields.second.empty();
}

// What the dialog shows: its text.
std::string DialogText(QDialog& dialog) {
  std::string text;
  for (const QLabel* label : dialog.findChildren<QLabel*>()) text += label->text().toStdString();
  return text;
}

// Clicks the dialog's button with that text, as the user would, and gives the dialog's result.
int ClickButton(QDialog& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == text) {
      button->click();
      return dialog.result();
    }
  }
  ADD_FAILURE() << "no button \"" << text.toStdString() << "\" in " << dialog.windowTitle().toStdString();
  return QDialog::Rejected;
}

class FillEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty() || (!QFile::exists("/usr/lib/chromium/chromium") &&
                           QStandardPaths::findExecutable("chromium").isEmpty())) {
      GTEST_SKIP() << "needs chromium and Xvfb";
    }
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    for (const char* sub : {"run", "home"}) QDir(dir_.path()).mkpath(sub);
    ::chmod((root_ + "/run").c_str(), 0700);
    // The browser, its host and the program share a private runtime folder and home.
    ::setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    ::setenv("HOME", (root_ + "/home").c_str(), 1);

    int display_pipe[2];
    ASSERT_EQ(::pipe2(display_pipe, O_CLOEXEC), 0);
    xvfb_ = test::Spawn({xvfb.toStdString(), "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten",
                         "tcp", "-noreset"},
                        root_ + "/xvfb.log", {display_pipe[1]});
    ::close(display_pipe[1]);
    ASSERT_GT(xvfb_, 0);
    std::string display;
    pollfd p{display_pipe[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) == 1 && ::read(display_pipe[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(display_pipe[0]);
    ASSERT_FALSE(display.empty()) << test::Tail(root_ + "/xvfb.log");
    ::setenv("DISPLAY", (":" + display).c_str(), 1);

    server_ = std::make_unique<test::LoopbackServer>(LoginPages);
    port_ = std::to_string(server_->Port());

    // The program's side: a saved, open vault and its filling service on the link socket.
    app_ = std::make_unique<QApplication>(argc_, argv_);
    prompts_ = std::make_unique<test::ScriptedPrompts>();
    test::AddRow(vault_.passwordCategories, {{"ID", "2"}, {"Description", "Web"}, {"Parent", "0"}});
    Add("Shop", "carol", "carol-pw", "http://shop.example/");
    Add("Bank main", "alice", "alice-pw", "http://bank.example/");
    Add("Bank joint", "bob", "bob-pw", "http://bank.example/");
    Add("Secure", "dave", "dave-pw", "https://secure.example/");
    vault_.SetMasterPassword("master");
    vault_.SaveToFile(dir_.filePath("logins.kvl").toStdString());
    vault_.SetOpened(true);
    vault_.Unlock();
    keeper_ = std::make_unique<fill::VaultSideKeeper>(vault_);
    questions_ = std::make_unique<FillQuestionDialogs>([this] { ++unlock_requests_; });
    // The generator as the user left it: 24 characters.
    const QString generatorSettings = dir_.filePath("settings.conf");
    {
      SettingsStore store;
      ASSERT_TRUE(store.Open(generatorSettings));
      store.WriteString(QStringLiteral("gen-length"), QStringLiteral("24"));
    }
    service_ = std::make_unique<fill::FillService>(vault_, *keeper_, *questions_, [generatorSettings] {
      SystemRandom random;
      return GeneratePassword(StoredGeneratorRequest(generatorSettings), random);
    });
    fill_server_ = std::make_unique<FillServer>(*service_);
    ASSERT_TRUE(fill_server_->Listen());
  }

  void TearDown() override {
    if (HasFailure()) PrintLogs();
    browsers_.clear();
    test::Stop(xvfb_);
    fill_server_.reset();
    server_.reset();
  }

  void PrintLogs() {
    std::cerr << "--- X server log ---\n" << test::Tail(root_ + "/xvfb.log") << "\n";
    for (const auto& browser : browsers_) {
      std::cerr << "--- Chromium and its link host ---\n" << browser->Log() << "\n";
      std::cerr << "--- remote-debugging errors ---\n" << browser->Tools().Errors() << "\n";
    }
    if (server_) std::cerr << "--- web server requests ---\n" << server_->Log() << "\n";
    if (prompts_) {
      std::cerr << "--- Kelvane's questions ---\n";
      for (const auto& asked : prompts_->Asked()) std::cerr << asked.title.toStdString() << "\n";
    }
  }

  void Add(const char* description, const char* account, const char* password, const char* url) {
    test::AddRow(vault_.passwordEntries,
                 {{"Description", description}, {"Account", account}, {"Password", password}, {"URL", url}});
  }

  std::string Page(const std::string& site, const std::string& path) {
    return "http://" + site + ":" + port_ + path;
  }

  // Starts a Chromium on its own profile and waits for its first page's fill button.
  // The first page is opened once the extension runs: a page the browser loads while it starts
  // may come before the extension's scripts are in place.
  Chromium& Start(const std::string& profile, const std::string& first_page) {
    browsers_.push_back(std::make_unique<Chromium>(root_, profile, "about:blank"));
    Chromium& browser = *browsers_.back();
    EXPECT_TRUE(browser.Started());
    EXPECT_TRUE(Wait([&] { return browser.AttachPage(); }, 60s)) << "no tab to attach to";
    EXPECT_TRUE(Wait([&] { return browser.AttachExtension(); }, 60s))
        << "the extension's worker did not start";
    EXPECT_TRUE(GoTo(browser, first_page)) << "no fill button on " << first_page;
    return browser;
  }

  // Polls, letting the program's side answer the browser meanwhile.
  bool Wait(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
      if (Clock::now() >= deadline) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  // Clicks as the user would, and again when the page did not get it: a page just loaded may not
  // take input before the browser has shown it.
  bool Click(Chromium& browser, const std::string& rectangle) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const json before = browser.Evaluate("window.kelvaneClicks");
      if (!before.is_number() || !browser.DispatchClick(rectangle)) return false;
      if (Wait([&] { return browser.Evaluate("window.kelvaneClicks") != before; }, 2s)) return true;
    }
    return false;
  }
  bool WaitForButton(Chromium& browser, bool inFrame = false) {
    return Wait([&] { return browser.Evaluate(RectangleOf(kFillButton, inFrame)).is_object(); }, 60s);
  }
  bool GoTo(Chromium& browser, const std::string& url, bool inFrame = false) {
    // The document left behind is marked, so that a new load of the same address is told from it.
    browser.Evaluate("window.kelvaneLeft = true");
    browser.Navigate(url);
    const std::string loaded =
        "location.href === '" + url + "' && !window.kelvaneLeft && document.readyState === 'complete'";
    return Wait([&] { return browser.Evaluate(loaded) == true; }) && WaitForButton(browser, inFrame);
  }
  // The user name and password the page's form shows.
  std::pair<std::string, std::string> Fields(Chromium& browser, bool inFrame = false) {
    const std::string doc = inFrame ? "document.querySelector('iframe').contentDocument" : "document";
    const json values = browser.Evaluate("[" + doc + ".querySelector('input[name=user]').value, " + doc +
                                         ".querySelector('input[name=pass]').value]");
    if (!values.is_array()) return {"(no form)", "(no form)"};
    return {values[0].get<std::string>(), values[1].get<std::string>()};
  }
  ::testing::AssertionResult WaitForFields(Chromium& browser, const std::string& user,
                                           const std::string& password, bool inFrame = false) {
    if (Wait([&] { return Fields(browser, inFrame) == std::pair(user, password); }))
      return ::testing::AssertionSuccess();
    const auto [shownUser, shownPassword] = Fields(browser, inFrame);
    return ::testing::AssertionFailure()
           << "the form shows \"" << shownUser << "\", \"" << shownPassword
           << "\"; the page's notices: " << browser.Evaluate("window.kelvaneNotices").dump();
  }
  ::testing::AssertionResult WaitForNotice(Chromium& browser, const std::string& text) {
    if (Wait([&] {
          const json notices = browser.Evaluate("window.kelvaneNotices");
          return notices.is_array() && std::find(notices.begin(), notices.end(), text) != notices.end();
        })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "the page's notices: " << browser.Evaluate("window.kelvaneNotices").dump();
  }

  // Types a new login into the page's form and sends it with a click (again if the fresh page
  // missed it); the next page is the site's welcome.
  void TypeAndSend(Chromium& browser, const std::string& user, const std::string& password) {
    ASSERT_TRUE(browser.Type("input[name=user]", user));
    ASSERT_TRUE(browser.Type("input[name=pass]", password));
    ASSERT_TRUE(Wait([&] { return Fields(browser) == std::pair(user, password); }));
    SendForm(browser);
  }
  void SendForm(Chromium& browser) {
    ASSERT_TRUE(Wait([&] {
      if (browser.Evaluate("document.querySelectorAll('#welcome').length") == 1) return true;
      browser.DispatchClick(RectangleOf("#send"));
      return Wait([&] { return browser.Evaluate("document.querySelectorAll('#welcome').length") == 1; }, 2s);
    }));
  }
  ::testing::AssertionResult WaitForSaveOffer(Chromium& browser, const std::string& user) {
    if (!Wait([&] {
          return browser.Evaluate("document.querySelectorAll('.kelvane-save-offer').length") == 1;
        })) {
      return ::testing::AssertionFailure() << "no offer to keep the login after the form was sent";
    }
    const json text =
        browser.Evaluate("document.querySelector('.kelvane-save-offer').firstChild.textContent");
    if (text != "Keep the login \u201c" + user + "\u201d for news.example:" + port_ + " in Kelvane? ") {
      return ::testing::AssertionFailure() << "the offer reads " << text.dump();
    }
    return ::testing::AssertionSuccess();
  }

  // The answers to Kelvane's dialogs, each given with a click on one of its buttons.
  void AnswerPairing(const QString& button, const QString& name = "Test Chromium") {
    prompts_->AnswerDialog([button, name](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Pair a Browser");
      EXPECT_NE(DialogText(dialog).find("Chromium (profile \"Chromium profile\") asks to fill logins"),
                std::string::npos)
          << DialogText(dialog);
      if (auto* edit = dialog.findChild<QLineEdit*>(kPairingNameEdit)) edit->setText(name);
      return ClickButton(dialog, button);
    });
  }
  void AnswerFill(const QString& button, const std::string& expected_text) {
    prompts_->AnswerDialog([button, expected_text](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle(), "Fill a Login");
      EXPECT_EQ(DialogText(dialog), expected_text);
      if (const char* shots = std::getenv("KELVANE_SHOTS"))
        dialog.grab().save(QString(shots) + "/approval-dialog.png");
      return ClickButton(dialog, button);
    });
  }
  // Pairs on the first click of the fill button, with an "Allow always" for that fill.
  void PairAndFill(Chromium& browser, const std::string& site, const std::string& description,
                   const std::string& user, const std::string& password) {
    AnswerPairing("&Allow");
    AnswerFill("Allow always for this entry and site", "Test Chromium asks to fill the login \"" +
                                                           description + "\" (" + user + ") into http://" +
                                                           site + ":" + port_ + ".");
    ASSERT_TRUE(Click(browser, RectangleOf(kFillButton)));
    ASSERT_TRUE(WaitForFields(browser, user, password));
  }

  int argc_ = 1;
  char name_[32] = "browser_fill_e2e_test";
  char* argv_[2] = {name_, nullptr};
  QTemporaryDir dir_;
  std::string root_;
  std::string port_;
  pid_t xvfb_ = -1;
  std::unique_ptr<test::LoopbackServer> server_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<test::ScriptedPrompts> prompts_;
  VaultDocument vault_;
  std::unique_ptr<fill::VaultSideKeeper> keeper_;
  std::unique_ptr<FillQuestionDialogs> questions_;
  std::unique_ptr<fill::FillService> service_;
  std::unique_ptr<FillServer> fill_server_;
  int unlock_requests_ = 0;
  std::vector<std::unique_ptr<Chromium>> browsers_;
};

TEST_F(FillEndToEnd, PairingDeniedThenAllowedAndAPlainAScriptedAndAFramedFormFill) {
  Chromium& browser = Start("profile", Page("shop.example", "/login"));
  ASSERT_FALSE(HasFailure());
  const char* shots = std::getenv("KELVANE_SHOTS");
  if (shots) browser.Screenshot(QString(shots) + "/fill-button.png");

  AnswerPairing("&Deny");
  ASSERT_TRUE(Click(browser, RectangleOf(kFillButton)));
  ASSERT_TRUE(WaitForNotice(browser, "Kelvane did not allow this browser."));
  EXPECT_TRUE(Empty(Fields(browser)));
  EXPECT_TRUE(service_->Associations().empty());

  PairAndFill(browser, "shop.example", "Shop", "carol", "carol-pw");
  ASSERT_EQ(service_->Associations().size(), 1u);
  EXPECT_EQ(service_->Associations()[0].name, "Test Chromium");

  // Allowed always: the same entry into the same site asks no more (an unexpected dialog fails).
  ASSERT_TRUE(GoTo(browser, Page("shop.example", "/scripted")));
  ASSERT_TRUE(Click(browser, RectangleOf(kFillButton)));
  EXPECT_TRUE(WaitForFields(browser, "carol", "carol-pw")) << "a form the page added later";

  ASSERT_TRUE(GoTo(browser, Page("shop.example", "/framed"), true));
  ASSERT_TRUE(Click(browser, RectangleOf(kFillButton, true)));
  EXPECT_TRUE(WaitForFields(browser, "carol", "carol-pw", true)) << "a form in a frame of the page's site";
}

TEST_F(FillEndToEnd, TwoAccountsOfferAChooserAndLookAlikesAndAnHttpPageForAnHttpsEntryGetNothing) {
  Chromium& browser = Start("profile", Page("bank.example", "/login"));
  ASSERT_FALSE(HasFailure());
  AnswerPairing("&Allow");
  ASSERT_TRUE(Click(browser, RectangleOf(kFillButton)));
  ASSERT_TRUE(
      Wait([&] { return browser.Evaluate("document.querySelectorAll('.kelvane-choice').length") == 2; }));
  EXPECT_EQ(
      browser.Evaluate("Array.from(document.querySelectorAll('.kelvane-choice'), (e) => e.textContent)"),
      json({"Bank main \u2014 alice", "Bank joint \u2014 bob"}));
  if (const char* shots = std::getenv("KELVANE_SHOTS")) browser.Screenshot(QString(shots) + "/chooser.png");
  AnswerFill("&Allow", "Test Chromium asks to fill the login \"Bank joint\" (bob) into http://bank.example:" +
                           port_ + ".");
  ASSERT_TRUE(Click(browser, RectangleOf(".kelvane-choice", false, 1)));
  EXPECT_TRUE(WaitForFields(browser, "bob", "bob-pw"));
  EXPECT_EQ(browser.Evaluate("document.querySelectorAll('.kelvane-chooser').length"), 0)
      << "the chooser went";

  // Names that only look like the bank's, and an http page for an entry that names https.
  for (const char* site :
       {"bank.example.evil.test", "bank-example.test", "xn--bnk-sna.example", "secure.example"}) {
    SCOPED_TRACE(site);
    ASSERT_TRUE(GoTo(browser, Page(site, "/login")));
    ASSERT_TRUE(Click(browser, RectangleOf(kFillButton)));
    EXPECT_TRUE(WaitForNotice(browser, "Kelvane has no login for this site."));
    EXPECT_TRUE(Empty(Fields(browser)));
  }
}

TEST_F(FillEndToEnd, ASubmittedNewLoginIsKeptAfterTheOfferAndKelvanesQuestion) {
  Chromium& browser = Start("profile", Page("news.example", "/login"));
  ASSERT_FALSE(HasFailure());
  AnswerPairing("&Allow");
  TypeAndSend(browser, "newuser", "n3w-secret");
  ASSERT_TRUE(WaitForSaveOffer(browser, "newuser"));
  prompts_->AnswerDialog([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Save a Login");
    auto* category = dialog.findChild<QComboBox*>(kNewLoginCategoryBox);
    if (category) category->setCurrentIndex(category->findText("Web"));
    return ClickButton(dialog, "&Save");
  });
  ASSERT_TRUE(Click(browser, RectangleOf(".kelvane-save")));
  ASSERT_TRUE(WaitForNotice(browser, "Kelvane keeps the login."));
  ASSERT_TRUE(vault_.passwordEntries.Locate("Account", FieldValue::Text("newuser")));
  EXPECT_EQ(vault_.passwordEntries.FieldByName("Password").AsString(), "n3w-secret");
  EXPECT_EQ(vault_.passwordEntries.FieldByName("URL").AsString(), "http://news.example:" + port_ + "/");
  EXPECT_EQ(vault_.passwordEntries.FieldByName("Category").AsString(), "2");

  // The kept login fills on the next visit, after the question for a first fill.
  ASSERT_TRUE(GoTo(browser, Page("news.example", "/login")));
  AnswerFill("&Allow", "Test Chromium asks to fill the login \"news.example:" + port_ +
                           "\" (newuser) into http://news.example:" + port_ + ".");
  ASSERT_TRUE(Click(browser, RectangleOf(kFillButton)));
  EXPECT_TRUE(WaitForFields(browser, "newuser", "n3w-secret"));
}

TEST_F(FillEndToEnd, ASignUpFormGetsANewPasswordOfKelvanesGeneratorInBothFieldsAndTheOfferToKeepIt) {
  Chromium& browser = Start("profile", Page("news.example", "/signup"));
  ASSERT_FALSE(HasFailure());
  AnswerPairing("&Allow");
  ASSERT_TRUE(browser.Type("input[name=user]", "newbie"));
  ASSERT_TRUE(Click(browser, RectangleOf(kFillButton)));
  ASSERT_TRUE(
      Wait([&] { return browser.Evaluate("document.querySelectorAll('.kelvane-choice').length") == 1; }));
  EXPECT_EQ(browser.Evaluate("document.querySelector('.kelvane-choice').textContent"),
            "A new password from Kelvane");
  if (const char* shots = std::getenv("KELVANE_SHOTS"))
    browser.Screenshot(QString(shots) + "/new-password.png");
  ASSERT_TRUE(Click(browser, RectangleOf(".kelvane-choice")));
  const std::string bothFields =
      "[document.querySelector('input[name=pass]').value,"
      " document.querySelector('input[name=pass2]').value]";
  ASSERT_TRUE(Wait([&] {
    const json values = browser.Evaluate(bothFields);
    return values.is_array() && values[0] != "" && values[0] == values[1];
  })) << browser.Evaluate(bothFields).dump()
      << "; the page's notices: " << browser.Evaluate("window.kelvaneNotices").dump();
  const std::string password = browser.Evaluate(bothFields)[0].get<std::string>();
  EXPECT_EQ(password.size(), 24u) << "the generator's length as the user set it";
  EXPECT_EQ(prompts_->Asked().size(), 1u) << "only the pairing asked: a new password is none of the vault's";

  SendForm(browser);
  ASSERT_TRUE(WaitForSaveOffer(browser, "newbie"));
  prompts_->AnswerDialog([](QDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Save a Login");
    return ClickButton(dialog, "&Save");
  });
  ASSERT_TRUE(Click(browser, RectangleOf(".kelvane-save")));
  ASSERT_TRUE(WaitForNotice(browser, "Kelvane keeps the login."));
  ASSERT_TRUE(vault_.passwordEntries.Locate("Account", FieldValue::Text("newbie")));
  EXPECT_EQ(vault_.passwordEntries.FieldByName("Password").AsString(), password);
}

// The browser stops an idle extension's worker, and with it every channel a page had opened to it:
// the form is sent while the page has none, and the page is left at once.
TEST_F(FillEndToEnd, ALoginSentWhileTheExtensionSleptIsStillOfferedToBeKept) {
  Chromium& browser = Start("profile", Page("news.example", "/login"));
  ASSERT_FALSE(HasFailure());
  AnswerPairing("&Allow");
  ASSERT_TRUE(browser.Type("input[name=user]", "sleeper"));
  ASSERT_TRUE(browser.Type("input[name=pass]", "s1eep-pw"));
  ASSERT_TRUE(
      Wait([&] { return Fields(browser) == std::pair<std::string, std::string>("sleeper", "s1eep-pw"); }));
  // A browser stops only an idle worker: not while the typed login is still on its way to it.
  ASSERT_TRUE(Wait([&] {
    return browser.AttachExtension() &&
           browser.EvaluateInExtension(
               "chrome.storage.session.get(null).then((all) => Object.values(all).some("
               "(draft) => draft && draft.password === 's1eep-pw'))") == true;
  })) << "the extension never noted the typed login";
  ASSERT_TRUE(Wait([&] { return browser.StopExtension(); })) << "the extension's worker did not stop";
  SendForm(browser);
  EXPECT_TRUE(WaitForSaveOffer(browser, "sleeper"));
}

TEST_F(FillEndToEnd, ALockedVaultAnUnapprovedTwinAndARevokedAssociationGetNoLogin) {
  Chromium& browser = Start("profile", Page("shop.example", "/login"));
  ASSERT_FALSE(HasFailure());
  PairAndFill(browser, "shop.example", "Shop", "carol", "carol-pw");
  const std::vector<fill::Association> paired = service_->Associations();
  ASSERT_EQ(paired.size(), 1u);

  vault_.Lock();
  ASSERT_TRUE(GoTo(browser, Page("shop.example", "/login")));
  ASSERT_TRUE(Click(browser, RectangleOf(kFillButton)));
  EXPECT_TRUE(WaitForNotice(browser, "The Kelvane vault is locked: unlock it in Kelvane, then try again."));
  EXPECT_TRUE(Wait([&] { return unlock_requests_ == 1; })) << "Kelvane raises its unlock prompt";
  EXPECT_TRUE(Empty(Fields(browser)));
  vault_.Unlock();
  ASSERT_TRUE(Click(browser, RectangleOf(kFillButton)));
  EXPECT_TRUE(WaitForFields(browser, "carol", "carol-pw")) << "unlocked, it fills again";

  // Another profile with the same extension, given the association's id and Kelvane's key but
  // with its own keys, which the user never approved.
  Chromium& twin = Start("twin", Page("shop.example", "/login"));
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Wait([&] { return twin.AttachExtension(); })) << "the twin's extension worker";
  const std::string kelvaneKey = QByteArray::fromStdString(paired[0].kelvaneKey).toBase64().toStdString();
  // The worker's extension interface is there a moment after the worker itself.
  ASSERT_TRUE(Wait([&] {
    return twin.EvaluateInExtension("chrome.storage.local.set({association: '" + paired[0].id +
                                    "', kelvaneKey: '" + kelvaneKey + "'}).then(() => true)") == true;
  }));
  const std::size_t asked = prompts_->Asked().size();
  ASSERT_TRUE(Click(twin, RectangleOf(kFillButton)));
  EXPECT_TRUE(WaitForNotice(twin, "Kelvane refused the request."));
  EXPECT_TRUE(Empty(Fields(twin)));
  EXPECT_EQ(prompts_->Asked().size(), asked) << "a stranger gets no question to the user";

  service_->Revoke(paired[0].id);
  ASSERT_TRUE(GoTo(browser, Page("shop.example", "/login")));
  ASSERT_TRUE(Click(browser, RectangleOf(kFillButton)));
  EXPECT_TRUE(WaitForNotice(browser, "Kelvane refused the request."));
  EXPECT_TRUE(Empty(Fields(browser)));
  EXPECT_EQ(prompts_->Asked().size(), asked);
}

}  // namespace
}  // namespace kelvane
