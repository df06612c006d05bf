// The launcher's own side of the window requests it hands on: the shell only
// acts on the desktop and answers, the launcher hides its panel, keeps the
// keyboard from going back to a window being minimised, and lists the
// windows again once the window manager has had its time. The requests here
// are answered by nobody but the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "launcher_fixture.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;
using Args = std::vector<std::string>;

#include "panel_keys_fixture.h"

namespace {

constexpr std::uint32_t kWindow = 10;  // the window the user came from
constexpr const char* kWindowKey = "100:10";

// The panel shown over kWindow, which had the keyboard.
struct OverWindow : Fixture {
  OverWindow()
      : Fixture(true, [](LauncherHarness& h) {
          h.fp.focus->managed = {kWindow};
          h.fp.focus->active = kWindow;
        }) {}
  bool handedBack() const {
    return std::any_of(h.fp.focus->activations.begin(), h.fp.focus->activations.end(),
                       [](const auto& a) { return a.first == kWindow; });
  }
  long windowListings() const { return std::count(h.host.log.begin(), h.host.log.end(), "refreshWindows"); }
};

}  // namespace

TEST(LauncherWindowRequests, AWindowCommandHidesThePanelOnlyWhenTheShellSaysItIsDone) {
  struct Case {
    const char* name;
    RequestOutcome outcome;
    bool visible;
    Args toasts;
    std::string footer;  // while the panel stays
  };
  const Case cases[] = {
      {"moved", {"Moved Editor to Left Half", false, true}, false, {"Moved Editor to Left Half"}, ""},
      {"nowhere to move", {"Only one display is connected", false, true}, false, {"Only one display is connected"}, ""},
      {"no window", {"No resizable window active", true, false}, true, {}, "No resizable window active"},
      {"no window (Chinese)", {"当前没有可调整的窗口", true, false}, true, {}, "当前没有可调整的窗口"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.show({kindHit(HitKind::systemCommand, "win:left_half", "Left Half")});
    f.key(Kind::enterPressed);
    ASSERT_EQ(f.h.requests.log.back(), "windowCommand(win:left_half)") << c.name;
    ASSERT_TRUE(f.h.requests.reported) << c.name;
    f.h.requests.reported(c.outcome);
    EXPECT_EQ(f.c->isPanelVisible(), c.visible) << c.name;
    EXPECT_EQ(f.h.requests.toasts, c.toasts) << c.name;
    if (c.visible) {
      EXPECT_EQ(f.footer(), c.footer) << c.name;
    }
  }
}

// Handing the keyboard back to the window the panel came from would restore
// the window just minimised. The window manager may take the keyboard (and
// so the panel) as soon as the request goes out: the way back is dropped
// before that.
TEST(LauncherWindowRequests, AMinimisedWindowIsNotHandedTheKeyboardWhenThePanelHides) {
  struct Case {
    const char* name;
    bool minimise;
    bool hiddenByTheRequest;  // else by Escape
    bool handedBack;
  };
  const Case cases[] = {
      {"hidden by Escape after Ctrl+M", true, false, false},
      {"hidden as the request goes out", true, true, false},
      {"no minimise", false, false, true},
  };
  for (const auto& c : cases) {
    OverWindow f;
    f.show({kindHit(HitKind::openWindow, kWindowKey, "notes.txt")});
    if (c.hiddenByTheRequest) f.h.requests.onWindowRequest = [&f] { f.c->hidePanel(); };
    if (c.minimise) f.key(Kind::minimizeSelectedWindow);
    EXPECT_EQ(f.h.requests.minimized, c.minimise ? Args{kWindowKey} : Args{}) << c.name;
    if (f.c->isPanelVisible()) f.key(Kind::escapePressed);
    EXPECT_FALSE(f.c->isPanelVisible()) << c.name;
    EXPECT_EQ(f.handedBack(), c.handedBack) << c.name;
  }
}

// The window manager minimises and closes in its own time: the window list
// is read again (and the query run again) a little later, only while the
// window scope still shows.
TEST(LauncherWindowRequests, AfterAMinimiseOrCloseTheWindowScopeListsTheWindowsAgain) {
  struct Case {
    const char* action;
    platform::Millis delay;
    SearchScope scope;
    bool listed;
  };
  const Case cases[] = {{"act:minimize_window", ActionExecutor::kMinimizeRefreshMs, SearchScope::window, true},
                        {"act:close_window", ActionExecutor::kCloseRefreshMs, SearchScope::window, true},
                        {"act:close_window", ActionExecutor::kCloseRefreshMs, SearchScope::default_, false}};
  for (const auto& c : cases) {
    OverWindow f;
    f.c->switchScope(c.scope, false);
    const long before = f.windowListings();
    f.c->executor().execute(c.action, kWindowKey);
    const auto queries = f.engine->queries.size();
    f.h.fp.dispatcher->advance(c.delay - 1);
    EXPECT_EQ(f.windowListings(), before) << c.action;
    f.h.fp.dispatcher->advance(1);
    EXPECT_EQ(f.windowListings(), before + (c.listed ? 1 : 0)) << c.action;
    EXPECT_EQ(f.engine->queries.size(), queries + (c.listed ? 1 : 0)) << c.action;
    EXPECT_EQ(f.engine->queries.back().scope, c.scope) << c.action;
  }
  // The scope left before the wait ends: nothing is listed again.
  OverWindow f;
  f.c->switchScope(SearchScope::window, false);
  f.c->executor().execute("act:minimize_window", kWindowKey);
  f.c->switchScope(SearchScope::default_, false);
  const long before = f.windowListings();
  f.h.fp.dispatcher->advance(1000);
  EXPECT_EQ(f.windowListings(), before);
}

// The panel is no window of a layout, and the layout's toast is read over
// the desktop: it goes before the request.
// The layout and the export's save dialog are read over the desktop.
TEST(LauncherWindowRequests, ALayoutOrTheDiagnosticsExportStartsWithThePanelAlreadyGone) {
  struct Case {
    const char* command;
    const char* request;
  };
  for (const auto& c : {Case{"layout:abc", "applyWindowLayout(abc)"},
                        Case{"cmd:capture_window_layout", "captureWindowLayout"},
                        Case{"cmd:export_diagnostics", "exportDiagnostics"}}) {
    Fixture f;
    std::optional<bool> shownAtRequest;
    f.h.requests.onWindowRequest = [&] { shownAtRequest = f.c->isPanelVisible(); };
    f.show({kindHit(HitKind::systemCommand, c.command, "Layout")});
    f.key(Kind::enterPressed);
    EXPECT_EQ(f.h.requests.log.back(), c.request);
    EXPECT_EQ(shownAtRequest, false) << c.command;
    EXPECT_FALSE(f.c->isPanelVisible()) << c.command;
  }
}
