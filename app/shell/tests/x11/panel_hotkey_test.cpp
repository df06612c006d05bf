// Under an X server with a window manager: the real start-up registers the
// main hot key on the root window (falling back to Alt+Space when another
// client holds the configured one), Alt+Space shows the launcher panel
// focused and placed on the screen, and a second press hides it and gives
// the keyboard back to the window that had it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QScreen>
#include <cmath>
#include <cstdlib>

#include "launcher_shell_fixture.h"
#include "tessarin/launcher/panel_geometry.h"
#include "tessarin/services/hotkey_manager.h"
#include "x11/x11_client.h"

using namespace tessarin;
using namespace tessarin::testing;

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
  ASSERT_TRUE(other.makeActive(previous));

  AppDelegateEnvironment env = h.environment();
  env.startedByAutostart = true;  // no panel at start
  h.delegate = std::make_unique<AppDelegate>(std::move(env));
  h.delegate->startUp();
  auto& hk = *h.delegate->hotkeyManager();

  // The configured key was refused and the main key fell back to Alt+Space.
  bool conflictLogged = false, fallbackLogged = false;
  for (const auto& r : log->all()) {
    conflictLogged |= r.message == "Global hotkey conflict for slot main (rc=10)";
    fallbackLogged |= r.message == "Configured hotkey registration failed; falling back to Alt+Space";
  }
  EXPECT_TRUE(conflictLogged);
  EXPECT_TRUE(fallbackLogged);
  EXPECT_EQ(hk.registeredBindings().at(1), (std::pair<std::uint32_t, std::uint32_t>{49, 0x0800}));
  EXPECT_EQ(hk.currentKeyCode(), 49u);
  EXPECT_TRUE(hk.slotConflicts().at(GlobalHotkeySlot::clipboard));
  EXPECT_FALSE(hk.slotConflicts().at(GlobalHotkeySlot::fileSearch));
  EXPECT_EQ(hk.registeredBindings().count(2), 0u);
  EXPECT_EQ(hk.registeredBindings().at(3), (std::pair<std::uint32_t, std::uint32_t>{3, 0x1800}));

  auto* c = static_cast<LauncherController*>(&h.delegate->launcher());
  ASSERT_EQ(QProcess::execute("xdotool", {"key", "alt+space"}), 0);
  ASSERT_TRUE(waitUntil([&] { return c->isPanelVisible() && other.activeWindow() == xcb_window_t(c->views().window()->winId()); }))
      << "active window " << other.activeWindow();
  EXPECT_EQ(c->focusHandoff().previousWindow(), previous);

  // Centred on the screen, its top at 78 % of the visible height.
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect visible = screen->availableGeometry();
  const int w = c->views().window()->width(), ph = c->views().window()->height();
  const double top = visible.height() - launcher::rnd(0.78 * visible.height());  // from the top of the screen
  const QPoint expected(visible.x() + int(launcher::rnd((visible.width() - w) / 2.0)), visible.y() + int(top));
  ASSERT_TRUE(waitUntil([&] { return other.rootPosition(xcb_window_t(c->views().window()->winId())) == expected; }))
      << "panel at " << other.rootPosition(xcb_window_t(c->views().window()->winId())).x() << ","
      << other.rootPosition(xcb_window_t(c->views().window()->winId())).y();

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
