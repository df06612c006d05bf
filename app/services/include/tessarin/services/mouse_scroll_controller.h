#pragma once
// Reversed scrolling of wheel mice on X11. An X client can neither change
// another program's wheel event in flight nor swallow a notch without
// grabbing the device whole, so reversal goes through the mouse's own driver
// property (libinput's natural scrolling, both axes at once, or evdev's
// scrolling distance, per axis) and smoothing reports itself unavailable.
// Touchpads are never touched. While an excluded application has the active
// window its mice scroll as before. Every property changed is recorded in the
// data folder first and put back on stop, on quit and, after a crash, at the
// next start.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/foreground_apps.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/pointer_devices.h"
#include "tessarin/platform/window_server.h"
#include "tessarin/services/mouse_scroll.h"
#include "tessarin/services/scroll_smoothing.h"

namespace tessarin {

namespace scroll {

// A device's settings before we changed them.
struct DeviceOriginal {
  int id = 0;
  std::string name;
  std::optional<bool> naturalScrolling;
  std::optional<platform::ScrollDistance> scrollDistance;
  bool operator==(const DeviceOriginal&) const = default;
};
std::string encodeOriginals(const std::vector<DeviceOriginal>& originals);
// None when the text is not such a record.
std::optional<std::vector<DeviceOriginal>> decodeOriginals(std::string_view text);

struct DeviceChange {
  int id = 0;
  std::optional<bool> naturalScrolling;
  std::optional<platform::ScrollDistance> scrollDistance;
  bool operator==(const DeviceChange&) const = default;
};

struct ReversalPlan {
  std::vector<DeviceChange> changes;
  // What must be recorded before the changes: every present device that will
  // then differ from its original.
  std::vector<DeviceOriginal> record;
  // Horizontal reversal alone was asked of a device that reverses both axes
  // or none.
  bool horizontalOnlyUnavailable = false;
  bool anyWheelDevice = false;
};

// The property changes that make the wheel mice scroll reversed on the
// asked axes (none: as originally set). `recorded`: the originals known from
// earlier changes, matched by id and name, else by name (ids change when the
// server restarts).
ReversalPlan planReversal(const std::vector<platform::PointerDevice>& devices,
                          const std::vector<DeviceOriginal>& recorded, bool vertical, bool horizontal);

// Trimmed, lower-cased, empty ones dropped.
std::set<std::string> normalizedExclusions(const std::vector<std::string>& ids);

}  // namespace scroll

// Where the changed devices' originals are kept.
class DeviceRecordStore {
 public:
  virtual ~DeviceRecordStore() = default;
  virtual std::optional<std::string> read() = 0;
  virtual bool write(const std::string& text) = 0;
  virtual void remove() = 0;
};

// A file of its own, replaced whole (0600).
class FileDeviceRecordStore final : public DeviceRecordStore {
 public:
  explicit FileDeviceRecordStore(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> read() override;
  bool write(const std::string& text) override;
  void remove() override;

 private:
  std::string path_;
};

// The application of the active window.
class ActiveAppWatch {
 public:
  virtual ~ActiveAppWatch() = default;
  // Its desktop-file id; empty when none is known.
  virtual std::string activeAppId() = 0;
  // fn runs on the main thread after the active window changed; empty: no more.
  virtual void setOnChanged(std::function<void()> fn) = 0;
};

// The active window's application as the desktop names it, told of each
// activation the window manager reports.
class ForegroundAppWatch final : public ActiveAppWatch {
 public:
  ForegroundAppWatch(platform::WindowServer& events, platform::ForegroundApps& apps) : events_(events), apps_(apps) {}
  ~ForegroundAppWatch() override;
  std::string activeAppId() override;
  void setOnChanged(std::function<void()> fn) override;

 private:
  platform::WindowServer& events_;
  platform::ForegroundApps& apps_;
  int observer_ = 0;
};

struct MouseScrollDeps {
  platform::PointerDevices& devices;
  ActiveAppWatch& activeApp;
  DeviceRecordStore& records;
  const platform::Capabilities& capabilities;
  platform::Logger log;
};

class DeviceMouseScrollController final : public MouseScrollController {
 public:
  // Puts back what a run that ended without stopping left changed.
  explicit DeviceMouseScrollController(MouseScrollDeps deps);
  ~DeviceMouseScrollController() override;

  void applyPreferences(const UserPreferences& prefs) override;
  // False when something asked for cannot run: no input capability,
  // smoothing (unavailable here), or a device that refused its property.
  bool configure(bool reverseVertical, bool reverseHorizontal, bool smooth, std::string_view preset,
                 const std::vector<std::string>& excludedAppIds);
  void stop(bool wait) override;
  bool tapInstalled() const override { return running_; }

  static constexpr bool smoothingAvailable() { return kScrollSmoothingAvailable; }
  bool horizontalOnlyUnavailable() const { return horizontalOnlyUnavailable_; }
  MouseScrollStatus status() const override { return status_; }
  bool frontmostAppExcluded() const { return settings_.frontmostExcluded; }
  const scroll::ScrollSettings& settings() const { return settings_; }

 private:
  bool applyReversal();
  bool restoreAll();
  void activeAppChanged();
  std::vector<scroll::DeviceOriginal> recorded();

  MouseScrollDeps deps_;
  scroll::ScrollSettings settings_;
  std::set<std::string> excluded_;
  bool running_ = false;
  bool horizontalOnlyUnavailable_ = false;
  MouseScrollStatus status_;
};

// What the program's controller runs over, owned by it.
struct MouseScrollBackends {
  std::unique_ptr<platform::PointerDevices> devices;
  std::unique_ptr<ActiveAppWatch> activeApp;
  std::unique_ptr<DeviceRecordStore> records;
  // The platform's devices, used instead of `devices` when set; they outlive
  // the controller.
  platform::PointerDevices* sharedDevices = nullptr;
};
std::unique_ptr<MouseScrollController> makeDeviceMouseScrollController(MouseScrollBackends backends,
                                                                       const platform::Capabilities& capabilities,
                                                                       platform::Logger log);

}  // namespace tessarin
