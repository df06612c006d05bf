// The engine's handle on the file index, and the indexer thread behind it.
//
// The engine owns one FileIndexManager (under its index mutex). The manager
// never waits for the indexer: it sends IndexCommands and shares a few
// objects (IndexShared) that searches read without a lock.
//
// Wiring: start_background(status callback) when background services start;
// a File query loads shared()->load_snapshot() once and stores the time in
// shared()->last_file_query_ms; stop_background() (or the destructor) ends
// the thread, within a bound when one is given.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kv/file_index/channel.h"
#include "kv/file_index/clock.h"
#include "kv/file_index/format.h"
#include "kv/file_index/ignore.h"
#include "kv/file_index/incremental.h"
#include "kv/file_index/scanner.h"
#include "kv/file_index/snapshot.h"
#include "kv/file_index/watcher.h"
#include "kv/records.h"

namespace kv::file_index {

// Receive time-out while no change batch waits.
inline constexpr Nanos kIdleWait = std::chrono::seconds(60);
// A waiting batch is applied this long after the last FsEvents command.
inline constexpr Nanos kSettleDelay = std::chrono::milliseconds(300);
// A File query older than this makes the index idle: its mapping is dropped.
inline constexpr std::uint64_t kIdleUnmapMs = 300'000;
// Least time between two checks of the stored file's body checksum.
inline constexpr Nanos kFullVerifyInterval = std::chrono::hours(24);
// More overlay entries, or more removed base entries, than these make the
// next due batch a full rebuild.
inline constexpr std::size_t kOverlayRebuildLimit = 10'000;
inline constexpr std::uint64_t kRemovedRebuildLimit = 20'000;
// Rebuilds caused by lost events are at least this far apart.
inline constexpr Nanos kOverflowRebuildSpacing = std::chrono::seconds(60);
// Retry delays after a failed build: doubled from the first to the last.
inline constexpr Nanos kRetryFirstDelay = std::chrono::seconds(30);
inline constexpr Nanos kRetryMaxDelay = std::chrono::minutes(30);
// While part of the tree is not watched, the index is rescanned this often.
inline constexpr Nanos kUnwatchedRescanInterval = std::chrono::minutes(30);

using StatusSink = std::function<void(const kv::IndexStatus&)>;

// What the indexer thread reaches outside itself. Every member is optional;
// an empty one means the real facility. Tests replace them.
struct IndexerHooks {
  std::shared_ptr<Clock> clock;
  std::function<bool()> probe_fda;
  std::function<std::array<std::uint64_t, 2>()> os_hash;
  std::function<bool(const std::vector<std::string>& roots, const IndexHeader& header)> checkpoints_match;
  // Scans the roots and writes the index file, handing options.on_folder
  // every folder just before it is listed and heeding options.stop. The
  // default is the parallel scan streamed to the file; when build_index or
  // write_index is set instead, the two run one after the other (the
  // default build heeding the stop too) and the watcher walks the tree itself.
  std::function<Result<IndexHeader>(const std::filesystem::path& path, const std::vector<std::string>& roots,
                                    const IgnoreRules& rules, bool has_fda, std::string_view home,
                                    const ScanOptions& options)>
      scan_and_write;
  std::function<IndexData(const std::vector<std::string>& roots, const IgnoreRules& rules, bool has_fda,
                          std::string_view home)>
      build_index;
  std::function<Result<IndexHeader>(const std::filesystem::path& path, const IndexData& data, const StopFlag* stop)>
      write_index;
  std::function<BatchOutcome(const std::vector<std::string>& paths, LazyMmapBase* base, IndexOverlay& overlay,
                             const IgnoreRules& rules, bool has_fda, std::string_view home)>
      apply_batch;
  WatcherFactory start_watcher;
  LogSink log;
  // No event history survives a restart, so an adopted index is brought up
  // to date by a quiet rescan right after start.
  bool refresh_adopted_index = true;
};

// Everything the indexer thread is started with.
struct IndexerContext {
  IndexReceiver rx;
  IndexSender tx;  // its own sender, handed to the watchers it starts
  std::filesystem::path index_path;
  std::vector<std::string> roots;
  std::string home;
  std::shared_ptr<const IgnoreRules> rules;
  std::shared_ptr<IndexShared> shared;
  StatusSink on_status;
  IndexerHooks hooks;
  // Set when the thread is to end: a scan or index write under way stops
  // early and leaves the stored file as it was. The thread owns its share.
  std::shared_ptr<StopFlag> stop;
};

// The body of the indexer thread. Returns when its channel is closed.
void indexer_thread_main(IndexerContext ctx);

// How a stop within a deadline went.
enum class StopOutcome {
  Ended,         // the thread has ended and is joined
  InStatusCall,  // past the deadline inside the status sink (the front end's
                 // callback); it ends once that returns
  StillRunning,  // past the deadline elsewhere (stuck in a system call, say)
};

class FileIndexManager {
 public:
  // Creates the "index" folder in the data folder (a failure is ignored; a
  // file, FIFO or link in the place of the folder or of its files is moved aside),
  // loads the ignore rules, checks that the indexed folders can be read and reads HOME. Never fails.
  FileIndexManager(const std::filesystem::path& data_dir, std::vector<std::string> roots);
  ~FileIndexManager();
  FileIndexManager(const FileIndexManager&) = delete;
  FileIndexManager& operator=(const FileIndexManager&) = delete;

