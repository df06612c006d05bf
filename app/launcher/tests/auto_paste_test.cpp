// Pasting into the window the user came from: when it may, which window
// gets the keys, which keys and when, and when the paste is given up.
#include "tessarin/launcher/auto_paste.h"

#include <gtest/gtest.h>

#include <future>

#include "tessarin/platform/keys.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/testing/log_capture.h"

using namespace tessarin;
using namespace tessarin::platform;

namespace {

constexpr std::uint32_t kV = 9, kLeft = 123, kInsert = 114;
constexpr std::uint32_t kCtrl = carbon::kControl, kShift = carbon::kShift;
using Keys = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct Fixture {
  FakeDispatcher dispatcher;
  FakeSyntheticInput input;
  FakeWindowFocus focus;
  FakeCapabilities capabilities;
  FakeClipboard clipboard;
  bool secure = false;
  int gaveUp = 0;
  AutoPaster paster{
      AutoPaster::Deps{dispatcher, &input, &focus, &capabilities, [this] { return secure; }, &clipboard}};

  Fixture() {
    capabilities.value = {true, true, true, false};
    focus.managed = {0x100, 0x200};
    focus.active = 0x200;
  }
  bool paste(std::uint32_t target, bool ours = false, int steps = 0, Millis delay = AutoPaster::kRequestedDelayMs) {
    return paster.paste(target, ours, delay, steps, [this] { ++gaveUp; });
  }
};

}  // namespace

TEST(AutoPaste, RefusedWhenInputIsNotTrustedOrTypingIsPrivate) {
  struct Case {
    const char* name;
    bool trusted, secure;
    bool expect;
  } cases[] = {{"trusted", true, false, true}, {"untrusted", false, false, false}, {"private", true, true, false}};
  for (const auto& c : cases) {
    Fixture f;
    f.capabilities.value = {c.trusted, c.trusted, c.trusted, false};
    f.secure = c.secure;
    EXPECT_EQ(f.paste(0x100), c.expect) << c.name;
    f.dispatcher.advance(1000);
    EXPECT_EQ(f.input.posted.empty(), !c.expect) << c.name;
    EXPECT_EQ(f.focus.activations.empty(), !c.expect) << c.name;
  }
}

TEST(AutoPaste, TheTargetComesBackUnlessItIsOursOrGone) {
  struct Case {
    const char* name;
    std::uint32_t target;
    bool ours;
    bool activated;
  } cases[] = {{"another program's window", 0x100, false, true},
               {"already active", 0x200, false, false},
               {"our own window", 0x100, true, false},
               {"closed meanwhile", 0x300, false, false},
               {"none remembered", 0, false, false}};
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.paste(c.target, c.ours)) << c.name;
    EXPECT_EQ(!f.focus.activations.empty(), c.activated) << c.name;
    if (c.activated) {
      EXPECT_EQ(f.focus.activations.back().first, c.target) << c.name;
    }
    // The paste goes wherever the keyboard is then.
    f.dispatcher.advance(AutoPaster::kRequestedDelayMs);
    EXPECT_EQ(f.input.posted, (Keys{{kV, kCtrl}})) << c.name;
  }
}

TEST(AutoPaste, CtrlVAfterTheDelayThenTheCaretStepsBack) {
  struct Case {
    Millis delay;
    int steps;
    Millis pasteAt;
    int lefts;
  } cases[] = {{60, 0, 60, 0}, {0, 3, 30, 3}, {10, 200, 30, 128}, {60, -4, 60, 0}};
  for (const auto& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.paste(0x100, false, c.steps, c.delay));
    f.dispatcher.advance(c.pasteAt - 1);
    EXPECT_TRUE(f.input.posted.empty()) << c.delay;
    f.dispatcher.advance(1);
    ASSERT_EQ(f.input.posted, (Keys{{kV, kCtrl}})) << c.delay;
    f.dispatcher.advance(AutoPaster::kCaretDelayMs - 1);
    EXPECT_EQ(f.input.posted.size(), 1u);
    f.dispatcher.advance(1);
    Keys expected{{kV, kCtrl}};
    expected.insert(expected.end(), static_cast<std::size_t>(c.lefts), {kLeft, 0});
    EXPECT_EQ(f.input.posted, expected) << c.steps;
    EXPECT_EQ(f.gaveUp, 0);
  }
}

