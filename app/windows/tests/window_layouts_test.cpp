// Window layouts: what a capture stores, where applying puts each window,
// and the capture and apply operations with their messages.
#include <gtest/gtest.h>

#include "fake_tiling_desktop.h"
#include "tessarin/windows/window_layouts.h"

namespace tessarin::windows {
namespace {

using Role = LayoutWindow::Role;
const std::vector<platform::Monitor> k1440 = {{"main", QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900), true}};

LayoutWindow win(std::int32_t pid, std::uint32_t id, std::string bundle, QRect frame) {
  LayoutWindow w;
  w.key = {pid, id};
  w.bundleId = std::move(bundle);
  w.appName = "App " + std::to_string(pid);
  w.frame = frame;
  return w;
}

TEST(CaptureLayoutSlots, RatiosOfTheVisibleFrame) {
  const auto slots = captureLayoutSlots({win(1, 1, "org.gnome.Nautilus", QRect(0, 0, 720, 450)),
                                         win(1, 2, "org.gnome.Nautilus", QRect(480, 300, 480, 300)),
                                         win(2, 1, "firefox", QRect(-100, 0, 2000, 1200))},
                                        k1440);
  ASSERT_EQ(slots.size(), 3u);
  // Bottom-left origin: the top-left quarter sits half-way up.
  EXPECT_EQ(slots[0], WindowLayoutSlotRecord("org.gnome.Nautilus", "App 1", 0, 0.5, 0.5, 0.5, 0));
  EXPECT_EQ(slots[1], WindowLayoutSlotRecord("org.gnome.Nautilus", "App 1", 0.3333, 0.3333, 0.3333, 0.3333, 0));
  // Partly off to the left and larger than the display.
  EXPECT_EQ(slots[2], WindowLayoutSlotRecord("firefox", "App 2", 0, 0, 1, 1, 0));
}

TEST(CaptureLayoutSlots, SmallSizesAreRaisedToEightPercent) {
  const std::vector<platform::Monitor> wide = {{"w", QRect(0, 0, 2560, 1440), QRect(0, 0, 2560, 1440), true}};
  const auto slots = captureLayoutSlots({win(1, 1, "a", QRect(0, 0, 160, 120))}, wide);
  ASSERT_EQ(slots.size(), 1u);
  EXPECT_EQ(slots[0].wRatio, 0.08);  // 160 / 2560 = 0.0625
  EXPECT_EQ(slots[0].hRatio, 0.0833);
}

TEST(CaptureLayoutSlots, WhichWindowsAreLeftOut) {
  std::vector<LayoutWindow> ws = {win(1, 1, "a", QRect(0, 0, 150, 400)), win(1, 2, "a", QRect(0, 0, 400, 119)),
                                  win(1, 3, "", QRect(0, 0, 400, 400)),  win(1, 4, "a", QRect(0, 0, 400, 400)),
                                  win(1, 5, "a", QRect(0, 0, 400, 400)), win(1, 6, "a", QRect(0, 0, 400, 400)),
                                  win(1, 7, "a", QRect(0, 0, 160, 120))};
  ws[3].minimized = true;
  ws[4].fullscreen = true;
  ws[5].role = Role::dialog;
  const auto slots = captureLayoutSlots(ws, k1440);
  ASSERT_EQ(slots.size(), 1u);  // only the 160 × 120 one
  EXPECT_EQ(slots[0].wRatio, 0.1111);
}

TEST(CaptureLayoutSlots, TwelveAtMostInApplicationAndWindowOrder) {
  std::vector<LayoutWindow> ws;
  for (std::uint32_t i = 20; i >= 1; --i) ws.push_back(win(int(i % 3), i, "app" + std::to_string(i % 3), QRect(0, 0, 400, 400)));
  sortForLayouts(ws);
  const auto slots = captureLayoutSlots(ws, k1440);
  ASSERT_EQ(slots.size(), 12u);
  EXPECT_EQ(slots.front().bundleId, "app0");  // pid 0's six windows, then pid 1's
  EXPECT_EQ(slots[6].bundleId, "app1");
  EXPECT_EQ(slots.back().bundleId, "app1");
}

TEST(CaptureLayoutSlots, TheDisplayHoldingTheCentre) {
  const std::vector<platform::Monitor> two = {{"a", QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900), true},
                                              {"b", QRect(1440, 0, 1000, 800), QRect(1440, 0, 1000, 800), false}};
  const auto slots = captureLayoutSlots({win(1, 1, "a", QRect(1300, 100, 400, 400)),
                                         win(1, 2, "a", QRect(1100, 100, 400, 400))},
                                        two);
  EXPECT_EQ(slots[0].displayIndex, 1u);
  EXPECT_EQ(slots[0].xRatio, 0);  // left of that display's visible frame
  EXPECT_EQ(slots[1].displayIndex, 0u);
}

