// The database writer: the one thread ("kv-db-ecore") that owns the engine's
// connection to state.db. Mutation calls queue a DbCommand and return at once;
// the writer applies the commands one at a time in arrival order, reads the
// affected data back and republishes it through the publishers it was given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "kv/error.h"
#include "kv/ranking.h"
#include "kv/records.h"
#include "kv/storage/state_db.h"

namespace kv::ffi {

namespace db {
struct SaveAppsCache {
  std::vector<AppRecord> apps;
};
struct RecordSelection {
  std::string query_norm;
  std::string item_id;
  std::int64_t now_secs = 0;
};
struct SetAlias {
  std::string alias;
  std::string target_item_id;
};
struct DeleteAlias {
  std::string alias;
};
struct ResetLearningData {};
struct RecordClipboardText {
  std::string content;
  std::string source_app;
  std::int64_t now_secs = 0;
  std::uint32_t max_items = 0;
};
struct RecordClipboardImage {
  std::string image_path;
  std::string image_meta;
  std::string source_app;
  std::int64_t now_secs = 0;
  std::uint32_t max_items = 0;
};
struct TogglePinClipboard {
  std::int64_t clip_id = 0;
  std::uint32_t max_items = 0;
};
struct DeleteClipboardItem {
  std::int64_t clip_id = 0;
  std::uint32_t max_items = 0;
};
struct ClearClipboardHistory {
  bool keep_pinned = false;
  std::uint32_t max_items = 0;
};
struct UpsertSnippet {
  std::string keyword;
  std::string title;
  std::string content;
};
struct DeleteSnippet {
  std::string id;
};
struct UpsertBang {
  std::string trigger;
  std::string name;
  std::string url_template;
};
struct DeleteBang {
  std::string trigger;
};
struct SaveCurrencyRates {
  std::vector<CurrencyRateRecord> rates;
};
}  // namespace db

// The writer's message; the alternative's index is its dispatch number.
using DbCommand =
    std::variant<db::SaveAppsCache, db::RecordSelection, db::SetAlias, db::DeleteAlias, db::ResetLearningData,
                 db::RecordClipboardText, db::RecordClipboardImage, db::TogglePinClipboard, db::DeleteClipboardItem,
                 db::ClearClipboardHistory, db::UpsertSnippet, db::DeleteSnippet, db::UpsertBang, db::DeleteBang,
                 db::SaveCurrencyRates>;

// Name of a command's variant, for log lines (never its payload).
std::string_view command_name(const DbCommand& cmd);

// What a command saves, as the user knows it: "learning", "alias",
// "clipboard", "snippet", "web_shortcut", "apps" or "currency_rates".
std::string_view command_group(const DbCommand& cmd);

// Whether `what` is one of the groups command_group names.
bool is_command_group(std::string_view what);

// Why changes were left unsaved when the writer closed, as the next start
// names it.
inline constexpr std::string_view kUnsavedDatabaseInUse = "database_in_use";
inline constexpr std::string_view kUnsavedTimeRanOut = "time_ran_out";
inline constexpr std::string_view kUnsavedDiskFull = "disk_full";
inline constexpr std::string_view kUnsavedStoreError = "store_error";

// Whether `cause` is one of the kUnsaved causes.
bool is_unsaved_cause(std::string_view cause);

// The most changes one close can leave unsaved. The queue has no capacity
// limit, but every command in it takes sizeof(DbCommand) bytes of the
// process's address space, which Linux keeps below 2^48 bytes (2^47 on
// x86-64) unless a program asks for more; the commands still queued when
// closing starts, and the one in hand, are all it can leave.
inline constexpr std::uint64_t kMostUnsavedAtClose = (std::uint64_t{1} << 48) / sizeof(DbCommand);

// A command the store refused or could not save.
struct WriteFailure {
  std::string_view what;  // command_group
  bool disk_full = false;
  EngineError error;
  // Set when the writer was closed: how many commands of this group were
  // left unsaved for one cause (error says it), and that cause.
  std::size_t unsaved_at_close = 0;
  std::string_view close_cause;  // one of the kUnsaved causes
};

// Unpinned image entries the clipboard history keeps.
inline constexpr std::uint32_t kClipboardImageLimit = 30;

// The row id of a clipboard item id: "clip:" then an optional sign and
// decimal digits that fit a signed 64-bit number, nothing else.
std::optional<std::int64_t> parse_clip_id(std::string_view item_id);

// Where fresh data goes after a successful command. Each is called on the
// writer thread; an empty function skips that publication.
struct DbPublishers {
  std::function<void(RankingState)> ranking;
  std::function<void(std::vector<ClipboardHistoryItem>)> clipboard;
  // Preferred over `clipboard` when set: the history's row ids in order and
  // the rows that are new or were written; every other row is as it was
  // published last (the store reads only what changed).
  std::function<void(const std::vector<std::int64_t>& order, std::vector<ClipboardHistoryItem> fresh)>
      clipboard_update;
  std::function<void(std::vector<SnippetRecord>)> snippets;
  std::function<void(std::vector<WebBangRecord>)> bangs;
  std::function<void(std::vector<CurrencyRateRecord>)> currency_rates;
  // A command that was dropped. A storage failure of one kind (a full disk,
  // say) is reported once until a command of the same group succeeds again;
  // a refused input every time. Once the writer is closing, storage failures
  // are reported with what closing left unsaved, counted.
  std::function<void(const WriteFailure&)> failed;
};

// Store errors are invisible to callers; they go to standard error, a few per
// minute at most, naming the command and the store's message only.
class StoreErrorLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sink = std::function<void(std::string_view line)>;
  static constexpr int kLinesPerWindow = 5;
  static constexpr std::chrono::seconds kWindow{60};

