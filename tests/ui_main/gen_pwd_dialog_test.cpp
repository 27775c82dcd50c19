#include "ui/main/password_generator_dialog.h"

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include "health/password_strength.h"
#include "platform/secret_clipboard.h"
#include "platform/settings_store.h"
#include "scripted_prompts.h"
#include "ui/common/help_viewer.h"
#include "ui/main/up_down.h"

namespace kelvane {
namespace {

using test::ScriptedPrompts;

class GenPwdDialogTest : public ::testing::Test {
 protected:
  QString SettingsPath() const { return dir_.filePath(QStringLiteral("settings.conf")); }

  void Store(const QString& name, const QString& value) {
    SettingsStore store;
    ASSERT_TRUE(store.Open(SettingsPath()));
    store.WriteString(name, value);
  }

  std::optional<QString> Stored(const QString& name) const {
    SettingsStore store;
    if (!store.Open(SettingsPath())) return std::nullopt;
    return store.ReadString(name);
  }

  static void TypeInto(QWidget* widget, const QString& text) {
    for (QChar c : text) QTest::keyClick(widget, c.toLatin1());
  }

  QTemporaryDir dir_;
};

bool IsUpper(QChar c) { return c >= u'A' && c <= u'Z'; }
bool IsLower(QChar c) { return c >= u'a' && c <= u'z'; }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Unticks all classes but Lowercase, as the dialog stood before its strong default.
void TickLowercaseOnly(PasswordGeneratorDialog& d) {
  for (QCheckBox* box : {d.chkUpper, d.chkNumber, d.chkSymbol})
    if (box->isChecked()) box->click();
}

TEST_F(GenPwdDialogTest, ShowsItsControlsInTheirFirstState) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  EXPECT_EQ(d.windowTitle(), "Generate Password");
  EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(d.btnCancel->text(), "&Cancel");
  EXPECT_EQ(d.btnGenerate->text(), "&Generate");
  EXPECT_EQ(d.btnCopyToClipboard->text(), "Copy to Clipboard");
  EXPECT_EQ(d.grpInclude->title(), "&Include:");
  EXPECT_EQ(d.btnOk->text(), "&OK");
  EXPECT_EQ(d.btnHelp->text(), "&Help");
  EXPECT_EQ(d.edtMask->toolTip(), "A = Uppercase letter, a = Lowercase letter, 9 = Number");
  QStringList labels;
  for (QLabel* l : d.findChildren<QLabel*>()) labels << l->text();
  for (const char* text : {"Select Options and Press the Generate Button", "&New Password", "&Length:",
                           "&Template", "A = Upper, a = Lower, 9 = Number"})
    EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;

  // A first run offers a strong password: 20 characters from all four classes.
  EXPECT_EQ(d.edtLength->text(), "20");
  EXPECT_EQ(d.UpDown1->Position(), 20);
  EXPECT_EQ(d.UpDown1->Min(), 1);
  EXPECT_EQ(d.chkSymbol->text(), "Symbols");
  for (QCheckBox* box : {d.chkUpper, d.chkLower, d.chkNumber, d.chkSymbol})
    EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
  EXPECT_TRUE(d.btnGenerate->isEnabled());
  EXPECT_FALSE(d.btnOk->isEnabled());
  EXPECT_TRUE(d.btnOk->isDefault());

  // Tab order as designed (the group box passes focus to its boxes).
  const QList<QWidget*> order = {d.btnCancel, d.edtPassword, d.edtLength,  d.UpDown1,
                                 d.btnGenerate, d.btnCopyToClipboard, d.chkUpper, d.chkLower,
                                 d.chkNumber, d.chkSymbol, d.edtMask, d.btnOk, d.btnHelp};
  QWidget* w = d.btnCancel;
  for (int i = 1; i < order.size(); ++i) {
    do w = w->nextInFocusChain();
    while (!order.contains(w) && w != d.btnCancel);
    EXPECT_EQ(w, order[i]) << "after " << order[i - 1]->objectName().toStdString();
  }
}

// The label under the password follows every change of it, typed or generated, with zxcvbn's
// estimate in bits and the mark of a weak password as the health report counts it.
TEST_F(GenPwdDialogTest, ShowsTheStrengthOfThePasswordAsItChanges) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  const auto expected = [](const QString& password, const char* mark) {
    const QByteArray utf8 = password.toUtf8();
    const long bits = std::lround(EstimateStrengthUtf8(std::string_view(utf8.constData(), utf8.size())).bits);
    return QStringLiteral("Strength: %1 bits%2").arg(bits).arg(QLatin1String(mark));
  };
  EXPECT_EQ(d.lblStrength->text(), "Strength: no password");

