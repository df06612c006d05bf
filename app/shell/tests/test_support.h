#pragma once
// Shared pieces of the shell tests: a temporary folder, the application
// object, and a delegate wired to fakes that record every call in order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "kv/testing/temp_dir.h"
#include "tessarin/shell/app_delegate.h"
#include "tessarin/shell/l10n.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin::testing {

using kv::test_support::TempDir;

inline QApplication& qtApp() {
  static int argc = 1;
  static char name[] = "kv_app_shell_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

using CallLog = std::vector<std::string>;

struct RecTap final : WindowSwitcherHotkeyTap {
  explicit RecTap(CallLog* l) : log(l) {}
  void configure(bool, bool) override { log->push_back("tap.configure"); }
  void uninstall() override { log->push_back("tap.uninstall"); }
  bool isInstalled() const override { return false; }
  CallLog* log;
};
struct RecTiling final : WindowTilingManager {
  explicit RecTiling(CallLog* l) : log(l) {}
  void unregisterHotkeys() override { log->push_back("tiling.unregisterHotkeys"); }
  void removeDragTap() override { log->push_back("tiling.removeDragTap"); }
  CallLog* log;
};
struct RecMouse final : MouseScrollController {
  explicit RecMouse(CallLog* l) : log(l) {}
  void configure(bool, bool, bool, const std::string&, const std::vector<std::string>&) override {}
  void stop(bool wait) override { log->push_back(std::string("mouse.stop(") + (wait ? "wait" : "nowait") + ")"); }
  bool tapInstalled() const override { return false; }
  CallLog* log;
};
struct RecSnippets final : SnippetAutoExpander {
  explicit RecSnippets(CallLog* l) : log(l) {}
  void configure(bool, const std::vector<SnippetRecord>&, const std::vector<std::string>&) override {}
  void stop() override { log->push_back("snippets.stop"); }
  bool isActive() const override { return false; }
  CallLog* log;
};
struct RecUpdates final : UpdateService {
  explicit RecUpdates(CallLog* l) : log(l) {}
  void configure(bool autoCheck) override { log->push_back(std::string("updates.configure(") + (autoCheck ? "1" : "0") + ")"); }
  void checkForUpdatesInteractively() override {}
  CallLog* log;
};
struct RecClipboard final : ClipboardMonitor {
  explicit RecClipboard(CallLog* l) : log(l) {}
  void configure(bool enabled, const std::vector<std::string>& excluded) override {
    log->push_back(std::string("clipboard.configure(") + (enabled ? "1" : "0") + "," +
                   std::to_string(excluded.size()) + ")");
  }
  CallLog* log;
};
struct RecHotkeys final : HotkeyManager {
  RecHotkeys(CallLog* l, std::function<void()> trigger) : log(l), onTrigger(std::move(trigger)) {}
  bool registerSlot(GlobalHotkeySlot slot, std::uint32_t k, std::uint32_t m) override {
    log->push_back(std::string("hotkeys.register(") + globalHotkeySlotName(slot) + "," + std::to_string(k) + "," +
                   std::to_string(m) + ")");
    for (auto& t : taken)
      if (t.first == k && t.second == m) return false;
    registeredBindings[static_cast<std::uint32_t>(slot) + 1] = {k, m};
    return true;
  }
  std::map<std::string, bool> applyScopeBindings(const std::vector<HotkeyBindingRecord>& b) override {
    log->push_back("hotkeys.applyScopeBindings(" + std::to_string(b.size()) + ")");
    return {};
  }
  void unregister(GlobalHotkeySlot) override {}
  void unregisterAll() override { log->push_back("hotkeys.unregisterAll"); }
  CallLog* log;
  std::function<void()> onTrigger;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> taken;
};

struct RecLauncher final : LauncherPart {
  explicit RecLauncher(CallLog* l) : log(l) {}
  void loadScreenPositions() override { log->push_back("loadScreenPositions"); }
  void buildPanel() override { log->push_back("buildPanel"); }
  void setupActionExecutor() override { log->push_back("setupActionExecutor"); }
  void showPanel(bool keep) override {
    log->push_back(std::string("showPanel(") + (keep ? "keep" : "fresh") + ")");
    visible = true;
  }
  void hidePanel() override {
    log->push_back("hidePanel");
    visible = false;
  }
  bool isPanelVisible() const override { return visible; }
  void toggleScopePanel(SearchScope s) override { log->push_back("toggleScopePanel(" + std::to_string(int(s)) + ")"); }
  void showFooterNotice(const std::string& text) override { log->push_back("showFooterNotice(" + text + ")"); }
  void onResults(const SearchResultBatch& b) override { log->push_back("onResults(" + std::to_string(b.queryId) + ")"); }
  void onIndexStatus(const IndexStatus&) override { log->push_back("onIndexStatus"); }
  CallLog* log;
  bool visible = false;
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
  void applyMouseScrollSettings() override { log->push_back("applyMouseScrollSettings"); }
  void applySnippetAutoExpandSettings() override { log->push_back("applySnippetAutoExpandSettings"); }
  CallLog* log;
};
struct RecSwitcher final : WindowSwitcherPart {
  explicit RecSwitcher(CallLog* l) : log(l) {}
  void setupWindowSwitcher() override { log->push_back("setupWindowSwitcher"); }
  void applyWindowSwitcherSettings() override { log->push_back("applyWindowSwitcherSettings"); }
  CallLog* log;
};
struct RecSources final : SourcesPart {
  explicit RecSources(CallLog* l) : log(l) {}
  void rescanSources() override { log->push_back("rescanSources"); }
  void workspaceAppsChanged() override { log->push_back("workspaceAppsChanged"); }
  CallLog* log;
};
struct RecOnboarding final : OnboardingPart {
  explicit RecOnboarding(CallLog* l) : log(l) {}
  void runOnboarding(std::uint32_t step) override { log->push_back("runOnboarding(" + std::to_string(step) + ")"); }
  CallLog* log;
};
struct RecMoveOffer final : MoveOfferPart {
  RecMoveOffer(CallLog* l, bool r) : log(l), result(r) {}
  bool offerMoveToApplicationsIfNeeded() override {
    log->push_back("offerMoveToApplicationsIfNeeded");
    return result;
  }
  CallLog* log;
  bool result;
};
struct RecUrls final : UrlSchemePart {
  explicit RecUrls(CallLog* l) : log(l) {}
  void openUrl(const std::string& u) override { log->push_back("openUrl(" + u + ")"); }
  CallLog* log;
};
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
  bool openUrl(const std::string&) override { return false; }
  bool openPath(const std::string&) override { return false; }
  bool revealPath(const std::string&) override { return false; }
  CallLog* log;
  std::function<void()> observer;
};

