// The file-system watcher: one inotify watch per indexed folder, changed paths
// sent to the indexer as FsEvents commands.
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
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
#include "kv/file_index/clock.h"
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
  // Nothing can report a change (no inotify instance, or no thread to read
  // one): a watcher started anew may do better once those are free again.
  virtual bool blind() const { return false; }
  // Watches one folder that a full scan is about to list. `parent` is what
  // this call returned for the folder's parent, or kRootFolder for an index
  // root; the result is handed to the folder's children (kNoWatch when no
  // watch could be added, kOverLimit when the system's limits were the
  // reason: no watch or no inotify instance left). Any thread, several at once.
  virtual int watch_folder(const std::string& path, int parent) {
    (void)path;
    (void)parent;
    return kNoWatch;
  }
  static constexpr int kNoWatch = -1;
  static constexpr int kRootFolder = -2;
  static constexpr int kOverLimit = -3;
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
  // Stands in for inotify_init1 (returns the instance or -1 with errno set);
  // tests use it to run out of instances.
  std::function<int(int flags)> init;
  // Starts the watcher's thread (default: std::thread); tests use it to fail
  // with std::system_error as when the system has no thread to give.
  std::function<std::thread(std::function<void()>)> start_thread;
  // Keeps the times of the looks for missing roots; default: the machine's.
  std::shared_ptr<Clock> clock;
  LogSink log;  // default: the engine's log (kv::log::line)
  // Called on the watcher's thread when an event names a watch that another
  // thread has added but not recorded yet, just before it waits for that.
  std::function<void(int wd)> on_unrecorded_watch;
};

// A mutex that spins a while before it sleeps: held for about a microsecond
// at a time by scan threads, it costs less than a sleep and a wake-up.
class AdaptiveMutex {
 public:
  AdaptiveMutex() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_, &a);
    pthread_mutexattr_destroy(&a);
  }
  ~AdaptiveMutex() { pthread_mutex_destroy(&m_); }
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;
  void lock() { pthread_mutex_lock(&m_); }
  bool try_lock() { return pthread_mutex_trylock(&m_) == 0; }
  void unlock() { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_;
};

class InotifyWatcher final : public FsWatch {
 public:
  static std::shared_ptr<InotifyWatcher> spawn(WatchRequest request, InotifyOptions options = {});
  ~InotifyWatcher() override;

  void stop() override;
  void join() override;
  void wait_ready() override;
  bool degraded() const override { return degraded_.load(std::memory_order_acquire); }
  bool blind() const override { return blind_; }
  int watch_folder(const std::string& path, int parent) override;

  // Handled exactly as the kernel's report that its event queue overflowed.
  void inject_overflow();
  // Number of folders watched now.
  std::size_t watch_count() const { return watch_count_.load(std::memory_order_acquire); }

  // A missing root (one that disappeared, or was not there at start) is
  // looked for this often, doubling up to the second figure; a watch on its
  // parent folder, where one can be had, sees it sooner.
  static constexpr std::chrono::milliseconds kMissingRootPollFirst{500};
  static constexpr std::chrono::milliseconds kMissingRootPollMax{30000};

 private:
  struct Loop;
  InotifyWatcher() = default;
  void run(WatchRequest request, std::vector<std::string> roots, std::vector<std::string> absent);
  // Without inotify: only the looks for missing roots, until stopped.
  void look_only(Loop& loop);
  void mark_ready();
  void out_of_watches(std::string_view why);
  // Adds a watch and records it; kNoWatch when none could be added,
  // kOverLimit when the system's limit stood in the way (errno ENOSPC).
  int add_watch(const std::string& path, int parent);
  // Under map_m_: waits until every watch whose adding had begun by now is
  // recorded or has failed. The kernel makes a watch before it can report an
  // event for it, so afterwards the event's watch is known, or gone.
  void wait_for_adds_begun(std::unique_lock<AdaptiveMutex>& lock, int wd);

  // A watched folder: its name below its parent's watch, or, for a root or a
  // folder whose parent is not watched, its whole path. Paths are put
  // together when an event needs one, so a table entry takes a few dozen
  // bytes and a moved folder's watches need no rewriting.
  struct Watch {
    int parent = kNoWatch;
    std::uint32_t name_at = 0;
    std::uint32_t name_len = 0;
    std::uint32_t children = 0;  // watches whose parent this is
    bool root = false;
  };
  // All of these under map_m_.
  std::string path_of(int wd) const;
  int child_of(int parent, std::string_view name) const;
  void record(int wd, std::string_view path, int parent);
  // Drops the watch and every watch below it, removing them from the kernel
  // when asked.
  void drop(int wd, bool remove_watches);
  static std::uint64_t child_key(int parent, std::string_view name);

  // Several inotify instances: the kernel serialises the adding of watches
  // per instance, and scan threads sharing one spend much of their time
  // spinning on that lock. A watch's id carries its kernel number and its
  // instance.
  static constexpr int kInstances = 8;
  static constexpr int kMaxKernelWatch = (std::numeric_limits<int>::max() - kInstances) / kInstances;
  static int id_of(int kernel_wd, int instance) { return kernel_wd * kInstances + instance; }
  static int instance_of(int id) { return id % kInstances; }
  static int kernel_wd_of(int id) { return id / kInstances; }
  int fd_of(int id) const { return inotify_fds_[static_cast<std::size_t>(instance_of(id))]; }
  // The id of what inotify_add_watch on `fd` returned; a number too large to
  // carry its instance is removed again and fails with EOVERFLOW.
  static int id_or_drop(int fd, int kernel_wd, int instance);
  // The instance of a folder: the first for a root or a folder whose parent
  // is not watched, else one its parent's watch and its name choose. A
  // folder watched again, by any thread, is asked for on the same instance,
  // which hands back the watch it has.
  int instance_for(int parent, std::string_view name) const;

  InotifyOptions options_;
  static constexpr std::array<int, kInstances> no_fds() {
    std::array<int, kInstances> fds{};
    fds.fill(-1);
    return fds;
  }
  std::array<int, kInstances> inotify_fds_ = no_fds();
  int instances_ = 0;  // those opened, from the first
  int wake_fd_ = -1;
  // Wakes the thread when no inotify instance could be had.
  std::shared_ptr<Waiter> waiter_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> overflow_{false};
  std::atomic<bool> degraded_{false};
  // No event can come (no inotify instance, or no thread to read one): set
  // before the watcher is handed out, read-only afterwards.
  bool blind_ = false;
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
  mutable AdaptiveMutex map_m_;
  std::pmr::unsynchronized_pool_resource pool_;
  std::pmr::unordered_map<int, Watch> watches_{&pool_};
  std::pmr::unordered_map<std::uint64_t, int> children_{&pool_};  // child_key(parent, name) -> watch
  std::string names_;             // the names of the watches, one after the other
  std::size_t dead_name_bytes_ = 0;  // of dropped or renamed watches
  // The kernel is asked for a watch outside map_m_; these say which adds
  // are under way, by the order in which they began.
  std::uint64_t next_add_ = 0;
  std::vector<std::uint64_t> adds_under_way_;
  std::condition_variable_any add_done_cv_;
  int add_waiters_ = 0;
  // After the limit was met, further folders are not offered to the kernel
  // for a while: a large tree would otherwise make one failing call per folder.
  static constexpr std::chrono::seconds kLimitRetryPause{2};
  std::size_t limit_met_count_ = 0;  // watches held when the limit was met
  std::chrono::steady_clock::time_point limit_met_until_{};
};

}  // namespace kv::file_index
