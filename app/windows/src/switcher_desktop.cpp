#include "tessarin/windows/switcher_desktop.h"

namespace tessarin::switcher {

SwitcherWindow switcherWindow(const windows::ManagedWindow& w) {
  SwitcherWindow s;
  s.windowId = w.windowId;
  s.pid = w.pid;
  s.appName = w.appName;
  s.appId = w.appBundleId;
  s.appPath = w.appPath;
  s.title = w.title;
  s.displayTitle = windows::displayTitle(w);
  s.displayAppName = windows::displayAppName(w);
  s.isMinimized = w.isMinimized;
  s.isAppHidden = w.isAppHidden;
  s.isFullscreen = w.isFullscreen;
  s.isOnCurrentSpace = w.isOnCurrentSpace;
  return s;
}

std::vector<SwitcherWindow> EngineSwitcherWindows::listWindows(bool includeMinimized, bool currentSpaceOnly) {
  std::vector<SwitcherWindow> out;
  for (const auto& w : engine_.listWindows(std::nullopt, includeMinimized, currentSpaceOnly))
    out.push_back(switcherWindow(w));
  return out;
}

std::optional<SwitcherWindow> EngineSwitcherWindows::activeWindow() {
  const auto app = engine_.lastExternalApp();
  if (!app) return std::nullopt;
  SwitcherWindow s;
  s.pid = app->pid;
  s.windowId = app->windowId;
  s.appId = app->appBundleId;
  s.appName = s.displayAppName = app->appName;
  return s;
}

void EngineSwitcherWindows::focusWindow(const SwitcherWindow& w, bool crossSpace, bool minimized) {
  engine_.focusWindow(w.pid, w.windowId, crossSpace, minimized);
}

bool EngineSwitcherWindows::closeWindow(const SwitcherWindow& w) { return engine_.closeWindow(w.pid, w.windowId); }

bool EngineSwitcherWindows::minimizeWindow(const SwitcherWindow& w, WindowControlEngine::MinimizeDone done) {
  return engine_.minimizeWindow(w.pid, w.windowId, std::move(done));
}

namespace {

class DesktopWindowSwitcher final : public WindowSwitcher {
 public:
  explicit DesktopWindowSwitcher(DesktopSwitcherDeps d)
      : deps_(std::move(d)),
        windows_(deps_.shell.windows),
        icons_(deps_.loadAppIcon, deps_.dispatcher),
        session_(SwitcherSessionDeps{.windows = windows_,
                                     .tap = deps_.shell.tap,
                                     .dispatcher = deps_.dispatcher,
                                     .capabilities = deps_.capabilities,
                                     .makePanel =
                                         [this] {
                                           return std::make_unique<WindowSwitcherPanel>(
                                               SwitcherPanelDeps{.theme = deps_.theme,
                                                                 .screens = deps_.screens,
                                                                 .dispatcher = deps_.dispatcher,
                                                                 .icons = icons_,
                                                                 .english = deps_.english,
                                                                 .compositing = deps_.compositing});
                                         },
                                     .refreshSwitcherMenu = deps_.shell.refreshSwitcherMenu,
                                     .hideLauncherPanel = deps_.shell.hideLauncherPanel,
                                     .saveStyle = deps_.shell.saveStyle,
                                     .runHotkey = deps_.shell.runHotkey,
                                     .warn = deps_.shell.warn,
                                     .english = deps_.english}) {}

  void setupWindowSwitcher() override { session_.setupWindowSwitcher(); }
  void applyPreferences(const UserPreferences& prefs) override { session_.applyPreferences(prefs); }
  void endSession() override { session_.endSession(); }

 private:
  DesktopSwitcherDeps deps_;
  EngineSwitcherWindows windows_;
  LoadingSwitcherIcons icons_;
  SwitcherSession session_;
};

}  // namespace

std::unique_ptr<WindowSwitcher> makeDesktopWindowSwitcher(DesktopSwitcherDeps deps) {
  return std::make_unique<DesktopWindowSwitcher>(std::move(deps));
}

}  // namespace tessarin::switcher
