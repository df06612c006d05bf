#pragma once
// The tiling commands on another application's window: halves, thirds,
// corners, centring, moving to the next display and back to where the
// window was before the first command. The geometry is tiling_geometry.h's;
// this keeps each window's frame from before tiling and the size cycle.
// Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/windows/tiling_geometry.h"

namespace tessarin::windows {

// The frames windows had before the first tiling command or snap that moved
// them, in the order they were stored. At most 64: storing one more drops
// the oldest other window's, never the one just stored.
class PreTilingFrames {
 public:
  static constexpr std::size_t kCapacity = 64;
  // Stores `frame` unless the window has one; true when stored.
  bool remember(const WindowKey& key, const Frame& frame);
  std::optional<Frame> take(const WindowKey& key);
  bool contains(const WindowKey& key) const;
  std::optional<Frame> find(const WindowKey& key) const;
  void forgetProcess(std::int32_t pid);
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<std::pair<WindowKey, Frame>> entries_;
};

// A window the commands act on.
struct TilingWindow {
  WindowKey key;
  std::string appName;         // empty: the application has no name
  std::optional<QRect> frame;  // outer frame (decoration included), X coordinates; none: unreadable
  bool fullscreen = false;
  std::int32_t titleHeight = 0;  // the decoration above the client area
  friend bool operator==(const TilingWindow&, const TilingWindow&) = default;
};

// A window as layouts see it.
struct LayoutWindow {
  enum class Role : std::uint8_t { standard, dialog, other };
  WindowKey key;
  std::string bundleId;  // desktop-file id; empty: none
  std::string appName;
  QRect frame;  // outer frame, X coordinates
  Role role = Role::standard;
  bool minimized = false;
  bool fullscreen = false;
  friend bool operator==(const LayoutWindow&, const LayoutWindow&) = default;
};

// What tiling and layouts need of the desktop.
class TilingDesktop {
 public:
  virtual ~TilingDesktop() = default;
  // Whether windows of other programs may be moved (the input capability).
  virtual bool trusted() = 0;
  virtual std::vector<platform::Monitor> monitors() = 0;
  // The active window of another program; when one of ours is active and
  // `orLastExternal`, the window of the program that was active before.
  virtual std::optional<TilingWindow> targetWindow(bool orLastExternal) = 0;
  virtual std::optional<TilingWindow> window(const WindowKey& key) = 0;
  // Puts the window's outer frame at `outer` (X coordinates), un-maximising
  // it first; false when the window is gone.
  virtual bool setFrame(const WindowKey& key, const QRect& outer) = 0;
  // Every window of other programs on the current desktop, for layouts.
  virtual std::vector<LayoutWindow> layoutWindows() = 0;
  // Brings a minimised window back; false when it is gone.
  virtual bool restoreMinimized(const WindowKey& key) = 0;
};

// A desktop whose windows cannot be moved.
class UnavailableTilingDesktop final : public TilingDesktop {
 public:
  bool trusted() override { return false; }
  std::vector<platform::Monitor> monitors() override { return {}; }
  std::optional<TilingWindow> targetWindow(bool) override { return std::nullopt; }
  std::optional<TilingWindow> window(const WindowKey&) override { return std::nullopt; }
  bool setFrame(const WindowKey&, const QRect&) override { return false; }
  std::vector<LayoutWindow> layoutWindows() override { return {}; }
  bool restoreMinimized(const WindowKey&) override { return false; }
};

class WindowTiler {
 public:
  WindowTiler(TilingDesktop& desktop, const platform::Clock& clock, std::function<bool()> english);

  void setCycleSizes(bool on) { cycleSizes_ = on; }
  // Points; taken rounded down and at most 32.
  void setGap(double gap) { gap_ = effectiveGap(gap); }
  bool cycleSizes() const { return cycleSizes_; }
  double gap() const { return gap_; }

  // Runs a "win:" command on the target window.
  WindowCommandOutcome executeWindowCommand(std::string_view cmdId);
  // Applies a snap zone's command to a dragged window on the display the
  // mouse was on; `preDragFrame` becomes its frame before tiling.
  WindowCommandOutcome applySnap(const WindowKey& key, std::string_view cmdId, const TilingDisplay& display,
                                 const std::optional<Frame>& preDragFrame);
  // Forgets every window of a process that ended.
  void forgetProcess(std::int32_t pid);

  TilingDesktop& desktop() { return desktop_; }
  const PreTilingFrames& savedFrames() const { return saved_; }
  const std::optional<TilingCycle>& lastCycle() const { return lastCycle_; }

 private:
  bool english() const { return english_ ? english_() : true; }
  std::string appLabel(const TilingWindow& w) const;
  Frame currentFrame(const TilingWindow& w, double maxY) const;

  TilingDesktop& desktop_;
  const platform::Clock& clock_;
  std::function<bool()> english_;
  bool cycleSizes_ = true;
  double gap_ = 0;
  PreTilingFrames saved_;
  std::optional<TilingCycle> lastCycle_;
};

}  // namespace tessarin::windows
