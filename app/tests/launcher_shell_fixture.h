#pragma once
// A launcher panel under the real shell, with fake desktop facilities and a
// scripted engine that records every submitted query: for the tests of the
// shell's answers to what the launcher asks. No test framework here.
#include <stdlib.h>

#include <QApplication>
#include <QKeyEvent>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kv/testing/temp_dir.h"
#include "launcher_test_kit.h"
#include "tessarin/launcher/launcher_controller.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/shell/app_delegate.h"
#include "tessarin/base/l10n.h"
#include "tessarin/shell/testing/recorders.h"
#include "tessarin/testing/fake_engine.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin::testing {

// The real launcher as the program makes it, asking the program through `requests`.
inline LauncherFactory realLauncher(ShellRequests* requests = nullptr) {
  return [requests](const ModuleContext& c, LauncherHost& host, ShellRequests& shell) {
    return makeLauncherController(
        LauncherDeps{c.platform, c.l10n, c.theme, c.logger, c.engine, host, requests ? *requests : shell, c.events});
  };
}

// What the launcher asks of the program goes to the shell; the requests a
// test watches are counted on the way.
struct HarnessRequests final : ShellRequests {
  void toast(const std::string& t) override { shell->toast(t); }
  void warn(const std::string& t) override { shell->warn(t); }
  void reloadApps() override { shell->reloadApps(); }
  void reindexFiles() override { shell->reindexFiles(); }
  void resetFrecency() override { ++resets; }
  void clearClipboard(std::function<void()> applied) override { shell->clearClipboard(std::move(applied)); }
  void pinClipboard(const std::string& id, std::function<void()> applied) override {
    shell->pinClipboard(id, std::move(applied));
  }
  void deleteClipboard(const std::string& id, std::function<void()> applied) override {
    shell->deleteClipboard(id, std::move(applied));
  }
  void windowCommand(const std::string& id, OutcomeReport report) override {
    shell->windowCommand(id, std::move(report));
  }
  void focusWindow(std::int32_t p, std::uint32_t w) override { shell->focusWindow(p, w); }
  void minimizeWindow(std::int32_t p, std::uint32_t w, OutcomeReport report) override {
    minimized.push_back(std::to_string(p) + ":" + std::to_string(w));
    shell->minimizeWindow(p, w, std::move(report));
  }
  void closeWindow(std::int32_t p, std::uint32_t w) override { shell->closeWindow(p, w); }
  void toggleMouseReverse(OutcomeReport report) override { shell->toggleMouseReverse(std::move(report)); }
  void toggleMouseSmooth(OutcomeReport report) override { shell->toggleMouseSmooth(std::move(report)); }
  void applyWindowLayout(const std::string& id) override { shell->applyWindowLayout(id); }
  void captureWindowLayout() override { shell->captureWindowLayout(); }
  void exportDiagnostics() override { shell->exportDiagnostics(); }
  void pasteboardWrittenBySelf() override { shell->pasteboardWrittenBySelf(); }
  ShellRequests* shell = nullptr;
  int resets = 0;
  std::vector<std::string> minimized;  // "pid:window"
};

// The shell with the real launcher part; make() builds the panel.
struct LauncherHarness {
  explicit LauncherHarness(std::string language = "en") : l10n([] { return std::vector<std::string>{"en-US"}; }) {
    launcherApp();
    fp.platform.paths.home = dir.path();
    engine = std::make_shared<ScriptedEngine>();
    engine->prefs.appLanguage = std::move(language);
  }

  // The engine factory used; tests with the real engine replace it.
  EngineFactory engineFactory() {
    return [this](const EngineConfig&, std::shared_ptr<SearchCallback> cb) -> std::shared_ptr<SearchEngineProtocol> {
      callback = cb;
      return engine;
    };
  }

  // The delegate's environment: these fakes, the real launcher part.
  AppDelegateEnvironment environment(EngineFactory factory = nullptr) {
    AppDelegateEnvironment env;
    env.platform = &fp.platform;
    env.l10n = &l10n;
    env.theme = &theme;
    env.dataBase = dir.path();
    env.engineFactory = factory ? std::move(factory) : engineFactory();
    env.launcher = [this, real = realLauncher(&requests)](const ModuleContext& c, LauncherHost& host,
                                                          ShellRequests& shell) {
      requests.shell = &shell;
      events = &c.events;
      return real(c, host, shell);
    };
    return env;
  }

  // With one engine object that hears the callback the shell hands it.
  template <class Engine>
  LauncherController& make(std::shared_ptr<Engine> engine) {
    return make([this, engine](const EngineConfig&, std::shared_ptr<SearchCallback> cb)
                    -> std::shared_ptr<SearchEngineProtocol> {
      callback = cb;
      return engine;
    });
  }

  LauncherController& make(EngineFactory factory = nullptr) {
    AppDelegateEnvironment env = environment(std::move(factory));
    if (configure) configure(env);
    delegate = std::make_unique<AppDelegate>(std::move(env));
    delegate->createEngine();
    // The settings as start-up reads them: language first, then the settings order.
    const UserPreferences prefs = delegate->engine()->getUserConfig();
    l10n.apply(prefs.appLanguage);
    delegate->applyPreferences(prefs);
    controller = static_cast<LauncherController*>(&delegate->launcher());
    controller->start();
    return *controller;
  }

  // What the floating toast shows once the posted work has run ("" when it
  // never showed).
  std::string toastText() {
    fp.dispatcher->runPending();
    auto* hud = dynamic_cast<FloatingHudToast*>(&delegate->toast());
    return hud && hud->isOnScreen() ? hud->text() : std::string();
  }

  // Types text into the search field key by key, as a user would.
  void type(const QString& text) { typeInto(controller->views().searchField(), text); }
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    pressKey(controller->views().searchField(), k, mods, text);
  }

  // Answers the newest query as the engine would, through the callback's hop.
  void answer(std::vector<SearchHit> hits, std::uint64_t queryId = 0, std::uint32_t elapsedUs = 850) {
    const auto id = queryId ? queryId : controller->query().queryId();
    const auto n = static_cast<std::uint32_t>(hits.size());
    callback->onResults(SearchResultBatch(id, controller->query().scope(), std::move(hits), n, elapsedUs, true));
    fp.dispatcher->runPending();
  }

  // Companions and parts a test supplies itself.
  std::function<void(AppDelegateEnvironment&)> configure;
  kv::test_support::TempDir dir{"kv-launcher"};
  platform::FakePlatform fp;
  L10n l10n;
  ThemeManager theme;
  std::shared_ptr<ScriptedEngine> engine;
  std::shared_ptr<SearchCallback> callback;
  HarnessRequests requests;
  EngineEvents* events = nullptr;  // where the engine's results are published
  std::unique_ptr<AppDelegate> delegate;
  LauncherController* controller = nullptr;
};

}  // namespace tessarin::testing
