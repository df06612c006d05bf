#include <gtest/gtest.h>

#include <set>

#include "switcher_test_support.h"

using namespace tessarin;
using namespace tessarin::switcher;
using namespace tessarin::testing;
namespace k = switcher_keys;

namespace {

std::vector<SwitcherWindow> threeWindows() {
  return {win(1, 100, "Terminal", "~/src", "org.example.Terminal"), win(2, 200, "Editor", "notes.txt", "org.example.Editor"),
          win(3, 300, "Browser", "News", "org.example.Browser")};
}

std::vector<std::string> focusOnly(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& l : log)
    if (l.rfind("focus", 0) == 0) out.push_back(l);
  return out;
}

}  // namespace

TEST(SwitcherSession, QuickTapAndReleaseSwitchesToThePreviousWindowWithoutThePanel) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab);
  h.release(k::kTab);
  h.altUp();
  h.advance(500);
  EXPECT_EQ(focusOnly(h.source.log), (std::vector<std::string>{"focus 2"}));
  EXPECT_FALSE(h.everShown);
  EXPECT_FALSE(h.grabs.keyboardHeld);
  EXPECT_EQ(h.panel().sessionState(), SessionState::idle);
  EXPECT_EQ(h.shell.front(), "menu");  // settings applied
  EXPECT_NE(std::find(h.shell.begin(), h.shell.end(), "hideLauncher"), h.shell.end());
}

TEST(SwitcherSession, HeldModifierShowsThePanelAndEscapeSwitchesNothing) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab);
  EXPECT_EQ(h.panel().sessionState(), SessionState::armedPendingHUD);
  h.press(k::kTab);  // the second Tab shows the panel at once
  EXPECT_TRUE(h.panel().isVisible());
  EXPECT_EQ(h.panel().selectedIndex(), 2);
  EXPECT_EQ(h.panel().headerText(), "Windows · 3");
  EXPECT_EQ(h.panel().shortcutText(), "Alt+Tab");
  EXPECT_EQ(h.source.asyncRefreshes, 1);  // the list is checked once the panel shows
  h.press(k::kEscape);
  EXPECT_FALSE(h.panel().isVisible());
  EXPECT_FALSE(h.grabs.keyboardHeld);
  h.altUp();
  EXPECT_TRUE(focusOnly(h.source.log).empty());
}

TEST(SwitcherSession, HeldTriggerShowsThePanelAfterTheQuickSwitchDelay) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab);
  h.advance(SwitcherSession::kQuickSwitchRevealMs - 10);
  EXPECT_FALSE(h.panel().isVisible());
  h.advance(10);
  EXPECT_TRUE(h.panel().isVisible());
  h.altUp();
  EXPECT_EQ(focusOnly(h.source.log), (std::vector<std::string>{"focus 2"}));
}

TEST(SwitcherSession, WithoutQuickSwitchThePanelShowsAtOnce) {
  SwitcherHarness h(false);
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab);
  EXPECT_TRUE(h.panel().isVisible());
}

TEST(SwitcherSession, ShiftStartsAtTheLastWindowAndOneWindowSelectsItself) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab, SwitcherHarness::kAlt | SwitcherHarness::kShift);
  EXPECT_EQ(h.panel().selectedIndex(), 2);
  h.press(k::kEscape);
  h.altUp();

  h.source.windows.resize(1);
  h.altDown();
  h.press(k::kTab);
  EXPECT_EQ(h.panel().selectedIndex(), 0);
  h.altUp();
  EXPECT_EQ(focusOnly(h.source.log), (std::vector<std::string>{"focus 1"}));
}

TEST(SwitcherSession, NoWindowsEndsTheSessionAtOnce) {
  SwitcherHarness h;
  h.altDown();
  h.press(k::kTab);
  EXPECT_FALSE(h.tap->isSwitcherActive());
  EXPECT_FALSE(h.grabs.keyboardHeld);
  EXPECT_EQ(h.panel().sessionState(), SessionState::idle);
}

TEST(SwitcherSession, SameApplicationSessionsGoByDesktopFileId) {
  SwitcherHarness h(false);
  h.source.windows = threeWindows();
  // A second process of the editor (another pid, the same desktop-file id).
  h.source.windows.push_back(win(4, 201, "Editor", "todo.txt", "org.example.Editor"));
  h.source.active = h.source.windows[1];
  h.altDown();
  h.press(k::kGrave);
  ASSERT_EQ(h.panel().windows().size(), 2u);
  EXPECT_EQ(h.panel().windows()[1].windowId, 4u);
  EXPECT_EQ(h.panel().headerText(), "App Windows · 2");
  EXPECT_EQ(h.panel().shortcutText(), "Alt+`");
  h.press(k::kEscape);
  h.altUp();

  // No active window: every window, under the all-windows title.
  h.source.active.reset();
  h.altDown();
  h.press(k::kGrave);
  EXPECT_EQ(h.panel().windows().size(), 4u);
  EXPECT_EQ(h.panel().headerText(), "Windows · 4");
}

