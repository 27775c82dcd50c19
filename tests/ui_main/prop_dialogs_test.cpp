// The entry dialogs: what each way of closing keeps or drops, the boxes' binding and limits, the
// date box, Up and Down between boxes, and the password generator button.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>

#include "entry_commands_fixture.h"
#include "storage/day_number.h"
#include "storage/field_def.h"
#include "ui/main/card_entry_dialog.h"
#include "ui/main/date_text.h"
#include "ui/main/field_edit.h"
#include "ui/main/password_entry_dialog.h"
#include "ui/main/password_generator_dialog.h"
#include "ui/prompts/utf8_byte_limit.h"

namespace kelvane::test {
namespace {

class PropDialogs : public EntryCommandsTest {
 protected:
  void AddBank() {
    AddRow(doc.passwordEntries,
           {{"Description", "Bank"}, {"Password", "secret"}, {"LastAccessed", "2024-03-05"}});
    // The added row must not count as a change, since EscAndCancelLeaveAnExistingEntryAsItWas
    // later expects a ChangeCount of exactly 0.
    doc.passwordEntries.MergeChangeLog();
    // Makes the row current, so that MenuProperties edits this one.
    doc.passwordEntries.First();
  }
  // Keys are sent to the focus widget, and Qt has one only in an active window, so scripts that
  // use Focused() or close by Enter or Esc wait here first.
  static void Activate(QDialog& dialog) { EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog)); }
  // Null while no widget of the application has the focus.
  static QWidget* Focused() { return QApplication::focusWidget(); }
};

enum class Closer { OK, Enter, TitleBar, Cancel, Esc };

// Enter and Esc go to whichever widget has the focus, not to the dialog itself, so the way a box
// passes the key on is tested too. The dialog must be active by then.
void CloseWith(EntryDialog& dialog, Closer closer) {
  switch (closer) {
    case Closer::OK:
      dialog.okButton->click();
      break;
    case Closer::Enter: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); break;
    // close() sends the same close event as the title bar. A plain QDialog treats that as a
    // rejection, but here the change is expected to be kept, so this way must differ from Esc.
    case Closer::TitleBar: dialog.close(); break;
    case Closer::Cancel:
      dialog.cancelButton->click();
      break;
    case Closer::Esc: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
  }
}

// All five rounds share one table. A round that keeps its row reopens it, renames it and deletes
// it, and a round that drops it must leave nothing, so each one starts from an empty table.
TEST_F(PropDialogs, OnlyCancelAndEscDropTheChange) {
  struct Case {
    Closer closer;
    const char* name;
    bool kept;
  };
  for (const Case& c : {Case{Closer::OK, "OK", true}, Case{Closer::Enter, "Enter", true},
                        Case{Closer::TitleBar, "title bar", true}, Case{Closer::Cancel, "Cancel", false},
                        Case{Closer::Esc, "Esc", false}}) {
    SCOPED_TRACE(c.name);
    // A new entry from Properties on an empty list, then a change to it.
    ASSERT_TRUE(doc.passwordEntries.IsEmpty());
    AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
      Activate(dialog);
      // Properties on an empty table starts a new record instead of editing one.
      EXPECT_EQ(doc.passwordEntries.State(), dsInsert);
      QTest::keyClicks(dialog.descriptionEdit, QStringLiteral("New one"));
      CloseWith(dialog, c.closer);
      EXPECT_FALSE(dialog.isVisible());
    });
    commands->MenuProperties();
    EXPECT_EQ(doc.passwordEntries.State(), dsBrowse);
    // This is an ASSERT because the second half of the round needs the kept row to open.
    ASSERT_EQ(doc.passwordEntries.RecordCount(), c.kept ? 1 : 0);
    if (!c.kept) continue;

    AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
      Activate(dialog);
      EXPECT_EQ(doc.passwordEntries.State(), dsEdit);
      EXPECT_EQ(dialog.descriptionEdit->text(), QStringLiteral("New one"));
      // Selecting first makes the typing replace the old text, as the check below expects exactly
      // "Renamed" and not the two texts joined.
      dialog.descriptionEdit->selectAll();
      QTest::keyClicks(dialog.descriptionEdit, QStringLiteral("Renamed"));
      CloseWith(dialog, c.closer);
    });
    commands->MenuProperties();
    EXPECT_EQ(Current(doc.passwordEntries), "Renamed");
    // Empties the table again for the IsEmpty check at the top of the next round.
    doc.passwordEntries.Delete();
  }
  // The vault document's after-post handling ran for the kept rows.
  EXPECT_TRUE(doc.IsModified());
}

