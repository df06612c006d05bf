#pragma once
// Main-thread dispatch and timers. Everything on the front end's state runs on
// the main thread; other threads hand work over with post(). The clock and the
// timers are injectable so that timed behaviour is tested without waiting.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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

// ---- the lifetime idiom ------------------------------------------------
//
// An object that hands callbacks to others (timers, other modules, workers)
// keeps a Lifetime as its last member and calls end() first thing in its
// destructor. Every callback it hands out goes through guard() or onMain():
// the callback runs only while the owner lives, and liveness is only ever
// checked on the main thread, where owners are destroyed.
class Lifetime {
 public:
  Lifetime() : token_(std::make_shared<char>(0)) {}
  ~Lifetime() { end(); }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  // From here on no guarded callback runs. Main thread.
  void end() { token_.reset(); }
  bool ended() const { return !token_; }

  // A callable that runs fn with its arguments while the owner lives and
  // does nothing afterwards. Call it on the main thread only.
  template <class Fn>
  auto guard(Fn fn) const {
    return [alive = std::weak_ptr<char>(token_), fn = std::move(fn)](auto&&... args) {
      if (auto held = alive.lock()) fn(std::forward<decltype(args)>(args)...);
    };
  }

  // A callable for any thread: it posts fn with copies of its arguments to
  // the main thread, where fn runs while the owner lives. The dispatcher
  // must outlive every thread that may call it (the platform outlives all
  // modules, and modules join their workers before they go).
  template <class Fn>
  auto onMain(MainDispatcher& dispatcher, Fn fn) const {
    return [d = &dispatcher, alive = std::weak_ptr<char>(token_), fn = std::move(fn)](auto... args) {
      if (alive.expired()) return;  // a shortcut only; the check that counts is below
      d->post([alive, fn, args...]() mutable {
        if (auto held = alive.lock()) fn(std::move(args)...);
      });
    };
  }

 private:
  std::shared_ptr<char> token_;
};

// Work off the main thread, on threads the owner joins: the destructor
// waits for every queued job. Jobs report back through Lifetime::onMain.
class WorkQueue {
 public:
  explicit WorkQueue(const std::string& name, int maxThreads = 1);
  ~WorkQueue();  // waits for every job
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  void run(std::function<void()> job);
  // Waits for every job queued so far.
  void waitForDone();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessarin::platform
