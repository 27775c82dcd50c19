// The set dialog: its look, what the boxes accept, when OK is offered, and AskNewMasterPassword.
#include "ui/prompts/password_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include "scripted_prompts.h"
#include "typing.h"

namespace kelvane {
namespace {

using test::ScriptedPrompts;

// Shown and active, so that focus changes reach the boxes as they do for a user.
void ShowActive(QDialog& d) {
  // Entering the double-check box is one of the events that update OK, and Qt gives focus to a
  // widget only in an active window, so the wait matters for the tests that tab between the boxes.
  // The ASSERT leaves only this helper when it fails.
  d.show();
  QApplication::setActiveWindow(&d);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
}

// Checks the form as constructed, without showing it, so nothing has yet entered a box or updated
// OK.
TEST(SetPasswordDialog, ShowsTheDesignedTextsAndControls) {
  PasswordForm d;
  EXPECT_EQ(d.windowTitle(), "Password");
  EXPECT_EQ(d.passwordLabel->text(), "Enter the master password:");
  EXPECT_EQ(d.confirmLabel->text(), "Double-check the password:");
  EXPECT_EQ(d.cautionLabel->text(),
            "CAUTION: Be sure to remember the master password to your password list.  If you forget this "
            "password, the password list cannot be accessed by anyone.");
  EXPECT_TRUE(d.cautionLabel->wordWrap());
  EXPECT_EQ(d.cautionLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(d.unprotectedFormatLabel->text(),
            "A vault without a master password is unprotected: anyone who has its file can open it.");
  EXPECT_EQ(d.okButton->text(), "OK");
  EXPECT_EQ(d.cancelButton->text(), "Cancel");
  EXPECT_TRUE(d.okButton->isDefault());
  // Both boxes are empty and therefore equal, yet OK starts off; it is offered only once the
  // double-check box is entered or a change makes the boxes match.
  EXPECT_FALSE(d.okButton->isEnabled());
  EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(d.windowFlags() & Qt::WindowContextHelpButtonHint);
  // The count of tries has no use in the set dialog; the enter dialog starts it at 3.
  EXPECT_EQ(d.Tries, 0);
  for (QLineEdit* box : {d.passwordEdit, d.confirmEdit}) {
    EXPECT_TRUE(box->text().isEmpty());
    box->setText("pa55");
    // Qt takes the mask character from the style, so the form has to see to the star itself.
    EXPECT_EQ(box->displayText(), "****") << "each character shows as a star";
  }
  // Tab order: password box, double-check box, OK, Cancel.
  EXPECT_EQ(test::NextTabStop(d.passwordEdit), d.confirmEdit);
  // Both boxes hold "pa55" from the loop above, so OK is enabled by now; a disabled button could
  // not take the focus.
  EXPECT_EQ(test::NextTabStop(d.confirmEdit), d.okButton);
  EXPECT_EQ(test::NextTabStop(d.okButton), d.cancelButton);
}

TEST(SetPasswordDialog, KeepsTheDesignedArrangementAndSize) {
  PasswordForm d;
  // Showing the form runs its layout; the geometries read below are not settled before that.
  d.show();
  // 346 x 143 is the design; a font that needs more room may only make it larger.
  EXPECT_GE(d.width(), 346);
  EXPECT_GE(d.height(), 143);
  // Equal minimum and maximum sizes are what fixes a window's size in Qt.
  EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "the dialog is not resizable";
  const QRect ok = d.okButton->geometry(), cancel = d.cancelButton->geometry();
  EXPECT_GE(ok.width(), 75);
  EXPECT_GE(ok.height(), 25);
  EXPECT_EQ(ok.left(), cancel.left());
  EXPECT_LT(ok.bottom(), cancel.top());
  EXPECT_LE(d.passwordEdit->geometry().right(), ok.left()) << "buttons stand right of the boxes";
  EXPECT_GE(d.passwordEdit->width(), 141);
  // QRect::bottom() is the last row inside the rectangle, top + height - 1. A label at top 10 with
  // height 13 ends at 22, so the box may start at 23: strictly less rules out overlap but allows
  // touching.
  EXPECT_LT(d.passwordLabel->geometry().bottom(), d.passwordEdit->geometry().top());
  EXPECT_LT(d.passwordEdit->geometry().bottom(), d.confirmLabel->geometry().top());
  EXPECT_LT(d.confirmLabel->geometry().bottom(), d.confirmEdit->geometry().top());
  EXPECT_LT(d.confirmEdit->geometry().bottom(), d.cautionLabel->geometry().top());
  // The caution is wrapped within the room left of the buttons, with nothing cut off below.
  EXPECT_LE(d.cautionLabel->geometry().right(), ok.left());
  // heightForWidth gives the height the wrapped text needs at the width it really got; a lower
  // label would lose its last line.
  EXPECT_GE(d.cautionLabel->height(), d.cautionLabel->heightForWidth(d.cautionLabel->width()));
  EXPECT_LE(d.cautionLabel->geometry().bottom(), d.height());
  // The format note under the caution, whole, within the same room.
  const QRect note = d.unprotectedFormatLabel->geometry();
  EXPECT_LT(d.cautionLabel->geometry().bottom(), note.top());
  EXPECT_LE(note.right(), ok.left());
  EXPECT_GE(note.height(), d.unprotectedFormatLabel->heightForWidth(note.width()));
  EXPECT_LE(note.bottom(), d.height());
}

// A format-2 master password: any text, up to 1,024 bytes of UTF-8 after NFC.
TEST(SetPasswordDialog, BoxesTakeAnyScriptUpTo1024BytesAfterNfc) {
  PasswordForm d;
  ShowActive(d);
  // Eight characters of two to four bytes each, 20 bytes in all. The emoji lies outside the 16-bit
  // range and takes two QChars, so it must not be split on its way into the box.
  const QString everyScript = QString::fromUtf8("\u20AC\u0100\u03A9\u0416\u05D0\u0627\u4E2D\U0001F600");
  for (QLineEdit* box : {d.passwordEdit, d.confirmEdit}) {
    box->setFocus();
    test::Type(box, everyScript);
    EXPECT_EQ(box->text(), everyScript) << "characters Windows-1252 lacks are taken, emoji included";
    box->clear();

    // 1,023 one-byte letters leave room for exactly one byte, so a two-byte letter must be refused
    // while the plain "y" further down still fits.
    test::Type(box, QString(1023, QChar('x')));
    test::Type(box, QString::fromUtf8("\u00E9"));  // two bytes: one too many
    EXPECT_EQ(box->text(), QString(1023, QChar('x'))) << "the 1,025th byte cannot be typed";
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000)) << "and the box says why";
    EXPECT_EQ(QToolTip::text(), "This box holds at most 1,024 bytes of UTF-8 text.");
    // Hides the tip so that the second box's round has to bring up its own.
    QToolTip::hideText();
    test::Type(box, "y");
    EXPECT_EQ(box->text().size(), 1024) << "the 1,024th byte can";
    box->clear();

    // e + combining acute is three bytes typed, two after NFC: 512 of them fill the box exactly.
    QString decomposed;
    // The raw text is 512 x 3 = 1,536 bytes, well past the limit; composed it is 512 x 2 = 1,024,
    // exactly at it.
    for (int i = 0; i < 512; ++i) decomposed += QString::fromUtf8("e\u0301");
    box->setFocus();
    QApplication::clipboard()->setText(decomposed);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    // The box keeps the text in the form it was pasted; normalisation serves only to count the
    // bytes.
    EXPECT_EQ(box->text(), decomposed) << "the bytes count after normalisation";
    // A plain A without Ctrl, so it is a letter to insert: the 1,025th byte, which must be
    // refused.
    QTest::keyClick(box, Qt::Key_A);
    EXPECT_EQ(box->text(), decomposed);
    box->clear();
  }
}

// The OK button follows the two boxes: offered exactly while they hold the same text after NFC,
// letter case counting as format 2 keeps the password; checked again
// on entering the double-check box and whenever either box changes.
struct Step {
  // EnterCheck moves on by Tab, the two typing steps add to what their box already holds, and
  // ErasePassword removes the last character of the password box.
  enum Action { EnterCheck, TypePassword, TypeCheck, ErasePassword } action;
  // Used by the two typing steps only; the other actions pass an empty text.
  const char* text;
  // The state OK must have once the step is done, not whether the step changes it.
  bool okAfter;
};

struct OkCase {
  // Also becomes the test's name suffix, so it must be unique and made of letters, digits or
  // underscores, as GoogleTest requires.
  const char* name;
  std::vector<Step> steps;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const OkCase& c, std::ostream* out) { *out << c.name; }

class SetPasswordOk : public ::testing::TestWithParam<OkCase> {};

// One form lives through the whole sequence, so each step starts from the texts and the focus left
// by the one before.
TEST_P(SetPasswordOk, IsEnabledExactlyWhileTheBoxesMatch) {
  PasswordForm d;
  ShowActive(d);
  d.passwordEdit->setFocus();
  for (const Step& s : GetParam().steps) {
    switch (s.action) {
      case Step::EnterCheck:
        QTest::keyClick(d.passwordEdit, Qt::Key_Tab);
        break;
      case Step::TypePassword:
        d.passwordEdit->setFocus();
        test::Type(d.passwordEdit, s.text);
        break;
      case Step::TypeCheck:
        d.confirmEdit->setFocus();
        test::Type(d.confirmEdit, s.text);
        break;
      case Step::ErasePassword:
        d.passwordEdit->setFocus();
        // Nothing is selected at this point, so Backspace takes one character off the end: "keys"
        // becomes "key" again.
        QTest::keyClick(d.passwordEdit, Qt::Key_Backspace);
        break;
    }
    // Stops at the first wrong step, as the later ones build on it. The loop variable is a
    // reference into the vector, so subtracting the vector's start from its address gives the
    // step's index.
    ASSERT_EQ(d.okButton->isEnabled(), s.okAfter)
        << GetParam().name << ": after step " << (&s - GetParam().steps.data());
  }
}

// In SameTextAfterNfcMatches the double-check box first holds an e with a separate accent and
// lacks the last emoji, so OK stays off; adding the emoji makes both texts equal after NFC. In
// EditingPasswordAfterMatchWithdrawsOk the password goes from "key" to "keys" and back, and OK
// goes on, off and on with it.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SetPasswordOk,
    ::testing::Values(OkCase{"EmptyBoxesEnableOnEnteringCheck", {{Step::EnterCheck, "", true}}},
                      OkCase{"TypedPasswordDisablesOnEnteringCheck",
                             {{Step::TypePassword, "Abc", false}, {Step::EnterCheck, "", false}}},
                      OkCase{"LetterCaseCounts",
                             {{Step::TypePassword, "Abc1", false},
                              {Step::TypeCheck, "aBC1", false},
                              {Step::TypeCheck, "", false}}},
                      OkCase{"SameTextAfterNfcMatches",
                             {{Step::TypePassword, "Caf\xC3\xA9\xF0\x9F\x94\x91", false},
                              {Step::TypeCheck, "Cafe\xCC\x81", false},
                              {Step::TypeCheck, "\xF0\x9F\x94\x91", true}}},
                      OkCase{"AccentedLettersMustMatchExactly",
                             {{Step::TypePassword, "\xC3\xA9", false}, {Step::TypeCheck, "\xC3\x89", false}}},
                      // Changing the password box after a match withdraws OK until the boxes agree again.
                      OkCase{"EditingPasswordAfterMatchWithdrawsOk",
                             {{Step::TypePassword, "key", false},
                              {Step::TypeCheck, "key", true},
                              {Step::TypePassword, "s", false},
                              {Step::ErasePassword, "", true}}},
                      OkCase{"EnteringCheckWithEmptyPasswordButTextInCheckStaysOff",
                             {{Step::TypeCheck, "x", false}, {Step::EnterCheck, "", false}}}),
    [](const ::testing::TestParamInfo<OkCase>& info) { return std::string(info.param.name); });

