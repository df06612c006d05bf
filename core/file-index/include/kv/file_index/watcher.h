// The file-system watcher: one inotify watch per indexed folder, changed paths
// sent to the indexer as FsEvents commands.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kv/file_index/channel.h"
#include "kv/file_index/ignore.h"

namespace kv::file_index {

// A running watcher as the indexer sees it.
class FsWatch {
 public:
  virtual ~FsWatch() = default;
  // Ends the watcher; any thread, any number of times, also before its loop
  // started. Never waits.
  virtual void stop() = 0;
  // Waits for the watcher's thread to end. Call after stop().
  virtual void join() = 0;
  // Returns once the watches of the roots as they are now are in place (or
  // the watcher has stopped), so that a scan started afterwards misses nothing.
  virtual void wait_ready() = 0;
  // Part of the indexed folders is not watched (watches ran out, or no
  // watcher could start): changes there show only after a rescan. Said once
  // in the log per watcher.
  virtual bool degraded() const = 0;
  // Watches one folder that a full scan is about to list; `is_root` for the
  // index roots. Any thread, several at once.
  virtual void watch_folder(const std::string& path, bool is_root) {
    (void)path;
    (void)is_root;
  }
};

struct WatchRequest {
  std::vector<std::string> roots;
  std::string home;
  std::shared_ptr<const IgnoreRules> rules;
  bool has_fda = true;
  IndexSender sender;
  // The watcher lists the roots itself and watches every folder below them.
  // Off when a full scan follows at once: the scan adds the watches
  // (watch_folder) as it lists each folder, so the tree is walked once.
  bool walk = true;
};

using WatcherFactory = std::function<std::shared_ptr<FsWatch>(WatchRequest)>;
using LogSink = std::function<void(std::string_view)>;

struct InotifyOptions {
  // Stands in for inotify_add_watch (returns the watch or -1 with errno set);
  // tests use it to run out of watches.
  std::function<int(int fd, const char* path, std::uint32_t mask)> add_watch;
  LogSink log;  // default: standard error
};

class InotifyWatcher final : public FsWatch {
 public:
  static std::shared_ptr<InotifyWatcher> spawn(WatchRequest request, InotifyOptions options = {});
  ~InotifyWatcher() override;

  void stop() override;
  void join() override;
  void wait_ready() override;
  bool degraded() const override { return degraded_.load(std::memory_order_acquire); }
  void watch_folder(const std::string& path, bool is_root) override;

  // Handled exactly as the kernel's report that its event queue overflowed.
  void inject_overflow();
  // Number of folders watched now.
  std::size_t watch_count() const { return watch_count_.load(std::memory_order_acquire); }

  // A root that disappeared is looked for this often while its parent
  // folder cannot be watched (doubling up to the second figure).
  static constexpr std::chrono::milliseconds kMissingRootPollFirst{500};
  static constexpr std::chrono::milliseconds kMissingRootPollMax{30000};

 private:
  struct Loop;
  InotifyWatcher() = default;
  void run(WatchRequest request, std::vector<std::string> roots);
  void mark_ready();
  void out_of_watches(std::string_view why);
  // Adds a watch and records it; -1 when none could be added.
  int add_watch(const std::string& path, bool is_root);

  InotifyOptions options_;
  int inotify_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> overflow_{false};
  std::atomic<bool> degraded_{false};
  std::atomic<bool> logged_{false};
  std::atomic<std::size_t> watch_count_{0};
  std::mutex ready_m_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  std::mutex join_m_;

  // The watched folders, added by scans on any thread and by the watcher's
  // own thread, read by the latter for every event. Their memory comes from
  // a pool of its own: entries added by a scan's threads would otherwise
  // stay scattered among the blocks the scan gives back.
  std::mutex map_m_;
  std::pmr::unsynchronized_pool_resource pool_;
  std::pmr::unordered_map<int, std::pmr::string> dirs_{&pool_};  // watch -> folder path
  std::unordered_set<int> root_watches_;
};

// The default watcher factory.
std::shared_ptr<FsWatch> spawn_fs_watcher(WatchRequest request);

}  // namespace kv::file_index
