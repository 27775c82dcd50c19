// Discovery on a Linux desktop: the default web browser from mimeapps.list and desktop entries.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "browser/desktop_entries.h"
#include "browser/web_browser.h"
#include "browser/linux_browser_platform.h"
#include "scripted_prompts.h"

namespace kelvane {
namespace {

// A home with its own config and data folders, and a system data folder.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The link folder of these tests stays inside the fixture.
    qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
    for (const char* sub : {"config", "etc", "home-data/applications", "sys-data/applications", "bin"}) {
      QDir(dir_.path()).mkpath(sub);
    }
  }

  QString Path(const QString& relative) const { return dir_.path() + "/" + relative; }

  void Write(const QString& relative, const QByteArray& text) {
    QFile file(Path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // A desktop entry whose program is a file in bin/.
  void Entry(const QString& folder, const QString& id, const QString& program,
             const QByteArray& more = {}) {
    Write("bin/" + program, "");
    Write(folder + "/applications/" + id,
          "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() + "\nExec=" +
              Path("bin/" + program).toUtf8() + " %U\n" + more);
  }

  DesktopEntries Entries(QStringList desktops = {}) const {
    return DesktopEntries({Path("config"), Path("etc")}, {Path("home-data"), Path("sys-data")},
                          std::move(desktops));
  }

  QTemporaryDir dir_;
};

TEST_F(Desktop, TheUsersChoiceComesBeforeTheSystemsAndTheDesktopsOwnListFirst) {
  Entry("sys-data", "chromium.desktop", "chromium");
  Entry("sys-data", "firefox-esr.desktop", "firefox-esr");
  Entry("home-data", "my-browser.desktop", "my-browser");
  Write("sys-data/applications/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/http=chromium.desktop\n");
  EXPECT_EQ(Entries().DefaultFor("x-scheme-handler/http"), "chromium.desktop");

  Write("etc/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=firefox-esr.desktop;\n");
  EXPECT_EQ(Entries().DefaultFor("x-scheme-handler/http"), "firefox-esr.desktop");

  // The user's list: an entry that no longer exists is passed over for the next one.
  Write("config/mimeapps.list",
        "[Added Associations]\nx-scheme-handler/http=firefox-esr.desktop;\n"
        "[Default Applications]\ntext/html=firefox-esr.desktop\n"
        "x-scheme-handler/http=gone.desktop;chromium.desktop;\n");
  EXPECT_EQ(Entries().DefaultFor("x-scheme-handler/http"), "chromium.desktop");

  Write("config/xfce-mimeapps.list", "[Default Applications]\nx-scheme-handler/http=my-browser.desktop\n");
  EXPECT_EQ(Entries({"xfce"}).DefaultFor("x-scheme-handler/http"), "my-browser.desktop");
  EXPECT_EQ(Entries({"gnome"}).DefaultFor("x-scheme-handler/http"), "chromium.desktop");

  EXPECT_EQ(Entries().DefaultFor("x-scheme-handler/ftp"), "");
}

// Where no list names a default (a desktop nobody set up, as xdg-mime sees it), an installed entry
// that handles the type is the browser, the user's entries first; the tools' answers are not needed.
TEST_F(Desktop, WithoutAChosenDefaultAnInstalledHandlerIsTheBrowser) {
  Entry("sys-data", "chromium.desktop", "chromium");
  Write("sys-data/applications/mimeinfo.cache",
        "[MIME Cache]\ntext/html=gone.desktop;chromium.desktop;\nx-scheme-handler/http=gone.desktop;chromium.desktop;\n");
  EXPECT_EQ(Entries().DefaultFor("x-scheme-handler/http"), "chromium.desktop");
  EXPECT_EQ(Entries().DefaultFor("x-scheme-handler/ftp"), "");

  Entry("home-data", "my-browser.desktop", "my-browser");
  Write("home-data/applications/mimeinfo.cache", "[MIME Cache]\nx-scheme-handler/http=my-browser.desktop;\n");
  EXPECT_EQ(Entries().DefaultFor("x-scheme-handler/http"), "my-browser.desktop");

  // A chosen default in any list comes before every cache.
  Write("sys-data/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=chromium.desktop\n");
  EXPECT_EQ(Entries().DefaultFor("x-scheme-handler/http"), "chromium.desktop");
}

TEST_F(Desktop, ExecComesFromTheMainGroupWithItsEscapesUndone) {
  Write("sys-data/applications/web.desktop",
        "# comment\n[Desktop Entry]\nName=Web\nExec=\"/opt/my\\sweb/browser\" --new %U\n"
        "[Desktop Action new-window]\nExec=/other --new-window\n");
  EXPECT_EQ(Entries().ExecOf("web.desktop"), "\"/opt/my web/browser\" --new %U");
  // A user's copy of an entry hides the system's.
  Write("home-data/applications/web.desktop", "[Desktop Entry]\nExec=/home/web\n");
  EXPECT_EQ(Entries().ExecOf("web.desktop"), "/home/web");
  // An id "vendor-name.desktop" may live in a vendor folder.
  QDir(Path("sys-data/applications")).mkpath("acme");
  Write("sys-data/applications/acme/web2.desktop", "[Desktop Entry]\nExec=/acme\n");
  EXPECT_EQ(Entries().ExecOf("acme-web2.desktop"), "/acme");
  EXPECT_EQ(Entries().ExecOf("missing.desktop"), "");
  EXPECT_EQ(Entries().ExecOf("../web.desktop"), "");
}

TEST_F(Desktop, TheComponentFindsChromiumThroughTheDesktopFiles) {
  Entry("sys-data", "chromium.desktop", "chromium");
  Write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=chromium.desktop\n");
  WebBrowser browser(std::make_unique<LinuxBrowserPlatform>(Entries()));
  browser.Loaded();
  EXPECT_EQ(browser.Kind(), bkChromium);
  EXPECT_EQ(browser.ServiceName(), "chromium");
  EXPECT_EQ(browser.LaunchCommand(), Path("bin/chromium"));
  EXPECT_EQ(browser.HtmlType(), "chromium.desktop");
}

TEST_F(Desktop, AnUnknownBrowserIsReportedInAnInformationBox) {
  Entry("sys-data", "surf.desktop", "surf");
  Write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=surf.desktop\n");
  test::ScriptedPrompts prompts;
  prompts.AnswerMessage(MsgResult::OK);
  WebBrowser browser(std::make_unique<LinuxBrowserPlatform>(Entries()));
  browser.Loaded();
  EXPECT_EQ(browser.Kind(), bkNone);
  EXPECT_EQ(browser.ServiceName(), "Netscape");
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_EQ(prompts.Last().text, "An Internet Browser could not be located.");
  EXPECT_EQ(prompts.Last().icon, MsgIcon::Information);
  EXPECT_EQ(prompts.Last().buttons, MsgButtons::OK);
  // Nothing answers on its link, and it never counts as running.
  EXPECT_EQ(browser.CurrentURL(), "");
  EXPECT_FALSE(browser.IsBrowserRunning());
}

}  // namespace
}  // namespace kelvane