// A delegate over recording fakes. Set the knobs, then call make().
struct Harness {
  Harness() : l10n([this] { return systemLanguages; }) {
    qtApp();
    fp.platform.paths.home = data.path();
    auto ws = std::make_unique<RecWorkspace>(&calls);
    workspace = ws.get();
    fp.platform.workspace = std::move(ws);
    fp.workspace = nullptr;
    QObject::connect(&theme, &ThemeManager::themeDidChange, [this] { calls.push_back("theme.apply"); });
  }

  std::unique_ptr<AppDelegate> make() {
    AppDelegateEnvironment env;
    env.platform = &fp.platform;
    env.l10n = &l10n;
    env.theme = &theme;
    env.instanceChannel = &channel;
    env.dataBase = data.path();
    env.launchedAsLoginItem = loginItem;
    env.engineFactory = [this](const EngineConfig& c, std::shared_ptr<SearchCallback> cb)
        -> std::shared_ptr<SearchEngineProtocol> {
      calls.push_back("createEngine(locale=" + c.locale + ")");
      engineConfigDir = c.dataDir;
      callback = cb;
      if (engineError) throw FfiEngineError(FfiEngineError::Message{*engineError});
      engine = std::make_shared<FakeEngine>([this](const std::string& s) { calls.push_back(s); });
      engine->prefs = prefs;
      engine->fda = fda;
      return engine;
    };
    env.showCriticalAlert = [this](const AlertSpec& a) {
      calls.push_back("alert");
      alert = a;
    };
    env.terminate = [this](int code) {
      calls.push_back("terminate(" + std::to_string(code) + ")");
    };
    env.setAccessoryActivationPolicy = [this] { calls.push_back("setAccessoryActivationPolicy"); };
    env.setApplicationIcon = [this](const QIcon&) { calls.push_back("setApplicationIcon"); };
    env.installSignalSource = [this](int sig, std::function<void()> handler) {
      calls.push_back("installSignalSource(" + std::to_string(sig) + ")");
      signalHandlers[sig] = std::move(handler);
      return std::unique_ptr<platform::SignalSource>(new platform::SignalSource());
    };
    env.systemLog = [this](const std::string& m) { systemLog.push_back(m); };
    CallLog* log = &calls;
    auto& c = env.companions;
    c.updateService = [log] { log->push_back("create updateService"); return std::make_unique<RecUpdates>(log); };
    c.clipboardMonitor = [log] {
      log->push_back("create clipboardMonitor");
      return std::make_unique<RecClipboard>(log);
    };
    c.windowSwitcherTap = [log] { log->push_back("create windowSwitcherTap"); return std::make_unique<RecTap>(log); };
    c.windowTilingManager = [log](WindowControlEngine&) {
      log->push_back("create windowTilingManager");
      return std::make_unique<RecTiling>(log);
    };
    c.mouseScrollController = [log] {
      log->push_back("create mouseScrollController");
      return std::make_unique<RecMouse>(log);
    };
    c.snippetAutoExpander = [log] {
      log->push_back("create snippetAutoExpander");
      return std::make_unique<RecSnippets>(log);
    };
    c.hotkeyManager = [this, log](std::function<void()> trigger) {
      log->push_back("create hotkeyManager");
      auto h = std::make_unique<RecHotkeys>(log, std::move(trigger));
      h->taken = takenHotkeys;
      hotkeys = h.get();
      return h;
    };
    auto& p = env.parts;
    p.launcher = [this, log](AppDelegate&) {
      auto l = std::make_unique<RecLauncher>(log);
      launcher = l.get();
      return l;
    };
    p.statusMenu = [log](AppDelegate&) { return std::make_unique<RecMenu>(log); };
    p.settings = [log](AppDelegate&) { return std::make_unique<RecSettings>(log); };
    p.windowSwitcher = [log](AppDelegate&) { return std::make_unique<RecSwitcher>(log); };
    p.sources = [log](AppDelegate&) { return std::make_unique<RecSources>(log); };
    p.onboarding = [log](AppDelegate&) { return std::make_unique<RecOnboarding>(log); };
    p.moveOffer = [this, log](AppDelegate&) { return std::make_unique<RecMoveOffer>(log, moveOfferStarts); };
    p.urlScheme = [log](AppDelegate&) { return std::make_unique<RecUrls>(log); };
    if (useDefaultParts) p = ControllerPartFactories{};
    return std::make_unique<AppDelegate>(std::move(env));
  }

  // Calls recorded from the first one starting with `from`.
  CallLog callsFrom(const std::string& from) const {
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind(from, 0) == 0) return CallLog(calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end());
    return {};
  }

  TempDir data;
  platform::FakePlatform fp;
  CallLog calls;
  std::vector<std::string> systemLanguages{"en-US"};
  L10n l10n;
  ThemeManager theme;
  platform::FakeInstanceChannel channel;
  UserPreferences prefs = defaultTestPreferences();
  bool fda = true;
  bool loginItem = false;
  bool moveOfferStarts = false;
  bool useDefaultParts = false;
  std::optional<std::string> engineError;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> takenHotkeys;

  std::shared_ptr<FakeEngine> engine;
  std::shared_ptr<SearchCallback> callback;
  std::string engineConfigDir;
  std::optional<AlertSpec> alert;
  std::vector<std::string> systemLog;
  std::map<int, std::function<void()>> signalHandlers;
  RecLauncher* launcher = nullptr;
  RecHotkeys* hotkeys = nullptr;
  RecWorkspace* workspace = nullptr;
};

}  // namespace tessarin::testing
