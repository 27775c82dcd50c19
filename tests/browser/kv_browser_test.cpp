#include "browser/web_browser.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "storage/errors.h"

namespace kelvane {
namespace {

// A scripted system: answers discovery from its fields and writes every link, cursor, shell
// and box call to log, so tests can check what reached the system and in which order.
class FakePlatform : public BrowserPlatform {
 public:
  QString entry = "browser.desktop";
  QString command;
  QString entry_service;
  std::map<QString, QString> path;  // programs found on PATH
  std::set<QString> files;
  std::optional<QStringList> titles = QStringList{};
  bool link_up = true;
  std::optional<QString> reply;
  bool request_throws = false;
  QString launch_failure;  // why a started browser did not run
  QStringList log;

  QString DefaultBrowserEntry() override { return entry; }
  QString OpenCommand(const QString&) override { return command; }
  QString EntryServiceName(const QString&) override { return entry_service; }
  QString FindProgram(const QString& program) override {
    auto it = path.find(program);
    return it != path.end() ? it->second : program;
  }
  bool FileExists(const QString& p) override { return files.count(p) != 0; }
  bool LinkOpen(const QString& service, const QString& topic, const QString& launch) override {
    log << QString("open %1 %2 [%3]").arg(service, topic, launch);
    return link_up;
  }
  std::optional<QString> LinkRequest(const QString& item, std::chrono::milliseconds timeout) override {
    log << QString("request %1 %2").arg(item).arg(timeout.count());
    if (request_throws) throw std::runtime_error("link broke");
    return reply;
  }
  void LinkClose() override { log << "close"; }
  QString LaunchFailure() override { return link_up ? QString() : launch_failure; }
  std::optional<QStringList> WindowTitles() override { return titles; }
  void ShellOpen(const QString& text) override { log << "shell " + text; }
  void SetBusyCursor() override { log << "busy"; }
  void RestoreCursor() override { log << "restore"; }
  void Information(const QString& message) override { log << "info " + message; }
};

struct Made {
  std::unique_ptr<WebBrowser> browser;
  FakePlatform* platform;
};

// A browser whose discovery found /usr/bin/chromium, its log cleared.
Made Chromium() {
  auto fake = std::make_unique<FakePlatform>();
  fake->command = "/usr/bin/chromium %U";
  fake->files = {"/usr/bin/chromium"};
  FakePlatform* raw = fake.get();
  auto browser = std::make_unique<WebBrowser>(std::move(fake));
  browser->Loaded();
  raw->log.clear();
  return {std::move(browser), raw};
}

TEST(KVBrowserDiscovery, RecognisesTheDefaultBrowserFromItsOpenCommand) {
  const QString not_found = "info An Internet Browser could not be located.";
  struct Case {
    const char* name;
    QString entry;
    QString command;
    std::set<QString> files;
    std::map<QString, QString> path;
    BrowserKind kind;
    QString service;
    QString launch;
    bool box;
  };
  const Case cases[] = {
      {"absolute program", "chromium.desktop", "/usr/bin/chromium %U", {"/usr/bin/chromium"}, {},
       bkChromium, "chromium", "/usr/bin/chromium", false},
      {"program found on PATH", "chromium.desktop", "chromium %U", {"/usr/bin/chromium"},
       {{"chromium", "/usr/bin/chromium"}}, bkChromium, "chromium", "/usr/bin/chromium", false},
      {"google chrome", "google-chrome.desktop", "/usr/bin/google-chrome-stable %U",
       {"/usr/bin/google-chrome-stable"}, {}, bkChrome, "chrome", "/usr/bin/google-chrome-stable", false},
      {"firefox", "firefox-esr.desktop", "/usr/lib/firefox-esr/firefox-esr %u",
       {"/usr/lib/firefox-esr/firefox-esr"}, {}, bkFirefox, "firefox", "/usr/lib/firefox-esr/firefox-esr",
       false},
      {"quoted path with arguments", "ie", "\"/opt/Internet Explorer/IEXPLORE.EXE\" -nohome",
       {"/opt/Internet Explorer/IEXPLORE.EXE"}, {}, bkExplorer, "IExplore",
       "/opt/Internet Explorer/IEXPLORE.EXE", false},
      {"quoted path alone loses both quotes", "ns", "\"/opt/Net Scape/netscape.exe\"",
       {"/opt/Net Scape/netscape.exe"}, {}, bkNetscape, "Netscape", "/opt/Net Scape/netscape.exe", false},
      {"unquoted path with a blank cuts there", "ie", "/opt/Internet Explorer/iexplore.exe -nohome",
       {"/opt/Internet Explorer/iexplore.exe"}, {}, bkNone, "Netscape", "", true},
      {"program file missing", "chromium.desktop", "/usr/bin/chromium %U", {}, {}, bkNone, "Netscape", "",
       true},
      {"a browser the link does not know", "epiphany.desktop", "/usr/bin/epiphany %U",
       {"/usr/bin/epiphany"}, {}, bkNone, "Netscape", "/usr/bin/epiphany", true},
      {"no default entry", "", "/usr/bin/chromium", {"/usr/bin/chromium"}, {}, bkNone, "Netscape", "", true},
      {"entry without a command", "x.desktop", "", {}, {}, bkNone, "Netscape", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_unique<FakePlatform>();
    fake->entry = c.entry;
    fake->command = c.command;
    fake->files = c.files;
    fake->path = c.path;
    fake->entry_service = "IExplore";
    FakePlatform* raw = fake.get();
    WebBrowser browser(std::move(fake));
    browser.Loaded();
    EXPECT_EQ(browser.Kind(), c.kind);
    EXPECT_EQ(browser.ServiceName(), c.service);
    EXPECT_EQ(browser.LaunchCommand(), c.launch);
    EXPECT_EQ(browser.HtmlType(), c.entry);
    EXPECT_EQ(raw->log.contains(not_found), c.box) << raw->log.join(" | ").toStdString();
  }
}

TEST(KVBrowserDiscovery, RunsOnceOnly) {
  auto fake = std::make_unique<FakePlatform>();
  FakePlatform* raw = fake.get();
  WebBrowser browser(std::move(fake));
  browser.Loaded();
  raw->command = "/usr/bin/chromium %U";
  raw->files = {"/usr/bin/chromium"};
  browser.Loaded();
  EXPECT_EQ(browser.Kind(), bkNone);
  EXPECT_EQ(raw->log.size(), 1);
}

TEST(KVBrowserWindowSearch, MatchesTheTitleWordCaseSensitively) {
  auto [browser, fake] = Chromium();
  fake->titles = QStringList{"Terminal", "Known Page - Chromium"};
  EXPECT_TRUE(browser->IsBrowserRunning());
  fake->titles = QStringList{"Terminal", "known page - chromium"};
  EXPECT_FALSE(browser->IsBrowserRunning());
  fake->titles = QStringList{};
  EXPECT_FALSE(browser->IsBrowserRunning());
  // Only the first 254 characters of a title are read.
  fake->titles = QStringList{QString(254, 'x') + " - Chromium"};
  EXPECT_FALSE(browser->IsBrowserRunning());
  EXPECT_TRUE(fake->log.isEmpty()) << "a window search never talks to the browser";
}

TEST(KVBrowserWindowSearch, NoneKindIsNeverRunning) {
  auto fake = std::make_unique<FakePlatform>();
  fake->reply = "\"http://a/\",\"A\"";
  FakePlatform* raw = fake.get();
  WebBrowser browser(std::move(fake));
  browser.Loaded();
  raw->titles = QStringList{"Page - Chromium", "Netscape"};
  EXPECT_FALSE(browser.IsBrowserRunning());
  raw->titles = std::nullopt;
  EXPECT_FALSE(browser.IsBrowserRunning());
}

TEST(KVBrowserWindowSearch, WithoutAWindowListTheLinkAnswers) {
  auto [browser, fake] = Chromium();
  fake->titles = std::nullopt;
  fake->reply = "\"http://a/\",\"A\"";
  EXPECT_TRUE(browser->IsBrowserRunning());
  EXPECT_EQ(fake->log, (QStringList{"open chromium WWW_GetWindowInfo []", "request 0xffffffff 10000", "close"}));
  fake->reply.reset();
  EXPECT_FALSE(browser->IsBrowserRunning());
  fake->link_up = false;
  EXPECT_FALSE(browser->IsBrowserRunning());
}

TEST(KVBrowserWindowInfo, SplitsTheReplyIntoUrlAndTitle) {
  struct Case {
    std::optional<QString> reply;
    QString url;
    QString title;
  };
  const Case cases[] = {
      {"\"http://a.example/b\",\"Title, with \"\"quotes\"\"\"", "http://a.example/b", "Title, with \"quotes\""},
      {"http://a/,,ignored", "http://a/", ""},
      {"http://a/,", "http://a/", ""},
      {"\"http://a/\",\"t\",\"more\"", "http://a/", "t"},
      {"", "", ""},
      {std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    auto [browser, fake] = Chromium();
    fake->reply = c.reply;
    EXPECT_EQ(browser->CurrentURL(), c.url) << c.reply.value_or("(none)").toStdString();
    EXPECT_EQ(browser->CurrentTitle(), c.title) << c.reply.value_or("(none)").toStdString();
  }
}

TEST(KVBrowserWindowInfo, OnlyWebPagesAreReadAndNeverTheirUserInfo) {
  struct Case {
    QString reply;
    QString url;
    QString title;
    QString host;
  };
  const Case cases[] = {
      {"\"chrome://new-tab-page/\",\"New Tab\"", "", "", ""},
      {"\"about:blank\",\"\"", "", "", ""},
      {"\"file:///home/me/notes.txt\",\"notes.txt\"", "", "", ""},
      {"\"http://user:secret@shop.example/cart\",\"Shop\"", "http://shop.example/cart", "Shop", "shop.example"},
      {"\"https://bank.example@evil.test:8443/phish\",\"Bank\"", "https://evil.test:8443/phish", "Bank",
       "evil.test:8443"},
  };
  for (const auto& c : cases) {
    auto [browser, fake] = Chromium();
    fake->reply = c.reply;
    EXPECT_EQ(browser->CurrentURL(), c.url) << c.reply.toStdString();
    EXPECT_EQ(browser->CurrentTitle(), c.title) << c.reply.toStdString();
    EXPECT_EQ(browser->CurrentHost(), c.host) << c.reply.toStdString();
  }
}

TEST(KVBrowserWindowInfo, EachReadIsAFreshQueryThatClosesItsConversation) {
  auto [browser, fake] = Chromium();
  fake->reply = "\"http://name:8080/a/b\",\"Page\"";
  EXPECT_EQ(browser->CurrentHost(), "name:8080");
  EXPECT_EQ(fake->log, (QStringList{"open chromium WWW_GetWindowInfo []", "request 0xffffffff 10000", "close"}));
  // A failed query forgets what the last one found.
  fake->link_up = false;
  EXPECT_EQ(browser->CurrentURL(), "");
  fake->link_up = true;
  fake->reply = "\"http://a/\",\"Title\"";
  EXPECT_EQ(browser->CurrentTitle(), "Title");
  fake->reply.reset();
  EXPECT_EQ(browser->CurrentTitle(), "");
  EXPECT_EQ(browser->CurrentHost(), "");
}

TEST(KVBrowserActivate, ShowsTheBusyCursorAndMayStartTheBrowser) {
  auto [browser, fake] = Chromium();
  browser->Activate();
  EXPECT_EQ(fake->log, (QStringList{"close", "busy", "open chromium WWW_Activate [/usr/bin/chromium]",
                                    "request 0xffffffff,0x1 10000", "close", "restore"}));
  fake->log.clear();
  fake->link_up = false;
  browser->Activate();
  EXPECT_EQ(fake->log, (QStringList{"close", "busy", "open chromium WWW_Activate [/usr/bin/chromium]",
                                    "close", "restore"}));
}

TEST(KVBrowserActivate, PutsTheCursorBackWhenTheRequestFails) {
  auto [browser, fake] = Chromium();
  fake->request_throws = true;
  EXPECT_THROW(browser->Activate(), std::runtime_error);
  ASSERT_GE(fake->log.size(), 2);
  EXPECT_EQ(fake->log.mid(fake->log.size() - 2), (QStringList{"close", "restore"}));
}

TEST(KVBrowserActivate, NoServiceRaisesENoBrowser) {
  auto fake = std::make_unique<FakePlatform>();
  fake->command = "\"/opt/IE/iexplore.exe\" -nohome";
  fake->files = {"/opt/IE/iexplore.exe"};
  fake->entry_service = "";  // the entry names no service
  fake->titles = QStringList{};
  FakePlatform* raw = fake.get();
  WebBrowser browser(std::move(fake));
  browser.Loaded();
  ASSERT_EQ(browser.Kind(), bkExplorer);
  try {
    browser.Activate();
    FAIL() << "no exception";
  } catch (const ENoBrowser& e) {
    EXPECT_STREQ(e.what(), "No browsers have been setup as the default");
  }
  // OpenURL with no browser window open fails the same way and sends nothing.
  EXPECT_THROW(browser.OpenURL("http://a/"), ENoBrowser);
  EXPECT_TRUE(raw->log.isEmpty()) << raw->log.join(" | ").toStdString();
}

TEST(KVBrowserOpenURL, NonHttpAddressesGoToTheShell) {
  for (const QString url : {"HTTP://upper.example/", "https://secure.example/", "mailto:a@b.example",
                            "/home/user/file.html", "host:8080"}) {
    auto [browser, fake] = Chromium();
    browser->OpenURL(url);
    EXPECT_EQ(fake->log, QStringList{"shell " + url});
  }
}

TEST(KVBrowserOpenURL, SendsTheUrlToARunningBrowser) {
  auto [browser, fake] = Chromium();
  fake->titles = QStringList{"Page - Chromium"};
  browser->OpenURL("http://a.example/x");
  EXPECT_EQ(fake->log, (QStringList{"open chromium WWW_OpenURL []",
                                    "request http://a.example/x,,0xffffffff,0 10000", "close"}));
}

TEST(KVBrowserOpenURL, ActivatesABrowserThatIsNotRunningFirst) {
  auto [browser, fake] = Chromium();
  browser->OpenURL("http://a.example/");
  EXPECT_EQ(fake->log, (QStringList{"close", "busy", "open chromium WWW_Activate [/usr/bin/chromium]",
                                    "request 0xffffffff,0x1 10000", "close", "restore",
                                    "open chromium WWW_OpenURL []",
                                    "request http://a.example/,,0xffffffff,0 10000", "close"}));
  // The link does not stand: nothing is requested, and the conversation is still closed.
  fake->log.clear();
  fake->titles = QStringList{"Page - Chromium"};
  fake->link_up = false;
  browser->OpenURL("http://a.example/");
  EXPECT_EQ(fake->log, (QStringList{"open chromium WWW_OpenURL []", "close"}));
}

TEST(KVBrowserOpenURL, ABrowserThatCannotStartSaysWhyAndOpensNothing) {
  auto [browser, fake] = Chromium();
  fake->link_up = false;
  fake->launch_failure = "The web browser /usr/bin/chromium could not be started: it ended with exit status 1.";
  try {
    browser->OpenURL("http://a.example/");
    ADD_FAILURE() << "no failure";
  } catch (const EBrowserNotStarted& failure) {
    EXPECT_EQ(std::string(failure.what()), fake->launch_failure.toStdString());
  }
  EXPECT_FALSE(fake->log.join("|").contains("WWW_OpenURL"));
  EXPECT_EQ(fake->log.last(), "restore");  // the busy cursor goes
}

}  // namespace
}  // namespace kelvane
