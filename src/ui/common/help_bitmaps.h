#pragma once
// "Create Help Bitmaps": the tool-bar buttons' colour images written as BMP files for the help pages.
#include <vector>

#include <QString>

namespace kelvane {

class ImageList;

struct HelpBitmapTool {
  QString name;    // the button's name, which becomes the file name: name + ".bmp"
  int imageIndex;  // its image in the colour (hot) list
};

// The folder Help beside the program's folder.
QString HelpBitmapFolder(const QString& programDir);

// Writes one picture per tool, in order, into folder (created when missing): 4 pixels wider and higher
// than the images of hot, white, with the tool's colour image drawn at (2, 1). Existing files are
// replaced. The first file that cannot be written throws EFCreateError; later tools are not written.
void CreateHelpBitmaps(const ImageList& hot, const std::vector<HelpBitmapTool>& tools, const QString& folder);

}  // namespace kelvane
