#include "tessarin/platform/testing/tiling_inputs.h"

namespace tessarin::platform {

bool FakePointerObserver::start(std::function<void(const PointerEvent&)> f) {
  if (!available) return false;
  ++starts;
  fn = std::move(f);
  return true;
}

void FakePointerObserver::send(PointerEvent::Kind kind, QPoint position) {
  if (fn) fn({kind, position});
}

}  // namespace tessarin::platform
