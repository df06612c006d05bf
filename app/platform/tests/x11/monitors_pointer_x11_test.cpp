// Under an X server with a window manager: the monitors as RandR lists them,
// the edge a dock reserves, the keyboard options, and the primary button's
// presses, drags and releases seen from the root window.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/platform/pointer_observer.h"
#include "tessarin/platform/testing/event_loop.h"

using namespace tessarin::platform;

namespace {

bool run(const QString& program, const QStringList& args) { return QProcess::execute(program, args) == 0; }

class Connection {
 public:
  Connection() {
    c_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  }
  ~Connection() { xcb_disconnect(c_); }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }
  // A bottom panel 40 high along the whole width.
  xcb_window_t mapDock() {
    const xcb_window_t w = xcb_generate_id(c_);
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 1040, 1920, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, 0, nullptr);
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    const std::uint32_t strut[12] = {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                        strut);
    xcb_map_window(c_, w);
    xcb_flush(c_);
    return w;
  }
  void destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    sync();
  }
  void setRulesNames(const std::string& value) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_XKB_RULES_NAMES"), XCB_ATOM_STRING, 8,
                        value.size(), value.data());
    sync();
  }
  std::string rulesNames() {
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atom("_XKB_RULES_NAMES"), XCB_ATOM_STRING, 0, 1024), nullptr);
    std::string v(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    return v;
  }
  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
};

TEST(DesktopGeometryX11, OneMonitorAndTheEdgeADockReserves) {
  coreApplication();
  auto geometry = makeX11DesktopGeometry();
  ASSERT_TRUE(geometry->isAvailable());
  auto monitors = geometry->monitors();
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].frame, QRect(0, 0, 1920, 1080));
  EXPECT_EQ(monitors[0].visibleFrame, QRect(0, 0, 1920, 1080));

  Connection x;
  const xcb_window_t dock = x.mapDock();
  ASSERT_TRUE(waitUntil([&] { return geometry->monitors().at(0).visibleFrame == QRect(0, 0, 1920, 1040); }));
  x.destroy(dock);
  ASSERT_TRUE(waitUntil([&] { return geometry->monitors().at(0).visibleFrame == QRect(0, 0, 1920, 1080); }));
}

TEST(DesktopGeometryX11, MonitorsSetWithXrandr) {
  coreApplication();
  auto geometry = makeX11DesktopGeometry();
  ASSERT_TRUE(run("xrandr", {"--setmonitor", "kvleft", "960/254x1080/286+0+0", "screen"}));
  ASSERT_TRUE(run("xrandr", {"--setmonitor", "kvright", "960/254x1080/286+960+0", "none"}));
  const auto monitors = geometry->monitors();
  run("xrandr", {"--delmonitor", "kvleft"});
  run("xrandr", {"--delmonitor", "kvright"});
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].name, "kvleft");
  EXPECT_EQ(monitors[0].frame, QRect(0, 0, 960, 1080));
  EXPECT_EQ(monitors[1].frame, QRect(960, 0, 960, 1080));
  EXPECT_EQ(monitors[1].visibleFrame, QRect(960, 0, 960, 1080));
  EXPECT_EQ(geometry->monitors().size(), 1u);
}

TEST(DesktopGeometryX11, KeyboardOptionsFromTheRulesNames) {
  coreApplication();
  Connection x;
  const std::string before = x.rulesNames();
  auto geometry = makeX11DesktopGeometry();
  static const char kRules[] = "evdev\0pc105\0us\0\0grp:alt_shift_toggle,terminate:ctrl_alt_bksp";
  const std::string withTerminate(kRules, sizeof kRules);  // the last field ends in NUL too
  x.setRulesNames(withTerminate);
  const std::string options = geometry->xkbOptions();
  x.setRulesNames(before);
  EXPECT_EQ(options, "grp:alt_shift_toggle,terminate:ctrl_alt_bksp");
  EXPECT_TRUE(xkbOptionsTerminateServer(options));
  EXPECT_EQ(geometry->xkbOptions(), "");
}