  TypeInto(d.edtPassword, QStringLiteral("passwor"));
  EXPECT_EQ(d.lblStrength->text(), expected("passwor", " (weak)"));
  TypeInto(d.edtPassword, QStringLiteral("d"));
  EXPECT_EQ(d.lblStrength->text(), expected("password", " (weak)"));

  d.edtPassword->setText(QStringLiteral("xK9#mQ2$vL7p"));
  EXPECT_EQ(d.lblStrength->text(), expected("xK9#mQ2$vL7p", ""));
  d.edtPassword->setText(QStringLiteral("x7$Qa"));
  EXPECT_EQ(d.lblStrength->text(), expected("x7$Qa", " (weak)")) << "shorter than 8 is weak whatever the estimate";

  d.edtMask->setText(QStringLiteral("Aa99Aa99Aa99Aa99Aa99"));
  d.btnGenerate->click();
  const QString made = d.edtPassword->text();
  ASSERT_EQ(made.size(), 20);
  EXPECT_TRUE(d.lblStrength->text().startsWith(expected(made, ""))) << d.lblStrength->text().toStdString();

  d.edtPassword->clear();
  EXPECT_EQ(d.lblStrength->text(), "Strength: no password");
}

TEST_F(GenPwdDialogTest, TemplateSwitchesBetweenClassAndTemplateMode) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  TickLowercaseOnly(d);
  d.edtLength->setText("8");
  QList<QWidget*> classControls = {d.grpInclude, d.chkUpper, d.chkLower, d.chkNumber, d.chkSymbol, d.edtLength};

  d.edtMask->setText("A");
  for (QWidget* w : classControls) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(d.UpDown1->isEnabled());
  EXPECT_TRUE(d.btnGenerate->isEnabled());

  d.edtMask->clear();
  for (QWidget* w : classControls) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

  // With no class checked Generate waits for a class or a template.
  d.chkLower->click();
  EXPECT_FALSE(d.btnGenerate->isEnabled());
  d.chkNumber->click();
  EXPECT_TRUE(d.btnGenerate->isEnabled());
  d.btnGenerate->click();
  ASSERT_EQ(d.edtPassword->text().size(), 8);
  for (QChar c : d.edtPassword->text()) EXPECT_TRUE(IsDigit(c)) << d.edtPassword->text().toStdString();
  d.chkNumber->click();
  EXPECT_FALSE(d.btnGenerate->isEnabled());
  d.edtMask->setText("9");
  EXPECT_TRUE(d.btnGenerate->isEnabled());
}

TEST_F(GenPwdDialogTest, GeneratesFromTheTemplateOrTheLength) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  d.edtMask->setText("Aa99");
  d.btnGenerate->click();
  const QString p = d.edtPassword->text();
  ASSERT_EQ(p.size(), 4) << p.toStdString();
  EXPECT_TRUE(IsUpper(p[0]) && IsLower(p[1]) && IsDigit(p[2]) && IsDigit(p[3])) << p.toStdString();
  EXPECT_TRUE(d.btnOk->isEnabled());

  d.edtMask->setText("A-9");  // pasted: the hyphen produces nothing
  d.btnGenerate->click();
  ASSERT_EQ(d.edtPassword->text().size(), 2);
  EXPECT_TRUE(IsUpper(d.edtPassword->text()[0]) && IsDigit(d.edtPassword->text()[1]));

  d.edtMask->clear();
  TickLowercaseOnly(d);
  d.edtLength->setText("12");
  d.btnGenerate->click();
  ASSERT_EQ(d.edtPassword->text().size(), 12);
  for (QChar c : d.edtPassword->text()) EXPECT_TRUE(IsLower(c));

  for (const char* empty : {"0", "-5"}) {
    d.edtLength->setText(empty);
    d.btnGenerate->click();
    EXPECT_EQ(d.edtPassword->text(), "") << empty;
    EXPECT_FALSE(d.btnOk->isEnabled()) << empty;
  }
}

