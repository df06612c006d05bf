#pragma once
// The tiling commands' triggers outside the launcher: eighteen global hot
// keys, and snapping a window dragged to a screen edge, with the preview of
// where it will go. Main thread only.
#include <QMetaObject>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/input.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/pointer_observer.h"
#include "tessarin/windows/drag_snap.h"
#include "tessarin/windows/snap_preview.h"
#include "tessarin/windows/tiling.h"
#include "tessarin/windows/tiling_shortcuts.h"
#include "tessarin/windows/window_engine.h"
#include "tessarin/windows/window_tiler.h"

namespace tessarin::windows {

struct TilingManagerDeps {
  platform::GlobalHotkeys& hotkeys;
  platform::PointerObserver& pointer;
  platform::DesktopGeometry& geometry;  // the keyboard options
  platform::MainDispatcher& dispatcher;
  TilingDesktop& desktop;
  WindowTiler& tiler;
  SnapPreview& preview;
  platform::Logger log;
  std::function<bool()> english{};
};

class DesktopWindowTilingManager final : public WindowTilingManager {
 public:
  explicit DesktopWindowTilingManager(TilingManagerDeps deps);
  ~DesktopWindowTilingManager() override;
  DesktopWindowTilingManager(const DesktopWindowTilingManager&) = delete;
  DesktopWindowTilingManager& operator=(const DesktopWindowTilingManager&) = delete;

  // Cycling, the gap, the hot keys and drag snapping as the shell planned
  // them from the settings.
  void apply(const TilingPlan& plan) override;
  // Registers every spec; a key held elsewhere (or the one that would end
  // the X server) is noted as conflicted. Nothing when registered already.
  void registerHotkeys(const std::vector<TilingShortcutSpec>& specs);
  bool retryConflictedHotkeys() override;
  void unregisterHotkeys() override;
  void installDragTap();
  void removeDragTap() override;

  // What the shell, the diagnostics and the status menu read.
  bool hotkeysRegistered() const override { return registered_; }
  std::vector<TilingShortcutSpec> appliedSpecs() const override { return appliedSpecs_; }
  bool dragTapInstalled() const override { return pointerRunning_; }
  std::vector<std::string> conflictedCmdIds() const override { return {conflicted_.begin(), conflicted_.end()}; }
  std::size_t registeredHotkeyCount() const override { return idToCmd_.size(); }
  bool dragSnapEnabled() const { return dragSnapEnabled_; }

  // Drives snapping as pointer events would (tests).
  void handlePointer(const platform::PointerEvent& e);
  const DragState& dragState() const { return drag_; }
  // No drag in progress or waiting for its window, and no snap waiting to be applied.
  bool idle() const { return !drag_.mouseDown && !drag_.released && !pendingSnap_; }

 private:
  void runHotkey(const std::string& cmdId);
  void perform(const DragEffects& fx);
  void readTracked(const Point& mouse);
  std::optional<SnapWindow> snapWindow(const std::optional<TilingWindow>& w) const;
  void resetDrag();

  TilingManagerDeps deps_;
  bool registered_ = false;
  std::map<std::uint32_t, std::string> idToCmd_;
  std::vector<TilingShortcutSpec> appliedSpecs_;
  std::set<std::string> conflicted_;
  bool dragSnapEnabled_ = false;
  bool pointerRunning_ = false;
  DragState drag_;
  DragContext context_;  // the displays as the drag began
  double primaryMaxY_ = 0;
  std::unique_ptr<platform::Timer> snapTimer_;
  std::unique_ptr<platform::Timer> settleTimer_;
  std::optional<SnapRequest> pendingSnap_;
  std::vector<QMetaObject::Connection> screenWatch_;
};

// The manager over the platform's hot keys, pointer and monitors and the
// engine's tiling, owning its snap preview; the Null manager where the
// engine cannot tile. `isCompositing` tells whether the preview can be
// translucent.
struct DesktopTilingParts {
  platform::GlobalHotkeys* hotkeys = nullptr;
  platform::PointerObserver* pointer = nullptr;
  platform::DesktopGeometry* geometry = nullptr;
  platform::MainDispatcher& dispatcher;
  ThemeManager& theme;
  std::function<bool()> isCompositing;
  platform::Logger log;
  std::function<bool()> english;
};
std::unique_ptr<WindowTilingManager> makeDesktopTilingManager(DesktopTilingParts parts, WindowControlEngine& engine);

}  // namespace tessarin::windows
