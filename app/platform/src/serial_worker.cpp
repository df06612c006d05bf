#include "tessarin/platform/serial_worker.h"

#include <pthread.h>

#include <algorithm>

namespace tessarin::platform {

SerialWorker::SerialWorker(std::string name) : thread_([this] { run(); }) {
  name.resize(std::min<std::size_t>(name.size(), 15));
  pthread_setname_np(thread_.native_handle(), name.c_str());  // a failure keeps the inherited name
}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SerialWorker::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    ++posted_;
  }
  wake_.notify_one();
}

void SerialWorker::drain() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = posted_;
  idle_.wait(lock, [&] { return done_ >= target; });
}

void SerialWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      fn();
    } catch (...) {
      // One failed task must not end the process or the worker.
    }
    lock.lock();
    ++done_;
    idle_.notify_all();
  }
}

}  // namespace tessarin::platform
