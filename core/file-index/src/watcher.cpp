#include "kv/file_index/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "kv/file_index/format.h"
#include "kv/file_index/scanner.h"
#include "kv/text.h"
#include "kv/threads.h"
#include "log_sink.h"

namespace kv::file_index {

namespace {

// Folder changes only: names created, removed or moved, files written and
// closed, times and modes changed. Plain writes (IN_MODIFY) are left out: a
// file that is written without pause would keep the indexer from ever
// settling; its close reports it.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                     IN_EXCL_UNLINK;

std::string strip_trailing_slashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool is_at_or_below(std::string_view text, std::string_view key) {
  if (!text.starts_with(key)) return false;
  return text.size() == key.size() || text[key.size()] == '/' || key == "/";
}

// The roots as the full scan stores them: a root that is a symbolic link by
// its target, others as given; roots inside another root, read-only volumes
// and unusable paths left out.
std::vector<std::string> watch_roots(const std::vector<std::string>& roots) {
  struct Cand {
    std::string path, canonical;
  };
  std::vector<Cand> cands;
  for (const std::string& root : roots) {
    if (root.empty() || root.find('\0') != std::string::npos) continue;
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    struct statfs sf {};
    if (::statfs(root.c_str(), &sf) == 0 && (sf.f_flags & ST_RDONLY) != 0) continue;
    struct stat lst {};
    const bool is_link = ::lstat(root.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    std::string resolved = root;
    if (char* real = ::realpath(root.c_str(), nullptr)) {
      resolved = real;
      std::free(real);
    }
    Cand c{strip_trailing_slashes(is_link ? resolved : root), strip_trailing_slashes(resolved)};
    if (!kv::text::is_valid_utf8(c.path) || c.canonical.starts_with("/System/Volumes")) continue;
    cands.push_back(std::move(c));
  }
  std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) {
    return a.canonical.size() != b.canonical.size() ? a.canonical.size() < b.canonical.size()
                                                    : a.canonical < b.canonical;
  });
  std::vector<std::string> kept, kept_canonical;
  for (Cand& c : cands) {
    const bool nested = std::any_of(kept_canonical.begin(), kept_canonical.end(),
                                    [&](const std::string& k) { return is_at_or_below(c.canonical, k); });
    if (nested) continue;
    kept_canonical.push_back(c.canonical);
    kept.push_back(std::move(c.path));
  }
  return kept;
}

struct Batch {
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  bool must_rescan = false;

  void add(std::string p) {
    if (seen.insert(p).second) paths.push_back(std::move(p));
  }
};

}  // namespace

// State of the watcher thread; touched by that thread only.
struct InotifyWatcher::Loop {
  InotifyWatcher& w;
  WatchRequest req;
  std::vector<std::string> roots;
  std::unordered_map<int, std::string> dirs;  // watch -> folder path
  std::unordered_set<int> root_watches;
  std::vector<char> listing;
  ForeignMounts mounts;
  bool walk_exhausted = false;  // the current walk ran out of watches

  bool watchable(const std::string& path, std::string_view name) const {
    if (!req.has_fda && is_tcc_protected_user_dir(path, req.home)) return false;
    if (req.rules->should_prune_dir(path, name)) return false;
    return !is_bundle_like_dir(name);
  }

  int add_watch(const std::string& path) {
    if (w.options_.add_watch) return w.options_.add_watch(w.inotify_fd_, path.c_str(), kWatchMask);
    return ::inotify_add_watch(w.inotify_fd_, path.c_str(), kWatchMask);
  }

  // Watches the folder first and lists it afterwards, so nothing created in
  // it goes unseen: either the listing shows it or an event reports it.
  void add_tree(const std::string& path, int depth, bool is_root) {
    if (w.stop_.load(std::memory_order_relaxed) || walk_exhausted || depth > kMaxScanDepth) return;
    const int wd = add_watch(path);
    if (wd < 0) {
      if (errno == ENOSPC) {
        walk_exhausted = true;
        w.out_of_watches("out of inotify watches");
      }
      return;
    }
    dirs[wd] = path;
    if (is_root) root_watches.insert(wd);
    w.watch_count_.store(dirs.size(), std::memory_order_release);
    const std::vector<DirEntryInfo> items = read_dir_entries_bulk(path, listing, &mounts);
    for (const DirEntryInfo& item : items) {
      if (!item.is_dir || item.is_symlink || item.is_foreign_mount) continue;
      const std::string child = join_path(path, item.name);
      if (watchable(child, item.name)) add_tree(child, depth + 1, false);
    }
  }

  void walk_roots() {
    walk_exhausted = false;
    for (const std::string& r : roots) add_tree(r, 0, true);
  }

  void forget(const std::string& path, bool remove_watches) {
    for (auto it = dirs.begin(); it != dirs.end();) {
      if (is_at_or_below(it->second, path)) {
        if (remove_watches) ::inotify_rm_watch(w.inotify_fd_, it->first);
        root_watches.erase(it->first);
        it = dirs.erase(it);
      } else {
        ++it;
      }
    }
    w.watch_count_.store(dirs.size(), std::memory_order_release);
  }

  // Nothing watches the root's path any more: a folder put back there would
  // go unseen, so the indexer falls back to periodic rescans.
  void lost_root(int wd, Batch& batch) {
    const std::string root = dirs[wd];
    batch.must_rescan = true;
    batch.add(root);
    forget(root, true);
    w.out_of_watches("a watched root folder was removed or moved");
  }

