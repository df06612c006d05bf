#pragma once
// Waiting on the event loop for something a test expects to happen.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace tessarin::platform {

// Runs the event loop until pred holds; false once timeoutMs have passed.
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
