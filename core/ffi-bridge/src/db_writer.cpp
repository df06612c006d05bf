#include "kv/ffi/db_writer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <system_error>
#include <type_traits>

#include "kv/error.h"
#include "kv/log.h"
#include "kv/threads.h"

namespace kv::ffi {
namespace {

constexpr std::array<std::string_view, std::variant_size_v<DbCommand>> kCommandNames = {
    "SaveAppsCache",         "RecordSelection",       "SetAlias",           "DeleteAlias",
    "ResetLearningData",     "RecordClipboardText",   "RecordClipboardImage", "TogglePinClipboard",
    "DeleteClipboardItem",   "ClearClipboardHistory", "UpsertSnippet",      "DeleteSnippet",
    "UpsertBang",            "DeleteBang",            "SaveCurrencyRates"};

constexpr std::array<std::string_view, std::variant_size_v<DbCommand>> kCommandGroups = {
    "apps",      "learning",  "alias",        "alias",        "learning",     "clipboard",    "clipboard", "clipboard",
    "clipboard", "clipboard", "snippet",      "snippet",      "web_shortcut", "web_shortcut", "currency_rates"};

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

template <class T>
void publish(const std::function<void(T)>& to, T value) {
  if (to) to(std::move(value));
}

// Keeps a store message printable and short; it never holds bound values,
// but a stray control byte must not garble the log.
std::string clean_message(std::string_view msg) {
  std::string out;
  for (char c : msg.substr(0, 300)) out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
  return out;
}

}  // namespace

struct DbWriter::State {
  using Clock = std::chrono::steady_clock;

  State(storage::StateDb d, DbPublishers p, StoreErrorLog l)
      : db(std::move(d)), publishers(std::move(p)), log(std::move(l)) {}

  std::mutex mu;
  std::condition_variable wake;     // writer: a command or the close arrived
  std::condition_variable handled;  // waiters: progress or the end
  std::deque<DbCommand> queue;
  std::uint64_t sent = 0;
  std::uint64_t done = 0;
  bool closed = false;
  bool finished = false;
  // Set with `closed`: when whatever is still queued stops being saved, and
  // the clock that says so (the steady clock when empty).
  Clock::time_point deadline{};
  DbWriter::Clock deadline_clock;

  // Writer thread only.
  storage::StateDb db;
  DbPublishers publishers;
  StoreErrorLog log;
  std::function<void(const DbCommand&)> before_command;
  int busy_retries = 0;
  std::chrono::milliseconds busy_backoff{0};
  // Groups whose storage failure was reported, with the failure's kind.
  std::set<std::string> reported;
  // What closing could not save, per group and cause in order of first
  // appearance, and the busy error that held it up, if that was the cause.
  struct Unsaved {
    std::string_view group, cause;
    std::size_t count;
    EngineError error;
  };
  std::vector<Unsaved> unsaved;
  std::optional<EngineError> held_up_by;

