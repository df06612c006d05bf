#include "tessarin/platform/dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace tessarin::platform {
namespace {

class SteadyClock final : public Clock {
 public:
  Millis nowMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

class QtTimer final : public Timer {
 public:
  QtTimer() { QObject::connect(&timer_, &QTimer::timeout, [this] { if (fn_) { auto fn = fn_; fn(); } }); }
  void start(Millis intervalMs, bool repeating, std::function<void()> fn) override {
    fn_ = std::move(fn);
    timer_.setSingleShot(!repeating);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.start(static_cast<int>(std::clamp<Millis>(intervalMs, 0, 1 << 30)));
  }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> fn_;
};

class QtDispatcher final : public MainDispatcher {
 public:
  void post(std::function<void()> fn) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
  }
  std::unique_ptr<Timer> createTimer() override { return std::make_unique<QtTimer>(); }
  const Clock& clock() const override { return steadyClock(); }
};

}  // namespace

const Clock& steadyClock() {
  static const SteadyClock c;
  return c;
}

std::unique_ptr<MainDispatcher> makeQtDispatcher() { return std::make_unique<QtDispatcher>(); }

// ---- work queue -----------------------------------------------------------

struct WorkQueue::Impl {
  QThreadPool pool;
};

WorkQueue::WorkQueue(const std::string& name, int maxThreads) : impl_(std::make_unique<Impl>()) {
  impl_->pool.setObjectName(QString::fromStdString(name));
  impl_->pool.setMaxThreadCount(std::max(1, maxThreads));
}

WorkQueue::~WorkQueue() { impl_->pool.waitForDone(); }

void WorkQueue::run(std::function<void()> job) { impl_->pool.start(std::move(job)); }

void WorkQueue::waitForDone() { impl_->pool.waitForDone(); }

}  // namespace tessarin::platform
