#include <gtest/gtest.h>


#include "tessarin/platform/testing/fake_pointer_devices.h"
#include "tessarin/platform/testing/fake_window_server.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/testing/log_capture.h"
#include "tessarin/services/mouse_scroll_controller.h"

using namespace tessarin;
using namespace tessarin::scroll;
using platform::PointerDevice;
using platform::ScrollDistance;

namespace {

PointerDevice libinputMouse(int id, bool natural = false, const char* name = "Logitech USB Optical Mouse") {
  PointerDevice d;
  d.id = id;
  d.name = name;
  d.naturalScrolling = natural;
  return d;
}

PointerDevice evdevMouse(int id, ScrollDistance v = {1, 1, 1}) {
  PointerDevice d;
  d.id = id;
  d.name = "Generic Wheel Mouse";
  d.scrollDistance = v;
  return d;
}

PointerDevice touchpad(int id) {
  PointerDevice d = libinputMouse(id, true, "SynPS/2 Synaptics TouchPad");
  d.touchpad = true;
  return d;
}

}  // namespace

TEST(ScrollReversalPlan, Table) {
  struct Case {
    const char* name;
    std::vector<PointerDevice> devices;
    std::vector<DeviceOriginal> recorded;
    bool v, h;
    std::vector<DeviceChange> changes;
    std::size_t recordSize;
    bool horizontalOnlyUnavailable;
  };
  const std::vector<Case> cases{
      {"libinput vertical", {libinputMouse(7)}, {}, true, false, {{7, true, {}}}, 1, false},
      {"libinput both", {libinputMouse(7)}, {}, true, true, {{7, true, {}}}, 1, false},
      {"libinput horizontal alone cannot be had", {libinputMouse(7)}, {}, false, true, {}, 0, true},
      {"a mouse already natural is reversed to traditional", {libinputMouse(7, true)}, {}, true, false,
       {{7, false, {}}}, 1, false},
      {"evdev vertical", {evdevMouse(8)}, {}, true, false, {{8, {}, ScrollDistance{-1, 1, 1}}}, 1, false},
      {"evdev horizontal", {evdevMouse(8)}, {}, false, true, {{8, {}, ScrollDistance{1, -1, 1}}}, 1, false},
      {"evdev both", {evdevMouse(8, {2, 3, 1})}, {}, true, true, {{8, {}, ScrollDistance{-2, -3, 1}}}, 1, false},
      {"touchpads are never touched", {touchpad(9)}, {}, true, true, {}, 0, false},
      {"after a crash: already reversed, nothing to do", {libinputMouse(7, true)},
       {{7, "Logitech USB Optical Mouse", false, {}}}, true, false, {}, 1, false},
      {"after a crash: restored to the recorded original", {libinputMouse(7, true)},
       {{7, "Logitech USB Optical Mouse", false, {}}}, false, false, {{7, false, {}}}, 0, false},
      {"a new id of the same mouse is matched by name", {libinputMouse(12, true)},
       {{7, "Logitech USB Optical Mouse", false, {}}}, false, false, {{12, false, {}}}, 0, false},
      {"nothing wanted, nothing recorded", {libinputMouse(7), evdevMouse(8)}, {}, false, false, {}, 0, false},
  };
  for (const auto& c : cases) {
    const auto plan = planReversal(c.devices, c.recorded, c.v, c.h);
    EXPECT_EQ(plan.changes, c.changes) << c.name;
    EXPECT_EQ(plan.record.size(), c.recordSize) << c.name;
    EXPECT_EQ(plan.horizontalOnlyUnavailable, c.horizontalOnlyUnavailable) << c.name;
  }
}

TEST(ScrollReversalPlan, RecordRoundTripAndDamagedRecords) {
  const std::vector<DeviceOriginal> originals{{7, "Mouse \"A\"", false, {}}, {8, "B", {}, ScrollDistance{1, -2, 3}}};
  EXPECT_EQ(decodeOriginals(encodeOriginals(originals)), originals);
  for (const char* bad : {"", "[]", "{\"devices\": 3}", "{\"devices\": [{\"id\": \"x\", \"name\": \"a\"}]}",
                          "{\"devices\": [{\"id\": 1, \"name\": \"a\", \"scroll_distance\": [1, 2]}]}",
                          "{\"devices\": [{\"id\": 1, \"name\": \"a\", \"natural_scrolling\": 1}]}"})
    EXPECT_FALSE(decodeOriginals(bad)) << bad;
  EXPECT_EQ(normalizedExclusions({" Org.Gnome.Terminal\n", "", "  ", "firefox"}),
            (std::set<std::string>{"org.gnome.terminal", "firefox"}));
}

