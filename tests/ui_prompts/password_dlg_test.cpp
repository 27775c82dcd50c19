// The enter dialog and PasswordDialog: three tries, cancelling, the caption, and the adapter the vault
// document asks through.
#include "ui/prompts/password_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "scripted_prompts.h"
#include "typing.h"
#include "storage/errors.h"
#include "ui/prompts/dialog_password_prompt.h"
#include "ui/prompts/get_password_form.h"

namespace kelvane {
namespace {

using test::AskedQuestion;
using test::ScriptedPrompts;

// Tests the enter dialog, PasswordDialog and the DialogPasswordPrompt adapter with scripted
// answers. The tests that call Execute or ExecuteWithCheck first queue one script for the dialog
// and one message answer for each wrong try they expect. The script calls Shown to display and
// activate the form, usually enters text through TryPassword, and returns the form's result. The
// call then ends in true, in false for a cancelled dialog, or in EInvalidPassword after the third
// wrong try. A try is compared with the expected password unless the caller hands over a check of
// its own.
PasswordForm& Shown(QDialog& dialog) {
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
  // The cast is unchecked, so this helper is only for scripts whose dialog is a PasswordForm.
  return static_cast<PasswordForm&>(dialog);
}

// Types text into the password box (replacing what is selected) and presses Enter.
void TryPassword(PasswordForm& d, const QString& text) {
  d.passwordEdit->setFocus();
  test::Type(d.passwordEdit, text);
  // Return in the box stands for OK, so every call uses up one try unless the text is right.
  QTest::keyClick(d.passwordEdit, Qt::Key_Return);
}

// The enter dialog has the same controls as the set dialog, so the ones it does not need must be
// hidden and take up no height.
TEST(EnterPasswordDialog, ShowsOnlyThePasswordBox) {
  GetPasswordForm d;
  // isVisible() is false for every child until the window is shown, so the checks below need this
  // first.
  d.show();
  EXPECT_TRUE(d.passwordEdit->isVisible());
  EXPECT_TRUE(d.passwordLabel->isVisible());
  EXPECT_FALSE(d.confirmLabel->isVisible());
  EXPECT_FALSE(d.confirmEdit->isVisible());
  EXPECT_FALSE(d.cautionLabel->isVisible()) << "the caution belongs to the set dialog";
  EXPECT_FALSE(d.unprotectedFormatLabel->isVisible()) << "so does the format note";
  EXPECT_TRUE(d.okButton->isEnabled());
  EXPECT_EQ(d.Tries, 3);
  EXPECT_GE(d.width(), 346);
  EXPECT_GE(d.height(), 73);
  EXPECT_LT(d.height(), 143) << "the double-check rows are gone";
  EXPECT_LE(d.cancelButton->geometry().bottom(), d.height());
  // The rule that switches OK in the set dialog must not touch it here.
  d.passwordEdit->setText("abc");
  // The double-check box is empty, so the set dialog's matching rule would have switched OK off at
  // this change.
  EXPECT_TRUE(d.okButton->isEnabled());
}

// An expected password is an older format's, compared by its rule: a-z = A-Z, every other
// character exact. (A format-2 vault's tries go to its check: see DialogPasswordPrompt below.)
TEST(PasswordDlg, AcceptsTheExpectedPasswordInAnyCaseOfAtoZOnly) {
  ScriptedPrompts prompts;
  PasswordDialog dlg;
  dlg.Password = "Se\xC3\xA7ret";  // c-cedilla stays exact
  dlg.FileName = "/home/ann/Data/mine.kvl";
  // One answer for the one wrong try; the accepted try asks nothing more.
  prompts.AnswerMessage(MsgResult::OK);
  prompts.AnswerDialog([](QDialog& dialog) {
    PasswordForm& d = Shown(dialog);
    EXPECT_EQ(d.passwordEdit->text(), "") << "the expected password is not shown";
    TryPassword(d, QString::fromUtf8("SE\u00C7RET"));
    EXPECT_TRUE(d.isVisible()) << "C-cedilla is not c-cedilla";
    // S, E, R and T may differ in case, but the c-cedilla is now the same character as in the
    // expected password.
    TryPassword(d, QString::fromUtf8("sE\u00E7RET"));
    return d.result();
  });
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Password, "sE\xC3\xA7RET") << "Password becomes the text typed";
  // The list holds the dialog itself and the one message.
  ASSERT_EQ(prompts.Asked().size(), 2u) << "one complaint, for the wrong try";
  // The caption takes the file's name without its folders.
  EXPECT_EQ(prompts.Asked()[0].title, "Master Password - mine.kvl");
}

// Password is left at its default, which is empty, so the untouched box matches at the first click
// and no message answer is queued.
TEST(PasswordDlg, EmptyExpectedPasswordAcceptsAnEmptyBoxAtOnce) {
  ScriptedPrompts prompts;
  PasswordDialog dlg;
  prompts.AnswerDialog([](QDialog& dialog) {
    PasswordForm& d = Shown(dialog);
    QTest::mouseClick(d.okButton, Qt::LeftButton);
    return d.result();
  });
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(dlg.Password, "");
}

TEST(PasswordDlg, WrongTriesComplainKeepTheDialogOpenAndTheThirdFails) {
  ScriptedPrompts prompts;
  PasswordDialog dlg;
  dlg.Password = "right";
  dlg.FileName = "/tmp/v.kvl";
  for (int i = 0; i < 3; ++i) prompts.AnswerMessage(MsgResult::OK);
  prompts.AnswerDialog([](QDialog& dialog) {
    PasswordForm& d = Shown(dialog);
    TryPassword(d, "wrong1");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.Tries, 2);
    TryPassword(d, "righ");  // a prefix is not enough
    EXPECT_TRUE(d.isVisible()) << "the second wrong try leaves the dialog open";
    EXPECT_EQ(d.Tries, 1);
    EXPECT_EQ(d.passwordEdit->selectedText(), "righ") << "the typed text is selected for retyping";
    EXPECT_TRUE(d.passwordEdit->hasFocus());
    // One letter too many, the counterpart of the prefix above: both lengths must be refused.
    TryPassword(d, "rightt");
    EXPECT_EQ(d.passwordEdit->text(), "rightt") << "typing replaced the selection";
    EXPECT_FALSE(d.isVisible()) << "the third wrong try closes it";
    return d.result();
  });
  try {
    dlg.Execute();
    // Running out of tries throws, which lets a caller tell it from a cancelled dialog, where
    // Execute returns false.
    FAIL() << "three wrong tries must fail";
  } catch (const EInvalidPassword& e) {
    EXPECT_STREQ(e.what(), "Invalid password");
  }
  EXPECT_EQ(dlg.Password, "right");
  ASSERT_EQ(prompts.Asked().size(), 4u);  // the dialog, then three complaints
  // Starts at 1 because entry 0 is the dialog itself.
  for (std::size_t i = 1; i < 4; ++i) {
    const AskedQuestion& q = prompts.Asked()[i];
    EXPECT_EQ(q.kind, AskedQuestion::Message);
    EXPECT_EQ(q.text, "You have entered an invalid password.");
    EXPECT_EQ(q.icon, MsgIcon::Error);
    EXPECT_EQ(q.buttons, MsgButtons::OK);
  }
}

