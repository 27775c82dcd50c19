// The Password Health dialog on a shown main window: opened from the Edit menu, its three groups
// name the entries, and a double click or Enter on one opens that entry's properties, whichever
// category or tab the window showed.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include "entry_commands_fixture.h"
#include "storage/day_number.h"
#include "ui/main/card_entry_dialog.h"
#include "ui/main/field_edit.h"
#include "ui/main/password_entry_dialog.h"
#include "ui/main/password_health_dialog.h"

namespace kelvane::test {
namespace {

// Seeds a vault in which each group of findings has known members, then works the dialog while it
// is open. WithDialog queues a script, triggers the menu action and returns once the dialog has
// closed; the script waits for the check to finish before it runs the test's own steps. Opening an
// entry raises a second dialog inside the first, so its answer is queued within the script, before
// the click or key. prompts.Asked() records both in order, the health dialog first.
class PasswordHealthDialogTest : public EntryCommandsTest {
 protected:
  PasswordHealthDialogTest() {
    // Three days ago, recent enough to keep an entry out of the old group. Only "Old site", at 800
    // days, belongs there.
    const std::string lately = FormatDayNumber(TodayDayNumber() - 3);
    AddRow(doc.passwordCategories, {{"ID", "2"}, {"Description", "Web"}, {"Parent", "0"}});
    AddRow(doc.passwordCategories, {{"ID", "3"}, {"Description", "Bank"}, {"Parent", "0"}});
    AddRow(doc.cardCategories, {{"ID", "2"}, {"Description", "Wallet"}, {"Parent", "0"}});
    const auto add = [&](const char* description, const char* password, const char* category,
                         const std::string& date) {
      AddRow(doc.passwordEntries, {{"Description", description},
                                   {"Password", password},
                                   {"Category", category},
                                   {"LastAccessed", date}});
    };
    // Mail and Forum share a password on purpose, in different categories. Shop is the weak one,
    // and Bank should turn up in no group.
    add("Bank", "Tr0ub4dor&3xQ9", "3", lately);
    add("Mail", "vK8#pL2$qZ9!wM", "0", lately);
    add("Forum", "vK8#pL2$qZ9!wM", "2", lately);
    add("Shop", "password123", "2", lately);
    add("Old site", "Hq4#nW9@zP2!", "3", FormatDayNumber(TodayDayNumber() - 800));
    // Both cards have the same PIN, but only the second has a category, so the lines with and
    // without one are both covered.
    AddRow(doc.cardEntries, {{"Description", "Visa"}, {"Pin", "1234"}});
    AddRow(doc.cardEntries, {{"Description", "Master"}, {"Pin", "1234"}, {"Category", "2"}});
    // The categories went straight into the tables, so the tree is rebuilt to have nodes for them.
    window->RebuildCategoryTree();
  }

  // Opens the dialog from the Edit menu; inside runs while it shows, once its findings show.
  void WithDialog(const std::function<void(PasswordHealthDialog&)>& inside) {
    AnswerWith<PasswordHealthDialog>([&](PasswordHealthDialog& dialog) {
      // The check is still running when the dialog appears. This keeps the event loop turning
      // until it ends, for at most 20 seconds.
      QTRY_VERIFY_WITH_TIMEOUT(!dialog.IsChecking(), 20000);
      inside(dialog);
      dialog.reject();
    });
    window->passwordHealthAction->trigger();
    // If the dialog had not come up, inside would not have run and its checks would be skipped
    // without a word; this makes the test fail instead.
    ASSERT_FALSE(prompts.Asked().empty());
    EXPECT_EQ(prompts.Asked().front().title, QStringLiteral("Password Health"));
  }

  // The tree as lines of text, children indented, each line its non-empty columns joined by " | ".
  static QStringList Lines(const QTreeWidget& tree) {
    QStringList lines;
    // A std::function, because the lambda calls itself for the children and needs a name to do it
    // by.
    const std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
      // Empty columns are left out, so an entry without a category reads "Mail" and one with a
      // category "Forum | Web".
      QStringList columns;
      for (int c = 0; c < item->columnCount(); ++c)
        if (!item->text(c).isEmpty()) columns << item->text(c);
      lines << QString(depth * 2, QLatin1Char(' ')) + columns.join(QStringLiteral(" | "));
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i), 0);
    return lines;
  }

