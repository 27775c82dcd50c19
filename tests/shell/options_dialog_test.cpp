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

class OptionsDialogTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeApplicationForms(); }

  // Opens the options as the main window's Edit menu does; the action answers the shown dialog.
  void Open(std::function<void(OptionsDialog&)> action) {
    prompts_.AnswerDialog([action](QDialog& d) {
      auto& options = static_cast<OptionsDialog&>(d);
      action(options);
      return options.result();
    });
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
    EXPECT_EQ(f.btnOK->text(), "OK");
    EXPECT_EQ(f.btnCancel->text(), "Cancel");
    EXPECT_EQ(f.ckbStayOnTop->text(), "Stay On Top");
    EXPECT_EQ(f.ckbShowPasswords->text(), "Show Passwords");
    EXPECT_EQ(f.ckbShowOnlyUnassigned->text(), "Show Only Unassigned Items at Top Level");
    EXPECT_EQ(f.ckbCompatibleVaults->text(), "Keep vaults readable by older versions");
    EXPECT_TRUE(f.btnCancel->isDefault());
    EXPECT_FALSE(f.btnOK->isDefault());

    const QList<QWidget*> order = {f.btnOK, f.btnCancel, f.ckbStayOnTop, f.ckbShowPasswords,
                                   f.ckbShowOnlyUnassigned, f.ckbCompatibleVaults};
    for (int i = 0; i + 1 < order.size(); ++i)
      EXPECT_EQ(order[i]->nextInFocusChain(), order[i + 1]) << i;

    // Buttons in a column at the right, OK first; the boxes stacked at the left; nothing clipped.
    EXPECT_LT(f.ckbShowOnlyUnassigned->geometry().right(), f.btnOK->geometry().left());
    EXPECT_LT(f.btnOK->geometry().bottom(), f.btnCancel->geometry().top());
    EXPECT_LT(f.ckbStayOnTop->geometry().bottom(), f.ckbShowPasswords->geometry().top());
    EXPECT_LT(f.ckbShowPasswords->geometry().bottom(), f.ckbShowOnlyUnassigned->geometry().top());
    EXPECT_LT(f.ckbShowOnlyUnassigned->geometry().bottom(), f.ckbCompatibleVaults->geometry().top());
    EXPECT_LT(f.ckbCompatibleVaults->geometry().right(), f.btnOK->geometry().left());
    for (QWidget* w : order) {
      EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
      EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
    }
    EXPECT_GE(f.btnOK->width(), 75);
    EXPECT_GE(f.btnOK->height(), 25);
    EXPECT_GE(f.width(), 425);
    EXPECT_GE(f.height(), 97);
    f.reject();
  });
}

TEST_F(OptionsDialogTest, OkStoresTheBoxesAndAppliesStayOnTopAtOnce) {
  settings_.StayOnTop = true;
  Open([](OptionsDialog& f) {
    EXPECT_TRUE(f.ckbStayOnTop->isChecked());
    EXPECT_FALSE(f.ckbShowPasswords->isChecked());
    EXPECT_FALSE(f.ckbShowOnlyUnassigned->isChecked());
    EXPECT_FALSE(f.ckbCompatibleVaults->isChecked());
    f.ckbStayOnTop->setChecked(false);
    f.ckbShowPasswords->setChecked(true);
    f.ckbShowOnlyUnassigned->setChecked(true);
    f.ckbCompatibleVaults->setChecked(true);
    f.btnOK->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
  });
  EXPECT_FALSE(settings_.StayOnTop);
  EXPECT_TRUE(settings_.ShowPasswords);
  EXPECT_TRUE(settings_.ShowOnlyUnassigned);
  EXPECT_TRUE(settings_.CompatibleVaults);
  EXPECT_EQ(applied_, std::vector<bool>{false});

  // Unchanged, OK still applies the choice.
  Open([](OptionsDialog& f) { f.btnOK->click(); });
  EXPECT_EQ(applied_, (std::vector<bool>{false, false}));
}

