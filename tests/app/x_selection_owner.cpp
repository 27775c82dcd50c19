// Tells whether an X selection has an owner: x_selection_owner NAME prints the owner window and
// exits 0, or exits 1 while nobody owns it (2 when the X server cannot be reached). A tray manager
// owns _NET_SYSTEM_TRAY_S<screen> once it accepts icons.
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include <xcb/xcb.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SELECTION\n", argv[0]);
    return 2;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "cannot reach the X server\n");
    xcb_disconnect(connection);
    return 2;
  }
  const xcb_intern_atom_cookie_t atomCookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(argv[1])), argv[1]);
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, atomCookie, nullptr);
  int status = 2;
  if (atom) {
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    if (owner) {
      status = owner->owner != XCB_NONE ? 0 : 1;
      if (status == 0) std::printf("0x%x\n", owner->owner);
      std::free(owner);
    }
    std::free(atom);
  }
  xcb_disconnect(connection);
  return status;
}
