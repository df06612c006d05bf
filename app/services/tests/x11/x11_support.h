#pragma once
// What the services' X11 tests share: one QApplication on the display and
// waiting on the event loop for a condition.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace tessarin::services::testing {

inline QApplication& x11App() {
  static int argc = 1;
  static char name[] = "kv_services_x11";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Runs the event loop until pred holds or the deadline passes.
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 10000) {
  QEventLoop loop;
  QTimer deadline, poll;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (pred()) loop.quit();
  });
  deadline.start(timeoutMs);
  poll.start(5);
  if (!pred()) loop.exec();
  return pred();
}

}  // namespace tessarin::services::testing
