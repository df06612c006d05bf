#pragma once
// One background thread that runs posted work in order: the scanners and the
// clipboard's image writer each own one. Its owner joins it: destruction
// drops work not yet started and waits for the task that runs.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tessarin::platform {

class SerialWorker {
 public:
  // `threadName` is cut to the 15 bytes Linux keeps; a background worker
  // runs at low CPU and idle I/O priority.
  explicit SerialWorker(std::string threadName, bool background = true);
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Thread-safe. The thread starts with the first task.
  void post(std::function<void()> task);
  // Blocks until nothing is queued or running (for tests and shutdown).
  void waitIdle();

 private:
  void run();
  std::string name_;
  bool background_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;  // a task is executing
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessarin::platform
