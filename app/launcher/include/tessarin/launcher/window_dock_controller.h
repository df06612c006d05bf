#pragma once
// The window dock: the window scope's strip of window tiles in place of the
// result list, its place in the layout, the list/dock mode the user keeps in
// the user defaults, the tiles' icons and the selection it shows. Owned by
// the launcher controller.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/panel_layout.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/views/window_dock.h"

namespace tessarin {

class LauncherController;
namespace platform {
class SettingsStore;
}

inline constexpr const char* kWindowTabUseDockKey = "com.tessarin.windowTabUseDock";

class WindowDockController {
 public:
  WindowDockController(LauncherController& launcher, EngineAccessor engine);
  ~WindowDockController();

  void build(QWidget* content);
  void layout(const launcher::PanelLayout& layout);
  void applyTheme();

  // Dock mode (the default) or list mode for the window scope.
  bool useDock() const { return useDock_; }
  // The stored mode; kept as it is when none is stored.
  void loadMode(const platform::SettingsStore* defaults);
  // Ctrl+L in the window scope: the other mode, stored; the split
  // preview closes.
  void toggleMode(platform::SettingsStore* defaults);

  // The launcher's hits and selection, every tile built anew.
  void showHits();
  // The selection moved: the tiles follow without being rebuilt.
  void select(int hitIndex);

  LauncherWindowDockView* view() const { return view_; }

 private:
  LauncherController& launcher_;
  EngineAccessor engine_;
  bool useDock_ = true;
  QPointer<LauncherWindowDockView> view_;
  std::shared_ptr<DockIconSource> icons_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
