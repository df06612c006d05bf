#pragma once
// What the services' X11 tests share: one QApplication on the display and
// waiting on the event loop for a condition.
#include <QApplication>
#include <QProcess>

#include "tessarin/platform/testing/event_loop.h"

namespace tessarin::services::testing {

inline QApplication& x11App() {
  static int argc = 1;
  static char name[] = "kv_services_x11";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

using platform::waitUntil;

}  // namespace tessarin::services::testing
