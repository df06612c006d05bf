#include "tessarin/windows/ewmh_window_engine.h"
#include "tessarin/windows/ewmh_tiling_desktop.h"

#include <unistd.h>

#include <algorithm>
#include <future>
#include <set>

namespace tessarin::windows {
namespace {

using platform::kAllDesktops;
using platform::kUnknownDesktop;
namespace wstate = platform::window_state;

bool onDesktop(std::uint32_t windowDesktop, std::uint32_t current) {
  return windowDesktop == current || windowDesktop == kAllDesktops || windowDesktop == kUnknownDesktop;
}

// Follow-up delays (ms) of a focus request.
std::vector<int> followUpDelays(bool crossSpace, bool minimized) {
  if (crossSpace) return {220, 460};
  if (minimized) return {160, 360};
  return {75};
}
constexpr int kConfirmDelayMs = 110;

}  // namespace

EwmhWindowEngine::EwmhWindowEngine(platform::WindowServer& server, platform::MainDispatcher& dispatcher,
                                   std::unique_ptr<OwnWindows> own, platform::Logger log, WindowEngineConfig config)
    : EwmhWindowEngine(server, dispatcher, *own, std::move(log), std::move(config)) {
  ownHolder_ = std::move(own);
}

EwmhWindowEngine::EwmhWindowEngine(platform::WindowServer& server, platform::MainDispatcher& dispatcher,
                                   OwnWindows& own, platform::Logger log, WindowEngineConfig config)
    : server_(server),
      dispatcher_(dispatcher),
      own_(own),
      log_(std::move(log)),
      config_(std::move(config)),
      selfPid_(config_.selfPid ? config_.selfPid : static_cast<std::int32_t>(::getpid())),
      mainThread_(std::this_thread::get_id()) {
  toMain_ = lifetime_.onMain(dispatcher_, [](const std::function<void()>& fn) { fn(); });
  refreshTimer_ = dispatcher_.createTimer();
  for (auto& t : focusTimers_) t = dispatcher_.createTimer();
  worker_ = std::make_unique<platform::WorkQueue>("com.tessarin.window-cache", 1);
  own_.setKeyWindowObserver([this](std::uint32_t w) { touchMRU({selfPid_, w}); });
  if (config_.geometry) {
    tilingDesktop_ = std::make_unique<EwmhTilingDesktop>(
        EwmhTilingDesktopDeps{.server = server_,
                              .geometry = *config_.geometry,
                              .selfPid = selfPid_,
                              .trusted = config_.trustedForInput,
                              .lastExternal = [this] { return lastExternalApp(); },
                              .apps = config_.apps,
                              .dispatcher = &dispatcher_});
    tiler_ = std::make_unique<WindowTiler>(*tilingDesktop_, dispatcher_.clock(), config_.isEnglish);
  }

  // The application in front when we start counts as activated.
  const auto desk = server_.readDesktopState();
  if (desk.activeWindow)
    if (auto w = server_.readWindow(desk.activeWindow); w && w->pid != selfPid_) {
      {
        std::lock_guard lock(mruMutex_);
        lastActive_ = {w->pid, w->id};
      }
      noteActivated(w->pid, w->id);
    }
  observeRunningApps();
  refreshCacheAsync();
}

EwmhWindowEngine::~EwmhWindowEngine() {
  lifetime_.end();
  closing_ = true;
  if (observerId_) server_.removeObserver(observerId_);
  own_.setKeyWindowObserver({});
  refreshTimer_->stop();
  for (auto& t : focusTimers_) t->stop();
  worker_.reset();  // waits for what is queued; each job sees closing_
}

// ---- plumbing ----------------------------------------------------------------

void EwmhWindowEngine::runOnMain(const std::function<void()>& fn) {
  if (onMainThread()) return fn();
  std::promise<void> done;
  auto finished = done.get_future();
  // The caller waits, so the references stay valid.
  dispatcher_.post([&] {
    fn();
    done.set_value();
  });
  finished.wait();
}

std::optional<std::uint64_t> EwmhWindowEngine::startTime(std::int32_t pid) const {
  return config_.processStartTime ? config_.processStartTime(pid) : procStartTime(pid);
}

void EwmhWindowEngine::drainWorker() { worker_->waitForDone(); }

std::vector<ManagedWindow> EwmhWindowEngine::cachedWindows() const {
  std::lock_guard lock(cacheMutex_);
  return *cached_;
}

std::optional<RememberedWindowMeta> EwmhWindowEngine::rememberedMeta(WindowKey key) const {
  std::lock_guard lock(cacheMutex_);
  if (auto it = remembered_.find(key); it != remembered_.end()) return it->second;
  return std::nullopt;
}

std::uint64_t EwmhWindowEngine::focusGeneration() const {
  std::lock_guard lock(mruMutex_);
  return focusGeneration_;
}

// ---- order and cache -----------------------------------------------------------

void EwmhWindowEngine::touchMRU(WindowKey key) {
  std::lock_guard lock(mruMutex_);
  touchMruOrder(mruOrder_, currentActive_, key);
}

std::vector<WindowKey> EwmhWindowEngine::mruOrder() const {
  std::lock_guard lock(mruMutex_);
  return mruOrder_;
}

std::optional<WindowKey> EwmhWindowEngine::currentActiveWindowKey() const {
  std::lock_guard lock(mruMutex_);
  return currentActive_;
}

std::optional<ExternalApp> EwmhWindowEngine::lastExternalApp() const { return lastExternalApp_; }

void EwmhWindowEngine::scheduleCacheRefresh(int ms) {
  if (!onMainThread()) {
    postToMain([this, ms] { scheduleCacheRefresh(ms); });
    return;
  }
  if (closing_) return;
  // Restarting the one timer drops the earlier request of a burst.
  refreshTimer_->start(std::max(ms, 0), false, [this] { refreshCacheAsync(); });
}

void EwmhWindowEngine::refreshCacheAsync(std::function<void()> completion) {
  worker_->run([this, completion = std::move(completion)]() mutable {
    if (closing_) return;
    rebuildWindowCache();
    if (completion) postToMain(std::move(completion));
  });
}

void EwmhWindowEngine::rebuildWindowCache() {
  const platform::ClientWindows clients = server_.readClientWindows();
  RememberedMap remembered;
  KnownApps known;
  {
    std::lock_guard lock(cacheMutex_);
    remembered = remembered_;
    known = knownApps_;
  }
  std::shared_ptr<const platform::DesktopAppIndex::Table> table;
  if (config_.apps) table = config_.apps->table();
  auto identify = [&](const platform::ClientWindow& c) -> AppIdentity {
    if (table)
      if (const platform::DesktopApp* a = table->find(c.wmInstance, c.wmClass)) return {a->name, a->id, a->path};
    return {};
  };
  ProcessStartTime start = [this](std::int32_t pid) { return startTime(pid); };
  CacheBuild build = buildWindowCache(clients, selfPid_, identify, !config_.isEnglish || config_.isEnglish() ? "Application" : "应用",
                                      remembered, known, start);
  const platform::Millis now = dispatcher_.clock().nowMs();
  std::vector<std::int32_t> ended;
  {
    std::lock_guard lock(cacheMutex_);
    cached_ = std::make_shared<const std::vector<ManagedWindow>>(std::move(build.windows));
    cacheBuiltOnce_ = true;
    lastCacheRefreshAt_ = now;
    for (const auto& m : build.memory) {
      auto& r = remembered_[m.key];
      if (!m.title.empty()) r.title = m.title;
      r.isFullscreen = m.isFullscreen;
      r.lastSeenAt = static_cast<double>(now) / 1000.0;
    }
    std::erase_if(remembered_, [&](const auto& kv) { return !build.allIds.count(kv.first.windowId); });
    for (const auto& [pid, app] : knownApps_)
      if (!build.apps.count(pid)) ended.push_back(pid);
    knownApps_ = std::move(build.apps);
  }
  // Applications whose process ended since the last rebuild.
  for (std::int32_t pid : ended)
    if (!startTime(pid)) postToMain([this, pid] { appTerminated(pid); });
}

template <class Fn>
bool EwmhWindowEngine::editCacheLocked(Fn fn) {
  auto next = std::make_shared<std::vector<ManagedWindow>>(*cached_);
  if (!fn(*next)) return false;
  cached_ = std::move(next);
  return true;
}

template <class Fn>
void EwmhWindowEngine::patchAll(Fn fn) {
  std::lock_guard lock(cacheMutex_);
  editCacheLocked([&](std::vector<ManagedWindow>& list) {
    for (auto& w : list) fn(w);
    return true;
  });
}

template <class Fn>
std::optional<ManagedWindow> EwmhWindowEngine::patchCached(std::uint32_t window, Fn fn) {
  std::lock_guard lock(cacheMutex_);
  if (window == 0) return std::nullopt;
  const auto& list = *cached_;
  const auto it = std::find_if(list.begin(), list.end(), [&](const ManagedWindow& w) { return w.windowId == window; });
  if (it == list.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(it - list.begin());
  std::optional<ManagedWindow> out;
  editCacheLocked([&](std::vector<ManagedWindow>& next) {
    fn(next[index]);
    out = next[index];
    return true;
  });
  return out;
}

// ---- events --------------------------------------------------------------------

void EwmhWindowEngine::observeRunningApps() {
  if (!onMainThread()) {
    postToMain([this] { observeRunningApps(); });
    return;
  }
  if (observerId_ || !server_.isAvailable()) return;
  observerId_ = server_.observe([this](const platform::WindowServerEvent& e) { handleEvent(e); });
}

void EwmhWindowEngine::handleEvent(const platform::WindowServerEvent& e) {
  using Kind = platform::WindowServerEvent::Kind;
  switch (e.kind) {
    case Kind::clientAdded:
      clientAdded(e.window, e.pid);
      break;
    case Kind::clientRemoved:
      clientRemoved(e.window);
      break;
    case Kind::activeWindowChanged: {
      {
        std::lock_guard lock(mruMutex_);
        lastActive_ = {e.pid, e.window};
      }
      // Our own windows are followed through the toolkit.
      if (e.window == 0 || (e.pid != 0 && e.pid == selfPid_)) break;
      if (pendingFocus_) {
        if (e.window == pendingFocus_->window || dispatcher_.clock().nowMs() >= pendingFocus_->until)
          pendingFocus_.reset();
        else
          break;  // a stop on the way to the window asked for
      }
      noteActivated(e.pid, e.window);
      break;
    }
    case Kind::currentDesktopChanged:
      patchAll([&](ManagedWindow& w) {
        if (w.windowId != 0 && !w.isMinimized) w.isOnCurrentSpace = onDesktop(w.desktop, e.desktop);
      });
      scheduleCacheRefresh(kRefreshDesktop);
      break;
    case Kind::titleChanged: {
      if (e.title.empty()) break;
      const platform::Millis now = dispatcher_.clock().nowMs();
      if (auto w = patchCached(e.window, [&](ManagedWindow& w) { w.title = e.title; })) {
        std::lock_guard lock(cacheMutex_);
        if (auto it = remembered_.find(w->key()); it != remembered_.end()) {
          it->second.title = e.title;
          it->second.lastSeenAt = static_cast<double>(now) / 1000.0;
        }
      }
      break;
    }
    case Kind::stateChanged: {
      const bool hidden = e.states & wstate::hidden;
      bool restored = false;
      auto patched = patchCached(e.window, [&](ManagedWindow& w) {
        restored = w.isMinimized && !hidden;
        w.isMinimized = hidden;
        w.isFullscreen = e.states & wstate::fullscreen;
        w.isOnCurrentSpace = hidden ? false : (restored ? true : w.isOnCurrentSpace);
      });
      if (patched && restored) touchMRU(patched->key());
      scheduleCacheRefresh(kRefreshMinimized);
      break;
    }
    case Kind::desktopChanged: {
      const auto desk = server_.readDesktopState();
      patchCached(e.window, [&](ManagedWindow& w) {
        w.desktop = e.desktop;
        if (!w.isMinimized && desk.ok) w.isOnCurrentSpace = onDesktop(e.desktop, desk.currentDesktop);
      });
      scheduleCacheRefresh(kRefreshDesktop);
      break;
    }
  }
}

void EwmhWindowEngine::noteActivated(std::int32_t pid, std::uint32_t window) {
  ExternalApp app{pid, window, {}, {}};
  {
    std::lock_guard lock(cacheMutex_);
    for (const auto& w : *cached_)
      if (w.windowId == window) app.appBundleId = w.appBundleId, app.appName = w.appName;
  }
  lastExternalApp_ = app;
  touchMRU({pid, window});
  // Remember what the window is called while it can be read.
  worker_->run([this, pid, window] {
    if (closing_) return;
    const auto w = server_.readWindow(window);
    if (!w) return;
    const platform::Millis now = dispatcher_.clock().nowMs();
    std::lock_guard lock(cacheMutex_);
    auto& r = remembered_[{pid, window}];
    if (!w->title.empty()) r.title = w->title;
    r.isFullscreen = w->states & wstate::fullscreen;
    r.lastSeenAt = static_cast<double>(now) / 1000.0;
  });
  scheduleCacheRefresh(kRefreshActivated);
}

void EwmhWindowEngine::clientAdded(std::uint32_t, std::int32_t pid) {
  if (pid != 0 && pid == selfPid_) return;
  bool known = pid == 0;
  {
    std::lock_guard lock(cacheMutex_);
    known = known || knownApps_.count(pid) ||
            std::any_of(cached_->begin(), cached_->end(), [&](const ManagedWindow& w) { return w.pid == pid; });
  }
  scheduleCacheRefresh(known ? kRefreshCreated : kRefreshLaunched);
}

void EwmhWindowEngine::clientRemoved(std::uint32_t window) {
  {
    std::lock_guard lock(mruMutex_);
    std::erase_if(mruOrder_, [&](const WindowKey& k) { return k.windowId == window; });
    if (currentActive_ && currentActive_->windowId == window) currentActive_.reset();
  }
  std::optional<std::int32_t> pid;
  bool pidHasOthers = false;
  {
    std::lock_guard lock(cacheMutex_);
    for (const auto& w : *cached_)
      if (w.windowId == window) pid = w.pid;
    if (pid)
      editCacheLocked([&](std::vector<ManagedWindow>& list) {
        return std::erase_if(list, [&](const ManagedWindow& w) { return w.windowId == window; }) > 0;
      });
    std::erase_if(remembered_, [&](const auto& kv) { return kv.first.windowId == window; });
    if (pid)
      pidHasOthers = std::any_of(cached_->begin(), cached_->end(),
                                 [&](const ManagedWindow& w) { return w.pid == *pid && w.windowId != 0; });
  }
  scheduleCacheRefresh(kRefreshDestroyed);
  if (pid && *pid > 0 && !pidHasOthers && !startTime(*pid)) appTerminated(*pid);
}

void EwmhWindowEngine::appTerminated(std::int32_t pid) {
  {
    std::lock_guard lock(mruMutex_);
    std::erase_if(mruOrder_, [&](const WindowKey& k) { return k.pid == pid; });
    if (currentActive_ && currentActive_->pid == pid) currentActive_.reset();
  }
  {
    std::lock_guard lock(cacheMutex_);
    editCacheLocked([&](std::vector<ManagedWindow>& list) {
      return std::erase_if(list, [&](const ManagedWindow& w) { return w.pid == pid; }) > 0;
    });
    std::erase_if(remembered_, [&](const auto& kv) { return kv.first.pid == pid; });
    knownApps_.erase(pid);
  }
  if (lastExternalApp_ && lastExternalApp_->pid == pid) lastExternalApp_.reset();
  if (tiler_) tiler_->forgetProcess(pid);
  scheduleCacheRefresh(kRefreshTerminated);
}

// ---- listing -------------------------------------------------------------------

std::vector<ManagedWindow> EwmhWindowEngine::ownAppWindows(bool includeMinimized, bool currentSpaceOnly) {
  return own_.list(includeMinimized, currentSpaceOnly);
}

std::vector<ManagedWindow> EwmhWindowEngine::listWindows(std::optional<std::int32_t> pidFilter,
                                                         bool includeMinimized, bool currentSpaceOnly) {
  std::shared_ptr<const std::vector<ManagedWindow>> cached;
  KnownApps apps;
  bool built = false;
  platform::Millis last = 0;
  auto copy = [&] {
    std::lock_guard lock(cacheMutex_);
    built = cacheBuiltOnce_;
    last = lastCacheRefreshAt_;
    cached = cached_;
    apps = knownApps_;
  };
  copy();
  if (!built) {
    rebuildWindowCache();
    copy();
  } else if (dispatcher_.clock().nowMs() - last > kStaleAfterMs) {
    scheduleCacheRefresh(kRefreshStale);
  }

  const platform::DesktopState live = server_.readDesktopState();
  auto running = [&](std::int32_t pid) {
    auto it = apps.find(pid);
    if (it == apps.end()) return false;
    const auto st = startTime(pid);
    return st && *st == it->second.startTime;
  };
  FilteredWindows f = filteredWindows(*cached, live, {pidFilter, includeMinimized, currentSpaceOnly}, running);
  if (f.sawVanished) scheduleCacheRefresh(kRefreshStale);

  std::optional<std::uint32_t> ownKey;
  if (!pidFilter || *pidFilter == selfPid_) {
    std::vector<ManagedWindow> own;
    runOnMain([&] {
      own = ownAppWindows(includeMinimized, currentSpaceOnly);
      ownKey = own_.keyWindow();
    });
    for (auto& w : own) f.windows.push_back(std::move(w));
  }
  if (!onMainThread()) ownKey.reset();

  std::vector<WindowKey> order;
  std::optional<WindowKey> current;
  WindowKey lastActive;
  {
    std::lock_guard lock(mruMutex_);
    order = mruOrder_;
    current = currentActive_;
    lastActive = lastActive_;
  }
  const std::int32_t activePid = live.activeWindow && live.activeWindow == lastActive.windowId ? lastActive.pid : 0;
  const FocusKey focus =
      frontmostFocusKey(f.windows, f.zOrder, live.ok ? live.activeWindow : 0, activePid, selfPid_, ownKey, current);
  sortInSwitcherOrder(f.windows, focus, f.zOrder, order);
  return std::move(f.windows);
}

// ---- actions -------------------------------------------------------------------

void EwmhWindowEngine::focusOwnWindow(std::uint32_t window) {
  const std::uint32_t raised = own_.bringToFront(window);
  if (!raised) return;
  server_.activate(raised, userTime());
  touchMRU({selfPid_, raised});
}

bool EwmhWindowEngine::frontStep(std::int32_t pid, std::uint32_t window, std::uint32_t desktop,
                                 std::uint32_t currentDesktop) {
  const std::uint32_t time = userTime();
  if (!onDesktop(desktop, currentDesktop)) server_.switchToDesktop(desktop, time);
  // Activation also de-iconifies.
  const bool sent = server_.activate(window, time);
  if (sent) touchMRU({pid, window});
  return sent;
}

std::vector<std::uint32_t> EwmhWindowEngine::windowsOfApp(std::int32_t pid) const {
  std::vector<std::uint32_t> out;
  if (pid == 0) return out;  // windows without a known process share nothing
  for (const auto& k : mruOrder())
    if (k.pid == pid && k.windowId != 0) out.push_back(k.windowId);
  std::lock_guard lock(cacheMutex_);
  for (const auto& w : *cached_)
    if (w.pid == pid && w.windowId != 0 && std::find(out.begin(), out.end(), w.windowId) == out.end())
      out.push_back(w.windowId);
  return out;
}

void EwmhWindowEngine::focusWindow(std::int32_t pid, std::uint32_t windowId, bool crossSpace, bool minimized) {
  if (!onMainThread()) {
    postToMain([=, this] { focusWindow(pid, windowId, crossSpace, minimized); });
    return;
  }
  if (pid != 0 && pid == selfPid_) {
    postToMain([this, windowId] { focusOwnWindow(windowId); });
    return;
  }
  auto req = std::make_shared<FocusRequest>();
  req->pid = pid;
  req->window = windowId;
  {
    std::lock_guard lock(mruMutex_);
    req->generation = ++focusGeneration_;
  }
  for (auto& t : focusTimers_) t->stop();
  pendingFocus_.reset();

  // An application stands for its most recent window; a window that is gone
  // for another window of its application.
  std::optional<platform::ClientWindow> live;
  if (windowId) live = server_.readWindow(windowId);
  if (!live) {
    if (pid > 0 && !windowId && !startTime(pid)) return;  // the application no longer runs
    reopen(req);
    return;
  }

  // The window manager's word beats what the caller or the cache believed;
  // the cache stands in only when the desktops cannot be read.
  const auto desk = server_.readDesktopState();
  minimized = live->states & wstate::hidden;
  if (desk.ok) {
    crossSpace = !onDesktop(live->desktop, desk.currentDesktop);
  } else {
    std::lock_guard lock(cacheMutex_);
    for (const auto& w : *cached_)
      if (w.windowId == windowId && !w.isMinimized && !w.isOnCurrentSpace) crossSpace = true;
  }
  if (minimized)
    patchCached(windowId, [](ManagedWindow& w) {
      w.isMinimized = false;
      w.isOnCurrentSpace = true;
    });

  const auto delays = followUpDelays(crossSpace, minimized);
  pendingFocus_ = PendingFocus{windowId, dispatcher_.clock().nowMs() + delays.back() + kConfirmDelayMs};
  frontStep(pid, windowId, live->desktop, desk.currentDesktop);

  for (std::size_t i = 0; i < delays.size(); ++i) {
    const bool last = i + 1 == delays.size();
    focusTimers_[i]->start(delays[i], false, [this, req, last] { performFocus(req, last); });
  }
}

void EwmhWindowEngine::performFocus(const std::shared_ptr<FocusRequest>& req, bool last) {
  if (focusGeneration() != req->generation) return;
  const auto live = server_.readWindow(req->window);
  if (!live) {
    if (!req->reopened) reopen(req);
    return;
  }
  const auto desk = server_.readDesktopState();
  const bool frontNow = desk.ok && desk.activeWindow == req->window;
  if (frontNow && !(live->states & wstate::hidden) && onDesktop(live->desktop, desk.currentDesktop)) {
    touchMRU({req->pid, req->window});
    return;
  }
  // Not there yet: ask again.
  frontStep(req->pid, req->window, live->desktop, desk.currentDesktop);
  if (last && !frontNow)
    focusTimers_[2]->start(kConfirmDelayMs, false, [this, req] { confirmFront(req); });
}

void EwmhWindowEngine::confirmFront(const std::shared_ptr<FocusRequest>& req) {
  if (focusGeneration() != req->generation) return;
  const auto desk = server_.readDesktopState();
  if (desk.ok && desk.activeWindow == req->window) return;
  if (!req->reopened) reopen(req);
}

// The window itself if it is still there, else another window of its
// application, else the application started again when it has no window at
// all.
void EwmhWindowEngine::reopen(const std::shared_ptr<FocusRequest>& req) {
  req->reopened = true;
  std::vector<std::uint32_t> candidates;
  if (req->window) candidates.push_back(req->window);
  for (auto w : windowsOfApp(req->pid))
    if (w != req->window) candidates.push_back(w);
  for (auto w : candidates) {
    const auto live = server_.readWindow(w);
    if (!live) continue;
    const auto desk = server_.readDesktopState();
    frontStep(req->pid, w, live->desktop, desk.currentDesktop);
    return;
  }
  if (startAgain(req)) return;
  log_.debug("focus: the application has no window left");
}

// A running application without a window (its last one closed) is started
// again from its desktop entry: such programs mostly run once and show their
// window again. When none shows in time, the user is told.
bool EwmhWindowEngine::startAgain(const std::shared_ptr<FocusRequest>& req) {
  if (req->pid <= 0 || !config_.startApp) return false;
  std::string entry;
  {
    std::lock_guard lock(cacheMutex_);
    for (const auto& w : *cached_)
      if (w.pid == req->pid && w.windowId == 0 && !w.appPath.empty()) {
        entry = w.appPath;
        req->appId = w.appBundleId;
        req->appName = w.appName;
      }
  }
  if (entry.empty() || !entry.ends_with(".desktop")) return false;
  const bool english = !config_.isEnglish || config_.isEnglish();
  if (!config_.startApp(entry)) {
    if (config_.tell)
      config_.tell(english ? "Could not open \"" + req->appName + "\"" : "无法打开“" + req->appName + "”");
    return true;
  }
  focusTimers_[2]->start(kRestartCheckMs, false, [this, req] { checkStarted(req); });
  return true;
}

void EwmhWindowEngine::checkStarted(const std::shared_ptr<FocusRequest>& req) {
  if (focusGeneration() != req->generation) return;
  const auto clients = server_.readClientWindows();
  std::shared_ptr<const platform::DesktopAppIndex::Table> table;
  if (config_.apps) table = config_.apps->table();
  for (const auto& w : clients.windows) {
    if (w.type != platform::WindowType::normal && w.type != platform::WindowType::dialog) continue;
    bool ours = w.pid == req->pid;
    if (!ours && table && !req->appId.empty())
      if (const platform::DesktopApp* a = table->find(w.wmInstance, w.wmClass)) ours = a->id == req->appId;
    if (!ours) continue;
    if (clients.desktop.activeWindow != w.id) frontStep(w.pid, w.id, w.desktop, clients.desktop.currentDesktop);
    else touchMRU({w.pid, w.id});
    return;
  }
  const bool english = !config_.isEnglish || config_.isEnglish();
  if (config_.tell)
    config_.tell(english ? "\"" + req->appName + "\" has no window to show" : "“" + req->appName + "”没有可显示的窗口");
}

bool EwmhWindowEngine::closeWindow(std::int32_t pid, std::uint32_t windowId) {
  if (pid != 0 && pid == selfPid_) {
    bool ok = false;
    runOnMain([&] { ok = own_.close(windowId); });
    if (ok) {
      std::lock_guard lock(mruMutex_);
      std::erase(mruOrder_, WindowKey{selfPid_, windowId});
    }
    return ok;
  }
  if (!windowId || !server_.readWindow(windowId)) return false;
  if (!server_.close(windowId, userTime())) return false;
  {
    std::lock_guard lock(mruMutex_);
    std::erase(mruOrder_, WindowKey{pid, windowId});
  }
  {
    std::lock_guard lock(cacheMutex_);
    editCacheLocked([&](std::vector<ManagedWindow>& list) {
      return std::erase_if(list, [&](const ManagedWindow& w) { return w.pid == pid && w.windowId == windowId; }) > 0;
    });
    remembered_.erase({pid, windowId});
  }
  scheduleCacheRefresh(kRefreshClose);
  return true;
}

bool EwmhWindowEngine::minimizeWindow(std::int32_t pid, std::uint32_t windowId, MinimizeDone done) {
  if (pid != 0 && pid == selfPid_) {
    bool ok = false, was = false;
    runOnMain([&] {
      for (const auto& w : own_.list(true, false))
        if (w.windowId == windowId) was = w.isMinimized;
      ok = own_.toggleMinimized(windowId);
    });
    if (ok && done) watchMinimize(windowId, was, std::move(done));
    return ok;
  }
  if (!windowId) return false;
  const auto live = server_.readWindow(windowId);
  if (!live) return false;
  const bool was = live->states & wstate::hidden;
  // Restoring is activating.
  const bool sent = was ? server_.activate(windowId, userTime()) : server_.iconify(windowId);
  if (!sent) return false;
  // A window manager may refuse (openbox ignores iconifying a window on
  // another desktop): the cache takes only the state read back, and the
  // state event and the rebuild below bring what comes later.
  const auto after = server_.readWindow(windowId);
  const bool now = after && (after->states & wstate::hidden);
  if (after && now != was)
    patchCached(windowId, [&](ManagedWindow& w) {
      w.isMinimized = now;
      w.isOnCurrentSpace = !now;
    });
  scheduleCacheRefresh(kRefreshMinimizeAction);
  if (done) watchMinimize(windowId, was, std::move(done));
  return true;
}

// The outcome is read back on the main thread, never waited for: the first
// read comes a turn later, the last one kMinimizeCheckBoundMs after the request.
void EwmhWindowEngine::watchMinimize(std::uint32_t window, bool wasMinimized, MinimizeDone done) {
  auto start = [this, window, wasMinimized, done = std::move(done)]() mutable {
    auto check = std::make_unique<MinimizeCheck>();
    check->window = window;
    check->wasMinimized = wasMinimized;
    check->until = dispatcher_.clock().nowMs() + kMinimizeCheckBoundMs;
    check->done = std::move(done);
    check->timer = dispatcher_.createTimer();
    MinimizeCheck& c = *check;
    minimizeChecks_.push_back(std::move(check));
    c.timer->start(0, false, lifetime_.guard([this, &c] { checkMinimize(c); }));
  };
  if (onMainThread()) start();
  else postToMain(std::move(start));
}

void EwmhWindowEngine::checkMinimize(MinimizeCheck& check) {
  using Kind = MinimizeOutcome::Kind;
  std::optional<MinimizeOutcome> outcome;
  const auto live = server_.readWindow(check.window);
  if (!live) {
    outcome = MinimizeOutcome{Kind::gone};
  } else if (static_cast<bool>(live->states & wstate::hidden) != check.wasMinimized) {
    const bool now = !check.wasMinimized;
    patchCached(check.window, [&](ManagedWindow& w) {
      w.isMinimized = now;
      w.isOnCurrentSpace = !now;
    });
    outcome = MinimizeOutcome{now ? Kind::minimized : Kind::restored};
  } else if (dispatcher_.clock().nowMs() >= check.until) {
    const std::uint32_t current = server_.readDesktopState().currentDesktop;
    const bool elsewhere = live->desktop != current && live->desktop != platform::kAllDesktops &&
                           live->desktop != platform::kUnknownDesktop;
    outcome = MinimizeOutcome{check.wasMinimized ? Kind::notRestored : Kind::notMinimized, elsewhere};
    log_.info(std::string("The window manager did not ") + (check.wasMinimized ? "restore" : "minimize") +
              " a window" + (elsewhere ? " on another desktop" : ""));
  }
  if (!outcome) {
    check.timer->start(kMinimizeCheckStepMs, false, lifetime_.guard([this, &check] { checkMinimize(check); }));
    return;
  }
  auto done = std::move(check.done);
  // The timer whose callback this is goes a turn later.
  dispatcher_.post(lifetime_.guard([this, finished = &check] {
    std::erase_if(minimizeChecks_, [&](const auto& c) { return c.get() == finished; });
  }));
  if (done) done(*outcome);
}

}  // namespace tessarin::windows
