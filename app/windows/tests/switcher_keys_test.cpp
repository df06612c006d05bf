#include <gtest/gtest.h>

#include "tessarin/platform/keys.h"
#include "tessarin/windows/switcher_keys.h"

using namespace tessarin;
namespace k = switcher_keys;

namespace {

constexpr std::uint32_t kCmd = platform::carbon::kCommand;
constexpr std::uint32_t kOpt = platform::carbon::kOption;
constexpr std::uint32_t kCtl = platform::carbon::kControl;
constexpr std::uint32_t kSh = platform::carbon::kShift;

using Type = SwitcherKeyEvent::Type;
using Consumed = SwitcherTapDecision::Consumed;
using Cmd = SwitcherCommand;
using Dir = SwitcherMoveDirection;

SwitcherKeyEvent down(std::uint32_t code, std::uint32_t mods) { return {Type::keyDown, code, mods}; }
SwitcherKeyEvent up(std::uint32_t code, std::uint32_t mods) { return {Type::keyUp, code, mods}; }
SwitcherKeyEvent flags(std::uint32_t mods) { return {Type::flagsChanged, 0, mods}; }

struct Expect {
  Expect(bool swallow = false, Consumed consumed = Consumed::keep, std::optional<bool> setActive = {},
         Cmd command = Cmd::none, bool hotkey = false)
      : swallow(swallow), consumed(consumed), setActive(setActive), command(command), hotkey(hotkey) {}
  bool swallow;
  Consumed consumed;
  std::optional<bool> setActive;
  Cmd command;
  bool hotkey;
};

struct Case {
  const char* name;
  bool useCmdTab;
  bool active;
  std::optional<std::uint32_t> lastConsumed;
  SwitcherKeyEvent event;
  Expect expect;
};

const std::vector<std::pair<std::uint32_t, std::uint32_t>> kPassthrough{{40, kOpt | kSh}, {8, kCmd | kOpt}};

}  // namespace

TEST(SwitcherKeyDecision, Table) {
  const std::vector<Case> cases{
      // Triggers.
      {"Option-Tab starts", false, false, {}, down(k::kTab, kOpt), {true, Consumed::set, true, Cmd::trigger}},
      {"Command-Tab passes in Option mode", false, false, {}, down(k::kTab, kCmd), {}},
      {"Option-Tab passes in Command mode", true, false, {}, down(k::kTab, kOpt), {}},
      {"Command-Tab starts in Command mode", true, false, {}, down(k::kTab, kCmd), {true, Consumed::set, true, Cmd::trigger}},
      {"Option-Control-Tab is no trigger", false, false, {}, down(k::kTab, kOpt | kCtl), {}},
      {"Command-Option-Tab is no trigger in Command mode", true, false, {}, down(k::kTab, kCmd | kOpt), {}},
      {"Option-Command-Tab is no trigger in Option mode", false, false, {}, down(k::kTab, kOpt | kCmd), {}},
      {"Option-Shift-Tab starts", false, false, {}, down(k::kTab, kOpt | kSh), {true, Consumed::set, true, Cmd::trigger}},
      {"Option-grave starts", false, false, {}, down(k::kGrave, kOpt), {true, Consumed::set, true, Cmd::trigger}},
      {"Tab alone passes", false, false, {}, down(k::kTab, 0), {}},
      {"another key with Option passes", false, false, {}, down(0, kOpt), {}},
      // Key-ups.
      {"a key-up in a session is swallowed", false, true, {k::kTab}, up(0, kOpt), {true, Consumed::keep}},
      {"the trigger's key-up after the session is swallowed", false, false, {k::kTab}, up(k::kTab, 0),
       {true, Consumed::clear}},
      {"another key-up after the session passes", false, false, {k::kTab}, up(k::kW, 0), {}},
      {"a key-up with nothing consumed passes", false, false, {}, up(k::kTab, kOpt), {}},
      // Modifier changes.
      {"releasing the trigger modifier commits", false, true, {}, flags(0),
       {false, Consumed::keep, false, Cmd::commit}},
      {"Shift going down keeps the session", false, true, {}, flags(kOpt | kSh), {}},
      {"releasing Option in Command mode keeps the session", true, true, {}, flags(kCmd), {}},
      {"modifier changes outside a session pass", false, false, {}, flags(0), {}},
      // In a session.
      {"Tab moves", false, true, {}, down(k::kTab, kOpt), {true, Consumed::set, {}, Cmd::move}},
      {"grave moves like Tab", false, true, {}, down(k::kGrave, kOpt), {true, Consumed::set, {}, Cmd::move}},
      {"Return commits", false, true, {}, down(k::kReturn, kOpt), {true, Consumed::set, false, Cmd::commit}},
      {"keypad Enter commits", false, true, {}, down(k::kKeypadEnter, kOpt), {true, Consumed::set, false, Cmd::commit}},
      {"Escape cancels", false, true, {}, down(k::kEscape, kOpt), {true, Consumed::set, false, Cmd::cancel}},
      {"H hides", false, true, {}, down(k::kH, kOpt), {true, Consumed::set, {}, Cmd::hideSelected}},
      {"Q asks to quit", false, true, {}, down(k::kQ, kOpt), {true, Consumed::set, {}, Cmd::quitSelected}},
      {"W closes", false, true, {}, down(k::kW, kOpt), {true, Consumed::set, {}, Cmd::closeSelected}},
      {"M minimises", false, true, {}, down(k::kM, kOpt), {true, Consumed::set, {}, Cmd::minimizeSelected}},
      {"L switches the style", false, true, {}, down(k::kL, kOpt), {true, Consumed::set, {}, Cmd::cycleLayout}},
      {"a digit selects and ends", false, true, {}, down(23, kOpt), {true, Consumed::set, false, Cmd::quickSelect}},
      {"A is swallowed without effect", false, true, {}, down(0, kOpt), {true, Consumed::set}},
      {"Space without the launcher's modifiers is swallowed", false, true, {}, down(k::kSpace, 0), {true, Consumed::set}},
      {"the launcher hot key cancels and fires", false, true, {k::kTab}, down(k::kSpace, kOpt),
       {false, Consumed::keep, false, Cmd::cancel, true}},
      {"the launcher hot key with an extra Shift is swallowed", false, true, {}, down(k::kSpace, kOpt | kSh),
       {true, Consumed::set}},
      {"a pass-through hot key cancels and fires", false, true, {}, down(40, kOpt | kSh),
       {false, Consumed::keep, false, Cmd::cancel, true}},
      {"a pass-through key with other modifiers is swallowed", false, true, {}, down(8, kOpt), {true, Consumed::set}},
  };
  for (const auto& c : cases) {
    SwitcherTapSnapshot s;
    s.enabled = true;
    s.useCmdTab = c.useCmdTab;
    s.switcherActive = c.active;
    s.lastConsumedKeyCode = c.lastConsumed;
    s.passthroughHotkeys = &kPassthrough;
    const SwitcherTapDecision d = decideSwitcherKey(s, c.event);
    EXPECT_EQ(d.swallow, c.expect.swallow) << c.name;
    EXPECT_EQ(d.consumed, c.expect.consumed) << c.name;
    EXPECT_EQ(d.setActive, c.expect.setActive) << c.name;
    EXPECT_EQ(d.command, c.expect.command) << c.name;
    EXPECT_EQ(d.hotkeyPassThrough, c.expect.hotkey) << c.name;
  }
}

