#pragma once
// Typing for UI tests: QTest::keyClicks handles Latin-1 only, so each character goes as its own key event.
#include <QKeyEvent>
#include <QString>
#include <QTest>
#include <QWidget>

namespace kelvane::test {

inline void Type(QWidget* widget, const QString& text) {
  for (int i = 0; i < text.size(); ++i) {
    const int length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString character = text.mid(i, length);
    QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, character, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, character, Qt::NoModifier);
    i += length - 1;
  }
}

// The next widget that Tab reaches after widget.
inline QWidget* NextTabStop(QWidget* widget) {
  QWidget* next = widget->nextInFocusChain();
  while (next != widget && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  return next;
}

}  // namespace kelvane::test
