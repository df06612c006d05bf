// Key commands, activation per hit kind, the Enter-twice confirmation,
// selection wrap-around and the keyboard hand-over, on the real controller
// with fake desktop facilities.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include "launcher_fixture.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;
using Args = std::vector<std::string>;
using Launch = platform::FakeWorkspace::Launch;

#include "panel_keys_fixture.h"

TEST(LauncherKeys, ReturnActivatesEachKindOfHit) {
  Fixture f;
  const std::string editor = f.apps + "/org.sample.Editor.desktop";
  struct Case {
    SearchHit hit;
    std::vector<Launch> launched;
    Args opened;
    bool recorded;
    bool hidden;
  };
  std::vector<Case> cases{
      {kindHit(HitKind::app, editor), {{Args{"editor", "--new-window"}, ""}}, {}, true, true},
      {kindHit(HitKind::file, "/home/u/a b.txt"), {}, {"/home/u/a b.txt"}, true, true},
      {kindHit(HitKind::directory, "/home/u/Projects"), {}, {"/home/u/Projects"}, true, true},
      {kindHit(HitKind::settingsPane, "https://example.org/settings"), {}, {"https://example.org/settings"}, true, true},
      {kindHit(HitKind::browserBookmark, "https://example.org/b"), {}, {"https://example.org/b"}, true, true},
      // refused, and the panel stays for the footer to say why
      {kindHit(HitKind::webBang, "file:///etc/passwd"), {}, {}, true, false},
      {kindHit(HitKind::browserTab, "https://example.org/tab"), {}, {"https://example.org/tab"}, true, true},
      {kindHit(HitKind::ideProject, editor + "|/home/u/src/app"),
       {{Args{"editor", "--new-window", "file:///home/u/src/app"}, ""}}, {}, true, true},
      {kindHit(HitKind::contentMatch, "/home/u/notes.md:42"), {}, {"/home/u/notes.md"}, false, true},
      {kindHit(HitKind::openWindow, "1234:5678"), {}, {}, false, true},
      {kindHit(HitKind::shortcut, "Morning"), {}, {}, true, false},  // not on this system: said in the footer
  };
  for (auto& c : cases) {
    f.ws().launched.clear();
    f.ws().opened.clear();
    f.engine->records.clear();
    f.show({c.hit});
    f.key(Kind::enterPressed);
    EXPECT_EQ(f.ws().launched, c.launched) << c.hit.primaryTarget;
    EXPECT_EQ(f.ws().opened, c.opened) << c.hit.primaryTarget;
    EXPECT_EQ(f.engine->records.size(), c.recorded ? 1u : 0u) << c.hit.primaryTarget;
    EXPECT_EQ(!f.c->isPanelVisible(), c.hidden) << c.hit.primaryTarget;
  }
  EXPECT_EQ(f.footer(), "Shortcuts are not available on this system");

  // Copies: the calculator's value, a clipboard text, an expanded snippet.
  f.show({kindHit(HitKind::calculator, "42")});
  f.key(Kind::enterPressed);
  EXPECT_EQ(f.h.fp.clipboard->content, "42");
  f.show({kindHit(HitKind::snippet, "Dear {name}")});
  f.key(Kind::enterPressed);
  EXPECT_EQ(f.h.fp.clipboard->content, "expanded:Dear {name}");
  EXPECT_FALSE(f.c->isPanelVisible());
}

// Folder access has no desktop settings pane here: the command opens the
// program's own page of indexed folders.
TEST(LauncherKeys, TheFolderAccessCommandOpensTheFileSearchSettings) {
  Fixture f;
  SearchHit h = kindHit(HitKind::settingsPane, "tessarin://settings?page=files", "Settings · Folder Access");
  h.id = "settings:fda";
  f.show({h});
  f.key(Kind::enterPressed);
  EXPECT_TRUE(f.ws().opened.empty());
  ASSERT_FALSE(f.h.host.log.empty());
  EXPECT_EQ(f.h.host.log.back(), "openFileSearchPreferences");
  EXPECT_EQ(f.engine->records.size(), 1u);
  EXPECT_FALSE(f.c->isPanelVisible());
}