// Both rounds use the same row, so the second one also shows that the first left nothing behind.
TEST_F(PropDialogs, EscAndCancelLeaveAnExistingEntryAsItWas) {
  AddBank();
  for (Closer closer : {Closer::Esc, Closer::Cancel}) {
    AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
      Activate(dialog);
      QTest::keyClicks(dialog.descriptionEdit, QStringLiteral(" changed"));
      // The change covers both pages, so that cancelling has to undo the notes as well as the box
      // on the first page.
      dialog.entryPages->setCurrentWidget(dialog.notesPage);
      QTest::keyClicks(dialog.notesMemo, QStringLiteral("note"));
      CloseWith(dialog, closer);
    });
    commands->MenuProperties();
    EXPECT_EQ(Current(doc.passwordEntries), "Bank");
    EXPECT_EQ(doc.passwordEntries.FieldByName("Notes").AsString(), "");
    // Restoring the texts is not enough: a cancelled edit must not leave an entry in the change
    // log either.
    EXPECT_EQ(doc.passwordEntries.ChangeCount(), 0);
  }
}

TEST_F(PropDialogs, BoxesShowTheRowInClearAndHoldWhatFormat2Holds) {
  AddBank();
  settings.ShowPasswords = true;  // else the password is masked (below)
  AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Password Item Properties"));
    EXPECT_EQ(dialog.passwordEdit->text(), QStringLiteral("secret"));
    EXPECT_EQ(dialog.passwordEdit->echoMode(), QLineEdit::Normal);
    // No box stops at the widths of the older formats: they hold what format 2 holds, in bytes.
    for (QLineEdit* box :
         {static_cast<QLineEdit*>(dialog.descriptionEdit), static_cast<QLineEdit*>(dialog.customerIdEdit),
          static_cast<QLineEdit*>(dialog.urlEdit), static_cast<QLineEdit*>(dialog.passwordEdit)}) {
      // The limit sits in the box's validator and counts UTF-8 bytes. The cast gives null when a
      // box has no validator or one of another class.
      const auto* limit = qobject_cast<const Utf8ByteLimit*>(box->validator());
      ASSERT_NE(limit, nullptr) << box->objectName().toStdString();
      EXPECT_EQ(limit->MaxBytes(), kMaxLineTextBytes);
    }
    // The field's integer value is the day number. Formatting it with DateText keeps the check
    // independent of the system's date form.
    EXPECT_EQ(dialog.lastAccessedEdit->text(),
              DateText(doc.passwordEntries.FieldByName("LastAccessed").AsInteger()));
    dialog.accept();
  });
  commands->MenuProperties();
}

TEST_F(PropDialogs, NotesKeepTheirLineEnds) {
  AddBank();
  AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
    Activate(dialog);
    dialog.entryPages->setCurrentWidget(dialog.notesPage);
    dialog.notesMemo->setFocus();
    QTest::keyClicks(dialog.notesMemo, QStringLiteral("one"));
    // Return in the notes must start a new line and not press the dialog's OK button.
    QTest::keyClick(dialog.notesMemo, Qt::Key_Return);
    QTest::keyClicks(dialog.notesMemo, QStringLiteral("two"));
    dialog.okButton->click();
  });
  commands->MenuProperties();
  // The single Return is stored as CR LF, so the field holds 3 + 2 + 3 = 8 bytes.
  EXPECT_EQ(doc.passwordEntries.FieldByName("Notes").AsString(), "one\r\ntwo");
}

