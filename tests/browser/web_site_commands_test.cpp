// The web-site commands against a scripted browser: matching the browser's page to a password
// entry (with the category tree following it), opening an entry's site, a new entry from the page,
// going to the selected entry's site, and the question to add an unknown site.
#include "ui/main/web_site_commands.h"

#include <QApplication>
#include <QStatusBar>
#include <QDialog>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include "browser/web_browser.h"
#include "browser/web_browser_link.h"
#include "scripted_prompts.h"
#include "shell/settings.h"
#include "shell/show_form.h"
#include "storage/day_number.h"
#include "storage/vault_document.h"
#include "ui/main/category_tree.h"
#include "ui/main/main_window.h"
#include "vault_builder.h"

namespace kelvane::test {
namespace {

// Stands for the browser link: reports the page it is given, as it is given.
class ScriptedBrowser final : public BrowserLink {
 public:
  bool running = true;
  std::string url, title;
  std::vector<std::string> opened;
  int pageQueries = 0;

  bool IsBrowserRunning() override { return running; }
  std::string CurrentURL() override {
    ++pageQueries;
    return url;
  }
  std::string CurrentTitle() override {
    ++pageQueries;
    return title;
  }
  void OpenURL(const std::string& u) override { opened.push_back(u); }
};

class KeptClipboard final : public Clipboard {
 public:
  void SetText(std::string_view text, ClipboardContent) override { text_ = std::string(text); }
  std::string text_;
};

struct Pwd {
  std::string description, url;
  int category = 0;
  std::string account = {}, password = {};
};

// A vault document over a scripted browser, writing what it leaves unsaved into a scratch folder.
class Document {
 public:
  Document() {
    doc.SetFileName(QDir(folder.path()).filePath(QStringLiteral("t.kvl")).toStdString());
    doc.SetBrowser(&browser);
    doc.SetClipboard(&clipboard);
  }
  void Add(const Pwd& p) {
    AddRow(doc.passwordEntries, {{"Description", p.description},
                                 {"URL", p.url},
                                 {"Category", std::to_string(p.category)},
                                 {"Account", p.account},
                                 {"Password", p.password}});
  }
  void AddCategory(int id, const std::string& name, int parent) {
    AddRow(doc.passwordCategories,
           {{"ID", std::to_string(id)}, {"Description", name}, {"Parent", std::to_string(parent)}});
  }
  void MakeCurrent(const std::string& description) {
    ASSERT_TRUE(doc.passwordEntries.Locate("Description", FieldValue::Text(description)));
  }
  // As after a save: no unsaved change.
  void Saved() {
    for (LocalDataSet* t : doc.Tables()) t->MergeChangeLog();
  }
  std::string Current() const { return doc.passwordEntries.FieldByName("Description").AsString(); }

  QTemporaryDir folder;
  ScriptedBrowser browser;
  KeptClipboard clipboard;
  VaultDocument doc;
};

TEST(SelectEntryForBrowserPage, KeepsTheFilterItFoundWithoutAWindow) {
  Document d;
  d.Add({"a", "http://a/", 1});
  d.Add({"b", "http://b/", 2});
  d.doc.passwordEntries.SetFilter("Category = 1");
  d.doc.passwordEntries.SetFiltered(true);
  // An entry outside the filter.
  EXPECT_TRUE(SelectEntryForPage(d.doc, *WebPage::Parse("http://b/")));
  EXPECT_TRUE(d.doc.passwordEntries.Filtered());
  EXPECT_EQ(d.doc.passwordEntries.Filter(), "Category = 1");
  EXPECT_EQ(d.doc.passwordEntries.RecordCount(), 1);
}

// The tree as the document reaches it: a real category tree behind the window link.
class TreeWindow final : public MainWindowLink, public CategoryTreeHost {
 public:
  explicit TreeWindow(VaultDocument& doc) : doc_(doc) {
    tree.SetHost(this);
    doc_.SetMainWindow(this);
  }
  ~TreeWindow() override {
    doc_.SetMainWindow(nullptr);
    tree.TreeRebuilding = true;
  }