// With nothing installed to open files and links (xdg-open), opening,
// revealing and following a link say so in the footer, and the panel stays
// so that the words can be read.
TEST(LauncherKeys, WithoutAnOpenerTheFooterSaysSoAndThePanelStays) {
  Fixture f;
  f.ws().openerMissing = true;
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  const std::string bin = f.h.dir.path() + "/bin";
  std::filesystem::create_directories(bin);
  setenv("PATH", bin.c_str(), 1);
  const std::string missing = "Cannot open it: xdg-open is not installed (package xdg-utils)";
  struct Case {
    SearchHit hit;
    Kind key;
  };
  const Case cases[] = {
      {kindHit(HitKind::file, "/home/u/a.txt"), Kind::enterPressed},
      {kindHit(HitKind::directory, "/home/u/Projects"), Kind::enterPressed},
      {kindHit(HitKind::contentMatch, "/home/u/notes.md:42"), Kind::enterPressed},
      {kindHit(HitKind::browserBookmark, "https://example.org/b"), Kind::enterPressed},
      {kindHit(HitKind::file, "/home/u/a.txt"), Kind::secondaryEnterPressed},  // reveal
  };
  for (const auto& c : cases) {
    f.show({c.hit});
    f.key(c.key);
    EXPECT_TRUE(f.c->isPanelVisible()) << c.hit.primaryTarget;
    EXPECT_EQ(f.footer(), missing) << c.hit.primaryTarget;
  }
  // An opener that is there but fails gets a plain word.
  {
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nexit 1\n";
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  }
  f.show({kindHit(HitKind::file, "/home/u/a.txt")});
  f.key(Kind::enterPressed);
  EXPECT_EQ(f.footer(), "Could not open it");
  setenv("PATH", savedPath.c_str(), 1);
  // Once something opens it, the panel goes as usual.
  f.ws().openerMissing = false;
  f.show({kindHit(HitKind::file, "/home/u/a.txt")});
  f.key(Kind::enterPressed);
  EXPECT_FALSE(f.c->isPanelVisible());
}

// A notice (the start-up word about unavailable hot keys) holds the footer's
// left text through new results until the panel hides.
// The footer's left text takes the room the key hints leave, so the longer
// messages read whole: the Enter-twice confirmation of a long title, the
// notice about unavailable hot keys.
TEST(LauncherFooter, LongMessagesAreShownWhole) {
  Fixture f;
  f.show({kindHit(HitKind::systemCommand, "cmd:empty_trash", "Empty Trash"),
          kindHit(HitKind::systemCommand, "cmd:reset_frecency", "Reset Search Learning Data")});
  for (int i = 0; i < 2; ++i) {
    f.key(Kind::enterPressed);
    const auto* label = f.c->views().footerLabel();
    ASSERT_EQ(label->text().toStdString(), destructiveConfirmationText(f.c->query().selectedHit()->title, true));
    // Too long for the half of the footer, short enough for what the hints leave.
    EXPECT_GT(label->fittingWidth(), std::floor(f.c->views().window()->width() / 2.0) - 18 - 6);
    EXPECT_EQ(label->shownText().toStdString(), label->text().toStdString());
    f.key(Kind::escapePressed);
    f.key(Kind::moveDown);
  }
  f.c->showFooterNotice("Hot keys Ctrl+Alt+Shift+Space and Alt+Space are unavailable; run tessarin again to open this panel");
  EXPECT_EQ(f.c->views().footerLabel()->shownText().toStdString(), f.c->views().footerLabel()->text().toStdString());
}

TEST(LauncherFooter, ANoticeStaysUntilThePanelHides) {
  Fixture f;
  f.c->showFooterNotice("Hot key Alt+Space is unavailable; run tessarin again to open this panel");
  EXPECT_EQ(f.footer(), "Hot key Alt+Space is unavailable; run tessarin again to open this panel");
  f.show({kindHit(HitKind::app, "/a.desktop"), kindHit(HitKind::app, "/b.desktop")});
  f.key(Kind::moveDown);
  EXPECT_EQ(f.footer(), "Hot key Alt+Space is unavailable; run tessarin again to open this panel");
  EXPECT_EQ(f.h.host.hides, 0);
  f.key(Kind::escapePressed);
  ASSERT_FALSE(f.c->isPanelVisible());
  EXPECT_EQ(f.h.host.hides, 1);  // the shell tries the held keys again
  f.show({kindHit(HitKind::app, "/a.desktop")});
  EXPECT_EQ(f.footer(), "Press Space to search files");
}

TEST(LauncherKeys, FallbackHitSwitchesToFilesOnlyFromTheDefaultScope) {
  Fixture f;
  f.h.type("report");
  f.show({kindHit(HitKind::fallbackToFile, "")});
  f.key(Kind::enterPressed);
  EXPECT_EQ(f.h.controller->query().scope(), SearchScope::file);
  EXPECT_EQ(f.c->searchText(), "report");
  EXPECT_TRUE(f.c->isPanelVisible());
  f.show({kindHit(HitKind::fallbackToFile, "")});
  f.key(Kind::enterPressed);  // already in another scope: nothing
  EXPECT_EQ(f.h.controller->query().scope(), SearchScope::file);
}

