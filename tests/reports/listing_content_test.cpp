// What the listings print, read back from the PDF's text.
#include <algorithm>

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "listing_fixture.h"
#include "pdf_reader.h"
#include "storage/field.h"

namespace kelvane::test {
namespace {

QStringList Lines(const QStringList& pages) {
  QStringList lines;
  for (const QString& page : pages) {
    for (const QString& line : page.split(QChar('\n'))) lines << line.trimmed();
  }
  return lines;
}

// Index of the first line that is exactly text (a group heading), -1 when there is none.
int HeadingAt(const QStringList& lines, const QString& text) { return lines.indexOf(text); }

// Index of the first line that begins with text (an entry block's first line).
int EntryAt(const QStringList& lines, const QString& text) {
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].startsWith(text)) return i;
  }
  return -1;
}

using PasswordListingTest = ListingTest;
using CardListingTest = ListingTest;

TEST_F(PasswordListingTest, GroupsRunAsTheTreeShowsThemWithFullPathsAndTheUnassignedLast) {
  // Top-level categories in the tree's order of names, each followed by its subcategories under
  // their full paths; an empty description prints as "Uncategorized"; a parent without entries of
  // its own ("Work") is named by its children's headings and prints none; the temporary category
  // comes last.
  AddRow(vault.passwordCategories, {{"ID", "8"}, {"Description", "Alpha"}, {"Parent", "6"}});
  AddRow(vault.passwordCategories, {{"ID", "9"}, {"Description", "Racks"}, {"Parent", "7"}});
  AddRow(vault.passwordEntries, {{"Description", "Alpha login"}, {"Category", "8"}});
  AddRow(vault.passwordEntries, {{"Description", "Rack console"}, {"Category", "9"}});
  const QStringList lines = Lines(PdfPages(Print(ListingKind::Passwords)));

  const QStringList groups = {"Uncategorized", "Banking", "email", "Shopping", "Work / Alpha", "Work / Servers",
                              "Work / Servers / Racks", "Unassigned Category"};
  std::vector<int> at;
  for (const QString& group : groups) {
    at.push_back(HeadingAt(lines, group));
    ASSERT_GE(at.back(), 0) << group.toStdString() << "\n" << lines.join('\n').toStdString();
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << lines.join('\n').toStdString();
  EXPECT_EQ(HeadingAt(lines, "Work"), -1) << "an empty parent heading";

  const struct {
    const char* entry;
    const char* group;
  } cases[] = {
      {"Old forum", "Uncategorized"},  {"Savings Bank", "Banking"},          {"Credit Union", "Banking"},
      {"Webmail", "email"},            {"Café €uro", "email"},               {"Alpha login", "Work / Alpha"},
      {"Build server", "Work / Servers"}, {"Rack console", "Work / Servers / Racks"},
      {"Loose note", "Unassigned Category"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const int group = static_cast<int>(groups.indexOf(QString::fromUtf8(c.group)));
    const int line = EntryAt(lines, QString::fromUtf8(c.entry));
    EXPECT_GT(line, at[group]);
    if (group + 1 < static_cast<int>(at.size())) {
      EXPECT_LT(line, at[group + 1]);
    }
  }
  // Entries of one category keep the table's stored order.
  EXPECT_LT(EntryAt(lines, "Savings Bank"), EntryAt(lines, "Credit Union"));
  // An entry whose category does not exist is not printed; a category without entries or
  // subcategories ("Shopping") prints its heading alone.
  EXPECT_EQ(EntryAt(lines, "Orphan"), -1);
}

TEST_F(PasswordListingTest, TheEmptyParentOfAnEmptyChildStillPrintsTheChildsHeading) {
  AddRow(vault.passwordCategories, {{"ID", "10"}, {"Description", "Home"}, {"Parent", "0"}});
  AddRow(vault.passwordCategories, {{"ID", "11"}, {"Description", "Garden"}, {"Parent", "10"}});
  const QStringList lines = Lines(PdfPages(Print(ListingKind::Passwords)));
  EXPECT_GE(HeadingAt(lines, "Home / Garden"), 0);
  EXPECT_EQ(HeadingAt(lines, "Home"), -1);
}

TEST_F(PasswordListingTest, PrintsEveryFieldOfAnEntryInClear) {
  const QStringList pages = PdfPages(Print(ListingKind::Passwords));
  const QStringList lines = Lines(pages);
  const int first = EntryAt(lines, "Savings Bank");
  ASSERT_GE(first, 0);
  const QString block = lines.mid(first, 5).join('\n');
  for (const char* text : {"jsmith", "3/14/24", "s3cr3t!Pa55", "PetRex", "Routing123", "CUST-42",
                           "https://bank.example/login", "Notes:", "Branch on Main Street", "Card reader needed"}) {
    EXPECT_TRUE(block.contains(QString::fromUtf8(text))) << text << "\n" << block.toStdString();
  }
  // UTF-8 texts print as they are, Cyrillic and Greek alike (the emoji beside them needs a font the machine
  // may lack).
  const QString all = Lines(pages).join('\n');
  EXPECT_TRUE(all.contains(QString::fromUtf8("été ЖΩ"))) << all.toStdString();
}

TEST_F(PasswordListingTest, EveryPageHasTheHeadersAndTheFooter) {
  for (int i = 0; i < 30; ++i) {
    AddRow(vault.passwordEntries, {{"Description", "Extra " + std::to_string(i)}, {"Category", "5"}});
  }
  const QStringList pages = PdfPages(Print(ListingKind::Passwords));
  ASSERT_GT(pages.size(), 3);
  const QString today = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
  for (int i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const QStringList lines = Lines({pages[i]});
    EXPECT_EQ(lines.value(0), "Password Item Listing");
    EXPECT_TRUE(lines.value(1).startsWith("Description/URL")) << lines.value(1).toStdString();
    for (const char* caption : {"Account", "Last Accessed", "Password", "User 1", "User 2", "User 3"}) {
      EXPECT_TRUE(lines.value(1).contains(caption)) << caption;
    }
    // The footer is the page's last text: date, product name, "Page" and the number.
    QStringList text = lines;
    text.removeAll(QString());
    const QStringList footer = text.last().split(QRegularExpression("\\s+"));
    EXPECT_EQ(footer, (QStringList{today, "Kelvane", "Page", QString::number(i + 1)}));
  }
  // The group started on one page carries on without a new heading.
  EXPECT_EQ(Lines(pages).count("Shopping"), 1);
  // A heading that would end a page without its first entry moves to the next page with it.
  for (const QString& page : pages) EXPECT_EQ(page.contains("Servers"), page.contains("Build server"));
}

TEST_F(PasswordListingTest, DatesFollowTheSystemsShortFormWhateverItsLength) {
  const QLocale before;
  QLocale::setDefault(QLocale::c());  // a short form with the month's name and four-digit years
  const QStringList lines = Lines(PdfPages(Print(ListingKind::Passwords)));
  QLocale::setDefault(before);
  const QString today = QLocale::c().toString(QDate::currentDate(), QLocale::ShortFormat);
  EXPECT_TRUE(lines.value(EntryAt(lines, "Savings Bank")).contains("14 Mar 2024"));
  EXPECT_GE(EntryAt(lines, today + " "), 0) << "footer date cut: " << lines.join('\n').toStdString();
}

TEST_F(PasswordListingTest, NotesWrapInTheirBoxAndWhatDoesNotFitIsCutOff) {
  std::string notes;
  for (int i = 1; i <= 12; ++i) notes += "Line" + std::to_string(i) + "\r\n";
  const std::string longWord(300, 'w');
  AddRow(vault.passwordEntries, {{"Description", "Many notes"}, {"Notes", notes}, {"Category", "6"}});
  AddRow(vault.passwordEntries, {{"Description", "Long note"}, {"Notes", longWord}, {"Category", "6"}});
  const QString text = Lines(PdfPages(Print(ListingKind::Passwords))).join('\n');
  EXPECT_TRUE(text.contains("Line1"));
  EXPECT_TRUE(text.contains("Line3"));
  EXPECT_FALSE(text.contains("Line12"));
  // A word longer than the box breaks inside the box's width rather than running off the page.
  const int pieces = static_cast<int>(text.count(QRegularExpression("w{20,}")));
  EXPECT_GE(pieces, 2);
}

TEST_F(PasswordListingTest, LongTextsAreCutBeforeTheNextColumn) {
  AddRow(vault.passwordEntries, {{"Description", "Wide"},
                                 {"Account", std::string(60, 'A')},
                                 {"Password", "P" + std::string(58, 'x') + "Z"},
                                 {"Category", "6"}});
  const QString text = Lines(PdfPages(Print(ListingKind::Passwords))).join('\n');
  EXPECT_FALSE(text.contains(QString(60, 'A')));
  EXPECT_TRUE(text.contains(QString::fromUtf8("AAAA…")));
  EXPECT_TRUE(text.contains(QString::fromUtf8("Pxxxx")));
  EXPECT_FALSE(text.contains("xZ"));
}

TEST_F(PasswordListingTest, EmptyVaultPrintsTheUnassignedGroupAlone) {
  vault.NewVault();
  vault.SetFileName(Path("vault.kvl").toStdString());
  const QStringList pages = PdfPages(Print(ListingKind::Passwords));
  ASSERT_EQ(pages.size(), 1);
  QStringList lines = Lines(pages);
  lines.removeAll(QString());
  ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "Password Item Listing");
  EXPECT_EQ(lines[2], "Unassigned Category");
  EXPECT_TRUE(lines[3].startsWith(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat)));
}

