#pragma once
// The launcher panel on its own, as the program makes it, with fake desktop
// facilities, a scripted engine, a fake host standing in for the rest of the
// program and a recorder of what the launcher asks of it. Used by the tests
// and by the screenshot tool; no test framework here.
#include <QApplication>
#include <QKeyEvent>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kv/testing/temp_dir.h"
#include "launcher_test_kit.h"
#include "tessarin/base/engine_events.h"
#include "tessarin/base/l10n.h"
#include "tessarin/base/launcher_part.h"
#include "tessarin/base/shell_requests.h"
#include "tessarin/engine_accessor.h"
#include "tessarin/launcher/launcher_controller.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin::testing {

// The rest of the program as the launcher sees it: the settings it was
// started with, an index state a test sets, and a log of what was asked.
struct FakeLauncherHost final : LauncherHost {
  const UserPreferences* preferences() const override { return prefs ? &*prefs : nullptr; }
  void savePanelLayout(std::uint32_t panelWidth, std::uint32_t panelMaxRows) override {
    if (prefs) {
      prefs->panelWidth = panelWidth;
      prefs->panelMaxRows = panelMaxRows;
    }
    log.push_back("savePanelLayout(" + std::to_string(panelWidth) + "," + std::to_string(panelMaxRows) + ")");
  }
  const IndexState& indexState() const override { return index; }
  void setFoldersReadable(bool granted) override { foldersReadable = granted; }
  void rearmCompanions() override { ++rearms; }
  void panelDidHide() override { ++hides; }
  std::uint32_t lastHotkeyTime() const override { return hotkeyTime; }
  void refreshBrowserEntries(std::function<void()> synced) override {
    log.push_back("refreshBrowserEntries");
    if (synced) synced();
  }
  void refreshWorkspaces(std::function<void()> synced) override {
    log.push_back("refreshWorkspaces");
    if (synced) synced();
  }
  void openPreferences() override { log.push_back("openPreferences"); }
  void openFileSearchPreferences() override { log.push_back("openFileSearchPreferences"); }
  void refreshWindows(std::function<void()> synced) override {
    log.push_back("refreshWindows");
    if (synced) synced();
  }
  std::optional<std::string> browserTabOwner(const std::string& url) const override {
    auto it = tabOwners.find(url);
    if (it == tabOwners.end()) return std::nullopt;
    return it->second;
  }
  std::optional<UserPreferences> prefs;
  IndexState index;
  std::optional<bool> foldersReadable;
  int rearms = 0;
  int hides = 0;  // the shell told of each hiding (it tries held hot keys again)
  std::uint32_t hotkeyTime = 0;
  std::map<std::string, std::string> tabOwners;  // address -> browser's desktop id
  std::vector<std::string> log;
};

