// Showing the panel: companions re-armed, the ASCII keyboard layout chosen,
// the fade-in where a compositor shows it, the scopes that refresh the
// engine's items before their second query, and window hits reaching the
// window engine.
#include <gtest/gtest.h>

#include "launcher_shell_fixture.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;
using Log = CallLog;

namespace {

class ShowEngine final : public RecordingEngine {
 public:
  ShowEngine() : RecordingEngine(nullptr) {}
  UserPreferences getUserConfig() override { return prefs; }
  bool hasFullDiskAccess() override { return fda; }
  void submitQuery(const QueryRequest& req) override { queries.push_back(req); }
  void syncWorkspaces(const std::vector<WorkspaceRecord>& list) override {
    log->push_back("syncWorkspaces(" + std::to_string(list.size()) + ")");
  }
  void syncBrowserEntries(const std::vector<BrowserEntryRecord>& list) override {
    log->push_back("syncBrowserEntries(" + std::to_string(list.size()) + ")");
  }
  void syncWindows(const std::vector<WindowRecord>& list) override {
    log->push_back("syncWindows(" + std::to_string(list.size()) + ")");
    windows = list;
  }
  std::vector<WindowRecord> windows;
  UserPreferences prefs = defaultTestPreferences();
  bool fda = false;
  std::vector<QueryRequest> queries;
  Log* log = nullptr;
};

BrowserEntryRecord entry() { return BrowserEntryRecord("b1", "Docs", "https://example.org", "firefox", false); }

struct Fixture {
  LauncherHarness h;
  std::shared_ptr<ShowEngine> engine = std::make_shared<ShowEngine>();
  Log log;
  RecTap* tap = nullptr;
  RecMouse* mouse = nullptr;
  RecWorkspaceScanner* workspaces = nullptr;
  RecBrowserScanner* browsers = nullptr;
  RecWindows* windows = nullptr;
  LauncherController* c = nullptr;