TEST_F(PasswordListingTest, IgnoresTheWindowsFilterSortAndLinks) {
  vault.passwordEntries.SetFilter("Category = 3");
  vault.passwordEntries.SetFiltered(true);
  vault.passwordEntries.SetIndexFieldNames("Account");
  vault.passwordCategories.SetFilter("Parent=6");
  vault.passwordCategories.SetFiltered(true);
  vault.passwordEntries.Last();
  const std::string current = vault.passwordEntries.FieldByName("Description").AsString();

  const QStringList lines = Lines(PdfPages(Print(ListingKind::Passwords)));
  for (const char* entry : {"Savings Bank", "Credit Union", "Webmail", "Old forum", "Loose note", "Build server"}) {
    EXPECT_GE(EntryAt(lines, entry), 0) << entry;
  }
  EXPECT_GE(HeadingAt(lines, "Banking"), 0);
  // The window's settings and position are as they were.
  EXPECT_TRUE(vault.passwordEntries.Filtered());
  EXPECT_EQ(vault.passwordEntries.RecordCount(), 2);
  EXPECT_EQ(vault.passwordEntries.IndexFieldNames(), "Account");
  EXPECT_EQ(vault.passwordEntries.FieldByName("Description").AsString(), current);
  EXPECT_EQ(vault.passwordCategories.RecordCount(), 1);
}