  void handle(const struct inotify_event& ev, Batch& batch) {
    if (ev.mask & IN_Q_OVERFLOW) {
      overflowed(batch);
      return;
    }
    auto it = dirs.find(ev.wd);
    if (it == dirs.end()) return;  // a watch removed earlier
    const bool is_root = root_watches.contains(ev.wd);
    if (ev.mask & IN_IGNORED) {
      if (is_root) {
        lost_root(ev.wd, batch);
      } else {
        dirs.erase(it);
        w.watch_count_.store(dirs.size(), std::memory_order_release);
      }
      return;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // The parent's watch reports the name; only a root has no parent here.
      if (is_root) lost_root(ev.wd, batch);
      return;
    }
    if (ev.len == 0) return;
    const std::string_view name(ev.name, ::strnlen(ev.name, ev.len));
    if (name.empty() || !kv::text::is_valid_utf8(name)) return;
    std::string path = join_path(it->second, name);
    if (ev.mask & IN_ISDIR) {
      // A moved folder is watched again under its new name; its old watches
      // would report old paths.
      if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) forget(path, (ev.mask & IN_MOVED_FROM) != 0);
      if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) && watchable(path, name)) {
        walk_exhausted = false;
        add_tree(path, 1, false);
      }
    }
    batch.add(std::move(path));
  }

  // Events were lost, among them perhaps new folders: watch the roots again
  // (present watches are kept) and let the indexer rescan.
  void overflowed(Batch& batch) {
    batch.must_rescan = true;
    mounts = ForeignMounts::current();
    walk_roots();
  }

  void drain(Batch& batch) {
    alignas(struct inotify_event) char buf[65536];
    while (true) {
      const ssize_t n = ::read(w.inotify_fd_, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // EAGAIN: drained
      }
      if (n == 0) return;
      std::size_t pos = 0;
      while (pos + sizeof(struct inotify_event) <= static_cast<std::size_t>(n)) {
        struct inotify_event ev;
        std::memcpy(&ev, buf + pos, sizeof ev);
        const std::size_t size = sizeof(struct inotify_event) + ev.len;
        if (pos + size > static_cast<std::size_t>(n)) return;
        // The name follows the fixed part in the buffer.
        const auto* full = reinterpret_cast<const struct inotify_event*>(buf + pos);
        handle(*full, batch);
        pos += size;
      }
    }
  }

  void flush(Batch& batch) {
    if (!batch.paths.empty() || batch.must_rescan) req.sender.send(FsEvents{std::move(batch.paths), batch.must_rescan});
    batch = Batch{};
  }
};

std::shared_ptr<InotifyWatcher> InotifyWatcher::spawn(WatchRequest request, InotifyOptions options) {
  std::shared_ptr<InotifyWatcher> w(new InotifyWatcher());
  w->options_ = std::move(options);
  if (!w->options_.log) w->options_.log = detail::log_to_stderr;
  if (!request.rules) request.rules = std::make_shared<const IgnoreRules>(IgnoreRules::load(std::nullopt, request.home));
  std::vector<std::string> roots = watch_roots(request.roots);
  if (roots.empty()) {  // nothing to watch: no thread
    w->stop_ = true;
    w->mark_ready();
    return w;
  }

  w->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  w->inotify_fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (w->wake_fd_ < 0 || w->inotify_fd_ < 0) {
    w->out_of_watches(std::strerror(errno));
    w->stop_ = true;
    w->mark_ready();
    return w;
  }
  try {
    w->thread_ = std::thread([raw = w.get(), req = std::move(request), roots = std::move(roots)]() mutable {
      raw->run(std::move(req), std::move(roots));
    });
  } catch (const std::system_error&) {
    w->out_of_watches("the watcher thread could not start");
    w->stop_ = true;
    w->mark_ready();
  }
  return w;
}

InotifyWatcher::~InotifyWatcher() {
  stop();
  join();
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void InotifyWatcher::stop() {
  stop_.store(true, std::memory_order_release);
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
}

void InotifyWatcher::join() {
  std::lock_guard<std::mutex> lock(join_m_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void InotifyWatcher::wait_ready() {
  std::unique_lock<std::mutex> lock(ready_m_);
  ready_cv_.wait(lock, [&] { return ready_; });
}

void InotifyWatcher::mark_ready() {
  std::lock_guard<std::mutex> lock(ready_m_);
  ready_ = true;
  ready_cv_.notify_all();
}

void InotifyWatcher::inject_overflow() {
  overflow_.store(true, std::memory_order_release);
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
}

void InotifyWatcher::out_of_watches(std::string_view why) {
  degraded_.store(true, std::memory_order_release);
  if (!logged_.exchange(true)) {
    std::string line = "file index: ";
    line += why;
    line += "; some folders are not watched and the index is rescanned periodically";
    options_.log(line);
  }
}

void InotifyWatcher::run(WatchRequest request, std::vector<std::string> roots) {
  threads::name_this_thread("kv-fsev-ecore");
  threads::enter_background_priority();

  Loop loop{*this, std::move(request), {}, {}, {}, {}, ForeignMounts::current(), false};
  loop.roots = std::move(roots);
  loop.listing.assign(131072, '\0');
  loop.walk_roots();
  mark_ready();

  struct pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  while (!stop_.load(std::memory_order_acquire)) {
    fds[0].revents = fds[1].revents = 0;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    Batch batch;
    if (fds[1].revents & POLLIN) {
      std::uint64_t v = 0;
      (void)!::read(wake_fd_, &v, sizeof v);
      if (stop_.load(std::memory_order_acquire)) break;
      if (overflow_.exchange(false)) loop.overflowed(batch);
    }
    if (fds[0].revents & POLLIN) loop.drain(batch);
    loop.flush(batch);
  }
}

std::shared_ptr<FsWatch> spawn_fs_watcher(WatchRequest request) { return InotifyWatcher::spawn(std::move(request)); }

}  // namespace kv::file_index
