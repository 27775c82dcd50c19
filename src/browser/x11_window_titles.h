#pragma once
#include <optional>

#include <QStringList>

namespace kelvane {

// Titles of the X11 session's top-level windows: the window manager's client list where there
// is one, else the root window's children (a bare server). Nothing without an X11 display, and
// nothing in a Wayland session, where a browser of its own would be missing from the list.
std::optional<QStringList> X11WindowTitles();

}  // namespace kelvane