TEST_F(PropDialogs, EachOpeningStartsOnGeneralWithTheFocusOnDescription) {
  AddBank();
  for (int opening = 0; opening < 2; ++opening) {
    AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
      Activate(dialog);
      EXPECT_EQ(dialog.entryPages->currentWidget(), dialog.generalPage);
      EXPECT_EQ(Focused(), dialog.descriptionEdit);
      // Closing on the notes page gives the second opening something to reset; with a remembered
      // page it would not start on General.
      dialog.entryPages->setCurrentWidget(dialog.notesPage);
      dialog.okButton->click();
    });
    commands->MenuProperties();
  }
}

TEST_F(PropDialogs, UpAndDownMoveBetweenTheBoxesAndWrapAround) {
  AddBank();
  AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
    Activate(dialog);
    const std::vector<QWidget*> order{dialog.descriptionEdit, dialog.accountEdit,     dialog.passwordEdit,
                                      dialog.urlEdit,         dialog.user1Edit,       dialog.user2Edit,
                                      dialog.customerIdEdit,  dialog.lastAccessedEdit};
    // Down from each box, the last back to the first (passing over the "..." button).
    for (std::size_t i = 0; i < order.size(); ++i) {
      // The key goes to whatever has the focus now, not to order[i], so the loop follows the real
      // path and a wrong move shows at once.
      QTest::keyClick(Focused(), Qt::Key_Down);
      // With eight boxes, i = 7 gives (7 + 1) % 8 = 0, the step from the last box back to the
      // first.
      EXPECT_EQ(Focused(), order[(i + 1) % order.size()]) << "Down from " << i;
    }
    // The first loop ended on order[0], so the first Up, with i = 8, must wrap to order[7].
    // Counting down to 1 and using i - 1 keeps the unsigned index from passing below zero.
    for (std::size_t i = order.size(); i > 0; --i) {
      QTest::keyClick(Focused(), Qt::Key_Up);
      EXPECT_EQ(Focused(), order[i - 1]) << "Up to " << i - 1;
    }
    dialog.okButton->click();
  });
  commands->MenuProperties();

  AnswerWith<CardEntryDialog>([&](CardEntryDialog& dialog) {
    Activate(dialog);
    for (QWidget* next :
         {dialog.cardNumberEdit, dialog.expirationDateEdit, dialog.pinEdit, dialog.customerServiceEdit}) {
      QTest::keyClick(Focused(), Qt::Key_Down);
      EXPECT_EQ(Focused(), next);
    }
    // The four Downs end on the customer service box, so one Up leads back to the PIN box.
    QTest::keyClick(Focused(), Qt::Key_Up);
    EXPECT_EQ(Focused(), dialog.pinEdit);
    // Rejecting drops the record that the command had begun, which is why the card table is still
    // empty afterwards.
    dialog.reject();
  });
  commands->MenuNewCreditCardEntry();
  EXPECT_TRUE(doc.cardEntries.IsEmpty());
}

