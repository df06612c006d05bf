// Under an X server with a window manager: the real start-up registers the
// main hot key on the root window (falling back to Alt+Space when another
// client holds the configured one), Alt+Space shows the launcher panel
// focused and placed on the screen, and a second press hides it and gives
// the keyboard back to the window that had it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "launcher_fixture.h"
#include "tessarin/launcher/launcher_actions.h"
#include "tessarin/launcher/panel_geometry.h"
#include "tessarin/shell/hotkey_manager.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Another program on the same display: holds key grabs and owns a window.
class OtherClient {
 public:
  OtherClient() {
    c_ = xcb_connect(nullptr, nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~OtherClient() { xcb_disconnect(c_); }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }
  bool grab(std::uint32_t keysym, std::uint16_t mods) {
    const xcb_setup_t* s = xcb_get_setup(c_);
    auto* r = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, s->min_keycode, std::uint8_t(s->max_keycode - s->min_keycode + 1)), nullptr);
    xcb_keycode_t code = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(r) && !code; ++i)
      if (syms[i] == keysym) code = xcb_keycode_t(s->min_keycode + i / r->keysyms_per_keycode);
    std::free(r);
    auto* e = xcb_request_check(c_, xcb_grab_key_checked(c_, 1, screen_->root, mods, code, XCB_GRAB_MODE_ASYNC,
                                                           XCB_GRAB_MODE_ASYNC));
    std::free(e);
    return code && !e;
  }
  xcb_window_t openWindow() {
    const xcb_window_t w = xcb_generate_id(c_);
    const std::uint32_t values[] = {screen_->white_pixel};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 50, 50, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(c_, w);
    xcb_flush(c_);
    return w;
  }
  void activate(xcb_window_t w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2;
    xcb_send_event(c_, 0, screen_->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c_);
  }
  xcb_window_t activeWindow() {
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, screen_->root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t w = 0;
    if (r && xcb_get_property_value_length(r) == 4) w = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    return w;
  }
  // Where a window's top-left corner is on the root window.
  QPoint rootPosition(xcb_window_t w) {
    auto* r = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, screen_->root, 0, 0), nullptr);
    QPoint p = r ? QPoint(r->dst_x, r->dst_y) : QPoint(-1, -1);
    std::free(r);
    return p;
  }
  // The root window's pixels, as a screenshot.
  QImage screenshot() {
    const std::uint16_t w = screen_->width_in_pixels, h = screen_->height_in_pixels;
    auto* r = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root, 0, 0, w, h, ~0u), nullptr);
    if (!r || r->depth != 24) {
      std::free(r);
      return {};
    }
    QImage img(xcb_get_image_data(r), w, h, QImage::Format_RGB32);
    QImage copy = img.copy();
    std::free(r);
    return copy;
  }

 private:
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

}  // namespace