  // The close deadline, once the writer is being released.
  std::optional<Clock::time_point> closing();
  // The time by the close deadline's clock; only once closing.
  Clock::time_point now() const { return deadline_clock ? deadline_clock() : Clock::now(); }
  void apply(DbCommand& cmd);
  // Runs a clipboard change (returning the rows it wrote) and publishes the
  // history after it.
  template <class Change>
  void clipboard_changed(std::uint32_t max_items, Change change);
  // False when the command could not be saved before the close deadline.
  bool apply_with_retries(DbCommand& cmd);
  void failed(const DbCommand& cmd, const EngineError& error, bool disk_full);
  void leave_unsaved(const DbCommand& cmd, std::string_view cause, const EngineError& error);
  void report_unsaved();
  void run();
};

std::string_view command_name(const DbCommand& cmd) { return kCommandNames[cmd.index()]; }

std::string_view command_group(const DbCommand& cmd) { return kCommandGroups[cmd.index()]; }

bool is_command_group(std::string_view what) {
  return std::find(kCommandGroups.begin(), kCommandGroups.end(), what) != kCommandGroups.end();
}

bool is_unsaved_cause(std::string_view cause) {
  return cause == kUnsavedDatabaseInUse || cause == kUnsavedTimeRanOut || cause == kUnsavedDiskFull ||
         cause == kUnsavedStoreError;
}

std::optional<std::int64_t> parse_clip_id(std::string_view item_id) {
  constexpr std::string_view kPrefix = "clip:";
  if (!item_id.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = item_id.substr(kPrefix.size());
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  // Accumulate as a negative number so that the most negative value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    if (value < (kMin + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

// ---- error log

StoreErrorLog::StoreErrorLog(Sink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock)) {
  if (!sink_) sink_ = kv::log::line;
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void StoreErrorLog::emit(std::string_view line) {
  try {
    sink_(line);
  } catch (...) {
    // Logging never stops the writer.
  }
}

void StoreErrorLog::flush() {
  if (suppressed_ > 0)
    emit("[Tessarin] database writer: " + std::to_string(suppressed_) + " more store errors not shown");
  suppressed_ = 0;
}

void StoreErrorLog::store_failed(std::string_view command, std::string_view message) {
  const auto now = clock_();
  if (!started_ || now - window_start_ >= kWindow) {
    flush();
    started_ = true;
    window_start_ = now;
    lines_in_window_ = 0;
    suppressed_ = 0;
  }
  if (lines_in_window_ >= kLinesPerWindow) {
    ++suppressed_;
    return;
  }
  ++lines_in_window_;
  emit("[Tessarin] database writer: " + std::string(command) + " failed: " + clean_message(message));
}

// ---- writer thread

template <class Change>
void DbWriter::State::clipboard_changed(std::uint32_t max_items, Change change) {
  const std::vector<std::int64_t> written = change();
  if (publishers.clipboard_update) {
    storage::StateDb::ClipboardRefresh r = db.clipboard_refresh(max_items, written);
    publishers.clipboard_update(r.order, std::move(r.fresh));
  } else if (publishers.clipboard) {
    publishers.clipboard(db.load_clipboard_history(max_items));
  }
}

void DbWriter::State::apply(DbCommand& cmd) {
  auto& p = publishers;
  std::visit(Overloaded{
                 [&](db::SaveAppsCache& c) { db.save_apps_cache(c.apps); },
                 [&](db::RecordSelection& c) {
                   publish(p.ranking, db.record_selection(c.query_norm, c.item_id, c.now_secs));
                 },
                 [&](db::SetAlias& c) { publish(p.ranking, db.set_alias(c.alias, c.target_item_id)); },
                 [&](db::DeleteAlias& c) { publish(p.ranking, db.delete_alias(c.alias)); },
                 [&](db::ResetLearningData&) { publish(p.ranking, db.reset_learning_data()); },
                 [&](db::RecordClipboardText& c) {
                   clipboard_changed(c.max_items, [&] {
                     return db.save_clipboard_text(c.content, c.source_app, c.now_secs, c.max_items);
                   });
                 },
                 [&](db::RecordClipboardImage& c) {
                   clipboard_changed(c.max_items, [&] {
                     return db.save_clipboard_image(c.image_path, c.image_meta, c.source_app, c.now_secs,
                                                    c.max_items, kClipboardImageLimit);
                   });
                 },
                 [&](db::TogglePinClipboard& c) {
                   clipboard_changed(c.max_items, [&] { return db.save_clipboard_pin_toggle(c.clip_id); });
                 },
                 [&](db::DeleteClipboardItem& c) {
                   clipboard_changed(c.max_items, [&] {
                     db.remove_clipboard_item(c.clip_id);
                     return std::vector<std::int64_t>{};
                   });
                 },
                 [&](db::ClearClipboardHistory& c) {
                   clipboard_changed(c.max_items, [&] {
                     db.remove_clipboard_history(c.keep_pinned);
                     return std::vector<std::int64_t>{};
                   });
                 },
                 [&](db::UpsertSnippet& c) { publish(p.snippets, db.upsert_snippet(c.keyword, c.title, c.content)); },
                 [&](db::DeleteSnippet& c) { publish(p.snippets, db.delete_snippet(c.id)); },
                 [&](db::UpsertBang& c) { publish(p.bangs, db.upsert_bang(c.trigger, c.name, c.url_template)); },
                 [&](db::DeleteBang& c) { publish(p.bangs, db.delete_bang(c.trigger)); },
                 [&](db::SaveCurrencyRates& c) { publish(p.currency_rates, db.save_currency_rates(c.rates)); },
             },
             cmd);
}

void DbWriter::State::failed(const DbCommand& cmd, const EngineError& error, bool disk_full) {
  log.store_failed(command_name(cmd), error.display());
  // The front end waits in the release now: it hears this with the rest of
  // what closing could not save.
  if (error.kind != EngineError::Kind::InvalidInput && closing()) {
    leave_unsaved(cmd, disk_full ? kUnsavedDiskFull : kUnsavedStoreError, error);
    return;
  }
  if (!publishers.failed) return;
  if (error.kind != EngineError::Kind::InvalidInput) {
    // Said once: a full disk fails every copy that follows.
    const std::string key = std::string(command_group(cmd)) + (disk_full ? "\nfull" : "\n" + error.text);
    if (!reported.insert(key).second) return;
  }
  try {
    publishers.failed(WriteFailure{command_group(cmd), disk_full, error, 0, {}});
  } catch (...) {
    // Reporting never stops the writer.
  }
}

std::optional<DbWriter::State::Clock::time_point> DbWriter::State::closing() {
  std::lock_guard lock(mu);
  if (!closed) return std::nullopt;
  return deadline;
}

bool DbWriter::State::apply_with_retries(DbCommand& cmd) {
  for (int attempt = 0;; ++attempt) {
    // Once closing, no wait for a lock may run past the deadline.
    if (auto until = closing()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now());
      if (left.count() <= 0) return false;
      try {
        db.connection().set_busy_timeout(static_cast<int>(std::min<std::int64_t>(left.count(), 3000)));
      } catch (const EngineError&) {
        // The connection's own timeout stays.
      }
    }
    try {
      apply(cmd);
      // The group saves again: its next failure is news.
      const std::string prefix = std::string(command_group(cmd)) + "\n";
      for (auto it = reported.lower_bound(prefix); it != reported.end() && it->starts_with(prefix);)
        it = reported.erase(it);
      return true;
    } catch (const storage::sql::SqliteError& e) {
      // Each store call is one transaction that rolled back: trying the
      // whole command again is safe.
      if (e.is_busy()) {
        if (auto until = closing()) {
          held_up_by = e;
          const Clock::duration left = *until - now();
          if (left <= Clock::duration::zero()) return false;
          // Again as long as the deadline allows; a short pause, since some
          // locks are refused without waiting for them.
          std::unique_lock lock(mu);
          wake.wait_for(lock, std::min<Clock::duration>(left, std::chrono::milliseconds(20)), [] { return false; });
          continue;
        }
        if (attempt < busy_retries) {
          // A close arriving meanwhile cuts the pause short.
          std::unique_lock lock(mu);
          wake.wait_for(lock, busy_backoff * (1 << attempt), [&] { return closed; });
          continue;
        }
      }
      failed(cmd, e, e.is_disk_full());
      return true;
    } catch (const EngineError& e) {
      failed(cmd, e, false);
      return true;
    } catch (...) {
      failed(cmd, EngineError::storage("unexpected failure", "意外的失败"), false);
      return true;
    }
  }
}

void DbWriter::State::leave_unsaved(const DbCommand& cmd, std::string_view cause, const EngineError& error) {
  const std::string_view group = command_group(cmd);
  for (Unsaved& u : unsaved)
    if (u.group == group && u.cause == cause) {
      ++u.count;
      return;
    }
  unsaved.push_back(Unsaved{group, cause, 1, error});
}

void DbWriter::State::report_unsaved() {
  log.flush();
  for (const Unsaved& u : unsaved) {
    // A lock another program kept is what the user can act on; the store's
    // own text goes to the log.
    const std::string detail =
        u.cause == kUnsavedDatabaseInUse && held_up_by ? " (" + clean_message(held_up_by->text) + ")" : "";
    log.note("[Tessarin] database writer: " + std::to_string(u.count) + " " + std::string(u.group) +
             " change(s) not saved before closing: " + clean_message(u.error.text) + detail);
    if (!publishers.failed) continue;
    try {
      publishers.failed(WriteFailure{u.group, u.cause == kUnsavedDiskFull, u.error, u.count, u.cause});
    } catch (...) {
      // The log line stands.
    }
  }
}

void DbWriter::State::run() {
  // Learning and clipboard bookkeeping must never compete with the query threads.
  threads::enter_background_priority();
  for (;;) {
    DbCommand cmd;
    {
      std::unique_lock lock(mu);
      wake.wait(lock, [&] { return !queue.empty() || closed; });
      if (queue.empty()) break;  // closed and drained
      cmd = std::move(queue.front());
      queue.pop_front();
    }
    bool ready = true;
    try {
      if (before_command) before_command(cmd);
    } catch (...) {
      log.store_failed(command_name(cmd), "unexpected failure");
      ready = false;
    }
    if (ready && !apply_with_retries(cmd)) {
      // Closing ran out of time: this and everything behind it stay unsaved.
      const std::string_view cause = held_up_by ? kUnsavedDatabaseInUse : kUnsavedTimeRanOut;
      const EngineError why =
          held_up_by ? EngineError::storage("another program is using the database", "另一个程序正在使用数据库")
                     : EngineError::storage("time ran out while closing", "关闭时超时");
      leave_unsaved(cmd, cause, why);
      std::deque<DbCommand> rest;
      {
        std::lock_guard lock(mu);
        rest.swap(queue);
      }
      for (const DbCommand& c : rest) leave_unsaved(c, cause, why);
      {
        std::lock_guard lock(mu);
        done += rest.size();
      }
    }
    {
      std::lock_guard lock(mu);
      ++done;
    }
    handled.notify_all();
  }
  report_unsaved();
  // Closing the connection belongs to this thread, before anyone is told.
  {
    storage::StateDb closing = std::move(db);
  }
  {
    std::lock_guard lock(mu);
    finished = true;
  }
  handled.notify_all();
}

DbWriter::DbWriter(storage::StateDb db, DbPublishers publishers, Options options)
    : state_(std::make_shared<State>(std::move(db), std::move(publishers),
                                     StoreErrorLog(std::move(options.log_sink), std::move(options.log_clock)))),
      drain_wait_(options.drain_wait) {
  state_->before_command = std::move(options.before_command);
  state_->busy_retries = std::clamp(options.busy_retries, 0, 10);
  state_->busy_backoff = options.busy_backoff;
  try {
    thread_ = std::thread([state = state_] { state->run(); });
  } catch (const std::system_error& e) {
    throw EngineError::storage(e.code().message());
  }
  // Named from here so the name is in place once construction returns; a
  // naming failure does not matter.
  threads::name_thread(thread_, "kv-db-ecore");
}

void DbWriter::close_by(std::chrono::steady_clock::time_point deadline, Clock clock) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    state_->closed = true;
    state_->deadline = deadline;
    state_->deadline_clock = std::move(clock);
  }
  state_->wake.notify_all();
}

DbWriter::~DbWriter() {
  close_by(State::Clock::now() + drain_wait_);
  // The writer keeps to the deadline itself; joining it means nothing it
  // holds (the connection, the publishers and the front end's callback)
  // outlives the release.
  thread_.join();
}

void DbWriter::send(DbCommand cmd) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    state_->queue.push_back(std::move(cmd));
    ++state_->sent;
  }
  state_->wake.notify_one();
}

bool DbWriter::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mu);
  const std::uint64_t target = state_->sent;
  auto reached = [&] { return state_->done >= target || state_->finished; };
  if (limit == std::chrono::milliseconds::max()) {
    state_->handled.wait(lock, reached);
    return true;
  }
  return state_->handled.wait_for(lock, limit, reached);
}

}  // namespace kv::ffi