// The string is both input and output: it brings the old password in and, after a confirmed
// dialog, holds the new one.
TEST(AskNewMasterPassword, ConfirmedGivesThePasswordBoxTextAsUtf8) {
  ScriptedPrompts prompts;
  std::string password = "old";
  prompts.AnswerDialog([](QDialog& dialog) {
    auto& d = static_cast<PasswordForm&>(dialog);
    // The form is handed the old password, but the boxes must still start empty.
    EXPECT_EQ(d.ExpectedPassword, "old");
    EXPECT_TRUE(d.passwordEdit->text().isEmpty()) << "the old password is not shown";
    EXPECT_TRUE(d.confirmEdit->text().isEmpty());
    ShowActive(d);
    d.passwordEdit->setFocus();
    test::Type(d.passwordEdit, QString::fromUtf8("Caf\u00E9\u2122\u0416\U0001F511"));
    QTest::keyClick(d.passwordEdit, Qt::Key_Tab);
    test::Type(d.confirmEdit, QString::fromUtf8("CAF\u00C9\u2122\u0416\U0001F511"));
    // The boxes differ in case, so OK is disabled and Return must not close the dialog.
    QTest::keyClick(d.confirmEdit, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible()) << "another letter case is another password";
    d.confirmEdit->clear();
    // Typed with a separate accent, which equals the composed letter in the password box after
    // NFC. The two texts differ in bytes, so the result shows which box was read.
    test::Type(d.confirmEdit, QString::fromUtf8("Cafe\u0301\u2122\u0416\U0001F511"));
    QTest::keyClick(d.confirmEdit, Qt::Key_Return);
    return d.result();
  });
  ASSERT_TRUE(AskNewMasterPassword("/home/ann/Data/mine.kvl", password));
  // The accented letter comes back as the two bytes C3 A9, its composed form as typed in the
  // password box.
  EXPECT_EQ(password, "Caf\xC3\xA9\xE2\x84\xA2\xD0\x96\xF0\x9F\x94\x91")
      << "the password box's text, not the double-check's";
  EXPECT_EQ(prompts.Last().title, "Master Password - mine.kvl");
}

