#include "tessarin/windows/window_layouts.h"

#include <QString>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <map>

namespace tessarin::windows {
namespace {

std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

double positionRatio(double value) {
  if (value >= 1) return 1;
  return std::round(std::max(value, 0.0) * 10000) / 10000;
}

double sizeRatio(double value) {
  if (value >= 1) return 1;
  return std::round(std::max(value, 0.08) * 10000) / 10000;
}

std::string quoted(const std::string& name, bool english) {
  return english ? "\"" + name + "\"" : "「" + name + "」";
}

}  // namespace

void sortForLayouts(std::vector<LayoutWindow>& windows) {
  std::stable_sort(windows.begin(), windows.end(), [](const LayoutWindow& a, const LayoutWindow& b) {
    if (a.key.pid != b.key.pid) return a.key.pid < b.key.pid;
    return a.key.windowId < b.key.windowId;
  });
}

std::vector<WindowLayoutSlotRecord> captureLayoutSlots(const std::vector<LayoutWindow>& windows,
                                                       const std::vector<platform::Monitor>& monitors) {
  std::vector<WindowLayoutSlotRecord> slots;
  if (monitors.empty()) return slots;
  const double maxY = primaryMaxY(monitors);
  const auto displays = tilingDisplays(monitors, maxY);
  for (const LayoutWindow& w : windows) {
    if (slots.size() >= kMaxLayoutSlots) break;
    if (w.role != LayoutWindow::Role::standard || w.minimized || w.fullscreen || w.bundleId.empty()) continue;
    if (w.frame.width() < kMinCapturedWidth || w.frame.height() < kMinCapturedHeight) continue;
    const Frame f = appKitFrame(w.frame, maxY);
    const std::size_t display = sourceDisplayIndex(displays, f);
    const Frame& v = displays[display].visibleFrame;
    const double vw = std::max(v.w, 1.0), vh = std::max(v.h, 1.0);
    slots.emplace_back(w.bundleId, w.appName.empty() ? w.bundleId : w.appName, positionRatio((f.x - v.x) / vw),
                       positionRatio((f.y - v.y) / vh), sizeRatio(f.w / vw), sizeRatio(f.h / vh),
                       static_cast<std::uint32_t>(display));
  }
  return slots;
}

Frame slotFrame(const WindowLayoutSlotRecord& slot, const Frame& v) {
  const double w = std::max(std::min(roundHalfAway(slot.wRatio * v.w), v.w), 120.0);
  const double h = std::max(std::min(roundHalfAway(slot.hRatio * v.h), v.h), 100.0);
  double x = roundHalfAway(v.x + slot.xRatio * v.w);
  x = std::max(std::min(x, v.maxX() - w), v.x);
  double y = roundHalfAway(v.y + slot.yRatio * v.h);
  y = std::max(std::min(y, v.maxY() - h), v.y);
  return {x, y, w, h};
}

std::vector<LayoutPlacement> planLayoutApply(const std::vector<WindowLayoutSlotRecord>& slots,
                                             const std::vector<LayoutWindow>& windows,
                                             const std::vector<platform::Monitor>& monitors) {
  std::vector<LayoutPlacement> out;
  if (monitors.empty()) return out;
  const double maxY = primaryMaxY(monitors);
  const auto displays = tilingDisplays(monitors, maxY);
  std::map<std::string, std::vector<const LayoutWindow*>> byApp;
  for (const LayoutWindow& w : windows) {
    if (w.bundleId.empty() || w.fullscreen || w.role == LayoutWindow::Role::other) continue;
    byApp[lower(w.bundleId)].push_back(&w);
  }
  std::map<std::string, std::size_t> next;
  for (const auto& slot : slots) {
    const std::string app = lower(slot.bundleId);
    const auto it = byApp.find(app);
    if (it == byApp.end()) continue;
    std::size_t& i = next[app];
    if (i >= it->second.size()) continue;
    const LayoutWindow& w = *it->second[i++];
    const std::size_t display = std::min<std::size_t>(slot.displayIndex, displays.size() - 1);
    out.push_back({w.key, xFrame(slotFrame(slot, displays[display].visibleFrame), maxY), w.minimized});
  }
  return out;
}

std::string defaultLayoutName(std::size_t storedCount, bool english) {
  return (english ? "Layout " : "布局 ") + std::to_string(storedCount + 1);
}

std::string layoutName(const std::string& name, bool english) {
  const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
  if (!trimmed.empty()) return trimmed;
  return english ? "Workspace Layout" : "工作流布局";
}

std::string newLayoutId(const std::vector<WindowLayoutPresetRecord>& stored, const std::function<std::string()>& uuid) {
  auto taken = [&](const std::string& id) {
    return std::any_of(stored.begin(), stored.end(), [&](const auto& l) { return l.id == id; });
  };
  std::string id;
  do {
    const std::string u = uuid ? uuid() : QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    id = lower(u.substr(0, 8));
  } while (taken(id));
  return id;
}

WindowLayouts::WindowLayouts(WindowLayoutsDeps deps) : deps_(std::move(deps)) {}

std::optional<WindowLayoutPresetRecord> WindowLayouts::snapshotWindowLayout(const std::string& name) {
  if (!deps_.desktop.trusted()) return std::nullopt;
  const auto monitors = deps_.desktop.monitors();
  if (monitors.empty()) return std::nullopt;
  auto windows = deps_.desktop.layoutWindows();
  sortForLayouts(windows);
  auto slots = captureLayoutSlots(windows, monitors);
  if (slots.empty()) return std::nullopt;
  const auto stored = deps_.storedLayouts ? deps_.storedLayouts() : std::vector<WindowLayoutPresetRecord>{};
  return WindowLayoutPresetRecord(newLayoutId(stored, deps_.uuid), layoutName(name, english()), std::move(slots));
}

std::optional<WindowLayoutPresetRecord> WindowLayouts::captureWindowLayout(const std::optional<std::string>& name) {
  const bool en = english();
  if (!deps_.desktop.trusted()) {
    toast(en ? "Capturing window layouts needs an X11 session with XTest and XInput2"
             : "保存窗口布局需要带有 XTest 与 XInput2 的 X11 会话");
    return std::nullopt;
  }
  const auto stored = deps_.storedLayouts ? deps_.storedLayouts() : std::vector<WindowLayoutPresetRecord>{};
  auto layout = snapshotWindowLayout(name ? *name : defaultLayoutName(stored.size(), en));
  if (!layout) {
    toast(en ? "No visible standard windows found to save" : "未检测到可保存的常规窗口");
    return std::nullopt;
  }
  const auto error = deps_.addLayout ? deps_.addLayout(*layout) : std::nullopt;
  if (error) {
    toast(en ? "Could not save layout " + quoted(layout->name, en) + ": " + *error
             : "无法保存布局" + quoted(layout->name, en) + "：" + *error);
    return layout;
  }
  const std::string n = std::to_string(layout->slots.size());
  toast(en ? "Saved layout " + quoted(layout->name, en) + " (" + n + " windows)"
           : "已保存布局" + quoted(layout->name, en) + "（" + n + " 个窗口）");
  return layout;
}

WindowCommandOutcome WindowLayouts::applyWindowLayoutPreset(const std::string& name,
                                                            const std::vector<WindowLayoutSlotRecord>& slots) {
  using Kind = WindowCommandOutcome::Kind;
  if (!deps_.desktop.trusted()) return {Kind::accessibilityRequired, {}};
  const auto monitors = deps_.desktop.monitors();
  if (monitors.empty()) return {Kind::noAdjustableWindow, {}};
  auto windows = deps_.desktop.layoutWindows();
  sortForLayouts(windows);
  std::size_t applied = 0;
  for (const auto& p : planLayoutApply(slots, windows, monitors)) {
    // A window that went away meanwhile is skipped and not counted.
    if (p.restore && !deps_.desktop.restoreMinimized(p.key)) continue;
    if (deps_.desktop.setFrame(p.key, p.frame)) ++applied;
  }
  const bool en = english();
  if (applied == 0)
    return WindowCommandOutcome::done(en ? "No running windows matched layout " + quoted(name, en)
                                         : "布局" + quoted(name, en) + "中暂无正在运行的匹配窗口");
  const std::string n = std::to_string(applied);
  return WindowCommandOutcome::done(en ? "Applied layout " + quoted(name, en) + " (" + n + " windows)"
                                       : "已应用布局" + quoted(name, en) + "（排版 " + n + " 个窗口）");
}

void WindowLayouts::applyWindowLayout(const std::string& id) {
  const bool en = english();
  const auto stored = deps_.storedLayouts ? deps_.storedLayouts() : std::vector<WindowLayoutPresetRecord>{};
  const auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& l) { return l.id == id; });
  if (it == stored.end()) return toast(en ? "Window layout not found" : "未找到该窗口布局");
  const auto outcome = applyWindowLayoutPreset(it->name, it->slots);
  switch (outcome.kind) {
    case WindowCommandOutcome::Kind::done: return toast(outcome.message);
    case WindowCommandOutcome::Kind::noAdjustableWindow:
      return toast(en ? "No windows to arrange" : "当前没有可调整的窗口");
    case WindowCommandOutcome::Kind::accessibilityRequired:
      return toast(en ? "Arranging windows needs an X11 session with XTest and XInput2"
                      : "应用布局需要带有 XTest 与 XInput2 的 X11 会话");
  }
}

}  // namespace tessarin::windows