  static QTreeWidgetItem* Find(const QTreeWidget& tree, const QString& description) {
    // The search is recursive because entries sit below their group, and in the reused group one
    // level deeper still. It compares the first column only.
    const QList<QTreeWidgetItem*> found = tree.findItems(description, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
};

TEST_F(PasswordHealthDialogTest, ShowsTheThreeGroupsWithTheEntriesNamed) {
  WithDialog([](PasswordHealthDialog& dialog) {
    const QStringList lines = Lines(*dialog.findingsTree);
    ASSERT_GE(lines.size(), 11) << lines.join('\n').toStdString();
    // The text after Shop's category holds a computed estimate, so that part is copied from the
    // line itself and checked by its wording below.
    EXPECT_EQ(lines.mid(0, 9), QStringList({"Reused passwords: 2 groups", "  One password in 2 password entries",
                                            "    Mail", "    Forum | Web", "  One PIN on 2 card entries", "    Visa",
                                            "    Master | Wallet", "Weak passwords: 1 entry",
                                            "  Shop | Web | " + lines[8].section(" | ", 2)}));
    EXPECT_TRUE(lines[8].contains("guessed in about 2^")) << lines[8].toStdString();
    EXPECT_EQ(lines.mid(9), QStringList({"Old passwords: 1 entry", "  Old site | Bank | last accessed " +
                                                                        QString::fromStdString(FormatDayNumber(
                                                                            TodayDayNumber() - 800))}));
    // The findings name entries, and the passwords themselves must not show in any line.
    for (const QString& line : lines) EXPECT_FALSE(line.contains("vK8#") || line.contains("password123"));
    // With KELVANE_SHOTS set to a folder the dialog is saved there, to be looked at.
    if (const QString shots = qEnvironmentVariable("KELVANE_SHOTS"); !shots.isEmpty()) {
      QDir().mkpath(shots);
      dialog.grab().save(QDir(shots).filePath(
          QStringLiteral("password-health-%1.png").arg(qEnvironmentVariable("QT_SCALE_FACTOR", "1"))));
    }
  });
}

TEST_F(PasswordHealthDialogTest, ADoubleClickOpensThePropertiesOfAnEntryInAnotherCategory) {
  // Bank: the list shows neither Mail nor Forum.
  for (int node = 0; node < window->CategoryNodeCount(); ++node)
    if (window->CategoryNodeData(node) == 3) window->SelectCategoryNode(node);
  ASSERT_EQ(window->SelectedNodeData(), 3);
  // With Bank selected the list is filtered and Forum cannot be found, so opening it has to change
  // the category first.
  ASSERT_FALSE(doc.passwordEntries.Locate("Description", FieldValue::Text("Forum")));
  WithDialog([&](PasswordHealthDialog& dialog) {
    QTreeWidgetItem* forum = Find(*dialog.findingsTree, "Forum");
    ASSERT_NE(forum, nullptr);
    AnswerWith<PasswordEntryDialog>([](PasswordEntryDialog& properties) {
      EXPECT_EQ(properties.descriptionEdit->text(), QStringLiteral("Forum"));
      properties.reject();
    });
    // Through the dialog's window, as the mouse reaches it.
    const QPoint point = dialog.findingsTree->viewport()->mapTo(&dialog, dialog.findingsTree->visualItemRect(forum).center());
    QTest::mouseDClick(dialog.windowHandle(), Qt::LeftButton, {}, point);
    // Forum is filed under Web, ID 2, so the selection has moved away from Bank's 3.
    EXPECT_EQ(window->SelectedNodeData(), 2) << "the entry's category is selected";
    EXPECT_EQ(Current(doc.passwordEntries), "Forum");
    // Closing the properties starts another check; the groups are counted only once it is done.
    QTRY_VERIFY(!dialog.IsChecking());
    EXPECT_EQ(dialog.findingsTree->topLevelItemCount(), 3) << "the findings are read again";
  });
  // The health dialog and one properties dialog, so the double click opened the entry once.
  EXPECT_EQ(prompts.Asked().size(), 2u);
}

TEST_F(PasswordHealthDialogTest, EnterOpensACardEntryOnTheCardTab) {
  WithDialog([&](PasswordHealthDialog& dialog) {
    QTreeWidgetItem* master = Find(*dialog.findingsTree, "Master");
    ASSERT_NE(master, nullptr);
    dialog.findingsTree->setFocus();
    dialog.findingsTree->setCurrentItem(master);
    EXPECT_TRUE(dialog.openButton->isEnabled());
    AnswerWith<CardEntryDialog>([](CardEntryDialog& properties) {
      EXPECT_EQ(properties.descriptionEdit->text(), QStringLiteral("Master"));
      properties.reject();
    });
    QTest::keyClick(dialog.findingsTree, Qt::Key_Return);
    // The test began with the card tab not chosen, so opening the entry has to switch to it.
    EXPECT_EQ(window->tabBar->currentIndex(), 1);
    EXPECT_EQ(Current(doc.cardEntries), "Master");
    EXPECT_TRUE(dialog.isVisible()) << "Enter opens the entry and leaves the dialog open";
  });
  EXPECT_EQ(prompts.Asked().size(), 2u);
}

TEST_F(PasswordHealthDialogTest, AnEntryDeletedMeanwhileIsSaidToBeGone) {
  WithDialog([&](PasswordHealthDialog& dialog) {
    QTreeWidgetItem* shop = Find(*dialog.findingsTree, "Shop");
    ASSERT_NE(shop, nullptr);
    ASSERT_TRUE(doc.passwordEntries.Locate("Description", FieldValue::Text("Mail")));
    const std::string current = Current(doc.passwordEntries);
    // Shop may be outside the category being shown; without the filter Locate can reach it.
    doc.passwordEntries.SetFiltered(false);
    ASSERT_TRUE(doc.passwordEntries.Locate("Description", FieldValue::Text("Shop")));
    // The row goes behind the dialog's back: its tree still lists Shop, which is what makes the
    // next step possible.
    doc.passwordEntries.Delete();
    prompts.AnswerMessage(MsgResult::OK);
    dialog.findingsTree->setCurrentItem(shop);
    dialog.openButton->click();
    EXPECT_EQ(prompts.Last().text, QStringLiteral("This entry is no longer in the vault."));
    QTRY_VERIFY(!dialog.IsChecking());
    // Searched by name again, since the tree has been filled anew and shop may no longer point to
    // an item.
    EXPECT_EQ(Find(*dialog.findingsTree, "Shop"), nullptr);
  });
}

}  // namespace
}  // namespace kelvane::test