// What the launcher asks of the program, in the order asked.
struct RecordingShellRequests final : ShellRequests {
  void toast(const std::string& t) override {
    toasts.push_back(t);
    log.push_back("toast(" + t + ")");
  }
  void warn(const std::string& t) override {
    toasts.push_back(t);
    log.push_back("warn(" + t + ")");
  }
  void reloadApps() override { log.push_back("reloadApps"); }
  void reindexFiles() override { log.push_back("reindexFiles"); }
  void resetFrecency() override {
    ++resets;
    log.push_back("resetFrecency");
  }
  void clearClipboard(std::function<void()> applied) override {
    log.push_back("clearClipboard");
    clipboardApplied = std::move(applied);
  }
  void pinClipboard(const std::string& id, std::function<void()> applied) override {
    log.push_back("pinClipboard(" + id + ")");
    clipboardApplied = std::move(applied);
  }
  void deleteClipboard(const std::string& id, std::function<void()> applied) override {
    log.push_back("deleteClipboard(" + id + ")");
    clipboardApplied = std::move(applied);
  }
  void windowCommand(const std::string& id, OutcomeReport report) override {
    log.push_back("windowCommand(" + id + ")");
    reported = std::move(report);
    if (onWindowRequest) onWindowRequest();
  }
  void focusWindow(std::int32_t p, std::uint32_t w) override {
    log.push_back("focusWindow(" + std::to_string(p) + ":" + std::to_string(w) + ")");
  }
  void minimizeWindow(std::int32_t p, std::uint32_t w, OutcomeReport report) override {
    reported = std::move(report);
    minimized.push_back(std::to_string(p) + ":" + std::to_string(w));
    log.push_back("minimizeWindow(" + minimized.back() + ")");
    if (onWindowRequest) onWindowRequest();
  }
  void closeWindow(std::int32_t p, std::uint32_t w) override {
    log.push_back("closeWindow(" + std::to_string(p) + ":" + std::to_string(w) + ")");
    if (onWindowRequest) onWindowRequest();
  }
  void toggleMouseReverse(OutcomeReport report) override {
    log.push_back("toggleMouseReverse");
    reported = std::move(report);
  }
  void toggleMouseSmooth(OutcomeReport report) override {
    log.push_back("toggleMouseSmooth");
    reported = std::move(report);
  }
  void applyWindowLayout(const std::string& id) override {
    log.push_back("applyWindowLayout(" + id + ")");
    if (onWindowRequest) onWindowRequest();
  }
  void captureWindowLayout() override {
    log.push_back("captureWindowLayout");
    if (onWindowRequest) onWindowRequest();
  }
  void exportDiagnostics() override {
    log.push_back("exportDiagnostics");
    if (onWindowRequest) onWindowRequest();
  }
  void pasteboardWrittenBySelf() override { ++ownWrites; }
  int resets = 0;
  int ownWrites = 0;
  OutcomeReport reported;  // where the latest request's outcome goes
  std::function<void()> clipboardApplied;  // the latest clipboard change's answer
  std::function<void()> onWindowRequest;   // runs as each window request (or the export) arrives
  std::vector<std::string> minimized;  // "pid:window"
  std::vector<std::string> toasts;     // toasts and warnings, in order
  std::vector<std::string> log;
};

// The launcher made directly; make() starts it with the engine's settings.
struct LauncherHarness {
  explicit LauncherHarness(std::string language = "en") : l10n([] { return std::vector<std::string>{"en-US"}; }) {
    launcherApp();
    fp.platform.paths.home = dir.path();
    engine = std::make_shared<ScriptedEngine>();
    engine->prefs.appLanguage = std::move(language);
  }

  // `with` stands in for the scripted engine when a test brings its own.
  LauncherController& make(std::shared_ptr<SearchEngineProtocol> with = nullptr) {
    std::shared_ptr<SearchEngineProtocol> used = with ? std::move(with) : engine;
    // The settings as start-up reads them: language first, then the panel's
    // measures and the theme, then one start.
    const UserPreferences prefs = used->getUserConfig();
    host.prefs = prefs;
    l10n.apply(prefs.appLanguage);
    owned = makeLauncherController(LauncherDeps{.platform = fp.platform,
                                                .l10n = l10n,
                                                .theme = theme,
                                                .logger = platform::Logger("com.tessarin.app", "ui"),
                                                .engine = EngineAccessor::of(used),
                                                .host = host,
                                                .requests = requests,
                                                .events = engineEvents});
    controller = static_cast<LauncherController*>(owned.get());
    controller->applyPreferences(prefs);
    theme.apply(prefs);
    controller->start();
    return *controller;
  }

  // Types text into the search field key by key, as a user would.
  void type(const QString& text) { typeInto(controller->views().searchField(), text); }
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    pressKey(controller->views().searchField(), k, mods, text);
  }

  // Answers the newest query as the engine's events would, on the main thread.
  void answer(std::vector<SearchHit> hits, std::uint64_t queryId = 0, std::uint32_t elapsedUs = 850) {
    const auto id = queryId ? queryId : controller->query().queryId();
    const auto n = static_cast<std::uint32_t>(hits.size());
    engineEvents.publishResults(
        SearchResultBatch(id, controller->query().scope(), std::move(hits), n, elapsedUs, true));
    fp.dispatcher->runPending();
  }

  kv::test_support::TempDir dir{"kv-launcher"};
  platform::FakePlatform fp;
  L10n l10n;
  ThemeManager theme;
  std::shared_ptr<ScriptedEngine> engine;
  FakeLauncherHost host;
  RecordingShellRequests requests;
  EngineEvents engineEvents;
  EngineEvents* events = &engineEvents;  // where the engine's results are published
  std::unique_ptr<LauncherPart> owned;
  LauncherController* controller = nullptr;
};

}  // namespace tessarin::testing
