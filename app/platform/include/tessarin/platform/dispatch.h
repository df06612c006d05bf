#pragma once
// Main-thread dispatch and timers. Everything on the front end's state runs on
// the main thread; other threads hand work over with post(). The clock and the
// timers are injectable so that timed behaviour is tested without waiting.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tessarin::platform {

using Millis = std::int64_t;

// Monotonic milliseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Millis nowMs() const = 0;
};

class Timer {
 public:
  virtual ~Timer() = default;
  // Starts (or restarts) the timer; fn runs on the main thread.
  virtual void start(Millis intervalMs, bool repeating, std::function<void()> fn) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

class MainDispatcher {
 public:
  virtual ~MainDispatcher() = default;
  // Thread-safe: fn runs later on the main thread, in posting order.
  virtual void post(std::function<void()> fn) = 0;
  virtual std::unique_ptr<Timer> createTimer() = 0;
  virtual const Clock& clock() const = 0;
};

// Backend on the Qt event loop (needs a QCoreApplication).
std::unique_ptr<MainDispatcher> makeQtDispatcher();
const Clock& steadyClock();

// ---- fake --------------------------------------------------------------
class FakeClock final : public Clock {
 public:
  Millis nowMs() const override { return now_; }
  void set(Millis t) { now_ = t; }
 private:
  Millis now_ = 0;
};

class FakeDispatcher final : public MainDispatcher {
 public:
  void post(std::function<void()> fn) override;
  std::unique_ptr<Timer> createTimer() override;
  const Clock& clock() const override { return clock_; }

  // Runs posted work (including work posted while running); returns how many ran.
  int runPending();
  // Moves the clock forward, firing due timers in time order and posted work.
  void advance(Millis ms);
  std::size_t pendingCount() const;
  std::size_t activeTimerCount() const;

 private:
  struct TimerState {
    bool active = false;
    bool repeating = false;
    Millis interval = 0;
    Millis due = 0;
    std::uint64_t seq = 0;
    std::function<void()> fn;
  };
  class FakeTimer;
  friend class FakeTimer;

  FakeClock clock_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::weak_ptr<TimerState>> timers_;
  std::uint64_t nextSeq_ = 0;
};

}  // namespace tessarin::platform
