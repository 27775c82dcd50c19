#pragma once
// What kind of graphical session the program runs in.

namespace kelvane {

// True in a Wayland session, also when the program itself runs under XWayland: X11 then sees only
// the XWayland clients' windows and input, so what it reports about the whole desktop is partial.
bool InWaylandSession();

}  // namespace kelvane
