#pragma once
// Recorder doubles of every companion and part: each writes what it was
// asked into a shared call log, in the words the tests compare. Tests only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/platform/workspace.h"
#include "tessarin/shell/modules.h"
#include "tessarin/views/floating_toast.h"

namespace tessarin::testing {

using CallLog = std::vector<std::string>;

// ---- services

struct RecHotkeys final : HotkeyManager {
  RecHotkeys(CallLog* l, std::function<void()> trigger) : log(l), onTrigger(std::move(trigger)) {}
  void setOnSlotTriggered(std::function<void(GlobalHotkeySlot)> fn) override { onSlot = std::move(fn); }
  bool registerSlot(GlobalHotkeySlot slot, std::uint32_t k, std::uint32_t m) override {
    log->push_back(std::string("hotkeys.register(") + globalHotkeySlotName(slot) + "," + std::to_string(k) + "," +
                   std::to_string(m) + ")");
    for (auto& t : taken)
      if (t.first == k && t.second == m) return false;
    bindings[static_cast<std::uint32_t>(slot) + 1] = {k, m};
    return true;
  }
  std::map<std::string, bool> applyScopeBindings(const std::vector<HotkeyBindingRecord>& b) override {
    log->push_back("hotkeys.applyScopeBindings(" + std::to_string(b.size()) + ")");
    return {};
  }
  void unregister(GlobalHotkeySlot) override {}
  void unregisterAll() override { log->push_back("hotkeys.unregisterAll"); }
  std::uint32_t currentKeyCode() const override { return current.first; }
  std::uint32_t currentModifiers() const override { return current.second; }
  void setCurrentHotkey(std::uint32_t k, std::uint32_t m) override { current = {k, m}; }
  Bindings registeredBindings() const override { return bindings; }
  std::map<GlobalHotkeySlot, bool> slotConflicts() const override { return {}; }
  bool triggerBinding(std::uint32_t k, std::uint32_t m) override {
    log->push_back("hotkeys.trigger(" + std::to_string(k) + "," + std::to_string(m) + ")");
    for (const auto& [id, keys] : bindings)
      if (keys == std::pair{k, m}) {
        if (id == 1 && onTrigger) onTrigger();
        else if (id != 1 && onSlot) onSlot(static_cast<GlobalHotkeySlot>(id - 1));
        return true;
      }
    return false;
  }
  CallLog* log;
  std::function<void()> onTrigger;
  std::function<void(GlobalHotkeySlot)> onSlot;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
  Bindings bindings;
  std::pair<std::uint32_t, std::uint32_t> current{49, 2048};
};

struct RecClipboard final : ClipboardMonitor {
  explicit RecClipboard(CallLog* l) : log(l) {}
  void setCaptureHandlers(TextCaptured t, ImageCaptured i) override {
    onText = std::move(t);
    onImage = std::move(i);
  }
  void applyPreferences(const UserPreferences& p) override {
    log->push_back(std::string("clipboard.configure(") + (p.clipboardEnabled ? "1" : "0") + "," +
                   std::to_string(p.clipboardExcludedApps.size()) + ")");
  }
  void markOwnWrite(std::uint64_t count) override { ownWrites.push_back(count); }
  CallLog* log;
  TextCaptured onText;
  ImageCaptured onImage;
  std::vector<std::uint64_t> ownWrites;
};

struct RecMouse final : MouseScrollController {
  explicit RecMouse(CallLog* l) : log(l) {}
  void applyPreferences(const UserPreferences&) override {}
  void stop(bool wait) override { log->push_back(std::string("mouse.stop(") + (wait ? "wait" : "nowait") + ")"); }
  bool tapInstalled() const override { return installed; }
  MouseScrollStatus status() const override { return found; }
  CallLog* log;
  bool installed = false;
  MouseScrollStatus found;  // what the last apply could not do
};

struct RecSnippets final : SnippetAutoExpander {
  explicit RecSnippets(CallLog* l) : log(l) {}
  void setHandlers(ExpandTemplate, std::function<void()>, std::function<void(const std::string&)>) override {}
  void configure(bool, const std::vector<SnippetRecord>&, const std::vector<std::string>&) override {}
  void stop() override { log->push_back("snippets.stop"); }
  bool isActive() const override { return false; }
  CallLog* log;
};

// Scanners that keep their completions until the test finishes them.
struct RecWorkspaceScanner final : WorkspaceScanner {
  void scan(std::function<void(std::vector<WorkspaceRecord>)> done) override { pending.push_back(std::move(done)); }
  std::vector<std::function<void(std::vector<WorkspaceRecord>)>> pending;
};
struct RecBrowserScanner final : BrowserScanner {
  explicit RecBrowserScanner(CallLog* l) : log(l) {}
  void scan(bool includeSafari, std::function<void(std::vector<BrowserEntryRecord>)> done) override {
    log->push_back(std::string("scan(") + (includeSafari ? "safari" : "no-safari") + ")");
    bookmarks = std::move(done);
  }
  void scanOpenTabs(std::vector<BrowserEntryRecord> b, std::function<void(std::vector<BrowserEntryRecord>)> done) override {
    log->push_back("scanOpenTabs(" + std::to_string(b.size()) + ")");
    tabs = std::move(done);
  }
  std::optional<std::string> tabOwner(const std::string& url) const override {
    auto it = owners.find(url);
    if (it == owners.end()) return std::nullopt;
    return it->second;
  }
  CallLog* log;
  std::function<void(std::vector<BrowserEntryRecord>)> bookmarks, tabs;
  std::map<std::string, std::string> owners;  // open tab's address -> browser's desktop id
};

// ---- windows

struct RecWindows final : WindowControlEngine {
  explicit RecWindows(CallLog* l) : log(l) {}
  std::vector<ManagedWindow> listWindows(std::optional<std::int32_t> pid, bool minimized, bool currentSpace) override {
    log->push_back("windows.list(" + (pid ? std::to_string(*pid) : std::string("all")) + "," +
                   (minimized ? "minimised" : "shown") + "," + (currentSpace ? "this desktop" : "every desktop") + ")");
    return windows;
  }
  void focusWindow(std::int32_t pid, std::uint32_t n, bool crossSpace, bool minimized) override {
    log->push_back("windows.focus(" + std::to_string(pid) + ":" + std::to_string(n) + (crossSpace ? ",cross" : "") +
                   (minimized ? ",minimised" : "") + ")");
  }
  bool minimizeWindow(std::int32_t pid, std::uint32_t n, MinimizeDone done = {}) override {
    log->push_back("windows.minimize(" + std::to_string(pid) + ":" + std::to_string(n) + ")");
    if (done) minimized.push_back(std::move(done));
    return true;
  }
  bool closeWindow(std::int32_t pid, std::uint32_t n) override {
    log->push_back("windows.close(" + std::to_string(pid) + ":" + std::to_string(n) + ")");
    return true;
  }
  std::optional<ExternalApp> lastExternalApp() const override { return std::nullopt; }
  void observeRunningApps() override { log->push_back("windows.observeRunningApps"); }
  void scheduleCacheRefresh(int ms) override { log->push_back("windows.refresh(" + std::to_string(ms) + ")"); }
  void refreshCacheAsync(std::function<void()> completion) override {
    log->push_back("windows.refreshNow");
    if (completion) completion();
  }
  CallLog* log;
  std::vector<ManagedWindow> windows;
  std::vector<MinimizeDone> minimized;  // requests sent, their state not yet read back
};

struct RecTap final : WindowSwitcherHotkeyTap {
  explicit RecTap(CallLog* l) : log(l) {}
  void setLauncherKeys(std::uint32_t k, std::uint32_t m, KeyPairs passthrough) override {
    launcherKeyCode = k;
    launcherModifiers = m;
    passthroughHotkeys = std::move(passthrough);
  }
  void configure(bool, bool) override { log->push_back("tap.configure"); }
  void uninstall() override { log->push_back("tap.uninstall"); }
  bool isInstalled() const override { return installed; }
  CallLog* log;
  bool installed = false;
  std::uint32_t launcherKeyCode = 49;
  std::uint32_t launcherModifiers = 2048;
  KeyPairs passthroughHotkeys;
};

// Keeps what a manager would: the plans it was given, its hot keys and tap.
struct RecTiling final : WindowTilingManager {
  explicit RecTiling(CallLog* l) : log(l) {}
  void apply(const TilingPlan& p) override {
    plans.push_back(p);
    if (p.hotkeys == TilingPlan::Hotkeys::reregister) {
      ++registrations;
      registered = true;
      applied = p.specs;
    } else if (p.hotkeys == TilingPlan::Hotkeys::unregister) {
      registered = false;
      applied.clear();
    }
    dragTap = p.wantDragTap;
  }
  bool hotkeysRegistered() const override { return registered; }
  std::vector<TilingShortcutSpec> appliedSpecs() const override { return applied; }
  bool dragTapInstalled() const override { return dragTap; }
  std::vector<std::string> conflictedCmdIds() const override { return conflicted; }
  // The keys held elsewhere are let go when `heldElsewhere` is false.
  bool retryConflictedHotkeys() override {
    ++retries;
    if (heldElsewhere || conflicted.empty()) return false;
    conflicted.clear();
    return true;
  }
  void unregisterHotkeys() override { log->push_back("tiling.unregisterHotkeys"); }
  void removeDragTap() override { log->push_back("tiling.removeDragTap"); }
  CallLog* log;
  std::vector<TilingPlan> plans;
  std::vector<std::string> conflicted;  // keys held elsewhere
  bool heldElsewhere = true;
  int retries = 0;
  int registrations = 0;
  bool registered = false;
  bool dragTap = false;
  std::vector<TilingShortcutSpec> applied;
};

struct RecSwitcher final : WindowSwitcher {
  explicit RecSwitcher(CallLog* l) : log(l) {}
  void setupWindowSwitcher() override { log->push_back("setupWindowSwitcher"); }
  void applyPreferences(const UserPreferences&) override { log->push_back("applyWindowSwitcherSettings"); }
  void endSession() override { log->push_back("endSwitcherSession"); }
  CallLog* log;
};

// ---- the shell's parts

struct RecUpdates final : UpdateService {
  explicit RecUpdates(CallLog* l) : log(l) {}
  void applyPreferences(const UserPreferences& p) override {
    log->push_back(std::string("updates.configure(") + (p.autoCheckUpdates ? "1" : "0") + ")");
  }
  void checkForUpdatesInteractively() override { log->push_back("updates.checkInteractively"); }
  CallLog* log;
};

struct RecLauncher final : LauncherPart {
  explicit RecLauncher(CallLog* l) : log(l) {}
  // Not logged: the settings a part was given are kept for the test to read.
  void applyPreferences(const UserPreferences& p) override { prefs = p; }
  void start() override { log->push_back("start"); }
  // Results reach the launcher from the engine's events, as the real one listens.
  void listen(EngineEvents& events) {
    results = events.listenToResults(
        [this](const SearchResultBatch& b) { log->push_back("onResults(" + std::to_string(b.queryId) + ")"); });
  }
  void showPanel() override {
    log->push_back("showPanel");
    visible = true;
  }
  void hidePanel() override {
    log->push_back("hidePanel");
    visible = false;
  }
  bool isPanelVisible() const override { return visible; }
  void toggleScopePanel(SearchScope s) override { log->push_back("toggleScopePanel(" + std::to_string(int(s)) + ")"); }
  void openScope(SearchScope s) override { log->push_back("openScope(" + std::to_string(int(s)) + ")"); }
  void resetPanelLayout() override { log->push_back("resetPanelLayout"); }
  bool isDiagnosticsBarOn() const override { return diagnostics; }
  void setDiagnosticsBarOn(bool on) override {
    log->push_back(std::string("setDiagnosticsBarOn(") + (on ? "1" : "0") + ")");
    diagnostics = on;
  }
  // As the launcher does: the footer while shown, else the shell's toast.
  void tell(const std::string& t, bool warning) override {
    if (visible) log->push_back("footer(" + t + ")");
    else if (requests) warning ? requests->warn(t) : requests->toast(t);
  }
  void showFooterNotice(const std::string& t) override { log->push_back("showFooterNotice(" + t + ")"); }
  void requeryScope(SearchScope s) override { log->push_back("requeryScope(" + std::to_string(int(s)) + ")"); }
  void indexStateChanged(const IndexState& s) override {
    log->push_back("indexStateChanged");
    index = s;
  }
  CallLog* log;
  ShellRequests* requests = nullptr;  // where a message goes while hidden
  EngineEvents::Subscription results;
  bool visible = false;
  bool diagnostics = false;
  std::optional<UserPreferences> prefs;
  IndexState index;
};

struct RecMenu final : StatusMenuPart {
  explicit RecMenu(CallLog* l) : log(l) {}
  void setupStatusMenu() override { log->push_back("setupStatusMenu"); }
  void refreshStatusItem() override { log->push_back("refreshStatusItem"); }
  void refreshClipboardMenuItem() override { log->push_back("refreshClipboardMenuItem"); }
  void refreshSwitcherMenu() override { log->push_back("refreshSwitcherMenu"); }
  void refreshMouseMenu() override { log->push_back("refreshMouseMenu"); }
  void refreshIndexMenu() override { log->push_back("refreshIndexMenu"); }
  void refreshDiagnosticsMenuItems() override { log->push_back("refreshDiagnosticsMenuItems"); }
  CallLog* log;
};

struct RecSettings final : SettingsPart {
  explicit RecSettings(CallLog* l) : log(l) {}
  void setupSnippetAutoExpander() override { log->push_back("setupSnippetAutoExpander"); }
  void applyMouseScrollSettings(const UserPreferences&) override { log->push_back("applyMouseScrollSettings"); }
  void applySnippetAutoExpandSettings(const UserPreferences&) override {
    log->push_back("applySnippetAutoExpandSettings");
  }
  void openPreferences(int page) override { log->push_back("openPreferences(" + std::to_string(page) + ")"); }
  void reloadPreferencesIfVisible() override {}
  CallLog* log;
};

struct RecSources final : SourcesPart {
  explicit RecSources(CallLog* l) : log(l) {}
  void rescanSources() override { log->push_back("rescanSources"); }
  void workspaceAppsChanged() override { log->push_back("workspaceAppsChanged"); }
  void refreshBrowserEntries(std::function<void()>) override { log->push_back("refreshBrowserEntries"); }
  void refreshWorkspaces(std::function<void()>) override { log->push_back("refreshWorkspaces"); }
  CallLog* log;
};

struct RecOnboarding final : OnboardingPart {
  explicit RecOnboarding(CallLog* l) : log(l) {}
  void runOnboarding(std::uint32_t step) override { log->push_back("runOnboarding(" + std::to_string(step) + ")"); }
  CallLog* log;
};

struct RecRelaunchCheck final : RelaunchCheckPart {
  RecRelaunchCheck(CallLog* l, bool r) : log(l), result(r) {}
  bool relaunchStarted() override {
    log->push_back("relaunchStarted");
    return result;
  }
  CallLog* log;
  bool result;
};

struct RecPreferencesWindow final : PreferencesWindowHost {
  RecPreferencesWindow(CallLog* l, SettingsStore& s, PreferencesCallbacks c)
      : log(l), settings(s), callbacks(std::move(c)) {}
  // Saves `prefs` as the window does: into the running settings, every section applied.
  bool save(const UserPreferences& prefs) {
    if (!settings.editable()) return false;
    *settings.editable() = prefs;
    return settings.commit(SettingsSections::all());
  }
  void reloadAll() override { log->push_back("preferences.reloadAll"); }
  void selectPage(int p) override {
    log->push_back("preferences.selectPage(" + std::to_string(p) + ")");
    page = p;
  }
  void present() override {
    log->push_back("preferences.present");
    visible = true;
  }
  bool isVisible() const override { return visible; }
  CallLog* log;
  SettingsStore& settings;
  PreferencesCallbacks callbacks;
  int page = 0;
  bool visible = false;
};

// Messages shown to the user, in order.
struct RecToast final : Toast {
  void show(const std::string& text, const std::string& symbol, double) override {
    shown.push_back({text, symbol});
  }
  std::vector<std::pair<std::string, std::string>> shown;
};

struct RecUrls final : UrlSchemePart {
  explicit RecUrls(CallLog* l) : log(l) {}
  void openUrl(const std::string& u) override { log->push_back("openUrl(" + u + ")"); }
  CallLog* log;
};

// ---- platform

struct RecWorkspace final : platform::Workspace {
  explicit RecWorkspace(CallLog* l) : log(l) {}
  bool isAvailable() const override { return true; }
  std::vector<platform::RunningApplication> runningApplications() const override { return {}; }
  int observeLaunchesAndTerminations(std::function<void()> fn) override {
    log->push_back("workspace.observeLaunchesAndTerminations");
    observer = std::move(fn);
    return 1;
  }
  void removeObserver(int) override { observer = nullptr; }
  // Opens nothing unless `openerRuns`: then the opener starts and runs
  // until endOpeners.
  bool openUrl(const std::string& u, platform::OpenDone done) override { return start("openUrl", u, done); }
  bool openPath(const std::string& p, platform::OpenDone done) override { return start("openPath", p, done); }
  bool revealPath(const std::string& p, platform::OpenDone done) override { return start("revealPath", p, done); }
  void endOpeners(platform::OpenOutcome outcome) {
    auto running = std::move(openers);
    openers.clear();
    for (auto& done : running)
      if (done) done(outcome);
  }
  CallLog* log;
  std::function<void()> observer;
  bool openerRuns = false;
  std::vector<platform::OpenDone> openers;  // started, not yet ended

 private:
  bool start(const char* what, const std::string& target, platform::OpenDone& done) {
    if (!openerRuns) return false;
    log->push_back(std::string("workspace.") + what + "(" + target + ")");
    openers.push_back(std::move(done));
    return true;
  }
};

}  // namespace tessarin::testing
