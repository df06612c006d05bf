// Under an X server: the backends open the display they are given, and those
// that only ask share one connection (counted by the X server itself).
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/platform/foreground_apps.h"
#include "tessarin/platform/input.h"
#include "tessarin/platform/input_sources.h"
#include "tessarin/platform/key_grabs.h"
#include "tessarin/platform/keyboard_observer.h"
#include "tessarin/platform/pointer_devices.h"
#include "tessarin/platform/pointer_observer.h"
#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/window_focus.h"
#include "tessarin/platform/window_server.h"

using namespace tessarin::platform;

namespace {

// How many connections of this process the server holds.
int ourConnections() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_res_client_id_spec_t spec{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  auto* r = xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr);
  int n = 0;
  if (r)
    for (auto it = xcb_res_query_client_ids_ids_iterator(r); it.rem; xcb_res_client_id_value_next(&it))
      if (xcb_res_client_id_value_value_length(it.data) >= 1 &&
          static_cast<pid_t>(*xcb_res_client_id_value_value(it.data)) == ::getpid())
        ++n;
  std::free(r);
  xcb_disconnect(c);
  return n - 1;  // not the one asking
}

struct Backend {
  const char* name;
  std::function<bool(const char* display)> available;
};

const std::vector<Backend>& backends() {
  static const std::vector<Backend> all = {
      {"window focus", [](const char* d) { return makeX11WindowFocus(d)->isAvailable(); }},
      {"window server", [](const char* d) { return makeX11WindowServer({.displayName = d})->isAvailable(); }},
      {"geometry", [](const char* d) { return makeX11DesktopGeometry(d)->isAvailable(); }},
      {"input sources", [](const char* d) { return makeX11InputSources(d)->isAvailable(); }},
      {"foreground apps", [](const char* d) { return makeX11ForegroundApps({}, d)->isAvailable(); }},
      {"synthetic input", [](const char* d) { return makeXTestSyntheticInput(d)->isAvailable(); }},
      {"hot keys", [](const char* d) { return makeX11GlobalHotkeys(d)->isAvailable(); }},
      {"key grabs", [](const char* d) { return makeX11KeyGrabs(d)->isAvailable(); }},
      {"keyboard observer", [](const char* d) { return makeX11KeyboardObserver(d)->isAvailable(); }},
      {"pointer observer", [](const char* d) { return makeX11PointerObserver(d)->isAvailable(); }},
      {"pointer devices", [](const char* d) { return makeX11PointerDevices(d)->isAvailable(); }},
  };
  return all;
}

}  // namespace

TEST(X11Connections, EveryBackendOpensTheDisplayItIsGiven) {
  coreApplication();
  const std::string here = std::getenv("DISPLAY");
  for (const auto& b : backends()) {
    EXPECT_TRUE(b.available(here.c_str())) << b.name;
    EXPECT_FALSE(b.available(":4711")) << b.name;  // no server there
  }
}

TEST(X11Connections, BackendsThatOnlyAskShareOneConnection) {
  coreApplication();
  const int before = ourConnections();
  auto focus = makeX11WindowFocus();
  auto server = makeX11WindowServer();
  auto geometry = makeX11DesktopGeometry();
  auto sources = makeX11InputSources();
  auto apps = makeX11ForegroundApps({});
  auto input = makeXTestSyntheticInput();
  ASSERT_TRUE(focus->isAvailable() && server->isAvailable() && geometry->isAvailable() && input->isAvailable());
  EXPECT_EQ(ourConnections(), before + 1);
  // Watching the windows' events takes a connection of its own.
  EXPECT_NE(server->observe([](const WindowServerEvent&) {}), 0);
  EXPECT_EQ(ourConnections(), before + 2);
  focus.reset(), server.reset(), geometry.reset(), sources.reset(), apps.reset(), input.reset();
  EXPECT_EQ(ourConnections(), before);
}