TEST_F(PasswordListingTest, LeavesTheVaultAndTheUsersUnsavedWorkAlone) {
  // One posted, unsaved rename; one rename still being typed.
  ASSERT_TRUE(vault.passwordCategories.Locate("ID", FieldValue::Integer(2)));
  vault.passwordCategories.Edit();
  vault.passwordCategories.FieldByName("Description").SetAsString("Banks");
  vault.passwordCategories.Post();
  ASSERT_TRUE(vault.passwordCategories.Locate("ID", FieldValue::Integer(3)));
  vault.passwordCategories.Edit();
  vault.passwordCategories.FieldByName("Description").SetAsString("Mail (typing)");
  ASSERT_EQ(vault.passwordCategories.ChangeCount(), 1);
  const int rows = vault.passwordCategories.RecordCount();

  const QStringList lines = Lines(PdfPages(Print(ListingKind::Passwords)));
  EXPECT_GE(HeadingAt(lines, "Banks"), 0);
  EXPECT_GE(HeadingAt(lines, "email"), 0);  // the stored text, not the unposted one

  EXPECT_EQ(vault.passwordCategories.State(), dsEdit);
  EXPECT_EQ(vault.passwordCategories.FieldByName("Description").AsString(), "Mail (typing)");
  vault.passwordCategories.Cancel();
  EXPECT_EQ(vault.passwordCategories.RecordCount(), rows);
  EXPECT_FALSE(vault.passwordCategories.Locate("ID", FieldValue::Integer(0)));
  for (LocalDataSet* table : vault.Tables()) {
    EXPECT_EQ(table->ChangeCount(), table == &vault.passwordCategories ? 1 : 0) << table->Name;
  }
  // The user's own change is still the one Undo takes back.
  ASSERT_TRUE(vault.passwordCategories.UndoLastChange(true));
  EXPECT_EQ(vault.passwordCategories.FieldByName("Description").AsString(), "Banking");
  EXPECT_FALSE(vault.IsModified());
}

TEST_F(PasswordListingTest, CopiesGoIntoTheOneFileEachNumberedFromOne) {
  const QStringList one = PdfPages(Print(ListingKind::Passwords));
  const QStringList two = PdfPages(Print(ListingKind::Passwords, 2));
  ASSERT_EQ(two.size(), 2 * one.size());
  EXPECT_EQ(Lines({two[0]}), Lines({two[one.size()]}));
}

TEST_F(CardListingTest, PrintsCardsUnderTheirCategoriesWithNumbersAndPinsInClear) {
  const QStringList pages = PdfPages(Print(ListingKind::CreditCards));
  ASSERT_EQ(pages.size(), 1);
  const QStringList lines = Lines(pages);
  EXPECT_EQ(lines.value(0), "Credit Card Listing");
  const QStringList captions =
      lines.value(1).split(QRegularExpression("\\s{2,}"));
  EXPECT_EQ(captions, (QStringList{"Description", "Card Number", "PIN", "Expires", "Customer Service", "User 1",
                                   "User 2"}));

  // The empty description prints as an empty band, and sorts first.
  EXPECT_EQ(HeadingAt(lines, "Uncategorized"), -1);
  const int business = HeadingAt(lines, "Business");
  const int personal = HeadingAt(lines, "Personal");
  const int unassigned = HeadingAt(lines, "Unassigned Category");
  ASSERT_GE(business, 0);
  EXPECT_LT(EntryAt(lines, "Store card"), business);
  EXPECT_LT(business, personal);
  EXPECT_GT(EntryAt(lines, "Visa Gold"), personal);
  EXPECT_LT(personal, unassigned);
  EXPECT_GT(EntryAt(lines, "Spare card"), unassigned);

  const QStringList visa = lines.value(EntryAt(lines, "Visa Gold")).split(QRegularExpression("\\s{2,}"));
  EXPECT_EQ(visa, (QStringList{"Visa Gold", "4111 1111 1111 1111", "4321", "09/27", "800-555-0100", "Limit5000",
                               "Joint"}));
  const QString text = lines.join('\n');
  EXPECT_TRUE(text.contains("Travel insurance included"));
  EXPECT_TRUE(text.contains("9876"));
}

}  // namespace
}  // namespace kelvane::test