TEST(LauncherKeys, DestructiveCommandsNeedASecondReturnAndEscapeCancels) {
  Fixture f;
  auto restart = kindHit(HitKind::systemCommand, "cmd:restart", "Restart");
  f.show({restart});
  f.key(Kind::enterPressed);
  EXPECT_EQ(f.footer(), "Press Enter again to confirm \"Restart\" (Esc to cancel)");
  EXPECT_TRUE(f.h.fp.session->ran.empty());
  EXPECT_TRUE(f.engine->records.empty());
  EXPECT_TRUE(f.c->isPanelVisible());

  // Escape drops the pending confirmation and nothing else; Return asks again.
  f.key(Kind::escapePressed);
  EXPECT_FALSE(f.c->query().awaitsConfirmation());
  EXPECT_TRUE(f.c->isPanelVisible());
  EXPECT_NE(f.footer(), "Press Enter again to confirm \"Restart\" (Esc to cancel)");
  f.key(Kind::enterPressed);
  EXPECT_TRUE(f.h.fp.session->ran.empty());
  // Moving the selection drops it too.
  f.key(Kind::moveDown);
  EXPECT_FALSE(f.c->query().awaitsConfirmation());
  f.key(Kind::enterPressed);
  f.key(Kind::enterPressed);
  EXPECT_EQ(f.h.fp.session->ran, std::vector<platform::SessionCommand>{platform::SessionCommand::Restart});
  EXPECT_EQ(f.engine->records.size(), 1u);
  EXPECT_FALSE(f.c->isPanelVisible());

  // A confirmed reset of the learning data leaves the panel open; so do window commands.
  const int& resets = f.h.requests.resets;
  f.show({kindHit(HitKind::systemCommand, "cmd:reset_frecency", "Reset")});
  f.key(Kind::enterPressed);
  EXPECT_EQ(resets, 0);
  f.key(Kind::enterPressed);
  EXPECT_EQ(resets, 1);
  EXPECT_TRUE(f.c->isPanelVisible());
  f.show({kindHit(HitKind::systemCommand, "win:left_half", "Left Half")});
  f.key(Kind::enterPressed);
  EXPECT_TRUE(f.c->isPanelVisible());
  f.show({kindHit(HitKind::systemCommand, "cmd:lock_screen", "Lock")});
  f.key(Kind::enterPressed);
  EXPECT_FALSE(f.c->isPanelVisible());
  EXPECT_EQ(f.h.fp.session->ran.back(), platform::SessionCommand::LockScreen);
}

TEST(LauncherKeys, EscapeClearsFirstThenHides) {
  struct Case {
    bool escClearsFirst;
    bool typed;
    bool visibleAfterFirst;
  };
  for (auto c : std::vector<Case>{{true, true, true}, {true, false, false}, {false, true, false}}) {
    Fixture f(c.escClearsFirst);
    if (c.typed) f.h.type("abc");
    f.key(Kind::escapePressed);
    EXPECT_EQ(f.c->isPanelVisible(), c.visibleAfterFirst) << c.escClearsFirst << c.typed;
    if (c.visibleAfterFirst) {
      EXPECT_EQ(f.c->searchText(), "");
      EXPECT_EQ(f.h.controller->query().scope(), SearchScope::default_);
      f.key(Kind::escapePressed);
      EXPECT_FALSE(f.c->isPanelVisible());
    }
  }
}

TEST(LauncherKeys, SelectionWrapsAroundAndQuickSelectChecksItsIndex) {
  Fixture f;
  f.key(Kind::moveDown);  // no hits: nothing
  EXPECT_EQ(f.c->query().selected(), 0);
  std::vector<SearchHit> five;
  for (int i = 0; i < 5; ++i) five.push_back(kindHit(HitKind::file, "/f" + std::to_string(i)));
  f.show(five);
  f.key(Kind::moveUp);
  EXPECT_EQ(f.c->query().selected(), 4);
  f.key(Kind::moveDown);
  EXPECT_EQ(f.c->query().selected(), 0);
  f.key(Kind::moveDown);
  EXPECT_EQ(f.c->query().selected(), 1);

  f.show({kindHit(HitKind::file, "/one"), kindHit(HitKind::file, "/two")});
  f.key(Kind::quickSelect, 2);  // a third hit does not exist
  EXPECT_TRUE(f.ws().opened.empty());
  f.key(Kind::quickSelect, 1);
  EXPECT_EQ(f.ws().opened, Args{"/two"});
}