TEST_F(GenPwdDialogTest, BadOrTooLongLengthIsReportedAndKeepsThePassword) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  d.edtPassword->setText("kept");
  const std::vector<std::pair<QString, QString>> cases = {
      {"abc", "'abc' is not a valid integer value"},
      {"", "'' is not a valid integer value"},
      {"61", "A password holds at most 60 characters; the length 61 is too long."},
  };
  for (const auto& [length, message] : cases) {
    ScriptedPrompts prompts;
    prompts.AnswerMessage(MsgResult::OK);
    d.edtLength->setText(length);
    d.btnGenerate->click();
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Last().text, message);
    EXPECT_EQ(prompts.Last().title, "Kelvane");
    EXPECT_EQ(prompts.Last().icon, MsgIcon::Error);
    EXPECT_EQ(prompts.Last().buttons, MsgButtons::OK);
    EXPECT_EQ(d.edtPassword->text(), "kept");
  }

  // A template that makes more than the entry holds is refused the same way.
  ScriptedPrompts prompts;
  prompts.AnswerMessage(MsgResult::OK);
  d.edtMask->setText(QString(61, u'a'));
  d.btnGenerate->click();
  EXPECT_EQ(prompts.Last().text, "A password holds at most 60 characters, but the template makes 61.");
  EXPECT_EQ(d.edtPassword->text(), "kept");
}

TEST_F(GenPwdDialogTest, LengthLimitFollowsThePasswordWidth) {
  PasswordGeneratorDialog d(nullptr, 10, SettingsPath());
  EXPECT_EQ(d.edtPassword->maxLength(), 10);
  EXPECT_EQ(d.UpDown1->Max(), 10);
  d.edtLength->setText("10");
  d.btnGenerate->click();
  EXPECT_EQ(d.edtPassword->text().size(), 10);
}

TEST_F(GenPwdDialogTest, SpinArrowsStepTheTypedLengthWithinTheLimits) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  struct Case {
    QString typed;
    int direction;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"8", +1, "9"},   {"8", -1, "7"},   {"1", -1, "1"},   {"60", +1, "60"},
      {"59", +1, "60"}, {"200", -1, "60"}, {"-7", +1, "1"},
  };
  for (const Case& c : cases) {
    d.edtLength->setText(c.typed);
    (c.direction > 0 ? d.UpDown1->UpButton() : d.UpDown1->DownButton())->click();
    EXPECT_EQ(d.edtLength->text(), c.expected) << c.typed.toStdString() << " " << c.direction;
  }
  // Text that is no number steps from the last position.
  d.edtLength->setText("20");
  d.UpDown1->UpButton()->click();
  d.edtLength->setText("lots");
  d.UpDown1->UpButton()->click();
  EXPECT_EQ(d.edtLength->text(), "22");

  // Stepping past the limit says why nothing happens.
  d.show();
  d.edtLength->setText("60");
  d.UpDown1->UpButton()->click();
  EXPECT_EQ(d.edtLength->text(), "60");
  EXPECT_EQ(QToolTip::text(), "A password holds at most 60 characters.");
}

TEST_F(GenPwdDialogTest, PasswordBoxTakesWhatAnEntryCanHoldOnly) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  d.show();
  d.edtPassword->setFocus();
  QTest::keyClicks(d.edtPassword, QString(70, u'x'));
  EXPECT_EQ(d.edtPassword->text().size(), 60);
  d.edtPassword->clear();
  for (QString typed : {QStringLiteral("\u20ac"), QStringLiteral("\u03a9")}) {
    QTest::sendKeyEvent(QTest::Press, d.edtPassword, Qt::Key_unknown, typed, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, d.edtPassword, Qt::Key_unknown, typed, Qt::NoModifier);
  }
  // The euro sign is in the vault's code page; omega is not.
  EXPECT_EQ(d.edtPassword->text(), QStringLiteral("\u20ac"));
}