  void SetSaveEnabled(bool) override {}
  void SetBrowseEnabled(bool) override {}
  void SetStatusText(std::string_view) override {}
  int CurrentTabIndex() const override { return tab; }
  std::string CurrentTabCaption() const override { return "Passwords"; }
  void ClearCategoryTree(std::string_view) override {}
  void RebuildCategoryTree() override { tree.RebuildCategoryTree(); }
  std::optional<int> SelectedNodeData() const override { return tree.SelectedNodeData(); }
  int CategoryNodeCount() const override { return kelvane::CategoryNodeCount(tree); }
  int CategoryNodeData(int index) const override { return kelvane::CategoryNodeData(tree, index); }
  void SelectCategoryNode(int index) override { kelvane::SelectCategoryNode(tree, index); }
  void CollapseCategoryNode(int index) override { kelvane::CollapseCategoryNode(tree, index); }
  void ApplyCategoryFilter() override { kelvane::ApplyCategoryFilter(tree); }

  int TabIndex() const override { return tab; }
  QString TabCaption() const override { return QStringLiteral("Passwords"); }
  QString ItemNoun() const override { return QStringLiteral("password"); }
  ClientDataSet* EntryTable() const override { return &doc_.passwordEntries; }
  ClientDataSet* CategoryTable() const override { return &doc_.passwordCategories; }

  Settings settings;
  CategoryTree tree{settings};
  int tab = 0;

 private:
  VaultDocument& doc_;
};

class PageMatchInTree : public ::testing::Test {
 protected:
  PageMatchInTree() : window(d.doc) {
    // Mail(1) > Inbox(2), Shop(3)
    d.AddCategory(1, "Mail", 0);
    d.AddCategory(2, "Inbox", 1);
    d.AddCategory(3, "Shop", 0);
    d.Add({"inbox", "http://mail.example/", 2});
    d.Add({"loose", "http://loose.example/", 0});
    d.Add({"shop", "http://shop.example/", 3});
    window.tree.RebuildCategoryTree();
    window.tree.expandAll();
    Select(3);
    d.MakeCurrent("shop");
  }
  void Select(int id) { window.tree.setCurrentItem(window.tree.FindNode(id)); }
  bool Match(const char* page) { return SelectEntryForPage(d.doc, *WebPage::Parse(page)); }
  int Selected() const { return CategoryTree::NodeData(window.tree.currentItem()); }
  LocalDataSet& Table() { return d.doc.passwordEntries; }

  Document d;
  TreeWindow window;
};

TEST_F(PageMatchInTree, SelectsTheMatchedEntrysCategoryAndCollapsesTheNodesBeforeIt) {
  EXPECT_TRUE(Match("http://mail.example/inbox"));
  EXPECT_EQ(Selected(), 2);
  EXPECT_FALSE(window.tree.FindNode(1)->isExpanded());
  EXPECT_EQ(Table().Filter(), "Category = 2");
  EXPECT_TRUE(Table().Filtered());
  EXPECT_EQ(d.Current(), "inbox");
}

TEST_F(PageMatchInTree, ReappliesTheSelectedNodesFilterWhenTheSelectionStays) {
  EXPECT_TRUE(Match("http://shop.example/"));
  EXPECT_EQ(Selected(), 3);
  EXPECT_TRUE(Table().Filtered()) << "the list would show every entry under the Shop node";
  EXPECT_EQ(Table().RecordCount(), 1);
  EXPECT_EQ(d.Current(), "shop");

  EXPECT_FALSE(Match("http://nowhere.example/"));
  EXPECT_EQ(Selected(), 3);
  EXPECT_TRUE(Table().Filtered());
  EXPECT_EQ(d.Current(), "shop");
}

TEST_F(PageMatchInTree, AnEntryWithoutCategoryIsShownUnderTheRoot) {
  EXPECT_TRUE(Match("http://loose.example/"));
  for (int id : {1, 2, 3}) EXPECT_FALSE(window.tree.FindNode(id)->isExpanded()) << id;
  EXPECT_EQ(window.tree.currentItem(), window.tree.Root());
  EXPECT_FALSE(Table().Filtered());
  EXPECT_EQ(d.Current(), "loose");
}

TEST_F(PageMatchInTree, TheCardTabsTreeIsLeftAlone) {
  window.tab = 1;
  EXPECT_TRUE(Match("http://mail.example/"));
  EXPECT_EQ(Selected(), 3);
  EXPECT_EQ(Table().Filter(), "Category = 3");
  EXPECT_TRUE(Table().Filtered());
}

TEST(OpenEntryURL, AddsTheSchemeOnlyToATextWithoutAnyColon) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"example.com/a/b", "http://example.com/a/b"},
      {"host:8080/x", "host:8080/x"},
      {"https://secure.example/", "https://secure.example/"},
      {"mailto:me@example.com", "mailto:me@example.com"},
  };
  for (const auto& [given, sent] : cases) {
    SCOPED_TRACE(given);
    Document d;
    d.Add({"other", "http://other/", 0, "acct", "pw"});
    d.Saved();
    d.doc.OpenEntryURL(given);
    ASSERT_EQ(d.browser.opened.size(), 1u);
    EXPECT_EQ(d.browser.opened[0], sent);
    EXPECT_EQ(d.clipboard.text_, "") << "nothing copied without a matching entry";
    EXPECT_FALSE(d.doc.IsModified()) << "nothing stamped";
  }
}