  explicit Fixture(const std::function<void(UserPreferences&)>& prefs = nullptr) {
    engine->log = &log;
    if (prefs) prefs(engine->prefs);
    h.configure = [this](AppDelegateEnvironment& env) {
      env.windows.windowSwitcherTap = [this](const ModuleContext&) {
        auto t = std::make_unique<RecTap>(&log);
        tap = t.get();
        return t;
      };
      env.services.mouseScrollController = [this](const ModuleContext&) {
        auto m = std::make_unique<RecMouse>(&log);
        mouse = m.get();
        return m;
      };
      env.services.workspaceScanner = [this](const ModuleContext&) {
        auto w = std::make_unique<RecWorkspaceScanner>();
        workspaces = w.get();
        return w;
      };
      env.services.browserScanner = [this](const ModuleContext&) {
        auto b = std::make_unique<RecBrowserScanner>(&log);
        browsers = b.get();
        return b;
      };
      env.parts.statusMenu = [this] { return std::make_unique<RecMenu>(&log); };
      env.parts.settings = [this] { return std::make_unique<RecSettings>(&log); };
      env.windows.windowControlEngine = [this](const ModuleContext&) {
        auto w = std::make_unique<RecWindows>(&log);
        windows = w.get();
        return w;
      };
      env.windows.windowSwitcher = [this](const ModuleContext&, const WindowSwitcherDeps&) {
        return std::make_unique<RecSwitcher>(&log);
      };
    };
    c = &h.make([this](const EngineConfig&, std::shared_ptr<SearchCallback> cb) -> std::shared_ptr<SearchEngineProtocol> {
      h.callback = cb;
      return engine;
    });
  }
  void key(Kind k) {
    SearchTextView::KeyAction a;
    a.kind = k;
    c->handleKeyAction(a);
  }
  void trusted(bool on) { h.fp.capabilities->value = {on, on, on, false}; }
};

// A running switcher session always ends first: the launcher takes the keyboard.
TEST(PanelShow, CompanionsAreReArmedOnlyWhereTheirTapIsMissing) {
  struct Case {
    const char* name;
    bool trusted, switcherOn, tapInstalled, mouseOn, mouseTapInstalled;
    Log expected;
  };
  const std::vector<Case> cases = {
      {"nothing wanted", true, false, false, false, false, {"endSwitcherSession", "refreshSwitcherMenu", "refreshMouseMenu"}},
      {"switcher tap lost", true, true, false, false, false, {"endSwitcherSession", "applyWindowSwitcherSettings", "refreshSwitcherMenu", "refreshMouseMenu"}},
      {"switcher tap in place", true, true, true, false, false, {"endSwitcherSession", "refreshSwitcherMenu", "refreshMouseMenu"}},
      {"mouse tap lost", true, false, false, true, false, {"endSwitcherSession", "refreshSwitcherMenu", "applyMouseScrollSettings"}},
      {"mouse tap in place", true, false, false, true, true, {"endSwitcherSession", "refreshSwitcherMenu", "refreshMouseMenu"}},
      {"untrusted re-arms nothing", false, true, false, true, false, {"endSwitcherSession", "refreshSwitcherMenu", "refreshMouseMenu"}},
  };
  for (const auto& k : cases) {
    Fixture f([&](UserPreferences& p) {
      p.windowSwitcherEnabled = k.switcherOn;
      p.mouseReverseScrollEnabled = k.mouseOn;
    });
    f.trusted(k.trusted);
    f.tap->installed = k.tapInstalled;
    f.mouse->installed = k.mouseTapInstalled;
    f.log.clear();
    f.c->showPanel();
    Log got;
    for (const auto& e : f.log)
      if (e.rfind("sync", 0) != 0) got.push_back(e);
    EXPECT_EQ(got, k.expected) << k.name;
  }
}

TEST(PanelShow, AsciiLayoutChoice) {
  struct Case {
    const char* name;
    std::vector<std::string> enabled;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {"plain US among others", {"xkb:cn", "xkb:us:intl", "xkb:us"}, "xkb:us"},
      {"only a US variant", {"xkb:ru", "xkb:us:dvorak"}, "xkb:us:dvorak"},
      {"no US layout", {"xkb:ru", "xkb:de"}, std::nullopt},
      {"nothing enabled", {}, std::nullopt},
      {"a layout merely named like US", {"xkb:usx"}, std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(asciiInputSourceId(k.enabled), k.chosen) << k.name;
}

TEST(PanelShow, SwitchesToTheUsLayoutOnlyWhenTheSettingIsOn) {
  for (bool on : {false, true}) {
    Fixture f([on](UserPreferences& p) { p.autoSwitchAbcIme = on; });
    auto& sources = *f.h.fp.inputSources;
    sources.enabled = {"xkb:cn", "xkb:us"};
    sources.current = "xkb:cn";
    f.c->showPanel();
    EXPECT_EQ(sources.current, on ? "xkb:us" : "xkb:cn") << on;

    // Without an ASCII layout nothing changes, and nothing fails.
    sources.enabled = {"xkb:cn", "xkb:ru"};
    sources.selections.clear();
    f.c->hidePanel();
    f.c->showPanel();
    EXPECT_TRUE(sources.selections.empty());
    EXPECT_TRUE(f.c->isPanelVisible());
  }
}

TEST(PanelShow, FadesInUnderACompositorAndAppearsAtOnceWithoutOne) {
  Fixture plain;
  plain.c->showPanel();
  EXPECT_EQ(plain.c->focusHandoff().fadeAnimation(), nullptr);
  EXPECT_DOUBLE_EQ(plain.c->views().window()->windowOpacity(), 1.0);

  Fixture f;
  f.h.fp.focus->compositing = true;
  f.c->showPanel();
  QPropertyAnimation* fade = f.c->focusHandoff().fadeAnimation();
  ASSERT_NE(fade, nullptr);
  EXPECT_TRUE(f.c->isPanelVisible());
  EXPECT_EQ(fade->duration(), 85);
  EXPECT_DOUBLE_EQ(f.c->views().window()->windowOpacity(), 0.0);
  fade->setCurrentTime(40);
  EXPECT_GT(f.c->views().window()->windowOpacity(), 0.5);  // ease-out: most of the way early
  fade->setCurrentTime(85);
  EXPECT_DOUBLE_EQ(f.c->views().window()->windowOpacity(), 1.0);

  // Hiding mid-fade stops it and leaves the panel opaque for the next show.
  f.c->showPanel();
  ASSERT_NE(f.c->focusHandoff().fadeAnimation(), nullptr);
  f.c->hidePanel();
  EXPECT_EQ(f.c->focusHandoff().fadeAnimation(), nullptr);
  EXPECT_DOUBLE_EQ(f.c->views().window()->windowOpacity(), 1.0);
}

// The launcher hot keys whose press hides the shown panel, and so gives
// the keyboard back at once to the window the panel came from: the main
// key always, a scope key in its own scope only (elsewhere it switches to
// it and the panel stays).
TEST(PanelScopes, TheHotKeysThatHideThePanelFollowItsScope) {
  Fixture f;
  auto& keys = *f.h.fp.hotkeys;
  f.h.fp.focus->active = 42;  // the window the user comes from
  f.c->showPanel();
  const std::uint32_t panel = static_cast<std::uint32_t>(f.c->views().window()->winId());
  EXPECT_EQ(keys.hiding.panel, panel);
  EXPECT_EQ(keys.hiding.handBackTo, 42u);
  // Ids 1-6: main, clipboard, file, window, snippet, workspace.
  const struct {
    const char* name;
    std::function<void()> go;
    std::vector<std::uint32_t> ids;
  } steps[] = {
      {"shown", [] {}, {1}},
      {"the clipboard scope key", [&] { f.c->toggleScopePanel(SearchScope::clipboard); }, {1, 2}},
      {"Space into files", [&] { f.key(Kind::enterFileScopeEmptySpace); }, {1, 3}},
      {"the window scope", [&] { f.key(Kind::enterWindowScope); }, {1, 4}},
      {"a scope without a key", [&] { f.key(Kind::enterCommandScopePrefix); }, {1}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.go();
    EXPECT_EQ(keys.hiding.ids, step.ids);
  }
  // Hidden, the keys of which one pressed in another's hold hides the panel
  // that other brings up: the summon key and the key of the scope it shows.
  f.key(Kind::enterWindowScope);
  f.c->hidePanel();
  EXPECT_EQ(keys.hiding.ids, (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(keys.hiding.panel, 0u);
  EXPECT_EQ(keys.hiding.handBackTo, 0u);
}

TEST(PanelScopes, WorkspaceScopeQueriesAgainOnceItsProjectsAreIn) {
  Fixture f;
  f.c->showPanel();
  f.key(Kind::enterWorkspaceScope);
  ASSERT_EQ(f.workspaces->pending.size(), 1u);
  const auto before = f.engine->queries.size();
  f.workspaces->pending[0]({WorkspaceRecord("w1", "a", "/p/a", "Code", "code", "/usr/bin/code", 1)});
  EXPECT_EQ(f.log.back(), "syncWorkspaces(1)");
  f.h.fp.dispatcher->runPending();
  ASSERT_EQ(f.engine->queries.size(), before + 1);
  EXPECT_EQ(f.engine->queries.back().scope, SearchScope::workspace);

  // Left before the scan finished: the engine gets the projects, the other
  // scope's query is not run again.
  f.key(Kind::enterWorkspaceScope);
  f.key(Kind::exitScopeBackspace);
  const auto after = f.engine->queries.size();
  f.workspaces->pending.back()({});
  f.h.fp.dispatcher->runPending();
  EXPECT_EQ(f.log.back(), "syncWorkspaces(0)");
  EXPECT_EQ(f.engine->queries.size(), after);

  // The scope hot key scans as well.
  f.c->toggleScopePanel(SearchScope::workspace);
  EXPECT_EQ(f.workspaces->pending.size(), 3u);
}

TEST(PanelScopes, BrowserScopeAddsOpenTabsToTheBookmarksBeforeQueryingAgain) {
  Fixture f;
  f.c->showPanel();
  f.log.clear();
  f.key(Kind::enterBrowserScope);
  ASSERT_TRUE(f.browsers->bookmarks);
  f.browsers->bookmarks({entry(), entry()});
  ASSERT_TRUE(f.browsers->tabs);
  const auto before = f.engine->queries.size();
  f.browsers->tabs({entry(), entry(), entry()});
  f.h.fp.dispatcher->runPending();
  Log got;
  for (const auto& e : f.log)
    if (e.rfind("refresh", 0) != 0) got.push_back(e);
  EXPECT_EQ(got, (Log{"scan(no-safari)", "scanOpenTabs(2)", "syncBrowserEntries(3)"}));
  ASSERT_EQ(f.engine->queries.size(), before + 1);
  EXPECT_EQ(f.engine->queries.back().scope, SearchScope::browser);
}

TEST(PanelScopes, WindowScopeHandsEveryWindowToTheEngineThenQueriesAgain) {
  Fixture f;
  windows::ManagedWindow term;
  term.windowId = 0x600001;
  term.pid = 4242;
  term.appName = "XTerm";
  term.title = "  ~/src  ";
  term.mruRank = 0;
  windows::ManagedWindow idle = windows::windowlessEntry(4343, "Editor", "org.example.Editor", "", false, true);
  idle.mruRank = 1;
  f.windows->windows = {term, idle};
  f.c->showPanel();
  f.log.clear();
  const auto before = f.engine->queries.size();
  f.key(Kind::enterWindowScope);
  EXPECT_EQ(f.log, (Log{"windows.list(all,minimised,every desktop)", "syncWindows(2)"}));
  ASSERT_EQ(f.engine->windows.size(), 2u);
  EXPECT_EQ(f.engine->windows[0], WindowRecord(0x600001, 4242, "XTerm", "", "", "~/src", false, false, false, 0));
  EXPECT_EQ(f.engine->windows[1].title, "Editor");
  EXPECT_EQ(f.engine->windows[1].mruRank, 1u);
  // The scope's empty query, then the same once the windows are in.
  ASSERT_EQ(f.engine->queries.size(), before + 2);
  EXPECT_EQ(f.engine->queries.back().scope, SearchScope::window);

  // The scope's hot key lists them as well, after the panel shows.
  f.c->hidePanel();
  f.log.clear();
  f.c->toggleScopePanel(SearchScope::window);
  EXPECT_TRUE(f.c->isPanelVisible());
  ASSERT_GE(f.log.size(), 2u);
  EXPECT_EQ(f.log[f.log.size() - 2], "windows.list(all,minimised,every desktop)");
  EXPECT_EQ(f.log.back(), "syncWindows(2)");
  EXPECT_EQ(f.engine->queries.back().scope, SearchScope::window);

  // Shown again still in the window scope: the windows of now.
  f.c->hidePanel();
  f.windows->windows.pop_back();
  f.log.clear();
  f.c->showPanel();
  EXPECT_EQ(f.log.back(), "syncWindows(1)");
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "windows.list(all,minimised,every desktop)"), 1);
}

TEST(PanelScopes, WindowHitsFocusMinimiseAndCloseThroughTheWindowEngine) {
  Fixture f;
  f.c->showPanel();
  SearchHit w = hit(HitKind::openWindow, "~/src", {}, "4242:6291457");
  f.h.answer({w});
  f.log.clear();
  f.key(Kind::enterPressed);
  EXPECT_FALSE(f.c->isPanelVisible());
  EXPECT_EQ(f.log.back(), "windows.focus(4242:6291457)");
  f.c->executor().execute("act:minimize_window", "4242:6291457");
  EXPECT_EQ(f.log.back(), "windows.minimize(4242:6291457)");
  f.c->executor().execute("act:close_window", "4242:6291457");
  EXPECT_EQ(f.log.back(), "windows.close(4242:6291457)");
}

TEST(PanelScopes, AfterAMinimiseOrCloseTheWindowScopeReadsTheWindowsAgain) {
  const std::string list = "windows.list(all,minimised,every desktop)";
  struct Case {
    const char* action;
    platform::Millis delay;
    SearchScope scope;
    bool refreshed;
  } cases[] = {{"act:minimize_window", 100, SearchScope::window, true},
               {"act:close_window", 120, SearchScope::window, true},
               {"act:close_window", 120, SearchScope::default_, false}};
  for (const auto& c : cases) {
    Fixture f;
    f.c->showPanel();
    f.c->switchScope(c.scope, false);
    f.log.clear();
    f.c->executor().execute(c.action, "4242:6291457");
    const auto queries = f.engine->queries.size();
    f.h.fp.dispatcher->advance(c.delay - 1);
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), list), 0) << c.action;
    f.h.fp.dispatcher->advance(1);
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), list), c.refreshed ? 1 : 0) << c.action;
    EXPECT_EQ(f.engine->queries.size(), queries + (c.refreshed ? 1 : 0)) << c.action;
  }
  // The scope left before the delay ends: nothing is read again.
  Fixture f;
  f.c->showPanel();
  f.c->switchScope(SearchScope::window, false);
  f.log.clear();
  f.c->executor().execute("act:minimize_window", "4242:6291457");
  f.c->switchScope(SearchScope::default_, false);
  f.h.fp.dispatcher->advance(200);
  EXPECT_EQ(std::count(f.log.begin(), f.log.end(), list), 0);
}

}  // namespace

