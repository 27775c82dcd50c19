// The session's idle time from the X11 screen-saver extension. Apart from the rest: the X11
// headers' macros (KeyPress, None, ...) clash with Qt's names.
#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include "app/auto_lock.h"
#include "platform/desktop_session.h"

namespace kelvane {

std::optional<std::chrono::milliseconds> SessionIdleTime() {
  // XWayland counts only the input its own clients get: typing elsewhere would look like idleness.
  if (InWaylandSession()) return std::nullopt;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return std::nullopt;
  int eventBase = 0;
  int errorBase = 0;
  if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  std::optional<std::chrono::milliseconds> idle;
  if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
    idle = std::chrono::milliseconds(info->idle);
  XFree(info);
  return idle;
}

}  // namespace kelvane
