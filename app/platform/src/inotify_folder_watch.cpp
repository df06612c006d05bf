#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <map>

#include "tessarin/platform/folder_watch.h"

namespace tessarin::platform {
namespace {

constexpr std::uint32_t kContentMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                       IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kAncestorMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isFolder(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class InotifyFolderWatch final : public FolderWatch {
 public:
  ~InotifyFolderWatch() override { stop(); }

  bool watch(const std::vector<std::string>& folders, int depth, std::function<void()> changed) override {
    stop();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    folders_ = folders;
    depth_ = depth;
    changed_ = std::move(changed);
    addWatches();
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    return !watches_.empty();
  }

  void stop() override {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    watches_.clear();
  }

 private:
  struct Watch {
    std::string awaitedChild;  // for an ancestor of a missing folder: the name that matters
  };

  void addFolder(const std::string& dir, int depth) {
    const int wd = ::inotify_add_watch(fd_, dir.c_str(), kContentMask);
    if (wd < 0) return;
    watches_[wd] = Watch{};
    if (depth <= 0) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string sub = dir + "/" + e->d_name;
      if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && isFolder(sub))) addFolder(sub, depth - 1);
    }
    ::closedir(d);
  }

  void addWatches() {
    for (const auto& f : folders_) {
      if (isFolder(f)) {
        addFolder(f, depth_);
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
          if (wd >= 0 && !watches_.count(wd)) watches_[wd] = Watch{path.substr(slash + 1)};
          break;
        }
        path = parent;
      }
    }
  }

  void readEvents() {
    alignas(inotify_event) char buf[16384];
    bool relevant = false, rewatch = false;
    while (true) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t off = 0; off < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->mask & IN_Q_OVERFLOW) {
          relevant = rewatch = true;
          continue;
        }
        const auto it = watches_.find(e->wd);
        if (it == watches_.end()) continue;
        if (!it->second.awaitedChild.empty()) {
          if ((e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) || (e->len && it->second.awaitedChild == e->name))
            relevant = rewatch = true;
          continue;
        }
        relevant = true;
        // A folder came or went: the set of watched folders changes.
        if (e->mask & (IN_ISDIR | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) rewatch = true;
      }
    }
    if (rewatch) {
      for (const auto& [wd, w] : watches_) ::inotify_rm_watch(fd_, wd);
      watches_.clear();
      addWatches();
    }
    if (relevant && changed_) changed_();
  }

  int fd_ = -1;
  std::vector<std::string> folders_;
  int depth_ = 0;
  std::function<void()> changed_;
  std::map<int, Watch> watches_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<FolderWatch> makeInotifyFolderWatch() { return std::make_unique<InotifyFolderWatch>(); }

}  // namespace tessarin::platform
