// The Options dialog's list of paired browsers over the filling service and the associations file
// beside a real vault: shown, renamed in place and revoked through the dialog's widgets.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/paired_browser_list.h"
#include "browser/fill/fill_service.h"
#include "browser/fill/vault_side_keeper.h"
#include "scripted_prompts.h"
#include "shell/options_dialog.h"
#include "shell/settings.h"
#include "shell/show_form.h"
#include "storage/vault_document.h"

namespace kelvane {
namespace {

// The list asks the user nothing through the filling service.
class NoQuestions final : public fill::FillQuestions {
 public:
  std::optional<std::string> ApprovePairing(const std::string&, const std::string&) override {
    return Unexpected<std::optional<std::string>>();
  }
  fill::FillApproval ApproveFill(const std::string&, const std::string&, const std::string&,
                                 const std::string&) override {
    return Unexpected<fill::FillApproval>();
  }
  std::optional<int> ConfirmNewLogin(const std::string&, const std::string&,
                                     const std::vector<fill::CategoryChoice>&) override {
    return Unexpected<std::optional<int>>();
  }
  bool ConfirmPasswordUpdate(const std::string&, const std::string&, const std::string&) override {
    return Unexpected<bool>();
  }
  void RequestUnlock() override { ADD_FAILURE() << "unexpected unlock request"; }

 private:
  // Records a failure without ending the test and returns a value-initialised answer: nullopt for
  // the optionals, false for bool. The caller gets a usable value and the test runs on to its own
  // checks.
  template <class T>
  T Unexpected() {
    ADD_FAILURE() << "unexpected question";
    return T{};
  }
};

constexpr std::int64_t kApproved = 1767225600;  // 2026-01-01 00:00 UTC
constexpr std::int64_t kUsed = 1767312000;      // a day later

// Each test starts from the same two stored pairings. The tests reach them through the dialog's
// widgets and then check what the associations file or the service holds.
class PairedBrowsersTest : public ::testing::Test {
 protected:
  // The order matters: keeper_ was built before the vault had a file, so the save has to come
  // first for the associations to have a place beside it. The vault is then marked open and
  // unlocked, as it would be while the Options dialog is in use.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    vault_.SetMasterPassword("master");
    vault_.SaveToFile(dir_.filePath("v.kvl").toStdString());
    vault_.SetOpened(true);
    vault_.Unlock();
    fill::AssociationRecord record;
    record.associations.push_back({"id-1", "Work Chromium", "Chromium", "Chromium profile",
                                   std::string(32, 'e'), std::string(32, 's'), std::string(32, 'k'), 7,
                                   kApproved, kUsed});
    // The last value, the time of last use, is 0 here, and the list shows that as "Never". The
    // 32-character strings differ from the first record's by letter case, so the two pairings
    // share none of them.
    record.associations.push_back({"id-2", "Home Firefox", "Firefox", "Firefox profile", std::string(32, 'E'),
                                   std::string(32, 'S'), std::string(32, 'K'), 9, kApproved, 0});
    keeper_.Write(record);
  }
  // Runs before the fixture's members are destroyed, so no form outlives list_ or settings_, which
  // Open hands to the dialog by address and reference.
  void TearDown() override { FreeApplicationForms(); }

  // The Options dialog as the window's Options command shows it; action answers it.
  void Open(std::function<void(OptionsDialog&)> action) {
    // Queued before ShowForm, so that the answer is waiting when the dialog appears. An ASSERT
    // that fails inside action returns from action alone, and the checks after Open still run.
    prompts_.AnswerDialog([action](QDialog& d) {
      auto& options = static_cast<OptionsDialog&>(d);
      action(options);
      return options.result();
    });
    ShowForm<OptionsDialog>(
        true, [this](OptionsDialog& f) { f.SetPairedBrowsers(&list_); }, settings_);
  }
  // Copies the cell texts out row by row in display order, so that a whole list can be compared at
  // once.
  static std::vector<std::vector<QString>> Rows(QTreeWidget& list) {
    std::vector<std::vector<QString>> rows;
    for (int r = 0; r < list.topLevelItemCount(); ++r) {
      std::vector<QString> row;
      for (int c = 0; c < list.columnCount(); ++c) row.push_back(list.topLevelItem(r)->text(c));
      rows.push_back(row);
    }
    return rows;
  }
  // The names the associations file keeps, read afresh as the next start of the program would.
  std::vector<std::string> KeptNames() {
    fill::VaultSideKeeper keeper(vault_);
    std::vector<std::string> names;
    for (const fill::Association& a : keeper.Read().associations) names.push_back(a.name);
    return names;
  }

  // Declaration order is construction order: keeper_ takes vault_, service_ takes both along with
  // questions_, and list_ takes service_. Destruction runs in reverse, so no member outlives one
  // it refers to, and the temporary folder goes last.
  QTemporaryDir dir_;
  VaultDocument vault_;
  fill::VaultSideKeeper keeper_{vault_};
  NoQuestions questions_;
  fill::FillService service_{vault_, keeper_, questions_, [] { return std::string("unused"); }};
  PairedBrowserList list_{service_};
  test::ScriptedPrompts prompts_;
  Settings settings_;
};

// Formats the expected time in the default locale and local time zone, so the tests hold on any
// machine. West of Greenwich, for instance, kApproved falls on 31 December.
QString Shown(std::int64_t seconds) {
  return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds), QLocale::ShortFormat);
}

