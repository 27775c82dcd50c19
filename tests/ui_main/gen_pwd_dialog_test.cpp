/*
 * Drives the password generator dialog through its own widgets, by setting text, clicking and
 * sending keys, and checks what follows: the password, the strength label, enabled controls,
 * messages and stored settings. Settings go to a file in the fixture's temporary folder, which can
 * be filled before a dialog opens and read back after it is gone. Where a message or a modal
 * dialog will come up, a ScriptedPrompts must exist and hold its answer before the click that
 * causes it. Generated passwords are random, so the checks look at length and character classes,
 * not at exact text.
 */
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

  // Puts a value in the settings file before a dialog is built on it. A failed ASSERT_TRUE leaves
  // only this helper; the calling test runs on.
  void Store(const QString& name, const QString& value) {
    SettingsStore store;
    ASSERT_TRUE(store.Open(SettingsPath()));
    store.WriteString(name, value);
  }

  // Reads through a store of its own, so the answer comes from what was saved and not from a
  // dialog's state. A store that does not open gives nullopt as well.
  std::optional<QString> Stored(const QString& name) const {
    SettingsStore store;
    if (!store.Open(SettingsPath())) return std::nullopt;
    return store.ReadString(name);
  }

  // Sends one key click per character, so the edit's key handling runs as it would not with
  // setText. toLatin1 turns a character outside Latin-1 into 0, so pass Latin-1 text only.
  static void TypeInto(QWidget* widget, const QString& text) {
    for (QChar c : text) QTest::keyClick(widget, c.toLatin1());
  }

  // GoogleTest builds a new fixture for each test, so each starts with an empty folder; two
  // dialogs within one test share the file. The folder is deleted with the fixture.
  QTemporaryDir dir_;
};

// These three compare with plain ASCII ranges: an accented capital, which QChar::isUpper accepts,
// counts as a failure here.
bool IsUpper(QChar c) { return c >= u'A' && c <= u'Z'; }
bool IsLower(QChar c) { return c >= u'a' && c <= u'z'; }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Unticks all classes but Lowercase, as the dialog stood before its strong default.
void TickLowercaseOnly(PasswordGeneratorDialog& d) {
  // A click toggles, so a box that is already clear must be skipped or it would be ticked.
  // Lowercase is not touched and stays as the dialog set it.
  for (QCheckBox* box : {d.upperCaseCheckBox, d.numbersCheckBox, d.symbolsCheckBox})
    if (box->isChecked()) box->click();
}

TEST_F(GenPwdDialogTest, ShowsItsControlsInTheirFirstState) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  EXPECT_EQ(d.windowTitle(), "Generate Password");
  EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(d.cancelButton->text(), "&Cancel");
  EXPECT_EQ(d.generateButton->text(), "&Generate");
  EXPECT_EQ(d.copyToClipboardButton->text(), "Copy to Clipboard");
  EXPECT_EQ(d.includeGroup->title(), "&Include:");
  EXPECT_EQ(d.okButton->text(), "&OK");
  EXPECT_EQ(d.helpButton->text(), "&Help");
  EXPECT_EQ(d.templateEdit->toolTip(), "A = Uppercase letter, a = Lowercase letter, 9 = Number");
  QStringList labels;
  // Only the presence of each text is checked, so the order of the labels and further labels do
  // not matter.
  for (QLabel* l : d.findChildren<QLabel*>()) labels << l->text();
  for (const char* text : {"Select Options and Press the Generate Button", "&New Password", "&Length:",
                           "&Template", "A = Upper, a = Lower, 9 = Number"})
    EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;

  // A first run offers a strong password: 20 characters from all four classes.
  EXPECT_EQ(d.lengthEdit->text(), "20");
  // The edit and the arrows hold the length separately; both must start at the same 20.
  EXPECT_EQ(d.lengthUpDown->Position(), 20);
  EXPECT_EQ(d.lengthUpDown->Min(), 1);
  EXPECT_EQ(d.symbolsCheckBox->text(), "Symbols");
  for (QCheckBox* box : {d.upperCaseCheckBox, d.lowerCaseCheckBox, d.numbersCheckBox, d.symbolsCheckBox})
    EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
  EXPECT_TRUE(d.generateButton->isEnabled());
  EXPECT_FALSE(d.okButton->isEnabled());
  EXPECT_TRUE(d.okButton->isDefault());

  // Tab order as designed (the group box passes focus to its boxes).
  const QList<QWidget*> order = {
      d.cancelButton,          d.passwordEdit,      d.lengthEdit,        d.lengthUpDown,    d.generateButton,
      d.copyToClipboardButton, d.upperCaseCheckBox, d.lowerCaseCheckBox, d.numbersCheckBox, d.symbolsCheckBox,
      d.templateEdit,          d.okButton,          d.helpButton};
  QWidget* w = d.cancelButton;
  // The focus chain is a ring that also holds widgets outside the list, which the inner loop
  // skips. Cancel is itself in the list, so the loop ends there at the latest, and a control out
  // of place shows up as a failed comparison instead of an endless loop.
  for (int i = 1; i < order.size(); ++i) {
    do w = w->nextInFocusChain();
    while (!order.contains(w) && w != d.cancelButton);
    EXPECT_EQ(w, order[i]) << "after " << order[i - 1]->objectName().toStdString();
  }
}