TEST_F(GenPwdDialogTest, TemplateAcceptsOnlyTemplateLettersFromTheKeyboard) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  d.show();
  d.edtMask->setFocus();
  TypeInto(d.edtMask, "xA-a 9Z9");
  EXPECT_EQ(d.edtMask->text(), "Aa99");
  QTest::keyClick(d.edtMask, Qt::Key_Backspace);
  EXPECT_EQ(d.edtMask->text(), "Aa9");

  QApplication::clipboard()->setText("9-9");
  QTest::keyClick(d.edtMask, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(d.edtMask->text(), "Aa9");
  d.edtMask->paste();  // the edit's menu still pastes
  EXPECT_EQ(d.edtMask->text(), "Aa99-9");
}

TEST_F(GenPwdDialogTest, CopyToClipboardCopiesThePasswordOnlyAsASecret) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  QApplication::clipboard()->setText("before");
  d.btnCopyToClipboard->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "before");

  d.edtPassword->setText("s3cret");
  d.btnCopyToClipboard->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "s3cret");
  EXPECT_EQ(QApplication::clipboard()->mimeData()->data(SecretClipboard::kManagerHintFormat), "secret");
  EXPECT_TRUE(ProgramClipboard().HoldsSecret());  // and it is cleared again
  EXPECT_FALSE(d.edtPassword->hasSelectedText());
}

