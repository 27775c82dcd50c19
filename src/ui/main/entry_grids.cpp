/*
 * Sets up the password list and the card list on a shared grid type by giving each its columns,
 * data source, pictures and callbacks. The grid then calls back for each cell's text, where
 * secrets are masked, and for each row's picture. The callbacks keep a reference to the settings
 * and a pointer to the table, so both must outlive the grid.
 */
#include "ui/main/entry_grids.h"

#include <QKeyEvent>
#include <string_view>

#include "platform/shell_icons.h"
#include "shell/settings.h"
#include "storage/data_source.h"
#include "storage/vault_schema.h"
#include "ui/main/card_pictures.h"

namespace kelvane {
namespace {

constexpr int kRowHeight = 16;

void SetupCommon(ListGrid& grid, const Settings& settings) {
  grid.SetDefaultRowHeight(kRowHeight);
  // Refers to the caller's settings object itself, so switching ShowPasswords shows at the next
  // drawing without setting the grid up again.
  grid.OnGetColumnText = [&settings](const ListGrid& shown, int row, int column, QString& text) {
    ListGridGetColumnText(shown, row, column, text, settings);
  };
}

}  // namespace

// The field names are matched by text when cells are masked and must equal the table's names; the
// captions are free, as CustomerID under "User 3" shows.
std::vector<ListGridColumn> PasswordColumns() {
  return {{"Description", QStringLiteral("Description"), 110}, {"Account", QStringLiteral("Account #"), 110},
          {"Password", QStringLiteral("Password"), 110},       {"LastAccessed", QStringLiteral("Last Accessed"), 100},
          {"URL", QStringLiteral("URL"), 200},                 {"User1", QStringLiteral("User 1"), 100},
          {"User2", QStringLiteral("User 2"), 100},            {"CustomerID", QStringLiteral("User 3"), 100}};
}

std::vector<ListGridColumn> CardColumns() {
  return {{"Description", QStringLiteral("Description"), 108},
          {"Number", QStringLiteral("Card #")},
          {"Pin", QStringLiteral("PIN #")},
          {"Expiration", QStringLiteral("Expiration Date")},
          {"CustSvcPhone", QStringLiteral("Customer Service")},
          {"User1", QStringLiteral("User 1")},
          {"User2", QStringLiteral("User 2")}};
}

// Walks from the right, so the digits met first are the ones kept. A letter is masked wherever it
// stands and does not use up a shown digit: "12A345" becomes "*2*345". A number with four digits
// or fewer keeps them all.
QString MaskedCardNumber(const QString& number) {
  QString masked = number;
  int digitsLeft = kCardDigitsShown;
  for (qsizetype i = masked.size() - 1; i >= 0; --i) {
    if (!masked[i].isLetterOrNumber()) continue;  // spaces and dashes keep the number's groups
    if (masked[i].isDigit() && digitsLeft > 0) {
      --digitsLeft;
      continue;
    }
    masked[i] = QLatin1Char('*');
  }
  return masked;
}

void ListGridGetColumnText(const ListGrid& grid, int row, int column, QString& text, const Settings& settings) {
  const std::string& field = grid.Column(column).FieldName;
  if (settings.ShowPasswords || field.empty()) return;
  // Tested before the general rule, which would replace the whole cell and hide the last digits
  // too.
  if (field == "Number") {
    text = MaskedCardNumber(text);
    return;
  }
  // The other secrets of the two grids (the password, the PIN) are masked whole.
  if (!IsSecretField(VaultTable::PasswordEntries, field) && !IsSecretField(VaultTable::CardEntries, field))
    return;
  // The fixed length gives no hint of the secret's own length.
  text = grid.Value(row, field).AsText().empty() ? QString() : QStringLiteral("********");
}

bool PasswordGridKeyDown(ListGrid& grid, QKeyEvent& key) {
  if (key.key() == Qt::Key_Left) {
    grid.ScrollColumnLeft();
    return true;
  }
  if (key.key() == Qt::Key_Right) {
    grid.ScrollColumnRight();
    return true;
  }
  return false;
}

void SetupPasswordGrid(ListGrid& grid, DataSetSource& source, const ImageList& smallImages, const Settings& settings) {
  grid.setObjectName(QStringLiteral("dblstgrdPwd"));
  SetupCommon(grid, settings);
  grid.SetDataSource(&source, PasswordColumns());
  grid.SetImageList(&smallImages);
  grid.ImageIndex = 3;
  // The password list's picture: the web page for an entry with a URL, a text file otherwise.
  grid.OnGetImageIndex = [table = source.DataSet()](const ListGrid& g, int row, int& index) {
    // The table is the one attached at setup. If the grid shows another, the row keeps the default
    // picture and no field is read from it.
    if (g.DataSet() != table) return;
    index = g.Value(row, "URL").AsText().empty() ? ShellIcons().IconText : ShellIcons().IconWebPage;
  };
  grid.OnKeyDown = PasswordGridKeyDown;
}

void SetupCardGrid(ListGrid& grid, DataSetSource& source, const ImageList& cardPictures, const Settings& settings) {
  grid.setObjectName(QStringLiteral("dblstgrdCards"));
  SetupCommon(grid, settings);
  grid.SetDataSource(&source, CardColumns());
  grid.SetImageList(&cardPictures);
  grid.ImageIndex = 0;
  // The card list's picture: the issuer's picture by the number's first characters.
  grid.OnGetImageIndex = [table = source.DataSet()](const ListGrid& g, int row, int& index) {
    if (g.DataSet() != table) return;
    const std::string_view number = g.Value(row, "Number").AsText();
    // A row without a number keeps the default picture set above, as there are no first characters
    // to choose by.
    if (!number.empty()) index = CardPictureIndex(number);
  };
}

}  // namespace kelvane
