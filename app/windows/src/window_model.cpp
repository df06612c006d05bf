#include "tessarin/windows/window_model.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <set>
#include <unordered_set>

namespace tessarin::windows {
namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Trims white space and line breaks.
QString trimmedAll(const std::string& s) { return q(s).trimmed(); }

QString trimSpacesAndTabs(QString s) {
  qsizetype a = 0, b = s.size();
  while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
  while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
  return s.mid(a, b - a);
}

constexpr int kNoZ = 99999;

}  // namespace

std::optional<std::string> minimizeFailureText(const MinimizeOutcome& o, bool english) {
  using Kind = MinimizeOutcome::Kind;
  if (o.kind != Kind::notMinimized && o.kind != Kind::notRestored) return std::nullopt;
  const bool minimize = o.kind == Kind::notMinimized;
  if (o.onOtherDesktop)
    return english ? (minimize ? "Window not minimized: the window manager refused, it is on another desktop"
                               : "Window not restored: the window manager refused, it is on another desktop")
                   : (minimize ? "窗口未最小化：它在另一个桌面上，窗口管理器拒绝了请求"
                               : "窗口未还原：它在另一个桌面上，窗口管理器拒绝了请求");
  return english ? (minimize ? "Window not minimized: the window manager refused"
                             : "Window not restored: the window manager refused")
                 : (minimize ? "窗口未最小化：窗口管理器拒绝了请求" : "窗口未还原：窗口管理器拒绝了请求");
}

ManagedWindow windowlessEntry(std::int32_t pid, const std::string& appName, const std::string& appBundleId,
                              const std::string& appPath, bool isAppHidden, bool isOnCurrentSpace) {
  ManagedWindow w;
  w.windowId = 0;
  w.pid = pid;
  w.appName = appName;
  w.appBundleId = appBundleId;
  w.appPath = appPath;
  w.title = appName;
  w.isAppHidden = isAppHidden;
  w.isOnCurrentSpace = isOnCurrentSpace;
  return w;
}

void touchMruOrder(std::vector<WindowKey>& order, std::optional<WindowKey>& current, WindowKey key) {
  std::erase(order, key);
  order.insert(order.begin(), key);
  // An application-only touch keeps the application's known window current.
  if (!(key.windowId == 0 && current && current->pid == key.pid)) current = key;
  if (order.size() > kMruCapacity) order.resize(kMruCapacity);
}

std::string displayAppName(const ManagedWindow& w) {
  const QString name = trimmedAll(w.appName);
  static const std::map<QString, QString> shortNames{
      {QStringLiteral("Microsoft Edge"), QStringLiteral("Edge")},
      {QStringLiteral("Google Chrome"), QStringLiteral("Chrome")},
      {QStringLiteral("Visual Studio Code"), QStringLiteral("VS Code")},
      {QString::fromUtf8("夸克网盘播放器"), QString::fromUtf8("夸克网盘")},
  };
  if (auto it = shortNames.find(name); it != shortNames.end()) return it->second.toStdString();
  return name.toStdString();
}

std::string displayTitle(const ManagedWindow& w) {
  QString t = trimmedAll(w.title);
  if (t.isEmpty()) return w.appName;

  // Separators left dangling at the end ("Summary -").
  const QString trailing[] = {QStringLiteral(" —"), QStringLiteral(" –"), QStringLiteral(" -"), QStringLiteral(" |"),
                              QStringLiteral("—")};
  for (std::size_t i = 0; i < std::size(trailing);) {
    if (t.endsWith(trailing[i])) {
      const QString rest = trimSpacesAndTabs(t.chopped(trailing[i].size()));
      if (!rest.isEmpty()) {
        t = rest;
        i = 0;
        continue;
      }
    }
    ++i;
  }

  const QString a = trimmedAll(w.appName);
  if (a.isEmpty()) return t.toStdString();
  QStringList candidates{a};
  if (a.compare(QStringLiteral("Microsoft Edge"), Qt::CaseInsensitive) == 0) candidates << QStringLiteral("Edge");
  else if (a.compare(QStringLiteral("Google Chrome"), Qt::CaseInsensitive) == 0) candidates << QStringLiteral("Chrome");
  else if (a.compare(QStringLiteral("Visual Studio Code"), Qt::CaseInsensitive) == 0)
    candidates << QStringLiteral("VS Code");

  // "Document - Application": the application's name is said once already.
  const QString separators[] = {QStringLiteral(" - "), QStringLiteral(" — "), QStringLiteral(" – "),
                                QStringLiteral(" | "), QStringLiteral(" · ")};
  for (const QString& c : candidates) {
    for (const QString& sep : separators) {
      const QString s = sep + c;
      if (s.size() < t.size() && t.endsWith(s, Qt::CaseInsensitive)) {
        const QString rest = trimSpacesAndTabs(t.chopped(s.size()));
        if (!rest.isEmpty()) return rest.toStdString();
      }
    }
  }
  return t.toStdString();
}