TEST(SwitcherKeyDecision, TriggerAndMovePayloads) {
  SwitcherTapSnapshot s;
  s.enabled = true;
  auto d = decideSwitcherKey(s, down(k::kGrave, kOpt | kSh));
  EXPECT_TRUE(d.sameAppOnly);
  EXPECT_TRUE(d.reverse);
  d = decideSwitcherKey(s, down(k::kTab, kOpt));
  EXPECT_FALSE(d.sameAppOnly);
  EXPECT_FALSE(d.reverse);

  s.switcherActive = true;
  const std::vector<std::pair<SwitcherKeyEvent, Dir>> moves{
      {down(k::kTab, kOpt), Dir::next},   {down(k::kTab, kOpt | kSh), Dir::prev}, {down(k::kGrave, kSh), Dir::prev},
      {down(k::kLeft, kOpt), Dir::left},  {down(k::kRight, 0), Dir::right},       {down(k::kUp, kOpt), Dir::up},
      {down(k::kDown, kOpt), Dir::down},
  };
  for (const auto& [event, dir] : moves) EXPECT_EQ(decideSwitcherKey(s, event).direction, dir) << event.keyCode;

  // Digits 1 to 9 of the main row select the windows 0 to 8.
  const std::uint32_t digits[] = {18, 19, 20, 21, 23, 22, 26, 28, 25};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(decideSwitcherKey(s, down(digits[i], kOpt)).index, i);
  EXPECT_FALSE(digitKeyIndex(29));  // 0 is not a quick-select key
}

TEST(SwitcherKeyDecision, TabStaysAMoveEvenWhenItIsTheLauncherKey) {
  SwitcherTapSnapshot s;
  s.enabled = true;
  s.switcherActive = true;
  s.launcherKeyCode = k::kTab;
  s.launcherModifiers = kOpt;
  const auto d = decideSwitcherKey(s, down(k::kTab, kOpt));
  EXPECT_EQ(d.command, Cmd::move);
  EXPECT_TRUE(d.swallow);
}

TEST(SwitcherKeyDecision, SwitchedOffLetsEverythingThrough) {
  SwitcherTapSnapshot s;
  s.switcherActive = true;
  s.lastConsumedKeyCode = k::kTab;
  for (auto e : {down(k::kTab, kOpt), up(k::kTab, 0), flags(0), down(k::kEscape, kOpt)})
    EXPECT_EQ(decideSwitcherKey(s, e), SwitcherTapDecision{});
}

TEST(SwitcherKeyDecision, TriggerCombosCoverShiftAndGrave) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(switcherTriggerCombos(false),
            (std::vector<P>{{k::kTab, kOpt}, {k::kTab, kOpt | kSh}, {k::kGrave, kOpt}, {k::kGrave, kOpt | kSh}}));
  EXPECT_EQ(switcherTriggerCombos(true),
            (std::vector<P>{{k::kTab, kCmd}, {k::kTab, kCmd | kSh}, {k::kGrave, kCmd}, {k::kGrave, kCmd | kSh}}));
}