TEST_F(PairedBrowsersTest, TheListShowsEachPairingWithItsBrowserAndTimes) {
  Open([](OptionsDialog& f) {
    ASSERT_TRUE(f.pairedBrowsersGroup->isVisible());
    EXPECT_EQ(Rows(*f.lstPairedBrowsers),
              (std::vector<std::vector<QString>>{
                  {"Work Chromium", "Chromium (Chromium profile)", Shown(kApproved), Shown(kUsed)},
                  {"Home Firefox", "Firefox (Firefox profile)", Shown(kApproved), "Never"}}));
    // No row was selected by the test: the buttons are usable as soon as the dialog opens.
    EXPECT_TRUE(f.renameBrowserButton->isEnabled());
    EXPECT_TRUE(f.revokeBrowserButton->isEnabled());
  });
}

TEST_F(PairedBrowsersTest, WithoutPairedBrowsersTheDialogShowsNoList) {
  prompts_.AnswerDialog([](QDialog& d) {
    EXPECT_FALSE(static_cast<OptionsDialog&>(d).pairedBrowsersGroup->isVisible());
    return 0;
  });
  // SetUp has stored two pairings here too. What differs from Open is that the callback never
  // calls SetPairedBrowsers, so the dialog has no list to show.
  ShowForm<OptionsDialog>(
      true, [](OptionsDialog&) {}, settings_);
}

TEST_F(PairedBrowsersTest, RenameEditsTheNameInPlaceAndKeepsIt) {
  Open([](OptionsDialog& f) {
    f.lstPairedBrowsers->setCurrentItem(f.lstPairedBrowsers->topLevelItem(1));
    f.renameBrowserButton->click();
    // The item view makes its line edit as a child of the viewport when editing starts, so finding
    // one shows that the click opened an editor.
    auto* editor = f.lstPairedBrowsers->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "the name is edited in place";
    // With the old text selected, typing replaces it; otherwise the keys could add to "Home
    // Firefox".
    editor->selectAll();
    QTest::keyClicks(editor, "Laptop Firefox");
    QTest::keyClick(editor, Qt::Key_Return);
    // The edit may be committed through the event loop after Return is handled, so the test lets
    // events run until the text changes or the wait times out.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return f.lstPairedBrowsers->topLevelItem(1)->text(0) == "Laptop Firefox";
    })) << f.lstPairedBrowsers->topLevelItem(1)->text(0).toStdString();

    // An emptied name is no name: the one kept shows again.
    f.lstPairedBrowsers->setCurrentItem(f.lstPairedBrowsers->topLevelItem(0));
    f.renameBrowserButton->click();
    // Looked up again because each edit has its own editor, and the earlier pointer may no longer
    // be valid.
    editor = f.lstPairedBrowsers->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return f.lstPairedBrowsers->topLevelItem(0)->text(0) == "Work Chromium";
    })) << f.lstPairedBrowsers->topLevelItem(0)->text(0).toStdString();
  });
  // Read once the dialog is done: the second name has changed, the emptied one has not, and the
  // order is as before.
  EXPECT_EQ(KeptNames(), (std::vector<std::string>{"Work Chromium", "Laptop Firefox"}));
}

TEST_F(PairedBrowsersTest, RevokeAsksAndThenEndsThePairing) {
  Open([this](OptionsDialog& f) {
    f.lstPairedBrowsers->setCurrentItem(f.lstPairedBrowsers->topLevelItem(0));
    // The answer must be queued before the click, which raises the question and returns once it is
    // answered.
    prompts_.AnswerMessage(MsgResult::No);
    f.revokeBrowserButton->click();
    EXPECT_EQ(prompts_.Last().title, "Revoke a Browser");
    EXPECT_EQ(
        prompts_.Last().text,
        "Revoke the pairing \"Work Chromium\"? That browser fills no more logins until it is paired again.");
    EXPECT_EQ(f.lstPairedBrowsers->topLevelItemCount(), 2);

    prompts_.AnswerMessage(MsgResult::Yes);
    f.revokeBrowserButton->click();
    // An ASSERT, because the next line dereferences row 0. The remaining pairing has moved up from
    // row 1.
    ASSERT_EQ(f.lstPairedBrowsers->topLevelItemCount(), 1);
    EXPECT_EQ(f.lstPairedBrowsers->topLevelItem(0)->text(0), "Home Firefox");
  });
  EXPECT_EQ(KeptNames(), std::vector<std::string>{"Home Firefox"});
  // The file was checked above; this checks that the running service has dropped the pairing as
  // well, without a restart.
  ASSERT_EQ(service_.Associations().size(), 1u);
}

}  // namespace
}  // namespace kelvane
