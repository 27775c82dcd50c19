/*
 * Checks the life of application-wide forms: ShowForm makes a form on first use and hands out the
 * same object as long as it lives, and FreeApplicationForms destroys the registered ones. FormA
 * and FormB log their construction and destruction to the shared events list, from which tests
 * read counts and order. SetUp empties that list before each test and TearDown frees the forms, so
 * neither passes on to the next test.
 */
#include "shell/show_form.h"

#include <QDialog>
#include <QPointer>
#include <gtest/gtest.h>

#include "scripted_prompts.h"

namespace kelvane {
namespace {

std::vector<std::string> events;

class FormA : public QWidget {
 public:
  FormA() { events.push_back("create A"); }
  ~FormA() override { events.push_back("free A"); }
};

// One FormB logs twice at each end, since the base part runs too: "create A", "create B", and
// later "free B", "free A".
class FormB : public FormA {
 public:
  FormB() { events.push_back("create B"); }
  ~FormB() override { events.push_back("free B"); }
};

class Question : public QDialog {
 public:
  Question() { setWindowTitle("Question"); }
};

class ShowFormTest : public ::testing::Test {
 protected:
  void SetUp() override { events.clear(); }
  void TearDown() override { FreeApplicationForms(); }
};

TEST_F(ShowFormTest, TheSameFormIsShownAgainAndCreatedOnce) {
  int created = 0;
  auto init = [&](FormA&) { ++created; };
  FormA* first = ShowForm<FormA>(false, init);
  first->hide();
  FormA* again = ShowForm<FormA>(false, init);
  EXPECT_EQ(again, first);
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(again->isVisible());
  EXPECT_EQ(events, std::vector<std::string>{"create A"});
}

TEST_F(ShowFormTest, AFormOfADerivedClassIsNotTakenForItsBase) {
  FormB* derived = ShowForm<FormB>(false);
  FormA* base = ShowForm<FormA>(false);
  // A FormB is also a FormA, so a search by dynamic_cast would hand back the derived form here;
  // only an exact type match gives two forms.
  EXPECT_NE(static_cast<FormA*>(derived), base);
  EXPECT_EQ(typeid(*base), typeid(FormA));
  EXPECT_EQ(FindForm<FormB>(), derived);
  EXPECT_EQ(FindForm<FormA>(), base);
}

TEST_F(ShowFormTest, ModalShowingGoesThroughThePromptsAndReusesTheDialog) {
  test::ScriptedPrompts prompts;
  std::vector<QDialog*> shown;
  for (int i = 0; i < 2; ++i)
    prompts.AnswerDialog([&](QDialog& d) {
      shown.push_back(&d);
      EXPECT_TRUE(d.isVisible());
      return QDialog::Accepted;
    });
  Question* first = ShowForm<Question>(true);
  Question* second = ShowForm<Question>(true);
  EXPECT_EQ(first, second);
  EXPECT_EQ(shown, (std::vector<QDialog*>{first, first}));
  ASSERT_EQ(prompts.Asked().size(), 2u);
  EXPECT_EQ(prompts.Last().title, "Question");
  EXPECT_FALSE(first->isVisible());

  // FormA is a plain QWidget and has no modal loop to run, hence the logic_error.
  EXPECT_THROW(ShowForm<FormA>(true), std::logic_error);
}

TEST_F(ShowFormTest, TheApplicationFreesItsFormsNewestFirst) {
  auto* main = new FormA;
  AdoptForm(main);
  ShowForm<FormB>(false);
  EXPECT_EQ(MainForm(), main);
  events.clear();
  FreeApplicationForms();
  // The first two entries come from the one FormB, the last from main, which was adopted earlier.
  EXPECT_EQ(events, (std::vector<std::string>{"free B", "free A", "free A"}));
  EXPECT_EQ(MainForm(), nullptr);
  EXPECT_TRUE(ApplicationForms().isEmpty());
}

TEST_F(ShowFormTest, AFormFreedElsewhereIsMadeAgain) {
  QPointer<FormA> first = ShowForm<FormA>(false);
  delete first.data();
  FormA* second = ShowForm<FormA>(false);
  // The new form may land at the freed one's address, so comparing the two pointers would prove
  // nothing.
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(ApplicationForms(), QList<QWidget*>{second});
}

}  // namespace
}  // namespace kelvane