TEST_F(GenPwdDialogTest, OkSavesLengthAndTemplateAndCancelSavesNothing) {
  {
    PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
    d.edtLength->setText("twelve");
    d.edtMask->setText("aA");
    d.btnCancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  EXPECT_EQ(Stored("gen-length"), std::nullopt);
  EXPECT_EQ(Stored("gen-template"), std::nullopt);

  {
    PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
    d.edtLength->setText("twelve");
    d.edtPassword->setText("x");
    d.btnOk->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  EXPECT_EQ(Stored("gen-length"), "twelve");
  EXPECT_EQ(Stored("gen-template"), "");
}

TEST_F(GenPwdDialogTest, OpensWithTheStoredLengthAndTemplate) {
  Store("GEN-LENGTH", "14x");
  Store("gen-template", "a9");
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  EXPECT_EQ(d.edtLength->text(), "14x");
  EXPECT_EQ(d.edtMask->text(), "a9");
  EXPECT_FALSE(d.edtLength->isEnabled());
  EXPECT_FALSE(d.grpInclude->isEnabled());
  EXPECT_TRUE(d.btnGenerate->isEnabled());
}

TEST_F(GenPwdDialogTest, UnreadableSettingsLeaveTheDefaults) {
  {
    SettingsStore store;
    ASSERT_TRUE(store.Open(SettingsPath()));
    store.WriteInteger("gen-length", 30);  // wrong type: the read fails and ends the reading
    store.WriteString("gen-template", "A");
  }
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  EXPECT_EQ(d.edtLength->text(), "20");
  EXPECT_EQ(d.edtMask->text(), "");
}

// Generate on a first run, through the button: 20 characters, each one of the four classes, and
// over a few passwords every class turns up (a symbol among 94 characters, 20 times 10 draws).
TEST_F(GenPwdDialogTest, FirstRunGeneratesAStrongPasswordFromAllFourClasses) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  const QString symbols = QString::fromLatin1(CharSets[3].data(), static_cast<qsizetype>(CharSets[3].size()));
  bool seen[4] = {};
  for (int i = 0; i < 10; ++i) {
    QTest::mouseClick(d.btnGenerate, Qt::LeftButton);
    const QString password = d.edtPassword->text();
    ASSERT_EQ(password.size(), 20);
    for (QChar c : password) {
      const bool symbol = symbols.contains(c);
      ASSERT_TRUE(IsUpper(c) || IsLower(c) || IsDigit(c) || symbol) << password.toStdString();
      seen[0] |= IsUpper(c), seen[1] |= IsLower(c), seen[2] |= IsDigit(c), seen[3] |= symbol;
    }
  }
  for (bool s : seen) EXPECT_TRUE(s);
  // Symbols alone: only symbols.
  for (QCheckBox* box : {d.chkUpper, d.chkLower, d.chkNumber}) QTest::mouseClick(box, Qt::LeftButton);
  QTest::mouseClick(d.btnGenerate, Qt::LeftButton);
  for (QChar c : d.edtPassword->text()) EXPECT_TRUE(symbols.contains(c)) << d.edtPassword->text().toStdString();
  // Nothing checked: nothing to draw from.
  QTest::mouseClick(d.chkSymbol, Qt::LeftButton);
  EXPECT_FALSE(d.btnGenerate->isEnabled());
}

// Once the user stored a length, it is what the dialog opens with, as before.
TEST_F(GenPwdDialogTest, AStoredLengthReplacesTheStrongDefault) {
  {
    PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
    d.edtLength->setText(QStringLiteral("12"));
    QTest::mouseClick(d.btnGenerate, Qt::LeftButton);
    QTest::mouseClick(d.btnOk, Qt::LeftButton);
  }
  EXPECT_EQ(Stored(QStringLiteral("gen-length")), QStringLiteral("12"));
  PasswordGeneratorDialog again(nullptr, 60, SettingsPath());
  EXPECT_EQ(again.edtLength->text(), "12");
  QTest::mouseClick(again.btnGenerate, Qt::LeftButton);
  EXPECT_EQ(again.edtPassword->text().size(), 12);
}

TEST_F(GenPwdDialogTest, OkClosesWithOkEvenWhenTheSettingsCannotBeWritten) {
  ScriptedPrompts prompts;
  prompts.AnswerMessage(MsgResult::OK);
  PasswordGeneratorDialog d(nullptr, 60, QStringLiteral("/proc/no-such-folder/settings.conf"));
  d.edtPassword->setText("typed");
  d.btnOk->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(prompts.Last().icon, MsgIcon::Error);
  EXPECT_EQ(d.Password(), "typed");
}

TEST_F(GenPwdDialogTest, ShowPasswordGeneratorReturnsTheTextOnOkOnly) {
  ScriptedPrompts prompts;
  prompts.AnswerDialog([](QDialog& dialog) {
    auto& d = static_cast<PasswordGeneratorDialog&>(dialog);
    d.edtMask->setText("999");
    d.btnGenerate->click();
    d.edtPassword->setText(d.edtPassword->text() + "!");  // the user may edit the result
    d.btnOk->click();
    return d.result();
  });
  std::optional<QString> chosen = ShowPasswordGenerator(nullptr);
  ASSERT_TRUE(chosen.has_value());
  ASSERT_EQ(chosen->size(), 4);
  EXPECT_TRUE(IsDigit((*chosen)[0]) && IsDigit((*chosen)[2]) && (*chosen)[3] == u'!');
  EXPECT_EQ(prompts.Last().title, "Generate Password");

  prompts.AnswerDialog([](QDialog& dialog) {
    auto& d = static_cast<PasswordGeneratorDialog&>(dialog);
    d.edtPassword->setText("abc");
    QTest::keyClick(&d, Qt::Key_Escape);
    return d.result();
  });
  EXPECT_EQ(ShowPasswordGenerator(nullptr), std::nullopt);
}

TEST_F(GenPwdDialogTest, HelpShowsTheGeneratorTopic) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  d.btnHelp->click();
  EXPECT_TRUE(HelpWindow().isVisible());
  EXPECT_EQ(HelpWindow().Browser()->source(), HelpTopicUrl(8));
  EXPECT_FALSE(HelpWindow().Browser()->toPlainText().isEmpty());
  HelpWindow().close();
}

}  // namespace
}  // namespace kelvane