// The label under the password follows every change of it, typed or generated, with zxcvbn's
// estimate in bits and the mark of a weak password as the health report counts it.
TEST_F(GenPwdDialogTest, ShowsTheStrengthOfThePasswordAsItChanges) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  // Builds the expected label from the same estimate the program offers, so the test fixes the
  // rounding and the wording, not the score. The UTF-8 bytes need a named variable because the
  // string_view only points into them.
  const auto expected = [](const QString& password, const char* mark) {
    const QByteArray utf8 = password.toUtf8();
    const long bits = std::lround(EstimateStrengthUtf8(std::string_view(utf8.constData(), utf8.size())).bits);
    return QStringLiteral("Strength: %1 bits%2").arg(bits).arg(QLatin1String(mark));
  };
  EXPECT_EQ(d.strengthLabel->text(), "Strength: no password");

  // Seven characters are weak by length alone. The next key makes eight, so from there the mark
  // must come from the estimate.
  TypeInto(d.passwordEdit, QStringLiteral("passwor"));
  EXPECT_EQ(d.strengthLabel->text(), expected("passwor", " (weak)"));
  TypeInto(d.passwordEdit, QStringLiteral("d"));
  EXPECT_EQ(d.strengthLabel->text(), expected("password", " (weak)"));

  // Twelve mixed characters carry no mark; setting the text from code must update the label just
  // as typing does.
  d.passwordEdit->setText(QStringLiteral("xK9#mQ2$vL7p"));
  EXPECT_EQ(d.strengthLabel->text(), expected("xK9#mQ2$vL7p", ""));
  d.passwordEdit->setText(QStringLiteral("x7$Qa"));
  EXPECT_EQ(d.strengthLabel->text(), expected("x7$Qa", " (weak)"))
      << "shorter than 8 is weak whatever the estimate";

  // Five times "Aa99" makes 20 characters.
  d.templateEdit->setText(QStringLiteral("Aa99Aa99Aa99Aa99Aa99"));
  d.generateButton->click();
  const QString made = d.passwordEdit->text();
  ASSERT_EQ(made.size(), 20);
  // The estimate of a random password is not known beforehand, so the empty mark and startsWith
  // accept the label with or without " (weak)" after the right number of bits.
  EXPECT_TRUE(d.strengthLabel->text().startsWith(expected(made, "")))
      << d.strengthLabel->text().toStdString();

  d.passwordEdit->clear();
  EXPECT_EQ(d.strengthLabel->text(), "Strength: no password");
}

TEST_F(GenPwdDialogTest, TemplateSwitchesBetweenClassAndTemplateMode) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  TickLowercaseOnly(d);
  d.lengthEdit->setText("8");
  // The length edit belongs to this group because a template fixes the length by itself. The
  // arrows beside it are left out: they stay enabled.
  QList<QWidget*> classControls = {d.includeGroup,    d.upperCaseCheckBox, d.lowerCaseCheckBox,
                                   d.numbersCheckBox, d.symbolsCheckBox,   d.lengthEdit};

  d.templateEdit->setText("A");
  for (QWidget* w : classControls) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(d.lengthUpDown->isEnabled());
  EXPECT_TRUE(d.generateButton->isEnabled());

  d.templateEdit->clear();
  for (QWidget* w : classControls) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

  // With no class checked Generate waits for a class or a template.
  d.lowerCaseCheckBox->click();
  // Lowercase was the last class ticked, so nothing is left to draw from.
  EXPECT_FALSE(d.generateButton->isEnabled());
  d.numbersCheckBox->click();
  EXPECT_TRUE(d.generateButton->isEnabled());
  d.generateButton->click();
  ASSERT_EQ(d.passwordEdit->text().size(), 8);
  for (QChar c : d.passwordEdit->text()) EXPECT_TRUE(IsDigit(c)) << d.passwordEdit->text().toStdString();
  d.numbersCheckBox->click();
  EXPECT_FALSE(d.generateButton->isEnabled());
  // A template alone is enough, even while no class is ticked.
  d.templateEdit->setText("9");
  EXPECT_TRUE(d.generateButton->isEnabled());
}

