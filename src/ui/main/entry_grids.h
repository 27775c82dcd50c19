#pragma once
// The two entry lists of the main window, passwordGrid and cardGrid: their columns, pictures
// and the window's handlers that feed them (masked passwords and PINs, row pictures, the column
// keys of the password list).
#include <vector>

#include "ui/main/list_grid.h"

class QKeyEvent;

namespace kelvane {

class DataSetSource;
class ImageList;
struct Settings;

// How many of a card number's last digits show while it is masked.
inline constexpr int kCardDigitsShown = 4;
// A card number with every letter and digit but the last four digits replaced by '*'; spaces,
// dashes and the like stay, so the groups show: "**** **** **** 1111".
QString MaskedCardNumber(const QString& number);

std::vector<ListGridColumn> PasswordColumns();
std::vector<ListGridColumn> CardColumns();

// Binds a grid as the password list: source is passwordSource; smallImages holds the desktop's small
// icons in the order of ShellIcons().SmallImages (not owned); settings say whether passwords show.
void SetupPasswordGrid(ListGrid& grid, DataSetSource& source, const ImageList& smallImages, const Settings& settings);
// Binds a grid as the credit-card list: source is cardSource; cardPictures the seven pictures.
void SetupCardGrid(ListGrid& grid, DataSetSource& source, const ImageList& cardPictures, const Settings& settings);

// Shared by both lists: unless the setting ShowPasswords is on (read at every drawing), a Password
// or Pin cell shows "********" (or nothing when empty) and a card Number only its last four digits
// (MaskedCardNumber).
void ListGridGetColumnText(const ListGrid& grid, int row, int column, QString& text, const Settings& settings);
// Left and Right scroll the password list by one column and are used up.
bool PasswordGridKeyDown(ListGrid& grid, QKeyEvent& key);

}  // namespace kelvane
