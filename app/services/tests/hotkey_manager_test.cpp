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

TEST(HotkeyKeys, NamesDisplayStringsAndMenuEquivalents) {
  struct Case {
    std::uint32_t code, mods;
    const char* name;
    const char* display;
    const char* linux;
  };
  for (auto c : std::vector<Case>{
           {49, 0x0800, "Space", "\u2325Space", "Alt+Space"},
           {40, 0x0300, "K", "\u21E7\u2318K", "Shift+Super+K"},
           {49, 0x1A00, "Space", "\u2303\u2325\u21E7Space", "Ctrl+Alt+Shift+Space"},
           {52, 0, "Key(52)", "Key(52)", "Key(52)"},
           {10, 0x1000, "Key(10)", "\u2303Key(10)", "Ctrl+Key(10)"},
           {76, 0, "\u21A9", "\u21A9", "Enter"},
           {36, 0, "\u21A9", "\u21A9", "Return"},
           {22, 0, "6", "6", "6"},
           {121, 0x0100, "\u21DF", "\u2318\u21DF", "Super+Page Down"},
           {105, 0, "Key(105)", "Key(105)", "F13"},
       }) {
    EXPECT_EQ(keyName(c.code), c.name) << c.code;
    EXPECT_EQ(hotkeyDisplayString(c.code, c.mods), c.display) << c.code;
    EXPECT_EQ(linuxHotkeyDisplayString(c.code, c.mods), c.linux) << c.code;
  }

  EXPECT_EQ(menuKeyEquivalent(49, 0x0800), (MenuKeyEquivalent{" ", event_flags::kOption}));
  EXPECT_EQ(menuKeyEquivalent(40, 0x1300),
            (MenuKeyEquivalent{"k", event_flags::kControl | event_flags::kShift | event_flags::kCommand}));
  EXPECT_EQ(menuKeyEquivalent(36, 0), (MenuKeyEquivalent{"\r", 0}));
  EXPECT_EQ(menuKeyEquivalent(53, 0), (MenuKeyEquivalent{"\x1b", 0}));
  for (std::uint32_t none : {10u, 24u, 27u, 30u, 33u, 39u, 41u, 42u, 51u, 52u, 54u, 123u})
    EXPECT_FALSE(menuKeyEquivalent(none, 0x0100)) << none;
  int withEquivalent = 0;
  for (std::uint32_t code = 0; code < 54; ++code) withEquivalent += menuKeyEquivalent(code, 0) ? 1 : 0;
  EXPECT_EQ(withEquivalent, 44);

  // Caps lock (0x10000), function (0x800000) and keypad (0x200000) flags drop.
  EXPECT_EQ(carbonModifiers(0x100000 | 0x80000 | 0x40000 | 0x20000 | 0x10000 | 0x800000 | 0x200000), 0x1B00u);
  EXPECT_EQ(carbonModifiers(0x80000), 0x0800u);
}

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