TEST(AskNewMasterPassword, EmptyConfirmedPasswordRemovesProtection) {
  ScriptedPrompts prompts;
  std::string password = "old";
  prompts.AnswerDialog([](QDialog& dialog) {
    auto& d = static_cast<PasswordForm&>(dialog);
    ShowActive(d);
    d.passwordEdit->setFocus();
    // Entering the double-check box while both are empty is what enables OK; without this Tab the
    // click below would do nothing.
    QTest::keyClick(d.passwordEdit, Qt::Key_Tab);
    QTest::mouseClick(d.okButton, Qt::LeftButton);
    return d.result();
  });
  ASSERT_TRUE(AskNewMasterPassword("Untitled", password));
  // A confirmed empty password still returns true, so a caller must use the return value, not the
  // text, to tell it from a cancelled dialog.
  EXPECT_EQ(password, "");
  EXPECT_EQ(prompts.Last().title, "Master Password - Untitled");
}

// Each way gets its own prompts and password string, so no round can hide what another one did.
TEST(AskNewMasterPassword, CancelEscapeAndCloseKeepThePassword) {
  const std::vector<std::function<void(PasswordForm&)>> ways = {
      [](PasswordForm& d) { QTest::mouseClick(d.cancelButton, Qt::LeftButton); },
      [](PasswordForm& d) { QTest::keyClick(d.confirmEdit, Qt::Key_Escape); },
      [](PasswordForm& d) { d.close(); },
  };
  for (std::size_t i = 0; i < ways.size(); ++i) {
    ScriptedPrompts prompts;
    std::string password = "kept";
    prompts.AnswerDialog([&](QDialog& dialog) {
      auto& d = static_cast<PasswordForm&>(dialog);
      ShowActive(d);
      // setText also signals a change, so OK follows the boxes without any focus moves or typing.
      d.passwordEdit->setText("new");
      d.confirmEdit->setText("new");
      // OK was on offer with a matching new password, so the false result below is due to the way
      // of closing alone.
      EXPECT_TRUE(d.okButton->isEnabled());
      ways[i](d);
      EXPECT_FALSE(d.isVisible());
      return d.result();
    });
    EXPECT_FALSE(AskNewMasterPassword("/tmp/a.kvl", password)) << "way " << i;
    // The string must come back untouched, although both boxes held "new" when the dialog closed.
    EXPECT_EQ(password, "kept") << "way " << i;
  }
}

}  // namespace
}  // namespace kelvane