// The password and PIN boxes follow Show Passwords at each showing; while it is off, the eye button
// beside the box shows its text only while it is held down, by the mouse or by Space.
TEST_F(PropDialogs, PasswordAndPinBoxesAreMaskedUnlessShownAndTheEyeShowsOneWhileHeld) {
  AddBank();
  AddRow(doc.cardEntries, {{"Description", "Visa"}, {"Number", "4111 1111 1111 1111"}, {"Pin", "8072"}});
  doc.cardEntries.MergeChangeLog();
  // Holds how to open a dialog and how to find its masked box, so one loop body can test both
  // kinds. The casts in box are unchecked and rely on open having shown the matching dialog.
  struct Box {
    const char* name;
    std::function<void()> open;
    std::function<FieldEdit*(EntryDialog&)> box;
    QString text;
  };
  // The current tab decides which table MenuProperties works on: index 0 opens the password entry
  // and index 1 the card entry.
  const Box boxes[] = {
      {"password", [&] { window->tabBar->setCurrentIndex(0), commands->MenuProperties(); },
       [](EntryDialog& d) { return static_cast<PasswordEntryDialog&>(d).passwordEdit; },
       QStringLiteral("secret")},
      {"PIN", [&] { window->tabBar->setCurrentIndex(1), commands->MenuProperties(); },
       [](EntryDialog& d) { return static_cast<CardEntryDialog&>(d).pinEdit; }, QStringLiteral("8072")},
  };
  for (const Box& b : boxes) {
    for (const bool show : {false, true}) {
      SCOPED_TRACE(std::string(b.name) + (show ? ", shown" : ", masked"));
      settings.ShowPasswords = show;
      prompts.AnswerDialog([&](QDialog& shown) {
        auto& dialog = static_cast<EntryDialog&>(shown);
        FieldEdit* box = b.box(dialog);
        auto* eye = box->findChild<QToolButton*>();
        EXPECT_EQ(box->text(), b.text);
        // text() gives the value even when it is masked, while displayText() gives what is drawn,
        // so the two are equal exactly when the box is shown in clear.
        EXPECT_EQ(box->displayText() == b.text, show);
        EXPECT_NE(eye, nullptr);
        // An ASSERT cannot be used here because it returns void and this script returns a value.
        // The int() makes both returns the same type, as the lambda's deduced return type needs.
        if (!eye) return int(QDialog::Rejected);
        EXPECT_EQ(eye->isVisible(), !show);
        if (!show) {
          // Press and release are sent apart, so that the box can be read while the button is
          // still down.
          QTest::mousePress(eye, Qt::LeftButton);
          EXPECT_EQ(box->displayText(), b.text) << "held";
          QTest::mouseRelease(eye, Qt::LeftButton);
          EXPECT_NE(box->displayText(), b.text) << "let go";
          eye->setFocus(Qt::TabFocusReason);
          QTest::keyPress(eye, Qt::Key_Space);
          EXPECT_EQ(box->displayText(), b.text) << "Space held";
          QTest::keyRelease(eye, Qt::Key_Space);
          EXPECT_NE(box->displayText(), b.text) << "Space let go";
        }
        dialog.reject();
        return dialog.result();
      });
      b.open();
    }
  }
}

// One opening goes through both refusals and then a valid date, which shows that a refused text
// does not keep the dialog from being used further.
TEST_F(PropDialogs, DateBoxTakesTheShortDateFormAndRefusesOtherText) {
  AddBank();
  // Built with DateText, so the typed date is valid in whatever short form the system running the
  // test has.
  const QString valid = DateText(DayNumberFromDate(2025, 11, 30));
  AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
    Activate(dialog);
    dialog.lastAccessedEdit->setFocus();
    dialog.lastAccessedEdit->selectAll();
    QTest::keyClicks(dialog.lastAccessedEdit, QStringLiteral("31.02.x"));

    // Leaving the box refuses the text and puts the focus back.
    prompts.AnswerMessage(MsgResult::OK);
    // Down would move to the next box, and leaving the date box is what makes it check its text.
    QTest::keyClick(dialog.lastAccessedEdit, Qt::Key_Down);
    // Lets events posted during the refusal run, so the focus is read after it has settled.
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.Last().icon, MsgIcon::Error);
    EXPECT_EQ(prompts.Last().text, QStringLiteral("'31.02.x' is not a valid date"));
    EXPECT_EQ(Focused(), dialog.lastAccessedEdit);

    // So does OK, and the dialog stays open with the row unposted.
    prompts.AnswerMessage(MsgResult::OK);
    dialog.okButton->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(doc.passwordEntries.State(), dsEdit);
    // Asked() lists the dialog as well as the messages, so only messages are counted: one for
    // leaving the box and one for OK. A third would mean that one refusal was reported twice.
    EXPECT_EQ(std::count_if(prompts.Asked().begin(), prompts.Asked().end(),
                            [](const AskedQuestion& q) { return q.kind == AskedQuestion::Message; }),
              2);

    dialog.lastAccessedEdit->selectAll();
    QTest::keyClicks(dialog.lastAccessedEdit, valid);
    dialog.okButton->click();
    EXPECT_FALSE(dialog.isVisible());
  });
  commands->MenuProperties();
  // The field gives the date as year-month-day, whatever form was typed into the box.
  EXPECT_EQ(doc.passwordEntries.FieldByName("LastAccessed").AsString(), "2025-11-30");
}

