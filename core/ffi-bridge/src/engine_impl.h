// The engine's state, shared by the engine's source files. Fields are
// declared, and therefore released, in the order below; query jobs and the
// background threads hold their own references to the shared ones, so they
// keep working after the engine itself is gone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "content_search.h"
#include "kv/ffi/callback_proxy.h"
#include "kv/ffi/search_engine.h"
#include "kv/file_index/channel.h"
#include "kv/file_index/ignore.h"
#include "kv/log.h"
#include "kv/provider.h"
#include "kv/providers/app_provider.h"
#include "kv/providers/bangs.h"
#include "kv/providers/browser.h"
#include "kv/providers/calculator.h"
#include "kv/providers/clipboard.h"
#include "kv/providers/commands.h"
#include "kv/providers/snippets.h"
#include "kv/providers/windows.h"
#include "kv/providers/workspaces.h"
#include "kv/ranking.h"
#include "kv/storage/ignore_file.h"
#include "kv/storage/older_data.h"
#include "kv/storage/state_db.h"
#include "query_pool.h"

namespace kv::file_index {
class FileIndexManager;  // kv/file_index/manager.h
struct IndexerHooks;     // kv/file_index/manager.h
struct IndexShared;      // kv/file_index/snapshot.h
}  // namespace kv::file_index

namespace kv::ffi {

class DbWriter;  // kv/ffi/db_writer.h

// An atomically swapped snapshot: readers load it once and keep it.
template <class T>
using SwapCell = std::atomic<std::shared_ptr<const T>>;

// Test seams of the query road; null in normal use.
struct QueryHooks {
  // Searched after the built-in providers of every provider scope.
  std::shared_ptr<const SearchProvider> extra_provider;
  // Called before each provider of a provider scope runs (0 for the first).
  std::function<void(std::uint64_t query_id, int position)> before_provider;
  // Called at the very end of every job, whatever it did.
  std::function<void(std::uint64_t query_id)> on_job_end;
};

// Releasing the engine ends its threads within this bound: what the writer
// could not save by then is reported, not lost in silence, and an index scan
// or write under way is abandoned, the stored index left as it was.
inline constexpr std::chrono::milliseconds kReleaseBound{4000};
// Of which searches, cancelled at release, get at most this much to stop.
inline constexpr std::chrono::milliseconds kSearchStopBound{1000};

struct QueryJob;      // query_worker.h
class LatestQuery;    // query_worker.h

struct SearchEngine::Impl {
  std::string data_dir;
  std::shared_ptr<SearchCallbackProxy> callback;
  std::shared_ptr<QueryPool> query_pool;
  std::shared_ptr<std::atomic<std::uint64_t>> query_generation;
  // The newest submitted query that no pool thread has taken yet.
  std::shared_ptr<LatestQuery> latest_query;
  std::shared_ptr<SwapCell<RankingState>> ranking;
  std::shared_ptr<providers::AppProvider> apps;
  std::shared_ptr<providers::SystemCommandProvider> commands;
  std::shared_ptr<providers::CalculatorProvider> calculator;
  std::shared_ptr<providers::ClipboardProvider> clipboard;
  std::shared_ptr<providers::SnippetProvider> snippets;
  std::shared_ptr<providers::BangProvider> bangs;
  std::shared_ptr<providers::BrowserProvider> browser;
  std::shared_ptr<providers::WindowProvider> windows;
  std::shared_ptr<providers::WorkspaceProvider> workspaces;
  // Every use of the manager takes this lock.
  std::mutex index_manager_mutex;
  std::unique_ptr<file_index::FileIndexManager> index_manager;
  // The manager's shared objects (the very same): the file-index snapshot,
  // has_fda, last_file_query_ms and indexed_count.
  std::shared_ptr<file_index::IndexShared> index_shared;
  std::shared_ptr<SwapCell<std::vector<std::string>>> file_roots;
  std::shared_ptr<SwapCell<file_index::IgnoreRules>> ignore_rules;
  std::shared_ptr<std::atomic<std::uint32_t>> clipboard_max_items;
  std::shared_ptr<std::atomic<bool>> is_en;
  // Empty when the home folder is unknown.
  std::string home_dir;
  // What the log last said of a read of the settings file (its content or
  // what stands there, why it was not used, the roots refused): the file is
  // read at every settings call, and each finding is said once.
  std::mutex refusals_told_mutex;
  std::optional<std::tuple<std::size_t, std::string, std::vector<storage::RefusedRoot>>> refusals_told;
  // What construction recovered from a damaged database it moved aside.
  std::optional<storage::SalvageReport> salvaged;
  // Whether the settings file was set aside at start (and where a save then
  // moved it), and whether what stands there was not read since: the next
  // save moves it aside. Guarded by settings_mutex, which also keeps the
  // settings file's writes one at a time.
  std::mutex settings_mutex;
  storage::ConfigLoadReport settings_at_start;
  bool settings_unread = false;
  // The settings as last handed to the front end (or saved from it): a save
  // applies what the front end changed since onto the file as it stands, so
  // a hand edit made meanwhile is kept. Guarded by settings_mutex.
  std::optional<UserPreferences> settings_shown;
  // The settings file's fingerprint as the engine last read it for the
  // front end or wrote it: another one at a save is a change from outside.
  std::size_t settings_known_fingerprint = 0;
  // The ignore file, alike: whether the text last shown was not the file's
  // (the next save moves what stands there aside), why, and where a save
  // moved it; and what the log last said of it. Guarded by settings_mutex.
  bool ignore_unread = false;
  std::string ignore_cause;
  std::string ignore_copy_path;
  std::size_t ignore_told = 0;
  storage::OlderDataCopy older_data;            // what of the older installation's folder was not copied
  // What the previous release could not save, as kept for this start, and
  // whether the front end has taken it (its file is gone then).
  std::vector<UnsavedAtClose> unsaved_at_last_close;
  std::atomic<bool> unsaved_at_last_close_told{false};
  // What this release could not save: filled by the writer while it closes,
  // read once it has ended.
  std::shared_ptr<std::vector<UnsavedAtClose>> unsaved_at_close;
  // The database writer: its thread owns the connection.
  std::unique_ptr<DbWriter> db_tx;
  // The engine's lines reach the front end's log file while this lives; it
  // goes last, after the writer has said what it could not save.
  std::unique_ptr<log::Listening> log_to_front_end;

