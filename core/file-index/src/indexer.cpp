// The indexer thread: adopts or builds the index, folds settled change
// batches into the overlay, rebuilds when the overlay grows or events were
// lost, drops the mapping while idle and checks the stored file daily.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "kv/file_index/manager.h"
#include "kv/file_index/scanner.h"
#include "kv/text.h"
#include "kv/threads.h"
#include "kv/log.h"

namespace kv::file_index {

namespace {

// Why a rebuild is wanted.
enum Cause : unsigned {
  kExplicit = 1,  // Reindex or UpdateConfig: at once, whatever failed before
  kCheck = 2,     // failed daily check, a rescan that hit its cap, a failed rebuild: after any back-off
  kRefresh = 4,   // bring an adopted or partly unwatched index up to date: quietly, after any back-off
  kOverflow = 8,  // events were lost: after any back-off and the overflow spacing
};

class Indexer {
 public:
  explicit Indexer(IndexerContext ctx) : c_(std::move(ctx)) {
    IndexerHooks& h = c_.hooks;
    if (!h.clock) h.clock = c_.rx.clock();
    if (!h.probe_fda) h.probe_fda = [] { return has_full_disk_access(); };
    if (!h.os_hash) h.os_hash = [] { return current_static_os_hash(); };
    if (!h.checkpoints_match) h.checkpoints_match = checkpoints_match_current_volumes;
    if (!h.scan_and_write && !h.build_index && !h.write_index) {
      h.scan_and_write = [](const std::filesystem::path& path, const std::vector<std::string>& roots,
                            const IgnoreRules& rules, bool fda, std::string_view home, const ScanOptions& options) {
        return scan_to_index_file(path, roots, rules, fda, home, options);
      };
      scan_adds_watches_ = true;
    } else if (!h.scan_and_write) {
      if (!h.build_index) {
        h.build_index = [stop = c_.stop](const std::vector<std::string>& roots, const IgnoreRules& rules, bool fda,
                                         std::string_view home) {
          ScanOptions o;
          o.stop = stop.get();
          return build_full_index(roots, rules, fda, home, o);
        };
      }
      if (!h.write_index) {
        h.write_index = [](const std::filesystem::path& path, const IndexData& data, const StopFlag* stop) {
          return write_index_file(path, data, stop);
        };
      }
      h.scan_and_write = [build = h.build_index, write = h.write_index](
                             const std::filesystem::path& path, const std::vector<std::string>& roots,
                             const IgnoreRules& rules, bool fda, std::string_view home, const ScanOptions& options) {
        return write(path, build(roots, rules, fda, home), options.stop);
      };
    } else {
      scan_adds_watches_ = true;
    }
    if (!h.apply_batch) h.apply_batch = apply_incremental_batch;
    if (!h.log) h.log = kv::log::line;
    if (!h.start_watcher) {
      h.start_watcher = [log = h.log](WatchRequest r) -> std::shared_ptr<FsWatch> {
        InotifyOptions o;
        o.log = log;
        return InotifyWatcher::spawn(std::move(r), std::move(o));
      };
    }
    if (!c_.rules) c_.rules = std::make_shared<const IgnoreRules>(IgnoreRules::load(std::nullopt, c_.home));
    if (!c_.shared) c_.shared = std::make_shared<IndexShared>();
    clock_ = h.clock;
  }

  void run() {
    threads::name_this_thread("kv-findex-ecore");
    threads::enter_background_priority();
    start();
    IndexCommand cmd;
    while (true) {
      note_unwatched_folders();
      const IndexReceiver::Status st = c_.rx.recv(next_wake(), cmd);
      if (st == IndexReceiver::Status::Closed) break;
      if (st == IndexReceiver::Status::Command) {
        handle(cmd);
        cmd = PanelHidden{};  // release what the command held
      } else {
        idle_step();
        unwatched_rescan_if_due();
      }
      if (due_ && now() >= *due_) due_check();
    }
    stop_watcher();
  }

 private:
  Nanos now() const { return clock_->now(); }
  // The manager wants the thread to end: nothing more is built or installed.
  bool stopped() const { return stop_requested(c_.stop.get()); }

  void report(const IndexStatus& s) {
    if (s.kind == IndexStatus::Kind::Ready || s.kind == IndexStatus::Kind::PermissionDegraded ||
        s.kind == IndexStatus::Kind::WatchLimited)
      last_status_ = s;
    if (c_.on_status) c_.on_status(s);
  }

