/*
 * Reads window titles over an XCB connection that lives for one call only. X11WindowTitles picks
 * the root window of the default screen, then asks Titles for the window manager's client list and
 * falls back to walking the window tree when that list is empty. Titles interns its atoms once on
 * construction and borrows the connection, so it must not outlive it. A failed request for a
 * window yields an empty title or list rather than ending the whole query.
 */
#include "browser/x11_window_titles.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/desktop_session.h"

namespace kelvane {

namespace {

constexpr qsizetype kMaxTitle = 254;

// XCB hands out replies as malloc'ed blocks that the caller must release with free, not delete.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// The 0 for only_if_exists makes the server create a missing atom, so XCB_ATOM_NONE comes back
// only when the request itself fails. Each call waits for a server round trip.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  XcbReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

class Titles {
 public:
  explicit Titles(xcb_connection_t* c)
      : c_(c),
        net_wm_name_(Atom(c, "_NET_WM_NAME")),
        utf8_(Atom(c, "UTF8_STRING")),
        client_list_(Atom(c, "_NET_CLIENT_LIST")) {}

  std::vector<xcb_window_t> ClientList(xcb_window_t root) const {
    std::vector<xcb_window_t> windows;
    if (client_list_ == XCB_ATOM_NONE) return windows;
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, root, client_list_, XCB_ATOM_WINDOW, 0, 65536), nullptr),
        &std::free);
    // A property that is not set comes back as a reply with format 0, so a non-null reply alone
    // does not prove there is a list.
    if (!reply || reply->format != 32) return windows;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes and a window ID takes four: 12 bytes give 3 windows.
    windows.assign(ids, ids + xcb_get_property_value_length(reply.get()) / 4);
    return windows;
  }

  std::vector<xcb_window_t> Children(xcb_window_t window) const {
    std::vector<xcb_window_t> windows;
    XcbReply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr),
                                           &std::free);
    if (!reply) return windows;
    const xcb_window_t* ids = xcb_query_tree_children(reply.get());
    windows.assign(ids, ids + xcb_query_tree_children_length(reply.get()));
    return windows;
  }

  QString Title(xcb_window_t window) const {
    QString title = Property(window, net_wm_name_, utf8_, true);
    // Older clients set only WM_NAME, which as type STRING is Latin-1. When the property has
    // another type, the server returns no value and the title stays empty.
    if (title.isEmpty()) title = Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, false);
    return title.left(kMaxTitle);
  }

 private:
  QString Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, bool utf8) const {
    if (property == XCB_ATOM_NONE) return {};
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, property, type, 0, 1024), nullptr),
        &std::free);
    if (!reply || reply->format != 8) return {};
    const char* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int size = xcb_get_property_value_length(reply.get());
    return utf8 ? QString::fromUtf8(bytes, size) : QString::fromLatin1(bytes, size);
  }

  xcb_connection_t* c_;
  xcb_atom_t net_wm_name_;
  xcb_atom_t utf8_;
  xcb_atom_t client_list_;
};

}  // namespace

std::optional<QStringList> X11WindowTitles() {
  if (qEnvironmentVariableIsEmpty("DISPLAY") || InWaylandSession()) return std::nullopt;
  int screen_number = 0;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, &screen_number),
                                                                  &xcb_disconnect);
  // xcb_connect reports failure through a connection in error state, not through null, and such a
  // connection must still be disconnected, which the unique_ptr does on this return too.
  if (!c || xcb_connection_has_error(c.get())) return std::nullopt;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  // The setup lists the screens in order and xcb_connect gave the number from DISPLAY: for ":0.1"
  // the iterator moves one step, to the second screen.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return std::nullopt;
  const xcb_window_t root = screens.data->root;

  Titles titles(c.get());
  QStringList result;
  std::vector<xcb_window_t> windows = titles.ClientList(root);
  if (!windows.empty()) {
    for (xcb_window_t w : windows) result << titles.Title(w);
    return result;
  }
  // No window manager list: the root's children, or, under a frame without a title, the
  // client window inside it.
  for (xcb_window_t w : titles.Children(root)) {
    // Without a window manager list, a top-level window may be a frame; the search goes one level
    // down and takes the first child with a title. A window with none still adds an empty string.
    QString title = titles.Title(w);
    if (title.isEmpty()) {
      for (xcb_window_t child : titles.Children(w)) {
        title = titles.Title(child);
        if (!title.isEmpty()) break;
      }
    }
    result << title;
  }
  return result;
}

}  // namespace kelvane
