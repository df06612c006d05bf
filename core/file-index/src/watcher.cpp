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
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kv/file_index/format.h"
#include "kv/file_index/scanner.h"
#include "kv/text.h"
#include "kv/threads.h"
#include <xxhash.h>
#include "kelvane_input_rules.h"
#include "kv/log.h"
#include "scan_internal.h"

namespace kv::file_index {

namespace {

// Folder changes only: names created, removed or moved, files written and
// closed, times and modes changed. Plain writes (IN_MODIFY) are left out: a
// file that is written without pause would keep the indexer from ever
// settling; its close reports it.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                     IN_EXCL_UNLINK;

// The roots as the full scan stores them (a root that is a symbolic link by
// its target, nested roots once), except folders on read-only volumes.
std::vector<std::string> watch_roots(const std::vector<std::string>& roots) {
  std::vector<std::string> kept;
  for (detail::KeptRoot& k : detail::resolve_roots(roots)) {
    struct stat st {};
    if (::stat(k.scan_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    struct statfs sf {};
    if (::statfs(k.scan_path.c_str(), &sf) == 0 && (sf.f_flags & ST_RDONLY) != 0) continue;
    kept.push_back(std::move(k.display));
  }
  return kept;
}

// Roots kept for later (media not mounted, a folder not made yet): watched
// for as a root that disappeared is.
std::vector<std::string> absent_roots(const std::vector<std::string>& roots) {
  std::vector<std::string> absent;
  for (const std::string& r : roots) {
    kelvane_rules::RootCheck c = kelvane_rules::check_index_root(r, {});
    if (c.verdict == kelvane_rules::RootVerdict::absent) absent.push_back(std::move(c.path));
  }
  return absent;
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
  // A root that disappeared, watched for through its parent folder and
  // looked for now and then.
  struct Missing {
    std::string root;
    std::string parent;
    std::string name;
    int parent_wd = -1;
    Nanos next_look{0};
    std::chrono::milliseconds interval = kMissingRootPollFirst;
  };

  InotifyWatcher& w;
  WatchRequest req;
  std::vector<std::string> roots;
  std::vector<char> scratch;
  ForeignMounts mounts;
  bool walk_exhausted = false;  // the current walk ran out of watches
  std::vector<Missing> missing;

  Nanos now() const { return w.options_.clock->now(); }

  // Paths here are as on disk; the rules see names as the index stores them.
  bool watchable(const std::string& disk_path, std::string_view disk_name) const {
    if (!kv::text::is_valid_utf8(disk_path)) {
      const std::string path = shown_name(disk_path);
      const std::string name = shown_name(disk_name);
      if (!req.has_fda && is_tcc_protected_user_dir(path, req.home)) return false;
      return !req.rules->should_prune_dir(path, name);
    }
    if (!req.has_fda && is_tcc_protected_user_dir(disk_path, req.home)) return false;
    return !req.rules->should_prune_dir(disk_path, disk_name);
  }

  // Watches the folder first and lists it afterwards, so nothing created in
  // it goes unseen: either the listing shows it or an event reports it.
  void add_tree(const std::string& path, int depth, int parent) {
    if (w.instances_ == 0 || w.stop_.load(std::memory_order_relaxed) || walk_exhausted || depth > kMaxScanDepth)
      return;
    const int wd = w.add_watch(path, parent);
    if (wd < 0) {
      if (wd == kOverLimit) walk_exhausted = true;
      return;
    }
    detail::Listing listing;
    detail::list_dir(path, scratch, &mounts, listing, detail::ListTimes::kNone);
    for (const detail::Listing::Item& item : listing.items) {
      if (!item.is_dir || item.is_symlink || item.is_foreign_mount) continue;
      const std::string_view name = listing.name(item);
      const std::string child = join_path(path, name);
      if (watchable(child, name)) add_tree(child, depth + 1, wd);
    }
  }

  void walk_roots() {
    walk_exhausted = false;
    for (const std::string& r : roots) add_tree(r, 0, kRootFolder);
  }

  // Nothing watches the root's path any more: the index drops what was
  // there, and the root is watched for.
  void lost_root(int wd, const std::string& root, Batch& batch) {
    batch.must_rescan = true;
    batch.add(root);
    {
      std::lock_guard<AdaptiveMutex> lock(w.map_m_);
      w.drop(wd, true);
    }
    watch_for(root);
  }

  // The root's parent is watched, and the root looked for now and then, so
  // that a folder made at that path is watched and read.
  void watch_for(const std::string& root) {
    Missing m;
    m.root = root;
    const std::size_t slash = root.rfind('/');
    if (slash != std::string::npos && slash + 1 < root.size()) {
      m.parent = slash == 0 ? std::string("/") : root.substr(0, slash);
      m.name = root.substr(slash + 1);
      m.parent_wd = watch_parent(m.parent);
    }
    m.next_look = now() + m.interval;
    missing.push_back(std::move(m));
  }

  // The parent of a root is outside the index: watched on the first instance.
  int watch_parent(const std::string& parent) {
    if (w.instances_ == 0) return -1;
    const int fd = w.inotify_fds_[0];
    return id_or_drop(fd, ::inotify_add_watch(fd, parent.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD), 0);
  }

  // What the full scan would make of a missing root now: nothing while it
  // is not there, the root rule refuses it, or another root holds it.
  std::optional<detail::KeptRoot> scanned_as(const std::string& root) const {
    const std::vector<detail::KeptRoot> alone = detail::resolve_roots({root});
    if (alone.empty()) return std::nullopt;
    for (detail::KeptRoot& k : detail::resolve_roots(req.roots))
      if (k.canonical == alone.front().canonical) return std::move(k);
    return std::nullopt;
  }

  // False while the root is still missing for the index.
  bool root_back(std::size_t i, Batch& batch) {
    std::optional<detail::KeptRoot> kept = scanned_as(missing[i].root);
    if (!kept) return false;
    Missing m = std::move(missing[i]);
    missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(i));
    if (m.parent_wd >= 0) {
      const bool shared = std::any_of(missing.begin(), missing.end(), [&](const Missing& o) { return o.parent_wd == m.parent_wd; });
      bool watched;
      {
        std::lock_guard<AdaptiveMutex> lock(w.map_m_);
        watched = w.watches_.contains(m.parent_wd);
      }
      if (!shared && !watched) ::inotify_rm_watch(w.fd_of(m.parent_wd), kernel_wd_of(m.parent_wd));
    }
    walk_exhausted = false;
    if (std::find(roots.begin(), roots.end(), kept->display) == roots.end()) roots.push_back(kept->display);
    add_tree(kept->display, 0, kRootFolder);
    batch.add(std::move(kept->display));
    return true;
  }

  // The parent of a missing root reported a new name: is it the root? A
  // link is looked at too; the root rule decides.
  void parent_event(const struct inotify_event& ev, int id, Batch& batch) {
    if (ev.mask & IN_IGNORED) {
      for (Missing& m : missing)
        if (m.parent_wd == id) m.parent_wd = -1;
      return;
    }
    if (ev.len == 0) return;
    const std::string_view name(ev.name, ::strnlen(ev.name, ev.len));
    for (std::size_t i = 0; i < missing.size(); ++i) {
      if (missing[i].parent_wd == id && missing[i].name == name) {
        root_back(i, batch);
        return;
      }
    }
  }

  // Looks for missing roots whose time has come; when to look next, if a
  // root is still missing.
  std::optional<Nanos> look_for_missing_roots(Batch& batch) {
    const Nanos at = now();
    for (std::size_t i = 0; i < missing.size();) {
      Missing& m = missing[i];
      if (at < m.next_look) {
        ++i;
        continue;
      }
      if (root_back(i, batch)) continue;
      if (m.parent_wd < 0 && !m.parent.empty()) m.parent_wd = watch_parent(m.parent);
      m.interval = std::min(m.interval * 2, std::chrono::milliseconds(kMissingRootPollMax));
      m.next_look = at + m.interval;
      ++i;
    }
    return next_look();
  }

  std::optional<Nanos> next_look() const {
    if (missing.empty()) return std::nullopt;
    Nanos next = missing.front().next_look;
    for (const Missing& m : missing) next = std::min(next, m.next_look);
    return next;
  }

  // poll's time-out until `next` (none: no limit); rounded up, so that the
  // look finds its time come.
  int poll_timeout(std::optional<Nanos> next) const {
    if (!next) return -1;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now()).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
  }

  // `id` is the event's watch with its instance.
  void handle(const struct inotify_event& ev, int id, Batch& batch) {
    if (ev.mask & IN_Q_OVERFLOW) {
      overflowed(batch);
      return;
    }
    const bool parent_of_missing =
        std::any_of(missing.begin(), missing.end(), [&](const Missing& m) { return m.parent_wd == id; });
    if (parent_of_missing) parent_event(ev, id, batch);

    std::string dir;
    bool is_root = false;
    {
      std::unique_lock<AdaptiveMutex> lock(w.map_m_);
      auto it = w.watches_.find(id);
      if (it == w.watches_.end()) {
        // A scan thread may have the watch from the kernel and not have
        // recorded it yet: its events are kept, not dropped.
        w.wait_for_adds_begun(lock, id);
        it = w.watches_.find(id);
      }
      if (it == w.watches_.end()) return;  // a watch removed earlier, or only a missing root's parent
      is_root = it->second.root;
      if ((ev.mask & IN_IGNORED) && !is_root) {
        w.drop(id, false);
        return;
      }
      dir = w.path_of(id);
    }
    if (ev.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
      // The parent's watch reports the name; only a root has no parent here.
      if (is_root) lost_root(id, dir, batch);
      return;
    }
    if (ev.len == 0) return;
    const std::string_view name(ev.name, ::strnlen(ev.name, ev.len));
    if (name.empty()) return;
    std::string path = join_path(dir, name);
    if (ev.mask & IN_ISDIR) {
      // A moved folder is watched again under its new name; its old watches
      // would report old paths.
      if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
        std::lock_guard<AdaptiveMutex> lock(w.map_m_);
        if (const int child = w.child_of(id, name); child != kNoWatch) w.drop(child, (ev.mask & IN_MOVED_FROM) != 0);
      }
      if ((ev.mask & (IN_CREATE | IN_MOVED_TO)) && watchable(path, name)) {
        walk_exhausted = false;
        add_tree(path, 1, id);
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

  void drain(int instance, Batch& batch) {
    alignas(struct inotify_event) char buf[65536];
    while (true) {
      const ssize_t n = ::read(w.inotify_fds_[static_cast<std::size_t>(instance)], buf, sizeof buf);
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
        handle(*full, full->wd >= 0 && full->wd <= kMaxKernelWatch ? id_of(full->wd, instance) : kNoWatch, batch);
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
  if (!w->options_.log) w->options_.log = kv::log::line;
  if (!w->options_.clock) w->options_.clock = system_clock();
  if (!request.rules) request.rules = std::make_shared<const IgnoreRules>(IgnoreRules::load(std::nullopt, request.home));
  std::vector<std::string> roots = watch_roots(request.roots);
  std::vector<std::string> absent = absent_roots(request.roots);
  if (roots.empty() && absent.empty()) {  // nothing to watch: no thread
    w->stop_ = true;
    w->mark_ready();
    return w;
  }

  const unsigned hw = std::thread::hardware_concurrency();
  const int wanted = std::clamp(static_cast<int>(hw), 1, kInstances);
  int init_error = 0;
  for (; w->instances_ < wanted; ++w->instances_) {
    constexpr int kFlags = IN_CLOEXEC | IN_NONBLOCK;
    const int fd = w->options_.init ? w->options_.init(kFlags) : ::inotify_init1(kFlags);
    if (fd < 0) {  // the first is needed; more only spare the kernel's lock
      init_error = errno;
      break;
    }
    w->inotify_fds_[static_cast<std::size_t>(w->instances_)] = fd;
  }
  if (w->instances_ > 0) {
    w->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w->wake_fd_ < 0) {
      init_error = errno;
      for (int& fd : w->inotify_fds_)
        if (fd >= 0) ::close(std::exchange(fd, -1));
      w->instances_ = 0;
    }
  }
  if (w->instances_ == 0) {
    // No events at all: changes show after the periodic rescans. A root
    // missing at start is still looked for, or it would wait for the next
    // rescan too.
    std::string why = "no inotify instance could be made (";
    why += std::strerror(init_error);
    why += ")";
    w->out_of_watches(why);
    w->blind_ = true;
    if (absent.empty()) {
      w->stop_ = true;
      w->mark_ready();
      return w;
    }
    w->waiter_ = w->options_.clock->make_waiter();
  }
  try {
    // Shared: a std::function must be copyable, and the request is not worth copying.
    auto body = [raw = w.get(), req = std::make_shared<WatchRequest>(std::move(request)),
                 roots = std::make_shared<std::vector<std::string>>(std::move(roots)),
                 absent = std::make_shared<std::vector<std::string>>(std::move(absent))] {
      raw->run(std::move(*req), std::move(*roots), std::move(*absent));
    };
    w->thread_ = w->options_.start_thread ? w->options_.start_thread(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error&) {
    w->out_of_watches("the watcher thread could not start");
    w->blind_ = true;
    w->stop_ = true;
    w->mark_ready();
  }
  return w;
}

InotifyWatcher::~InotifyWatcher() {
  stop();
  join();
  for (const int fd : inotify_fds_)
    if (fd >= 0) ::close(fd);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void InotifyWatcher::stop() {
  stop_.store(true, std::memory_order_release);
  if (waiter_) waiter_->notify();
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

int InotifyWatcher::instance_for(int parent, std::string_view name) const {
  if (parent < 0) return 0;
  return static_cast<int>((child_key(parent, name) >> 32) % static_cast<unsigned>(instances_));
}

int InotifyWatcher::id_or_drop(int fd, int kernel_wd, int instance) {
  if (kernel_wd < 0) return kernel_wd;
  if (kernel_wd > kMaxKernelWatch) {  // a number too large to carry its instance: unwatched
    ::inotify_rm_watch(fd, kernel_wd);
    errno = EOVERFLOW;
    return -1;
  }
  return id_of(kernel_wd, instance);
}

int InotifyWatcher::add_watch(const std::string& path, int parent) {
  using SteadyClock = std::chrono::steady_clock;
  std::uint64_t ticket;
  const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
  const int instance = instance_for(parent, name);
  {
    std::lock_guard<AdaptiveMutex> lock(map_m_);
    if (parent != kRootFolder && watches_.size() >= limit_met_count_ && SteadyClock::now() < limit_met_until_) {
      // A folder a rescan offers again keeps the watch it has.
      if (const int known = parent >= 0 ? child_of(parent, name) : kNoWatch; known != kNoWatch) return known;
      errno = ENOSPC;
      return kOverLimit;
    }
    ticket = next_add_++;
    adds_under_way_.push_back(ticket);
  }
  // The call is slow (a path walk and the kernel's own locks): made without
  // holding the table, so scan threads do not wait on each other here.
  const int fd = inotify_fds_[static_cast<std::size_t>(instance)];
  const int wd = id_or_drop(fd,
                            options_.add_watch ? options_.add_watch(fd, path.c_str(), kWatchMask)
                                               : ::inotify_add_watch(fd, path.c_str(), kWatchMask),
                            instance);
  const int err = errno;
  {
    std::lock_guard<AdaptiveMutex> lock(map_m_);
    adds_under_way_.erase(std::find(adds_under_way_.begin(), adds_under_way_.end(), ticket));
    if (wd >= 0) {
      record(wd, path, parent);
    } else if (err == ENOSPC) {
      limit_met_count_ = watches_.size();
      limit_met_until_ = SteadyClock::now() + kLimitRetryPause;
    }
    if (add_waiters_ > 0) add_done_cv_.notify_all();
  }
  if (wd < 0) {
    if (err == ENOSPC) out_of_watches("out of inotify watches");
    if (err == EOVERFLOW) out_of_watches("inotify watch numbers ran out");
    errno = err;
    return err == ENOSPC ? kOverLimit : kNoWatch;
  }
  return wd;
}

void InotifyWatcher::wait_for_adds_begun(std::unique_lock<AdaptiveMutex>& lock, int wd) {
  const std::uint64_t begun = next_add_;
  auto under_way = [&] {
    return std::any_of(adds_under_way_.begin(), adds_under_way_.end(), [&](std::uint64_t t) { return t < begun; });
  };
  if (!under_way()) return;
  if (options_.on_unrecorded_watch) options_.on_unrecorded_watch(wd);
  ++add_waiters_;
  add_done_cv_.wait(lock, [&] { return !under_way(); });
  --add_waiters_;
}

int InotifyWatcher::watch_folder(const std::string& path, int parent) {
  // Nothing can report a change in the folder: it counts as past the
  // system's limits, as when the watches have run out.
  if (blind_) return kOverLimit;
  if (instances_ == 0 || stop_.load(std::memory_order_acquire)) return kNoWatch;
  return add_watch(path, parent);
}

std::uint64_t InotifyWatcher::child_key(int parent, std::string_view name) {
  return XXH3_64bits_withSeed(name.data(), name.size(), static_cast<std::uint64_t>(static_cast<std::uint32_t>(parent)));
}

std::string InotifyWatcher::path_of(int wd) const {
  std::vector<std::string_view> names;
  for (int cur = wd; cur != kNoWatch && names.size() <= kMaxScanDepth + 1;) {
    auto it = watches_.find(cur);
    if (it == watches_.end()) break;
    names.push_back(std::string_view(names_).substr(it->second.name_at, it->second.name_len));
    cur = it->second.parent;
  }
  std::string out;
  for (auto n = names.rbegin(); n != names.rend(); ++n) out = out.empty() ? std::string(*n) : join_path(out, *n);
  return out;
}

int InotifyWatcher::child_of(int parent, std::string_view name) const {
  auto it = children_.find(child_key(parent, name));
  if (it == children_.end()) return kNoWatch;
  auto w = watches_.find(it->second);
  if (w == watches_.end() || w->second.parent != parent ||
      std::string_view(names_).substr(w->second.name_at, w->second.name_len) != name)
    return kNoWatch;
  return it->second;
}

void InotifyWatcher::record(int wd, std::string_view path, int parent) {
  const bool root = parent == kRootFolder;
  if (!root && parent != kNoWatch && !watches_.contains(parent)) parent = kNoWatch;
  // Below a watched parent only the name is kept; otherwise the whole path.
  const std::string_view name = (root || parent == kNoWatch) ? path : path.substr(path.rfind('/') + 1);
  auto it = watches_.find(wd);
  if (it != watches_.end()) {
    Watch& old = it->second;
    const std::string_view old_name = std::string_view(names_).substr(old.name_at, old.name_len);
    if (old.parent == (root ? kNoWatch : parent) && old_name == name && old.root == root) return;  // watched already
    if (old.parent >= 0) {
      children_.erase(child_key(old.parent, old_name));
      if (auto p = watches_.find(old.parent); p != watches_.end() && p->second.children > 0) --p->second.children;
    }
    dead_name_bytes_ += old.name_len;
  }
  Watch w;
  w.parent = root ? kNoWatch : parent;
  w.root = root;
  w.name_at = static_cast<std::uint32_t>(names_.size());
  w.name_len = static_cast<std::uint32_t>(name.size());
  if (it != watches_.end()) w.children = it->second.children;
  names_.append(name);
  if (w.parent >= 0) {
    children_[child_key(w.parent, name)] = wd;
    ++watches_[w.parent].children;
  }
  watches_[wd] = w;
  watch_count_.store(watches_.size(), std::memory_order_release);

  // Names of dropped and renamed watches are given back once they are most of the text.
  if (dead_name_bytes_ > 65536 && dead_name_bytes_ * 2 > names_.size()) {
    std::string live;
    live.reserve(names_.size() - dead_name_bytes_);
    for (auto& [id, entry] : watches_) {
      const std::size_t at = live.size();
      live.append(names_, entry.name_at, entry.name_len);
      entry.name_at = static_cast<std::uint32_t>(at);
    }
    names_ = std::move(live);
    dead_name_bytes_ = 0;
  }
}

void InotifyWatcher::drop(int wd, bool remove_watches) {
  auto it = watches_.find(wd);
  if (it == watches_.end()) return;
  std::vector<int> gone = {wd};
  if (it->second.children > 0) {
    // Every watch with this one among its ancestors.
    for (const auto& [id, entry] : watches_) {
      for (int up = entry.parent, steps = 0; up != kNoWatch && steps <= kMaxScanDepth + 1; ++steps) {
        if (up == wd) {
          gone.push_back(id);
          break;
        }
        auto p = watches_.find(up);
        if (p == watches_.end()) break;
        up = p->second.parent;
      }
    }
  }
  for (const int id : gone) {
    auto g = watches_.find(id);
    if (g == watches_.end()) continue;
    const Watch entry = g->second;
    if (remove_watches) ::inotify_rm_watch(fd_of(id), kernel_wd_of(id));
    if (entry.parent >= 0) {
      children_.erase(child_key(entry.parent, std::string_view(names_).substr(entry.name_at, entry.name_len)));
      if (auto p = watches_.find(entry.parent); p != watches_.end() && p->second.children > 0) --p->second.children;
    }
    dead_name_bytes_ += entry.name_len;
    watches_.erase(g);
  }
  watch_count_.store(watches_.size(), std::memory_order_release);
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

void InotifyWatcher::run(WatchRequest request, std::vector<std::string> roots, std::vector<std::string> absent) {
  threads::name_this_thread("kv-fsev-ecore");
  threads::enter_background_priority();

  Loop loop{*this, std::move(request), std::move(roots), {}, ForeignMounts::current(), false, {}};
  loop.scratch.assign(131072, '\0');
  if (loop.req.walk) loop.walk_roots();
  for (const std::string& r : absent) loop.watch_for(r);
  mark_ready();
  if (instances_ == 0) {
    look_only(loop);
    return;
  }

  // The instances, then the wake-up.
  std::array<struct pollfd, kInstances + 1> fds{};
  const auto wake = static_cast<std::size_t>(instances_);
  for (std::size_t i = 0; i < wake; ++i) fds[i] = {inotify_fds_[i], POLLIN, 0};
  fds[wake] = {wake_fd_, POLLIN, 0};
  int timeout = loop.poll_timeout(loop.next_look());
  while (!stop_.load(std::memory_order_acquire)) {
    for (struct pollfd& f : fds) f.revents = 0;
    if (::poll(fds.data(), wake + 1, timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    Batch batch;
    if (fds[wake].revents & POLLIN) {
      std::uint64_t v = 0;
      (void)!::read(wake_fd_, &v, sizeof v);
      if (stop_.load(std::memory_order_acquire)) break;
      if (overflow_.exchange(false)) loop.overflowed(batch);
    }
    for (std::size_t i = 0; i < wake; ++i)
      if (fds[i].revents & POLLIN) loop.drain(static_cast<int>(i), batch);
    timeout = loop.poll_timeout(loop.look_for_missing_roots(batch));
    loop.flush(batch);
  }
}

void InotifyWatcher::look_only(Loop& loop) {
  while (!stop_.load(std::memory_order_acquire)) {
    Batch batch;
    const std::optional<Nanos> next = loop.look_for_missing_roots(batch);
    loop.flush(batch);
    waiter_->wait(next);  // none: every root is back, and only stop() ends the wait
  }
}

}  // namespace kv::file_index
