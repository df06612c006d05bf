#include "tessarin/platform/serial_worker.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessarin::platform {
namespace {

void enterBackgroundPriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  ::setpriority(PRIO_PROCESS, tid, 10);
  // ioprio_set(IOPRIO_WHO_PROCESS, tid, IOPRIO_CLASS_IDLE << 13); failures
  // leave the normal priority.
  ::syscall(SYS_ioprio_set, 1, static_cast<int>(tid), 3 << 13);
}

}  // namespace

SerialWorker::SerialWorker(std::string threadName, bool background)
    : name_(std::move(threadName)), background_(background) {
  if (name_.size() > 15) name_.resize(15);
}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { run(); });
      ::pthread_setname_np(thread_.native_handle(), name_.c_str());
    }
  }
  wake_.notify_one();
}

void SerialWorker::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !running_; });
}

void SerialWorker::run() {
  if (background_) enterBackgroundPriority();
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A failed task is dropped; the worker goes on with the next.
    }
    task = nullptr;  // captured state goes on this thread, outside the lock
    lock.lock();
    running_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  running_ = false;
  idle_.notify_all();
}

}  // namespace tessarin::platform
