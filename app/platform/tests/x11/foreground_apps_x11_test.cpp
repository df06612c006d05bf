// The clipboard owner named from its window: WM_CLASS holds whatever bytes
// the client chose, and the name handed on is valid UTF-8 all the same.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tessarin/platform/foreground_apps.h"
#include "tessarin/platform/paths.h"

using namespace tessarin::platform;

TEST(ForegroundAppsX11, AClipboardOwnerWhoseClassIsNotUtf8IsNamedInValidText) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  // Instance and class, each ending in a NUL, with Latin-1 bytes.
  const std::string wmClass("caf\xe9\0Caf\xe9 \xff\0", 12);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
  const char* name = "CLIPBOARD";
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                     nullptr);
  ASSERT_NE(atom, nullptr);
  xcb_set_selection_owner(c, w, atom->atom, XCB_CURRENT_TIME);
  std::free(atom);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip: all of it is done

  DesktopPaths paths;
  paths.dataHome = "/nonexistent/kv-fg-x11";  // no entry names the window
  auto apps = makeX11ForegroundApps(paths);
  ASSERT_TRUE(apps->isAvailable());
  const auto owner = apps->clipboardOwner();
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->name, "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
  xcb_disconnect(c);
}