TEST(X11Panel, HotKeyShowsThePanelFocusedAndCentredAndASecondPressGivesFocusBack) {
  if (!std::getenv("DISPLAY") || std::getenv("QT_QPA_PLATFORM")) GTEST_SKIP() << "needs an X server";
  OtherClient other;
  // Ctrl+Alt+J is the configured key but another program holds it; so does
  // Ctrl+Alt+H, the clipboard scope key.
  ASSERT_TRUE(other.grab('j', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
  ASSERT_TRUE(other.grab('h', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));

  LauncherHarness h;
  auto log = std::make_shared<platform::MemoryLogSink>();
  platform::setDefaultLogSink(log);
  auto& p = h.fp.platform;
  p.dispatcher = platform::makeQtDispatcher();
  p.hotkeys = platform::makeX11GlobalHotkeys();
  p.screens = platform::makeQtScreens();
  p.focus = platform::makeX11WindowFocus();
  ASSERT_TRUE(p.hotkeys->isAvailable());
  ASSERT_TRUE(p.focus->isAvailable());
  h.engine->prefs.hotkeyKeyCode = 38;         // J
  h.engine->prefs.hotkeyModifiers = 0x1800;   // Control + Option
  h.engine->prefs.scopeHotkeys = {HotkeyBindingRecord("clipboard", 4, 0x1800, true),   // H: taken
                                  HotkeyBindingRecord("file", 3, 0x1800, true)};       // F

  const xcb_window_t previous = other.openWindow();
  ASSERT_TRUE(waitUntil([&] {
    other.activate(previous);
    return other.activeWindow() == previous;
  }));

  AppDelegateEnvironment env;
  env.platform = &p;
  env.l10n = &h.l10n;
  env.theme = &h.theme;
  env.dataBase = h.dir.path();
  env.engineFactory = h.engineFactory();
  env.launchedAsLoginItem = true;  // no panel at start
  env.parts.launcher = [](AppDelegate& d) { return makeLauncherController(d); };
  h.delegate = std::make_unique<AppDelegate>(std::move(env));
  h.delegate->startUp();
  auto& hk = *h.delegate->hotkeyManager;

  // The configured key was refused and the main key fell back to Alt+Space.
  bool conflictLogged = false, fallbackLogged = false;
  for (const auto& r : log->all()) {
    conflictLogged |= r.message == "Global hotkey conflict for slot main (rc=10)";
    fallbackLogged |= r.message == "Configured hotkey registration failed; falling back to Option+Space";
  }
  EXPECT_TRUE(conflictLogged);
  EXPECT_TRUE(fallbackLogged);
  EXPECT_EQ(hk.registeredBindings.at(1), (std::pair<std::uint32_t, std::uint32_t>{49, 0x0800}));
  EXPECT_EQ(hk.currentKeyCode, 49u);
  EXPECT_TRUE(hk.slotConflicts.at(GlobalHotkeySlot::clipboard));
  EXPECT_FALSE(hk.slotConflicts.at(GlobalHotkeySlot::fileSearch));
  EXPECT_EQ(hk.registeredBindings.count(2), 0u);
  EXPECT_EQ(hk.registeredBindings.at(3), (std::pair<std::uint32_t, std::uint32_t>{3, 0x1800}));

  auto* c = static_cast<LauncherController*>(&h.delegate->launcher());
  ASSERT_EQ(QProcess::execute("xdotool", {"key", "alt+space"}), 0);
  ASSERT_TRUE(waitUntil([&] { return c->isPanelVisible() && other.activeWindow() == xcb_window_t(c->panel->winId()); }))
      << "active window " << other.activeWindow();
  EXPECT_EQ(c->actions->previousActiveWindow, previous);

  // Centred on the screen, its top at 78 % of the visible height.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect visible = screen->availableGeometry();
  const int w = c->panel->width(), ph = c->panel->height();
  const double top = visible.height() - launcher::rnd(0.78 * visible.height());  // from the top of the screen
  const QPoint expected(visible.x() + int(launcher::rnd((visible.width() - w) / 2.0)), visible.y() + int(top));
  ASSERT_TRUE(waitUntil([&] { return other.rootPosition(xcb_window_t(c->panel->winId())) == expected; }))
      << "panel at " << other.rootPosition(xcb_window_t(c->panel->winId())).x() << ","
      << other.rootPosition(xcb_window_t(c->panel->winId())).y();

  // The screenshot shows the panel there: its pixels are not the desktop's.
  QImage shot;
  ASSERT_TRUE(waitUntil([&] {
    shot = other.screenshot();
    return !shot.isNull() && shot.pixel(expected.x() + w / 2, expected.y() + ph / 2) != shot.pixel(5, 5);
  }));
  const QString shotPath = QString::fromStdString(h.dir.path() + "/root.png");
  EXPECT_TRUE(shot.save(shotPath));
  if (const char* keep = std::getenv("KV_X11_SCREENSHOT_DIR")) shot.save(QString(keep) + "/panel-shown.png");

  ASSERT_EQ(QProcess::execute("xdotool", {"key", "alt+space"}), 0);
  ASSERT_TRUE(waitUntil([&] { return !c->isPanelVisible() && other.activeWindow() == previous; }))
      << "active window " << other.activeWindow();

  h.delegate->stopServices();
  platform::setDefaultLogSink(nullptr);
}