  bool probe() {
    const bool p = c_.hooks.probe_fda();
    c_.shared->has_fda.store(p, std::memory_order_release);
    return p;
  }

  void start() {
    const bool p = probe();
    const std::array<std::uint64_t, 2> os = c_.hooks.os_hash();
    Result<MmapIndex::Ptr> opened = MmapIndex::open_and_verify_header(c_.index_path);
    if (stopped()) return;
    const bool adopt = opened.ok() && opened.value()->header().os_hash_low == os[0] &&
                       opened.value()->header().os_hash_high == os[1] &&
                       c_.hooks.checkpoints_match(c_.roots, opened.value()->header());
    if (adopt) {
      // Answers are there at once; a quiet rescan catches up with what
      // changed while nothing watched, adding the watches as it goes.
      install(opened.value(), p);
      start_watcher(/*scan_follows=*/c_.hooks.refresh_adopted_index);
      if (c_.hooks.refresh_adopted_index) {
        causes_ |= kRefresh;
        due_ = now();
      }
    } else {
      opened = IoError::invalid_input("not adopted");  // releases the mapping
      // The scan watches each folder before it lists it, so nothing changed
      // behind it goes unseen.
      start_watcher(/*scan_follows=*/true);
      rebuild(p);
    }
    last_verify_ = now();
  }

  // ---------------------------------------------------------------------
  // Watcher

  // With `scan_follows`, a full scan comes next and adds the watches as it
  // lists each folder; otherwise the watcher walks the tree itself.
  void start_watcher(bool scan_follows) {
    WatchRequest r;
    r.roots = c_.roots;
    r.home = c_.home;
    r.rules = c_.rules;
    r.has_fda = c_.shared->has_fda.load(std::memory_order_acquire);
    r.sender = c_.tx;
    r.walk = !(scan_follows && scan_adds_watches_);
    watcher_ = c_.hooks.start_watcher(std::move(r));
    fresh_watcher_ = scan_follows;
    unwatched_rescan_at_.reset();
    if (watcher_) watcher_->wait_ready();
  }

  void stop_watcher() {
    if (!watcher_) return;
    watcher_->stop();
    watcher_->join();
    watcher_.reset();
  }

  void note_unwatched_folders() {
    if (!unwatched_rescan_at_ && (!watcher_ || watcher_->degraded()))
      unwatched_rescan_at_ = now() + kUnwatchedRescanInterval;
  }

  void unwatched_rescan_if_due() {
    if (!unwatched_rescan_at_ || now() < *unwatched_rescan_at_ || !base_) return;
    unwatched_rescan_at_ = now() + kUnwatchedRescanInterval;
    causes_ |= kRefresh;
    due_ = now();
  }

  std::optional<Nanos> next_wake() const {
    std::optional<Nanos> t = due_ ? *due_ : now() + kIdleWait;
    if (unwatched_rescan_at_) t = std::min(*t, *unwatched_rescan_at_);
    return t;
  }

  // ---------------------------------------------------------------------
  // Commands

  void handle(IndexCommand& cmd) {
    if (auto* ev = std::get_if<FsEvents>(&cmd)) {
      if (!base_) return;  // the coming build reads everything anyway
      for (std::string& p : ev->paths) {
        if (pending_set_.contains(p) || !keep_changed_path(*c_.rules, p, changed_kind(p))) continue;
        pending_set_.insert(p);
        pending_.push_back(std::move(p));
      }
      if (ev->must_rescan) causes_ |= kOverflow;
      due_ = now() + kSettleDelay;
    } else if (std::holds_alternative<Reindex>(cmd)) {
      probe();
      causes_ |= kExplicit;
      due_ = now();
    } else if (auto* uc = std::get_if<UpdateConfig>(&cmd)) {
      c_.roots = std::move(uc->roots);
      if (uc->rules) c_.rules = std::move(uc->rules);
      probe();
      stop_watcher();
      start_watcher(/*scan_follows=*/true);
      causes_ |= kExplicit;
      due_ = now();
    } else {
      idle_step();
    }
  }

  // ---------------------------------------------------------------------
  // Idle work

