// Under an X server: typed keys are observed with their characters and
// modifiers without being taken from anyone; the Tab grab takes exactly the
// next Tab; another client's keyboard grab is detected; the active window's
// application is named by its desktop entry.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <filesystem>

#include "tessarin/platform/foreground_apps.h"
#include "tessarin/platform/keyboard_observer.h"
#include "tessarin/platform/keys.h"
#include "tessarin/platform/testing/event_loop.h"

using namespace tessarin::platform;

namespace {

bool xdotool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

}  // namespace

TEST(KeyboardObserverX11, SeesTypedCharactersWithTheirModifiers) {
  coreApplication();
  auto observer = makeX11KeyboardObserver();
  ASSERT_TRUE(observer->isAvailable());
  std::vector<ObservedKey> keys;
  int clicks = 0;
  ASSERT_TRUE(observer->start({[&](const ObservedKey& k) { keys.push_back(k); }, [&] { ++clicks; }, {}, {}}));
  EXPECT_TRUE(observer->asciiInputActive()) << "the us layout types Latin letters";
  ASSERT_TRUE(xdotool({"type", "--delay", "10", "aB;"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+c", "BackSpace", "Home"}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(waitUntil([&] { return clicks == 1 && keys.size() >= 6; }));
  // Modifier keys are keys too; the others in order.
  std::vector<ObservedKey> plain;
  for (const auto& k : keys)
    if (k.keyCode != kNoKeyCode) plain.push_back(k);
  ASSERT_EQ(plain.size(), 6u);
  EXPECT_EQ(plain[0].text, u"a");
  EXPECT_EQ(plain[0].keyCode, 0u);
  EXPECT_EQ(plain[1].text, u"B");
  EXPECT_EQ(plain[1].modifiers, carbon::kShift);
  EXPECT_EQ(plain[2].text, u";");
  EXPECT_EQ(plain[2].keyCode, 41u);
  EXPECT_EQ(plain[3].keyCode, 8u);
  EXPECT_EQ(plain[3].modifiers, carbon::kControl);
  EXPECT_EQ(plain[4].keyCode, 51u);
  EXPECT_EQ(plain[5].keyCode, 115u);
  EXPECT_FALSE(plain[0].viaTabGrab);
  observer->stop();
}

TEST(KeyboardObserverX11, TheTabGrabTakesTheNextTabOnly) {
  coreApplication();
  auto observer = makeX11KeyboardObserver();
  std::vector<ObservedKey> keys;
  ASSERT_TRUE(observer->start({[&](const ObservedKey& k) { keys.push_back(k); }, {}, {}, {}}));
  ASSERT_TRUE(observer->armTabGrab());
  ASSERT_TRUE(xdotool({"key", "Tab"}));
  ASSERT_TRUE(waitUntil([&] { return !keys.empty(); }));
  ASSERT_EQ(keys.size(), 1u) << "the raw Tab is not reported besides the grabbed one";
  EXPECT_TRUE(keys[0].viaTabGrab);
  EXPECT_EQ(keys[0].keyCode, 48u);
  observer->disarmTabGrab();
  ASSERT_TRUE(xdotool({"key", "Tab"}));
  ASSERT_TRUE(waitUntil([&] { return keys.size() == 2; }));
  EXPECT_FALSE(keys[1].viaTabGrab);
  // Another client holding the keyboard.
  EXPECT_FALSE(observer->keyboardHeldByAnotherClient());
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  std::free(xcb_grab_keyboard_reply(
      other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
  EXPECT_TRUE(observer->keyboardHeldByAnotherClient());
  // Raw keys still arrive during the grab.
  ASSERT_TRUE(xdotool({"type", "x"}));
  ASSERT_TRUE(waitUntil([&] { return keys.size() == 3; }));
  EXPECT_EQ(keys[2].text, u"x");
  xcb_disconnect(other);
  EXPECT_FALSE(observer->keyboardHeldByAnotherClient());
}

TEST(ForegroundAppsX11, TheActiveWindowIsNamedByItsDesktopEntry) {
  coreApplication();
  const std::string dir = std::filesystem::temp_directory_path() / ("kv-fg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir + "/applications");
  std::ofstream(dir + "/applications/org.example.Term.desktop")
      << "[Desktop Entry]\nType=Application\nName=Example Term\nExec=xterm\nStartupWMClass=XTerm\n"
         "Categories=System;TerminalEmulator;\n";
  DesktopPaths paths;
  paths.dataHome = dir;
  auto apps = makeX11ForegroundApps(paths);
  QProcess xterm;
  xterm.start("xterm", {"-title", "kv-fg"});
  ASSERT_TRUE(xterm.waitForStarted());
  ASSERT_TRUE(waitUntil([&] { return xdotool({"search", "--sync", "--name", "kv-fg", "windowactivate", "--sync"}); }));
  std::optional<AppIdentity> active;
  ASSERT_TRUE(waitUntil([&] {
    active = apps->activeApplication();
    return active && active->appId == "org.example.Term";
  }));
  EXPECT_EQ(active->name, "Example Term");
  EXPECT_EQ(active->pid, xterm.processId());
  EXPECT_TRUE(active->isTerminal());
  xterm.kill();
  xterm.waitForFinished();
  std::filesystem::remove_all(dir);
}
