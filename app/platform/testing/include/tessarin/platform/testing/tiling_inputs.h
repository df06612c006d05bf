#pragma once
// Fakes of what tiling reads of the desktop besides its windows: the
// pointer's primary button and the monitors and keyboard options.
#include <functional>
#include <string>
#include <vector>

#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/platform/pointer_observer.h"

namespace tessarin::platform {

// Events reach the handler only through send().
class FakePointerObserver final : public PointerObserver {
 public:
  bool isAvailable() const override { return available; }
  bool start(std::function<void(const PointerEvent&)> f) override;
  void stop() override { fn = {}; }
  bool isRunning() const override { return static_cast<bool>(fn); }
  void send(PointerEvent::Kind kind, QPoint position);

  bool available = true;
  int starts = 0;
  std::function<void(const PointerEvent&)> fn;
};

class FakeDesktopGeometry final : public DesktopGeometry {
 public:
  bool isAvailable() const override { return true; }
  std::vector<Monitor> monitors() override { return monitorList; }
  std::string xkbOptions() override { return options; }

  std::vector<Monitor> monitorList;
  std::string options;
};

}  // namespace tessarin::platform