TEST(SlotFrame, SizesAtLeast120By100AndInside) {
  const Frame v{0, 0, 1000, 800};
  EXPECT_EQ(slotFrame(WindowLayoutSlotRecord("a", "a", 0.5, 0.25, 0.08, 0.08, 0), v), (Frame{500, 200, 120, 100}));
  EXPECT_EQ(slotFrame(WindowLayoutSlotRecord("a", "a", 0.9, 0.9, 0.5, 0.5, 0), v), (Frame{500, 400, 500, 400}));
  EXPECT_EQ(slotFrame(WindowLayoutSlotRecord("a", "a", 0, 0, 1, 1, 0), Frame{100, 50, 1000, 800}),
            (Frame{100, 50, 1000, 800}));
  EXPECT_EQ(slotFrame(WindowLayoutSlotRecord("a", "a", 0.3333, 0, 0.3333, 1, 0), v), (Frame{333, 0, 333, 800}));
}

TEST(PlanLayoutApply, SlotsOfOneApplicationTakeItsWindowsInTurn) {
  const std::vector<WindowLayoutSlotRecord> slots = {
      WindowLayoutSlotRecord("Org.Gnome.Nautilus", "Files", 0, 0, 0.5, 1, 0),
      WindowLayoutSlotRecord("org.gnome.nautilus", "Files", 0.5, 0, 0.5, 1, 2),  // display 2 of 1: the last
      WindowLayoutSlotRecord("org.gnome.nautilus", "Files", 0, 0, 1, 1, 0),      // no third window: skipped
      WindowLayoutSlotRecord("not.running", "X", 0, 0, 1, 1, 0),
  };
  std::vector<LayoutWindow> ws = {win(5, 10, "org.gnome.Nautilus", QRect(0, 0, 300, 300)),
                                  win(5, 11, "org.gnome.Nautilus", QRect(0, 0, 300, 300)),
                                  win(6, 12, "other", QRect(0, 0, 300, 300))};
  ws[1].minimized = true;
  ws[1].role = Role::dialog;
  const auto plan = planLayoutApply(slots, ws, k1440);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0], (LayoutPlacement{{5, 10}, QRect(0, 0, 720, 900), false}));
  EXPECT_EQ(plan[1], (LayoutPlacement{{5, 11}, QRect(720, 0, 720, 900), true}));
}

TEST(PlanLayoutApply, FullScreenAndOtherWindowsAreNotMatched) {
  std::vector<LayoutWindow> ws = {win(5, 10, "a", QRect(0, 0, 300, 300)), win(5, 11, "a", QRect(0, 0, 300, 300))};
  ws[0].fullscreen = true;
  ws[1].role = Role::other;
  EXPECT_TRUE(planLayoutApply({WindowLayoutSlotRecord("a", "a", 0, 0, 1, 1, 0)}, ws, k1440).empty());
  EXPECT_TRUE(planLayoutApply({WindowLayoutSlotRecord("a", "a", 0, 0, 1, 1, 0)}, ws, {}).empty());
}

TEST(LayoutNames, DefaultsTrimmingAndIds) {
  EXPECT_EQ(defaultLayoutName(0, true), "Layout 1");
  EXPECT_EQ(defaultLayoutName(1, false), "布局 2");
  EXPECT_EQ(layoutName("  Work\n", true), "Work");
  EXPECT_EQ(layoutName(" \t\n", true), "Workspace Layout");
  EXPECT_EQ(layoutName("", false), "工作流布局");
  std::vector<std::string> uuids = {"ABCDEF12-0000", "abcdef12-1111", "0123abcd-2222"};
  std::size_t next = 0;
  const std::vector<WindowLayoutPresetRecord> stored = {WindowLayoutPresetRecord("abcdef12", "Old", {})};
  EXPECT_EQ(newLayoutId(stored, [&] { return uuids[next++]; }), "0123abcd");
  EXPECT_EQ(next, 3u);
  const std::string fresh = newLayoutId({}, {});
  EXPECT_EQ(fresh.size(), 8u);
  EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
}

struct LayoutsFixture : ::testing::Test {
  testing::FakeTilingDesktop desktop;
  std::vector<WindowLayoutPresetRecord> stored;
  std::optional<std::string> saveError;
  std::vector<std::string> toasts;
  bool english = true;
  WindowLayouts layouts{WindowLayoutsDeps{
      desktop, [this] { return english; }, [this] { return stored; },
      [this](const WindowLayoutPresetRecord& l) {
        stored.push_back(l);
        return saveError;
      },
      [this](const std::string& t) { toasts.push_back(t); }, {}}};

  LayoutsFixture() {
    desktop.add({1, 101}, "Files", QRect(0, 0, 720, 900), "org.gnome.Nautilus");
    desktop.add({2, 201}, "Terminal", QRect(720, 0, 720, 450), "org.gnome.Terminal");
    desktop.add({3, 301}, "Editor", QRect(720, 450, 720, 450), "org.gnome.TextEditor");
  }
};

