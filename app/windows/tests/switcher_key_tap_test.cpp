#include <gtest/gtest.h>

#include "tessarin/platform/keys.h"
#include "tessarin/platform/testing/fake_key_grabs.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/testing/log_capture.h"
#include "tessarin/windows/switcher_key_tap.h"

using namespace tessarin;
namespace k = switcher_keys;
using platform::GrabbedKeyEvent;

namespace {

constexpr std::uint32_t kOpt = platform::carbon::kOption;
constexpr std::uint32_t kCmd = platform::carbon::kCommand;
constexpr std::uint32_t kSh = platform::carbon::kShift;

GrabbedKeyEvent down(std::uint32_t code, std::uint32_t mods) { return {GrabbedKeyEvent::Type::keyDown, code, mods, 1}; }
GrabbedKeyEvent up(std::uint32_t code, std::uint32_t mods) { return {GrabbedKeyEvent::Type::keyUp, code, mods, 2}; }
GrabbedKeyEvent mods(std::uint32_t m) { return {GrabbedKeyEvent::Type::modifiersChanged, 0xFFFF, m, 3}; }

struct TapFixture : ::testing::Test {
  platform::FakeKeyGrabs grabs;
  platform::FakeDispatcher dispatcher;
  platform::FakeCapabilities caps;
  platform::LogCapture logs;
  std::vector<std::string> calls;
  std::unique_ptr<GrabSwitcherTap> tap;

  TapFixture() {
    caps.value = {true, true, true, false};
    tap = std::make_unique<GrabSwitcherTap>(grabs, dispatcher, caps, platform::Logger("com.tessarin.app", "ui"));
    SwitcherTapHandlers h;
    h.onTrigger = [this](bool same, bool rev) {
      calls.push_back(std::string("trigger") + (same ? " same" : "") + (rev ? " reverse" : ""));
    };
    h.onMove = [this](SwitcherMoveDirection d) { calls.push_back("move " + std::to_string(int(d))); };
    h.onCommit = [this] { calls.push_back("commit"); };
    h.onCancel = [this] { calls.push_back("cancel"); };
    h.onCloseSelected = [this] { calls.push_back("close"); };
    h.onQuickSelectIndex = [this](int i) { calls.push_back("select " + std::to_string(i)); };
    h.onHotkeyPassThrough = [this](std::uint32_t code, std::uint32_t m) {
      calls.push_back("hotkey " + std::to_string(code) + "/" + std::to_string(m));
    };
    tap->setHandlers(h);
  }
  // A key held with Alt: the desktop's modifier state follows.
  void hold(std::uint32_t m) { grabs.held = m; }
};

}  // namespace

TEST_F(TapFixture, InstalledMeansTheTriggerCombinationsAreClaimed) {
  EXPECT_TRUE(tap->configureTap(true, false));
  EXPECT_TRUE(tap->isInstalled());
  EXPECT_EQ(grabs.grabbed, switcherTriggerCombos(false));

  // Switching to Super+Tab claims the other combinations.
  EXPECT_TRUE(tap->configureTap(true, true));
  EXPECT_EQ(grabs.grabbed, switcherTriggerCombos(true));

  EXPECT_TRUE(tap->configureTap(false, true));
  EXPECT_FALSE(tap->isInstalled());
  EXPECT_TRUE(grabs.grabbed.empty());
}

TEST_F(TapFixture, AHeldTriggerOrNoInputCapabilityLeavesItUninstalled) {
  grabs.taken = {{k::kTab, kOpt}};
  EXPECT_FALSE(tap->configureTap(true, false));
  EXPECT_FALSE(tap->isInstalled());
  EXPECT_EQ(logs.messages().back(),
            "WindowSwitcherHotkeyTap could not claim its trigger keys (another program holds them)");
  grabs.taken.clear();
  EXPECT_TRUE(tap->configureTap(true, false));

  caps.value.xinput2 = false;
  EXPECT_FALSE(tap->configureTap(true, false));
  EXPECT_FALSE(tap->isInstalled());
}

TEST_F(TapFixture, QuickTapAndReleaseGivesTriggerThenCommitAndTheKeyboardBack) {
  tap->configureTap(true, false);
  hold(kOpt);
  EXPECT_TRUE(grabs.send(down(k::kTab, kOpt)));
  EXPECT_TRUE(grabs.keyboardHeld);
  EXPECT_TRUE(grabs.send(up(k::kTab, kOpt)));
  EXPECT_TRUE(grabs.send(mods(0)));
  EXPECT_FALSE(grabs.keyboardHeld);
  EXPECT_FALSE(tap->isSwitcherActive());
  dispatcher.runPending();
  EXPECT_EQ(calls, (std::vector<std::string>{"trigger", "commit"}));
}

