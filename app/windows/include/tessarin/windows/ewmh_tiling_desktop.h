#pragma once
// What tiling and layouts need of the desktop, over the window manager
// (EWMH): the active window, frames with their decoration, moving and
// resizing through the manager, and the monitors with their usable parts.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "tessarin/platform/desktop_apps.h"
#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/window_server.h"
#include "tessarin/windows/window_tiler.h"

namespace tessarin::windows {

struct EwmhTilingDesktopDeps {
  platform::WindowServer& server;
  platform::DesktopGeometry& geometry;
  std::int32_t selfPid = 0;
  std::function<bool()> trusted;                             // null: trusted
  std::function<std::optional<ExternalApp>()> lastExternal;  // null: none
  std::shared_ptr<platform::DesktopAppIndex> apps;           // null: windows named by WM_CLASS
  // Main-thread timers for placing a window once the manager has taken it
  // out of maximised; null: placed at once with the decoration it has.
  platform::MainDispatcher* dispatcher = nullptr;
};

class EwmhTilingDesktop final : public TilingDesktop {
 public:
  explicit EwmhTilingDesktop(EwmhTilingDesktopDeps deps);
  ~EwmhTilingDesktop() override;
  EwmhTilingDesktop(const EwmhTilingDesktop&) = delete;
  EwmhTilingDesktop& operator=(const EwmhTilingDesktop&) = delete;

  // How long a window leaving maximised is waited for at most, and how long
  // for its decoration once its state has changed.
  static constexpr int kUnmaximizeBoundMs = 250;
  static constexpr int kDecorationWaitMs = 50;

  bool trusted() override;
  std::vector<platform::Monitor> monitors() override;
  std::optional<TilingWindow> targetWindow(bool orLastExternal) override;
  std::optional<TilingWindow> window(const WindowKey& key) override;
  bool setFrame(const WindowKey& key, const QRect& outer) override;
  std::vector<LayoutWindow> layoutWindows() override;
  bool restoreMinimized(const WindowKey& key) override;

 private:
  struct Identity {
    std::string appName, bundleId;
  };
  Identity identify(const platform::ClientWindow& w,
                    const std::shared_ptr<const platform::DesktopAppIndex::Table>& table) const;
  std::optional<TilingWindow> tilingWindow(const platform::ClientWindow& w) const;
  bool place(const platform::ClientWindow& w, const QRect& outer);
  // A frame waiting for its window to leave maximised.
  struct Pending {
    WindowKey key;
    QRect outer;
    platform::FrameExtents maximizedExtents;
    std::unique_ptr<platform::Timer> timer;
  };
  void stateChanged(platform::WindowId window);
  void finish(platform::WindowId window);

  EwmhTilingDesktopDeps deps_;
  std::map<platform::WindowId, Pending> pending_;
  int observerId_ = 0;
};

// The outer frame of a window as a rectangle; none before the window has a
// geometry.
std::optional<QRect> outerFrame(const platform::ClientWindow& w);
// The role layouts give a window of that type.
LayoutWindow::Role layoutRole(platform::WindowType type);

}  // namespace tessarin::windows
