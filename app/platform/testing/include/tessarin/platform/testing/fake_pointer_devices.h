#pragma once
// Pointing devices the test lists by hand; property writes are recorded.
#include <string>
#include <vector>

#include "tessarin/platform/pointer_devices.h"

namespace tessarin::platform {

class FakePointerDevices final : public PointerDevices {
 public:
  bool isAvailable() const override { return available; }
  std::vector<PointerDevice> devices() override { return list; }
  bool setNaturalScrolling(int deviceId, bool on) override;
  bool setScrollDistance(int deviceId, const ScrollDistance& distance) override;
  void setOnDevicesChanged(std::function<void()> fn) override { onChanged = std::move(fn); }
  // Simulates a device coming or going.
  void plug(std::vector<PointerDevice> devices) {
    list = std::move(devices);
    if (onChanged) onChanged();
  }
  PointerDevice* find(int id);

  bool available = true;
  bool failWrites = false;
  std::vector<PointerDevice> list;
  std::vector<std::string> writes;  // "natural 7 on", "distance 8 -1 1 1"
  std::function<void()> onChanged;
};

}  // namespace tessarin::platform