// The list and the dialog write a date the same way, the system's short date form with the year
// in four digits, whatever the system's language.
TEST_F(PropDialogs, ListAndDialogShowADateTheSameWay) {
  AddBank();
  // A default-constructed QLocale is the current default. It is kept because setDefault changes
  // the whole process and would reach the tests that follow.
  const QLocale before;
  for (const QLocale::Language language : {QLocale::English, QLocale::German, QLocale::French, QLocale::C}) {
    QLocale::setDefault(QLocale(language));
    SCOPED_TRACE(QLocale().name().toStdString());
    // Read again for each language, so the grid has to format the date when asked and cannot reuse
    // a text made under the previous one.
    const QString listed = window->passwordGrid->CellText(0, 3);
    EXPECT_EQ(window->passwordGrid->Column(3).FieldName, "LastAccessed");
    EXPECT_TRUE(listed.contains(QStringLiteral("2024"))) << listed.toStdString();
    // This is the form the row was given in; seeing it in the list would mean the date was not
    // formatted at all.
    EXPECT_NE(listed, QStringLiteral("2024-03-05"));
    AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
      EXPECT_EQ(dialog.lastAccessedEdit->text(), listed);
      dialog.reject();
    });
    commands->MenuProperties();
  }
  QLocale::setDefault(before);
}

// A value wider than its box shows from its start, in the box that has the focus (its text
// selected) and in the others, also after Down moved the focus into a box.
TEST_F(PropDialogs, LongValuesShowTheirStart) {
  const std::string longText(60, 'W');
  // Each value keeps a recognisable start and is filled up with wide letters: 5 + 55 = 60
  // characters, 7 + 53 = 60, and 8 + 112 = 120 for the URL.
  AddRow(doc.passwordEntries, {{"Description", "Start" + longText.substr(5)},
                               {"Account", "Account" + longText.substr(7)},
                               {"URL", "https://" + std::string(112, 'w')}});
  doc.passwordEntries.First();
  const auto startShown = [](QLineEdit* box) {
    box->grab();  // lays the text out as it is drawn
    // The point lies just inside the left edge. Character position 0 is found there only if the
    // text is not scrolled; a box showing its end would give a higher position.
    return box->cursorPositionAt(QPoint(4, box->height() / 2)) == 0;
  };
  AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
    Activate(dialog);
    ASSERT_EQ(Focused(), dialog.descriptionEdit);
    for (QLineEdit* box : {dialog.descriptionEdit, dialog.accountEdit, dialog.urlEdit})
      EXPECT_TRUE(startShown(box)) << box->objectName().toStdString();
    QTest::keyClick(Focused(), Qt::Key_Down);
    ASSERT_EQ(Focused(), dialog.accountEdit);
    EXPECT_TRUE(startShown(dialog.accountEdit)) << "after Down";
    dialog.reject();
  });
  commands->MenuProperties();
}