TEST(LauncherKeys, RevealCopyAndPlainTextPaste) {
  Fixture f;
  struct Case {
    SearchHit hit;
    std::optional<std::string> revealed;
  };
  for (auto& c : std::vector<Case>{{kindHit(HitKind::file, "/home/u/a.txt"), "/home/u/a.txt"},
                                   {kindHit(HitKind::contentMatch, "/home/u/a:b.txt:12"), "/home/u/a:b.txt"},
                                   {kindHit(HitKind::ideProject, "/apps/e.desktop|/home/u/proj"), "/home/u/proj"},
                                   {kindHit(HitKind::ideProject, "/home/u/proj|"), "/home/u/proj"},
                                   {kindHit(HitKind::ideProject, "|"), std::nullopt},
                                   {kindHit(HitKind::contentMatch, "/home/u/notes"), "/home/u/notes"},
                                   {kindHit(HitKind::clipboardItem, "img:/clips/c.png"), "/clips/c.png"},
                                   {kindHit(HitKind::clipboardItem, "some text"), std::nullopt},
                                   {kindHit(HitKind::calculator, "42"), std::nullopt}}) {
    f.ws().revealed.clear();
    f.show({c.hit});
    f.key(Kind::secondaryEnterPressed);
    EXPECT_EQ(f.ws().revealed, c.revealed ? Args{*c.revealed} : Args{}) << c.hit.primaryTarget;
    EXPECT_EQ(f.c->isPanelVisible(), !c.revealed) << c.hit.primaryTarget;  // nothing to reveal: stays
  }
  f.show({kindHit(HitKind::file, "/home/u/a.txt")});
  f.key(Kind::copyPrimary);
  EXPECT_EQ(f.h.fp.clipboard->content, "/home/u/a.txt");
  EXPECT_TRUE(f.c->isPanelVisible());
  f.show({kindHit(HitKind::clipboardItem, "plain words")});
  f.key(Kind::plainTextEnterPressed);
  EXPECT_EQ(f.h.fp.clipboard->content, "plain words");
}

TEST(LauncherPanelFocus, KeyboardGoesToThePanelAndBackToThePreviousWindow) {
  Fixture f;
  f.c->hidePanel();
  auto& focus = *f.h.fp.focus;
  focus.active = 77;
  focus.managed = {77, 88};
  focus.activations.clear();
  f.c->showPanel();
  const auto panelWindow = static_cast<std::uint32_t>(f.c->views().window()->winId());
  ASSERT_FALSE(focus.activations.empty());
  EXPECT_EQ(focus.activations.back().first, panelWindow);
  EXPECT_EQ(f.c->focusHandoff().previousWindow(), 77u);
  f.c->hidePanel();
  EXPECT_EQ(focus.activations.back(), (std::pair<std::uint32_t, std::uint32_t>{77, 0}));

  // When another window took the keyboard meanwhile, it keeps it.
  f.c->showPanel();
  focus.active = 88;
  focus.focused = 88;
  auto count = focus.activations.size();
  f.c->hidePanel();
  EXPECT_EQ(focus.activations.size(), count);

  // A click elsewhere took the keyboard while the window manager still
  // names the panel active: the window clicked keeps it.
  focus.active = 77;
  f.c->showPanel();
  focus.active = panelWindow;
  focus.focused = 88;
  count = focus.activations.size();
  f.c->hidePanel();
  EXPECT_EQ(focus.activations.size(), count);

  // The panel took the keyboard itself, before the window manager named it
  // active: it still hands it back.
  focus.active = 77;
  f.c->showPanel();
  focus.active = 77;
  focus.focused = panelWindow;
  f.c->hidePanel();
  EXPECT_EQ(focus.activations.back(), (std::pair<std::uint32_t, std::uint32_t>{77, 0}));
}