std::vector<WindowRecord> managedWindowsToRecords(const std::vector<ManagedWindow>& windows) {
  std::vector<WindowRecord> out;
  out.reserve(windows.size());
  for (const auto& w : windows) {
    std::string title = trimmedAll(w.title).toStdString();
    if (title.empty()) title = w.appName;
    out.emplace_back(w.windowId, w.pid, w.appName, w.appBundleId, w.appPath, std::move(title), w.isMinimized,
                     w.isAppHidden, w.isFullscreen, w.mruRank);
  }
  return out;
}

MruSortKey mruSortKey(const ManagedWindow& w, FocusKey focus, const ZOrder& zOrder,
                      const std::unordered_map<WindowKey, int, WindowKeyHash>& mruIndex,
                      const std::unordered_map<std::int32_t, int>& pidIndex) {
  std::optional<int> z;
  if (w.windowId != 0)
    if (auto it = zOrder.find(w.windowId); it != zOrder.end()) z = it->second;
  const int tier = (w.isMinimized || w.isAppHidden) ? 1 : 0;
  const auto mru = mruIndex.find(w.key());

  // Windows without a known process are each their own application.
  const bool hasFocus = focus.pid != 0 || focus.windowId != 0;
  const bool ofFocusApp = hasFocus && (focus.pid != 0 ? w.pid == focus.pid : w.windowId == focus.windowId);
  if (ofFocusApp && !w.isMinimized && !w.isAppHidden) {
    const bool isFocused = focus.windowId != 0 ? w.windowId == focus.windowId : (w.windowId == 0 || z == 0);
    if (isFocused) return {0, -2, z.value_or(0)};
    if (mru != mruIndex.end()) return {0, mru->second, z.value_or(kNoZ)};
    return {0, -1, z.value_or(0)};
  }
  if (mru != mruIndex.end()) return {tier, mru->second, z.value_or(kNoZ)};
  if (w.pid != 0)
    if (auto it = pidIndex.find(w.pid); it != pidIndex.end()) return {tier, it->second + 500, z.value_or(kNoZ)};
  return {tier, 10000, z.value_or(kNoZ)};
}

void sortInSwitcherOrder(std::vector<ManagedWindow>& windows, FocusKey focus, const ZOrder& zOrder,
                         const std::vector<WindowKey>& mruOrder) {
  std::unordered_map<WindowKey, int, WindowKeyHash> mruIndex;
  std::unordered_map<std::int32_t, int> pidIndex;
  for (std::size_t i = 0; i < mruOrder.size(); ++i) {
    mruIndex.emplace(mruOrder[i], static_cast<int>(i));
    if (mruOrder[i].pid != 0) pidIndex.emplace(mruOrder[i].pid, static_cast<int>(i));
  }
  std::vector<std::pair<MruSortKey, std::size_t>> keys;
  keys.reserve(windows.size());
  for (std::size_t i = 0; i < windows.size(); ++i)
    keys.push_back({mruSortKey(windows[i], focus, zOrder, mruIndex, pidIndex), i});
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return windows[a.second].appName < windows[b.second].appName;
  });
  std::vector<ManagedWindow> sorted;
  sorted.reserve(windows.size());
  for (const auto& [key, index] : keys) {
    sorted.push_back(std::move(windows[index]));
    sorted.back().mruRank = static_cast<std::uint32_t>(sorted.size() - 1);
  }
  windows = std::move(sorted);
}

