/*
 * Both functions paint inside a nested block, so the painter has finished with the image before it
 * is converted or handed on.
 */
#include "platform/svg_image.h"

#include <QPainter>
#include <QSvgRenderer>

namespace kelvane {

QImage RenderSvgImage(const QString& path, int size) {
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    renderer.render(&painter);
  }
  return image.convertToFormat(QImage::Format_ARGB32);
}

QPixmap SvgPixmap(const QString& path, qreal devicePixelRatio) {
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  // A drawing of 16 x 16 at a ratio of 1.5 gets 24 x 24 pixels.
  QImage image(renderer.defaultSize() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    renderer.render(&painter);
  }
  // Those 24 pixels then still count as 16 units wide.
  image.setDevicePixelRatio(devicePixelRatio);
  return QPixmap::fromImage(image);
}

}  // namespace kelvane
