// Find and Find again over the current list: every field counts, hidden ones too; the search goes
// down from the row after the current one and, at the end, says so and starts again at the top.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>

#include "entry_commands_fixture.h"
#include "ui/main/find_dialog.h"

namespace kelvane::test {
namespace {

class Find : public EntryCommandsTest {
 protected:
  Find() {
    AddRow(doc.passwordEntries, {{"Description", "Alpha"}, {"Account", "a1"}});
    AddRow(doc.passwordEntries, {{"Description", "Bravo"}, {"Notes", "the abc of it"}});
    AddRow(doc.passwordEntries, {{"Description", "Charlie"}, {"Password", "xxABCxx"}});
    AddRow(doc.passwordEntries, {{"Description", "Delta"}, {"User1", "Big ABC Corp"}, {"Category", "7"}});
    AddRow(doc.cardEntries, {{"Description", "Visa"}, {"Pin", "abc"}});
    doc.passwordEntries.First();
  }

  // Runs Find Next with text and match case; the rows it makes current, one per search.
  std::vector<std::string> Search(const QString& text, bool matchCase, int times) {
    FindDialog& dialog = *commands->Finder();
    dialog.findTextEdit->setText(text);
    dialog.matchCaseCheckBox->setChecked(matchCase);
    std::vector<std::string> rows;
    for (int i = 0; i < times; ++i) {
      dialog.findNextButton->click();
      rows.push_back(Current(doc.passwordEntries));
    }
    return rows;
  }

  void ExpectNoMoreMatches(const QString& text) {
    prompts.AnswerMessage(MsgResult::OK);
    pendingNoMore_.push_back(QStringLiteral("There are no more matches for '") + text + "'");
  }

  void CheckMessages() {
    std::vector<QString> asked;
    for (const AskedQuestion& q : prompts.Asked()) {
      asked.push_back(q.text);
      EXPECT_EQ(q.icon, MsgIcon::None);
      EXPECT_EQ(q.buttons, MsgButtons::OK);
    }
    EXPECT_EQ(asked, pendingNoMore_);
  }

 private:
  std::vector<QString> pendingNoMore_;
};

TEST_F(Find, WithoutMatchCaseFindsHiddenAndMaskedFieldsThenWrapsToTheTop) {
  commands->MenuFind();
  EXPECT_FALSE(window->findAgainAction->isEnabled());
  ExpectNoMoreMatches(QStringLiteral("abc"));
  // Notes is not a column; Password is masked in the list; the first row is never looked at.
  EXPECT_EQ(Search(QStringLiteral("abc"), false, 5),
            (std::vector<std::string>{"Bravo", "Charlie", "Delta", "Alpha", "Bravo"}));
  CheckMessages();
  EXPECT_TRUE(window->findAgainAction->isEnabled());
  EXPECT_TRUE(commands->Finder()->isVisible()) << "the dialog stays open after a search";
}

TEST_F(Find, WithMatchCaseTheTextMustMatchExactly) {
  ExpectNoMoreMatches(QStringLiteral("abc"));
  EXPECT_EQ(Search(QStringLiteral("abc"), true, 2), (std::vector<std::string>{"Bravo", "Alpha"}));
  EXPECT_EQ(Search(QStringLiteral("ABC"), true, 1), (std::vector<std::string>{"Charlie"}));
  CheckMessages();
}

TEST_F(Find, EveryFieldCountsAsItsText) {
  // The category number is searched as text as well.
  EXPECT_EQ(Search(QStringLiteral("7"), true, 1), (std::vector<std::string>{"Delta"}));
}

TEST_F(Find, AnEmptyTextNeverMatches) {
  doc.passwordEntries.Last();
  ExpectNoMoreMatches(QString());
  EXPECT_EQ(Search(QString(), false, 1), (std::vector<std::string>{"Alpha"}));
  CheckMessages();
}

TEST_F(Find, OnlyTheRowsTheListShowsAreSearched) {
  doc.passwordEntries.SetFilter("Category = 0");
  doc.passwordEntries.SetFiltered(true);
  doc.passwordEntries.First();
  ExpectNoMoreMatches(QStringLiteral("corp"));
  EXPECT_EQ(Search(QStringLiteral("corp"), false, 1), (std::vector<std::string>{"Alpha"}));
  CheckMessages();
}

TEST_F(Find, SearchesTheListOfTheCurrentTab) {
  window->tabBar->setCurrentIndex(1);
  AddRow(doc.cardEntries, {{"Description", "Master"}, {"User2", "ABC"}});
  doc.cardEntries.First();
  commands->Finder()->findTextEdit->setText(QStringLiteral("abc"));
  commands->Finder()->matchCaseCheckBox->setChecked(false);
  commands->MenuFindAgain();
  EXPECT_EQ(Current(doc.cardEntries), "Master");
  // F3 repeats the search with the dialog's text; here it runs to the end and starts again.
  prompts.AnswerMessage(MsgResult::OK);
  QTest::keyClick(window->cardGrid, Qt::Key_F3);
  EXPECT_EQ(prompts.Last().text, QStringLiteral("There are no more matches for 'abc'"));
  EXPECT_EQ(Current(doc.cardEntries), "Visa");
  EXPECT_EQ(Current(doc.passwordEntries), "Alpha") << "the password list stays where it was";
}

// Each showing, also after the dialog was left from its Cancel button, starts in "Find what" with
// the last text selected: typing replaces it, and Space is a character of the text.
TEST_F(Find, EachShowingPutsTheFocusInFindWhatWithItsTextSelected) {
  FindDialog& dialog = *commands->Finder();
  QString last;
  for (const QString& typed : {QStringLiteral("abc"), QStringLiteral("x y")}) {
    SCOPED_TRACE(typed.toStdString());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Focus(window->passwordGrid);
    QTest::keyClick(window->passwordGrid, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    // The dialog shares the window's activation, so the window system's answer is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }));
    EXPECT_EQ(QApplication::focusWidget(), dialog.findTextEdit);
    EXPECT_EQ(dialog.findTextEdit->text(), last);
    EXPECT_EQ(dialog.findTextEdit->selectedText(), last);

    QTest::keyClicks(QApplication::focusWidget(), typed);
    EXPECT_EQ(dialog.findTextEdit->text(), typed);
    EXPECT_TRUE(dialog.isVisible());
    last = typed;
    QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
  }
}

TEST_F(Find, ClosingTheDialogGivesTheFocusToTheList) {
  commands->MenuFind();
  ASSERT_TRUE(QTest::qWaitForWindowActive(commands->Finder()));
  commands->Finder()->cancelButton->click();
  EXPECT_FALSE(commands->Finder()->isVisible());
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_EQ(window->focusWidget(), window->passwordGrid);
}

}  // namespace
}  // namespace kelvane::test
