#pragma once
// This process's own windows, which the window cache leaves out: listed and
// acted on through the toolkit. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tessarin/windows/window_model.h"

namespace tessarin::windows {

class OwnWindows {
 public:
  virtual ~OwnWindows() = default;
  // Normal windows (not panels or tool windows, titled, shown or minimised).
  virtual std::vector<ManagedWindow> list(bool includeMinimized, bool currentSpaceOnly) = 0;
  // The normal window that has the keyboard; none when another has it.
  virtual std::optional<std::uint32_t> keyWindow() = 0;
  // Restores and raises the window (else the first normal window); returns
  // the window raised, 0 when there is none.
  virtual std::uint32_t bringToFront(std::uint32_t window) = 0;
  virtual bool close(std::uint32_t window) = 0;
  virtual bool toggleMinimized(std::uint32_t window) = 0;
  // fn(window) whenever a normal window becomes the key window.
  virtual void setKeyWindowObserver(std::function<void(std::uint32_t)> fn) = 0;
};

// Over the Qt application's top-level windows (needs a QGuiApplication).
// Listed windows carry `selfPid`, the desktop-file id and the executable.
std::unique_ptr<OwnWindows> makeQtOwnWindows(std::int32_t selfPid);

class NullOwnWindows final : public OwnWindows {
 public:
  std::vector<ManagedWindow> list(bool, bool) override { return {}; }
  std::optional<std::uint32_t> keyWindow() override { return std::nullopt; }
  std::uint32_t bringToFront(std::uint32_t) override { return 0; }
  bool close(std::uint32_t) override { return false; }
  bool toggleMinimized(std::uint32_t) override { return false; }
  void setKeyWindowObserver(std::function<void(std::uint32_t)>) override {}
};

}  // namespace tessarin::windows
