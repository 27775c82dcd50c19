#include "ui/main/tool_bar_images.h"

#include "platform/svg_image.h"

namespace kelvane {
namespace {

// Rendered smooth, then every pixel made either opaque or transparent: the grey copies are composed
// on a background colour, and half-transparent edges would take on that colour.
QImage OpaquePicture(const char* name, int pixels) {
  QImage image = RenderSvgImage(QStringLiteral(":/images/%1.svg").arg(QLatin1String(name)), pixels);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = qAlpha(line[x]) >= 96 ? (line[x] | 0xFF000000u) : 0u;
  }
  return image;
}

}  // namespace

const char* const kToolBarImageFiles[kToolBarImageCount] = {
    "tool-new",  "tool-open", "tool-save",    "tool-copy",  "tool-find",  "tool-web-page", "tool-properties",
    "tool-delete", "tool-undo", "tool-help", "tool-options", "tool-print", "tool-generate", "tool-lock",
};

const char* const kTreeViewImageFiles[2] = {"tree-passwords", "tree-cards"};

QList<QImage> ToolBarImages(int pixels) {
  QList<QImage> images;
  for (const char* name : kToolBarImageFiles) images.append(OpaquePicture(name, pixels));
  return images;
}

QList<QImage> TreeViewImages(int pixels) {
  QList<QImage> images;
  for (const char* name : kTreeViewImageFiles) images.append(OpaquePicture(name, pixels));
  return images;
}

}  // namespace kelvane