  // How long the release may take to end the engine's threads.
  std::chrono::milliseconds release_bound = kReleaseBound;

  // Test seams (null in normal use).
  std::shared_ptr<const QueryHooks> hooks;
  // What the writer's share of the release bound is judged by (a
  // DbWriter::Clock).
  std::function<std::chrono::steady_clock::time_point()> writer_close_clock;
  // Sees every index command the engine hands to the manager.
  std::function<void(const file_index::IndexCommand&)> index_tap;
  // What the indexer thread is started with in place of the real facilities.
  std::unique_ptr<file_index::IndexerHooks> indexer_hooks;
  // Where content search looks for ripgrep and how long it may run.
  std::shared_ptr<const providers::content::ContentSearchEnv> content_env;

  // Releases the fields in declaration order; defined where the
  // forward-declared members are complete.
  ~Impl();
};

// ---- helpers shared by the engine's files -----------------------------------

struct WriteFailure;  // kv/ffi/db_writer.h

// What the user reads when a queued change was not saved, in the interface
// language: "The disk is full: clipboard history could not be saved", or
// "Snippet could not be saved: Invalid input: ...".
StoreFailure store_failure_for_user(const WriteFailure& failure, bool english);

// Says in the log why a read of the settings file could not use it and the
// roots the root rule refused, unless this content of the file (or what
// stands there) and these findings were said already.
void tell_settings_load(SearchEngine::Impl& e, const storage::ConfigLoadReport& report);
// Takes in what a load of the ignore file found (whether the next save moves
// it aside, and why) and says it in the log once for what stands there.
// The caller holds settings_mutex, or runs before anyone else can.
void take_ignore_load(SearchEngine::Impl& e, const storage::IgnoreLoadReport& report);

// en, EN_us, " en-GB " are English; zh-Hans, e, "" are not.
bool is_english_locale(std::string_view locale);

// The configured roots with "~" expanded; the default roots of the home
// folder when the list is empty. With no known home folder, roots that
// would need it are left out.
std::vector<std::string> effective_index_roots(const std::vector<std::string>& configured, std::string_view home);

// The settings' clipboard limit as the engine keeps it: 20 to 2000.
std::uint32_t clamp_clipboard_limit(std::uint32_t configured);

// The home folder text: HOME, else the password database; empty when
// neither is known or the text is not UTF-8.
std::string resolve_home_dir();

// Wall-clock seconds since the Unix epoch, 0 before it.
std::int64_t unix_now_secs();

}  // namespace kv::ffi
