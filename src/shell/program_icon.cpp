/*
 * Paints the padlock from plain shapes, with each position and length a fraction of the side, so
 * one routine serves the splash picture and the tray icon. Later shapes cover earlier ones:
 * square, shackle, body, key hole.
 */
#include "shell/program_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace kelvane {

QImage DrawProgramIcon(int size, Padlock padlock) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;

  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1d, 0x3f, 0x7a));
  painter.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.18, s * 0.18);

  // Shackle: an open-bottomed arc above the body.
  QPen shackle(Qt::white, qMax(1.5, s * 0.11));
  // Flat caps end each leg exactly at its given point; the closed legs run to 0.48, a little under
  // the body's top at 0.45, so no gap shows.
  shackle.setCapStyle(Qt::FlatCap);
  painter.setPen(shackle);
  painter.setBrush(Qt::NoBrush);
  // Open, the shackle is lifted and its right leg stands free of the body.
  const bool open = padlock == Padlock::Open;
  // Lifting moves the arc's centre from 0.34 to 0.24 of the side; the right leg then stops at
  // 0.32, 0.13 above the body.
  const QRectF arc(s * 0.31, s * (open ? 0.04 : 0.14), s * 0.38, s * 0.40);
  // Qt counts angles in sixteenths of a degree, so this is the upper half of the ellipse.
  painter.drawArc(arc, 0, 180 * 16);
  painter.drawLine(QPointF(arc.left(), arc.center().y()), QPointF(arc.left(), s * 0.48));
  painter.drawLine(QPointF(arc.right(), arc.center().y()), QPointF(arc.right(), s * (open ? 0.32 : 0.48)));

  // Body with a key hole.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xf2, 0xc1, 0x2e));
  painter.drawRoundedRect(QRectF(s * 0.20, s * 0.45, s * 0.60, s * 0.42), s * 0.06, s * 0.06);
  if (size >= 24) {
    painter.setBrush(QColor(0x1d, 0x3f, 0x7a));
    painter.drawEllipse(QPointF(s * 0.5, s * 0.61), s * 0.06, s * 0.06);
    painter.drawRect(QRectF(s * 0.475, s * 0.63, s * 0.05, s * 0.13));
  }
  return image;
}

QIcon ProgramIcon(Padlock padlock) {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(QPixmap::fromImage(DrawProgramIcon(size, padlock)));
  return icon;
}

}  // namespace kelvane