namespace {

class MemoryRecords final : public DeviceRecordStore {
 public:
  explicit MemoryRecords(std::vector<std::string>* log) : log_(log) {}
  std::optional<std::string> read() override { return text; }
  bool write(const std::string& t) override {
    log_->push_back("record");
    if (failWrites) return false;
    text = t;
    return true;
  }
  void remove() override {
    if (text) log_->push_back("forget");
    text.reset();
  }
  std::optional<std::string> text;
  bool failWrites = false;

 private:
  std::vector<std::string>* log_;
};

class FakeActiveApp final : public ActiveAppWatch {
 public:
  std::string activeAppId() override { return id; }
  void setOnChanged(std::function<void()> fn) override { onChanged = std::move(fn); }
  void activate(std::string appId) {
    id = std::move(appId);
    if (onChanged) onChanged();
  }
  std::string id;
  std::function<void()> onChanged;
};

struct ControllerFixture : ::testing::Test {
  std::vector<std::string> log;  // records and device writes, in order
  platform::FakePointerDevices devices;
  FakeActiveApp active;
  MemoryRecords records{&log};
  platform::FakeCapabilities caps;
  platform::LogCapture logs;
  std::unique_ptr<DeviceMouseScrollController> controller;

  ControllerFixture() {
    caps.value = {true, true, true, false};
    devices.list = {libinputMouse(7), evdevMouse(8), touchpad(9)};
  }
  void make() {
    controller = std::make_unique<DeviceMouseScrollController>(
        MouseScrollDeps{devices, active, records, caps, platform::Logger("com.tessarin.app", "ui")});
  }
};

}  // namespace

TEST_F(ControllerFixture, ReversesWheelMiceAndPutsThemBackOnStop) {
  make();
  EXPECT_TRUE(controller->configure(true, false, false, "balanced", {}));
  EXPECT_TRUE(controller->tapInstalled());
  EXPECT_EQ(devices.writes, (std::vector<std::string>{"natural 7 on", "distance 8 -1 1 1"}));
  ASSERT_TRUE(records.text);
  EXPECT_EQ(decodeOriginals(*records.text)->size(), 2u);
  // The touchpad keeps its setting.
  EXPECT_EQ(devices.find(9)->naturalScrolling, true);

  controller->stop(false);
  EXPECT_FALSE(controller->tapInstalled());
  EXPECT_EQ(devices.find(7)->naturalScrolling, false);
  EXPECT_EQ(devices.find(8)->scrollDistance, (ScrollDistance{1, 1, 1}));
  EXPECT_FALSE(records.text);
  EXPECT_EQ(log, (std::vector<std::string>{"record", "forget"}));
}

TEST_F(ControllerFixture, TheRecordIsWrittenBeforeAnyDeviceChanges) {
  make();
  records.failWrites = true;
  EXPECT_FALSE(controller->configure(true, true, false, "balanced", {}));
  EXPECT_TRUE(devices.writes.empty());
}

TEST_F(ControllerFixture, AnExcludedApplicationScrollsAsBefore) {
  make();
  active.id = "org.example.Game";
  controller->configure(true, false, false, "balanced", {" ORG.example.game "});
  EXPECT_TRUE(controller->frontmostAppExcluded());
  EXPECT_TRUE(devices.writes.empty());
  active.activate("org.gnome.TextEditor");
  EXPECT_EQ(devices.find(7)->naturalScrolling, true);
  active.activate("org.example.Game");
  EXPECT_EQ(devices.find(7)->naturalScrolling, false);
  EXPECT_FALSE(records.text);
  active.activate("");
  EXPECT_EQ(devices.find(7)->naturalScrolling, true);
}

