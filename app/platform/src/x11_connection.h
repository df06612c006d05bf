#pragma once
// Opening a connection of one's own to an X display. Internal to the X11
// backends.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tessarin::platform::x11 {

// The connection and the root window of its default screen; `c` is null
// when the display cannot be reached (a failed connection is closed).
struct Display {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  int screen = 0;  // the default screen's number
};

inline Display openDisplay(const char* displayName) {
  Display d;
  int screen = 0;
  xcb_connection_t* c = xcb_connect(displayName, &screen);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return d;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return d;
  }
  d.c = c;
  d.root = it.data->root;
  d.screen = screen;
  return d;
}

// The connection for requests and their replies that the backends which only
// ask share, one per display name (null: $DISPLAY); it lives while one of
// them holds it. Nobody selects events on it: what the server sends anyway
// (errors of requests without replies, mapping changes) is read and dropped
// on the main thread. Backends that select events or grab keep connections
// of their own, since a window manager and the server keep masks and grabs
// per connection and their events must not wait behind others' requests.
std::shared_ptr<const Display> requestDisplay(const char* displayName);

inline xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

}  // namespace tessarin::platform::x11