FilteredWindows filteredWindows(const std::vector<ManagedWindow>& cached, const platform::DesktopState& live,
                                const ListingOptions& options,
                                const std::function<bool(std::int32_t pid)>& appRunning) {
  FilteredWindows out;
  out.windows.reserve(cached.size());
  std::unordered_set<std::uint32_t> present;
  if (live.ok) {
    out.zOrder.reserve(live.stacking.size());
    present.reserve(live.stacking.size());
    for (std::size_t i = 0; i < live.stacking.size(); ++i) {
      out.zOrder.emplace(live.stacking[i], static_cast<int>(i));
      present.insert(live.stacking[i]);
    }
  }
  std::map<std::int32_t, const ManagedWindow*> candidates;  // by pid: the last vanished window
  std::set<std::int32_t> listedPids;
  auto list = [&](const ManagedWindow& w, bool onSpace) {
    out.windows.push_back(w);
    out.windows.back().isAppHidden = false;
    out.windows.back().isOnCurrentSpace = onSpace;
    listedPids.insert(w.pid);
  };
  for (const auto& w : cached) {
    if (options.pidFilter && w.pid != *options.pidFilter) continue;
    if (!options.includeMinimized && w.isMinimized) continue;
    if (w.windowId == 0) {
      if (appRunning(w.pid)) list(w, true);
      continue;
    }
    if (live.ok && !present.count(w.windowId)) {
      // Gone since the cache was built.
      out.sawVanished = true;
      candidates[w.pid] = &w;
      continue;
    }
    if (w.isMinimized) {
      list(w, false);
      continue;
    }
    const bool onCurrent = !live.ok ? w.isOnCurrentSpace
                                    : (w.desktop == live.currentDesktop || w.desktop == platform::kAllDesktops ||
                                       w.desktop == platform::kUnknownDesktop);
    if (onCurrent) list(w, true);
    else if (!options.currentSpaceOnly) list(w, false);
  }
  for (const auto& [pid, w] : candidates) {
    if (pid == 0 || listedPids.count(pid) || w->appBundleId.empty() || !appRunning(pid)) continue;
    out.windows.push_back(windowlessEntry(pid, w->appName, w->appBundleId, w->appPath, false, true));
    listedPids.insert(pid);
  }
  return out;
}

FocusKey frontmostFocusKey(const std::vector<ManagedWindow>& listed, const ZOrder& zOrder,
                           std::uint32_t activeWindow, std::int32_t activePid, std::int32_t selfPid,
                           std::optional<std::uint32_t> ownKeyWindow, std::optional<WindowKey> currentActive) {
  if (activeWindow == 0) return {};
  const ManagedWindow* active = nullptr;
  for (const auto& w : listed)
    if (w.windowId == activeWindow) active = &w;
  const std::int32_t pid = active ? active->pid : activePid;
  if (!active && pid == 0) return {};
  auto isListed = [&](std::int32_t p, std::uint32_t id) {
    return std::any_of(listed.begin(), listed.end(), [&](const ManagedWindow& w) { return w.pid == p && w.windowId == id; });
  };
  if (pid == selfPid) {
    if (ownKeyWindow && *ownKeyWindow != 0) return {selfPid, *ownKeyWindow};
    if (currentActive && currentActive->pid == selfPid && currentActive->windowId != 0 &&
        isListed(selfPid, currentActive->windowId))
      return {selfPid, currentActive->windowId};
    return {selfPid, 0};
  }
  if (active) return {pid, activeWindow};
  if (currentActive && currentActive->pid == pid && currentActive->windowId != 0) return {pid, currentActive->windowId};
  std::uint32_t best = 0;
  int bestZ = 0;
  for (const auto& w : listed) {
    if (w.pid != pid || w.isMinimized || w.isAppHidden || w.windowId == 0) continue;
    const auto it = zOrder.find(w.windowId);
    const int z = it == zOrder.end() ? kNoZ : it->second;
    if (best == 0 || z < bestZ) best = w.windowId, bestZ = z;
  }
  return {pid, best};
}

}  // namespace tessarin::windows
