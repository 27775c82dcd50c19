// The entry commands of the main window: tab switch, the enabling and hints that follow the focus
// and the tab, delete with its question, copy, undo, and new entries and properties on each tab.
#include <algorithm>
#include <functional>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include "entry_commands_fixture.h"
#include "ui/main/card_entry_dialog.h"
#include "ui/main/field_edit.h"
#include "ui/main/hint.h"
#include "ui/main/password_entry_dialog.h"

namespace kelvane::test {
namespace {

// The captions of the items a user would see, with their "&" key markers kept. Disabled items are
// included, as visibility and enabling are checked separately. The menu must have had its opening
// signal first, because that is when items are shown or hidden for the tab.
QStringList VisibleItems(const QMenu* menu) {
  QStringList shown;
  for (const QAction* item : menu->actions())
    if (item->isVisible() && !item->isSeparator()) shown << item->text();
  return shown;
}

// Adds the rows these tests share. Each helper ends with an empty change log and the first row
// current, so a later change count or undo concerns only what the test itself does.
class EntryCommandFlows : public EntryCommandsTest {
 protected:
  void AddPasswords() {
    AddRow(doc.passwordEntries, {{"Description", "Bank"}, {"Account", "acc-1"}, {"Password", "pw-1"}});
    AddRow(doc.passwordEntries, {{"Description", "Mail"}, {"Account", "acc-2"}, {"Password", "pw-2"}});
    // Turns the added rows into the starting state. Without it the two inserts would count as
    // changes, and Undo would have something to take back before the test changes anything.
    doc.passwordEntries.MergeChangeLog();
    doc.passwordEntries.First();
  }
  void AddCards() {
    AddRow(doc.cardEntries, {{"Description", "Visa"}, {"Number", "4111"}, {"Expiration", "12/30"}});
    doc.cardEntries.MergeChangeLog();
    doc.cardEntries.First();
  }
};

TEST_F(EntryCommandFlows, TabSwitchShowsTheTabsListHeaderAndBrowseButton) {
  // The entry carries a URL, so the browse button has something to open on the password tab; on
  // the card tab it is off.
  AddRow(doc.passwordEntries, {{"Description", "Shop"}, {"URL", "https://shop.example"}});
  window->tabBar->setCurrentIndex(1);
  EXPECT_EQ(window->listPages->currentIndex(), 1);
  EXPECT_EQ(window->listHeader->text(), QStringLiteral(" Credit Cards"));
  EXPECT_EQ(window->focusWidget(), window->cardGrid);
  EXPECT_FALSE(window->browseTool->isEnabled());
  EXPECT_EQ(commands->CurrentItemSource().DataSet(), &doc.cardEntries);

  window->tabBar->setCurrentIndex(0);
  EXPECT_EQ(window->listHeader->text(), QStringLiteral(" Passwords"));
  EXPECT_EQ(window->focusWidget(), window->passwordGrid);
  EXPECT_TRUE(window->browseTool->isEnabled());
}

TEST_F(EntryCommandFlows, HintsAndCopyItemsFollowTheTab) {
  AddPasswords();
  AddCards();
  struct Case {
    int tab;
    QString noun;
    QStringList copyItems;
  };
  for (const Case& c : {Case{0, "password", {"&Account", "&Password"}},
                        Case{1, "credit card", {"Card &Number", "&Expiration Date"}}}) {
    SCOPED_TRACE(c.noun.toStdString());
    window->tabBar->setCurrentIndex(c.tab);
    // The hints follow the focus as well as the tab, so the list of the tab is focused before they
    // are read.
    Focus(commands->CurrentGrid());

    // A hint is the short text, a bar and the long text. The short part is what the tool tip shows
    // and the long part what the status bar shows, as the last two checks of this group confirm.
    EXPECT_EQ(HintOf(window->deleteTool), "Delete|Delete highlighted " + c.noun + " entry");
    EXPECT_EQ(HintOf(window->findTool), "Find|Search the list of " + c.noun + " entries");
    EXPECT_EQ(HintOf(window->printTool), "Print|Print " + c.noun + " list");
    EXPECT_EQ(HintOf(window->propertiesTool), "Properties|Edit the properties of the selected " + c.noun + " entry");
    EXPECT_EQ(window->deleteTool->statusTip(), "Delete highlighted " + c.noun + " entry");
    EXPECT_EQ(window->deleteTool->toolTip(), QStringLiteral("Delete"));

    // Stands in for opening the menu: its items get their hints and enabling from this signal, and
    // nothing pops up.
    emit window->editMenu->aboutToShow();
    EXPECT_EQ(window->undoAction->statusTip(), "Undo last change to " + c.noun + " entry");
    EXPECT_EQ(window->deleteAction->statusTip(), "Delete highlighted " + c.noun + " entry");
    EXPECT_EQ(window->findAction->statusTip(), "Search the list of " + c.noun + " entries");
    EXPECT_EQ(window->propertiesAction->statusTip(), "Edit the properties of the selected " + c.noun + " entry");
    EXPECT_TRUE(window->copyMenu->menuAction()->isEnabled());

    // The same items are offered in two menus, and each one is set up by its own opening signal.
    for (QMenu* menu : {window->copyMenu, window->copyPopup}) {
      emit menu->aboutToShow();
      EXPECT_EQ(VisibleItems(menu), c.copyItems) << menu->objectName().toStdString();
    }
  }
}

TEST_F(EntryCommandFlows, EnablingFollowsTheFocusAndTheRowsShown) {
  // Reads the states afresh on each call, in a fixed order, so one vector comparison covers all
  // five commands.
  const auto enabled = [&] {
    return std::vector<bool>{window->deleteAction->isEnabled(), window->copyTool->isEnabled(),
                             window->propertiesTool->isEnabled(), window->deleteTool->isEnabled(),
                             window->findTool->isEnabled()};
  };
  Focus(window->passwordGrid);
  EXPECT_EQ(enabled(), std::vector<bool>(5, false)) << "an empty list";
  emit window->editMenu->aboutToShow();
  EXPECT_FALSE(window->copyMenu->menuAction()->isEnabled());

  // The focus leaves the list while the rows are added, because focusing a control that already
  // has the focus sends no event and the enabling would not be worked out again.
  Focus(window->categoryTree);
  AddPasswords();
  Focus(window->passwordGrid);
  EXPECT_EQ(enabled(), std::vector<bool>(5, true));

  doc.passwordEntries.Edit();
  doc.passwordEntries.FieldByName("Account").SetAsString("changed");
  doc.passwordEntries.Post();
  // Away and back again for the same reason: the posted change shows in the Undo command once the
  // list regains the focus.
  Focus(window->categoryTree);
  Focus(window->passwordGrid);
  EXPECT_TRUE(window->undoAction->isEnabled());

  Focus(window->categoryTree);
  EXPECT_FALSE(window->propertiesTool->isEnabled());
  EXPECT_FALSE(window->deleteTool->isEnabled());
  EXPECT_FALSE(window->copyTool->isEnabled());
  EXPECT_FALSE(window->undoAction->isEnabled());
}

TEST_F(EntryCommandFlows, DeleteAsksWithTheQuestionSoundAndOnlyYesDeletes) {
  AddPasswords();
  AddCards();
  struct Case {
    int tab;
    ClientDataSet* table;
    QString question;
  };
  for (const Case& c :
       {Case{0, &doc.passwordEntries, "Are you sure you want to delete this password item?"},
        Case{1, &doc.cardEntries, "Are you sure you want to delete this credit card item?"}}) {
    SCOPED_TRACE(c.tab);
    window->tabBar->setCurrentIndex(c.tab);
    Focus(commands->CurrentGrid());
    // Taken anew for each tab, since the prompts and their beep count carry over from the first
    // case to the second.
    const int rows = c.table->RecordCount();
    const int beeps = prompts.Beeps();

    prompts.AnswerMessage(MsgResult::No);
    // The first round goes through the menu action and the second through the tool button, so both
    // ways in are seen to ask before they delete.
    window->deleteAction->trigger();
    EXPECT_EQ(prompts.Last().text, c.question);
    EXPECT_EQ(prompts.Last().icon, MsgIcon::Question);
    EXPECT_EQ(prompts.Last().buttons, MsgButtons::YesNo);
    EXPECT_EQ(prompts.Beeps(), beeps + 1);
    EXPECT_EQ(c.table->RecordCount(), rows);

    prompts.AnswerMessage(MsgResult::Yes);
    window->deleteTool->trigger();
    EXPECT_EQ(c.table->RecordCount(), rows - 1);
    EXPECT_TRUE(doc.IsModified());
  }
}

TEST_F(EntryCommandFlows, DelKeyInTheListDeletesThroughTheListsPopup) {
  AddPasswords();
  Focus(window->passwordGrid);
  // Answered with No, so that the question is proved by the prompt and the beep while both rows
  // stay.
  prompts.AnswerMessage(MsgResult::No);
  QTest::keyClick(window->passwordGrid, Qt::Key_Delete);
  EXPECT_EQ(prompts.Last().text, QStringLiteral("Are you sure you want to delete this password item?"));
  EXPECT_EQ(prompts.Beeps(), 1);
  EXPECT_EQ(doc.passwordEntries.RecordCount(), 2);
}

TEST_F(EntryCommandFlows, DeleteFromAnEmptyListAsksNothing) {
  // No question is asked whose Yes could only fail: Del in the list, or either command run directly.
  Focus(window->passwordGrid);
  QTest::keyClick(window->passwordGrid, Qt::Key_Delete);
  commands->MenuDeletePassword();
  commands->MenuDeleteCreditCard();
  // No answer was queued in this test, and none is needed: the commands return before they ask
  // when the list has no row.
  EXPECT_TRUE(prompts.Asked().empty());
  EXPECT_EQ(prompts.Beeps(), 0);
}

TEST_F(EntryCommandFlows, DeleteOutsideTheListsGoesToTheCategoryDelete) {
  AddPasswords();
  int categoryDeletes = 0;
  // The command is a replaceable function, so a counter takes its place here and shows where the
  // delete was sent without touching a category.
  commands->MenuDeleteCategory = [&] { ++categoryDeletes; };
  Focus(window->categoryTree);
  commands->MenuDelete();
  EXPECT_EQ(categoryDeletes, 1);
  EXPECT_TRUE(prompts.Asked().empty());
  EXPECT_EQ(doc.passwordEntries.RecordCount(), 2);
}

TEST_F(EntryCommandFlows, CopyItemsCopyTheirFieldOfTheCurrentEntry) {
  AddPasswords();
  AddCards();
  // Makes Mail current, so "acc-2" and "pw-2" can only come from the current row and not from the
  // first one.
  doc.passwordEntries.Last();
  struct Case {
    QAction* item;
    std::string copied;
  };
  // The card items copy from the card list whichever tab is shown.
  for (const Case& c : {Case{window->copyAccountAction, "acc-2"}, Case{window->passwordCopyPasswordAction, "pw-2"},
                        Case{window->copyPopupCardNumberAction, "4111"}, Case{window->cardCopyExpirationAction, "12/30"}}) {
    c.item->trigger();
    EXPECT_EQ(clipboard.Text(), c.copied) << c.item->objectName().toStdString();
  }
}

TEST_F(EntryCommandFlows, UndoTakesBackTheLatestChangeOnlyFromAList) {
  AddPasswords();
  doc.passwordEntries.First();
  doc.passwordEntries.Edit();
  doc.passwordEntries.FieldByName("Description").SetAsString("Bank (old)");
  doc.passwordEntries.Post();
  // Moves off the changed row, so that finding Bank current after the undo shows that Undo itself
  // went back to it.
  doc.passwordEntries.Last();

  // With the tree focused, the Edit menu's opening disables Undo, so Ctrl+Z does nothing.
  Focus(window->categoryTree);
  QTest::keyClick(window->categoryTree, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(window->undoAction->isEnabled());
  // The edit is still in the log, so the key press has taken nothing back.
  EXPECT_EQ(doc.passwordEntries.ChangeCount(), 1);

  Focus(window->passwordGrid);
  QTest::keyClick(window->passwordGrid, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Current(doc.passwordEntries), "Bank") << "the row the change concerned becomes current";
  EXPECT_EQ(doc.passwordEntries.ChangeCount(), 0);
  EXPECT_FALSE(window->undoAction->isEnabled());
}

TEST_F(EntryCommandFlows, NewEntryUsesTheTableOfTheItemNotOfTheTab) {
  // The answer is queued before the command runs, because the dialog is modal and the trigger does
  // not return until it has closed.
  AnswerWith<CardEntryDialog>([](CardEntryDialog& dialog) {
    QTest::keyClicks(dialog.descriptionEdit, QStringLiteral("Amex"));
    dialog.okButton->click();
  });
  window->newCardEntryAction->trigger();
  EXPECT_EQ(prompts.Last().title, QStringLiteral("Credit Card Properties"));
  // The card was added while the password tab stayed in front, so the table follows from the menu
  // item alone.
  EXPECT_EQ(window->tabBar->currentIndex(), 0);
  ASSERT_EQ(doc.cardEntries.RecordCount(), 1);
  EXPECT_EQ(Current(doc.cardEntries), "Amex");
  EXPECT_EQ(doc.cardEntries.FieldByName("Category").AsInteger(), 0);
  EXPECT_TRUE(doc.passwordEntries.IsEmpty());

  AnswerWith<PasswordEntryDialog>([](PasswordEntryDialog& dialog) { dialog.reject(); });
  window->newPopupPasswordEntryAction->trigger();
  EXPECT_TRUE(doc.passwordEntries.IsEmpty()) << "Cancel drops the new entry";
}

// Every way to a new entry, with the focus where the user has it then: the dialog opens blank on a
// new row of its table (the list losing the focus to the modal dialog keeps that row); OK adds
// exactly that row and Esc adds none, and the entries already there stay as they were.
TEST_F(EntryCommandFlows, EveryNewPathOpensABlankDialogOnANewRow) {
  AddPasswords();
  AddRow(doc.cardEntries, {{"Description", "Visa"}, {"Number", "4111"}});
  AddRow(doc.cardEntries, {{"Description", "Amex"}, {"Number", "3714"}});
  doc.cardEntries.MergeChangeLog();

  MainWindow& w = *window;
  // All descriptions in sorted order, so that the comparison does not depend on where a new row is
  // placed in the table.
  const auto descriptions = [](ClientDataSet& table) {
    std::vector<std::string> all;
    for (int pos = 0; pos < table.RecordCount(); ++pos)
      all.emplace_back(table.ValueAt(pos, table.FieldByName("Description").Index()).AsText());
    std::sort(all.begin(), all.end());
    return all;
  };
  // The File menu by its keys: Alt+F, "&New...", then the item's letter.
  const auto fileNew = [&w](Qt::Key item) {
    return [&w, item] {
      QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
      ASSERT_TRUE(w.fileMenu->isVisible());
      QTest::keyClick(w.fileMenu, Qt::Key_N);
      ASSERT_TRUE(w.newMenu->isVisible());
      QTest::keyClick(w.newMenu, item);
    };
  };
  // The drop-down arrow of the New tool button, then the item's letter in the menu it runs.
  const auto toolNew = [&w](Qt::Key item) {
    return [&w, item] {
      QWidget* button = w.toolBar->widgetForAction(w.newTool);
      // The menu runs its own event loop, so the mouse click below does not return while the menu
      // is open. The key press is therefore scheduled beforehand and is delivered from inside that
      // loop.
      QTimer::singleShot(0, [item] {
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr) << "the New button's menu is open";
        QTest::keyClick(menu, item);
      });
      // Aimed 3 pixels from the right edge, where the arrow is, and not at the middle of the
      // button.
      QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() / 2));
    };
  };
  // A right click on the list's first row, then "&New" in its popup.
  const auto popupNew = [&w](ListGrid* list, QMenu* popup) {
    return [&w, list, popup] {
      // The click is sent to the window and not to the list, so the point is translated into
      // window coordinates. It lies 40 pixels in and 4 below the top of the first row.
      const QPoint row = list->viewport()->mapTo(&w, QPoint(40, list->rowViewportPosition(0) + 4));
      QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, row);
      ASSERT_TRUE(popup->isVisible());
      QTest::keyClick(popup, Qt::Key_N);
    };
  };
  const auto key = [](QWidget* control, Qt::Key k) { return [control, k] { QTest::keyClick(control, k); }; };

  // One way to a new entry: the tab and the control to start from, the steps that open the dialog,
  // and the table and title that must result. The table is stated apart from the tab because the
  // two can differ, as with a card entry started from the password list.
  struct Path {
    const char* name;
    int tab;
    QWidget* focus;
    std::function<void()> open;
    ClientDataSet* table;
    QString dialog;
  };
  const QString pwdDialog = QStringLiteral("Password Item Properties");
  const QString cardDialog = QStringLiteral("Credit Card Properties");
  const Path paths[] = {
      {"Ins in the password list", 0, w.passwordGrid, key(w.passwordGrid, Qt::Key_Insert),
       &doc.passwordEntries, pwdDialog},
      {"Ins in the card list", 1, w.cardGrid, key(w.cardGrid, Qt::Key_Insert), &doc.cardEntries, cardDialog},
      {"File > New > Password Entry from the list", 0, w.passwordGrid, fileNew(Qt::Key_P),
       &doc.passwordEntries, pwdDialog},
      {"File > New > Credit Card Entry from the card list", 1, w.cardGrid, fileNew(Qt::Key_R),
       &doc.cardEntries, cardDialog},
      {"File > New > Credit Card Entry from the password list", 0, w.passwordGrid, fileNew(Qt::Key_R),
       &doc.cardEntries, cardDialog},
      {"File > New > Password Entry from the tree", 0, w.categoryTree, fileNew(Qt::Key_P),
       &doc.passwordEntries, pwdDialog},
      {"New button > Password Entry from the list", 0, w.passwordGrid, toolNew(Qt::Key_P),
       &doc.passwordEntries, pwdDialog},
      {"New button > Credit Card Entry from the card list", 1, w.cardGrid, toolNew(Qt::Key_R),
       &doc.cardEntries, cardDialog},
      {"password list popup > New", 0, w.passwordGrid, popupNew(w.passwordGrid, w.passwordPopup),
       &doc.passwordEntries, pwdDialog},
      {"card list popup > New", 1, w.cardGrid, popupNew(w.cardGrid, w.cardPopup), &doc.cardEntries,
       cardDialog},
  };
  for (const Path& path : paths) {
    // Each path runs twice, first accepted and then cancelled, so the second run also shows that
    // the first one left the path usable.
    for (const bool ok : {true, false}) {
      SCOPED_TRACE(std::string(path.name) + (ok ? ", OK" : ", Esc"));
      w.tabBar->setCurrentIndex(path.tab);
      w.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
      Focus(path.focus);
      ClientDataSet& table = *path.table;
      table.First();
      // Remembered to check at the end that the row which was current beforehand is still in the
      // table.
      const std::string current = Current(table);
      // The rows as they are now, plus "Fresh" when the dialog is accepted. For passwords that is
      // Bank, Fresh, Mail after OK and Bank, Mail after Esc.
      std::vector<std::string> expected = descriptions(table);
      if (ok) {
        expected.push_back("Fresh");
        std::sort(expected.begin(), expected.end());
      }
      // Drops the prompts of the previous round, so that the count of one below concerns this
      // dialog alone.
      prompts.Clear();
      // Runs inside the call that opens the path, while the dialog is up, so the locals it
      // captures by reference are still alive.
      prompts.AnswerDialog([&](QDialog& shown) {
        auto& dialog = dynamic_cast<EntryDialog&>(shown);
        // The dialog must be active before the keys are sent, as they go to whatever control then
        // has the focus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        EXPECT_EQ(table.State(), dsInsert);
        const auto* description = dialog.findChild<QLineEdit*>(QStringLiteral("dbdtDesc"));
        EXPECT_NE(description, nullptr);
        if (description) {
          EXPECT_EQ(description->text(), QString()) << "a blank dialog";
        }
        // Typed into the focused control and not into the description box by name. The text can
        // reach the Description field only if the dialog opens with the focus there.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Fresh"));
        QTest::keyClick(QApplication::focusWidget(), ok ? Qt::Key_Return : Qt::Key_Escape);
        return dialog.result();
      });
      path.open();
      ASSERT_EQ(prompts.Asked().size(), 1u);
      EXPECT_EQ(prompts.Last().title, path.dialog);
      EXPECT_EQ(table.State(), dsBrowse);
      EXPECT_EQ(descriptions(table), expected);
      // Takes the new row out again and empties the change log, so the next round starts from the
      // same rows as this one did.
      if (ok) {
        ASSERT_TRUE(table.Locate("Description", FieldValue::Text("Fresh")));
        table.Delete();
        table.MergeChangeLog();
      }
      ASSERT_TRUE(table.Locate("Description", FieldValue::Text(current)));
    }
  }
}

