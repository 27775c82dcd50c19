#pragma once
// The desktop's small icons that the windows show: a closed and an open folder (category nodes),
// a text file and a web page (rows of the password list). Each comes from the icon theme; where
// the theme has none, a picture drawn here stands in, so every index is always usable.
#include <QImage>
#include <QList>

namespace kelvane {

struct ShellIconSet {
  QList<QImage> SmallImages;  // 16 x 16, ARGB32 with transparent background
  int IconFolderClosed = 0;
  int IconFolderOpen = 0;
  int IconText = 0;
  int IconWebPage = 0;
};

// Looked up once, on first use; needs a QGuiApplication.
const ShellIconSet& ShellIcons();

// The stand-in pictures, 16 x 16, from the program's resources.
enum class ShellPicture { FolderClosed, FolderOpen, Text, WebPage };
QImage StandInPicture(ShellPicture picture);

}  // namespace kelvane
