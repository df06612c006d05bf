#pragma once
// The window model over the window manager: a cache of the switchable
// windows of other processes, rebuilt on a worker of its own after a short
// quiet time and patched by the window manager's events; the most recently
// used order; listing in switcher order; and the window actions (focus,
// close, minimise and restore).
//
// Threads: events, timers and focusing on the main thread; rebuilds on the
// worker; touchMRU, scheduleCacheRefresh, listWindows, closeWindow and
// minimizeWindow from any thread. The cache and the order have a lock each
// and no call that waits on the X server is made while either is held.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "tessarin/platform/desktop_apps.h"
#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/window_server.h"
#include "tessarin/windows/own_windows.h"
#include "tessarin/windows/window_cache.h"
#include "tessarin/windows/window_engine.h"
#include "tessarin/windows/window_model.h"
#include "tessarin/windows/window_tiler.h"

namespace tessarin::windows {

struct WindowEngineConfig {
  std::int32_t selfPid = 0;  // 0: this process
  // The language of the name of an unnamed application (null: English).
  // Read on the worker.
  std::function<bool()> isEnglish;
  // Server time of the user's key behind a request (the hot key or the
  // switcher's key); 0 when unknown.
  std::function<std::uint32_t()> userTime;
  ProcessStartTime processStartTime;                 // default: /proc
  std::shared_ptr<platform::DesktopAppIndex> apps;  // desktop entries; none: windows named by WM_CLASS
  // The monitors windows are tiled on; none: no tiling.
  platform::DesktopGeometry* geometry = nullptr;
  // Whether other programs' windows may be moved (null: yes).
  std::function<bool()> trustedForInput;
  // Starts an application from its desktop entry (the file); false when it
  // could not be started. Null: applications are never started.
  std::function<bool(const std::string& desktopEntry)> startApp;
  // A short message for the user (the floating toast); null: none.
  std::function<void(const std::string& text)> tell;
};

class EwmhWindowEngine final : public WindowControlEngine {
 public:
  // Refresh delays (ms) by cause.
  static constexpr int kRefreshStale = 15;
  static constexpr int kRefreshDestroyed = 40;
  static constexpr int kRefreshActivated = 50;
  static constexpr int kRefreshTerminated = 50;
  static constexpr int kRefreshMinimized = 50;
  static constexpr int kRefreshCreated = 60;
  static constexpr int kRefreshDesktop = 80;
  static constexpr int kRefreshMinimizeAction = 100;
  static constexpr int kRefreshLaunched = 120;
  static constexpr int kRefreshClose = 120;
  static constexpr platform::Millis kStaleAfterMs = 2500;
  // How long an application started again for a window-less entry has to
  // show a window.
  static constexpr int kRestartCheckMs = 1500;

  // Construct on the main thread. Starts observing the window manager and a
  // first rebuild.
  EwmhWindowEngine(platform::WindowServer& server, platform::MainDispatcher& dispatcher, OwnWindows& own,
                   platform::Logger log, WindowEngineConfig config = {});
  // The same, owning this process's windows.
  EwmhWindowEngine(platform::WindowServer& server, platform::MainDispatcher& dispatcher,
                   std::unique_ptr<OwnWindows> own, platform::Logger log, WindowEngineConfig config = {});
  ~EwmhWindowEngine() override;
  EwmhWindowEngine(const EwmhWindowEngine&) = delete;
  EwmhWindowEngine& operator=(const EwmhWindowEngine&) = delete;

  // ---- model ----
  std::int32_t selfPid() const { return selfPid_; }
  void touchMRU(WindowKey key);
  std::vector<WindowKey> mruOrder() const;
  std::optional<WindowKey> currentActiveWindowKey() const;
  // Debounced: one rebuild `ms` after the last request of a burst.
  void scheduleCacheRefresh(int ms) override;
  // Rebuild on the worker; `completion` then runs on the main thread.
  void refreshCacheAsync(std::function<void()> completion = {}) override;
  // Rebuild on the calling thread.
  void rebuildWindowCache();
  // Starts following the window manager's events (again after a failure).
  void observeRunningApps() override;
  std::optional<ExternalApp> lastExternalApp() const override;  // main thread
  // The tiling commands, with each window's frame from before tiling
  // (forgotten when its process ends); none without monitors to tile on.
  WindowTiler* tiler() override { return tiler_.get(); }

  // ---- listing ----
  // Switchable windows in switcher order, each with its rank. The first call
  // waits for one rebuild; a cache older than 2.5 s is served and refreshed.
  // Off the main thread, this process's windows are fetched from it (the
  // call waits for the main thread).
  std::vector<ManagedWindow> listWindows(std::optional<std::int32_t> pidFilter, bool includeMinimized,
                                         bool currentSpaceOnly) override;
  std::vector<ManagedWindow> ownAppWindows(bool includeMinimized, bool currentSpaceOnly);  // main thread