// A box stops at its field's width; the tip under it names the limit as the typing reaches it,
// and again for each key or paste the full box cannot take.
// Each text box takes a long value whole, to the last byte format 2 holds, and says its limit at
// the key or paste that would pass it; a text the older formats would have cut is kept whole.
TEST_F(PropDialogs, BoxesTakeTextsWholeAndSayTheirLimitPastIt) {
  // Waits up to two seconds, as a tip need not appear at once, and compares the text so that
  // another tip does not count.
  const auto tipShown = [](const QString& text) {
    return QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == text; }, 2000);
  };
  // An earlier tip must be gone before the next step, or tipShown would accept the old one as the
  // answer to a new key or paste.
  const auto tipGone = [] { return QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000); };
  const QString hint = QStringLiteral("This box holds at most 4,096 bytes of UTF-8 text.");
  // 4,094 letters of one byte and one of two bytes. That is 4,095 characters, so a box that
  // counted characters would wrongly have room for one more.
  const QString full = QString(kMaxLineTextBytes - 2, u'x') + QStringLiteral("\u00E9");  // 4,096 bytes
  // Fills the box by paste, tries one more key, then tries a paste that is too long into the
  // emptied box. It leaves the box empty, as that last paste must be refused whole.
  const auto check = [&](const char* name, QLineEdit* box) {
    SCOPED_TRACE(name);
    box->setFocus(Qt::TabFocusReason);
    box->clear();
    QToolTip::hideText();
    ASSERT_TRUE(tipGone());
    QApplication::clipboard()->setText(full);
    QTest::keySequence(box, QKeySequence::Paste);
    EXPECT_EQ(box->text(), full) << "the last byte fits";
    EXPECT_FALSE(QToolTip::isVisible());
    // One more byte would make 4,097, so the text must stay as it is.
    QTest::keyClick(box, Qt::Key_Y);
    EXPECT_EQ(box->text(), full);
    EXPECT_TRUE(tipShown(hint)) << "a key the full box cannot take";
    box->clear();
    QToolTip::hideText();
    ASSERT_TRUE(tipGone());
    // 4,096 + 2 = 4,098 bytes. The box is empty, so a paste that was cut to fit would show up as
    // text.
    QApplication::clipboard()->setText(full + QStringLiteral("\u00E9"));
    QTest::keySequence(box, QKeySequence::Paste);
    EXPECT_EQ(box->text(), QString()) << "a paste past the limit is refused, not cut";
    EXPECT_TRUE(tipShown(hint)) << "a paste";
  };

  AnswerWith<CardEntryDialog>([&](CardEntryDialog& dialog) {
    Activate(dialog);
    check("Customer Service Phone", dialog.customerServiceEdit);
    check("Card #", dialog.cardNumberEdit);
    check("PIN #", dialog.pinEdit);
    // A phone number longer than the older formats' 15 characters is kept whole.
    dialog.customerServiceEdit->clear();
    // 24 characters, typed key by key and read back from the posted row.
    QTest::keyClicks(dialog.customerServiceEdit, QStringLiteral("+44 20 7946 0958 ext. 12"));
    dialog.okButton->click();
  });
  commands->MenuNewCreditCardEntry();
  EXPECT_EQ(doc.cardEntries.FieldByName("CustSvcPhone").AsString(), "+44 20 7946 0958 ext. 12");

  AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
    Activate(dialog);
    check("Password", dialog.passwordEdit);
    check("User 3", dialog.customerIdEdit);
    dialog.reject();
  });
  commands->MenuProperties();
}

TEST_F(PropDialogs, GeneratorButtonFillsThePasswordOnlyOnOK) {
  AddBank();
  AnswerWith<PasswordEntryDialog>([&](PasswordEntryDialog& dialog) {
    Activate(dialog);
    EXPECT_EQ(dialog.generatePasswordButton->toolTip(), QStringLiteral("Generate a new password"));
    // The generator opens inside this script, so its answer is queued here, just before the click
    // that needs it.
    AnswerWith<PasswordGeneratorDialog>([](PasswordGeneratorDialog& generator) { generator.reject(); });
    dialog.generatePasswordButton->click();
    EXPECT_EQ(dialog.passwordEdit->text(), QStringLiteral("secret"));
    // The focus returns to the password box even when the generator was cancelled.
    EXPECT_EQ(Focused(), dialog.passwordEdit);

    AnswerWith<PasswordGeneratorDialog>([](PasswordGeneratorDialog& generator) {
      // A fixed text takes the place of a generated one, so the result can be compared exactly.
      generator.passwordEdit->setText(QStringLiteral("Gen3rated!"));
      generator.done(QDialog::Accepted);
    });
    dialog.generatePasswordButton->click();
    EXPECT_EQ(dialog.passwordEdit->text(), QStringLiteral("Gen3rated!"));
    EXPECT_EQ(Focused(), dialog.passwordEdit);
    // Accepting the generator filled the box; the row's field is checked after this OK has closed
    // the entry dialog.
    dialog.okButton->click();
  });
  commands->MenuProperties();
  EXPECT_EQ(doc.passwordEntries.FieldByName("Password").AsString(), "Gen3rated!");
}

}  // namespace
}  // namespace kelvane::test