TEST(PasswordDlg, EachExecuteStartsWithThreeTries) {
  ScriptedPrompts prompts;
  PasswordDialog dlg;
  dlg.Password = "pw";
  // Two showings with two wrong tries each need four answers.
  for (int i = 0; i < 4; ++i) prompts.AnswerMessage(MsgResult::OK);
  auto twoWrongThenCancel = [](QDialog& dialog) {
    PasswordForm& d = Shown(dialog);
    TryPassword(d, "a");
    TryPassword(d, "b");
    QTest::keyClick(d.passwordEdit, Qt::Key_Escape);
    return d.result();
  };
  prompts.AnswerDialog(twoWrongThenCancel);
  prompts.AnswerDialog(twoWrongThenCancel);
  EXPECT_FALSE(dlg.Execute());
  // If the count were carried over, the first wrong try here would be the third in all and Execute
  // would throw.
  EXPECT_FALSE(dlg.Execute()) << "a fresh showing, so two wrong tries do not use up the third";
  EXPECT_EQ(dlg.Password, "pw");
}

TEST(PasswordDlg, CancelEscapeAndCloseReturnFalse) {
  const std::vector<std::function<void(PasswordForm&)>> ways = {
      [](PasswordForm& d) { QTest::mouseClick(d.cancelButton, Qt::LeftButton); },
      [](PasswordForm& d) { QTest::keyClick(d.passwordEdit, Qt::Key_Escape); },
      [](PasswordForm& d) { d.close(); },
  };
  for (std::size_t i = 0; i < ways.size(); ++i) {
    ScriptedPrompts prompts;
    PasswordDialog dlg;
    dlg.Password = "pw";
    prompts.AnswerDialog([&](QDialog& dialog) {
      PasswordForm& d = Shown(dialog);
      // "PW" matches "pw" by the a-z rule, so the false result can come only from the way of
      // closing and not from a wrong text.
      test::Type(d.passwordEdit, "PW");  // right, but never confirmed
      ways[i](d);
      return d.result();
    });
    EXPECT_FALSE(dlg.Execute()) << "way " << i;
    EXPECT_EQ(dlg.Password, "pw") << "way " << i;
  }
}

