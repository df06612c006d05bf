#include <gtest/gtest.h>

#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/testing/log_capture.h"
#include "tessarin/services/hotkey_manager.h"
#include "tessarin/base/app_info.h"

using namespace tessarin;
using platform::LogCapture;

namespace {

struct Fixture {
  platform::FakeGlobalHotkeys keys;
  platform::FakeDispatcher dispatcher;
  int mainPressed = 0;
  std::vector<GlobalHotkeySlot> slots;
  std::unique_ptr<DesktopHotkeyManager> m;
  Fixture() {
    m = std::make_unique<DesktopHotkeyManager>(keys, [this] { ++mainPressed; },
                                               uiLogger(), &dispatcher);
    m->setOnSlotTriggered([this](GlobalHotkeySlot s) { slots.push_back(s); });
  }
};

}  // namespace

TEST(HotkeyManager, EventsOfOtherSignaturesOrIdsAreLeftForTheNextHandler) {
  Fixture f;
  EXPECT_EQ(f.m->handleHotKeyEvent(nullptr), kEventNotHandledErr);
  for (auto id : {0u, 7u, 100u}) {
    HotKeyIdentity e{kLauncherHotkeySignature, id};
    EXPECT_EQ(f.m->handleHotKeyEvent(&e), kEventNotHandledErr) << id;
  }
  HotKeyIdentity tiling{kTilingHotkeySignature, 1};
  EXPECT_EQ(f.m->handleHotKeyEvent(&tiling), kEventNotHandledErr);
  f.dispatcher.runPending();
  EXPECT_EQ(f.mainPressed, 0);
  EXPECT_TRUE(f.slots.empty());

  HotKeyIdentity main{kLauncherHotkeySignature, 1}, window{kLauncherHotkeySignature, 4};
  EXPECT_EQ(f.m->handleHotKeyEvent(&main), 0);
  EXPECT_EQ(f.m->handleHotKeyEvent(&window), 0);
  // The callbacks run one turn later, never inside the handler.
  EXPECT_EQ(f.mainPressed, 0);
  f.dispatcher.runPending();
  EXPECT_EQ(f.mainPressed, 1);
  EXPECT_EQ(f.slots, std::vector<GlobalHotkeySlot>{GlobalHotkeySlot::windowSearch});
}

// The window switcher holds the keyboard while its session runs, so a hot key
// pressed then reaches us through it and is run by its keys.
TEST(HotkeyManager, TriggeringByKeysRunsTheRegisteredHotkeyOnly) {
  Fixture f;
  ASSERT_TRUE(f.m->registerSlot(GlobalHotkeySlot::mainLauncher, 49, 0x0800));
  f.m->applyScopeBindings({HotkeyBindingRecord("window", 13, 0x0100, true)});
  EXPECT_TRUE(f.m->triggerBinding(49, 0x0800));
  EXPECT_TRUE(f.m->triggerBinding(13, 0x0100));
  EXPECT_FALSE(f.m->triggerBinding(49, 0x0A00));  // an extra Shift is another key
  EXPECT_FALSE(f.m->triggerBinding(13, 0));
  EXPECT_EQ(f.mainPressed, 0);  // one turn later, as a pressed key
  f.dispatcher.runPending();
  EXPECT_EQ(f.mainPressed, 1);
  EXPECT_EQ(f.slots, std::vector<GlobalHotkeySlot>{GlobalHotkeySlot::windowSearch});
  f.m->unregisterAll();
  EXPECT_FALSE(f.m->triggerBinding(49, 0x0800));
}

// Two presses read at once run one after the other a turn later: each action
// sees its own press's time (the panel's showing and its hiding are told apart
// by them), and afterwards the newest press counts.
TEST(HotkeyManager, EachActionSeesTheTimeOfItsOwnPress) {
  platform::FakeGlobalHotkeys keys;
  platform::FakeDispatcher dispatcher;
  std::vector<std::uint32_t> seen;
  std::unique_ptr<DesktopHotkeyManager> m;
  m = std::make_unique<DesktopHotkeyManager>(keys, [&] { seen.push_back(m->lastTriggerTime()); }, uiLogger(),
                                             &dispatcher);
  m->setOnSlotTriggered([&](GlobalHotkeySlot) { seen.push_back(m->lastTriggerTime()); });
  ASSERT_TRUE(m->registerSlot(GlobalHotkeySlot::mainLauncher, 49, 0x0800));
  m->applyScopeBindings({HotkeyBindingRecord("clipboard", 9, 0x0800, true)});
  ASSERT_TRUE(keys.press(49, 0x0800, 1000));
  ASSERT_TRUE(keys.press(49, 0x0800, 1030));
  ASSERT_TRUE(keys.press(9, 0x0800, 1060));
  EXPECT_EQ(m->lastTriggerTime(), 1060u);
  dispatcher.runPending();
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1000, 1030, 1060}));
  EXPECT_EQ(m->lastTriggerTime(), 1060u);
}