TEST(OpenEntryURL, UsesTheFirstEntryWithThatURLInItsStoredCase) {
  Document d;
  d.Add({"first", "http://Site.example/Login", 0, "me", "secret-1"});
  d.Add({"second", "http://SITE.example/login", 0, "you", "secret-2"});
  d.MakeCurrent("second");
  d.Saved();
  d.doc.OpenEntryURL("http://site.example/LOGIN");
  EXPECT_EQ(d.browser.opened, std::vector<std::string>{"http://Site.example/Login"});
  EXPECT_EQ(d.Current(), "first");
  EXPECT_EQ(d.clipboard.text_, "secret-1") << "the document's field to copy is the password at start";
  EXPECT_EQ(d.doc.passwordEntries.FieldByName("LastAccessed").AsString(), FormatDayNumber(TodayDayNumber()));
  EXPECT_EQ(d.doc.passwordEntries.State(), dsBrowse);
  EXPECT_TRUE(d.doc.IsModified());

  d.doc.SetFieldToCopy(ftagAccount);
  d.doc.OpenEntryURL("http://site.example/login");
  EXPECT_EQ(d.clipboard.text_, "me");
}

TEST(OpenEntryURL, WithoutABrowserTheFailureReachesTheCaller) {
  Document d;
  d.doc.SetBrowser(nullptr);
  EXPECT_THROW(d.doc.OpenEntryURL("http://a/"), ENoBrowser);
}

// The main window with its commands over the document and the scripted browser.
class WindowOverBrowser {
 public:
  WindowOverBrowser() {
    settings.AutoAddUrl = true;
    window = new MainWindow(&d.doc, settings);
    commands = &BindWebSiteCommands(*window, d.doc, settings);
  }
  ~WindowOverBrowser() {
    FreeApplicationForms();
    delete window;
  }

  // The next modal dialog must be the password entry dialog; it records the new row and closes.
  void ExpectEntryDialog() {
    prompts.AnswerDialog([this](QDialog& shown) {
      EXPECT_STREQ(shown.metaObject()->className(), "kelvane::PasswordEntryDialog");
      LocalDataSet& t = d.doc.passwordEntries;
      seenState = t.State();
      seenURL = t.FieldByName("URL").AsString();
      seenDescription = t.FieldByName("Description").AsString();
      seenLastAccessed = t.FieldByName("LastAccessed").AsString();
      return static_cast<int>(QDialog::Rejected);
    });
  }

  ScriptedPrompts prompts;
  Document d;
  Settings settings;
  MainWindow* window = nullptr;
  WebSiteCommands* commands = nullptr;
  DataSetState seenState = dsInactive;
  std::string seenURL, seenDescription, seenLastAccessed;
};