TEST_F(LayoutsFixture, CaptureNamesSavesAndSays) {
  auto first = layouts.captureWindowLayout(std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->name, "Layout 1");
  EXPECT_EQ(first->slots.size(), 3u);
  EXPECT_EQ(toasts.back(), "Saved layout \"Layout 1\" (3 windows)");
  auto second = layouts.captureWindowLayout(std::nullopt);
  EXPECT_EQ(second->name, "Layout 2");
  EXPECT_NE(second->id, first->id);
  ASSERT_EQ(stored.size(), 2u);
  english = false;
  layouts.captureWindowLayout("  晨间 ");
  EXPECT_EQ(toasts.back(), "已保存布局「晨间」（3 个窗口）");
}

TEST_F(LayoutsFixture, AFailedSaveShowsTheEnginesError) {
  saveError = "Storage error: disk full";
  const auto layout = layouts.captureWindowLayout("Desk");
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(toasts, (std::vector<std::string>{"Could not save layout \"Desk\": Storage error: disk full"}));
}

TEST_F(LayoutsFixture, NothingToCaptureOrNoTrust) {
  desktop.isTrusted = false;
  EXPECT_FALSE(layouts.captureWindowLayout(std::nullopt).has_value());
  EXPECT_EQ(toasts.back(), "Capturing window layouts needs an X11 session with XTest and XInput2");
  desktop.isTrusted = true;
  for (auto& w : desktop.windows) w.layout.minimized = true;
  EXPECT_FALSE(layouts.captureWindowLayout(std::nullopt).has_value());
  EXPECT_EQ(toasts.back(), "No visible standard windows found to save");
  EXPECT_TRUE(stored.empty());
}

TEST_F(LayoutsFixture, ApplyPutsTheWindowsBack) {
  const auto layout = layouts.captureWindowLayout("Desk");
  desktop.moveTo({1, 101}, QRect(100, 100, 500, 500));
  desktop.moveTo({2, 201}, QRect(10, 10, 300, 300));
  desktop.moveTo({3, 301}, QRect(50, 400, 900, 400));
  layouts.applyWindowLayout(layout->id);
  EXPECT_EQ(toasts.back(), "Applied layout \"Desk\" (3 windows)");
  EXPECT_EQ(desktop.frameOf({1, 101}), QRect(0, 0, 720, 900));
  EXPECT_EQ(desktop.frameOf({2, 201}), QRect(720, 0, 720, 450));
  EXPECT_EQ(desktop.frameOf({3, 301}), QRect(720, 450, 720, 450));
}

TEST_F(LayoutsFixture, AWindowGoneBeforeApplyIsSkippedAndNotCounted) {
  const auto layout = layouts.captureWindowLayout("Desk");
  // Closed before applying.
  std::erase_if(desktop.windows, [](const auto& w) { return w.tiling.key.windowId == 201; });
  layouts.applyWindowLayout(layout->id);
  EXPECT_EQ(toasts.back(), "Applied layout \"Desk\" (2 windows)");
  // Listed, but gone by the time it is moved.
  desktop.windows.front().tiling.key = {1, 999};  // the layout still sees 101; the write finds nothing
  layouts.applyWindowLayout(layout->id);
  EXPECT_EQ(toasts.back(), "Applied layout \"Desk\" (1 windows)");
}

TEST_F(LayoutsFixture, AMinimisedWindowIsRestoredThenMoved) {
  const auto layout = layouts.captureWindowLayout("Desk");
  desktop.find({2, 201})->layout.minimized = true;
  layouts.applyWindowLayout(layout->id);
  EXPECT_EQ(desktop.restores, (std::vector<WindowKey>{{2, 201}}));
  EXPECT_EQ(toasts.back(), "Applied layout \"Desk\" (3 windows)");
}

TEST_F(LayoutsFixture, ApplyMessages) {
  layouts.applyWindowLayout("nope");
  EXPECT_EQ(toasts.back(), "Window layout not found");
  stored.push_back(WindowLayoutPresetRecord("a1", "Gone", {WindowLayoutSlotRecord("x.y", "X", 0, 0, 1, 1, 0)}));
  layouts.applyWindowLayout("a1");
  EXPECT_EQ(toasts.back(), "No running windows matched layout \"Gone\"");
  english = false;
  layouts.applyWindowLayout("a1");
  EXPECT_EQ(toasts.back(), "布局「Gone」中暂无正在运行的匹配窗口");
  desktop.monitorList.clear();
  layouts.applyWindowLayout("a1");
  EXPECT_EQ(toasts.back(), "当前没有可调整的窗口");
  desktop.isTrusted = false;
  english = true;
  layouts.applyWindowLayout("a1");
  EXPECT_EQ(toasts.back(), "Arranging windows needs an X11 session with XTest and XInput2");
}

}  // namespace
}  // namespace tessarin::windows
