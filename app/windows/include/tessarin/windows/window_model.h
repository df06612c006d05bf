#pragma once
// The window model's values and the pure rules over them: the most recently
// used order, the display forms of a window, the switcher order and the
// conversion to the engine's window records. The engine (ewmh_window_engine.h)
// keeps the state; everything here is a function of its arguments.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tessarin/platform/window_server.h"
#include "tessarin/values.h"

namespace tessarin::windows {

// A window by owning process and X window id; id 0 stands for the
// application itself.
struct WindowKey {
  std::int32_t pid = 0;
  std::uint32_t windowId = 0;
  bool operator==(const WindowKey&) const = default;
};

struct WindowKeyHash {
  std::size_t operator()(const WindowKey& k) const noexcept {
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.pid)) << 32) |
                                      k.windowId);
  }
};

struct ManagedWindow {
  std::uint32_t windowId = 0;  // 0: a window-less entry
  std::int32_t pid = 0;        // 0: unknown
  std::string appName;
  std::string appBundleId;  // desktop-file id; empty when the window names no entry
  std::string appPath;      // the desktop entry's file; empty without one
  std::string title;
  bool isMinimized = false;
  bool isAppHidden = false;  // X11 has no hidden applications: always false
  bool isFullscreen = false;
  bool isOnCurrentSpace = false;  // shown on the current desktop
  std::uint32_t mruRank = 0;      // index in a listing; 0 in the cache
  // The window's desktop (platform::kAllDesktops on every desktop); other
  // desktops stand for other Spaces.
  std::uint32_t desktop = platform::kUnknownDesktop;

  WindowKey key() const { return {pid, windowId}; }
  bool operator==(const ManagedWindow&) const = default;
};

// The most recent application other than this one that had the active window.
struct ExternalApp {
  std::int32_t pid = 0;
  std::uint32_t windowId = 0;
  std::string appBundleId;
  std::string appName;
  bool operator==(const ExternalApp&) const = default;
};

// What a window command or a layout did: the input capability is missing,
// there was no window to act on, or it ran (or was answered) with a message.
struct WindowCommandOutcome {
  enum class Kind : std::uint8_t { accessibilityRequired, noAdjustableWindow, done };
  Kind kind = Kind::noAdjustableWindow;
  std::string message;  // done: what to tell the user
  static WindowCommandOutcome done(std::string message) { return {Kind::done, std::move(message)}; }
  friend bool operator==(const WindowCommandOutcome&, const WindowCommandOutcome&) = default;
};

// What a minimise or restore came to, as the window manager's state read
// back shows it. A window manager may refuse: openbox leaves a window on
// another desktop as it is.
struct MinimizeOutcome {
  enum class Kind : std::uint8_t { minimized, restored, notMinimized, notRestored, gone };
  Kind kind = Kind::minimized;
  bool onOtherDesktop = false;  // a refused window lies on another desktop
  friend bool operator==(const MinimizeOutcome&, const MinimizeOutcome&) = default;
};
// What to tell the user of an outcome: none when it was carried out or the
// window has gone.
std::optional<std::string> minimizeFailureText(const MinimizeOutcome& outcome, bool english);

// The entry that stands for an application without a usable window.
ManagedWindow windowlessEntry(std::int32_t pid, const std::string& appName, const std::string& appBundleId,
                              const std::string& appPath, bool isAppHidden, bool isOnCurrentSpace);

// ---- most recently used order --------------------------------------------

inline constexpr std::size_t kMruCapacity = 128;

// Moves `key` to the front of `order` (at most kMruCapacity keys) and makes it
// the current active key, unless it only names an application (window 0)
// whose known window is already current.
void touchMruOrder(std::vector<WindowKey>& order, std::optional<WindowKey>& current, WindowKey key);

// ---- display forms and records ---------------------------------------------

std::string displayAppName(const ManagedWindow& w);
std::string displayTitle(const ManagedWindow& w);
std::vector<WindowRecord> managedWindowsToRecords(const std::vector<ManagedWindow>& windows);

// ---- switcher order ------------------------------------------------------------

// The window that counts as focused; (0, 0) when none.
struct FocusKey {
  std::int32_t pid = 0;
  std::uint32_t windowId = 0;
  bool operator==(const FocusKey&) const = default;
};

struct MruSortKey {
  int tier = 0;
  int rank = 0;
  int screen = 0;
  auto operator<=>(const MruSortKey&) const = default;
};

using ZOrder = std::unordered_map<std::uint32_t, int>;  // window id -> 0 for the front-most

MruSortKey mruSortKey(const ManagedWindow& w, FocusKey focus, const ZOrder& zOrder,
                      const std::unordered_map<WindowKey, int, WindowKeyHash>& mruIndex,
                      const std::unordered_map<std::int32_t, int>& pidIndex);

// Sorts stably by mruSortKey, then by application name, and numbers the ranks.
void sortInSwitcherOrder(std::vector<ManagedWindow>& windows, FocusKey focus, const ZOrder& zOrder,
                         const std::vector<WindowKey>& mruOrder);

// ---- listing -----------------------------------------------------------------

struct ListingOptions {
  std::optional<std::int32_t> pidFilter;
  bool includeMinimized = true;
  bool currentSpaceOnly = false;
};

struct FilteredWindows {
  std::vector<ManagedWindow> windows;
  ZOrder zOrder;
  bool sawVanished = false;  // a cached window is gone: the cache wants a rebuild
};

// The cached windows checked against the live desktop: windows on the
// current desktop, minimised ones and those of other desktops (unless only
// the current desktop is asked for); a window gone since the cache was built
// is left out, and its application, when it is still running and has no
// other listed window, gets a window-less entry. `appRunning` says whether
// the application of a window-less entry still runs. A desktop that could
// not be read leaves the cached flags as they are.
FilteredWindows filteredWindows(const std::vector<ManagedWindow>& cached, const platform::DesktopState& live,
                                const ListingOptions& options,
                                const std::function<bool(std::int32_t pid)>& appRunning);

// Which listed window counts as focused: the active window when it is listed;
// for this process's own windows its focused normal window (`ownKeyWindow`),
// else the current active key when it is ours and listed; for another
// application's window that is not listed, the current active key of its
// application, else its front-most visible window.
FocusKey frontmostFocusKey(const std::vector<ManagedWindow>& listed, const ZOrder& zOrder,
                           std::uint32_t activeWindow, std::int32_t activePid, std::int32_t selfPid,
                           std::optional<std::uint32_t> ownKeyWindow, std::optional<WindowKey> currentActive);

}  // namespace tessarin::windows