TEST(HotkeyManager, ConflictFlagFollowsTheLastRegistrationOfEachSlot) {
  Fixture f;
  f.keys.taken = {{3, 0x0100}};
  EXPECT_TRUE(f.m->registerSlot(GlobalHotkeySlot::mainLauncher, 49, 0x0800));
  // A refused key leaves the slot with no key at all and the flag set.
  EXPECT_FALSE(f.m->registerSlot(GlobalHotkeySlot::mainLauncher, 3, 0x0100));
  EXPECT_TRUE(f.m->slotConflicts().at(GlobalHotkeySlot::mainLauncher));
  EXPECT_TRUE(f.m->registeredBindings().empty());
  EXPECT_TRUE(f.keys.registered.empty());
  EXPECT_FALSE(f.keys.press(49, 0x0800));
  // A later success clears it.
  EXPECT_TRUE(f.m->registerSlot(GlobalHotkeySlot::mainLauncher, 49, 0x0800));
  EXPECT_FALSE(f.m->slotConflicts().at(GlobalHotkeySlot::mainLauncher));
  EXPECT_TRUE(f.keys.press(49, 0x0800, 4242));
  f.dispatcher.runPending();
  EXPECT_EQ(f.mainPressed, 1);
  EXPECT_EQ(f.m->lastTriggerTime(), 4242u);

  f.m->unregister(GlobalHotkeySlot::mainLauncher);
  EXPECT_FALSE(f.m->slotConflicts().at(GlobalHotkeySlot::mainLauncher));
  EXPECT_TRUE(f.m->registeredBindings().empty());
}

TEST(HotkeyManager, ScopeBindingsReplaceTheFiveScopeKeysAndNeverTheMainOne) {
  Fixture f;
  f.keys.taken = {{3, 0x0100}};
  ASSERT_TRUE(f.m->registerSlot(GlobalHotkeySlot::mainLauncher, 49, 0x0800));
  auto first = f.m->applyScopeBindings({HotkeyBindingRecord("file", 3, 0x0100, true),       // taken
                                        HotkeyBindingRecord("window", 13, 0, true),         // no modifier
                                        HotkeyBindingRecord("snippet", 1, 0x0100, false),   // disabled
                                        HotkeyBindingRecord("main", 2, 0x0100, true),       // not a scope key
                                        HotkeyBindingRecord("Clipboard", 9, 0x0100, true),  // case differs
                                        HotkeyBindingRecord("clipboard", 9, 0x0300, true),
                                        HotkeyBindingRecord("clipboard", 8, 0x0300, true)});  // later wins
  EXPECT_EQ(first, (std::map<std::string, bool>{{"clipboard", true}, {"file", false}}));
  EXPECT_TRUE(f.m->slotConflicts().at(GlobalHotkeySlot::fileSearch));
  EXPECT_FALSE(f.m->slotConflicts().at(GlobalHotkeySlot::windowSearch));
  EXPECT_EQ(f.m->registeredBindings(),
            (std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>{{1, {49, 0x0800}}, {2, {8, 0x0300}}}));

  // An empty list removes every scope key and clears their flags.
  EXPECT_TRUE(f.m->applyScopeBindings({}).empty());
  EXPECT_FALSE(f.m->slotConflicts().at(GlobalHotkeySlot::fileSearch));
  EXPECT_EQ(f.m->registeredBindings(),
            (std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>{{1, {49, 0x0800}}}));
  EXPECT_EQ(f.keys.registered.size(), 1u);

  f.m->unregisterAll();
  EXPECT_TRUE(f.m->slotConflicts().empty());
  EXPECT_TRUE(f.keys.registered.empty());
}

TEST(HotkeyManager, CallbackQueuedBeforeDestructionDoesNothingAfterIt) {
  Fixture f;
  ASSERT_TRUE(f.m->registerSlot(GlobalHotkeySlot::mainLauncher, 49, 0x0800));
  ASSERT_TRUE(f.keys.press(49, 0x0800));
  f.m.reset();
  EXPECT_TRUE(f.keys.registered.empty());  // destroyed managers let go of their keys
  f.dispatcher.runPending();
  EXPECT_EQ(f.mainPressed, 0);
}