  explicit StoreErrorLog(Sink sink = {}, Clock clock = {});
  void store_failed(std::string_view command, std::string_view message);
  // A line that is always written (what closing left unsaved).
  void note(std::string_view line) { emit(line); }
  // Says how many lines were held back, if any: at close no later line
  // would.
  void flush();

 private:
  void emit(std::string_view line);
  Sink sink_;
  Clock clock_;
  std::chrono::steady_clock::time_point window_start_{};
  bool started_ = false;
  int lines_in_window_ = 0;
  std::uint64_t suppressed_ = 0;
};

class DbWriter {
 public:
  struct Options {
    // The one bound on releasing the writer: the commands still queued are
    // saved within it, a busy database included; what is left when it
    // passes is reported through `failed` and logged, not saved.
    std::chrono::milliseconds drain_wait{4000};
    StoreErrorLog::Sink log_sink;
    StoreErrorLog::Clock log_clock;
    // Runs on the writer thread before each command (tests hold it there).
    std::function<void(const DbCommand&)> before_command;
    // A command that found the database locked by another connection (past
    // the connection's busy timeout) is tried again this many times, waiting
    // busy_backoff, then twice that, and so on, before it is dropped.
    int busy_retries = 3;
    std::chrono::milliseconds busy_backoff{100};
  };

  // Starts the writer thread with the connection. Throws EngineError
  // (storage, with the system's text) when the thread cannot be created.
  DbWriter(storage::StateDb db, DbPublishers publishers, Options options);
  DbWriter(storage::StateDb db, DbPublishers publishers) : DbWriter(std::move(db), std::move(publishers), Options{}) {}
  // Closes the queue, lets the writer save what is queued within
  // drain_wait, and joins it: nothing of the writer runs after this.
  ~DbWriter();
  DbWriter(const DbWriter&) = delete;
  DbWriter& operator=(const DbWriter&) = delete;

  // What a close deadline is judged by: the steady clock when empty; tests
  // give one that moves as they say, so that what a close leaves unsaved,
  // and why, does not hang on how busy the machine is.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Starts closing now, with the queue to be saved by `deadline` (by
  // `clock`) instead of drain_wait after the release; the release still
  // joins the writer.
  void close_by(std::chrono::steady_clock::time_point deadline, Clock clock = {});

  // Queues a command; never blocks on the database. A command sent after
  // the writer was closed is dropped.
  void send(DbCommand cmd);
  // Waits until every command sent before this call has been handled
  // (applied or failed). Returns false when `limit` passed first.
  bool wait_idle(std::chrono::milliseconds limit = std::chrono::milliseconds::max());

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
  std::chrono::milliseconds drain_wait_;
};

}  // namespace kv::ffi