TEST_F(GenPwdDialogTest, GeneratesFromTheTemplateOrTheLength) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  d.templateEdit->setText("Aa99");
  d.generateButton->click();
  const QString p = d.passwordEdit->text();
  ASSERT_EQ(p.size(), 4) << p.toStdString();
  // Each template character decides the character at its own place: A, a, 9, 9 give upper, lower,
  // digit, digit.
  EXPECT_TRUE(IsUpper(p[0]) && IsLower(p[1]) && IsDigit(p[2]) && IsDigit(p[3])) << p.toStdString();
  EXPECT_TRUE(d.okButton->isEnabled());

  d.templateEdit->setText("A-9");  // pasted: the hyphen produces nothing
  d.generateButton->click();
  ASSERT_EQ(d.passwordEdit->text().size(), 2);
  EXPECT_TRUE(IsUpper(d.passwordEdit->text()[0]) && IsDigit(d.passwordEdit->text()[1]));

  d.templateEdit->clear();
  TickLowercaseOnly(d);
  d.lengthEdit->setText("12");
  d.generateButton->click();
  ASSERT_EQ(d.passwordEdit->text().size(), 12);
  for (QChar c : d.passwordEdit->text()) EXPECT_TRUE(IsLower(c));

  // Zero and negative numbers are valid integers, so no message comes; they replace the 12 letters
  // from before with an empty password, which turns OK off.
  for (const char* empty : {"0", "-5"}) {
    d.lengthEdit->setText(empty);
    d.generateButton->click();
    EXPECT_EQ(d.passwordEdit->text(), "") << empty;
    EXPECT_FALSE(d.okButton->isEnabled()) << empty;
  }
}

TEST_F(GenPwdDialogTest, BadOrTooLongLengthIsReportedAndKeepsThePassword) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  d.passwordEdit->setText("kept");
  const std::vector<std::pair<QString, QString>> cases = {
      {"abc", "'abc' is not a valid integer value"},
      {"", "'' is not a valid integer value"},
      {"61", "A password holds at most 60 characters; the length 61 is too long."},
  };
  for (const auto& [length, message] : cases) {
    // A new set of prompts per round keeps the count of questions at one and Last() on this
    // round's message.
    ScriptedPrompts prompts;
    prompts.AnswerMessage(MsgResult::OK);
    d.lengthEdit->setText(length);
    d.generateButton->click();
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Last().text, message);
    EXPECT_EQ(prompts.Last().title, "Kelvane");
    EXPECT_EQ(prompts.Last().icon, MsgIcon::Error);
    EXPECT_EQ(prompts.Last().buttons, MsgButtons::OK);
    EXPECT_EQ(d.passwordEdit->text(), "kept");
  }

  // A template that makes more than the entry holds is refused the same way.
  ScriptedPrompts prompts;
  prompts.AnswerMessage(MsgResult::OK);
  // The length edit still holds the refused "61", yet the message is about the template: once
  // there is one, it alone is judged.
  d.templateEdit->setText(QString(61, u'a'));
  d.generateButton->click();
  EXPECT_EQ(prompts.Last().text, "A password holds at most 60 characters, but the template makes 61.");
  EXPECT_EQ(d.passwordEdit->text(), "kept");
}

TEST_F(GenPwdDialogTest, LengthLimitFollowsThePasswordWidth) {
  PasswordGeneratorDialog d(nullptr, 10, SettingsPath());
  EXPECT_EQ(d.passwordEdit->maxLength(), 10);
  EXPECT_EQ(d.lengthUpDown->Max(), 10);
  // The limit itself is still allowed.
  d.lengthEdit->setText("10");
  d.generateButton->click();
  EXPECT_EQ(d.passwordEdit->text().size(), 10);
}

