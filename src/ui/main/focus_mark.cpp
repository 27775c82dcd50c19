#include "ui/main/focus_mark.h"

#include <QPen>

namespace kelvane {

void DrawFocusMark(QPainter& painter, const QRect& rect, const QPalette& palette, bool selected, unsigned sides) {
  painter.save();
  QPen pen(palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
  pen.setStyle(Qt::DotLine);
  pen.setWidth(1);
  pen.setCosmetic(true);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QRect r = rect.adjusted(0, 0, -1, -1);
  if (sides & kFocusTop) painter.drawLine(r.topLeft(), r.topRight());
  if (sides & kFocusBottom) painter.drawLine(r.bottomLeft(), r.bottomRight());
  if (sides & kFocusLeft) painter.drawLine(r.topLeft(), r.bottomLeft());
  if (sides & kFocusRight) painter.drawLine(r.topRight(), r.bottomRight());
  painter.restore();
}

}  // namespace kelvane