TEST(HotkeyManager, RegistersSlotsAndScopeBindingsOverDesktopKeys) {
  LogCapture logs;
  platform::FakeGlobalHotkeys keys;
  keys.taken = {{3, 0x100}};
  int mainPressed = 0;
  std::vector<GlobalHotkeySlot> slots;
  auto m = makeHotkeyManager(keys, [&] { ++mainPressed; }, uiLogger());
  m->setOnSlotTriggered([&](GlobalHotkeySlot s) { slots.push_back(s); });
  EXPECT_TRUE(m->registerSlot(GlobalHotkeySlot::mainLauncher, 49, 2048));
  auto result = m->applyScopeBindings({HotkeyBindingRecord("clipboard", 9, 0x300, true),
                                       HotkeyBindingRecord("file", 3, 0x100, true),      // taken
                                       HotkeyBindingRecord("window", 13, 0, true),       // no modifiers
                                       HotkeyBindingRecord("snippet", 1, 0x100, false),  // disabled
                                       HotkeyBindingRecord("main", 2, 0x100, true),      // not a scope
                                       HotkeyBindingRecord("workspace", 4, 0x1000, true)});
  EXPECT_EQ(result, (std::map<std::string, bool>{{"clipboard", true}, {"file", false}, {"workspace", true}}));
  EXPECT_EQ(m->slotConflicts().at(GlobalHotkeySlot::fileSearch), true);
  EXPECT_EQ(m->registeredBindings(),
            (std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>{{1, {49, 2048}}, {2, {9, 0x300}},
                                                                              {6, {4, 0x1000}}}));
  keys.press(49, 2048);
  keys.press(9, 0x300);
  keys.press(4, 0x1000);
  EXPECT_EQ(mainPressed, 1);
  EXPECT_EQ(slots, (std::vector<GlobalHotkeySlot>{GlobalHotkeySlot::clipboard, GlobalHotkeySlot::workspaces}));
  auto msgs = logs.messages();
  EXPECT_NE(std::find(msgs.begin(), msgs.end(), "Global hotkey conflict for slot file (rc=-9878)"), msgs.end());
  m->unregisterAll();
  EXPECT_TRUE(keys.registered.empty());
  EXPECT_TRUE(m->registeredBindings().empty());

  auto none = platform::makeUnavailableGlobalHotkeys();
  auto u = makeHotkeyManager(*none, [] {}, uiLogger());
  EXPECT_FALSE(u->registerSlot(GlobalHotkeySlot::mainLauncher, 49, 2048));
  EXPECT_FALSE(u->slotConflicts()[GlobalHotkeySlot::mainLauncher]);  // nothing to conflict with
}

// Another program held keys when they were registered and then lets them
// go: a later try registers what the settings ask for, and only that.
TEST(HotkeyManager, KeysHeldElsewhereAreRegisteredWhenTriedAgainAfterTheyAreLetGo) {
  LogCapture logs;
  Fixture f;
  constexpr std::pair<std::uint32_t, std::uint32_t> ctrlAltK{40, 0x1800}, superF{3, 0x100};
  f.keys.taken = {ctrlAltK, superF};
  const std::vector<HotkeyBindingRecord> scope{HotkeyBindingRecord("file", 1, 0x100, true),
                                               HotkeyBindingRecord("file", superF.first, superF.second, true),
                                               HotkeyBindingRecord("clipboard", 9, 0x300, true)};
  const MainHotkeyOutcome start = registerMainHotkey(*f.m, ctrlAltK.first, ctrlAltK.second);
  EXPECT_FALSE(start.configuredInForce);
  f.m->applyScopeBindings(scope);
  ASSERT_EQ(registeredSlotKeys(*f.m, GlobalHotkeySlot::mainLauncher), kMainHotkeyFallback);
  ASSERT_TRUE(f.m->slotConflicts().at(GlobalHotkeySlot::fileSearch));

  // Still held: the fallback stays in force, and the conflicts are not logged again.
  const auto conflictLines = [&] {
    const auto msgs = logs.messages();
    return std::count_if(msgs.begin(), msgs.end(),
                         [](const std::string& m) { return m.rfind("Global hotkey conflict", 0) == 0; });
  };
  const auto logged = conflictLines();
  EXPECT_FALSE(retryTakenMainHotkey(*f.m, ctrlAltK.first, ctrlAltK.second));
  EXPECT_FALSE(retryTakenScopeHotkeys(*f.m, scope));
  EXPECT_EQ(registeredSlotKeys(*f.m, GlobalHotkeySlot::mainLauncher), kMainHotkeyFallback);
  EXPECT_EQ(conflictLines(), logged);

  f.keys.taken.clear();
  EXPECT_TRUE(retryTakenMainHotkey(*f.m, ctrlAltK.first, ctrlAltK.second));
  EXPECT_TRUE(retryTakenScopeHotkeys(*f.m, scope));
  EXPECT_EQ(registeredSlotKeys(*f.m, GlobalHotkeySlot::mainLauncher), ctrlAltK);
  EXPECT_EQ(f.m->currentKeyCode(), ctrlAltK.first);
  EXPECT_EQ(registeredSlotKeys(*f.m, GlobalHotkeySlot::fileSearch), superF);  // the last binding of the slot
  EXPECT_FALSE(f.m->slotConflicts().at(GlobalHotkeySlot::fileSearch));
  EXPECT_TRUE(f.keys.press(ctrlAltK.first, ctrlAltK.second));
  EXPECT_FALSE(f.keys.press(49, 0x800));  // the fallback was let go
  // Nothing left to try.
  EXPECT_FALSE(retryTakenMainHotkey(*f.m, ctrlAltK.first, ctrlAltK.second));
  EXPECT_FALSE(retryTakenScopeHotkeys(*f.m, scope));

  // Held again later, a failure is logged again.
  f.keys.taken = {superF};
  f.m->applyScopeBindings(scope);
  EXPECT_EQ(conflictLines(), logged + 1);
}