TEST_F(GenPwdDialogTest, SpinArrowsStepTheTypedLengthWithinTheLimits) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  // The text in the edit, the arrow to press (+1 up, -1 down) and the text expected afterwards.
  struct Case {
    QString typed;
    int direction;
    QString expected;
  };
  // The step is taken first and the result then brought into 1 to 60: "200" down is 199, so 60,
  // where limiting first would give 59. Likewise "-7" up is -6, so 1 and not 2.
  const std::vector<Case> cases = {
      {"8", +1, "9"},   {"8", -1, "7"},   {"1", -1, "1"},   {"60", +1, "60"},
      {"59", +1, "60"}, {"200", -1, "60"}, {"-7", +1, "1"},
  };
  for (const Case& c : cases) {
    d.lengthEdit->setText(c.typed);
    (c.direction > 0 ? d.lengthUpDown->UpButton() : d.lengthUpDown->DownButton())->click();
    EXPECT_EQ(d.lengthEdit->text(), c.expected) << c.typed.toStdString() << " " << c.direction;
  }
  // Text that is no number steps from the last position.
  d.lengthEdit->setText("20");
  d.lengthUpDown->UpButton()->click();
  // The last step left the position at 21. Unreadable text does not reset it, so the next step
  // gives 22.
  d.lengthEdit->setText("lots");
  d.lengthUpDown->UpButton()->click();
  EXPECT_EQ(d.lengthEdit->text(), "22");

  // Stepping past the limit says why nothing happens.
  d.show();
  d.lengthEdit->setText("60");
  d.lengthUpDown->UpButton()->click();
  EXPECT_EQ(d.lengthEdit->text(), "60");
  // QToolTip::text() is empty unless a tip is showing, so this also proves that the tip came up.
  EXPECT_EQ(QToolTip::text(), "A password holds at most 60 characters.");
}

TEST_F(GenPwdDialogTest, PasswordBoxTakesWhatAnEntryCanHoldOnly) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  d.show();
  d.passwordEdit->setFocus();
  // Of 70 keys the last ten are dropped.
  QTest::keyClicks(d.passwordEdit, QString(70, u'x'));
  EXPECT_EQ(d.passwordEdit->text().size(), 60);
  d.passwordEdit->clear();
  const QString everyScript = QString::fromUtf8("\u20ac\u03a9\u0416\u05d0\u4e2d\U0001F511");
  for (int i = 0; i < everyScript.size(); ++i) {
    // The last character lies outside the 16-bit range and takes two QChars. Both go in one key
    // event, since half a surrogate pair is not a character.
    const QString typed = everyScript.mid(i, everyScript[i].isHighSurrogate() ? 2 : 1);
    QTest::sendKeyEvent(QTest::Press, d.passwordEdit, Qt::Key_unknown, typed, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, d.passwordEdit, Qt::Key_unknown, typed, Qt::NoModifier);
    // Skips the second half of a pair: a text of two adds one here and the loop adds the other.
    i += static_cast<int>(typed.size()) - 1;
  }
  // Entries hold UTF-8: characters outside Windows-1252 are taken, emoji included.
  EXPECT_EQ(d.passwordEdit->text(), everyScript);
}

TEST_F(GenPwdDialogTest, TemplateAcceptsOnlyTemplateLettersFromTheKeyboard) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  d.show();
  d.templateEdit->setFocus();
  // x, the hyphen, the space and Z are dropped; A, a, 9 and 9 remain.
  TypeInto(d.templateEdit, "xA-a 9Z9");
  EXPECT_EQ(d.templateEdit->text(), "Aa99");
  // Editing keys must still get through, though they are no template letters.
  QTest::keyClick(d.templateEdit, Qt::Key_Backspace);
  EXPECT_EQ(d.templateEdit->text(), "Aa9");

  QApplication::clipboard()->setText("9-9");
  QTest::keyClick(d.templateEdit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(d.templateEdit->text(), "Aa9");
  // The cursor stands at the end, so "9-9" is added to "Aa9", hyphen included.
  d.templateEdit->paste();  // the edit's menu still pastes
  EXPECT_EQ(d.templateEdit->text(), "Aa99-9");
}

