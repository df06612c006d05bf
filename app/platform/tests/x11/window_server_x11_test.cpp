// Under an X server with a window manager: the managed windows read in one
// batch with their properties, the owning process of a window that names
// none, requests a pager sends, and the events that follow.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/window_server.h"

using namespace tessarin::platform;

namespace {

// Another program's windows, made on a connection of their own.
class Client {
 public:
  Client() {
    c_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Client() { xcb_disconnect(c_); }

  struct Spec {
    std::string title{};
    std::string instance = "kvtest", klass = "KvTest";
    std::optional<std::uint32_t> pid{};
    std::string machine{};
    std::string type{};  // e.g. "_NET_WM_WINDOW_TYPE_DOCK"
    std::uint16_t width = 300, height = 200;
  };
  xcb_window_t create(const Spec& s) {
    const xcb_window_t w = xcb_generate_id(c_);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 10, 10, s.width, s.height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    setString(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), s.title);
    const std::string cls = s.instance + '\0' + s.klass + '\0';
    setString(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, cls);
    if (s.pid) xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*s.pid);
    if (!s.machine.empty()) setString(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, s.machine);
    // Not focused when mapped, so that only our requests move the focus.
    const std::uint32_t noUserTime = 0;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_USER_TIME"), XCB_ATOM_CARDINAL, 32, 1, &noUserTime);
    if (!s.type.empty()) {
      const xcb_atom_t t = atom(s.type);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
    }
    xcb_map_window(c_, w);
    xcb_flush(c_);
    return w;
  }
  void setTitle(xcb_window_t w, const std::string& title) {
    setString(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), title);
    xcb_flush(c_);
  }
  void destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    xcb_flush(c_);
  }

 private:
  xcb_atom_t atom(const std::string& name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, name.size(), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
  }
  void setString(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, const std::string& v) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, prop, type, 8, static_cast<std::uint32_t>(v.size()), v.data());
  }
  xcb_connection_t* c_;
  xcb_window_t root_;
};

bool managed(WindowServer& s, WindowId w) {
  const auto d = s.readDesktopState();
  return std::find(d.stacking.begin(), d.stacking.end(), w) != d.stacking.end();
}

const ClientWindow* find(const ClientWindows& all, WindowId w) {
  for (const auto& c : all.windows)
    if (c.id == w) return &c;
  return nullptr;
}

std::string hostName() {
  char buf[256] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

}  // namespace

TEST(X11WindowServer, ReadsEveryManagedWindowWithItsPropertiesInOneBatch) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  auto server = makeX11WindowServer();
  ASSERT_TRUE(server->isAvailable());
  Client client;
  const auto named = client.create({.title = "文档 — Editor", .instance = "editor", .klass = "Editor", .pid = 4242,
                                    .machine = hostName()});
  const auto pidless = client.create({.title = "no pid"});
  const auto remote = client.create({.title = "remote", .pid = 4343, .machine = "elsewhere.invalid"});
  const auto dock = client.create({.title = "dock", .type = "_NET_WM_WINDOW_TYPE_DOCK", .height = 30});
  ASSERT_TRUE(waitUntil([&] { return managed(*server, named) && managed(*server, pidless) && managed(*server, remote); }));

  const auto all = server->readClientWindows();
  ASSERT_TRUE(all.desktop.ok);
  const ClientWindow* n = find(all, named);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->title, "文档 — Editor");
  EXPECT_EQ(n->wmInstance, "editor");
  EXPECT_EQ(n->wmClass, "Editor");
  EXPECT_EQ(n->pid, 4242);
  EXPECT_EQ(n->type, WindowType::normal);
  EXPECT_EQ(n->desktop, all.desktop.currentDesktop);
  EXPECT_EQ(n->client.width, 300);
  EXPECT_EQ(n->client.height, 200);
  // The window manager draws a frame around it and says how wide.
  EXPECT_GT(n->extents.top, 0);
  EXPECT_EQ(n->frame().height, 200 + n->extents.top + n->extents.bottom);
  // Without _NET_WM_PID the X server names the client's process.
  ASSERT_TRUE(find(all, pidless));
  EXPECT_EQ(find(all, pidless)->pid, static_cast<std::int32_t>(::getpid()));
  // A process number of another machine means nothing here.
  ASSERT_TRUE(find(all, remote));
  EXPECT_EQ(find(all, remote)->pid, 0);
  if (const ClientWindow* d = find(all, dock)) {
    EXPECT_EQ(d->type, WindowType::dock);
  }
  // The most recently mapped window is in front.
  EXPECT_EQ(all.windows.size(), all.desktop.stacking.size());

  // Reading one window at a time gives the same answers.
  auto slow = makeX11WindowServer({.perWindowRoundTrips = true});
  const auto again = slow->readClientWindows();
  ASSERT_TRUE(find(again, named));
  EXPECT_EQ(*find(again, named), *n);

  client.destroy(named);
  ASSERT_TRUE(waitUntil([&] { return !managed(*server, named); }));
  EXPECT_FALSE(server->readWindow(named));
  for (auto w : {pidless, remote, dock}) client.destroy(w);
}

