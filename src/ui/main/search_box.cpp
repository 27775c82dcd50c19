/*
 * A line edit that turns Esc, Enter and Down into search box actions and leaves other keys to
 * QLineEdit.
 */
#include "ui/main/search_box.h"

#include <QKeyEvent>

namespace kelvane {

SearchBox::SearchBox(QWidget* parent) : QLineEdit(parent) {
  setObjectName(QStringLiteral("edtSearch"));
  setAccessibleName(QStringLiteral("Search"));
  setPlaceholderText(QStringLiteral("Search (Ctrl+F)"));
  setToolTip(QStringLiteral("Shows the entries whose fields hold the text; letter case and accents do not count"));
  setStatusTip(QStringLiteral("Filter the list as you type: the entries whose fields hold the text"));
  setClearButtonEnabled(true);
  // Wide enough for a few words at any font; the tool bar gives it no more.
  setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 24);
  // With an "x" 7 pixels wide, the box is between 168 and 280 pixels wide.
  setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
}

void SearchBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      // Tested before clear(), which would make every Esc look like one on an empty box: with
      // "abc" typed, the first Esc empties the box and the second emits Done.
      if (text().isEmpty()) emit Done();
      clear();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
      emit Done();
      return;
    default:
      QLineEdit::keyPressEvent(event);
  }
}

}  // namespace kelvane