TEST(PanelMenu, PreferencesKeyHidesThePanelAndOpensThePreferences) {
  Fixture f;
  f.c->showPanel();
  f.log.clear();
  f.key(Kind::openPreferences);
  EXPECT_FALSE(f.c->isPanelVisible());
  EXPECT_NE(std::find(f.log.begin(), f.log.end(), "openPreferences(6)"), f.log.end());
}

TEST(PanelMenu, TheMenusDiagnosticsSwitchGrowsAndShrinksTheShownPanel) {
  Fixture f;
  platform::ScreenInfo screen;
  screen.displayId = 1;
  screen.frame = screen.visibleFrame = QRect(0, 0, 1920, 1080);
  screen.primary = true;
  f.h.fp.screens->list = {screen};
  f.c->showPanel();
  const int plain = f.c->views().window()->height();
  f.c->setDiagnosticsBarOn(true);
  EXPECT_TRUE(f.c->isDiagnosticsBarOn());
  EXPECT_EQ(f.c->views().window()->height(), plain + int(launcher::kDiagHeight));
  f.c->setDiagnosticsBarOn(false);
  EXPECT_EQ(f.c->views().window()->height(), plain);
  // Hidden: only the switch changes; the bar shows at the next opening.
  f.c->hidePanel();
  f.c->setDiagnosticsBarOn(true);
  f.c->showPanel();
  ASSERT_FALSE(f.h.fp.screens->placed.empty());
  EXPECT_EQ(f.h.fp.screens->placed.back().height(), plain + int(launcher::kDiagHeight));
}

TEST(PanelMenu, ClipboardFromTheMenuShowsTheScopeWithTheTextCleared) {
  Fixture f;
  f.c->showPanel();
  f.h.type("notes");
  f.c->openScope(SearchScope::clipboard);
  EXPECT_TRUE(f.c->isPanelVisible());
  EXPECT_EQ(f.c->query().scope(), SearchScope::clipboard);
  EXPECT_EQ(f.c->searchText(), "");
}