TEST(SwitcherSession, StyleSwitchIsSavedAndTheNextSessionStartsInIt) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab);
  ASSERT_EQ(h.panel().sessionState(), SessionState::armedPendingHUD);
  h.press(k::kL);  // before the panel shows: it shows first
  EXPECT_TRUE(h.panel().isVisible());
  EXPECT_EQ(h.panel().style(), DisplayStyle::list);
  EXPECT_EQ(h.saved, (std::vector<std::string>{"list"}));
  EXPECT_EQ(h.panel().footerText(), "Release Alt to switch");
  h.altUp();
  h.altDown();
  h.press(k::kTab);
  h.press(k::kTab);
  EXPECT_EQ(h.panel().style(), DisplayStyle::list);
}

TEST(SwitcherSession, CloseKeepsThePanelOpenAndTheListShrinks) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab);
  h.press(k::kW);  // shows the panel, closes window 2
  EXPECT_EQ(h.source.log.back(), "close 2");
  EXPECT_TRUE(h.panel().isVisible());
  EXPECT_EQ(h.panel().windows().size(), 3u);  // the window manager has not closed it yet
  h.source.windows.erase(h.source.windows.begin() + 1);
  h.advance(SwitcherSession::kCloseRelistMs);
  EXPECT_EQ(h.panel().windows().size(), 2u);
  EXPECT_EQ(h.panel().selectedIndex(), 1);  // the same place, clamped
  EXPECT_EQ(h.panel().headerText(), "Windows · 2");

  // Closing the last windows closes the panel and ends the session.
  h.source.closeRemoves = true;
  h.press(k::kW);
  h.press(k::kW);
  EXPECT_FALSE(h.panel().isVisible());
  EXPECT_FALSE(h.tap->isSwitcherActive());
  EXPECT_FALSE(h.grabs.keyboardHeld);
}

TEST(SwitcherSession, HideIconifiesTheApplicationOrRestoresIt) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.source.windows.push_back(win(4, 201, "Editor", "todo.txt", "org.example.Editor"));
  h.altDown();
  h.press(k::kTab);
  h.press(k::kH);
  EXPECT_EQ(h.source.log, (std::vector<std::string>{"observe", "refresh 10", "minimize 2", "minimize 4", "refresh 80"}));
  h.source.log.clear();
  h.advance(SwitcherSession::kHideRelistMs);
  // The editor's windows are listed as minimised now; H on one restores both.
  ASSERT_TRUE(h.panel().windows()[1].isMinimized);
  h.press(k::kH);
  EXPECT_EQ(h.source.log, (std::vector<std::string>{"restore 2", "restore 4", "refresh 80"}));
}

// The application also has a window on another desktop, which the window
// manager will not minimise: the second H still brings back what the first hid.
TEST(SwitcherSession, HideUndoesItselfWhenAWindowElsewhereStaysOpen) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  auto elsewhere = win(4, 201, "Editor", "todo.txt", "org.example.Editor");
  elsewhere.isOnCurrentSpace = false;
  h.source.windows.push_back(elsewhere);
  h.source.refuseMinimizeElsewhere = true;
  h.altDown();
  h.press(k::kTab);
  h.press(k::kH);
  h.source.log.clear();
  h.advance(SwitcherSession::kHideRelistMs);
  h.press(k::kH);
  EXPECT_EQ(h.source.log, (std::vector<std::string>{"restore 2", "refresh 80"}));
  h.source.log.clear();
  h.advance(SwitcherSession::kHideRelistMs);
  // And the third hides again.
  h.press(k::kH);
  EXPECT_EQ(h.source.log, (std::vector<std::string>{"minimize 2", "minimize 4 refused", "refresh 80"}));

  // Without H's own record, the windows on this desktop decide.
  h.source.log.clear();
  h.source.windows[1].isMinimized = true;
  SwitcherHarness fresh;
  fresh.source.windows = h.source.windows;
  fresh.source.refuseMinimizeElsewhere = true;
  fresh.altDown();
  fresh.press(k::kTab);
  fresh.press(k::kH);
  EXPECT_EQ(fresh.source.log, (std::vector<std::string>{"observe", "refresh 10", "restore 2", "refresh 80"}));
}

