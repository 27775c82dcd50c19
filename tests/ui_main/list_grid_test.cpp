// The entry lists: title-click sorting and its arrow, masked cells, row pictures, fitted texts,
// the pressed title, the column keys, and the selected row following the table.
#include "ui/main/list_grid.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/shell_icons.h"
#include "shell/settings.h"
#include "tree_grid_tables.h"
#include "ui/common/grey_image_list.h"
#include "ui/main/card_pictures.h"
#include "ui/main/entry_grids.h"
#include "ui/main/list_model.h"

namespace kelvane::test {
namespace {

// Text that fits exactly is left alone, and one pixel less costs four letters, not one: ten W's
// become six and the dots. Two letters that do not fit turn into dots only, while a single letter
// is kept even at a width of 1, and an empty text stays empty at width 0.
TEST(FitCellTextTest, ShortensWithDotsOnlyWhatDoesNotFit) {
  const QFontMetrics fm(QApplication::font());
  const QString text = QStringLiteral("WWWWWWWWWW");
  const int full = fm.horizontalAdvance(text);
  struct Case {
    QString text;
    int width;
    QString expected;
  } cases[] = {
      {text, full, text},
      {text, full - 1, QStringLiteral("WWWWWW...")},
      {QStringLiteral("WW"), fm.horizontalAdvance(QStringLiteral("WW")) - 1, QStringLiteral("...")},
      {QStringLiteral("W"), 1, QStringLiteral("W")},
      {text, 0, QStringLiteral("...")},
      {QString(), 0, QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(FitCellText(fm, c.text, c.width), c.expected) << c.text.toStdString() << " in " << c.width;
}

// Two real lists over in-memory tables. The password list is shown, so that clicks, keys and focus
// reach it as they would in the program; the card list is only asked for its texts and pictures.
class ListGridTest : public ::testing::Test {
 protected:
  ListGridTest() {
    for (const QImage& image : ShellIcons().SmallImages) smallImages.Add(image);
    for (const QImage& image : CardPictures()) cardPictures.Add(image);
    // The names are neither in alphabetical order nor in one letter case, and the accounts sort
    // differently from the names, so each order tells which column was sorted. One row has an
    // empty password and one alone has a URL.
    t.AddPasswords({{"Mango", 0, "acct-b", "secret", "https://example.org"},
                    {"apple", 0, "acct-c", ""},
                    {"Cherry", 0, "acct-a", "pw"}});
    // The numbers differ in their first digits, which choose the picture, and in their separators,
    // which masking must keep. The last one is empty.
    t.AddCards({{"Visa-like", "4111 1111 1111 1111", "1234"},
                {"Amex-like", "3714", ""},
                {"Other", "3800"},
                {"Thirty", "3000"},
                {"Five", "5500"},
                {"Six", "6011-0009-9013-9424"},
                {"Eight", "8000"},
                {"Nine", "9000"},
                {"None", ""}});
    SetupPasswordGrid(pwd, t.passwordSource, smallImages, settings);
    SetupCardGrid(cards, t.cardSource, cardPictures, settings);
    pwd.resize(400, 200);
    pwd.show();
    // Lets the shown list take its size, so that the title positions the tests click on are
    // settled.
    QApplication::processEvents();
  }

  // Reads the rows as the list shows them, so a changed sort shows up here.
  std::vector<std::string> Descriptions() {
    std::vector<std::string> out;
    for (int r = 0; r < pwd.model()->rowCount(); ++r) out.push_back(pwd.CellText(r, 0).toStdString());
    return out;
  }
  // Counts from the left edge of the title in the header's viewport coordinates, which the mouse
  // events below use too.
  QPoint TitlePoint(int column, int fromLeft) {
    return {pwd.horizontalHeader()->sectionViewportPosition(column) + fromLeft, pwd.horizontalHeader()->height() / 2};
  }
  // Sends the event straight to the header's viewport. By Qt's convention the button is the one
  // that caused the event and the buttons are those still held afterwards, so a release carries
  // none.
  void Press(QEvent::Type type, const QPoint& at) {
    QMouseEvent event(type, at, pwd.horizontalHeader()->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pwd.horizontalHeader()->viewport(), &event);
  }
  // 20 pixels from the left is clear of the edges where a press counts as resizing.
  void ClickTitle(int column) {
    Press(QEvent::MouseButtonPress, TitlePoint(column, 20));
    Press(QEvent::MouseButtonRelease, TitlePoint(column, 20));
  }

  // Members are destroyed in reverse order, so the lists declared last go first, while the tables,
  // settings and pictures they were set up with still exist. Keep the lists at the end.
  VaultTables t;
  Settings settings;
  ImageList smallImages, cardPictures;
  ListGrid pwd, cards;
};

TEST_F(ListGridTest, TitleClicksSortUpDownUpWithTheTableWideDirectionFlag) {
  struct Step {
    int column;
    std::vector<std::string> order;
    SortArrow description, account;
  } steps[] = {
      {0, {"apple", "Cherry", "Mango"}, SortArrow::Down, SortArrow::None},
      {0, {"Mango", "Cherry", "apple"}, SortArrow::Up, SortArrow::None},
      {0, {"apple", "Cherry", "Mango"}, SortArrow::Down, SortArrow::None},
      {0, {"Mango", "Cherry", "apple"}, SortArrow::Up, SortArrow::None},
      // Another column sorts ascending by a new index while the flag (and so the arrow) stays up.
      {1, {"Cherry", "Mango", "apple"}, SortArrow::None, SortArrow::Up},
  };
  // The steps build on each other. Four clicks on column 0 leave the direction flag on Up; the
  // click on column 1 then sorts acct-a, acct-b, acct-c, which is ascending, but its arrow still
  // shows Up.
  for (const Step& s : steps) {
    ClickTitle(s.column);
    EXPECT_EQ(Descriptions(), s.order) << "after a click on column " << s.column;
    EXPECT_EQ(pwd.TitleArrow(0), s.description);
    EXPECT_EQ(pwd.TitleArrow(1), s.account);
  }
  EXPECT_EQ(pwd.PressedTitleColumn(), -1);
}

// A double click on a title, as the window system delivers it (press, release, press, double
// click, release), leaves the sort of that column as it was, ascending or descending.
TEST_F(ListGridTest, DoubleClickOnTheSortedTitleKeepsTheSort) {
  // Sorting ignores letter case: apple comes before Cherry, although a capital C has the lower
  // code.
  const std::vector<std::string> ascending{"apple", "Cherry", "Mango"};
  const std::vector<std::string> descending{"Mango", "Cherry", "apple"};
  ClickTitle(0);
  ASSERT_EQ(Descriptions(), ascending);
  // The events go in through the window, so the point is mapped from the header's viewport to the
  // list, which is the window here.
  const QPoint title = pwd.horizontalHeader()->viewport()->mapTo(&pwd, TitlePoint(0, 20));
  QTest::mouseDClick(pwd.windowHandle(), Qt::LeftButton, {}, title);
  EXPECT_EQ(pwd.TitleArrow(0), SortArrow::Down);
  EXPECT_EQ(Descriptions(), ascending);

  // Turns the sort round, so the double click is tried from the descending side as well.
  ClickTitle(0);
  ASSERT_EQ(Descriptions(), descending);
  QTest::mouseDClick(pwd.windowHandle(), Qt::LeftButton, {}, title);
  EXPECT_EQ(pwd.TitleArrow(0), SortArrow::Up);
  EXPECT_EQ(Descriptions(), descending);
  EXPECT_EQ(pwd.PressedTitleColumn(), -1);

  ClickTitle(0);
  EXPECT_EQ(Descriptions(), ascending) << "a single click still turns the sort round";
}

// Every title of both lists is shown whole at the default column widths, also with the sort
// arrow beside it, at the default font and at a larger one.
TEST_F(ListGridTest, TitlesAreWholeAtTheDefaultWidthsEvenWithTheSortArrow) {
  QFont larger = QApplication::font();
  larger.setPointSizeF(larger.pointSizeF() * 1.5);
  for (const QFont& font : {QApplication::font(), larger}) {
    // New lists are made for each font, and the font is set before the setup, so the widths under
    // test are the defaults a list gets with that font.
    ListGrid passwords, cardList;
    passwords.setFont(font);
    cardList.setFont(font);
    SetupPasswordGrid(passwords, t.passwordSource, smallImages, settings);
    SetupCardGrid(cardList, t.cardSource, cardPictures, settings);
    for (ListGrid* grid : {&passwords, &cardList}) {
      for (int column = 0; column < grid->ColumnCount(); ++column) {
        SCOPED_TRACE(grid->objectName().toStdString() + " " + grid->Column(column).Title.toStdString() +
                     " at " + std::to_string(font.pointSizeF()) + "pt");
        EXPECT_EQ(grid->TitleShown(column), grid->Column(column).Title);
        // Sorting by this column puts the arrow in its title and so leaves less room for the text.
        // The lists share their tables with those of the earlier round, so the arrow may point
        // either way and is only required to be there.
        grid->TitleClick(column);
        ASSERT_NE(grid->TitleArrow(column), SortArrow::None);
        EXPECT_EQ(grid->TitleShown(column), grid->Column(column).Title) << "beside the sort arrow";
      }
    }
  }
}

TEST_F(ListGridTest, TitleLooksPressedOnlyAwayFromItsEdges) {
  const int width = pwd.horizontalHeader()->sectionSize(1);
  // 3 pixels from the right edge belongs to resizing: nothing looks pressed, and the release does
  // not sort.
  Press(QEvent::MouseButtonPress, TitlePoint(1, width - 3));
  EXPECT_EQ(pwd.PressedTitleColumn(), -1) << "the resize zone";
  Press(QEvent::MouseButtonRelease, TitlePoint(1, width - 3));
  EXPECT_EQ(pwd.DataSet()->IndexName(), "") << "no click either";

  // The same title pressed 10 pixels in looks pressed until the release, which then sorts by the
  // Account index.
  Press(QEvent::MouseButtonPress, TitlePoint(1, 10));
  EXPECT_EQ(pwd.PressedTitleColumn(), 1);
  Press(QEvent::MouseButtonRelease, TitlePoint(1, 10));
  EXPECT_EQ(pwd.PressedTitleColumn(), -1);
  EXPECT_EQ(pwd.DataSet()->IndexName(), "Account");
}

TEST_F(ListGridTest, PasswordsPinsAndAllButTheLastFourDigitsOfCardNumbersAreMaskedUnlessShown) {
  // The mask for passwords and pins is eight stars whatever the length: secret and pw look the
  // same, so the length is not given away. An empty value stays empty. In card numbers the digits
  // turn into stars one by one while spaces and hyphens stay, and a number of just four digits has
  // nothing to hide.
  struct Case {
    // A reference, as widgets cannot be copied; the cases read the fixture's own lists.
    const ListGrid& grid;
    int row, column;
    bool show;
    QString expected;
  } cases[] = {
      {pwd, 0, 2, false, QStringLiteral("********")},
      {pwd, 2, 2, false, QStringLiteral("********")},
      {pwd, 1, 2, false, QString()},
      {pwd, 0, 2, true, QStringLiteral("secret")},
      {pwd, 0, 1, false, QStringLiteral("acct-b")},
      {cards, 0, 2, false, QStringLiteral("********")},
      {cards, 1, 2, false, QString()},
      {cards, 0, 2, true, QStringLiteral("1234")},
      {cards, 0, 1, false, QStringLiteral("**** **** **** 1111")},
      {cards, 0, 1, true, QStringLiteral("4111 1111 1111 1111")},
      {cards, 5, 1, false, QStringLiteral("****-****-****-9424")},
      {cards, 1, 1, false, QStringLiteral("3714")},
      {cards, 8, 1, false, QString()},
      {cards, 0, 0, false, QStringLiteral("Visa-like")},
  };
  // Every reader sees the same: the painter, the model (as views, keyboard search and drags read
  // it) and a screen reader over the accessibility bridge.
  QAccessible::setActive(true);
  for (const Case& c : cases) {
    // Changed with no new setup of the lists, so they have to look at the setting each time a cell
    // is read.
    settings.ShowPasswords = c.show;
    const QModelIndex index = c.grid.model()->index(c.row, c.column);
    // The accessibility lookup takes a non-const object, though the list is only read here.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(const_cast<ListGrid*>(&c.grid));
    ASSERT_TRUE(table && table->tableInterface());
    QAccessibleInterface* cell = table->tableInterface()->cellAt(c.row, c.column);
    ASSERT_TRUE(cell);
    const std::pair<const char*, QString> readers[] = {
        {"painter", c.grid.CellText(c.row, c.column)},
        {"display role", index.data(Qt::DisplayRole).toString()},
        {"accessible text role", index.data(Qt::AccessibleTextRole).toString()},
        {"screen reader", cell->text(QAccessible::Name)},
    };
    for (const auto& [reader, text] : readers)
      EXPECT_EQ(text.toStdString(), c.expected.toStdString()) << reader << ": " << c.grid.objectName().toStdString() << " row " << c.row
                                  << " column " << c.column << " show " << c.show;
  }
  // The switch holds for the whole process, so it is turned off again for the tests that follow.
  QAccessible::setActive(false);
}

TEST_F(ListGridTest, RowPicturesFollowTheUrlAndTheCardNumber) {
  // Mango has a URL and gets the web page picture; apple has none and gets the text one.
  EXPECT_EQ(pwd.RowImageIndex(0), ShellIcons().IconWebPage);
  EXPECT_EQ(pwd.RowImageIndex(1), ShellIcons().IconText);
  // The first digit decides, and after a 3 the second one too: 37 gives 1, 38 gives 2 and 30 gives
  // 0. A 4 gives 3, a 5 gives 4, a 6 gives 5 and an 8 gives 6; 9 and an empty number share picture
  // 0 with 30. The indexes run from 0 to 6, hence the seven pictures counted below.
  const int expected[] = {3, 1, 2, 0, 4, 5, 6, 0, 0};
  for (int row = 0; row < 9; ++row) EXPECT_EQ(cards.RowImageIndex(row), expected[row]) << cards.CellText(row, 0).toStdString();
  EXPECT_EQ(cardPictures.Count(), 7);
}

TEST_F(ListGridTest, FirstColumnTextStartsEighteenPixelsInEvenWithoutPictures) {
  // With no pictures the room for them must still be kept, so the text does not shift.
  pwd.SetImageList(nullptr);
  QImage image(120, 16, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(pwd.font());
  pwd.DrawColumnCell(painter, QRect(0, 0, 120, 16), 0, 0, false, false);
  painter.end();
  const QColor background = pwd.palette().color(QPalette::Base);
  int firstInk = -1;
  // Scans column by column from the left; the first pixel that differs from the list's background
  // colour is where the text begins.
  for (int x = 0; x < image.width() && firstInk < 0; ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (image.pixelColor(x, y) != background) {
        firstInk = x;
        break;
      }
    }
  }
  // Ink is expected from pixel 20 to 25. The span allows for the blank that a font leaves before
  // the first letter, which differs from font to font.
  EXPECT_GE(firstInk, 18 + 2);
  EXPECT_LT(firstInk, 18 + 8);
}

TEST_F(ListGridTest, LeftAndRightScrollColumnsWithoutMovingTheRow) {
  pwd.selectRow(1);
  // Remembered to show at the end that none of the key presses moved the cursor of the table.
  const int row = pwd.DataSet()->RecNo();
  QTest::keyClick(&pwd, Qt::Key_Left);
  // Already at the first column, so Left does nothing.
  EXPECT_EQ(pwd.FirstVisibleColumn(), 0);
  QTest::keyClick(&pwd, Qt::Key_Right);
  EXPECT_EQ(pwd.FirstVisibleColumn(), 1);
  // Ten more presses run into the right end. The column reached there is taken as the limit and
  // not written as a number, since it depends on the widths; one further press must not pass it.
  for (int i = 0; i < 10; ++i) QTest::keyClick(&pwd, Qt::Key_Right);
  const int last = pwd.FirstVisibleColumn();
  EXPECT_GT(last, 1);
  QTest::keyClick(&pwd, Qt::Key_Right);
  EXPECT_EQ(pwd.FirstVisibleColumn(), last);
  QTest::keyClick(&pwd, Qt::Key_Left);
  EXPECT_EQ(pwd.FirstVisibleColumn(), last - 1);
  EXPECT_EQ(pwd.DataSet()->RecNo(), row);
  EXPECT_EQ(pwd.currentIndex().row(), 1);
}

TEST_F(ListGridTest, SelectedRowAndCurrentRecordFollowEachOther) {
  // From list to table first, then from table to list. Row 2 is Cherry because the list is still
  // in the order of entry.
  pwd.selectRow(2);
  EXPECT_EQ(t.pwd.FieldByName("Description").AsString(), "Cherry");
  t.pwd.First();
  EXPECT_EQ(pwd.currentIndex().row(), 0);
  // All three rows are in category 0, so this filter leaves none.
  t.pwd.SetFilter("Category = 9");
  t.pwd.SetFiltered(true);
  EXPECT_FALSE(pwd.selectionModel()->hasSelection()) << "an empty list highlights no row";
}

TEST_F(ListGridTest, UnchangedNewRecordIsDroppedWhenTheListLosesTheFocus) {
  // Opens a new record in which nothing is typed.
  t.pwd.Insert();
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  // Sent directly to the list, so the test does not depend on the window system moving the focus.
  // The empty record is dropped and the count is back at 3.
  QApplication::sendEvent(&pwd, &out);
  EXPECT_EQ(t.pwd.State(), dsBrowse);
  EXPECT_EQ(t.pwd.RecordCount(), 3);
}

}  // namespace
}  // namespace kelvane::test
