#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <map>
#include <mutex>

#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/files.h"
#include "tessarin/platform/folder_watch.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/outside_text.h"

namespace tessarin::platform {
namespace {

constexpr std::uint32_t kContentMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kAncestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isFolder(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Watch {
  std::string awaitedChild;  // for an ancestor of a missing folder: the name that matters
};
using Watches = std::map<int, Watch>;

// The folders are walked and watched on a worker, never on the main thread,
// which only reads the events; a wide folder costs at most `maxSubfolders`
// watches, taken from the same per-user budget the file index needs.
class InotifyFolderWatch final : public FolderWatch {
 public:
  ~InotifyFolderWatch() override { stop(); }

  bool watch(const std::vector<std::string>& folders, int depth, std::size_t maxSubfolders,
             std::function<void()> changed) override {
    stop();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    folders_ = folders;
    depth_ = depth;
    maxSubfolders_ = maxSubfolders;
    changed_ = std::move(changed);
    stopping_ = false;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    rewatch();
    return true;
  }

  void stop() override {
    notifier_.reset();
    stopping_ = true;
    queue_.waitForDone();  // a walk stops at its next folder
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::lock_guard lock(mutex_);
    watches_.clear();
    rewatchQueued_ = false;
  }

  void waitUntilWatching() override { queue_.waitForDone(); }

 private:
  // Watches `dir` and, down to `depth` levels, the folders below it while
  // `budget` lasts.
  void addFolder(Watches& out, const std::string& dir, int depth, std::size_t& budget, bool& cut) {
    if (stopping_) return;
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), kContentMask);
    if (wd < 0) return;
    out[wd] = Watch{};
    if (depth <= 0) return;
    // In name order, as the application scan reads them: the folders past
    // the cap are the ones the scan leaves out too.
    for (const auto& [name, folder] : sortedFolderNames(dir, kMaxApplicationsFolderNames)) {
      if (!folder) continue;
      if (budget == 0) {
        cut = true;
        break;
      }
      --budget;
      addFolder(out, dir + "/" + name, depth - 1, budget, cut);
    }
  }

  Watches addWatches() {
    Watches out;
    for (const auto& f : folders_) {
      if (isFolder(f)) {
        std::size_t budget = maxSubfolders_;
        bool cut = false;
        addFolder(out, f, depth_, budget, cut);
        if (cut)
          Logger("com.tessarin.app", "apps")
              .infoOnce("watch cut " + f, "Watching only the first " + std::to_string(maxSubfolders_) +
                                              " folders below " + validUtf8(f) +
                                              " (in name order); changes in the folders after them are not seen");
        continue;
      }
      // Watch the nearest folder that exists for the next missing part.
      std::string path = f;
      while (true) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        const std::string parent = path.substr(0, slash);
        if (isFolder(parent)) {
          const int wd = ::inotify_add_watch(fd_, parent.c_str(), kAncestorMask);
          if (wd >= 0 && !out.count(wd)) out[wd] = Watch{path.substr(slash + 1)};
          break;
        }
        path = parent;
      }
    }
    return out;
  }

  // Walks the folders again on the worker; requests made while one waits
  // to start share it.
  void rewatch() {
    {
      std::lock_guard lock(mutex_);
      if (rewatchQueued_) return;
      rewatchQueued_ = true;
    }
    queue_.run([this] {
      {
        std::lock_guard lock(mutex_);
        rewatchQueued_ = false;
      }
      // A folder watched already keeps its descriptor; the ones not found
      // again are dropped.
      Watches fresh = addWatches();
      if (stopping_) return;
      std::lock_guard lock(mutex_);
      for (const auto& [wd, w] : watches_)
        if (!fresh.count(wd)) ::inotify_rm_watch(fd_, wd);
      watches_ = std::move(fresh);
    });
  }

  void readEvents() {
    alignas(inotify_event) char buf[16384];
    bool relevant = false, again = false;
    while (true) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      for (ssize_t off = 0; off < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) {
          relevant = again = true;
          continue;
        }
        const auto it = watches_.find(e->wd);
        if (it == watches_.end()) continue;
        if (!it->second.awaitedChild.empty()) {
          if ((e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) || (e->len && it->second.awaitedChild == e->name))
            relevant = again = true;
          continue;
        }
        relevant = true;
        // A folder came or went: the set of watched folders changes.
        if (e->mask & (IN_ISDIR | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) again = true;
      }
    }
    if (again) rewatch();
    if (relevant && changed_) changed_();
  }

  int fd_ = -1;
  std::vector<std::string> folders_;
  int depth_ = 0;
  std::size_t maxSubfolders_ = 0;
  std::function<void()> changed_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // watches_ and rewatchQueued_, shared with the worker
  Watches watches_;
  bool rewatchQueued_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
  WorkQueue queue_{"folder-watch"};
};

}  // namespace

std::unique_ptr<FolderWatch> makeInotifyFolderWatch() { return std::make_unique<InotifyFolderWatch>(); }

}  // namespace tessarin::platform