// M on a window the window manager will not minimise (openbox, for one on
// another desktop): the toast says so in the user's language, and the list,
// read again, shows the window as it is. A minimise carried out says nothing.
TEST(SwitcherSession, AMinimiseTheWindowManagerRefusesIsTold) {
  struct Case {
    bool english;
    bool elsewhere;
    std::vector<std::string> warned;
  };
  const std::vector<Case> cases{
      {true, true, {"Window not minimized: the window manager refused, it is on another desktop"}},
      {false, true, {"窗口未最小化：它在另一个桌面上，窗口管理器拒绝了请求"}},
      {true, false, {}},
  };
  for (const auto& c : cases) {
    SwitcherHarness h;
    h.english = c.english;
    h.source.windows = threeWindows();
    h.source.windows[1].isOnCurrentSpace = !c.elsewhere;
    h.source.refuseMinimizeElsewhere = true;
    h.altDown();
    h.press(k::kTab);
    ASSERT_EQ(h.panel().windows()[h.panel().selectedIndex()].windowId, 2u);
    h.press(k::kM);
    EXPECT_TRUE(h.warned.empty()) << "told before the state was read back";
    h.source.readBackStates();
    h.pump();
    EXPECT_EQ(h.warned, c.warned);
    EXPECT_EQ(h.panel().windows()[h.panel().selectedIndex()].isMinimized, !c.elsewhere);
  }
}

// H asks the window manager for each of the application's windows; what it
// left as it was is told once every state is read back, by title for one
// window, by count for more. Hiding carried out says nothing.
TEST(SwitcherSession, WhatHLeavesAsItWasIsTold) {
  struct Case {
    const char* name;
    bool english;
    bool todoElsewhere;                 // the editor's second window is on another desktop
    bool minimized;                     // both start minimised: H restores
    std::set<std::uint32_t> refused;    // besides windows elsewhere
    std::set<std::uint32_t> unsendable;
    std::vector<std::string> warned;
  };
  const std::vector<Case> cases{
      {"all hidden", true, false, false, {}, {}, {}},
      {"one elsewhere", true, true, false, {}, {}, {"“todo.txt” not hidden: the window manager refused, it is on another desktop"}},
      {"one elsewhere zh", false, true, false, {}, {}, {"「todo.txt」未隐藏：它在另一个桌面上，窗口管理器拒绝了请求"}},
      {"both here", true, false, false, {2, 4}, {}, {"2 windows of Editor not hidden: the window manager refused"}},
      {"both here zh", false, false, false, {2, 4}, {}, {"Editor 的 2 个窗口未隐藏：窗口管理器拒绝了请求"}},
      {"restore refused", true, false, true, {4}, {}, {"“todo.txt” not restored: the window manager refused"}},
      {"not sent", true, false, false, {}, {4}, {"“todo.txt” not hidden"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwitcherHarness h;
    h.english = c.english;
    h.source.windows = threeWindows();
    auto todo = win(4, 201, "Editor", "todo.txt", "org.example.Editor");
    todo.isOnCurrentSpace = !c.todoElsewhere;
    h.source.windows.push_back(todo);
    h.source.windows[1].isMinimized = h.source.windows[3].isMinimized = c.minimized;
    h.source.refuseMinimizeElsewhere = true;
    h.source.refused = c.refused;
    h.source.unsendable = c.unsendable;
    h.altDown();
    h.press(k::kTab);
    ASSERT_EQ(h.panel().windows()[h.panel().selectedIndex()].appName, "Editor");
    h.press(k::kH);
    if (!h.source.readBack.empty()) {
      EXPECT_TRUE(h.warned.empty()) << "told before the states were read back";
    }
    h.source.readBackStates();
    h.pump();
    EXPECT_EQ(h.warned, c.warned);
  }
}

TEST(SwitcherSession, QuitNeedsASecondQWithinTheConfirmationTime) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.source.windows.push_back(win(4, 201, "Editor", "todo.txt", "org.example.Editor"));
  h.altDown();
  h.press(k::kTab);
  h.press(k::kQ);
  EXPECT_TRUE(h.panel().footerWarning());
  EXPECT_EQ(h.panel().footerText(), "Press Q again to quit \"Editor\"");
  // The pause is too long: the warning expires and Q only warns again.
  h.advance(WindowSwitcherPanel::kQuitConfirmMs);
  EXPECT_FALSE(h.panel().footerWarning());
  h.press(k::kQ);
  EXPECT_TRUE(h.panel().footerWarning());
  EXPECT_TRUE(std::none_of(h.source.log.begin(), h.source.log.end(), [](auto& l) { return l.rfind("close", 0) == 0; }));
  // Moving on takes the warning away.
  h.press(k::kTab);
  EXPECT_FALSE(h.panel().footerWarning());
  EXPECT_FALSE(h.panel().pendingQuitApp());

  // Q, then Q within the time on another window of the same application:
  // every window of it is asked to close; no signal is sent.
  h.press(k::kTab, SwitcherHarness::kAlt | SwitcherHarness::kShift);  // back to window 2
  h.press(k::kQ);
  h.advance(WindowSwitcherPanel::kQuitConfirmMs - 10);
  h.press(k::kQ);
  const std::vector<std::string> tail(h.source.log.end() - 3, h.source.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"close 2", "close 4", "refresh 160"}));
  EXPECT_TRUE(h.panel().isVisible());
  EXPECT_FALSE(h.panel().footerWarning());
}

