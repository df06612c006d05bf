// The window switcher under test: the real key tap over fake key grabs, the
// real panel (offscreen) and session over a fake window model, all on a
// fake dispatcher.
#pragma once

#include <QApplication>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tessarin/platform/keys.h"
#include "tessarin/platform/testing/fake_key_grabs.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/views/theme_manager.h"
#include "tessarin/windows/switcher_key_tap.h"
#include "tessarin/windows/switcher_session.h"

namespace tessarin::testing {

inline QApplication& windowsApp() {
  static int argc = 1;
  static char name[] = "kv_app_windows_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

inline switcher::SwitcherWindow win(std::uint32_t id, std::int32_t pid, const std::string& app, const std::string& title,
                                    const std::string& appId = {}) {
  switcher::SwitcherWindow w;
  w.windowId = id;
  w.pid = pid;
  w.appName = app;
  w.displayAppName = app;
  w.appId = appId;
  w.title = title;
  w.displayTitle = title;
  return w;
}

// A window model the test sets up; it records what it is asked to do.
class FakeSwitcherSource final : public switcher::SwitcherWindowSource {
 public:
  std::vector<switcher::SwitcherWindow> listWindows(bool includeMinimized, bool currentSpaceOnly) override {
    ++listCalls;
    std::vector<switcher::SwitcherWindow> out;
    for (const auto& w : windows) {
      if (!includeMinimized && w.isMinimized) continue;
      if (currentSpaceOnly && !w.isOnCurrentSpace && !w.isMinimized) continue;
      out.push_back(w);
    }
    return out;
  }
  std::optional<switcher::SwitcherWindow> activeWindow() override { return active; }
  void focusWindow(const switcher::SwitcherWindow& w, bool crossSpace, bool minimized) override {
    log.push_back("focus " + std::to_string(w.windowId) + (crossSpace ? " cross" : "") + (minimized ? " min" : ""));
  }
  bool closeWindow(const switcher::SwitcherWindow& w) override {
    log.push_back("close " + std::to_string(w.windowId));
    if (closeRemoves)
      windows.erase(std::remove_if(windows.begin(), windows.end(),
                                   [&](const auto& x) { return x.windowId == w.windowId; }),
                    windows.end());
    return true;
  }
  bool minimizeWindow(const switcher::SwitcherWindow& w, WindowControlEngine::MinimizeDone done = {}) override {
    using Kind = windows::MinimizeOutcome::Kind;
    for (auto& x : windows)
      if (x.windowId == w.windowId) {
        // Asked, but the window manager does nothing (openbox and windows on
        // other desktops).
        if ((refuseMinimizeElsewhere && !x.isMinimized && !x.isOnCurrentSpace) || refused.count(x.windowId)) {
          log.push_back(std::string(x.isMinimized ? "restore " : "minimize ") + std::to_string(w.windowId) +
                        " refused");
          const Kind kind = x.isMinimized ? Kind::notRestored : Kind::notMinimized;
          if (done) readBack.push_back([done, x, kind] { done({kind, !x.isOnCurrentSpace}); });
          return true;
        }
        if (unsendable.count(x.windowId)) return false;
        x.isMinimized = !x.isMinimized;
        log.push_back(std::string(x.isMinimized ? "minimize " : "restore ") + std::to_string(w.windowId));
        const Kind kind = x.isMinimized ? Kind::minimized : Kind::restored;
        if (done) readBack.push_back([done, kind] { done({kind}); });
        return true;
      }
    return false;
  }
  // The states of the windows asked to minimise or restore are read back.
  void readBackStates() {
    auto pending = std::move(readBack);
    readBack.clear();
    for (auto& fn : pending) fn();
  }
  void observeRunningApps() override { log.push_back("observe"); }
  void scheduleCacheRefresh(int ms) override { log.push_back("refresh " + std::to_string(ms)); }
  void refreshCacheAsync(std::function<void()> completion) override {
    ++asyncRefreshes;
    pendingCompletion = std::move(completion);
  }

  std::vector<switcher::SwitcherWindow> windows;
  std::optional<switcher::SwitcherWindow> active;
  std::vector<std::string> log;
  bool closeRemoves = false;
  bool refuseMinimizeElsewhere = false;
  std::set<std::uint32_t> refused;     // windows the window manager leaves as they are
  std::set<std::uint32_t> unsendable;  // windows no request reaches
  int listCalls = 0;
  int asyncRefreshes = 0;
  std::function<void()> pendingCompletion;
  std::vector<std::function<void()>> readBack;  // outcomes not yet read back
};

struct SwitcherHarness {
  static constexpr std::uint32_t kAlt = platform::carbon::kOption;
  static constexpr std::uint32_t kShift = platform::carbon::kShift;

  platform::FakeDispatcher dispatcher;
  platform::FakeKeyGrabs grabs;
  platform::FakeCapabilities caps;
  platform::FakeScreens screens;
  ThemeManager theme;
  switcher::PlaceholderSwitcherIcons icons;
  FakeSwitcherSource source;
  bool english = true;
  std::unique_ptr<GrabSwitcherTap> tap;
  std::unique_ptr<switcher::SwitcherSession> session;
  std::vector<std::string> saved;   // saved styles
  std::vector<std::string> shell;   // launcher hidden, menu refreshed, hot keys run
  std::vector<std::string> warned;  // the floating toast's failures
  bool everShown = false;

  explicit SwitcherHarness(bool quickSwitch = true) {
    windowsApp();
    caps.value = {true, true, true, false};
    platform::ScreenInfo s;
    s.frame = s.visibleFrame = QRect(0, 0, 1920, 1080);
    s.primary = true;
    screens.list = {s};
    screens.cursor = QPoint(900, 500);
    tap = std::make_unique<GrabSwitcherTap>(grabs, dispatcher, caps, platform::Logger("com.tessarin.app", "ui"));
    switcher::SwitcherSessionDeps deps{source, *tap, dispatcher, caps, {}, {}, {}, {}, {}};
    deps.makePanel = [this] {
      return std::make_unique<switcher::WindowSwitcherPanel>(
          switcher::SwitcherPanelDeps{theme, screens, dispatcher, icons, [this] { return english; }, {}});
    };
    deps.refreshSwitcherMenu = [this] { shell.push_back("menu"); };
    deps.hideLauncherPanel = [this] { shell.push_back("hideLauncher"); };
    deps.saveStyle = [this](const std::string& s) { saved.push_back(s); };
    deps.runHotkey = [this](std::uint32_t code, std::uint32_t mods) {
      shell.push_back("hotkey " + std::to_string(code) + "/" + std::to_string(mods));
    };
    deps.warn = [this](const std::string& text) { warned.push_back(text); };
    deps.english = [this] { return english; };
    session = std::make_unique<switcher::SwitcherSession>(deps);
    session->setupWindowSwitcher();
    switcher::SwitcherSettings settings;
    settings.enabled = true;
    settings.quickSwitch = quickSwitch;
    session->applySettings(settings);
  }

  switcher::WindowSwitcherPanel& panel() { return *session->panel(); }

  // Keys as the desktop delivers them while Alt is held; each is followed by
  // the main queue running, as the event loop would.
  void altDown() { grabs.held = kAlt; }
  void press(std::uint32_t code, std::uint32_t mods = kAlt) {
    grabs.send({platform::GrabbedKeyEvent::Type::keyDown, code, mods, 10});
    pump();
  }
  void release(std::uint32_t code, std::uint32_t mods = kAlt) {
    grabs.send({platform::GrabbedKeyEvent::Type::keyUp, code, mods, 11});
    pump();
  }
  void altUp() {
    grabs.send({platform::GrabbedKeyEvent::Type::modifiersChanged, 0xFFFF, 0, 12});
    grabs.held = 0;
    pump();
  }
  void pump() {
    dispatcher.runPending();
    everShown = everShown || panel().isVisible();
  }
  void advance(platform::Millis ms) {
    for (platform::Millis t = 0; t < ms; t += 10) {
      dispatcher.advance(std::min<platform::Millis>(10, ms - t));
      everShown = everShown || panel().isVisible();
    }
  }
};

}  // namespace tessarin::testing
