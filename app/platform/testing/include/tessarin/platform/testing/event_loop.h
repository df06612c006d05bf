#pragma once
// Waiting on the Qt event loop in tests that talk to a real X server.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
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

// The same for tests that show widgets: a QApplication.
inline QApplication& widgetApplication() {
  static int argc = 1;
  static char name[] = "kv_x11_tests";
  static char* argv[] = {name, nullptr};
  if (auto* a = qobject_cast<QApplication*>(QCoreApplication::instance())) return *a;
  return *new QApplication(argc, argv);
}

// Runs the event loop until pred holds or timeoutMs pass; pred's last answer.
// Each turn is a short loop of its own, so that what the test posted from
// its own level (deferred deletions among them) is handled between turns.
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace tessarin::platform
