#include "kv/file_index/manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <system_error>

#include "kv/file_index/mmap_index.h"
#include "kv/file_index/search_aids.h"
#include "kv/error.h"
#include "kv/fs.h"
#include "kv/text.h"
#include "kv/log.h"

namespace kv::file_index {

namespace {

// The same home folder the engine uses (HOME, else the password database),
// so roots, ignore rules and protected folders agree on it.
std::string resolve_home() {
  std::optional<std::string> h = kv::fs::home_folder();
  if (!h || !kv::text::is_valid_utf8(*h)) return {};
  return *h;
}

// Moves what sits at `path` to a free "<path>.set-aside.<seconds>" when it
// is not of the wanted kind. Nothing is deleted: it may be the user's. The
// line for the log, or nothing when all is well.
std::optional<std::string> set_aside_unless(const std::filesystem::path& path, bool want_folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;  // absent: made when needed
  if (want_folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) return std::nullopt;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  const std::string was = std::string(kv::fs::kind_of(st.st_mode)) + ", not " + (want_folder ? "a folder" : "a regular file");
  try {
    const std::string to = kv::fs::set_aside(path.string(), secs);
    return "file index: " + path.string() + " was " + was + "; moved aside to " + to + " and the index is built again";
  } catch (const kv::EngineError& e) {
    return "file index: " + path.string() + " is " + was + " and could not be moved aside: " + e.text;
  }
}

}  // namespace

// Said by the indexer thread once it has ended, everything it held released.
struct FileIndexManager::ThreadEnd {
  std::mutex m;
  std::condition_variable cv;
  bool ended = false;
};

// The status reports' way out. Whether a report may go is decided under the
// lock and the report made outside it, so the front end's callback never runs
// under it and a stop never waits for that callback to take the lock. Closed
// at stop: no report begins afterwards, and the sink and what it holds (the
// front end's callback) go with the last report under way.
struct FileIndexManager::StatusGate {
  std::mutex m;
  std::shared_ptr<const StatusSink> sink;  // null once closed
  int calls = 0;                           // reports under way
};

FileIndexManager::FileIndexManager(const std::filesystem::path& data_dir, std::vector<std::string> roots)
    : roots_(std::move(roots)), home_(resolve_home()), shared_(std::make_shared<IndexShared>()) {
  const std::filesystem::path index_dir = data_dir / "index";
  index_path_ = index_dir / "file_index.bin";
  // The index reads and replaces only what it wrote itself: anything else in
  // the place of its folder or files is set aside before the first use.
  if (auto line = set_aside_unless(index_dir, true)) set_aside_.push_back(std::move(*line));
  try {
    kv::fs::create_dirs(index_dir.string(), 0700);  // private, as every folder of ours
    struct stat st {};
    if (::lstat(index_dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
      ::chmod(index_dir.c_str(), 0700);  // made open by an earlier version
  } catch (const kv::EngineError&) {
    // Shows later as a failed write.
  }
  for (const std::filesystem::path& file : {index_path_, temp_path_for(index_path_), pairs_path_for(index_path_)})
    if (auto line = set_aside_unless(file, false)) set_aside_.push_back(std::move(*line));

  const std::filesystem::path ignore_file = data_dir / "ignore";
  struct stat st {};
  std::optional<std::filesystem::path> source;
  // lstat: a dangling link is passed on, to be reported rather than skipped.
  if (::lstat(ignore_file.c_str(), &st) == 0) source = ignore_file;
  IgnoreRules rules = IgnoreRules::load(source, home_);
  rules.set_roots(roots_);
  ignore_rules_ = std::make_shared<const IgnoreRules>(std::move(rules));
  shared_->has_fda.store(has_full_disk_access(), std::memory_order_release);
}

FileIndexManager::~FileIndexManager() { stop_background(); }

void FileIndexManager::send(IndexCommand c) const {
  if (command_tx_) command_tx_.send(std::move(c));
}

void FileIndexManager::update_config(std::vector<std::string> roots,
                                     const std::optional<std::filesystem::path>& ignore_file) {
  IgnoreRules rules = IgnoreRules::load(ignore_file, home_);
  rules.set_roots(roots);
  ignore_rules_ = std::make_shared<const IgnoreRules>(std::move(rules));
  roots_ = std::move(roots);
  send(UpdateConfig{ignore_rules_, roots_});
}

void FileIndexManager::trigger_reindex() { send(Reindex{}); }

void FileIndexManager::notify_panel_hidden() { send(PanelHidden{}); }

bool FileIndexManager::verify_integrity() {
  Result<MmapIndex::Ptr> opened = MmapIndex::open_and_verify_header(index_path_);
  if (opened && verify_full_file(*opened.value())) return true;
  send(Reindex{});
  return false;
}

bool FileIndexManager::start_background(StatusSink on_status, IndexerHooks hooks) {
  if (thread_.joinable()) return false;
  for (const std::string& line : set_aside_) (hooks.log ? hooks.log : LogSink(kv::log::line))(line);
  auto [tx, rx] = make_index_channel(hooks.clock);
  auto stop = std::make_shared<StopFlag>(false);
  auto gate = std::make_shared<StatusGate>();
  if (on_status) gate->sink = std::make_shared<const StatusSink>(std::move(on_status));
  StatusSink gated = [gate](const IndexStatus& s) {
    std::shared_ptr<const StatusSink> sink;
    {
      std::lock_guard lock(gate->m);
      if (!gate->sink) return;
      sink = gate->sink;
      ++gate->calls;
    }
    struct Over {
      StatusGate& g;
      ~Over() {
        std::lock_guard lock(g.m);
        --g.calls;
      }
    } over{*gate};
    (*sink)(s);
  };
  auto end = std::make_shared<ThreadEnd>();
  auto ctx = std::make_unique<IndexerContext>(IndexerContext{std::move(rx), tx, index_path_, roots_, home_,
                                                             ignore_rules_, shared_, std::move(gated),
                                                             std::move(hooks), stop});
  try {
    thread_ = std::thread([ctx = std::move(ctx), end]() mutable {
      indexer_thread_main(std::move(*ctx));
      ctx.reset();
      std::lock_guard lock(end->m);
      end->ended = true;
      end->cv.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  command_tx_ = std::move(tx);
  stop_ = std::move(stop);
  thread_end_ = std::move(end);
  status_gate_ = std::move(gate);
  return true;
}

void FileIndexManager::request_stop() {
  if (stop_) {
    stop_->store(true, std::memory_order_release);
    stop_->notify_all();
  }
  if (command_tx_) command_tx_.close();
  command_tx_ = IndexSender{};
}

StopOutcome FileIndexManager::stop_background(std::chrono::steady_clock::time_point deadline) {
  return stop_thread(deadline);
}

void FileIndexManager::stop_background() { stop_thread(std::nullopt); }

StopOutcome FileIndexManager::stop_thread(std::optional<std::chrono::steady_clock::time_point> deadline) {
  request_stop();
  std::shared_ptr<StatusGate> gate = std::move(status_gate_);
  std::shared_ptr<const StatusSink> closed;
  if (gate) {
    // No report begins from now on. One under way is not waited for here:
    // it is the front end's own call and takes what time it takes.
    std::lock_guard lock(gate->m);
    closed = std::move(gate->sink);
  }
  closed.reset();  // outside the lock: it may hold the last reference to the front end's callback
  if (!thread_.joinable()) return StopOutcome::Ended;
  bool ended = true;
  {
    std::unique_lock lock(thread_end_->m);
    auto over = [&] { return thread_end_->ended; };
    if (deadline) {
      ended = thread_end_->cv.wait_until(lock, *deadline, over);
    } else {
      thread_end_->cv.wait(lock, over);
    }
  }
  thread_end_.reset();
  if (ended) {
    thread_.join();
    return StopOutcome::Ended;
  }
  thread_.detach();
  bool in_call = false;
  if (gate) {
    std::lock_guard lock(gate->m);
    in_call = gate->calls > 0;
  }
  return in_call ? StopOutcome::InStatusCall : StopOutcome::StillRunning;
}

}  // namespace kv::file_index
