/*
 * Drives the options dialog on a Settings object and checks its layout, what OK stores and what
 * Cancel and Escape leave alone. Open() queues an action as the scripted answer and then shows the
 * dialog; the action works on the widgets while the dialog is up and ends it by accepting or
 * rejecting. Checks inside an action therefore look at the widgets, and checks after Open() at the
 * stored settings. Whenever the dialog applies Stay On Top, a callback adds the value it finds in
 * the settings to applied_.
 */
#include "shell/options_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "scripted_prompts.h"
#include "shell/settings.h"
#include "shell/show_form.h"

namespace kelvane {
namespace {

// All showings within one test share settings_, so a second Open() starts from whatever the first
// one stored or left alone.
class OptionsDialogTest : public ::testing::Test {
 protected:
  // gtest calls this before the members are destroyed. A form that still holds the callback from
  // Open(), or a reference to settings_, must not outlive them.
  void TearDown() override { FreeApplicationForms(); }

  // Opens the options as the main window's Edit menu does; the action answers the shown dialog.
  void Open(std::function<void(OptionsDialog&)> action) {
    // Has to be queued before ShowForm, which shows the dialog and returns after it has been
    // answered.
    prompts_.AnswerDialog([action](QDialog& d) {
      // The cast is unchecked and relies on the options being the next dialog shown; a test that
      // opens another one first would break it.
      auto& options = static_cast<OptionsDialog&>(d);
      action(options);
      // Passes on the result that the action's own click or key produced, so the scripted answer
      // cannot differ from what the dialog decided.
      return options.result();
    });
    // The callback reads StayOnTop at the moment it is called. If the dialog applied before it
    // stored, applied_ would show the old value.
    ShowForm<OptionsDialog>(
        true, [this](OptionsDialog& f) { f.SetApplyStayOnTop([this] { applied_.push_back(settings_.StayOnTop); }); },
        settings_);
  }