class WebSiteCommandsTest : public ::testing::Test, public WindowOverBrowser {};

std::string AddSiteQuestion(const std::string& site) {
  return "The web site \"" + site + "\" is not\ncurrently in your Kelvane list.\n\nWould you like to add it?";
}

// Each showing of the window: the entry the page belongs to becomes current without a question;
// otherwise the question names the page's real site.
TEST(OfferBrowserPage, SelectsThePagesEntryOrAsksToAddItsSite) {
  struct Case {
    const char* name;
    std::vector<Pwd> entries;  // the first is current before
    std::string page;
    std::string current;  // afterwards
    const char* asked;    // the site the question names, or none
  };
  const std::vector<Pwd> bank = {{"Aa first", "http://first.example/"}, {"Bank", "http://bank.example/login"}};
  const std::vector<Case> cases = {
      {"user-info in front of another host", bank, "http://bank.example@evil.test/phish", "Aa first",
       "evil.test"},
      {"the bank's name as a subdomain", bank, "http://bank.example.evil.test/", "Aa first",
       "bank.example.evil.test"},
      {"a backslash ends the authority", bank, "https://evil.example\\@bank.example/", "Aa first",
       "evil.example"},
      {"user-info up to the last @", bank, "https://bank.example@x@evil.example/", "Aa first",
       "evil.example"},
      {"tabs and line breaks in the address", bank, "https://ba\tnk.exa\nmple/", "Bank", nullptr},
      {"an entry for a public suffix", {{"UK", "co.uk"}}, "https://bank.co.uk/", "UK", "bank.co.uk"},
      {"an entry for a private suffix",
       {{"Pages", "https://github.io/"}},
       "https://alice.github.io/",
       "Pages",
       "alice.github.io"},
      {"an entry under a private suffix",
       {{"Other", "http://other.example/"}, {"Alice", "alice.github.io"}},
       "https://www.alice.github.io/",
       "Alice",
       nullptr},
      {"a subdomain of the bank", bank, "https://www.bank.example/account", "Bank", nullptr},
      {"letter case of the entry",
       {{"Mail", "http://Mail.Example/"}},
       "http://mail.example/",
       "Mail",
       nullptr},
      {"IDN entry, ASCII page",
       {{"Books",
         "http://b\xC3\xBC"
         "cher.example/"}},
       "http://www.xn--bcher-kva.example/",
       "Books",
       nullptr},
      {"Cyrillic IDN entry, ASCII page",
       {{"Shop", "https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.example/"}},
       "https://xn--e1afmkfd.example/",
       "Shop",
       nullptr},
      {"first match in table order",
       {{"Other", "http://other.example/"}, {"B", "bank.example"}, {"C", "https://www.bank.example/"}},
       "https://www.bank.example/",
       "B",
       nullptr},
      {"empty URL and empty host skipped",
       {{"A", ""}, {"B", "http:///"}, {"C", "http://ok.example/"}},
       "http://ok.example/",
       "C",
       nullptr},
      {"https entry, http page",
       {{"Secure", "https://secure.example/"}},
       "http://secure.example/",
       "Secure",
       "secure.example"},
      {"the page's port is named",
       {{"Known", "http://known.example/"}},
       "http://new.example:8080/page",
       "Known",
       "new.example:8080"},
      {"no entries", {}, "http://anything.example/", "", "anything.example"},
      {"the browser's own page", bank, "chrome://new-tab-page/", "Aa first", nullptr},
      {"a blank tab", bank, "about:blank", "Aa first", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowOverBrowser w;
    for (const Pwd& p : c.entries) w.d.Add(p);
    if (!c.entries.empty()) w.d.MakeCurrent(c.entries.front().description);
    w.d.browser.url = c.page;
    if (c.asked) w.prompts.AnswerMessage(MsgResult::No);
    OfferBrowserPage(*w.window);
    if (c.asked) {
      ASSERT_EQ(w.prompts.Asked().size(), 1u);
      EXPECT_EQ(w.prompts.Last().text.toStdString(), AddSiteQuestion(c.asked));
    } else {
      EXPECT_TRUE(w.prompts.Asked().empty());
    }
    EXPECT_EQ(w.d.Current(), c.current);
    EXPECT_EQ(w.d.browser.pageQueries, 1) << "one query: the question names the page that was matched";
    EXPECT_FALSE(w.d.doc.passwordEntries.ControlsDisabled());
  }
}

TEST_F(WebSiteCommandsTest, NewEntryFromTheBrowserTakesItsPageAndToday) {
  d.browser.url = "http://shop.example/cart";
  // Longer than the older formats' 60 characters, in other scripts and with an emoji: taken whole.
  d.browser.title = std::string(70, 'T') +
                    " \xD0\x9C\xD0\xB0\xD0\xB3\xD0\xB0\xD0\xB7\xD0\xB8\xD0\xBD \xE2\x80\x94 \xF0\x9F\x9B\x92";
  ExpectEntryDialog();
  window->newEntryFromBrowserAction->trigger();
  EXPECT_EQ(seenState, dsInsert);
  EXPECT_EQ(seenURL, "http://shop.example/cart");
  EXPECT_EQ(seenDescription, d.browser.title) << "nothing is cut";
  EXPECT_EQ(seenLastAccessed, FormatDayNumber(TodayDayNumber()));

  // A browser that does not answer still gives the dialog, with empty texts.
  d.browser.url.clear();
  d.browser.title.clear();
  d.doc.passwordEntries.Cancel();
  ExpectEntryDialog();
  window->newPopupEntryFromBrowserAction->trigger();
  EXPECT_EQ(seenURL, "");
  EXPECT_EQ(seenDescription, "");
}

TEST_F(WebSiteCommandsTest, GoingToTheSiteOpensTheURLOrElseTheEntryDialog) {
  d.Add({"shop", "shop.example", 0, "", "pw"});
  d.Add({"blank", ""});
  d.MakeCurrent("shop");
  window->browseTool->setEnabled(true);
  window->browseTool->trigger();
  EXPECT_EQ(d.browser.opened, std::vector<std::string>{"http://shop.example"});
  EXPECT_EQ(d.clipboard.text_, "pw");

  d.MakeCurrent("blank");
  ExpectEntryDialog();
  emit window->passwordGrid->doubleClicked(QModelIndex());
  EXPECT_EQ(seenDescription, "blank");
  EXPECT_EQ(d.browser.opened.size(), 1u);
}

TEST_F(WebSiteCommandsTest, AnUnknownSiteIsOfferedAndYesStartsANewEntry) {
  d.Add({"known", "http://known.example/"});
  d.browser.url = "http://new.example:8080/page";
  d.browser.title = "New Page";
  prompts.AnswerMessage(MsgResult::Yes);
  ExpectEntryDialog();
  OfferBrowserPage(*window);
  ASSERT_EQ(prompts.Asked().size(), 2u);
  const AskedQuestion& question = prompts.Asked()[0];
  EXPECT_EQ(question.text.toStdString(), AddSiteQuestion("new.example:8080"));
  EXPECT_EQ(question.buttons, MsgButtons::YesNo);
  EXPECT_EQ(question.icon, MsgIcon::Question);
  EXPECT_EQ(prompts.Beeps(), 1);
  EXPECT_EQ(seenURL, "http://new.example:8080/page");
  EXPECT_EQ(seenDescription, "New Page");
}

TEST_F(WebSiteCommandsTest, NoQuestionOnNoOrWhenThereIsNothingToAdd) {
  d.Add({"known", "http://known.example/"});
  d.browser.url = "http://new.example/";
  prompts.AnswerMessage(MsgResult::No);
  OfferBrowserPage(*window);
  EXPECT_EQ(prompts.Asked().size(), 1u) << "No adds nothing";
  EXPECT_EQ(d.doc.passwordEntries.State(), dsBrowse);

  prompts.Clear();
  d.browser.url = "http://known.example/other";  // known site
  OfferBrowserPage(*window);
  d.browser.running = false;  // no browser
  d.browser.url = "http://new.example/";
  d.browser.pageQueries = 0;
  OfferBrowserPage(*window);
  EXPECT_EQ(d.browser.pageQueries, 0) << "no query while no browser runs";
  d.browser.running = true;  // the browser does not answer
  d.browser.url.clear();
  OfferBrowserPage(*window);
  d.doc.SetBrowser(nullptr);  // there is no browser link
  OfferBrowserPage(*window);
  d.doc.SetBrowser(&d.browser);  // the setting is off
  d.browser.url = "http://new.example/";
  settings.AutoAddUrl = false;
  OfferBrowserPage(*window);
  EXPECT_TRUE(prompts.Asked().empty());
}

// The real link over a scripted system, which reports pages as a browser would.
class ReportingPlatform final : public BrowserPlatform {
 public:
  QString reply;

  QString DefaultBrowserEntry() override { return QStringLiteral("chromium.desktop"); }
  QString OpenCommand(const QString&) override { return QStringLiteral("/usr/bin/chromium %U"); }
  QString EntryServiceName(const QString&) override { return {}; }
  QString FindProgram(const QString& program) override { return program; }
  bool FileExists(const QString&) override { return true; }
  bool LinkOpen(const QString&, const QString&, const QString&) override { return true; }
  std::optional<QString> LinkRequest(const QString&, std::chrono::milliseconds) override { return reply; }
  void LinkClose() override {}
  std::optional<QStringList> WindowTitles() override { return QStringList{QStringLiteral("Page - Chromium")}; }
  void ShellOpen(const QString&) override {}
  void SetBusyCursor() override {}
  void RestoreCursor() override {}
  void Information(const QString&) override {}
};

// What the browser reports reaches the vault, the question and the status bar only as a web
// page without user-info: on every path that takes a page from the browser.
TEST_F(WebSiteCommandsTest, OnlyWebPagesWithoutTheirUserInfoAreOfferedFiledOrShown) {
  auto platform = std::make_unique<ReportingPlatform>();
  ReportingPlatform& system = *platform;
  WebBrowser browser(std::move(platform));
  browser.Loaded();
  WebBrowserLink link([&browser] { return &browser; });
  d.doc.SetBrowser(&link);
  d.Add({"known", "http://known.example/"});
  d.MakeCurrent("known");

  for (const char* page : {"\"chrome://new-tab-page/\",\"New Tab\"", "\"about:blank\",\"\"",
                           "\"file:///home/me/notes.txt\",\"notes.txt\""}) {
    SCOPED_TRACE(page);
    system.reply = QString::fromUtf8(page);
    OfferBrowserPage(*window);
    EXPECT_TRUE(prompts.Asked().empty()) << "a browser page is no site to add";
    ExpectEntryDialog();
    window->newEntryFromBrowserAction->trigger();
    EXPECT_EQ(seenURL, "");
    EXPECT_EQ(seenDescription, "");
    d.doc.passwordEntries.Cancel();
    prompts.Clear();
  }

  system.reply = QStringLiteral("\"http://user:secret@shop.example/cart\",\"Shop\"");
  prompts.AnswerMessage(MsgResult::Yes);
  prompts.AnswerDialog([this](QDialog&) {
    seenURL = d.doc.passwordEntries.FieldByName("URL").AsString();
    return static_cast<int>(QDialog::Accepted);
  });
  OfferBrowserPage(*window);
  ASSERT_EQ(prompts.Asked().size(), 2u);
  EXPECT_EQ(prompts.Asked()[0].text.toStdString(), AddSiteQuestion("shop.example"));
  EXPECT_EQ(seenURL, "http://shop.example/cart");
  if (d.doc.passwordEntries.State() == dsInsert) d.doc.passwordEntries.Post();
  ASSERT_TRUE(d.doc.passwordEntries.Locate("Description", FieldValue::Text("Shop")));
  EXPECT_EQ(d.doc.passwordEntries.FieldByName("URL").AsString(), "http://shop.example/cart");
  EXPECT_EQ(window->statusLine->currentMessage().toStdString(), "http://shop.example/cart");
}

}  // namespace
}  // namespace kelvane::test
