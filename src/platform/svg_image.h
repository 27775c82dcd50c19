#pragma once
// Pictures kept as SVG files in the program's resources, rendered at the size they are shown.
#include <QImage>
#include <QString>

namespace kelvane {

// The SVG file at path (a resource such as ":/images/tool-new.svg") rendered into a transparent
// ARGB32 image of size x size pixels; a null image when the file is missing or not valid SVG.
QImage RenderSvgImage(const QString& path, int size);

}  // namespace kelvane