  void idle_step() {
    if (!base_) return;
    const std::uint64_t last_query = c_.shared->last_file_query_ms.load(std::memory_order_acquire);
    const std::uint64_t t = clock_->epoch_ms();
    const std::uint64_t age = t >= last_query ? t - last_query : 0;
    const bool idle = last_query == 0 || age >= kIdleUnmapMs;
    if (last_query != 0 && age >= kIdleUnmapMs) base_->unload();
    if (idle && now() - last_verify_ >= kFullVerifyInterval) {
      Result<MmapIndex::Ptr> f = MmapIndex::open_and_verify_header(c_.index_path);
      const bool intact = f.ok() && verify_full_file(*f.value());
      if (intact && overlay_.empty()) {
        last_verify_ = now();
      } else {
        causes_ |= kCheck;
        due_ = now();
      }
    }
  }

  // ---------------------------------------------------------------------
  // Due batches and rebuilds

  bool over_limits() const {
    return overlay_.entries.size() > kOverlayRebuildLimit || overlay_.removed_count() > kRemovedRebuildLimit;
  }

  Nanos overflow_allowed_at() const {
    Nanos t = retry_not_before_;
    if (last_overflow_rebuild_) t = std::max(t, *last_overflow_rebuild_ + kOverflowRebuildSpacing);
    return t;
  }

  void due_check() {
    const Nanos t = now();
    const bool backoff_over = t >= retry_not_before_;
    const bool overflow_ok = (causes_ & kOverflow) && t >= overflow_allowed_at();
    const bool rebuild_now = (causes_ & kExplicit) || overflow_ok ||
                             (backoff_over && ((causes_ & (kCheck | kRefresh)) || (base_ && over_limits())));
    if (rebuild_now) {
      const bool p = probe();
      rebuild(p);
      return;
    }
    due_.reset();
    if (!base_) {
      due_ = retry_not_before_;  // the first build waits for its retry time
      return;
    }
    if (!pending_.empty()) apply_pending();

    // Causes that have to wait get their own due time.
    std::optional<Nanos> next;
    if (causes_ & (kCheck | kRefresh)) next = retry_not_before_;
    if (causes_ & kOverflow) next = next ? std::min(*next, overflow_allowed_at()) : overflow_allowed_at();
    if (next) due_ = std::max(*next, t);
  }

  void apply_pending() {
    std::vector<std::string> batch = std::move(pending_);
    pending_.clear();
    pending_set_.clear();
    BatchOutcome out;
    try {
      out = c_.hooks.apply_batch(batch, base_.get(), overlay_, *c_.rules,
                                 c_.shared->has_fda.load(std::memory_order_acquire), c_.home);
    } catch (const std::exception&) {
      out.cap_reached = true;  // the overlay may miss part of the batch: rebuild
    }
    if (base_->mapping_faulted()) base_->report_damage();
    // A large folder event must not hide most of the index until the next day,
    // and an overlay past its limits is folded into a new file at once rather
    // than when some later change comes.
    if (out.cap_reached || over_limits()) causes_ |= kCheck;
    publish_overlay();
  }

  void publish_overlay() {
    const std::int64_t count = static_cast<std::int64_t>(base_->saved_header().entry_count) +
                               static_cast<std::int64_t>(overlay_.entries.size()) -
                               static_cast<std::int64_t>(overlay_.removed_count());
    c_.shared->indexed_count.store(static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, UINT32_MAX)),
                                   std::memory_order_release);
    auto snap = std::make_shared<IndexSnapshot>();
    snap->overlay = overlay_;
    snap->base = base_;
    snap->seal();
    c_.shared->publish(std::move(snap));
  }

  void install(MmapIndex::Ptr opened, bool p) {
    const std::uint32_t n = opened->header().entry_count;
    const IndexHeader header = opened->header();
    overlay_ = IndexOverlay{};
    base_ = LazyMmapBase::from_opened(c_.index_path, std::move(opened));
    // A file cut short under the mapping is rebuilt at once.
    base_->set_damage_handler([tx = c_.tx] { tx.send(Reindex{}); });
    // Names checked once and the letter pairs found or built, before any
    // search sees this index; without them searches only do more work.
    if (Result<SearchAids> aids = prepare_search_aids(c_.index_path, header)) base_->set_search_aids(std::move(*aids));
    ::malloc_trim(0);
    last_verify_ = now();
    c_.shared->indexed_count.store(n, std::memory_order_release);
    auto snap = std::make_shared<IndexSnapshot>();
    snap->base = base_;
    c_.shared->publish(std::move(snap));
    if (unwatched_folders_ > 0) {
      report(IndexStatus::watch_limited(n, p, unwatched_folders_));
    } else {
      report(p ? IndexStatus::ready(n, true) : IndexStatus::permission_degraded(n));
    }
  }

