#pragma once
// The small pictures the windows show beside names: a closed and an open folder (category nodes),
// a text file and a web page (rows of the password list, and the Browse URL button). They are the
// program's own SVG drawings rather than the icon theme's, whose 16-pixel bitmaps are soft on a
// scaled screen: each comes at the designed 16 x 16 and at the sharper sides.
#include <QImage>
#include <QList>

namespace kelvane {

struct ShellIconSet {
  QList<QImage> SmallImages;  // 16 x 16, ARGB32 with transparent background
  QList<QList<QImage>> SharperImages;  // of each, the drawings at kSharperPictureSides (svg_image.h)
  int IconFolderClosed = 0;
  int IconFolderOpen = 0;
  int IconText = 0;
  int IconWebPage = 0;
};

// Looked up once, on first use; needs a QGuiApplication.
const ShellIconSet& ShellIcons();

// One of the pictures, side x side, from the program's resources.
enum class ShellPicture { FolderClosed, FolderOpen, Text, WebPage };
QImage ShellPictureImage(ShellPicture picture, int side = 16);

}  // namespace kelvane
