#pragma once
// The program's window switcher: the session over the window engine, with
// its panel and the applications' own icons.
#include <functional>
#include <memory>

#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/screens.h"
#include "tessarin/windows/switcher.h"
#include "tessarin/windows/switcher_panel.h"
#include "tessarin/windows/switcher_session.h"
#include "tessarin/windows/window_engine.h"
#include "tessarin/windows/window_model.h"

namespace tessarin::switcher {

SwitcherWindow switcherWindow(const windows::ManagedWindow& w);

// The session's view of the window engine. The application of a
// same-application session is the one whose window was last active.
class EngineSwitcherWindows final : public SwitcherWindowSource {
 public:
  explicit EngineSwitcherWindows(WindowControlEngine& engine) : engine_(engine) {}
  std::vector<SwitcherWindow> listWindows(bool includeMinimized, bool currentSpaceOnly) override;
  std::optional<SwitcherWindow> activeWindow() override;
  void focusWindow(const SwitcherWindow& w, bool crossSpace, bool minimized) override;
  bool closeWindow(const SwitcherWindow& w) override;
  bool minimizeWindow(const SwitcherWindow& w, WindowControlEngine::MinimizeDone done = {}) override;
  void observeRunningApps() override { engine_.observeRunningApps(); }
  void scheduleCacheRefresh(int ms) override { engine_.scheduleCacheRefresh(ms); }
  void refreshCacheAsync(std::function<void()> completion) override {
    engine_.refreshCacheAsync(std::move(completion));
  }

 private:
  WindowControlEngine& engine_;
};

struct DesktopSwitcherDeps {
  WindowSwitcherDeps shell;
  platform::MainDispatcher& dispatcher;
  platform::Screens& screens;
  const platform::Capabilities& capabilities;
  ThemeManager& theme;
  std::function<bool()> english;
  std::function<bool()> compositing;
  LoadingSwitcherIcons::Loader loadAppIcon;  // on a worker thread
};

std::unique_ptr<WindowSwitcher> makeDesktopWindowSwitcher(DesktopSwitcherDeps deps);

}  // namespace tessarin::switcher
