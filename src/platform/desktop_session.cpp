/*
 * A non-empty WAYLAND_DISPLAY or a session type of exactly "wayland" is enough on its own.
 */
#include "platform/desktop_session.h"

#include <QByteArray>
#include <QtGlobal>

namespace kelvane {

bool InWaylandSession() {
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
}

}  // namespace kelvane
