#include "tessarin/windows/switcher_session.h"

#include <QString>
#include <algorithm>

namespace tessarin::switcher {
namespace {

// A window title in a sentence: one line, and not the whole toast.
std::string shortTitle(const SwitcherWindow& w) {
  QString t = QString::fromStdString(w.displayTitle.empty() ? w.title : w.displayTitle).simplified();
  constexpr int kMax = 48;
  if (t.size() > kMax) t = t.left(kMax - 1).trimmed() + QChar(0x2026);
  return t.toStdString();
}

// The answers to one H: the windows that stayed as they were.
struct HideTally {
  bool restoring = false;
  bool sending = true;  // requests still being sent
  int pending = 0;      // answers still to come
  std::vector<SwitcherWindow> left;
  bool allRefused = true;    // every one left was refused by the window manager
  bool allElsewhere = true;  // and lies on another desktop
  void refused(const SwitcherWindow& w, bool onOtherDesktop) {
    left.push_back(w);
    allElsewhere = allElsewhere && onOtherDesktop;
  }
  void unsent(const SwitcherWindow& w) {
    left.push_back(w);
    allRefused = false;
  }
};

std::optional<std::string> hideFailureText(const HideTally& t, bool english) {
  if (t.left.empty()) return std::nullopt;
  const bool one = t.left.size() == 1;
  const std::string n = std::to_string(t.left.size());
  const SwitcherWindow& w = t.left.front();
  const std::string app = w.displayAppName.empty() ? w.appName : w.displayAppName;
  std::string text;
  if (english) {
    text = one ? "“" + shortTitle(w) + "”" : n + " windows of " + app;
    text += t.restoring ? " not restored" : " not hidden";
    if (t.allRefused)
      text += t.allElsewhere ? (one ? ": the window manager refused, it is on another desktop"
                                    : ": the window manager refused, they are on other desktops")
                             : ": the window manager refused";
  } else {
    text = one ? "「" + shortTitle(w) + "」" : app + " 的 " + n + " 个窗口";
    text += t.restoring ? "未还原" : "未隐藏";
    if (t.allRefused)
      text += t.allElsewhere ? (one ? "：它在另一个桌面上，窗口管理器拒绝了请求" : "：它们在其他桌面上，窗口管理器拒绝了请求")
                             : "：窗口管理器拒绝了请求";
  }
  return text;
}

}  // namespace

SwitcherSettings switcherSettings(const UserPreferences& p) {
  return {p.windowSwitcherEnabled,     p.windowSwitcherUseCmdTab,          p.windowSwitcherStyle,
          p.windowSwitcherShowMinimized, p.windowSwitcherCurrentSpaceOnly, p.windowSwitcherQuickSwitch};
}

SwitcherSession::SwitcherSession(SwitcherSessionDeps deps) : deps_(std::move(deps)) {}

SwitcherSession::~SwitcherSession() {
  lifetime_.end();
  deps_.tap.setHandlers({});
}

void SwitcherSession::setupWindowSwitcher() {
  if (panel_ || !deps_.makePanel) return;
  panel_ = deps_.makePanel();
  auto& p = *panel_;
  const auto& g = lifetime_;
  SwitcherTapHandlers h;
  h.onTrigger = g.guard([this](bool sameAppOnly, bool reverse) { beginSwitcherSession(sameAppOnly, reverse); });
  h.onMove = g.guard([this](SwitcherMoveDirection d) { panel_->moveSelection(d); });
  h.onCommit = g.guard([this] { panel_->commitSelection(); });
  h.onCancel = g.guard([this] { panel_->cancel(); });
  h.onQuickSelectIndex = g.guard([this](int i) { panel_->commitIndex(i); });
  h.onCloseSelected = g.guard([this] { switcherCloseSelected(); });
  h.onMinimizeSelected = g.guard([this] { switcherMinimizeSelected(); });
  h.onHideSelected = g.guard([this] { switcherHideSelected(); });
  h.onQuitSelected = g.guard([this] { panel_->requestQuitSelected(); });
  h.onCycleLayout = g.guard([this] { cycleLayout(); });
  h.onHotkeyPassThrough = g.guard([this](std::uint32_t code, std::uint32_t mods) {
    if (deps_.runHotkey) deps_.runHotkey(code, mods);
  });
  deps_.tap.setHandlers(std::move(h));

  p.onWindowCommitted = [this](const SwitcherWindow& w) {
    deps_.tap.setSwitcherActive(false);
    const bool crossSpace = w.isFullscreen || (!w.isOnCurrentSpace && !w.isMinimized && !w.isAppHidden);
    deps_.windows.focusWindow(w, crossSpace, w.isMinimized);
  };
  p.onCancelled = [this] { deps_.tap.setSwitcherActive(false); };
  p.onStyleChanged = [this](DisplayStyle style) {
    settings_.style = displayStyleSetting(style);
    if (deps_.saveStyle) deps_.saveStyle(settings_.style);
  };
  p.onCloseRequested = [this](const SwitcherWindow& w) { switcherCloseWindow(w); };
  p.onQuitRequested = [this](const SwitcherWindow& w) { switcherQuitApp(w); };
  p.onHUDRevealed = [this](const std::vector<SwitcherWindow>&) {
    deps_.windows.refreshCacheAsync(lifetime_.guard([this] { refreshSwitcherIfVisible(); }));
  };
}

bool SwitcherSession::english() const { return !deps_.english || deps_.english(); }

void SwitcherSession::warn(const std::string& text) {
  if (deps_.warn) deps_.warn(text);
}

void SwitcherSession::applyPreferences(const UserPreferences& prefs) { applySettings(switcherSettings(prefs)); }

void SwitcherSession::applySettings(const SwitcherSettings& s) {
  settings_ = s;
  if (deps_.capabilities.trustedForInput()) {
    deps_.windows.observeRunningApps();
    deps_.windows.scheduleCacheRefresh(kSettingsRefreshMs);
  }
  deps_.tap.configure(s.enabled, s.useCmdTab);
  if (deps_.refreshSwitcherMenu) deps_.refreshSwitcherMenu();
}

std::vector<SwitcherWindow> SwitcherSession::listForSession() {
  auto all = deps_.windows.listWindows(settings_.showMinimized, settings_.currentSpaceOnly);
  if (!sessionApp_) return all;
  std::vector<SwitcherWindow> mine;
  for (auto& w : all)
    if (sameApp(w, *sessionApp_)) mine.push_back(std::move(w));
  return mine;
}

std::vector<SwitcherWindow> SwitcherSession::windowsOfApp(const SwitcherWindow& w) {
  std::vector<SwitcherWindow> out;
  for (auto& x : deps_.windows.listWindows(true, false))
    if (x.windowId != 0 && sameApp(x, w)) out.push_back(std::move(x));
  return out;
}

void SwitcherSession::beginSwitcherSession(bool sameAppOnly, bool reverse) {
  if (!panel_) {
    deps_.tap.setSwitcherActive(false);
    return;
  }
  if (deps_.hideLauncherPanel) deps_.hideLauncherPanel();
  sessionApp_.reset();
  if (sameAppOnly) sessionApp_ = deps_.windows.activeWindow();
  // Without a known application the session shows every window, and says so.
  sameAppOnly_ = sameAppOnly && sessionApp_.has_value();
  auto windows = listForSession();
  if (windows.empty()) {
    deps_.tap.setSwitcherActive(false);
    return;
  }
  SwitcherSessionStart start;
  start.selectedIndex = initialSelection(static_cast<int>(windows.size()), reverse);
  start.windows = std::move(windows);
  start.sameAppOnly = sameAppOnly_;
  start.style = displayStyleFromSetting(settings_.style);
  start.shortcut = shortcutLabel(settings_.useCmdTab, sameAppOnly);
  start.revealDelayMs = settings_.quickSwitch ? kQuickSwitchRevealMs : 0;
  panel_->beginSession(std::move(start));
  if (deps_.refreshSwitcherMenu) deps_.refreshSwitcherMenu();
}

void SwitcherSession::endSession() {
  if (panel_ && panel_->sessionState() != SessionState::idle) panel_->hide();
  deps_.tap.setSwitcherActive(false);
}

void SwitcherSession::refreshSwitcherIfVisible() {
  if (!panel_ || !panel_->isVisible()) return;
  panel_->updateWindows(listForSession());
}

void SwitcherSession::revealIfArmed() {
  if (panel_ && panel_->sessionState() == SessionState::armedPendingHUD) panel_->revealHUD();
}

const SwitcherWindow* SwitcherSession::selectedWindow() const {
  if (!panel_ || panel_->sessionState() == SessionState::idle) return nullptr;
  const int i = panel_->selectedIndex();
  const auto& list = panel_->windows();
  if (i < 0 || i >= static_cast<int>(list.size())) return nullptr;
  return &list[i];
}

void SwitcherSession::relistAfter(platform::Millis ms) {
  platform::Timer* timer = nullptr;
  for (auto& t : relistTimers_)
    if (!t->isActive()) timer = t.get();
  if (!timer) {
    relistTimers_.push_back(deps_.dispatcher.createTimer());
    timer = relistTimers_.back().get();
  }
  timer->start(ms, false, lifetime_.guard([this] { refreshSwitcherIfVisible(); }));
}

void SwitcherSession::switcherCloseSelected() {
  revealIfArmed();
  const SwitcherWindow* w = selectedWindow();
  if (!w) return;
  switcherCloseWindow(*w);
}

void SwitcherSession::switcherCloseWindow(const SwitcherWindow& w) {
  const SwitcherWindow target = w;  // the panel's list may change below
  deps_.windows.closeWindow(target);
  refreshSwitcherIfVisible();
  relistAfter(kCloseRelistMs);
}

void SwitcherSession::switcherMinimizeSelected() {
  revealIfArmed();
  const SwitcherWindow* w = selectedWindow();
  if (!w) return;
  const SwitcherWindow target = *w;
  // The window manager may refuse (openbox, for a window on another
  // desktop): the state read back says whether it happened.
  const bool sent = deps_.windows.minimizeWindow(target, lifetime_.guard([this](const windows::MinimizeOutcome& o) {
    if (auto text = windows::minimizeFailureText(o, english())) warn(*text);
    refreshSwitcherIfVisible();
  }));
  if (!sent) warn(english() ? "The window could not be minimized or restored" : "无法最小化或还原该窗口");
  refreshSwitcherIfVisible();
  relistAfter(kMinimizeRelistMs);
}

void SwitcherSession::switcherHideSelected() {
  revealIfArmed();
  const SwitcherWindow* w = selectedWindow();
  if (!w) return;
  const SwitcherWindow target = *w;
  const auto windows = windowsOfApp(target);
  const std::string key = appKey(target);
  // Hidden when H hid windows that are still minimised, or when every window
  // of the application on this desktop is minimised. Windows on other
  // desktops do not count: a window manager may refuse to minimise them.
  std::vector<std::uint32_t> stillHidden;
  if (auto it = hiddenByH_.find(key); it != hiddenByH_.end())
    for (const auto& x : windows)
      if (x.isMinimized && std::find(it->second.begin(), it->second.end(), x.windowId) != it->second.end())
        stillHidden.push_back(x.windowId);
  bool anyHere = false, allHereMinimized = true;
  for (const auto& x : windows)
    if (x.isMinimized || x.isOnCurrentSpace) {
      anyHere = true;
      allHereMinimized = allHereMinimized && x.isMinimized;
    }
  const bool hidden = !stillHidden.empty() || (anyHere && allHereMinimized);
  hiddenByH_.erase(key);
  // Sending is not hiding: each window's state is read back, and what stayed
  // as it was is told once every answer is in.
  auto tally = std::make_shared<HideTally>();
  tally->restoring = hidden;
  auto settle = [this, tally](bool answered) {
    if (tally->sending || tally->pending > 0) return;
    if (auto text = hideFailureText(*tally, english())) warn(*text);
    if (answered) refreshSwitcherIfVisible();
  };
  bool done = false;
  std::vector<std::uint32_t> hiddenNow;
  for (const auto& x : windows) {
    if (x.isMinimized != hidden) continue;
    // Restore what H hid when it hid something, else every minimised window.
    if (hidden && !stillHidden.empty() &&
        std::find(stillHidden.begin(), stillHidden.end(), x.windowId) == stillHidden.end())
      continue;
    ++tally->pending;
    const bool changed = deps_.windows.minimizeWindow(
        x, lifetime_.guard([tally, x, settle](const windows::MinimizeOutcome& o) {
          using Kind = windows::MinimizeOutcome::Kind;
          --tally->pending;
          if (o.kind == Kind::notMinimized || o.kind == Kind::notRestored) tally->refused(x, o.onOtherDesktop);
          settle(true);
        }));
    if (!changed) {
      --tally->pending;
      tally->unsent(x);
    }
    if (changed && !hidden) hiddenNow.push_back(x.windowId);
    done = changed || done;
  }
  tally->sending = false;
  settle(false);
  if (!hiddenNow.empty()) hiddenByH_[key] = std::move(hiddenNow);
  if (done) deps_.windows.scheduleCacheRefresh(kHideCacheRefreshMs);
  relistAfter(kHideRelistMs);
}

void SwitcherSession::switcherQuitApp(const SwitcherWindow& w) {
  bool sent = false;
  for (const auto& x : windowsOfApp(w)) sent = deps_.windows.closeWindow(x) || sent;
  if (sent) deps_.windows.scheduleCacheRefresh(kQuitCacheRefreshMs);
  relistAfter(kQuitRelistMs);
}

void SwitcherSession::cycleLayout() {
  if (!panel_ || panel_->sessionState() == SessionState::idle) return;
  revealIfArmed();
  panel_->setStyle(panel_->style() == DisplayStyle::cards ? DisplayStyle::list : DisplayStyle::cards);
}

}  // namespace tessarin::switcher
