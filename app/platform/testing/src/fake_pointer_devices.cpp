#include "tessarin/platform/testing/fake_pointer_devices.h"

namespace tessarin::platform {

PointerDevice* FakePointerDevices::find(int id) {
  for (auto& d : list)
    if (d.id == id) return &d;
  return nullptr;
}

bool FakePointerDevices::setNaturalScrolling(int id, bool on) {
  PointerDevice* d = find(id);
  if (failWrites || !d || !d->naturalScrolling) return false;
  d->naturalScrolling = on;
  writes.push_back("natural " + std::to_string(id) + (on ? " on" : " off"));
  return true;
}

bool FakePointerDevices::setScrollDistance(int id, const ScrollDistance& v) {
  PointerDevice* d = find(id);
  if (failWrites || !d || !d->scrollDistance) return false;
  d->scrollDistance = v;
  writes.push_back("distance " + std::to_string(id) + " " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " +
                   std::to_string(v[2]));
  return true;
}

}  // namespace tessarin::platform
