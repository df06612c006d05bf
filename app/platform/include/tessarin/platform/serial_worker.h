#pragma once
// One background thread running posted work in order; its owner destroys it,
// which runs what is queued and joins the thread. Work must not capture
// anything that can die before the worker.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tessarin::platform {

class SerialWorker {
 public:
  // `name`: the thread's name (at most 15 bytes are kept).
  explicit SerialWorker(std::string name);
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> fn);
  // Waits until everything posted before the call has run (never call from
  // the worker itself).
  void drain();
  bool isWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  std::uint64_t posted_ = 0, done_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessarin::platform
