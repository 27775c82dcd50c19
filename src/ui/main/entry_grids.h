#pragma once
// The two entry lists of the main window, dblstgrdPwd and dblstgrdCards: their columns, pictures
// and the window's handlers that feed them (masked passwords and PINs, row pictures, the column
// keys of the password list).
#include <vector>

#include "ui/main/list_grid.h"

class QKeyEvent;

namespace kelvane {

class DataSetSource;
class ImageList;
struct Settings;

std::vector<ListGridColumn> PasswordColumns();
std::vector<ListGridColumn> CardColumns();

// Binds a grid as the password list: source is dtsrcPwd; smallImages holds the desktop's small
// icons in the order of ShellIcons().SmallImages (not owned); settings say whether passwords show.
void SetupPasswordGrid(ListGrid& grid, DataSetSource& source, const ImageList& smallImages, const Settings& settings);
// Binds a grid as the credit-card list: source is dtsrcCards; cardPictures the seven pictures.
void SetupCardGrid(ListGrid& grid, DataSetSource& source, const ImageList& cardPictures, const Settings& settings);

// Shared by both lists: a Password or Pin cell shows "********" (or nothing when empty) unless
// the setting ShowPasswords is on; read at every drawing.
void ListGridGetColumnText(const ListGrid& grid, int row, int column, QString& text, const Settings& settings);
// Left and Right scroll the password list by one column and are used up.
bool dblstgrdPwdKeyDown(ListGrid& grid, QKeyEvent& key);

}  // namespace kelvane
