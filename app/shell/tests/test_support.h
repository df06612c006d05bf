#pragma once
// Shared pieces of the shell tests: a temporary folder, the application
// object, and a delegate wired to fakes that record every call in order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QRegularExpression>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/shell/app_delegate.h"
#include "tessarin/shell/application.h"
#include "tessarin/shell/testing/recorders.h"
#include "tessarin/testing/fake_engine.h"
#include "tessarin/base/l10n.h"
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
    env.startedByAutostart = loginItem;
    env.engineFactory = [this](const EngineConfig& c, std::shared_ptr<SearchCallback> cb)
        -> std::shared_ptr<SearchEngineProtocol> {
      calls.push_back("createEngine(locale=" + c.locale + ")");
      engineConfigDir = c.dataDir;
      callback = cb;
      if (engineError) throw FfiEngineError(FfiEngineError::Message{*engineError});
      if (realEngine) return libraryEngineFactory()(c, cb);
      engine = std::make_shared<FakeEngine>([this](const std::string& s) { calls.push_back(s); });
      engine->prefs = prefs;
      engine->fda = fda;
      engine->recovery = recovery;
      return engine;
    };
    env.showCriticalAlert = [this](const AlertSpec& a) {
      calls.push_back("alert");
      alert = a;
    };
    env.terminate = [this](int code) {
      calls.push_back("terminate(" + std::to_string(code) + ")");
    };
    env.keepOffTaskbar = [this] { calls.push_back("keepOffTaskbar"); };
    env.setApplicationIcon = [this](const QIcon&) { calls.push_back("setApplicationIcon"); };
    env.installSignalSource = [this](int sig, std::function<void()> handler) {
      calls.push_back("installSignalSource(" + std::to_string(sig) + ")");
      signalHandlers[sig] = std::move(handler);
      return std::unique_ptr<platform::SignalSource>(new platform::SignalSource());
    };
    env.systemLog = [this](const std::string& m) { systemLog.push_back(m); };
    env.tellTerminal = [this](const std::string& line) { terminal.push_back(line); };
    env.diskFull = [this](const std::string&) { return diskFull; };
    CallLog* log = &calls;
    auto& parts = env.parts;
    parts.updateService = [this, log]() -> std::unique_ptr<UpdateService> {
      log->push_back("create updateService");
      if (updateService) return updateService();
      return std::make_unique<RecUpdates>(log);
    };
    auto& s = env.services;
    s.clipboardMonitor = [this, log](const ModuleContext&) {
      log->push_back("create clipboardMonitor");
      auto c = std::make_unique<RecClipboard>(log);
      clipboard = c.get();
      return c;
    };
    s.mouseScrollController = [this, log](const ModuleContext&) {
      log->push_back("create mouseScrollController");
      auto m = std::make_unique<RecMouse>(log);
      mouse = m.get();
      return m;
    };
    s.snippetAutoExpander = [log](const ModuleContext&) {
      log->push_back("create snippetAutoExpander");
      return std::make_unique<RecSnippets>(log);
    };
    s.hotkeyManager = [this, log](const ModuleContext&, std::function<void()> trigger) {
      log->push_back("create hotkeyManager");
      auto h = std::make_unique<RecHotkeys>(log, std::move(trigger));
      h->taken = takenHotkeys;
      hotkeys = h.get();
      return h;
    };
    if (realHotkeys) s.hotkeyManager = nullptr;
    auto& w = env.windows;
    w.windowSwitcherTap = [this, log](const ModuleContext&) {
      log->push_back("create windowSwitcherTap");
      auto t = std::make_unique<RecTap>(log);
      tap = t.get();
      return t;
    };
    w.windowTilingManager = [this, log](const ModuleContext&, WindowControlEngine&) {
      log->push_back("create windowTilingManager");
      auto t = std::make_unique<RecTiling>(log);
      tiling = t.get();
      return t;
    };
    w.windowSwitcher = [this, log](const ModuleContext&, const WindowSwitcherDeps& deps) {
      switcherDeps = std::make_unique<WindowSwitcherDeps>(deps);
      return std::make_unique<RecSwitcher>(log);
    };
    if (windowEngine) w.windowControlEngine = windowEngine;
    if (!tabOwners.empty())
      s.browserScanner = [this, log](const ModuleContext&) {
        auto b = std::make_unique<RecBrowserScanner>(log);
        b->owners = tabOwners;
        return b;
      };
    env.launcher = [this, log](const ModuleContext& c, LauncherHost& host, ShellRequests& r) {
      launcherHost = &host;
      requests = &r;
      auto l = std::make_unique<RecLauncher>(log);
      l->requests = &r;
      l->listen(c.events);
      launcher = l.get();
      return l;
    };
    parts.statusMenu = [log] { return std::make_unique<RecMenu>(log); };
    parts.settings = [log] { return std::make_unique<RecSettings>(log); };
    parts.sources = [log] { return std::make_unique<RecSources>(log); };
    parts.onboarding = [log] { return std::make_unique<RecOnboarding>(log); };
    parts.relaunchCheck = [this, log] { return std::make_unique<RecRelaunchCheck>(log, relaunchStarts); };
    parts.urlScheme = [log] { return std::make_unique<RecUrls>(log); };
    parts.toast = [this](platform::Platform&, ThemeManager&) {
      auto t = std::make_unique<RecToast>();
      toast = t.get();
      return t;
    };
    env.preferences = [this, log](const ModuleContext&, HotkeyManager&, UpdateService&, SettingsStore& settings,
                                  PreferencesCallbacks c) {
      log->push_back("create preferencesWindow");
      auto w = std::make_unique<RecPreferencesWindow>(log, settings, std::move(c));
      preferencesWindow = w.get();
      return w;
    };
    if (noPreferencesWindow) env.preferences = nullptr;
    if (floatingToast) parts.toast = nullptr;
    if (shellGlue) {
      // The shell's own menu, settings and link parts over the recorders.
      parts.statusMenu = nullptr;
      parts.settings = nullptr;
      parts.urlScheme = nullptr;
    }
    if (useDefaultParts) {
      // The shell's own parts, and no panel.
      auto updates = parts.updateService;
      auto toasts = parts.toast;
      parts = ShellPartOverrides{};
      parts.updateService = updates;
      parts.toast = toasts;
      w.windowSwitcher = nullptr;
      env.launcher = nullptr;
    }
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
  StartupRecovery recovery = Zero<StartupRecovery>::make();
  bool loginItem = false;
  bool relaunchStarts = false;
  bool useDefaultParts = false;
  bool shellGlue = false;
  bool noPreferencesWindow = false;
  bool floatingToast = false;  // the real toast window instead of the recorder (toast stays null)
  std::function<std::unique_ptr<UpdateService>()> updateService;  // none: the recorder
  std::optional<std::string> engineError;
  bool realEngine = false;  // the library's engine over the data folder, not the fake
  bool diskFull = false;  // whether the data folder's file system has no room
  std::vector<std::pair<std::uint32_t, std::uint32_t>> takenHotkeys;
  bool realHotkeys = false;  // the program's own hot-key manager over the fake desktop keys (fp.hotkeys)
  std::function<std::unique_ptr<WindowControlEngine>(const ModuleContext&)> windowEngine;  // none: the Null one

  std::shared_ptr<FakeEngine> engine;
  std::shared_ptr<SearchCallback> callback;
  std::string engineConfigDir;
  std::optional<AlertSpec> alert;
  std::vector<std::string> systemLog;
  std::vector<std::string> terminal;  // the lines for the terminal
  std::map<int, std::function<void()>> signalHandlers;
  RecLauncher* launcher = nullptr;
  ShellRequests* requests = nullptr;  // the shell's answer to the action layer
  // Where a request's outcome goes: the launcher says it, as the real one does.
  OutcomeReport toLauncher() {
    return [this](const RequestOutcome& o) { launcher->tell(o.text, o.warning); };
  }
  LauncherHost* launcherHost = nullptr;  // what the launcher asks of the shell
  std::map<std::string, std::string> tabOwners;  // the browser scanner's open tabs
  RecHotkeys* hotkeys = nullptr;
  RecTap* tap = nullptr;
  std::unique_ptr<WindowSwitcherDeps> switcherDeps;  // what the switcher was made with
  RecClipboard* clipboard = nullptr;
  RecWorkspace* workspace = nullptr;
  RecMouse* mouse = nullptr;
  RecTiling* tiling = nullptr;
  RecToast* toast = nullptr;
  RecPreferencesWindow* preferencesWindow = nullptr;
};

// What the toast window shows, its lines run together without white space
// (a wrap takes the space it falls on); every line must fit whole.
inline QString shownToastText(const FloatingHudToast& toast) {
  QString shown;
  const QStringList lines = toast.shownLines();
  EXPECT_LE(lines.size(), kToastMaxLines);
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains(QChar(0x2026))) << "cut: " << line.toStdString();
    shown += line;
  }
  return shown.remove(QRegularExpression(QStringLiteral("\\s")));
}
inline QString withoutSpaces(const std::string& text) {
  return QString::fromStdString(text).remove(QRegularExpression(QStringLiteral("\\s")));
}

}  // namespace tessarin::testing