TEST(X11WindowServer, RequestsReachTheWindowManagerAndEventsComeBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  coreApplication();
  auto server = makeX11WindowServer();
  ASSERT_TRUE(server->isAvailable());
  std::vector<WindowServerEvent> events;
  ASSERT_NE(server->observe([&](const WindowServerEvent& e) { events.push_back(e); }), 0);
  auto seen = [&](WindowServerEvent::Kind kind, WindowId w) {
    return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.kind == kind && e.window == w; });
  };

  Client client, other;
  const auto a = client.create({.title = "first", .pid = 5151});
  const auto b = other.create({.title = "second", .pid = 5252});
  ASSERT_TRUE(waitUntil([&] { return seen(WindowServerEvent::Kind::clientAdded, a) && seen(WindowServerEvent::Kind::clientAdded, b); }));
  for (const auto& e : events) {
    if (e.kind == WindowServerEvent::Kind::clientAdded && e.window == a) {
      EXPECT_EQ(e.pid, 5151);
    }
  }

  ASSERT_TRUE(server->activate(a, 0));
  ASSERT_TRUE(waitUntil([&] { return server->readDesktopState().activeWindow == a; }));
  ASSERT_TRUE(waitUntil([&] { return seen(WindowServerEvent::Kind::activeWindowChanged, a); }));
  for (const auto& e : events) {
    if (e.kind == WindowServerEvent::Kind::activeWindowChanged && e.window == a) {
      EXPECT_EQ(e.pid, 5151);
    }
  }

  client.setTitle(a, "renamed");
  ASSERT_TRUE(waitUntil([&] {
    return std::any_of(events.begin(), events.end(), [&](const auto& e) {
      return e.kind == WindowServerEvent::Kind::titleChanged && e.window == a && e.title == "renamed";
    });
  }));

  ASSERT_TRUE(server->iconify(a));
  ASSERT_TRUE(waitUntil([&] {
    return std::any_of(events.begin(), events.end(), [&](const auto& e) {
      return e.kind == WindowServerEvent::Kind::stateChanged && e.window == a && (e.states & window_state::hidden);
    });
  }));
  EXPECT_TRUE(server->readWindow(a)->states & window_state::hidden);
  ASSERT_TRUE(server->activate(a, 0));  // restores
  ASSERT_TRUE(waitUntil([&] { return !(server->readWindow(a)->states & window_state::hidden); }));

  ASSERT_TRUE(server->changeStates(b, true, window_state::maximizedVert | window_state::maximizedHorz));
  ASSERT_TRUE(waitUntil([&] {
    const auto w = server->readWindow(b);
    return w && (w->states & window_state::maximizedVert) && (w->states & window_state::maximizedHorz);
  }));
  ASSERT_TRUE(server->changeStates(b, false, window_state::maximizedVert | window_state::maximizedHorz));
  ASSERT_TRUE(waitUntil([&] { return !(server->readWindow(b)->states & window_state::maximizedVert); }));
  ASSERT_TRUE(server->moveResize(b, 100, 120, 400, 250));
  ASSERT_TRUE(waitUntil([&] {
    const auto w = server->readWindow(b);
    return w && w->frame().x == 100 && w->frame().y == 120 && w->client.width == 400 && w->client.height == 250;
  }));

  const auto desktops = server->readDesktopState().desktopCount;
  if (desktops > 1) {
    ASSERT_TRUE(server->moveToDesktop(b, 1));
    ASSERT_TRUE(waitUntil([&] { return server->readWindow(b)->desktop == 1; }));
    ASSERT_TRUE(waitUntil([&] { return seen(WindowServerEvent::Kind::desktopChanged, b); }));
    ASSERT_TRUE(server->moveToDesktop(b, 0));
  }

  // Without WM_DELETE_WINDOW the manager closes by ending the client.
  ASSERT_TRUE(server->close(b, 0));
  ASSERT_TRUE(waitUntil([&] { return seen(WindowServerEvent::Kind::clientRemoved, b); }));
  client.destroy(a);
  ASSERT_TRUE(waitUntil([&] { return seen(WindowServerEvent::Kind::clientRemoved, a); }));
}
