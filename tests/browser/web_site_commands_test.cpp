// The web-site commands against a scripted browser: matching the browser's page to a password
// entry (with the category tree following it), opening an entry's site, a new entry from the page,
// going to the selected entry's site, and the question to add an unknown site.
#include "ui/main/web_site_commands.h"

#include <QApplication>
#include <QDialog>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include "scripted_prompts.h"
#include "shell/settings.h"
#include "shell/show_form.h"
#include "storage/day_number.h"
#include "storage/vault_document.h"
#include "ui/main/category_tree.h"
#include "ui/main/main_window.h"

namespace kelvane::test {
namespace {

class QtApplication final : public ::testing::Environment {
 public:
  void SetUp() override { app_ = new QApplication(argc_, argv_); }
  void TearDown() override { delete app_; }

 private:
  int argc_ = 1;
  char name_[32] = "web_site_commands_test";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtApplication);

class ScriptedBrowser final : public BrowserLink {
 public:
  bool running = true;
  std::string url, title;
  std::vector<std::string> opened;
  int hostQueries = 0;

  bool IsBrowserRunning() override { return running; }
  std::string CurrentURL() override { return url; }
  std::string CurrentTitle() override { return title; }
  std::string CurrentHost() override {
    ++hostQueries;
    return UrlHost(url);
  }
  void OpenURL(const std::string& u) override { opened.push_back(u); }
};

class KeptClipboard final : public Clipboard {
 public:
  void SetText(std::string_view text) override { text_ = std::string(text); }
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
    TLocalDataSet& t = doc.lcldtstPwd;
    t.Append();
    t.FieldByName("Description").SetAsString(p.description);
    t.FieldByName("URL").SetAsString(p.url);
    t.FieldByName("Category").SetAsInteger(p.category);
    t.FieldByName("Account").SetAsString(p.account);
    t.FieldByName("Password").SetAsString(p.password);
    t.Post();
  }
  void AddCategory(int id, const std::string& name, int parent) {
    TLocalDataSet& t = doc.lcldtstPwdCat;
    t.Append();
    t.FieldByName("ID").SetAsInteger(id);
    t.FieldByName("Description").SetAsString(name);
    t.FieldByName("Parent").SetAsInteger(parent);
    t.Post();
  }
  void MakeCurrent(const std::string& description) {
    ASSERT_TRUE(doc.lcldtstPwd.Locate("Description", FieldValue::Text(description)));
  }
  // As after a save: no unsaved change.
  void Saved() {
    for (TLocalDataSet* t : doc.Tables()) t->MergeChangeLog();
  }
  std::string Current() const { return doc.lcldtstPwd.FieldByName("Description").AsString(); }

