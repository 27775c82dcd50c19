// The search box of the tool bar: Ctrl+F reaches it, each key filters the shown list over its
// fields (letter case and accents aside, secrets not searched), and the box keeps its editing keys.
#include "ui/main/list_search.h"

#include <QLineEdit>
#include <QShortcut>
#include <QTabBar>

#include "entry_commands_fixture.h"
#include "ui/main/list_grid.h"
#include "ui/main/search_box.h"

namespace kelvane::test {
namespace {

TEST(SearchFolded, DropsLetterCaseAndAccentsAndSpellsOutCompatibilityForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"Café", "cafe"},           {"ÅNGSTRÖM", "angstrom"}, {"Straße", "strasse"}, {"STRASSE", "strasse"},
      {"ﬁne", "fine"},            {"Crème Brûlée", "creme brulee"}, {"façade", "facade"},
      {"Ærø", "ærø"},             {"x@Y.example", "x@y.example"},   {"", ""},
  };
  for (auto [text, folded] : cases)
    EXPECT_EQ(SearchFolded(QString::fromUtf8(text)), QString::fromUtf8(folded)) << text;
}

class SearchBoxTest : public EntryCommandsTest {
 protected:
  SearchBoxTest() {
    AddRow(doc.passwordEntries, {{"Description", "Caf\xC3\xA9 Noir"}, {"Account", "me"}});
    AddRow(doc.passwordEntries, {{"Description", "Bank"}, {"Notes", "near the CAFE"}});
    AddRow(doc.passwordEntries, {{"Description", "Mail"}, {"Password", "cafe"}, {"User2", "Post"}});
    AddRow(doc.passwordEntries,
           {{"Description", "Shop"},
            {"URL", "https://shop.example"},
            {"User1", "\xD0\x96\xD0\xA3\xD0\xA0\xD0\x9D\xD0\x90\xD0\x9B \xF0\x9F\x94\x91"}});
    AddRow(doc.cardEntries, {{"Description", "Visa"}, {"User1", "caf\xC3\x89"}});
    AddRow(doc.cardEntries, {{"Description", "Amex"}, {"Pin", "cafe"}});
    doc.passwordEntries.First();
    Focus(window->passwordGrid);
  }

  // The Description of each row the table shows, in its order.
  static std::vector<std::string> Shown(ClientDataSet& table) {
    std::vector<std::string> out;
    const int description = table.FieldByName("Description").Index();
    for (int p = 0; p < table.RecordCount(); ++p) out.emplace_back(table.ValueAt(p, description).AsText());
    return out;
  }

  // Types text into whatever has the focus, a key event per character (keyClicks takes Latin-1 only).
  void Type(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    for (int i = 0; i < text.size(); ++i) {
      const int length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      const QString character = text.mid(i, length);
      QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, character, Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, character, Qt::NoModifier);
      i += length - 1;
    }
  }
};

TEST_F(SearchBoxTest, CtrlFReachesTheBoxAndEachKeyFiltersTheShownList) {
  QTest::keyClick(window->passwordGrid, Qt::Key_F, Qt::ControlModifier);
  ASSERT_EQ(QApplication::focusWidget(), window->searchBox);
  EXPECT_TRUE(prompts.Asked().empty()) << "the Find dialog stays on its own command";

  Type("c");
  EXPECT_EQ(Shown(doc.passwordEntries), (std::vector<std::string>{"Caf\xC3\xA9 Noir", "Bank"}));
  Type(QString::fromUtf8("AFÉ"));  // "cAFÉ": the accent and the letter case do not count
  EXPECT_EQ(Shown(doc.passwordEntries), (std::vector<std::string>{"Caf\xC3\xA9 Noir", "Bank"}))
      << "the hidden Notes count, the masked password does not";
  Type("x");
  EXPECT_TRUE(doc.passwordEntries.IsEmpty());
  EXPECT_FALSE(window->deleteTool->isEnabled()) << "an empty list disables its commands";
  // The box's own keys edit its text: Backspace, and Del, which the Edit menu has as well.
  QTest::keyClick(window->searchBox, Qt::Key_Backspace);
  EXPECT_EQ(Shown(doc.passwordEntries).size(), 2u);
  QTest::keyClick(window->searchBox, Qt::Key_Home);
  QTest::keyClick(window->searchBox, Qt::Key_Delete);
  EXPECT_EQ(window->searchBox->text(), QString::fromUtf8("AFÉ"));
  EXPECT_EQ(doc.passwordEntries.NaturalRows().size(), 4u) << "no entry was deleted";
  EXPECT_TRUE(prompts.Asked().empty());

  // Every visible field counts, in any part of it.
  window->searchBox->clear();
  Type(".EXAMPLE");
  EXPECT_EQ(Shown(doc.passwordEntries), std::vector<std::string>{"Shop"});
  // Other scripts fold their letter case too, and an emoji is found as it is.
  for (const QString& typed :
       {QString::fromUtf8("\u0436\u0443\u0440\u043D\u0430\u043B"), QString::fromUtf8("\U0001F511")}) {
    window->searchBox->clear();
    Type(typed);
    EXPECT_EQ(Shown(doc.passwordEntries), std::vector<std::string>{"Shop"}) << typed.toStdString();
  }
  // Esc empties the box, and every entry shows again; Enter goes on to the list.
  QTest::keyClick(window->searchBox, Qt::Key_Escape);
  EXPECT_TRUE(window->searchBox->text().isEmpty());
  EXPECT_EQ(doc.passwordEntries.RecordCount(), 4);
  Type("mail");
  QTest::keyClick(window->searchBox, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), window->passwordGrid);
  EXPECT_EQ(Current(doc.passwordEntries), "Mail");
}