// The vault document keeps its own lock password: the component keeps no copy once it has asked.
TEST(DialogPasswordPrompt, AsksWithTheEnterDialogAndKeepsNoPasswordAfterwards) {
  ScriptedPrompts prompts;
  DialogPasswordPrompt prompt;
  prompts.AnswerDialog([](QDialog& dialog) {
    PasswordForm& d = Shown(dialog);
    EXPECT_NE(dynamic_cast<GetPasswordForm*>(&dialog), nullptr);
    // The adapter uses the same comparison, so "ABC" answers for "abc".
    TryPassword(d, "ABC");
    return d.result();
  });
  EXPECT_TRUE(prompt.Execute("abc", "/srv/x/y.kvl"));
  EXPECT_EQ(prompt.PasswordDlg.Password, "");
  EXPECT_EQ(prompts.Last().title, "Master Password - y.kvl");
}

// A sealed vault's password is known only by trying it: each try goes to the check, with the
// same complaints and three tries; a later plain question compares again.
TEST(DialogPasswordPrompt, ASealedVaultsTriesGoToTheCheck) {
  ScriptedPrompts prompts;
  DialogPasswordPrompt prompt;
  std::vector<std::string> checked;
  // Records each try in order before judging it. The typed text arrives as a view, so it is copied
  // into the list.
  const auto opens = [&](std::string_view typed) {
    checked.emplace_back(typed);
    return typed == "third";
  };
  // Only the two refused tries bring up a message; "third" is accepted on the last try left.
  for (int i = 0; i < 2; ++i) prompts.AnswerMessage(MsgResult::OK);
  prompts.AnswerDialog([](QDialog& dialog) {
    PasswordForm& d = Shown(dialog);
    TryPassword(d, "first");
    TryPassword(d, "second");
    EXPECT_TRUE(d.isVisible()) << "two refused tries leave the dialog open";
    TryPassword(d, "third");
    return d.result();
  });
  EXPECT_TRUE(prompt.ExecuteWithCheck(opens, "/srv/x/y.kvl"));
  // The exact list shows that the check runs once for each try, in the order typed.
  EXPECT_EQ(checked, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(prompt.PasswordDlg.Password, "");

  prompts.AnswerDialog([](QDialog& dialog) {
    TryPassword(Shown(dialog), "ABC");
    return dialog.result();
  });
  // "ABC" would fail the earlier check but matches "abc" by comparison, and the unchanged count
  // confirms that the check was not called.
  EXPECT_TRUE(prompt.Execute("abc", "/srv/x/y.kvl"));
  EXPECT_EQ(checked.size(), 3u) << "the check of the sealed vault is not kept";
}

}  // namespace
}  // namespace kelvane