// The panel asks for the keyboard with the hot key's own time only, also
// for a key typed later, and never once another window has become active
// since the press (the window manager may act on the user's click before
// the panel shows, or while it waits for the keyboard).
TEST(LauncherPanelFocus, TheKeyboardIsAskedForWithTheHotKeysTimeUntilAnotherWindowIsChosen) {
  const struct {
    const char* name;
    bool chosenBeforeTheShow, chosenBeforeTheKey;
  } cases[] = {
      {"no other window chosen", false, false},
      {"another window chosen before the panel shows", true, true},
      {"another window chosen before a key is typed for the panel", false, true},
  };
  constexpr std::uint32_t kHotkeyTime = 1;  // QTest's keys come later
  // Other programs' windows, far from the numbers offscreen windows get.
  constexpr std::uint32_t kPressedIn = 0x7f000077, kChosen = 0x7f000088;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Fixture f;
    f.c->hidePanel();
    auto& focus = *f.h.fp.focus;
    // Another window of ours, where the keys typed before the panel has the
    // keyboard arrive.
    QLineEdit settings;
    settings.show();
    QApplication::processEvents();
    // The hot key is pressed in one window; another is the user's choice.
    f.h.host.hotkeyTime = kHotkeyTime;
    f.h.fp.hotkeys->activeBeforeCatch = kPressedIn;
    focus.active = tc.chosenBeforeTheShow ? kChosen : kPressedIn;
    focus.activations.clear();
    focus.userTimes.clear();
    f.c->showPanel();
    const auto panel = static_cast<std::uint32_t>(f.c->views().window()->winId());
    ASSERT_TRUE(f.c->focusHandoff().isHandingOver());
    const std::size_t askedAtTheShow = focus.activations.size();
    EXPECT_EQ(askedAtTheShow > 0, !tc.chosenBeforeTheShow);
    // The window manager has not given the panel the keyboard yet.
    focus.active = tc.chosenBeforeTheKey ? kChosen : kPressedIn;
    QTest::keyClick(settings.windowHandle(), Qt::Key_K, Qt::NoModifier);
    f.h.fp.dispatcher->runPending();
    EXPECT_EQ(f.c->views().searchField()->text(), "k");
    for (const auto& [w, t] : focus.activations) EXPECT_EQ(t, kHotkeyTime) << "activation of " << w;
    for (const auto& [w, t] : focus.userTimes) EXPECT_EQ(t, kHotkeyTime) << "user time of " << w;
    const auto asks = std::count_if(focus.activations.begin() + std::ptrdiff_t(askedAtTheShow),
                                    focus.activations.end(), [&](const auto& a) { return a.first == panel; });
    EXPECT_EQ(asks > 0, !tc.chosenBeforeTheKey) << "asked again after the key";
  }
}

// A showing that no hot key brought up asks for the keyboard, and marks the
// panel, with the time of what did: the click on the tray icon, else (a
// second start) the server's time now; never with the time of a hot key
// pressed long before, which any later choice of the user's outdoes.
TEST(LauncherPanelFocus, AShowingWithoutAHotKeyAsksWithTheTimeOfWhatBroughtItUp) {
  constexpr std::uint32_t kOldHotkeyTime = 1, kNow = 90000;
  // Our tray icon: a click shows the panel.
  struct Icon : QWidget {
    std::function<void()> clicked;
    std::uint32_t clickTime = 0;
    void mousePressEvent(QMouseEvent* e) override {
      clickTime = static_cast<std::uint32_t>(e->timestamp());
      clicked();
    }
  };
  for (const bool byClick : {true, false}) {
    SCOPED_TRACE(byClick ? "a click on the tray icon" : "a second start");
    Fixture f;
    auto& focus = *f.h.fp.focus;
    f.c->hidePanel();
    // Shown and hidden once by the hot key.
    f.h.host.hotkeyTime = kOldHotkeyTime;
    f.c->showPanel();
    f.c->hidePanel();
    f.h.fp.dispatcher->runPending();
    focus.now = kNow;
    focus.activations.clear();
    focus.userTimes.clear();
    Icon icon;
    icon.clicked = [&] { f.c->showPanel(); };
    std::uint32_t expected = kNow;
    if (byClick) {
      icon.show();
      QTest::mouseClick(&icon, Qt::LeftButton);
      expected = icon.clickTime;
      ASSERT_NE(expected, kOldHotkeyTime);
      ASSERT_NE(expected, kNow);
    } else {
      f.c->showPanel();
    }
    ASSERT_TRUE(f.c->isPanelVisible());
    const auto panel = static_cast<std::uint32_t>(f.c->views().window()->winId());
    ASSERT_FALSE(focus.userTimes.empty());
    ASSERT_FALSE(focus.activations.empty());
    for (const auto& [w, t] : focus.userTimes) EXPECT_EQ(t, expected) << "user time of " << w;
    for (const auto& [w, t] : focus.activations) EXPECT_EQ(t, expected) << "activation of " << w;
    EXPECT_EQ(focus.activations.back().first, panel);
  }
}