TEST_F(SearchBoxTest, TheSearchFollowsTheShownTabAndCtrlTabSwitchesTheLists) {
  QTest::keyClick(window->passwordGrid, Qt::Key_F, Qt::ControlModifier);
  Type("cafe");
  ASSERT_EQ(doc.passwordEntries.RecordCount(), 2);
  // Ctrl+Tab: the card list, with the focus, filtered by the same text (the PIN not searched).
  Focus(window->passwordGrid);
  QTest::keyClick(window->passwordGrid, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(window->tabBar->currentIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), window->cardGrid);
  EXPECT_EQ(Shown(doc.cardEntries), std::vector<std::string>{"Visa"});
  EXPECT_EQ(doc.passwordEntries.RecordCount(), 4) << "the list not shown is not filtered";
  // And back, also from the tree, with Ctrl+Shift+Tab.
  Focus(window->categoryTree);
  QTest::keyClick(window->categoryTree, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(window->tabBar->currentIndex(), 0);
  EXPECT_EQ(QApplication::focusWidget(), window->passwordGrid);
  EXPECT_EQ(doc.passwordEntries.RecordCount(), 2);
  EXPECT_EQ(doc.cardEntries.RecordCount(), 2);
}

// An entry changed while the list is filtered is judged by what it holds now.
TEST_F(SearchBoxTest, AChangedEntryIsSearchedByItsNewTexts) {
  window->searchBox->setText(QStringLiteral("post"));
  ASSERT_EQ(Shown(doc.passwordEntries), std::vector<std::string>{"Mail"});
  doc.passwordEntries.Edit();
  doc.passwordEntries.FieldByName("User2").SetAsString("Letters");
  doc.passwordEntries.Post();
  EXPECT_TRUE(doc.passwordEntries.IsEmpty());
  window->searchBox->setText(QStringLiteral("letter"));
  EXPECT_EQ(Shown(doc.passwordEntries), std::vector<std::string>{"Mail"});
}

// The tree and the lists mark the row that has the keyboard focus, whatever the style draws: the
// row's picture with the focus differs from the one without, along the row's edge.
TEST_F(SearchBoxTest, TheTreeAndTheListsMarkTheRowWithTheFocus) {
  const auto edge = [](QWidget* control, QRect row) {
    QImage shot = control->grab().toImage();
    return shot.copy(QRect(row.left() + 30, row.top(), 40, 1));
  };
  ListGrid* grid = window->passwordGrid;
  window->categoryTree->setCurrentItem(window->categoryTree->topLevelItem(0));
  Focus(grid);
  const QRect row = grid->visualRect(grid->currentIndex());
  const QRect shownRow(grid->viewport()->mapTo(grid, row.topLeft()), row.size());
  const QImage listFocused = edge(grid, shownRow);
  QTreeWidgetItem* node = window->categoryTree->currentItem();
  ASSERT_NE(node, nullptr);
  const QRect nodeRect = window->categoryTree->visualItemRect(node);
  const QRect shownNode(window->categoryTree->viewport()->mapTo(window->categoryTree, nodeRect.topLeft()), nodeRect.size());
  const QImage treeUnfocused = edge(window->categoryTree, shownNode);
  Focus(window->categoryTree);
  EXPECT_NE(edge(grid, shownRow), listFocused) << "the list's mark goes with the focus";
  EXPECT_NE(edge(window->categoryTree, shownNode), treeUnfocused) << "the tree's mark comes with the focus";
}

}  // namespace
}  // namespace kelvane::test
