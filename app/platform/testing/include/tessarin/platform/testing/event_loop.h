#pragma once
// Waiting on the Qt event loop in tests that talk to a real X server.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace tessarin::platform {

// The process's application object: a QCoreApplication made on first use,
// unless the test made one of its own before.
inline QCoreApplication& coreApplication() {
  static int argc = 1;
  static char name[] = "kv_x11_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  return *QCoreApplication::instance();
}

// Runs the event loop until pred holds or timeoutMs pass; pred's last answer.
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
  poll.start(10);
  if (!pred()) loop.exec();
  return pred();
}

}  // namespace tessarin::platform
