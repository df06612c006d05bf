#pragma once
// What the platform's X11 tests share: one application object on the
// display, waiting on the event loop for a condition, and running a tool.
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace tessarin::platform::x11test {

inline QCoreApplication& x11App() {
  static int argc = 1;
  static char name[] = "kv_x11";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a = new QCoreApplication(argc, argv);
  return *a;
}

// Runs the event loop until pred holds or the deadline passes.
template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 5000) {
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

inline bool runTool(const QString& program, const QStringList& args) {
  return QProcess::execute(program, args) == 0;
}

}  // namespace tessarin::platform::x11test
