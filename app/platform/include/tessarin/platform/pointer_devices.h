#pragma once
// The desktop's pointing devices and the two scrolling properties their
// drivers offer: libinput's natural scrolling (both wheel axes at once) and
// evdev's scrolling distance (per axis; a negative distance scrolls the other
// way). Another program's wheel events cannot be changed in flight on X11;
// the device itself can be told to scroll the other way.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::platform {

using ScrollDistance = std::array<std::int32_t, 3>;  // vertical, horizontal, dial

struct PointerDevice {
  int id = 0;
  std::string name;
  bool touchpad = false;  // its driver offers tapping or is a touchpad driver
  std::optional<bool> naturalScrolling;          // "libinput Natural Scrolling Enabled"
  std::optional<ScrollDistance> scrollDistance;  // "Evdev Scrolling Distance"
  bool operator==(const PointerDevice&) const = default;
};

class PointerDevices {
 public:
  virtual ~PointerDevices() = default;
  virtual bool isAvailable() const = 0;
  // The physical pointing devices (not the virtual core pointer nor XTest's).
  virtual std::vector<PointerDevice> devices() = 0;
  virtual bool setNaturalScrolling(int deviceId, bool on) = 0;
  virtual bool setScrollDistance(int deviceId, const ScrollDistance& distance) = 0;
  // fn runs on the main thread after a device came or went; empty: no more.
  virtual void setOnDevicesChanged(std::function<void()> fn) = 0;
};

// XInput2 device properties over a connection of its own (nullptr:
// $DISPLAY), hot-plug watched on the main thread (needs a QCoreApplication).
// Unavailable without a display or XInput2.
std::unique_ptr<PointerDevices> makeX11PointerDevices(const char* displayName = nullptr);
std::unique_ptr<PointerDevices> makeUnavailablePointerDevices();

}  // namespace tessarin::platform
