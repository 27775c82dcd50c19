#include "platform/window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace kelvane {
namespace {

// A window of the program a dialog can stand on: not a menu, tip or the splash.
bool CanOwn(const QWidget* window, const QWidget* dialog) {
  if (!window || window == dialog || !window->isVisible() || window->isMinimized()) return false;
  const Qt::WindowType type = window->windowType();
  return type == Qt::Window || type == Qt::Dialog;
}

QMargins MarginsOf(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect inner = window.geometry();
  return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
          frame.bottom() - inner.bottom()};
}

}  // namespace

QWidget* DialogOwner(const QWidget* dialog, QWidget* preferred) {
  if (QWidget* modal = QApplication::activeModalWidget(); CanOwn(modal, dialog)) return modal;
  if (preferred && CanOwn(preferred->window(), dialog)) return preferred->window();
  if (QWidget* active = QApplication::activeWindow(); CanOwn(active, dialog)) return active;
  QWidget* shown = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!CanOwn(top, dialog)) continue;
    if (top->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return top;
    if (!shown) shown = top;
  }
  return shown;
}

QRect FitIntoArea(const QRect& frame, const QRect& area) {
  QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
  if (fitted.right() > area.right()) fitted.moveRight(area.right());
  if (fitted.bottom() > area.bottom()) fitted.moveBottom(area.bottom());
  if (fitted.left() < area.left()) fitted.moveLeft(area.left());
  if (fitted.top() < area.top()) fitted.moveTop(area.top());
  return fitted;
}

QMargins FrameMargins(const QWidget& window) {
  const QMargins own = MarginsOf(window);
  if (!own.isNull()) return own;
  for (const QWidget* top : QApplication::topLevelWidgets()) {
    if (top == &window || !top->isVisible()) continue;
    if (const QMargins other = MarginsOf(*top); !other.isNull()) return other;
  }
  // Nothing shown yet under a window manager: a title bar as the style draws one, so that it is
  // not left above the screen.
  if (window.windowFlags().testFlag(Qt::FramelessWindowHint))
    return own;
  const int border = window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
  return {border, window.style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border};
}

void KeepOnScreen(QWidget& window) {
  const QMargins margins = FrameMargins(window);
  const QRect frame = window.geometry().marginsAdded(margins);
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect fitted = FitIntoArea(frame, screen->availableGeometry());
  if (fitted == frame) return;
  const QRect inner = fitted.marginsRemoved(margins);
  // A window of fixed size keeps its size; only where it fits does it move all the way in.
  if (inner.size() != window.size()) window.resize(inner.size().expandedTo(window.minimumSize()));
  window.move(fitted.topLeft());
}

}  // namespace kelvane
