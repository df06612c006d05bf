#include "tessarin/platform/dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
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

// ---- fake --------------------------------------------------------------

class FakeDispatcher::FakeTimer final : public Timer {
 public:
  FakeTimer(FakeDispatcher* owner, std::shared_ptr<TimerState> state) : owner_(owner), state_(std::move(state)) {}
  ~FakeTimer() override { stop(); }
  void start(Millis intervalMs, bool repeating, std::function<void()> fn) override {
    std::lock_guard lock(owner_->mutex_);
    state_->active = true;
    state_->repeating = repeating;
    state_->interval = std::max<Millis>(intervalMs, 0);
    state_->due = owner_->clock_.nowMs() + state_->interval;
    state_->seq = owner_->nextSeq_++;
    state_->fn = std::move(fn);
  }
  void stop() override {
    std::lock_guard lock(owner_->mutex_);
    state_->active = false;
  }
  bool isActive() const override {
    std::lock_guard lock(owner_->mutex_);
    return state_->active;
  }

 private:
  FakeDispatcher* owner_;
  std::shared_ptr<TimerState> state_;
};

void FakeDispatcher::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
}

std::unique_ptr<Timer> FakeDispatcher::createTimer() {
  auto state = std::make_shared<TimerState>();
  std::lock_guard lock(mutex_);
  timers_.push_back(state);
  return std::make_unique<FakeTimer>(this, state);
}

int FakeDispatcher::runPending() {
  int n = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
    ++n;
  }
  return n;
}

void FakeDispatcher::advance(Millis ms) {
  const Millis target = clock_.nowMs() + std::max<Millis>(ms, 0);
  runPending();
  for (;;) {
    std::shared_ptr<TimerState> next;
    {
      std::lock_guard lock(mutex_);
      for (auto& w : timers_) {
        auto s = w.lock();
        if (!s || !s->active || s->due > target) continue;
        if (!next || s->due < next->due || (s->due == next->due && s->seq < next->seq)) next = s;
      }
      if (!next) break;
      clock_.set(std::max(clock_.nowMs(), next->due));
      if (next->repeating && next->interval > 0) {
        next->due += next->interval;
      } else {
        next->active = false;
      }
    }
    auto fn = next->fn;
    if (fn) fn();
    runPending();
  }
  clock_.set(target);
  std::lock_guard lock(mutex_);
  std::erase_if(timers_, [](const std::weak_ptr<TimerState>& w) { return w.expired(); });
}

std::size_t FakeDispatcher::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t FakeDispatcher::activeTimerCount() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& w : timers_)
    if (auto s = w.lock(); s && s->active) ++n;
  return n;
}

}  // namespace tessarin::platform