TEST(AutoPaste, TerminalsPasteWithTheKeyTheyBind) {
  // xterm and rxvt bind nothing to the clipboard (Shift+Ctrl+V would insert a
  // literal ^V): the text becomes the mouse selection for Shift+Insert, and
  // the user's own selection comes back afterwards.
  struct Paste {
    std::vector<std::string> names;
    Keys keys;
    bool viaSelection;
  } pastes[] = {{{"xterm", "XTerm"}, {{kInsert, kShift}}, true},
                {{"uxterm", "UXTerm"}, {{kInsert, kShift}}, true},
                {{"urxvt", "URxvt"}, {{kInsert, kShift}}, true},
                {{"rxvt", "XTerm"}, {{kInsert, kShift}}, true},
                {{"gnome-terminal-server", "Gnome-terminal"}, {{kV, kCtrl | kShift}}, false},
                {{"kitty", "kitty"}, {{kV, kCtrl | kShift}}, false},
                {{"firefox", "firefox"}, {{kV, kCtrl}}, false}};
  for (const auto& p : pastes) {
    SCOPED_TRACE(p.names[0]);
    Fixture f;
    f.clipboard.setText("pasted");
    f.clipboard.selection = "the user's selection";
    f.focus.classes[0x100] = p.names;
    ASSERT_TRUE(f.paste(0x100, false, 2));
    f.dispatcher.advance(AutoPaster::kRequestedDelayMs);
    EXPECT_EQ(f.input.posted, p.keys);
    EXPECT_EQ(f.clipboard.selection, p.viaSelection ? "pasted" : "the user's selection");
    f.dispatcher.advance(AutoPaster::kCaretDelayMs);
    EXPECT_EQ(f.input.posted.size(), 3u);  // the caret steps follow either way
    f.dispatcher.advance(AutoPaster::kSelectionRestoreMs);
    EXPECT_EQ(f.clipboard.selection, "the user's selection");
    EXPECT_EQ(f.clipboard.content, "pasted");
    EXPECT_EQ(f.gaveUp, 0);
  }

  // A selection the user makes meanwhile is theirs to keep.
  Fixture f;
  f.clipboard.setText("pasted");
  f.clipboard.selection = "old";
  f.focus.classes[0x100] = {"xterm", "XTerm"};
  f.paste(0x100);
  f.dispatcher.advance(AutoPaster::kRequestedDelayMs);
  f.clipboard.selection = "new";
  f.clipboard.ownsSel = false;
  f.dispatcher.advance(AutoPaster::kSelectionRestoreMs);
  EXPECT_EQ(f.clipboard.selection, "new");

  // Nothing to lend the selection: nothing typed, the user is told.
  Fixture g;
  g.focus.classes[0x100] = {"xterm", "XTerm"};
  g.paste(0x100);
  g.dispatcher.advance(AutoPaster::kRequestedDelayMs);
  EXPECT_TRUE(g.input.posted.empty());
  EXPECT_EQ(g.gaveUp, 1);

  struct Case {
    std::vector<std::string> names;
    bool terminal;
  } cases[] = {{{"gnome-terminal-server", "Gnome-terminal"}, true},
               {{"Alacritty", "Alacritty"}, true},
               {{"kitty", "kitty"}, true},
               {{"konsole", "konsole"}, true},
               {{"st-256color", "st-256color"}, true},
               {{"firefox", "firefox"}, false},
               {{"code", "Code"}, false},
               {{"xtermish", "Xtermish"}, false},
               {{}, false}};
  for (const auto& c : cases)
    EXPECT_EQ(launcher::isTerminalWindowClass(c.names), c.terminal) << (c.names.empty() ? "" : c.names[0]);
}

TEST(AutoPaste, WaitsForTheShortcutsModifiersToBeLetGo) {
  // Shift, Alt or Super from the key that chose the item would turn the V
  // into another shortcut; Ctrl does not.
  for (std::uint32_t held : {carbon::kShift, carbon::kOption, carbon::kCommand}) {
    Fixture f;
    f.input.held = held | carbon::kControl;
    f.paste(0x100, false, 2);
    f.dispatcher.advance(AutoPaster::kRequestedDelayMs + 200);
    EXPECT_TRUE(f.input.posted.empty());
    f.input.held = carbon::kControl;
    f.dispatcher.advance(AutoPaster::kModifierPollMs);
    EXPECT_EQ(f.input.posted, (Keys{{kV, kCtrl}}));
    f.dispatcher.advance(AutoPaster::kCaretDelayMs);
    EXPECT_EQ(f.input.posted.size(), 3u);
    EXPECT_EQ(f.gaveUp, 0);
  }
  // Held for half a second: no paste, the user is told.
  Fixture f;
  f.input.held = carbon::kShift;
  f.paste(0x100, false, 2);
  f.dispatcher.advance(AutoPaster::kRequestedDelayMs + AutoPaster::kModifierWaitMs - AutoPaster::kModifierPollMs);
  EXPECT_EQ(f.gaveUp, 0);
  f.dispatcher.advance(AutoPaster::kModifierPollMs);
  EXPECT_EQ(f.gaveUp, 1);
  f.input.held = 0;
  f.dispatcher.advance(1000);
  EXPECT_TRUE(f.input.posted.empty());
  EXPECT_FALSE(f.paster.isPending());
}