  QTemporaryDir folder;
  ScriptedBrowser browser;
  KeptClipboard clipboard;
  TdtmdlMain doc;
};

TEST(SelectEntryForBrowserPage, HostsMatchWhenTheShorterIsAPrefixOfTheLonger) {
  struct Case {
    const char* name;
    std::vector<Pwd> entries;
    std::string page;
    bool result;
    std::string current;  // the entry current afterwards
  };
  const std::vector<Case> cases = {
      {"short entry host", {{"a", "http://abc/login"}}, "http://abcdef/x", true, "a"},
      {"long entry host", {{"a", "abcdef/path"}}, "https://abc/", true, "a"},
      {"port kept", {{"a", "http://site:8080/"}}, "http://site:8080/page", true, "a"},
      {"letter case differs", {{"a", "http://Mail.example/"}, {"b", "http://x/"}}, "http://mail.example/", false, "a"},
      {"empty URL and empty host skipped", {{"a", ""}, {"b", "http:///only/path"}, {"c", "http://ok/"}},
       "http://ok.example/", true, "c"},
      {"first match in table order", {{"a", "http://other/"}, {"b", "http://mail/"}, {"c", "http://mail.example/"}},
       "http://mail.example/", true, "b"},
      {"no entries", {}, "http://anything/", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document d;
    for (const Pwd& p : c.entries) d.Add(p);
    if (!c.entries.empty()) d.MakeCurrent(c.entries.front().description);
    d.browser.url = c.page;
    EXPECT_EQ(d.doc.SelectEntryForBrowserPage(), c.result);
    EXPECT_EQ(d.Current(), c.current);
    EXPECT_FALSE(d.doc.lcldtstPwd.ControlsDisabled());
  }
}

TEST(SelectEntryForBrowserPage, WithoutABrowserPageThereIsNothingToAdd) {
  Document d;
  d.Add({"a", "http://a/"});
  d.browser.running = false;
  d.browser.url = "http://unknown/";
  EXPECT_TRUE(d.doc.SelectEntryForBrowserPage());
  EXPECT_EQ(d.browser.hostQueries, 0) << "no query while no browser runs";

  d.browser.running = true;
  d.browser.url.clear();  // the browser did not answer
  EXPECT_TRUE(d.doc.SelectEntryForBrowserPage());

  d.doc.SetBrowser(nullptr);
  EXPECT_TRUE(d.doc.SelectEntryForBrowserPage());
}

TEST(SelectEntryForBrowserPage, KeepsTheFilterItFoundWithoutAWindow) {
  Document d;
  d.Add({"a", "http://a/", 1});
  d.Add({"b", "http://b/", 2});
  d.doc.lcldtstPwd.SetFilter("Category = 1");
  d.doc.lcldtstPwd.SetFiltered(true);
  d.browser.url = "http://b/";  // an entry outside the filter
  EXPECT_TRUE(d.doc.SelectEntryForBrowserPage());
  EXPECT_TRUE(d.doc.lcldtstPwd.Filtered());
  EXPECT_EQ(d.doc.lcldtstPwd.Filter(), "Category = 1");
  EXPECT_EQ(d.doc.lcldtstPwd.RecordCount(), 1);
}

// The tree as the document reaches it: a real category tree behind the window link.
class TreeWindow final : public MainWindowLink, public CategoryTreeHost {
 public:
  explicit TreeWindow(TdtmdlMain& doc) : doc_(doc) {
    tree.SetHost(this);
    frmMain = this;
  }
  ~TreeWindow() override {
    frmMain = nullptr;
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
  TClientDataSet* EntryTable() const override { return &doc_.lcldtstPwd; }
  TClientDataSet* CategoryTable() const override { return &doc_.lcldtstPwdCat; }

  TCategoryTree tree;
  int tab = 0;

 private:
  TdtmdlMain& doc_;
};

class PageMatchInTree : public ::testing::Test {
 protected:
  PageMatchInTree() : window(d.doc) {
    Settings = TSettings{};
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
  int Selected() const { return TCategoryTree::NodeData(window.tree.currentItem()); }
  TLocalDataSet& Table() { return d.doc.lcldtstPwd; }

  Document d;
  TreeWindow window;
};

TEST_F(PageMatchInTree, SelectsTheMatchedEntrysCategoryAndCollapsesTheNodesBeforeIt) {
  d.browser.url = "http://mail.example/inbox";
  EXPECT_TRUE(d.doc.SelectEntryForBrowserPage());
  EXPECT_EQ(Selected(), 2);
  EXPECT_FALSE(window.tree.FindNode(1)->isExpanded());
  EXPECT_EQ(Table().Filter(), "Category = 2");
  EXPECT_TRUE(Table().Filtered());
  EXPECT_EQ(d.Current(), "inbox");
}

TEST_F(PageMatchInTree, ReappliesTheSelectedNodesFilterWhenTheSelectionStays) {
  d.browser.url = "http://shop.example/";
  EXPECT_TRUE(d.doc.SelectEntryForBrowserPage());
  EXPECT_EQ(Selected(), 3);
  EXPECT_TRUE(Table().Filtered()) << "the list would show every entry under the Shop node";
  EXPECT_EQ(Table().RecordCount(), 1);
  EXPECT_EQ(d.Current(), "shop");

  d.browser.url = "http://nowhere.example/";
  EXPECT_FALSE(d.doc.SelectEntryForBrowserPage());
  EXPECT_EQ(Selected(), 3);
  EXPECT_TRUE(Table().Filtered());
  EXPECT_EQ(d.Current(), "shop");
}

TEST_F(PageMatchInTree, AnEntryWithoutCategoryIsShownUnderTheRoot) {
  d.browser.url = "http://loose.example/";
  EXPECT_TRUE(d.doc.SelectEntryForBrowserPage());
  for (int id : {1, 2, 3}) EXPECT_FALSE(window.tree.FindNode(id)->isExpanded()) << id;
  EXPECT_EQ(window.tree.currentItem(), window.tree.Root());
  EXPECT_FALSE(Table().Filtered());
  EXPECT_EQ(d.Current(), "loose");
}

TEST_F(PageMatchInTree, TheCardTabsTreeIsLeftAlone) {
  window.tab = 1;
  d.browser.url = "http://mail.example/";
  EXPECT_TRUE(d.doc.SelectEntryForBrowserPage());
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
  EXPECT_EQ(d.clipboard.text_, "secret-1") << "the document's Tag names the password at start";
  EXPECT_EQ(d.doc.lcldtstPwd.FieldByName("LastAccessed").AsString(), FormatDayNumber(TodayDayNumber()));
  EXPECT_EQ(d.doc.lcldtstPwd.State(), dsBrowse);
  EXPECT_TRUE(d.doc.IsModified());

  d.doc.SetTag(ftagAccount);
  d.doc.OpenEntryURL("http://site.example/login");
  EXPECT_EQ(d.clipboard.text_, "me");
}

TEST(OpenEntryURL, WithoutABrowserTheFailureReachesTheCaller) {
  Document d;
  d.doc.SetBrowser(nullptr);
  EXPECT_THROW(d.doc.OpenEntryURL("http://a/"), ENoBrowser);
}

// The main window with its commands over the document and the scripted browser.
class WebSiteCommandsTest : public ::testing::Test {
 protected:
  WebSiteCommandsTest() {
    Settings = TSettings{};
    Settings.AutoAddUrl = true;
    dtmdlMain = &d.doc;
    window = new TfrmMain();
    commands = &BindWebSiteCommands(*window, d.doc);
  }
  ~WebSiteCommandsTest() override {
    FreeApplicationForms();
    delete window;
    dtmdlMain = nullptr;
  }

  // The next modal dialog must be the password entry dialog; it records the new row and closes.
  void ExpectEntryDialog() {
    prompts.AnswerDialog([this](QDialog& shown) {
      EXPECT_STREQ(shown.metaObject()->className(), "kelvane::TfrmPwdProp");
      TLocalDataSet& t = d.doc.lcldtstPwd;
      seenState = t.State();
      seenURL = t.FieldByName("URL").AsString();
      seenDescription = t.FieldByName("Description").AsString();
      seenLastAccessed = t.FieldByName("LastAccessed").AsString();
      return static_cast<int>(QDialog::Rejected);
    });
  }

  ScriptedPrompts prompts;
  Document d;
  TfrmMain* window = nullptr;
  TWebSiteCommands* commands = nullptr;
  TDataSetState seenState = dsInactive;
  std::string seenURL, seenDescription, seenLastAccessed;
};

TEST_F(WebSiteCommandsTest, NewEntryFromTheBrowserTakesItsPageAndToday) {
  d.browser.url = "http://shop.example/cart";
  d.browser.title = std::string(70, 'T');
  ExpectEntryDialog();
  window->mnmntmNewItemFromBrowser->trigger();
  EXPECT_EQ(seenState, dsInsert);
  EXPECT_EQ(seenURL, "http://shop.example/cart");
  EXPECT_EQ(seenDescription, std::string(60, 'T')) << "cut to the field";
  EXPECT_EQ(seenLastAccessed, FormatDayNumber(TodayDayNumber()));

  // A browser that does not answer still gives the dialog, with empty texts.
  d.browser.url.clear();
  d.browser.title.clear();
  d.doc.lcldtstPwd.Cancel();
  ExpectEntryDialog();
  window->pmntmNewPasswordEntryfromBrowser->trigger();
  EXPECT_EQ(seenURL, "");
  EXPECT_EQ(seenDescription, "");
}

TEST_F(WebSiteCommandsTest, GoingToTheSiteOpensTheURLOrElseTheEntryDialog) {
  d.Add({"shop", "shop.example", 0, "", "pw"});
  d.Add({"blank", ""});
  d.MakeCurrent("shop");
  window->ToolBrowse->setEnabled(true);
  window->ToolBrowse->trigger();
  EXPECT_EQ(d.browser.opened, std::vector<std::string>{"http://shop.example"});
  EXPECT_EQ(d.clipboard.text_, "pw");

  d.MakeCurrent("blank");
  ExpectEntryDialog();
  emit window->dblstgrdPwd->doubleClicked(QModelIndex());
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
  EXPECT_EQ(question.text.toStdString(),
            "The web site \"new.example:8080\" is not\ncurrently in your Kelvane list.\n\nWould you like to add it?");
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
  EXPECT_EQ(d.doc.lcldtstPwd.State(), dsBrowse);

  prompts.Clear();
  d.browser.url = "http://known.example/other";  // known site
  OfferBrowserPage(*window);
  d.browser.running = false;  // no browser
  d.browser.url = "http://new.example/";
  OfferBrowserPage(*window);
  d.browser.running = true;  // the setting is off
  Settings.AutoAddUrl = false;
  OfferBrowserPage(*window);
  EXPECT_TRUE(prompts.Asked().empty());
}

}  // namespace
}  // namespace kelvane::test
