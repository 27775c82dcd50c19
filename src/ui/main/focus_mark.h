#pragma once
// The mark of the row that has the keyboard focus in the tree and the lists: a dotted frame in the
// row's text colour, drawn whatever the desktop's style shows of the focus (many show nothing).
#include <QPainter>
#include <QPalette>
#include <QRect>

namespace kelvane {

// The frame's sides of rect to draw: a list row is framed cell by cell.
enum FocusMarkSides : unsigned { kFocusTop = 1, kFocusBottom = 2, kFocusLeft = 4, kFocusRight = 8, kFocusAll = 15 };

void DrawFocusMark(QPainter& painter, const QRect& rect, const QPalette& palette, bool selected,
                   unsigned sides = kFocusAll);

}  // namespace kelvane