TEST(AutoPaste, TypingTurnedPrivateMeanwhileTypesNothing) {
  Fixture f;
  f.paste(0x100, false, 5);
  f.secure = true;  // another program grabbed the keyboard
  f.dispatcher.advance(1000);
  EXPECT_TRUE(f.input.posted.empty());
  EXPECT_EQ(f.gaveUp, 1);
  // Between the paste and the caret steps: the steps are dropped.
  Fixture g;
  g.paste(0x100, false, 5);
  g.dispatcher.advance(AutoPaster::kRequestedDelayMs);
  g.secure = true;
  g.dispatcher.advance(1000);
  EXPECT_EQ(g.input.posted, (Keys{{kV, kCtrl}}));
}

TEST(AutoPaste, ANewPasteReplacesOneStillWaiting) {
  Fixture f;
  f.paste(0x100, false, 7);
  f.dispatcher.advance(20);
  f.paste(0x100, false, 1);
  f.dispatcher.advance(1000);
  EXPECT_EQ(f.input.posted, (Keys{{kV, kCtrl}, {kLeft, 0}}));
}

// A selection owner that stalls: the read of what xterm is given runs on a
// worker, so the main thread goes on (a posted event runs) while the owner
// keeps the read open; the paste is typed once the answer is in, dropped
// with a message when the read missed its bound, and never typed into the
// panel when it came back meanwhile.
TEST(AutoPaste, TheSelectionsAreReadOffTheMainThreadAndALateReadIsDropped) {
  struct Case {
    const char* name;
    bool clipboardIsOurs;  // else another program holds the text to paste
    bool ownerAnswers;
    bool panelBackMeanwhile;
    Keys keys;
    int gaveUp;
    std::optional<std::string> selectionAfter;  // once the restore is due
    const char* logged;
  } cases[] = {
      {"the user's selection answers", true, true, false, {{kInsert, kShift}}, 0, "the user's selection", nullptr},
      {"the user's selection stalls", true, false, false, {{kInsert, kShift}}, 0, std::nullopt,
       "The mouse selection's owner did not answer in time: it is not put back after the paste"},
      {"the clipboard stalls", false, false, false, {}, 1, "the user's selection",
       "Dropped a paste into a terminal: the clipboard's owner did not answer in time"},
      {"the panel came back", true, true, true, {}, 1, "the user's selection", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Fixture f;
    if (c.clipboardIsOurs) f.clipboard.setText("pasted");
    else f.clipboard.externalCopy("pasted");
    f.clipboard.selection = "the user's selection";  // another program's
    f.focus.classes[0x100] = {"xterm", "XTerm"};
    std::promise<void> reached;
    std::promise<bool> answer;
    std::shared_future<bool> answered = answer.get_future().share();
    std::atomic<bool> first{true};
    f.clipboard.readGate = [&] {
      if (first.exchange(false)) reached.set_value();
      return answered.get();
    };
    ASSERT_TRUE(f.paste(0x100));
    f.dispatcher.advance(AutoPaster::kRequestedDelayMs);
    reached.get_future().wait();  // the read is held open on the worker
    bool ran = false;
    f.dispatcher.post([&] { ran = true; });
    f.dispatcher.runPending();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(f.paster.isPending());
    EXPECT_TRUE(f.input.posted.empty());
    if (c.panelBackMeanwhile) f.paster.cancel();
    answer.set_value(c.ownerAnswers);
    while (f.paster.isPending() && f.dispatcher.waitForPosted(std::chrono::seconds(30))) f.dispatcher.runPending();
    EXPECT_FALSE(f.paster.isPending());
    if (c.panelBackMeanwhile) {
      // The read of a paste that is gone still comes back, and types nothing.
      ASSERT_TRUE(f.dispatcher.waitForPosted(std::chrono::seconds(30)));
      f.dispatcher.runPending();
    }
    EXPECT_EQ(f.input.posted, c.keys);
    EXPECT_EQ(f.gaveUp, c.gaveUp);
    f.dispatcher.advance(AutoPaster::kSelectionRestoreMs);
    EXPECT_EQ(f.clipboard.selection, c.selectionAfter);
    const auto messages = log.messages();
    if (c.logged) {
      EXPECT_NE(std::find(messages.begin(), messages.end(), c.logged), messages.end());
    }
  }
}