  // New roots and rules (the ignore file, or built-in rules only).
  void update_config(std::vector<std::string> roots, const std::optional<std::filesystem::path>& ignore_file);
  void trigger_reindex();
  void notify_panel_hidden();
  // Reads the whole stored file; on any fault asks for a rebuild and answers false.
  bool verify_integrity();

  // Starts the indexer thread "kv-findex-ecore" with the manager's current
  // state. False when it runs already or could not start (the manager then
  // keeps sending nothing).
  bool start_background(StatusSink on_status, IndexerHooks hooks = {});
  // Asks the indexer thread to end, without waiting: a scan or index write
  // under way stops early (the stored file stays as it was) and no status is
  // reported from then on.
  void request_stop();
  // Stops the indexer thread and its watcher and waits for both, until
  // `deadline` at most. No status report begins once this is called; one
  // under way is not waited for but by the thread's end. A thread still
  // running at the deadline is left to end on its own: it holds nothing of
  // the manager's, reports nothing more and replaces no stored file.
  StopOutcome stop_background(std::chrono::steady_clock::time_point deadline);
  // The same, waiting as long as it takes.
  void stop_background();

  bool has_sender() const { return static_cast<bool>(command_tx_); }
  const std::shared_ptr<IndexShared>& shared() const { return shared_; }
  SnapshotPtr snapshot() const { return shared_->load_snapshot(); }
  const std::filesystem::path& index_path() const { return index_path_; }
  const std::vector<std::string>& roots() const { return roots_; }
  const std::string& home() const { return home_; }
  const std::shared_ptr<const IgnoreRules>& ignore_rules() const { return ignore_rules_; }
  // What stood in the place of the index's folder or files and was moved
  // aside at construction, one line each; logged when the thread starts.
  const std::vector<std::string>& set_aside() const { return set_aside_; }

 private:
  void send(IndexCommand c) const;
  StopOutcome stop_thread(std::optional<std::chrono::steady_clock::time_point> deadline);

  IndexSender command_tx_;
  std::filesystem::path index_path_;
  std::vector<std::string> roots_;
  std::string home_;
  std::shared_ptr<const IgnoreRules> ignore_rules_;
  std::shared_ptr<IndexShared> shared_;
  std::vector<std::string> set_aside_;
  struct ThreadEnd;
  struct StatusGate;
  std::shared_ptr<StopFlag> stop_;
  std::shared_ptr<ThreadEnd> thread_end_;
  std::shared_ptr<StatusGate> status_gate_;
  std::thread thread_;
};

}  // namespace kv::file_index
