#pragma once
// Pictures kept as SVG files in the program's resources, rendered at the size they are shown.
#include <QImage>
#include <QPixmap>
#include <QString>

namespace kelvane {

// The SVG file at path (a resource such as ":/images/tool-new.svg") rendered into a transparent
// ARGB32 image of size x size pixels; a null image when the file is missing or not valid SVG.
QImage RenderSvgImage(const QString& path, int size);

// The SVG file at path at its own size (its width and height), drawn with the pixels of a screen of
// devicePixelRatio; a null pixmap when the file is missing or not valid SVG.
QPixmap SvgPixmap(const QString& path, qreal devicePixelRatio);

// The sides of the sharper drawings kept beside the designed 16 x 16 pictures: for screens scaled
// by 1.5 and 2.
inline constexpr int kSharperPictureSides[] = {24, 32};

}  // namespace kelvane
