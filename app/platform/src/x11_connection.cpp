#include "x11_connection.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <map>
#include <mutex>
#include <string>

namespace tessarin::platform::x11 {
namespace {

struct SharedDisplay final : Display {
  std::unique_ptr<QSocketNotifier> notifier;
  ~SharedDisplay() {
    notifier.reset();
    if (c) xcb_disconnect(c);
  }
};

}  // namespace

std::shared_ptr<const Display> requestDisplay(const char* displayName) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<SharedDisplay>> open;
  const std::string key = displayName ? displayName : "";
  std::lock_guard lock(mutex);
  if (auto held = open[key].lock()) return held;
  auto d = std::make_shared<SharedDisplay>();
  static_cast<Display&>(*d) = openDisplay(displayName);
  if (!d->c) return d;
  auto* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
    d->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(d->c), QSocketNotifier::Read);
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, [c = d->c] {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    });
  }
  open[key] = d;
  return d;
}

}  // namespace tessarin::platform::x11
