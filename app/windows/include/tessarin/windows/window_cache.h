#pragma once
// Building the window cache from one reading of the desktop: which managed
// windows can be switched to, what they are called, and which applications
// stand without a window.
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "tessarin/windows/window_model.h"

namespace tessarin::windows {

// Memory of a window that survives moments when it cannot be read.
struct RememberedWindowMeta {
  std::string title;
  bool isFullscreen = false;
  double lastSeenAt = 0;  // seconds, wall clock
};
using RememberedMap = std::unordered_map<WindowKey, RememberedWindowMeta, WindowKeyHash>;

// How a window's application is named: its desktop entry (id, name, file).
struct AppIdentity {
  std::string name, bundleId, path;
  bool operator==(const AppIdentity&) const = default;
};

// An application (a process with a desktop entry) that has had a window;
// while its process runs it is listed even without one. The process start
// time tells a reused process id apart.
struct KnownApp {
  AppIdentity identity;
  std::uint64_t startTime = 0;
};
using KnownApps = std::map<std::int32_t, KnownApp>;

// Start time of a running process; none when it does not run.
using ProcessStartTime = std::function<std::optional<std::uint64_t>(std::int32_t pid)>;
// Reads /proc/<pid>/stat.
std::optional<std::uint64_t> procStartTime(std::int32_t pid);

// Normal windows and dialogs of at least 50 × 50 (frame) that do not ask to
// stay off task bars; docks, desktops, toolbars, menus, utilities, splashes
// and notifications are not switched to.
bool isSwitchableWindow(const platform::ClientWindow& w);

struct CacheBuild {
  std::vector<ManagedWindow> windows;  // front-most first, then window-less entries
  struct MemoryUpdate {
    WindowKey key;
    std::string title;
    bool isFullscreen = false;
  };
  std::vector<MemoryUpdate> memory;
  std::unordered_set<std::uint32_t> allIds;  // every managed window, switchable or not
  KnownApps apps;
};

// `identify` names a window's application (empty fields when it has no
// entry); a window without an entry is named by its WM_CLASS, else
// `fallbackName`. Windows of `selfPid` are left out.
CacheBuild buildWindowCache(const platform::ClientWindows& clients, std::int32_t selfPid,
                            const std::function<AppIdentity(const platform::ClientWindow&)>& identify,
                            const std::string& fallbackName, const RememberedMap& remembered,
                            const KnownApps& knownApps, const ProcessStartTime& processStartTime);

}  // namespace tessarin::windows
