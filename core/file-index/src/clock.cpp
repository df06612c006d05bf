#include "kv/file_index/clock.h"

#include <algorithm>

namespace kv::file_index {

std::uint64_t current_epoch_ms() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

namespace {

class SteadyWaiter final : public Waiter {
 public:
  void notify() override {
    std::lock_guard<std::mutex> lock(m_);
    notified_ = true;
    cv_.notify_one();
  }

  void wait(std::optional<Nanos> deadline) override {
    std::unique_lock<std::mutex> lock(m_);
    if (deadline) {
      const std::chrono::steady_clock::time_point until{std::chrono::duration_cast<std::chrono::steady_clock::duration>(*deadline)};
      cv_.wait_until(lock, until, [&] { return notified_; });
    } else {
      cv_.wait(lock, [&] { return notified_; });
    }
    notified_ = false;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool notified_ = false;
};

class SystemClock final : public Clock {
 public:
  Nanos now() const override {
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
  }
  std::uint64_t epoch_ms() const override { return current_epoch_ms(); }
  std::shared_ptr<Waiter> make_waiter() override { return std::make_shared<SteadyWaiter>(); }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
  // Never destroyed: a thread left running at exit may still ask the time.
  static const auto* clock = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
  return *clock;
}

// ---------------------------------------------------------------------------
// Fake clock

class FakeClock::FakeWaiter final : public Waiter {
 public:
  FakeWaiter(FakeClock& clock, std::shared_ptr<Slot> slot) : clock_(clock), slot_(std::move(slot)) {}

  ~FakeWaiter() override {
    std::lock_guard<std::mutex> lock(clock_.m_);
    std::erase(clock_.slots_, slot_);
    clock_.cv_.notify_all();
  }

  void notify() override {
    std::lock_guard<std::mutex> lock(clock_.m_);
    slot_->notified = true;
    clock_.cv_.notify_all();
  }

  void wait(std::optional<Nanos> deadline) override {
    std::unique_lock<std::mutex> lock(clock_.m_);
    slot_->waiting = true;
    slot_->deadline = deadline;
    clock_.cv_.notify_all();
    clock_.cv_.wait(lock, [&] { return slot_->notified || (deadline && clock_.now_ >= *deadline); });
    slot_->waiting = false;
    slot_->notified = false;
    slot_->deadline.reset();
    clock_.cv_.notify_all();
  }

 private:
  FakeClock& clock_;
  std::shared_ptr<Slot> slot_;
};

FakeClock::FakeClock(std::uint64_t epoch_ms_at_zero) : epoch_at_zero_(epoch_ms_at_zero) {}
FakeClock::~FakeClock() = default;

Nanos FakeClock::now() const {
  std::lock_guard<std::mutex> lock(m_);
  return now_;
}

std::uint64_t FakeClock::epoch_ms() const {
  std::lock_guard<std::mutex> lock(m_);
  return epoch_at_zero_ + static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now_).count());
}

std::shared_ptr<Waiter> FakeClock::make_waiter() {
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard<std::mutex> lock(m_);
    slots_.push_back(slot);
  }
  return std::make_shared<FakeWaiter>(*this, std::move(slot));
}

void FakeClock::advance(Nanos d) {
  std::lock_guard<std::mutex> lock(m_);
  now_ += d;
  cv_.notify_all();
}

bool FakeClock::idle_locked() const {
  return std::all_of(slots_.begin(), slots_.end(), [&](const std::shared_ptr<Slot>& s) {
    return s->waiting && !s->notified && (!s->deadline || *s->deadline > now_);
  });
}

bool FakeClock::settle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_);
  return cv_.wait_for(lock, limit, [&] { return idle_locked(); });
}

}  // namespace kv::file_index