TEST_F(GenPwdDialogTest, CopyToClipboardCopiesThePasswordOnlyAsASecret) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  // A known text shows that copying an empty password leaves the clipboard alone.
  QApplication::clipboard()->setText("before");
  d.copyToClipboardButton->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "before");

  d.passwordEdit->setText("s3cret");
  d.copyToClipboardButton->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "s3cret");
  // Beside the text the clipboard carries a "secret" entry in a format of its own, which a plain
  // setText would not add.
  EXPECT_EQ(QApplication::clipboard()->mimeData()->data(SecretClipboard::kManagerHintFormat), "secret");
  EXPECT_TRUE(ProgramClipboard().HoldsSecret());  // and it is cleared again
  EXPECT_FALSE(d.passwordEdit->hasSelectedText());
}

TEST_F(GenPwdDialogTest, OkSavesLengthAndTemplateAndCancelSavesNothing) {
  {
    PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
    d.lengthEdit->setText("twelve");
    d.templateEdit->setText("aA");
    d.cancelButton->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  // Read after the block, when the dialog has been destroyed, so a save on closing would be
  // noticed too.
  EXPECT_EQ(Stored("gen-length"), std::nullopt);
  EXPECT_EQ(Stored("gen-template"), std::nullopt);

  {
    PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
    d.lengthEdit->setText("twelve");
    // OK is disabled while the password is empty, and click() on a disabled button does nothing.
    d.passwordEdit->setText("x");
    d.okButton->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  // The length is saved as the text typed; only Generate checks that it is a number.
  EXPECT_EQ(Stored("gen-length"), "twelve");
  // An empty template is saved as an empty text, which differs from the nullopt after Cancel.
  EXPECT_EQ(Stored("gen-template"), "");
}

TEST_F(GenPwdDialogTest, OpensWithTheStoredLengthAndTemplate) {
  // The name is written in capitals and still found: case does not count in setting names.
  Store("GEN-LENGTH", "14x");
  Store("gen-template", "a9");
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  EXPECT_EQ(d.lengthEdit->text(), "14x");
  EXPECT_EQ(d.templateEdit->text(), "a9");
  // A stored template puts the dialog into template mode from the start, so the unreadable "14x"
  // does not hinder Generate.
  EXPECT_FALSE(d.lengthEdit->isEnabled());
  EXPECT_FALSE(d.includeGroup->isEnabled());
  EXPECT_TRUE(d.generateButton->isEnabled());
}

TEST_F(GenPwdDialogTest, UnreadableSettingsLeaveTheDefaults) {
  {
    SettingsStore store;
    ASSERT_TRUE(store.Open(SettingsPath()));
    store.WriteInteger("gen-length", 30);  // wrong type: the read fails and ends the reading
    store.WriteString("gen-template", "A");
  }
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  EXPECT_EQ(d.lengthEdit->text(), "20");
  // The stored "A" is readable by itself, but its read comes after the failed one and so never
  // happens.
  EXPECT_EQ(d.templateEdit->text(), "");
}

// Generate on a first run, through the button: 20 characters, each one of the four classes, and
// over a few passwords every class turns up (a symbol among 94 characters, 20 times 10 draws).
TEST_F(GenPwdDialogTest, FirstRunGeneratesAStrongPasswordFromAllFourClasses) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  // The size is passed along so that the conversion does not depend on a terminating zero.
  const QString symbols = QString::fromLatin1(CharSets[3].data(), static_cast<qsizetype>(CharSets[3].size()));
  // In the order upper, lower, digit, symbol; a flag once set stays set over all ten passwords.
  bool seen[4] = {};
  // Ten passwords give 200 characters. With even draws, 10 digits among 94 characters would all
  // stay away less than once in a billion runs.
  for (int i = 0; i < 10; ++i) {
    QTest::mouseClick(d.generateButton, Qt::LeftButton);
    const QString password = d.passwordEdit->text();
    ASSERT_EQ(password.size(), 20);
    for (QChar c : password) {
      const bool symbol = symbols.contains(c);
      ASSERT_TRUE(IsUpper(c) || IsLower(c) || IsDigit(c) || symbol) << password.toStdString();
      seen[0] |= IsUpper(c), seen[1] |= IsLower(c), seen[2] |= IsDigit(c), seen[3] |= symbol;
    }
  }
  for (bool s : seen) EXPECT_TRUE(s);
  // Symbols alone: only symbols.
  for (QCheckBox* box : {d.upperCaseCheckBox, d.lowerCaseCheckBox, d.numbersCheckBox})
    QTest::mouseClick(box, Qt::LeftButton);
  QTest::mouseClick(d.generateButton, Qt::LeftButton);
  for (QChar c : d.passwordEdit->text())
    EXPECT_TRUE(symbols.contains(c)) << d.passwordEdit->text().toStdString();
  // Nothing checked: nothing to draw from.
  QTest::mouseClick(d.symbolsCheckBox, Qt::LeftButton);
  EXPECT_FALSE(d.generateButton->isEnabled());
}

// Once the user stored a length, it is what the dialog opens with, as before.
TEST_F(GenPwdDialogTest, AStoredLengthReplacesTheStrongDefault) {
  {
    PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
    d.lengthEdit->setText(QStringLiteral("12"));
    // Generate comes first because OK needs a password before it can be clicked.
    QTest::mouseClick(d.generateButton, Qt::LeftButton);
    QTest::mouseClick(d.okButton, Qt::LeftButton);
  }
  EXPECT_EQ(Stored(QStringLiteral("gen-length")), QStringLiteral("12"));
  PasswordGeneratorDialog again(nullptr, 60, SettingsPath());
  EXPECT_EQ(again.lengthEdit->text(), "12");
  QTest::mouseClick(again.generateButton, Qt::LeftButton);
  EXPECT_EQ(again.passwordEdit->text().size(), 12);
}

TEST_F(GenPwdDialogTest, OkClosesWithOkEvenWhenTheSettingsCannotBeWritten) {
  ScriptedPrompts prompts;
  prompts.AnswerMessage(MsgResult::OK);
  // No folder can be created under /proc, not even by root, so saving fails whoever runs the test.
  PasswordGeneratorDialog d(nullptr, 60, QStringLiteral("/proc/no-such-folder/settings.conf"));
  d.passwordEdit->setText("typed");
  d.okButton->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(prompts.Last().icon, MsgIcon::Error);
  // The failed save costs only the settings: after the message the dialog still accepts and hands
  // over its password.
  EXPECT_EQ(d.Password(), "typed");
}

TEST_F(GenPwdDialogTest, ShowPasswordGeneratorReturnsTheTextOnOkOnly) {
  ScriptedPrompts prompts;
  // The handler plays the user while ShowPasswordGenerator waits for its result. The cast is
  // unchecked, so the dialog opened must be the generator. Setting a template makes the outcome
  // independent of any stored length.
  prompts.AnswerDialog([](QDialog& dialog) {
    auto& d = static_cast<PasswordGeneratorDialog&>(dialog);
    d.templateEdit->setText("999");
    d.generateButton->click();
    d.passwordEdit->setText(d.passwordEdit->text() + "!");  // the user may edit the result
    d.okButton->click();
    return d.result();
  });
  std::optional<QString> chosen = ShowPasswordGenerator(nullptr);
  ASSERT_TRUE(chosen.has_value());
  // Three digits from "999" and the added "!": the edited text is returned, not the generated one.
  ASSERT_EQ(chosen->size(), 4);
  EXPECT_TRUE(IsDigit((*chosen)[0]) && IsDigit((*chosen)[2]) && (*chosen)[3] == u'!');
  EXPECT_EQ(prompts.Last().title, "Generate Password");

  prompts.AnswerDialog([](QDialog& dialog) {
    auto& d = static_cast<PasswordGeneratorDialog&>(dialog);
    d.passwordEdit->setText("abc");
    // Escape rejects a QDialog, so the "abc" in the edit must not be returned.
    QTest::keyClick(&d, Qt::Key_Escape);
    return d.result();
  });
  EXPECT_EQ(ShowPasswordGenerator(nullptr), std::nullopt);
}

TEST_F(GenPwdDialogTest, HelpShowsTheGeneratorTopic) {
  PasswordGeneratorDialog d(nullptr, 60, SettingsPath());
  d.helpButton->click();
  EXPECT_TRUE(HelpWindow().isVisible());
  EXPECT_EQ(HelpWindow().Browser()->source(), HelpTopicUrl(8));
  EXPECT_FALSE(HelpWindow().Browser()->toPlainText().isEmpty());
  // The help window is shared and outlives this dialog; left open, it would already be visible to
  // a later check.
  HelpWindow().close();
}

}  // namespace
}  // namespace kelvane
