// Time as the indexer sees it. The indexer thread reads the clock and blocks
// only through a Waiter of the same clock, so a fake clock drives every time
// the thread keeps (settling, idle unmapping, daily checks) without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kv::file_index {

// Monotonic time since the clock's own origin.
using Nanos = std::chrono::nanoseconds;

// One blocking point of one thread.
class Waiter {
 public:
  virtual ~Waiter() = default;
  // Ends the current wait, or the next one when none is running (sticky).
  virtual void notify() = 0;
  // Returns after notify() or once the clock reaches `deadline`; without a
  // deadline only notify() ends it.
  virtual void wait(std::optional<Nanos> deadline) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Nanos now() const = 0;
  // Wall-clock milliseconds since 1970; 0 when the clock reads earlier.
  virtual std::uint64_t epoch_ms() const = 0;
  virtual std::shared_ptr<Waiter> make_waiter() = 0;
};

// The steady and system clocks of the machine.
std::shared_ptr<Clock> system_clock();

// The wall clock in milliseconds since 1970 (0 before 1970).
std::uint64_t current_epoch_ms();

// A clock that moves only when told to. settle() lets a test wait until every
// thread that waits on this clock is blocked again with nothing to do, so a
// test can assert what did not happen.
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::uint64_t epoch_ms_at_zero = 1'700'000'000'000ull);
  ~FakeClock() override;

  Nanos now() const override;
  std::uint64_t epoch_ms() const override;
  std::shared_ptr<Waiter> make_waiter() override;

  void advance(Nanos d);
  // Waits (up to `limit` of real time) until each live waiter of this clock
  // is blocked, not notified, with its deadline still ahead. False on time-out.
  bool settle(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  struct Slot {
    bool waiting = false;
    bool notified = false;
    std::optional<Nanos> deadline;
  };
  class FakeWaiter;
  bool idle_locked() const;

  mutable std::mutex m_;
  std::condition_variable cv_;
  Nanos now_{0};
  std::uint64_t epoch_at_zero_;
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace kv::file_index
