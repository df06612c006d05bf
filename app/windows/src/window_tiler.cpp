#include "tessarin/windows/window_tiler.h"

#include <algorithm>

namespace tessarin::windows {

bool PreTilingFrames::remember(const WindowKey& key, const Frame& frame) {
  if (contains(key)) return false;
  entries_.emplace_back(key, frame);
  if (entries_.size() > kCapacity) entries_.erase(entries_.begin());  // the oldest; never the one just stored
  return true;
}

std::optional<Frame> PreTilingFrames::take(const WindowKey& key) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == key; });
  if (it == entries_.end()) return std::nullopt;
  const Frame f = it->second;
  entries_.erase(it);
  return f;
}

bool PreTilingFrames::contains(const WindowKey& key) const { return find(key).has_value(); }

std::optional<Frame> PreTilingFrames::find(const WindowKey& key) const {
  for (const auto& [k, f] : entries_)
    if (k == key) return f;
  return std::nullopt;
}

void PreTilingFrames::forgetProcess(std::int32_t pid) {
  std::erase_if(entries_, [&](const auto& e) { return e.first.pid == pid; });
}

WindowTiler::WindowTiler(TilingDesktop& desktop, const platform::Clock& clock, std::function<bool()> english)
    : desktop_(desktop), clock_(clock), english_(std::move(english)) {}

std::string WindowTiler::appLabel(const TilingWindow& w) const {
  if (!w.appName.empty()) return w.appName;
  return english() ? "Window" : "窗口";
}

Frame WindowTiler::currentFrame(const TilingWindow& w, double maxY) const {
  // An unreadable frame counts as a window of 900 × 650 at (100, 100).
  return appKitFrame(w.frame.value_or(QRect(100, 100, 900, 650)), maxY);
}

WindowCommandOutcome WindowTiler::executeWindowCommand(std::string_view cmd) {
  using Kind = WindowCommandOutcome::Kind;
  if (!desktop_.trusted()) return {Kind::accessibilityRequired, {}};
  const auto target = desktop_.targetWindow(true);
  if (!target || target->fullscreen) return {Kind::noAdjustableWindow, {}};
  const auto monitors = desktop_.monitors();
  if (monitors.empty()) return {Kind::noAdjustableWindow, {}};
  const double maxY = primaryMaxY(monitors);
  const auto displays = tilingDisplays(monitors, maxY);
  const Frame current = currentFrame(*target, maxY);
  const std::size_t source = sourceDisplayIndex(displays, current);
  const Frame& sourceVisible = displays[source].visibleFrame;
  const WindowKey key = target->key;
  const bool en = english();

  if (cmd == "win:restore") {
    const auto saved = saved_.take(key);
    lastCycle_.reset();
    if (!saved) return WindowCommandOutcome::done(en ? "No previous window position to restore"
                                                     : "当前窗口暂无可恢复的分屏前位置");
    desktop_.setFrame(key, xFrame(*saved, maxY));
    return WindowCommandOutcome::done(en ? "Restored " + appLabel(*target) + " to previous position"
                                         : "已恢复「" + appLabel(*target) + "」至分屏前位置");
  }

  const platform::Millis now = clock_.nowMs();
  const bool continuing = lastCycle_ && lastCycle_->key == key && lastCycle_->cmdId == cmd;
  if (!continuing) saved_.remember(key, current);
  const int step = nextCycleStep(cycleSizes_, cmd, key, lastCycle_, current, sourceVisible, gap_, now);

  std::optional<TileTarget> placed;
  if (cmd == "win:next_display" || cmd == "win:prev_display") {
    if (displays.size() < 2)
      return WindowCommandOutcome::done(en ? "Only one display is connected" : "当前仅连接 1 块显示器");
    const std::size_t to = displayMoveIndex(source, displays.size(), cmd == "win:next_display");
    placed = TileTarget{displayMoveFrame(current, sourceVisible, displays[to].visibleFrame), tilingTitle(cmd, 0, en)};
  } else {
    placed = tilingTargetRect(cmd, current, step, sourceVisible, gap_, en);
    if (!placed) return {Kind::noAdjustableWindow, {}};
  }

  if (isCyclable(cmd)) lastCycle_ = TilingCycle{key, std::string(cmd), step, now};
  else lastCycle_.reset();
  desktop_.setFrame(key, xFrame(placed->rect, maxY));
  return WindowCommandOutcome::done(en ? "Moved " + appLabel(*target) + " to " + placed->title
                                       : "已将「" + appLabel(*target) + "」调整为" + placed->title);
}

WindowCommandOutcome WindowTiler::applySnap(const WindowKey& key, std::string_view cmd, const TilingDisplay& display,
                                            const std::optional<Frame>& preDragFrame) {
  using Kind = WindowCommandOutcome::Kind;
  if (!desktop_.trusted()) return {Kind::accessibilityRequired, {}};
  const auto w = desktop_.window(key);
  if (!w || w->fullscreen) return {Kind::noAdjustableWindow, {}};
  const auto monitors = desktop_.monitors();
  if (monitors.empty()) return {Kind::noAdjustableWindow, {}};
  const double maxY = primaryMaxY(monitors);
  const Frame current = currentFrame(*w, maxY);
  saved_.remember(key, preDragFrame.value_or(current));
  lastCycle_.reset();
  const bool en = english();
  const auto placed = tilingTargetRect(cmd, current, 0, display.visibleFrame, gap_, en);
  if (!placed) return {Kind::noAdjustableWindow, {}};
  desktop_.setFrame(key, xFrame(placed->rect, maxY));
  return WindowCommandOutcome::done(en ? "Snapped " + appLabel(*w) + " to " + placed->title
                                       : "已将「" + appLabel(*w) + "」吸附为" + placed->title);
}

void WindowTiler::forgetProcess(std::int32_t pid) {
  saved_.forgetProcess(pid);
  if (lastCycle_ && lastCycle_->key.pid == pid) lastCycle_.reset();
}

}  // namespace tessarin::windows