TEST(PointerObserverX11, PressDragAndReleaseOfThePrimaryButton) {
  coreApplication();
  auto pointer = makeX11PointerObserver();
  ASSERT_TRUE(pointer->isAvailable());
  std::vector<PointerEvent> events;
  ASSERT_TRUE(pointer->start([&](const PointerEvent& e) { events.push_back(e); }));
  ASSERT_TRUE(run("xdotool", {"mousemove", "100", "100"}));
  // A press of another button is not the primary one's.
  ASSERT_TRUE(run("xdotool", {"click", "3"}));
  ASSERT_TRUE(run("xdotool", {"mousedown", "1"}));
  ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events.front(), (PointerEvent{PointerEvent::Kind::buttonDown, QPoint(100, 100)}));
  ASSERT_TRUE(run("xdotool", {"mousemove", "150", "120", "mousemove", "300", "200"}));
  ASSERT_TRUE(waitUntil([&] { return events.back().position == QPoint(300, 200); }));
  EXPECT_EQ(events.back().kind, PointerEvent::Kind::drag);
  ASSERT_TRUE(run("xdotool", {"mouseup", "1"}));
  ASSERT_TRUE(waitUntil([&] { return events.back().kind == PointerEvent::Kind::buttonUp; }));
  EXPECT_EQ(events.back().position, QPoint(300, 200));
  // Movement without the button is not reported.
  const std::size_t count = events.size();
  ASSERT_TRUE(run("xdotool", {"mousemove", "400", "400"}));
  ASSERT_TRUE(run("xdotool", {"click", "1"}));
  ASSERT_TRUE(waitUntil([&] { return events.size() == count + 2; }));
  EXPECT_EQ(events[count].kind, PointerEvent::Kind::buttonDown);
  EXPECT_EQ(events[count].position, QPoint(400, 400));
  pointer->stop();
  EXPECT_FALSE(pointer->isRunning());
  run("xdotool", {"click", "1"});
  QCoreApplication::processEvents();
  EXPECT_EQ(events.size(), count + 2);
}

// Whether thread `tid` of this process sits in a poll on one descriptor, as
// xcb does while it waits for a reply (an event loop polls several).
bool waitingForOneDescriptor(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  unsigned long fds = 0, count = 0;
  if (!(in >> number >> std::hex >> fds >> count)) return false;
  bool poll = number == SYS_ppoll;
#ifdef SYS_poll
  poll = poll || number == SYS_poll;
#endif
  return poll && count == 1;
}

// A release that reaches the socket while the observer waits for the
// pointer's position is read into xcb's queue, where no socket notifier sees
// it: it must still be reported, with no further input to wake the socket.
TEST(PointerObserverX11, ReleaseThatArrivesDuringAPointerQueryIsReported) {
  coreApplication();
  auto pointer = makeX11PointerObserver();
  std::vector<PointerEvent> events;
  ASSERT_TRUE(pointer->start([&](const PointerEvent& e) { events.push_back(e); }));
  ASSERT_TRUE(run("xdotool", {"mousemove", "500", "500", "mousedown", "1"}));
  ASSERT_TRUE(waitUntil([&] { return !events.empty() && events.back().kind == PointerEvent::Kind::buttonDown; }));

  const long mainThread = syscall(SYS_gettid);
  std::atomic<bool> sawObserverWaiting = false;
  std::atomic<bool> done = false;
  std::thread other([&] {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_server(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // While the server is ours, the observer's next look at the pointer
    // (every few milliseconds while the button is held) waits for us.
    QElapsedTimer bound;
    bound.start();
    while (!waitingForOneDescriptor(mainThread) && bound.elapsed() < 5000) std::this_thread::yield();
    sawObserverWaiting = waitingForOneDescriptor(mainThread);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_ungrab_server(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    done = true;
  });
  const bool released = waitUntil([&] { return done && events.back().kind == PointerEvent::Kind::buttonUp; });
  other.join();
  pointer->stop();
  run("xdotool", {"mouseup", "1"});
  ASSERT_TRUE(sawObserverWaiting);
  EXPECT_TRUE(released);
  EXPECT_EQ(events.back().position, QPoint(500, 500));
}

}  // namespace
