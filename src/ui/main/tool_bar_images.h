#pragma once
// The pictures of the main window: the colour tool-bar images (16 x 16, ARGB32, transparent background),
// in the order the tool buttons refer to them, and the two designed category-tree images (16 x 16).
// Each is an SVG file in the resources (":/images/NAME.svg"), every pixel opaque or transparent.
#include <QList>
#include <QImage>

#include "platform/svg_image.h"

namespace kelvane {

enum ToolBarImage {
  kImageNew = 0,
  kImageOpen = 1,
  kImageSave = 2,
  kImageCopy = 3,
  kImageFind = 4,
  kImageWebPage = 5,  // replaced by the web-page picture of the password list when the window is created
  kImageProperties = 6,
  kImageDelete = 7,
  kImageUndo = 8,
  kImageHelp = 9,
  kImageOptions = 10,
  kImagePrint = 11,
  kImageGenerate = 12,
  kImageLock = 13,
  kToolBarImageCount = 14
};

// The file names (without ".svg") of the images below, in their order.
extern const char* const kToolBarImageFiles[kToolBarImageCount];
extern const char* const kTreeViewImageFiles[2];

// pixels: the side of each picture; 16 is the designed size, more make sharper drawings of the same.
QList<QImage> ToolBarImages(int pixels = 16);

// 0: the password list (root of the tree on the Passwords tab); 1: the credit-card list.
QList<QImage> TreeViewImages(int pixels = 16);

}  // namespace kelvane
