// Asks an X window to close as a window manager's close box does: x_close_window WINDOW sends it
// the WM_DELETE_WINDOW message of the WM_PROTOCOLS it takes part in. Exits 0 once the server has
// delivered it, 1 when the window does not take part in that protocol or the server refused the
// request, 2 when the X server cannot be reached.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace {

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

bool TakesPart(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocols, xcb_atom_t deleteWindow) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
  bool found = false;
  if (reply) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i) found = found || atoms[i] == deleteWindow;
    std::free(reply);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WINDOW\n", argv[0]);
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "cannot reach the X server\n");
    xcb_disconnect(connection);
    return 2;
  }
  const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = Atom(connection, "WM_DELETE_WINDOW");
  int status = 1;
  if (TakesPart(connection, window, protocols, deleteWindow)) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Checked, so that the server has carried the request out before this client goes: a server
    // that sees the connection hang up before reading what is still in it drops those requests.
    xcb_generic_error_t* error = xcb_request_check(
        connection,
        xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message)));
    if (error) {
      std::fprintf(stderr, "the server refused the close request: error %d\n", error->error_code);
      std::free(error);
    } else {
      status = 0;
    }
  } else {
    std::fprintf(stderr, "window %s does not take WM_DELETE_WINDOW\n", argv[1]);
  }
  xcb_disconnect(connection);
  return status;
}
