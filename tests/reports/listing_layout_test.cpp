// Where the listings put things: page set-up, positions of texts and the colours of the bands.
#include <QImage>
#include <QLocale>
#include <gtest/gtest.h>

#include "listing_fixture.h"
#include "pdf_reader.h"

namespace kelvane::test {
namespace {

constexpr double kMargin = 0.5;  // inches

// Distances in inches from the left and top margins.
double Left(const PdfWord& w) { return w.xMin / 72.0 - kMargin; }
double Right(const PdfWord& w) { return w.xMax / 72.0 - kMargin; }
double Top(const PdfWord& w) { return w.yMin / 72.0 - kMargin; }

using ListingLayoutTest = ListingTest;

// Without a printer of its own to ask (a PDF file), the paper is the locale's: Letter where it is
// the custom, A4 in most of the world; landscape either way.
TEST_F(ListingLayoutTest, PagesAreLandscapeOnTheLocalesPaper) {
  const QLocale before;
  const struct {
    QLocale locale;
    double width, height;  // points
  } cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), 792, 612},
      {QLocale(QLocale::French, QLocale::Canada), 792, 612},
      {QLocale(QLocale::German, QLocale::Germany), 842, 595},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), 842, 595},
      {QLocale(QLocale::Japanese, QLocale::Japan), 842, 595},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    QLocale::setDefault(c.locale);
    for (ListingKind kind : {ListingKind::Passwords, ListingKind::CreditCards}) {
      const PdfWord w = FindWord(PdfWords(Print(kind)), "Listing");
      EXPECT_NEAR(w.pageWidth, c.width, 1);
      EXPECT_NEAR(w.pageHeight, c.height, 1);
    }
  }
  QLocale::setDefault(before);
}

TEST_F(ListingLayoutTest, PasswordListingPutsColumnsWhereTheLayoutSays) {
  const std::vector<PdfWord> words = PdfWords(Print(ListingKind::Passwords));
  const struct {
    const char* word;
    double left;
  } cases[] = {
      {"Password", 0.00},         // title
      {"Description/URL", 0.50},  {"Account", 3.00},   {"Banking", 0.50},
      {"Savings", 0.50},          {"https://bank.example/login", 0.50},
      {"jsmith", 3.01},           {"s3cr3t!Pa55", 5.85}, {"PetRex", 7.01},
      {"Routing123", 8.09},       {"CUST-42", 9.17},   {"Notes:", 0.50},
      {"Branch", 1.00},           {"Page", 9.35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_NEAR(Left(FindWord(words, c.word, 1)), c.left, 0.03);
  }
  // Right-aligned: the date's right edge at 5.75, its caption's at 5.78.
  EXPECT_NEAR(Right(FindWord(words, "3/14/24", 1)), 5.75, 0.03);
  EXPECT_NEAR(Right(FindWord(words, "Accessed", 1)), 5.78, 0.03);
  // The product name is centred between 0.83 and 9.12.
  const PdfWord product = FindWord(words, "Kelvane", 1);
  EXPECT_NEAR((Left(product) + Right(product)) / 2, (0.83 + 9.12) / 2, 0.03);

  // Bands from the top: header 0.26, column header 0.17, then the first group at 0.43; the footer
  // text 0.18 below the top of the 0.42 footer band at the foot of the 7.5 inch page.
  const struct {
    const char* word;
    double top;
  } rows[] = {{"Password", 0.0}, {"Description/URL", 0.26}, {"Uncategorized", 0.43},
              {"Kelvane", 7.5 - 0.42 + 0.18}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.word);
    const double top = Top(FindWord(words, r.word, 1));
    EXPECT_GE(top, r.top - 0.01);
    EXPECT_LT(top, r.top + 0.06);
  }
}

TEST_F(ListingLayoutTest, CardListingPutsColumnsWhereTheLayoutSays) {
  const std::vector<PdfWord> words = PdfWords(Print(ListingKind::CreditCards));
  const struct {
    const char* word;
    int nth;
    double left;
  } cases[] = {
      {"Credit", 0, 0.00},       {"Description", 0, 0.50}, {"Card", 1, 3.08},      {"PIN", 0, 4.94},
      {"Expires", 0, 5.55},      {"Customer", 0, 6.25},    {"User", 0, 7.37},      {"User", 1, 8.49},
      {"Visa", 0, 0.50},         {"4111", 0, 3.09},        {"4321", 0, 4.93},      {"09/27", 0, 5.53},
      {"800-555-0100", 0, 6.27}, {"Limit5000", 0, 7.40},   {"Joint", 0, 8.47},     {"Notes:", 0, 0.50},
      {"Travel", 0, 1.00},       {"Personal", 0, 0.50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_NEAR(Left(FindWord(words, c.word, 1, c.nth)), c.left, 0.03);
  }
  // The notes start 0.22 below the entry's top, closer than in the password listing.
  EXPECT_NEAR(Top(FindWord(words, "Travel", 1)) - Top(FindWord(words, "Visa", 1)), 0.22, 0.04);
}

TEST_F(ListingLayoutTest, BandsHaveTheirColours) {
  const int dpi = 100;
  const QImage page = PdfPageImage(Print(ListingKind::Passwords), 1, dpi);
  ASSERT_FALSE(page.isNull());
  const auto at = [&](double left, double top) {
    return page.pixelColor(static_cast<int>((kMargin + left) * dpi), static_cast<int>((kMargin + top) * dpi));
  };
  EXPECT_EQ(at(7.00, 0.13), QColor(Qt::white));           // page header, beside the title
  EXPECT_EQ(at(0.20, 0.26 + 0.08), QColor(Qt::black));    // column header
  EXPECT_EQ(at(0.20, 0.43 + 0.08), QColor(0xC0, 0xC0, 0xC0));  // the first group, silver
  EXPECT_EQ(at(0.20, 0.60 + 0.07), QColor(Qt::white));    // spacer
  // The first entry's bullet: a grey disc 0.08 across at 0.35, 0.05 into the block.
  const double entryTop = 0.43 + 0.17 + 0.15;
  EXPECT_EQ(at(0.39, entryTop + 0.09), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(at(0.39, entryTop + 0.16), QColor(Qt::white));
}

}  // namespace
}  // namespace kelvane::test
