#pragma once
// This process's own windows for tests: a list the test fills, calls recorded.
#include "tessarin/windows/own_windows.h"

namespace tessarin::windows::test_support {

class FakeOwnWindows final : public OwnWindows {
 public:
  std::vector<ManagedWindow> windows;
  std::optional<std::uint32_t> key;
  std::vector<std::uint32_t> raised, closed, toggled;

  std::vector<ManagedWindow> list(bool includeMinimized, bool currentSpaceOnly) override {
    std::vector<ManagedWindow> out;
    for (const auto& w : windows) {
      if (w.isMinimized && !includeMinimized) continue;
      if (currentSpaceOnly && !w.isOnCurrentSpace && !w.isMinimized) continue;
      out.push_back(w);
    }
    return out;
  }
  std::optional<std::uint32_t> keyWindow() override { return key; }
  std::uint32_t bringToFront(std::uint32_t window) override {
    for (const auto& w : windows)
      if (w.windowId == window) {
        raised.push_back(window);
        return window;
      }
    if (windows.empty()) return 0;
    raised.push_back(windows.front().windowId);
    return windows.front().windowId;
  }
  bool close(std::uint32_t window) override {
    closed.push_back(window);
    return std::erase_if(windows, [&](const ManagedWindow& w) { return w.windowId == window; }) > 0;
  }
  bool toggleMinimized(std::uint32_t window) override {
    for (auto& w : windows)
      if (w.windowId == window) {
        w.isMinimized = !w.isMinimized;
        toggled.push_back(window);
        return true;
      }
    return false;
  }
  void setKeyWindowObserver(std::function<void(std::uint32_t)> fn) override { observer = std::move(fn); }
  void becomeKey(std::uint32_t window) {
    key = window;
    if (observer) observer(window);
  }
  std::function<void(std::uint32_t)> observer;
};

}  // namespace tessarin::windows::test_support