  test::ScriptedPrompts prompts_;
  Settings settings_;
  std::vector<bool> applied_;  // StayOnTop as the main window saw it at each apply
};

TEST_F(OptionsDialogTest, ShowsTheDesignedTextsButtonsAndTabOrder) {
  Open([](OptionsDialog& f) {
    EXPECT_EQ(f.windowTitle(), "Options");
    EXPECT_EQ(f.okButton->text(), "OK");
    EXPECT_EQ(f.cancelButton->text(), "Cancel");
    EXPECT_EQ(f.stayOnTopCheckBox->text(), "Stay On Top");
    EXPECT_EQ(f.showPasswordsCheckBox->text(), "Show Passwords");
    EXPECT_EQ(f.showOnlyUnassignedCheckBox->text(), "Show Only Unassigned Items at Top Level");
    EXPECT_EQ(f.compatibleVaultsCheckBox->text(), "Keep vaults readable by older versions");
    EXPECT_TRUE(f.cancelButton->isDefault());
    EXPECT_FALSE(f.okButton->isDefault());

    // Each widget must follow the one before it directly in the focus chain, so anything inserted
    // between them fails the loop. What comes after the last one is checked in the test of the
    // clipboard and lock counts.
    const QList<QWidget*> order = {f.okButton,
                                   f.cancelButton,
                                   f.stayOnTopCheckBox,
                                   f.showPasswordsCheckBox,
                                   f.showOnlyUnassignedCheckBox,
                                   f.compatibleVaultsCheckBox};
    for (int i = 0; i + 1 < order.size(); ++i)
      EXPECT_EQ(order[i]->nextInFocusChain(), order[i + 1]) << i;

    // Buttons in a column at the right, OK first; the boxes stacked at the left; nothing clipped.
    EXPECT_LT(f.showOnlyUnassignedCheckBox->geometry().right(), f.okButton->geometry().left());
    // geometry() is relative to the parent widget, so these comparisons mean something only while
    // the widgets share one parent.
    EXPECT_LT(f.okButton->geometry().bottom(), f.cancelButton->geometry().top());
    EXPECT_LT(f.stayOnTopCheckBox->geometry().bottom(), f.showPasswordsCheckBox->geometry().top());
    EXPECT_LT(f.showPasswordsCheckBox->geometry().bottom(), f.showOnlyUnassignedCheckBox->geometry().top());
    EXPECT_LT(f.showOnlyUnassignedCheckBox->geometry().bottom(),
              f.compatibleVaultsCheckBox->geometry().top());
    EXPECT_LT(f.compatibleVaultsCheckBox->geometry().right(), f.okButton->geometry().left());
    for (QWidget* w : order) {
      // A widget at least as large as its size hint has room for its text in whatever font and
      // style the test runs with.
      EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
      EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
    }
    // Lower bounds rather than exact sizes, so a larger font may widen the dialog.
    EXPECT_GE(f.okButton->width(), 75);
    EXPECT_GE(f.okButton->height(), 25);
    EXPECT_GE(f.width(), 425);
    EXPECT_GE(f.height(), 97);
    f.reject();
  });
}

TEST_F(OptionsDialogTest, OkStoresTheBoxesAndAppliesStayOnTopAtOnce) {
  // Set against the three boxes expected to be clear, which shows that the boxes are filled from
  // the settings.
  settings_.StayOnTop = true;
  Open([](OptionsDialog& f) {
    EXPECT_TRUE(f.stayOnTopCheckBox->isChecked());
    EXPECT_FALSE(f.showPasswordsCheckBox->isChecked());
    EXPECT_FALSE(f.showOnlyUnassignedCheckBox->isChecked());
    EXPECT_FALSE(f.compatibleVaultsCheckBox->isChecked());
    f.stayOnTopCheckBox->setChecked(false);
    f.showPasswordsCheckBox->setChecked(true);
    f.showOnlyUnassignedCheckBox->setChecked(true);
    f.compatibleVaultsCheckBox->setChecked(true);
    f.okButton->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
  });
  EXPECT_FALSE(settings_.StayOnTop);
  EXPECT_TRUE(settings_.ShowPasswords);
  EXPECT_TRUE(settings_.ShowOnlyUnassigned);
  EXPECT_TRUE(settings_.CompatibleVaults);
  // One apply, and it saw false: the new value was stored before the callback ran, otherwise the
  // old true would be here.
  EXPECT_EQ(applied_, std::vector<bool>{false});

  // Unchanged, OK still applies the choice.
  Open([](OptionsDialog& f) { f.okButton->click(); });
  EXPECT_EQ(applied_, (std::vector<bool>{false, false}));
}

TEST_F(OptionsDialogTest, ClipboardAndLockCountsAreStoredByOkOnlyAndZeroReadsNever) {
  settings_.ClipboardClearSeconds = 10;
  settings_.LockAfterIdleMinutes = 3;
  Open([](OptionsDialog& f) {
    EXPECT_EQ(f.clipboardClearSecondsSpinBox->value(), 10);
    EXPECT_EQ(f.lockAfterIdleMinutesSpinBox->value(), 3);
    // This count was not set above and is 0 by default, which the box shows as a word instead of a
    // number.
    EXPECT_EQ(f.lockAfterSystemIdleMinutesSpinBox->text(), "Never");
    EXPECT_TRUE(f.lockOnScreenLockCheckBox->isChecked());
    // The new rows come after the designed ones, in the column at the left of the buttons.
    EXPECT_EQ(f.compatibleVaultsCheckBox->nextInFocusChain(), f.clipboardClearSecondsSpinBox);
    // Under the switch that keeps vaults compatible, what that costs is said where it is chosen.
    EXPECT_TRUE(f.compatibleVaultsWarningLabel->isVisible());
    EXPECT_EQ(f.compatibleVaultsWarningLabel->text(),
              "In such a vault the master password itself can be read from the file: never use one there "
              "that you use anywhere else.");
    EXPECT_LT(f.compatibleVaultsCheckBox->geometry().bottom(),
              f.compatibleVaultsWarningLabel->geometry().top());
    EXPECT_LT(f.compatibleVaultsWarningLabel->geometry().bottom(),
              f.clipboardClearSecondsSpinBox->geometry().top());
    EXPECT_LT(f.compatibleVaultsWarningLabel->geometry().right(), f.okButton->geometry().left());
    // The text wraps, so the height it needs depends on the width. It is worked out for the width
    // the label really got.
    EXPECT_GE(f.compatibleVaultsWarningLabel->height(),
              f.compatibleVaultsWarningLabel->heightForWidth(f.compatibleVaultsWarningLabel->width()))
        << "not clipped";
    EXPECT_LT(f.compatibleVaultsCheckBox->geometry().bottom(),
              f.clipboardClearSecondsSpinBox->geometry().top());
    EXPECT_LT(f.clipboardClearSecondsSpinBox->geometry().right(), f.okButton->geometry().left());
    // Three changes that the Cancel below has to discard: the settings checked afterwards must
    // still read 10, 0 and true.
    f.clipboardClearSecondsSpinBox->setValue(0);
    f.lockAfterSystemIdleMinutesSpinBox->setValue(15);
    f.lockOnScreenLockCheckBox->setChecked(false);
    f.cancelButton->click();
  });
  EXPECT_EQ(settings_.ClipboardClearSeconds, 10);
  EXPECT_EQ(settings_.LockAfterSystemIdleMinutes, 0);
  EXPECT_TRUE(settings_.LockOnScreenLock);

  Open([](OptionsDialog& f) {
    EXPECT_EQ(f.clipboardClearSecondsSpinBox->value(), 10);  // the cancelled change is gone
    f.clipboardClearSecondsSpinBox->setValue(0);
    EXPECT_EQ(f.clipboardClearSecondsSpinBox->text(), "Never");
    f.lockAfterIdleMinutesSpinBox->setValue(0);
    f.lockAfterSystemIdleMinutesSpinBox->setValue(15);
    f.lockOnScreenLockCheckBox->setChecked(false);
    f.okButton->click();
  });
  // "Never" is only the way the box shows it; what gets stored is the plain number 0.
  EXPECT_EQ(settings_.ClipboardClearSeconds, 0);
  EXPECT_EQ(settings_.LockAfterIdleMinutes, 0);
  EXPECT_EQ(settings_.LockAfterSystemIdleMinutes, 15);
  EXPECT_FALSE(settings_.LockOnScreenLock);
}

TEST_F(OptionsDialogTest, CancelAndEscapeKeepTheSettingsAndTheNextShowingStartsFromThem) {
  // Starts as true so that the cancelled change to false would be noticed.
  settings_.ShowPasswords = true;
  Open([](OptionsDialog& f) {
    f.showPasswordsCheckBox->setChecked(false);
    f.stayOnTopCheckBox->setChecked(true);
    f.cancelButton->click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
  });
  Open([](OptionsDialog& f) {
    EXPECT_TRUE(f.showPasswordsCheckBox->isChecked());
    EXPECT_FALSE(f.stayOnTopCheckBox->isChecked());
    f.showOnlyUnassignedCheckBox->setChecked(true);
    f.compatibleVaultsCheckBox->setChecked(true);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the dialog and handled before the call returns, so it needs no keyboard
    // focus and the result can be read on the next line.
    QApplication::sendEvent(&f, &escape);
    EXPECT_EQ(f.result(), QDialog::Rejected);
  });
  EXPECT_TRUE(settings_.ShowPasswords);
  EXPECT_FALSE(settings_.StayOnTop);
  EXPECT_FALSE(settings_.ShowOnlyUnassigned);
  EXPECT_FALSE(settings_.CompatibleVaults);
  // Neither way of cancelling may call the main window back.
  EXPECT_TRUE(applied_.empty());
  // Shows that both dialogs really opened, and so that the checks inside the two actions were run.
  EXPECT_EQ(prompts_.Asked().size(), 2u);
}

TEST_F(OptionsDialogTest, TheDialogBelongsToTheMainForm) {
  auto* tray = new QWidget;
  // Must come before Open(), so that the form is there to become the parent. The test does not
  // delete it but leaves it to TearDown().
  AdoptForm(tray);
  Open([tray](OptionsDialog& f) {
    EXPECT_EQ(f.parentWidget(), tray);
    // Having a parent must not turn the dialog into a part of that form: it stays a window of its
    // own.
    EXPECT_TRUE(f.isWindow());
    f.reject();
  });
}

}  // namespace
}  // namespace kelvane
