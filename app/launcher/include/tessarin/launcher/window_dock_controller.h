#pragma once
// The window dock: the window scope's strip of window tiles in place of the
// result list, its place in the layout and the list/dock mode the user keeps
// in the user defaults. Owned by the launcher controller; the dock's view
// arrives with the window dock.
#include <QPointer>
#include <QWidget>

#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/panel_layout.h"

namespace tessarin {

class LauncherController;
namespace platform {
class SettingsStore;
}

inline constexpr const char* kWindowTabUseDockKey = "com.tessarin.windowTabUseDock";

class WindowDockController {
 public:
  WindowDockController(LauncherController& launcher, EngineAccessor engine);

  void build(QWidget* content);
  void layout(const launcher::PanelLayout& layout);

  // Dock mode (the default) or list mode for the window scope.
  bool useDock() const { return useDock_; }
  // The stored mode; kept as it is when none is stored.
  void loadMode(const platform::SettingsStore* defaults);
  // Ctrl+Alt+L in the window scope: the other mode, stored; the split
  // preview closes.
  void toggleMode(platform::SettingsStore* defaults);

  QWidget* view() const { return view_; }

 private:
  LauncherController& launcher_;
  EngineAccessor engine_;
  bool useDock_ = true;
  QPointer<QWidget> view_;
};

}  // namespace tessarin