TEST_F(OptionsDialogTest, ClipboardAndLockCountsAreStoredByOkOnlyAndZeroReadsNever) {
  settings_.ClipboardClearSeconds = 10;
  settings_.LockAfterIdleMinutes = 3;
  Open([](OptionsDialog& f) {
    EXPECT_EQ(f.spnClipboardClearSeconds->value(), 10);
    EXPECT_EQ(f.spnLockAfterIdleMinutes->value(), 3);
    EXPECT_EQ(f.spnLockAfterSystemIdleMinutes->text(), "Never");
    EXPECT_TRUE(f.ckbLockOnScreenLock->isChecked());
    // The new rows come after the designed ones, in the column at the left of the buttons.
    EXPECT_EQ(f.ckbCompatibleVaults->nextInFocusChain(), f.spnClipboardClearSeconds);
    // Under the switch that keeps vaults compatible, what that costs is said where it is chosen.
    EXPECT_TRUE(f.lblCompatibleVaultsWarning->isVisible());
    EXPECT_EQ(f.lblCompatibleVaultsWarning->text(),
              "In such a vault the master password itself can be read from the file: never use one there "
              "that you use anywhere else.");
    EXPECT_LT(f.ckbCompatibleVaults->geometry().bottom(), f.lblCompatibleVaultsWarning->geometry().top());
    EXPECT_LT(f.lblCompatibleVaultsWarning->geometry().bottom(), f.spnClipboardClearSeconds->geometry().top());
    EXPECT_LT(f.lblCompatibleVaultsWarning->geometry().right(), f.btnOK->geometry().left());
    EXPECT_GE(f.lblCompatibleVaultsWarning->height(),
              f.lblCompatibleVaultsWarning->heightForWidth(f.lblCompatibleVaultsWarning->width()))
        << "not clipped";
    EXPECT_LT(f.ckbCompatibleVaults->geometry().bottom(), f.spnClipboardClearSeconds->geometry().top());
    EXPECT_LT(f.spnClipboardClearSeconds->geometry().right(), f.btnOK->geometry().left());
    f.spnClipboardClearSeconds->setValue(0);
    f.spnLockAfterSystemIdleMinutes->setValue(15);
    f.ckbLockOnScreenLock->setChecked(false);
    f.btnCancel->click();
  });
  EXPECT_EQ(settings_.ClipboardClearSeconds, 10);
  EXPECT_EQ(settings_.LockAfterSystemIdleMinutes, 0);
  EXPECT_TRUE(settings_.LockOnScreenLock);

  Open([](OptionsDialog& f) {
    EXPECT_EQ(f.spnClipboardClearSeconds->value(), 10);  // the cancelled change is gone
    f.spnClipboardClearSeconds->setValue(0);
    EXPECT_EQ(f.spnClipboardClearSeconds->text(), "Never");
    f.spnLockAfterIdleMinutes->setValue(0);
    f.spnLockAfterSystemIdleMinutes->setValue(15);
    f.ckbLockOnScreenLock->setChecked(false);
    f.btnOK->click();
  });
  EXPECT_EQ(settings_.ClipboardClearSeconds, 0);
  EXPECT_EQ(settings_.LockAfterIdleMinutes, 0);
  EXPECT_EQ(settings_.LockAfterSystemIdleMinutes, 15);
  EXPECT_FALSE(settings_.LockOnScreenLock);
}

TEST_F(OptionsDialogTest, CancelAndEscapeKeepTheSettingsAndTheNextShowingStartsFromThem) {
  settings_.ShowPasswords = true;
  Open([](OptionsDialog& f) {
    f.ckbShowPasswords->setChecked(false);
    f.ckbStayOnTop->setChecked(true);
    f.btnCancel->click();
    EXPECT_EQ(f.result(), QDialog::Rejected);
  });
  Open([](OptionsDialog& f) {
    EXPECT_TRUE(f.ckbShowPasswords->isChecked());
    EXPECT_FALSE(f.ckbStayOnTop->isChecked());
    f.ckbShowOnlyUnassigned->setChecked(true);
    f.ckbCompatibleVaults->setChecked(true);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&f, &escape);
    EXPECT_EQ(f.result(), QDialog::Rejected);
  });
  EXPECT_TRUE(settings_.ShowPasswords);
  EXPECT_FALSE(settings_.StayOnTop);
  EXPECT_FALSE(settings_.ShowOnlyUnassigned);
  EXPECT_FALSE(settings_.CompatibleVaults);
  EXPECT_TRUE(applied_.empty());
  EXPECT_EQ(prompts_.Asked().size(), 2u);
}

TEST_F(OptionsDialogTest, TheDialogBelongsToTheMainForm) {
  auto* tray = new QWidget;
  AdoptForm(tray);
  Open([tray](OptionsDialog& f) {
    EXPECT_EQ(f.parentWidget(), tray);
    EXPECT_TRUE(f.isWindow());
    f.reject();
  });
}

}  // namespace
}  // namespace kelvane
