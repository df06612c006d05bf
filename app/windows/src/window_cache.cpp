#include "tessarin/windows/window_cache.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace tessarin::windows {

std::optional<std::uint64_t> procStartTime(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // The name in parentheses may hold spaces: fields count from its end.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  // Field 3 (state) comes first here; the start time is field 22. A zombie
  // has ended already.
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 3 && (field == "Z" || field == "X")) return std::nullopt;
    if (i == 22) {
      try {
        return std::stoull(field);
      } catch (...) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

bool isSwitchableWindow(const platform::ClientWindow& w) {
  using platform::WindowType;
  if (w.type != WindowType::normal && w.type != WindowType::dialog) return false;
  if (w.states & platform::window_state::skipTaskbar) return false;
  if (w.hasGeometry) {
    const auto f = w.frame();
    if (f.width < 50 || f.height < 50) return false;
  }
  return true;
}

CacheBuild buildWindowCache(const platform::ClientWindows& clients, std::int32_t selfPid,
                            const std::function<AppIdentity(const platform::ClientWindow&)>& identify,
                            const std::string& fallbackName, const RememberedMap& remembered,
                            const KnownApps& knownApps, const ProcessStartTime& processStartTime) {
  CacheBuild out;
  const auto& desk = clients.desktop;
  std::set<std::int32_t> withWindow;
  // One look at each process per rebuild, also for the ones that do not run.
  std::map<std::int32_t, std::optional<std::uint64_t>> starts;
  auto startOf = [&](std::int32_t pid) {
    auto it = starts.find(pid);
    if (it == starts.end()) it = starts.emplace(pid, processStartTime(pid)).first;
    return it->second;
  };
  for (const auto& c : clients.windows) {
    out.allIds.insert(c.id);
    if (c.pid != 0 && c.pid == selfPid) continue;
    if (!isSwitchableWindow(c)) continue;
    AppIdentity app = identify(c);
    if (app.name.empty()) app.name = !c.wmClass.empty() ? c.wmClass : !c.wmInstance.empty() ? c.wmInstance : fallbackName;

    ManagedWindow w;
    w.windowId = c.id;
    w.pid = c.pid;
    w.appName = app.name;
    w.appBundleId = app.bundleId;
    w.appPath = app.path;
    w.title = c.title;
    if (w.title.empty())
      if (auto it = remembered.find(w.key()); it != remembered.end()) w.title = it->second.title;
    w.isMinimized = c.states & platform::window_state::hidden;
    w.isFullscreen = c.states & platform::window_state::fullscreen;
    w.desktop = c.desktop;
    w.isOnCurrentSpace = !w.isMinimized && (c.desktop == desk.currentDesktop || c.desktop == platform::kAllDesktops ||
                                            c.desktop == platform::kUnknownDesktop);
    out.memory.push_back({w.key(), c.title, w.isFullscreen});
    withWindow.insert(c.pid);
    if (c.pid > 0 && !app.bundleId.empty() && !out.apps.count(c.pid)) {
      auto known = knownApps.find(c.pid);
      if (known != knownApps.end() && known->second.identity.bundleId == app.bundleId) {
        out.apps.emplace(c.pid, KnownApp{app, known->second.startTime});
      } else if (auto start = startOf(c.pid)) {
        out.apps.emplace(c.pid, KnownApp{app, *start});
      }
    }
    out.windows.push_back(std::move(w));
  }
  // Applications whose process outlives their last window.
  for (const auto& [pid, app] : knownApps) {
    if (withWindow.count(pid) || pid == selfPid) continue;
    const auto start = startOf(pid);
    if (!start || *start != app.startTime) continue;
    out.apps.emplace(pid, app);
    out.windows.push_back(windowlessEntry(pid, app.identity.name, app.identity.bundleId, app.identity.path, false,
                                          true));
  }
  return out;
}

}  // namespace tessarin::windows
