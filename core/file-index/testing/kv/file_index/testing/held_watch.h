// A watcher for tests of the indexer thread's end: it watches nothing,
// counts the folders a scan offers it, can hold the scan at one of them until
// the test lets it go, and says when it is gone. The indexer thread keeps its
// watcher to the last, so its end says the thread has let go of everything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kv/file_index/watcher.h"

namespace kv::test_support {

// What the test sees of the thread and where it holds it. A test may derive
// from it to keep more under the same lock.
struct WatchHold {
  // Longest a held thread waits to be let go: only a release that waits for
  // the thread ever gets there, and the test then fails rather than hangs.
  static constexpr std::chrono::minutes kSafetyLimit{2};

  std::mutex m;
  std::condition_variable cv;
  int folders = 0;  // offered by the scan so far
  int held = 0;     // times a thread was held
  bool let_go = false;
  bool expired = false;  // a hold ran to the safety limit
  bool gone = false;     // the watcher, and so the thread's state, is gone

  // Holds the calling thread until the test lets it go.
  void hold() {
    std::unique_lock lock(m);
    ++held;
    cv.notify_all();
    if (!cv.wait_for(lock, kSafetyLimit, [&] { return let_go; })) expired = true;
  }
  // Waits for `pred`, under the lock, up to the safety limit.
  bool wait(const std::function<bool()>& pred) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, kSafetyLimit, pred);
  }
  void release() {
    std::lock_guard lock(m);
    let_go = true;
    cv.notify_all();
  }
};

class HeldWatch final : public file_index::FsWatch {
 public:
  // Holds the scan at the folder numbered `hold_at` (from 1) and at every
  // later one until let go; never with 0.
  HeldWatch(std::shared_ptr<WatchHold> hold, int hold_at) : hold_(std::move(hold)), hold_at_(hold_at) {}
  ~HeldWatch() override {
    std::lock_guard lock(hold_->m);
    hold_->gone = true;
    hold_->cv.notify_all();
  }
  void stop() override {}
  void join() override {}
  void wait_ready() override {}
  bool degraded() const override { return false; }
  int watch_folder(const std::string&, int) override {
    int n;
    {
      std::lock_guard lock(hold_->m);
      n = ++hold_->folders;
    }
    if (hold_at_ > 0 && n >= hold_at_) hold_->hold();
    return kNoWatch;
  }

 private:
  std::shared_ptr<WatchHold> hold_;
  int hold_at_;
};

}  // namespace kv::test_support