  // A full scan written to disk and opened; the first build when no base exists yet.
  void rebuild(bool p) {
    const bool first = !base_;
    const bool quiet = !first && causes_ == kRefresh && !over_limits();
    const Nanos started = now();
    if (causes_ & kOverflow) last_overflow_rebuild_ = started;

    // What waits is covered by the scan; it is kept in case the scan fails.
    std::vector<std::string> held = std::move(pending_);
    pending_.clear();
    pending_set_.clear();

    if (first) {
      report(IndexStatus::scanning());
    } else if (!quiet) {
      report(IndexStatus::rebuilding());
    }

    // A watcher that could not start is tried again: the inotify instances
    // or the thread it lacked may be free by now, and the scan's count of
    // unwatched folders then brings the status back.
    if (watcher_ && watcher_->blind() && !fresh_watcher_) {
      stop_watcher();
      start_watcher(/*scan_follows=*/true);
    }
    fresh_watcher_ = false;

    std::optional<MmapIndex::Ptr> opened;
    try {
      ScanOptions options;
      options.stop = c_.stop.get();
      // Folders the system's inotify limits left unwatched (no watch or no
      // instance left), counted as the scan offers them.
      auto over_limit = std::make_shared<std::atomic<std::uint32_t>>(0);
      if (watcher_) {
        options.on_folder = [w = watcher_, over_limit](const std::string& folder, int parent) {
          const int wd = w->watch_folder(folder, parent);
          if (wd == FsWatch::kOverLimit) over_limit->fetch_add(1, std::memory_order_relaxed);
          return wd;
        };
      }
      Result<IndexHeader> written = c_.hooks.scan_and_write(c_.index_path, c_.roots, *c_.rules, p, c_.home, options);
      if (written && scan_adds_watches_ && watcher_) unwatched_folders_ = over_limit->load(std::memory_order_relaxed);
      if (written) {
        Result<MmapIndex::Ptr> o = MmapIndex::open_and_verify_header(c_.index_path);
        if (o) opened = o.value();
      }
    } catch (const std::exception&) {
      opened.reset();  // out of memory and the like: handled as a failed build
    }
    // Stopped: the scan or write was cut short, or its result is not wanted.
    if (stopped()) return;

    if (opened) {
      install(*opened, p);
      causes_ = 0;
      due_.reset();
      retry_not_before_ = Nanos{0};
      retry_delay_ = kRetryFirstDelay;
      return;
    }

    // Failed: the previous index stays published and nothing waiting is lost.
    if (first) {
      c_.hooks.log("file index: the index could not be built; retrying later");
    } else if (!quiet && last_status_) {
      report(*last_status_);
    }
    for (std::string& p2 : held)
      if (pending_set_.insert(p2).second) pending_.push_back(std::move(p2));
    if (causes_ & kExplicit) causes_ = (causes_ & ~kExplicit) | kCheck;
    if (first) causes_ |= kCheck;
    retry_not_before_ = now() + retry_delay_;
    retry_delay_ = std::min(retry_delay_ * 2, kRetryMaxDelay);
    due_ = pending_.empty() ? retry_not_before_ : now();
  }

  IndexerContext c_;
  bool scan_adds_watches_ = false;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<FsWatch> watcher_;
  // Started for the scan that comes next: not tried again by that scan.
  bool fresh_watcher_ = false;
  std::shared_ptr<LazyMmapBase> base_;
  IndexOverlay overlay_;
  std::vector<std::string> pending_;
  std::unordered_set<std::string> pending_set_;
  unsigned causes_ = 0;
  std::optional<Nanos> due_;
  std::optional<Nanos> last_overflow_rebuild_;
  Nanos retry_not_before_{0};
  Nanos retry_delay_ = kRetryFirstDelay;
  Nanos last_verify_{0};
  std::optional<Nanos> unwatched_rescan_at_;
  // Folders the last scan could not watch for the system's limits.
  std::uint32_t unwatched_folders_ = 0;
  std::optional<IndexStatus> last_status_;
};

}  // namespace

void indexer_thread_main(IndexerContext ctx) {
  Indexer indexer(std::move(ctx));
  indexer.run();
}

}  // namespace kv::file_index