TEST_F(EntryCommandFlows, PropertiesOpenTheDialogOfTheTab) {
  AddPasswords();
  AddCards();
  window->tabBar->setCurrentIndex(1);
  // The dialog has to show the current card's number, which tells that it was opened on the
  // existing row and not on a blank one.
  AnswerWith<CardEntryDialog>([](CardEntryDialog& dialog) {
    EXPECT_EQ(dialog.cardNumberEdit->text(), QStringLiteral("4111"));
    dialog.accept();
  });
  window->propertiesTool->trigger();

  window->tabBar->setCurrentIndex(0);
  // Mail is the second row, so the dialog has to follow the current row and not just open the
  // first.
  doc.passwordEntries.Last();
  AnswerWith<PasswordEntryDialog>([](PasswordEntryDialog& dialog) {
    EXPECT_EQ(dialog.descriptionEdit->text(), QStringLiteral("Mail"));
    dialog.accept();
  });
  window->propertiesAction->trigger();
  EXPECT_EQ(prompts.Asked().size(), 2u);
}

TEST_F(EntryCommandFlows, OpeningMenusEnablesTheirItems) {
  bool browser = false;
  // The function reads the local flag by reference, so changing the flag changes the answer the
  // next time a menu opens.
  commands->IsBrowserRunning = [&] { return browser; };
  // Off and then on, which shows that the state is worked out at each opening and not once at the
  // start. The signal of one menu sets the item in both places.
  for (bool running : {false, true}) {
    browser = running;
    emit window->newPopup->aboutToShow();
    EXPECT_EQ(window->newEntryFromBrowserAction->isEnabled(), running);
    EXPECT_EQ(window->newPopupEntryFromBrowserAction->isEnabled(), running);
  }
  for (bool browse : {false, true}) {
    // The popup's item takes its state from the browse button when it opens, so setting the button
    // by hand is enough to steer it.
    window->browseTool->setEnabled(browse);
    emit window->passwordPopup->aboutToShow();
    EXPECT_EQ(window->passwordOpenUrlAction->isEnabled(), browse);
  }
}

}  // namespace
}  // namespace kelvane::test