TEST_F(ControllerFixture, TheNextStartAfterACrashPutsTheMiceBack) {
  // What a run that ended without stopping leaves: reversed mice and their record.
  records.text = encodeOriginals({{7, "Logitech USB Optical Mouse", false, {}}, {8, "Generic Wheel Mouse", {}, ScrollDistance{1, 1, 1}}});
  devices.find(7)->naturalScrolling = true;
  devices.find(8)->scrollDistance = ScrollDistance{-1, -1, 1};
  make();
  EXPECT_EQ(devices.find(7)->naturalScrolling, false);
  EXPECT_EQ(devices.find(8)->scrollDistance, (ScrollDistance{1, 1, 1}));
  EXPECT_FALSE(records.text);
}

// What does not work here reaches the status the menu, the page and the
// toggles read (through the interface the shell holds).
TEST_F(ControllerFixture, SmoothingIsUnavailableAndSaysSo) {
  make();
  const MouseScrollController& shown = *controller;
  EXPECT_FALSE(controller->configure(false, false, true, "silky", {}));
  EXPECT_TRUE(devices.writes.empty());
  EXPECT_EQ(shown.status(), (MouseScrollStatus{true, false, false}));
  EXPECT_FALSE(controller->configure(true, false, true, "silky", {}));
  EXPECT_EQ(devices.find(7)->naturalScrolling, true);  // reversal still runs
  EXPECT_EQ(controller->settings().tuning, tuningForPreset("silky"));
  EXPECT_EQ(shown.status(), (MouseScrollStatus{true, false, false}));
  controller->configure(true, false, false, "silky", {});
  EXPECT_EQ(shown.status(), MouseScrollStatus{});
  // No mouse offers a reversal property: reversal does not work either.
  devices.list = {touchpad(9)};
  controller->configure(true, false, true, "silky", {});
  EXPECT_EQ(shown.status(), (MouseScrollStatus{true, false, true}));
}

TEST_F(ControllerFixture, HorizontalAloneIsReportedUnavailableForLibinputMice) {
  make();
  controller->configure(false, true, false, "balanced", {});
  EXPECT_TRUE(controller->horizontalOnlyUnavailable());
  EXPECT_EQ(controller->status(), (MouseScrollStatus{false, true, false}));
  EXPECT_EQ(devices.find(7)->naturalScrolling, false);
  EXPECT_EQ(devices.find(8)->scrollDistance, (ScrollDistance{1, -1, 1}));
}

TEST_F(ControllerFixture, WithoutTheInputCapabilityNothingChanges) {
  caps.value.xinput2 = false;
  make();
  EXPECT_FALSE(controller->configure(true, false, false, "balanced", {}));
  EXPECT_FALSE(controller->tapInstalled());
  EXPECT_TRUE(devices.writes.empty());
  EXPECT_TRUE(controller->configure(false, false, false, "balanced", {}));
}

TEST_F(ControllerFixture, APluggedInMouseIsReversedToo) {
  make();
  controller->configure(true, false, false, "balanced", {});
  devices.plug({libinputMouse(7, true), evdevMouse(8, {-1, 1, 1}), libinputMouse(15, false, "Second Mouse")});
  EXPECT_EQ(devices.find(15)->naturalScrolling, true);
  EXPECT_EQ(decodeOriginals(*records.text)->size(), 3u);
  controller->configure(false, false, false, "balanced", {});
  EXPECT_EQ(devices.find(15)->naturalScrolling, false);
  EXPECT_FALSE(controller->tapInstalled());
}

// Excluded applications are named by desktop-file id; only a change of the
// active window is news.
TEST(ActiveApplication, NamedByItsDesktopEntryAndToldOnlyOfActivation) {
  platform::FakeWindowServer server;
  platform::FakeForegroundApps apps;
  ForegroundAppWatch watch(server, apps);
  EXPECT_EQ(watch.activeAppId(), "");  // no active window
  apps.active = platform::AppIdentity{"debian-xterm", "XTerm", 100, {}};
  EXPECT_EQ(watch.activeAppId(), "debian-xterm");

  int told = 0;
  watch.setOnChanged([&] { ++told; });
  using Kind = platform::WindowServerEvent::Kind;
  server.emit({Kind::titleChanged, 10});
  server.emit({Kind::activeWindowChanged, 10, 100});
  EXPECT_EQ(told, 1);
  watch.setOnChanged({});
  server.emit({Kind::activeWindowChanged, 11, 200});
  EXPECT_EQ(told, 1);
}