  // ---- actions ----
  // Brings the window forward, switching desktops and restoring it as
  // needed, and checks again after a moment (main thread). Window 0 stands
  // for the application: its most recent window is focused.
  void focusWindow(std::int32_t pid, std::uint32_t windowId, bool crossSpace = false, bool minimized = false) override;
  // Asks the window to close; false when it is gone or nothing was sent.
  bool closeWindow(std::int32_t pid, std::uint32_t windowId) override;
  // Minimises the window, or restores it when minimised. `done` hears what
  // the window's state read back shows: as soon as it changed, else after
  // reads every kMinimizeCheckStepMs up to kMinimizeCheckBoundMs.
  bool minimizeWindow(std::int32_t pid, std::uint32_t windowId, MinimizeDone done = {}) override;
  static constexpr int kMinimizeCheckStepMs = 40;
  static constexpr int kMinimizeCheckBoundMs = 600;

  // ---- for tests and diagnostics ----
  void drainWorker();                               // waits for queued cache work
  std::vector<ManagedWindow> cachedWindows() const;  // a copy of the cache
  std::optional<RememberedWindowMeta> rememberedMeta(WindowKey key) const;
  std::uint64_t focusGeneration() const;

 private:
  struct FocusRequest {
    std::uint64_t generation = 0;
    std::int32_t pid = 0;
    std::uint32_t window = 0;
    bool reopened = false;
    std::string appId, appName;  // of a started application, to find its window by
  };

  bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }
  // Any thread: fn runs on the main thread while the engine lives.
  void postToMain(std::function<void()> fn) { toMain_(std::move(fn)); }
  void runOnMain(const std::function<void()>& fn);
  std::uint32_t userTime() const { return config_.userTime ? config_.userTime() : 0; }
  std::optional<std::uint64_t> startTime(std::int32_t pid) const;

  void handleEvent(const platform::WindowServerEvent& e);
  void noteActivated(std::int32_t pid, std::uint32_t window);
  void clientAdded(std::uint32_t window, std::int32_t pid);
  void clientRemoved(std::uint32_t window);
  void appTerminated(std::int32_t pid);
  template <class Fn>
  std::optional<ManagedWindow> patchCached(std::uint32_t window, Fn fn);
  template <class Fn>
  void patchAll(Fn fn);
  // Under cacheMutex_: fn edits a copy of the cache, stored when fn returns true.
  template <class Fn>
  bool editCacheLocked(Fn fn);

  void focusOwnWindow(std::uint32_t window);
  bool frontStep(std::int32_t pid, std::uint32_t window, std::uint32_t desktop, std::uint32_t currentDesktop);
  void performFocus(const std::shared_ptr<FocusRequest>& req, bool last);
  void confirmFront(const std::shared_ptr<FocusRequest>& req);
  void reopen(const std::shared_ptr<FocusRequest>& req);
  bool startAgain(const std::shared_ptr<FocusRequest>& req);
  void checkStarted(const std::shared_ptr<FocusRequest>& req);
  std::vector<std::uint32_t> windowsOfApp(std::int32_t pid) const;
  // A minimise or restore whose outcome is awaited (main thread).
  struct MinimizeCheck {
    std::uint32_t window = 0;
    bool wasMinimized = false;
    platform::Millis until = 0;
    MinimizeDone done;
    std::unique_ptr<platform::Timer> timer;
  };
  void watchMinimize(std::uint32_t window, bool wasMinimized, MinimizeDone done);
  void checkMinimize(MinimizeCheck& check);

  platform::WindowServer& server_;
  platform::MainDispatcher& dispatcher_;
  std::unique_ptr<OwnWindows> ownHolder_;
  OwnWindows& own_;
  platform::Logger log_;
  WindowEngineConfig config_;
  const std::int32_t selfPid_;
  const std::thread::id mainThread_;
  std::atomic<bool> closing_{false};
  // Made on the main thread once, so that workers never touch the lifetime.
  std::function<void(std::function<void()>)> toMain_;

  // Guarded by mruMutex_.
  mutable std::mutex mruMutex_;
  std::vector<WindowKey> mruOrder_;
  std::optional<WindowKey> currentActive_;
  WindowKey lastActive_;  // the active window as last reported, with its pid
  std::uint64_t focusGeneration_ = 0;

  // Guarded by cacheMutex_.
  mutable std::mutex cacheMutex_;
  // Copy-on-write: a listing takes the current list without copying it.
  std::shared_ptr<const std::vector<ManagedWindow>> cached_ = std::make_shared<std::vector<ManagedWindow>>();
  RememberedMap remembered_;
  KnownApps knownApps_;
  bool cacheBuiltOnce_ = false;
  platform::Millis lastCacheRefreshAt_ = 0;

  // Main thread.
  std::optional<ExternalApp> lastExternalApp_;
  std::unique_ptr<TilingDesktop> tilingDesktop_;
  std::unique_ptr<WindowTiler> tiler_;
  int observerId_ = 0;
  std::unique_ptr<platform::Timer> refreshTimer_;
  std::array<std::unique_ptr<platform::Timer>, 3> focusTimers_;  // two follow-ups, then the confirmation
  // The window a focus request is bringing forward, until it is active or
  // the request's last check has passed: what the window manager activates
  // on the way (the last window it focused on the target's desktop) is not
  // the user's use.
  struct PendingFocus {
    std::uint32_t window = 0;
    platform::Millis until = 0;
  };
  std::optional<PendingFocus> pendingFocus_;
  std::vector<std::unique_ptr<MinimizeCheck>> minimizeChecks_;

  // Rebuilds and the reads that follow an activation, one at a time.
  std::unique_ptr<platform::WorkQueue> worker_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin::windows
