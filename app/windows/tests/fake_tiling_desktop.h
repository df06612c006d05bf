#pragma once
// A desktop in memory for the tiling tests: monitors, windows with outer
// frames, the active one, and every frame write recorded and applied.
#include <algorithm>
#include <map>
#include <vector>

#include "tessarin/windows/window_tiler.h"

namespace tessarin::windows::testing {

class FakeTilingDesktop final : public TilingDesktop {
 public:
  struct Win {
    TilingWindow tiling;
    LayoutWindow layout;
  };

  bool isTrusted = true;
  std::vector<platform::Monitor> monitorList = {{"main", QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900), true}};
  std::vector<Win> windows;
  std::optional<WindowKey> active;        // another program's active window
  std::optional<WindowKey> lastExternal;  // when ours is active
  std::vector<std::pair<WindowKey, QRect>> writes;
  std::vector<WindowKey> restores;
  std::vector<bool> targetQueries;  // orLastExternal of each targetWindow call

  Win& add(WindowKey key, std::string app, QRect frame, std::string bundleId = {}) {
    Win w;
    w.tiling = {key, app, frame, false};
    w.layout.key = key;
    w.layout.bundleId = std::move(bundleId);
    w.layout.appName = std::move(app);
    w.layout.frame = frame;
    windows.push_back(w);
    return windows.back();
  }
  Win* find(const WindowKey& key) {
    for (auto& w : windows)
      if (w.tiling.key == key) return &w;
    return nullptr;
  }
  QRect frameOf(const WindowKey& key) { return find(key)->tiling.frame.value_or(QRect()); }
  void moveTo(const WindowKey& key, QRect frame) {
    find(key)->tiling.frame = frame;
    find(key)->layout.frame = frame;
  }

  bool trusted() override { return isTrusted; }
  std::vector<platform::Monitor> monitors() override { return monitorList; }
  std::optional<TilingWindow> targetWindow(bool orLastExternal) override {
    targetQueries.push_back(orLastExternal);
    auto key = active ? active : (orLastExternal ? lastExternal : std::nullopt);
    if (!key) return std::nullopt;
    return window(*key);
  }
  std::optional<TilingWindow> window(const WindowKey& key) override {
    if (auto* w = find(key)) return w->tiling;
    return std::nullopt;
  }
  bool setFrame(const WindowKey& key, const QRect& outer) override {
    writes.emplace_back(key, outer);
    auto* w = find(key);
    if (!w) return false;
    moveTo(key, outer);
    return true;
  }
  std::vector<LayoutWindow> layoutWindows() override {
    std::vector<LayoutWindow> out;
    for (const auto& w : windows) out.push_back(w.layout);
    return out;
  }
  bool restoreMinimized(const WindowKey& key) override {
    restores.push_back(key);
    auto* w = find(key);
    if (!w) return false;
    w->layout.minimized = false;
    return true;
  }
};

}  // namespace tessarin::windows::testing
