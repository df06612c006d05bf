#pragma once
// The window model: every window on screen in most-recently-used order, and
// focusing, minimising and closing them. ewmh_window_engine.h has the one
// over the window manager.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "tessarin/windows/window_model.h"

namespace tessarin {
namespace windows {
class WindowTiler;
}

class WindowControlEngine {
 public:
  virtual ~WindowControlEngine();
  using ManagedWindow = windows::ManagedWindow;
  using ExternalApp = windows::ExternalApp;

  // The switchable windows in switcher order, each with its rank. The
  // launcher's window scope asks for all (no process filter, minimised ones
  // included, every desktop). Any thread.
  virtual std::vector<ManagedWindow> listWindows(std::optional<std::int32_t> pidFilter, bool includeMinimized,
                                                 bool currentSpaceOnly) = 0;
  // Brings the window (0: the application's most recent one) forward; the
  // flags say it is believed on another desktop or minimised. Main thread.
  virtual void focusWindow(std::int32_t pid, std::uint32_t windowNumber, bool crossSpace, bool minimized) = 0;
  // Minimises the window, or restores it when minimised; false when nothing
  // was sent. The window manager carries a request out in its own time, or
  // refuses it: `done`, when given and the request was sent, runs later on
  // the main thread with what the window's state read back shows, within a
  // short bound.
  using MinimizeDone = std::function<void(const windows::MinimizeOutcome&)>;
  virtual bool minimizeWindow(std::int32_t pid, std::uint32_t windowNumber, MinimizeDone done = {}) = 0;
  // Asks the window to close; false when it is gone.
  virtual bool closeWindow(std::int32_t pid, std::uint32_t windowNumber) = 0;
  // The most recent other program's window that was active. Main thread.
  virtual std::optional<ExternalApp> lastExternalApp() const = 0;
  // Follows the window manager's events (again, after a failure).
  virtual void observeRunningApps() = 0;
  // A rebuild of the window cache `ms` after the last such request.
  virtual void scheduleCacheRefresh(int ms) = 0;
  // A rebuild of the window cache now; `completion` then runs on the main
  // thread. Main thread.
  virtual void refreshCacheAsync(std::function<void()> completion) = 0;

  // Tiling over this model's windows; none where windows cannot be moved.
  // Main thread.
  virtual windows::WindowTiler* tiler() { return nullptr; }
  // Runs a "win:" command on the active window of another program (on the
  // last one's when ours is active). Main thread.
  windows::WindowCommandOutcome executeWindowCommand(std::string_view cmdId);
};

// Lists nothing and moves nothing; doubles build on it.
class NullWindowControlEngine : public WindowControlEngine {
 public:
  std::vector<ManagedWindow> listWindows(std::optional<std::int32_t>, bool, bool) override { return {}; }
  void focusWindow(std::int32_t, std::uint32_t, bool, bool) override {}
  bool minimizeWindow(std::int32_t, std::uint32_t, MinimizeDone = {}) override { return false; }
  bool closeWindow(std::int32_t, std::uint32_t) override { return false; }
  std::optional<ExternalApp> lastExternalApp() const override { return std::nullopt; }
  void observeRunningApps() override {}
  void scheduleCacheRefresh(int) override {}
  void refreshCacheAsync(std::function<void()> completion) override {
    if (completion) completion();
  }
};

}  // namespace tessarin
