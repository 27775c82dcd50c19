#pragma once
// Where the program's windows go on the desktop: each dialog belongs to a window of the program and
// shows above it, and no window is left partly off the screen.
#include <QMargins>
#include <QRect>

class QWidget;

namespace kelvane {

// The window a new dialog belongs to: the modal dialog open now (the new one is asked from inside
// it), else preferred's window while it shows, else the active window, else one of the program's
// visible windows, one that stays on top first. Empty when none shows.
QWidget* DialogOwner(const QWidget* dialog, QWidget* preferred);

// frame (a window with its frame) moved into area, and made smaller where it is larger than area.
QRect FitIntoArea(const QRect& frame, const QRect& area);

// The width of window's frame on each side: the window manager's once the window was shown,
// else that of another shown window of the program (they share the manager's decoration), else
// a title bar and border as the style draws them.
QMargins FrameMargins(const QWidget& window);

// Keeps window with its frame fully on the available area of its screen (the screen under the
// window's centre, else the primary screen): moved in, and made smaller where it can be and is
// larger than that area.
void KeepOnScreen(QWidget& window);

}  // namespace kelvane