TEST(SwitcherSession, AFreshListDifferingOnlyInNamesLeavesThePanelAlone) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab);
  h.press(k::kQ);
  ASSERT_TRUE(h.panel().footerWarning());
  h.source.windows[1].appName = "Renamed";
  ASSERT_TRUE(h.source.pendingCompletion);
  h.source.pendingCompletion();  // the cache rebuild after the reveal
  EXPECT_TRUE(h.panel().footerWarning());
  EXPECT_EQ(h.panel().windows()[1].appName, "Renamed");
}

TEST(SwitcherSession, ADigitBeyondTheListEndsWithoutSwitching) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab);
  h.press(28);  // 8
  EXPECT_FALSE(h.tap->isSwitcherActive());
  EXPECT_FALSE(h.panel().isVisible());
  h.altUp();
  EXPECT_TRUE(focusOnly(h.source.log).empty());

  h.altDown();
  h.press(k::kTab);
  h.press(20);  // 3
  EXPECT_EQ(focusOnly(h.source.log), (std::vector<std::string>{"focus 3"}));
}

TEST(SwitcherSession, FocusFlags) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.source.windows[1].isOnCurrentSpace = false;
  h.source.windows[2].isMinimized = true;
  h.altDown();
  h.press(k::kTab);
  h.press(19);  // 2
  h.altDown();
  h.press(k::kTab);
  h.press(20);  // 3
  EXPECT_EQ(focusOnly(h.source.log), (std::vector<std::string>{"focus 2 cross", "focus 3 min"}));
}

TEST(SwitcherSession, TheLauncherKeyEndsTheSessionAndOpensTheLauncher) {
  SwitcherHarness h;
  h.source.windows = threeWindows();
  h.tap->setLauncherKeys(k::kSpace, SwitcherHarness::kAlt, {});
  h.altDown();
  h.press(k::kTab);
  h.press(k::kTab);
  h.press(k::kSpace);
  EXPECT_FALSE(h.panel().isVisible());
  EXPECT_FALSE(h.grabs.keyboardHeld);
  EXPECT_EQ(h.shell.back(), "hotkey 49/2048");
  EXPECT_TRUE(focusOnly(h.source.log).empty());
}

TEST(SwitcherSession, HoverChangesTheSelectionOnlyAfterThePointerMoved) {
  SwitcherHarness h(false);
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab);
  auto& p = h.panel();
  p.hoverIndex(2, QPointF(902, 502));  // under 4 points from where it was
  EXPECT_EQ(p.selectedIndex(), 1);
  p.hoverIndex(2, QPointF(903, 503));
  EXPECT_EQ(p.selectedIndex(), 2);
  p.hoverIndex(0, QPointF(903, 503));
  EXPECT_EQ(p.selectedIndex(), 0);
}

TEST(SwitcherSession, SettingsConfigureTheTap) {
  SwitcherHarness h;
  EXPECT_TRUE(h.tap->isInstalled());
  SwitcherSettings s;
  s.enabled = false;
  h.session->applySettings(s);
  EXPECT_FALSE(h.tap->isInstalled());
  h.caps.value.xtest = false;
  s.enabled = true;
  h.source.log.clear();
  h.session->applySettings(s);
  EXPECT_FALSE(h.tap->isInstalled());
  EXPECT_TRUE(h.source.log.empty());  // no window observation without the input capability
}

TEST(SwitcherSession, EndingFromOutsideHidesThePanelAndReleasesTheKeyboard) {
  SwitcherHarness h(false);
  h.source.windows = threeWindows();
  h.altDown();
  h.press(k::kTab);
  ASSERT_TRUE(h.panel().isVisible());
  h.session->endSession();
  EXPECT_FALSE(h.panel().isVisible());
  EXPECT_FALSE(h.grabs.keyboardHeld);
}