TEST_F(TapFixture, AModifierReleasedBeforeTheKeyboardWasOursStillCommits) {
  tap->configureTap(true, false);
  hold(0);  // Alt already up when the grab was answered
  grabs.send(down(k::kTab, kOpt));
  EXPECT_FALSE(grabs.keyboardHeld);
  dispatcher.runPending();
  EXPECT_EQ(calls, (std::vector<std::string>{"trigger", "commit"}));
}

TEST_F(TapFixture, AKeyboardHeldElsewhereEndsTheSessionAtOnce) {
  tap->configureTap(true, false);
  grabs.keyboardTaken = true;
  hold(kOpt);
  grabs.send(down(k::kTab, kOpt));
  EXPECT_FALSE(tap->isSwitcherActive());
  EXPECT_FALSE(tap->watchdogRunning());
  dispatcher.runPending();
  EXPECT_TRUE(calls.empty());
  // The trigger's own key-up (still the trigger grab's) will be held back.
  EXPECT_EQ(tap->snapshot().lastConsumedKeyCode, k::kTab);
}

TEST_F(TapFixture, SessionKeysAndTheWatchdog) {
  tap->configureTap(true, false);
  hold(kOpt);
  grabs.send(down(k::kTab, kOpt));
  grabs.send(down(k::kTab, kOpt));
  grabs.send(down(k::kTab, kOpt | kSh));
  grabs.send(down(k::kW, kOpt));
  grabs.send(down(0, kOpt));  // A: nothing
  dispatcher.runPending();
  EXPECT_EQ(calls, (std::vector<std::string>{"trigger", "move 0", "move 1", "close"}));
  EXPECT_TRUE(tap->watchdogRunning());

  // Alt's release is lost: the watchdog finds it up within one tick.
  calls.clear();
  grabs.held = 0;
  dispatcher.advance(GrabSwitcherTap::kWatchdogMs - 1);
  EXPECT_TRUE(tap->isSwitcherActive());
  dispatcher.advance(1);
  EXPECT_FALSE(tap->isSwitcherActive());
  EXPECT_FALSE(grabs.keyboardHeld);
  EXPECT_FALSE(tap->watchdogRunning());
  EXPECT_EQ(calls, (std::vector<std::string>{"commit"}));
}

TEST_F(TapFixture, DigitsAndEscapeEndTheSessionAndReleaseTheKeyboard) {
  tap->configureTap(true, false);
  hold(kOpt);
  grabs.send(down(k::kTab, kOpt));
  grabs.send(down(20, kOpt));  // 3
  EXPECT_FALSE(grabs.keyboardHeld);
  grabs.send(down(k::kTab, kOpt));
  grabs.send(down(k::kEscape, kOpt));
  EXPECT_FALSE(grabs.keyboardHeld);
  dispatcher.runPending();
  EXPECT_EQ(calls, (std::vector<std::string>{"trigger", "select 2", "trigger", "cancel"}));
}

TEST_F(TapFixture, TheLauncherHotKeyEndsTheSessionAndRunsItsAction) {
  tap->setLauncherKeys(k::kSpace, kOpt, {{40, kCmd | kSh}});
  tap->configureTap(true, false);
  hold(kOpt);
  grabs.send(down(k::kTab, kOpt));
  grabs.send(down(k::kSpace, kOpt));
  EXPECT_FALSE(grabs.keyboardHeld);
  EXPECT_FALSE(tap->isSwitcherActive());
  dispatcher.runPending();
  EXPECT_EQ(calls, (std::vector<std::string>{"trigger", "cancel", "hotkey 49/2048"}));
}

TEST_F(TapFixture, UninstallAndDestructionGiveTheKeyboardBack) {
  tap->configureTap(true, false);
  hold(kOpt);
  grabs.send(down(k::kTab, kOpt));
  ASSERT_TRUE(grabs.keyboardHeld);
  tap->uninstall();
  EXPECT_FALSE(grabs.keyboardHeld);
  EXPECT_FALSE(tap->isInstalled());

  tap->configureTap(true, false);
  grabs.send(down(k::kTab, kOpt));
  ASSERT_TRUE(grabs.keyboardHeld);
  tap.reset();
  EXPECT_FALSE(grabs.keyboardHeld);
  EXPECT_TRUE(grabs.grabbed.empty());
  dispatcher.advance(1000);  // nothing of the tap runs any more
}

TEST_F(TapFixture, EndingTheSessionFromOutsideReleasesTheKeyboard) {
  tap->configureTap(true, false);
  hold(kOpt);
  grabs.send(down(k::kTab, kOpt));
  tap->setSwitcherActive(false);
  EXPECT_FALSE(grabs.keyboardHeld);
  EXPECT_FALSE(tap->watchdogRunning());
  // A later Alt+Tab starts a new session.
  grabs.send(down(k::kTab, kOpt));
  EXPECT_TRUE(tap->isSwitcherActive());
}
