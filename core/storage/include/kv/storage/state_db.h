// The state database (state.db in the data folder): opening, schema,
// seeding, and every table operation the engine relies on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_set>
#include <vector>

#include "kv/ranking.h"
#include "kv/records.h"
#include "kv/storage/config.h"
#include "kv/storage/ignore_file.h"
#include "kv/storage/sqlite.h"

namespace kv::storage {

// Wall-clock Unix seconds; 0 when the clock reads before 1970.
std::int64_t now_unix_secs();

// Trimmed, it holds "{query}", no control character (U+0000..U+001F,
// U+007F..U+009F), starts with "http://" or "https://" (ASCII case
// ignored) and fits kelvane_rules::kBangUrlTemplateMaxBytes.
bool is_valid_bang_url_template(std::string_view tmpl);

// Whether clipboard_history has a column of that name.
bool clipboard_history_has_column(sql::Connection& conn, std::string_view name);

// The duplicate key of a clipboard text: FNV-1a and a mixed second hash as
// 32 hex digits, ":", the byte length.
std::string clipboard_text_key(std::string_view content);

// Deletes an image file of the clipboard history, but only a regular file
// that lies inside <data_dir>/clipboard_images (no "..", no symbolic link on
// the way). Returns whether a file was removed; failures are silent.
bool remove_clipboard_image_file(const std::string& data_dir, const std::string& path);

// Stored text forms of the keys: trimmed, prefix characters stripped
// (";" for keywords, "!" for triggers), lower-cased.
std::string normalize_alias(std::string_view alias);
std::string normalize_snippet_keyword(std::string_view keyword);
std::string normalize_bang_trigger(std::string_view trigger);

// Largest text a clipboard entry keeps, in bytes.
inline constexpr std::size_t kClipboardTextMaxBytes = 65536;

// Largest snippet a store keeps (keyword, title and content together), in
// bytes: what the clipboard history keeps of a text.
inline constexpr std::size_t kSnippetMaxBytes = kClipboardTextMaxBytes;
bool snippet_too_large(std::string_view keyword, std::string_view title, std::string_view content);

// Largest database taken over from another folder (an older installation's),
// by its size and by the size its header declares. The clipboard history,
// the bulk of it, holds at most 2000 unpinned texts of
// kClipboardTextMaxBytes (125 MiB); the rest is small.
inline constexpr std::uint64_t kMaxTakenDatabaseBytes = std::uint64_t{1} << 30;

// What an import did: the settings it put in place, and what it left out.
struct BackupImport {
  UserConfigFile config;
  std::vector<std::string> refused_roots;     // as written in the backup
  std::vector<std::string> refused_snippets;  // keywords of snippets past kSnippetMaxBytes
  std::vector<std::string> refused_aliases;   // aliases the entry rule refuses, as written
  std::vector<std::string> refused_bangs;     // web shortcut triggers the entry rule refuses, as written
  ConfigSaveReport settings_set_aside;        // what stood in the settings file's place and was moved aside
  ConfigSaveReport ignore_set_aside;          // the same for the ignore file
};

// A backup document as read and checked: its settings (normalised as on
// loading) and the rows it carries, not yet normalised.
struct BackupDocument {
  UserConfigFile config;
  std::string ignore_rules;
  std::vector<UserAliasRecord> aliases;
  std::vector<SnippetRecord> snippets;
  std::vector<WebBangRecord> bangs;
};

// Reads and checks a backup document the way an import does before it
// changes anything. Throws EngineError (invalid input) with the reader's text.
BackupDocument read_backup_document(std::string_view json);

// What opening recovered from a damaged database it had moved aside.
struct SalvageReport {
  // Per table (schema order), the rows copied; tables with none left out.
  std::vector<std::pair<std::string, std::uint64_t>> rows;
  // Places in the damaged file that could not be read and were skipped.
  std::uint64_t read_faults = 0;
  // Where the damaged database was moved.
  std::string damaged_copy;
  // Why it was moved: kSetAsideDamaged, or what stood there instead of a
  // database (a link that leads nowhere, a folder, another non-file).
  std::string cause = kSetAsideDamaged;
  // The log line: "[Tessarin] Recovered from the damaged state.db: ...".
  std::string line() const;
};

class StateDb {
 public:
  // Source of "now" for operations that read the clock themselves.
  using Clock = std::function<std::int64_t()>;

  // Opens or creates <data_dir>/state.db: folder 0700, WAL, quick check,
  // schema and migrations, seeds (English or Chinese), currency rates, a
  // default config.toml. A damaged database is moved aside and opening is
  // retried once, with every row that still reads copied from the damaged
  // file into the new one (salvaged() tells what). Throws EngineError.
  static StateDb open_with_locale(const std::string& data_dir, bool english, Clock clock = {});
  // Chinese seeds.
  static StateDb open(const std::string& data_dir);
  // One opening attempt of open_with_locale.
  static StateDb open_and_migrate(const std::string& db_path, const std::string& data_dir, bool english,
                                  Clock clock = {});
  // A second connection beside the engine's: opens the existing database as
  // it is (no creation, migration, seeding, settings file or quarantine).
  static StateDb open_existing(const std::string& data_dir, Clock clock = {});

  StateDb(StateDb&&) noexcept = default;
  StateDb& operator=(StateDb&&) noexcept = default;

  const std::string& data_dir() const { return data_dir_; }
  // Set when this open moved a damaged database aside.
  const std::optional<SalvageReport>& salvaged() const { return salvaged_; }
  sql::Connection& connection() { return conn_; }
  void set_clock(Clock clock);

  // ---- settings and ignore file of the data folder
  static UserConfigFile load_config_from_dir(const std::string& dir) { return storage::load_config_from_dir(dir); }
  UserConfigFile load_config() const { return storage::load_config_from_dir(data_dir_); }
  static void save_config_to_dir(const std::string& dir, const UserConfigFile& cfg) {
    storage::save_config_to_dir(dir, cfg);
  }
  static std::string load_ignore_from_dir(const std::string& dir, bool english) {
    return storage::load_ignore_from_dir(dir, english);
  }
  static ConfigSaveReport save_ignore_to_dir(const std::string& dir, std::string_view text, bool unread = false) {
    return storage::save_ignore_to_dir(dir, text, unread);
  }

  // ---- applications cache and learning
  std::vector<AppRecord> load_apps_cache();
  void save_apps_cache(const std::vector<AppRecord>& apps);
  RankingState load_ranking_state();
  RankingState record_selection(std::string_view query_norm, std::string_view item_id, std::int64_t now_secs);
  RankingState set_alias(std::string_view alias, std::string_view target_item_id);
  RankingState delete_alias(std::string_view alias);
  std::vector<UserAliasRecord> list_aliases();
  RankingState reset_learning_data();

  // ---- clipboard history
  // The changes below, each also without reading the whole history back:
  // they return the ids of the rows they wrote (for clipboard_refresh).
  std::vector<std::int64_t> save_clipboard_text(std::string_view content, std::string_view source_app,
                                                std::int64_t now_secs, std::uint32_t max_items);
  std::vector<std::int64_t> save_clipboard_image(std::string_view image_path, std::string_view image_meta,
                                                 std::string_view source_app, std::int64_t now_secs,
                                                 std::uint32_t max_items, std::uint32_t max_images);
  std::vector<std::int64_t> save_clipboard_pin_toggle(std::int64_t id);
  void remove_clipboard_item(std::int64_t id);
  void remove_clipboard_history(bool keep_pinned);
  // The visible history after a change, for a caller that holds the
  // history as this connection last read it: the row ids in order and the
  // complete rows of those it does not hold yet or that were `written`.
  // Rows it holds are not read again, unless another connection wrote to
  // the database since, in which case every row is.
  struct ClipboardRefresh {
    std::vector<std::int64_t> order;
    std::vector<ClipboardHistoryItem> fresh;
  };
  ClipboardRefresh clipboard_refresh(std::uint32_t limit, const std::vector<std::int64_t>& written);
  std::vector<ClipboardHistoryItem> load_clipboard_history(std::uint32_t limit);
  std::vector<ClipboardHistoryItem> record_clipboard_text(std::string_view content, std::string_view source_app,
                                                          std::int64_t now_secs, std::uint32_t max_items);
  std::vector<ClipboardHistoryItem> record_clipboard_image(std::string_view image_path, std::string_view image_meta,
                                                           std::string_view source_app, std::int64_t now_secs,
                                                           std::uint32_t max_items, std::uint32_t max_images);
  std::vector<ClipboardHistoryItem> toggle_pin_clipboard(std::int64_t id, std::uint32_t max_items);
  std::vector<ClipboardHistoryItem> delete_clipboard_item(std::int64_t id, std::uint32_t max_items);
  std::vector<ClipboardHistoryItem> clear_clipboard_history(bool keep_pinned, std::uint32_t max_items);
  std::string export_clipboard_plain_text();

  // ---- snippets, web shortcuts, currency rates
  std::vector<SnippetRecord> load_snippets();
  std::vector<SnippetRecord> upsert_snippet(std::string_view keyword, std::string_view title,
                                            std::string_view content);
  std::vector<SnippetRecord> delete_snippet(std::string_view id);
  std::vector<WebBangRecord> load_bangs();
  std::vector<WebBangRecord> upsert_bang(std::string_view trigger, std::string_view name,
                                         std::string_view url_template);
  std::vector<WebBangRecord> delete_bang(std::string_view trigger);
  std::vector<CurrencyRateRecord> load_currency_rates();
  std::vector<CurrencyRateRecord> save_currency_rates(const std::vector<CurrencyRateRecord>& rates);

  // ---- backup document
  // With the settings file as read now (said in the log), or as given.
  std::string export_backup_json();
  std::string export_backup_json(const UserConfigFile& settings);
  // All or nothing, also under a crash: on any error the settings file, the
  // ignore file and the three tables are as they were, and an import cut
  // short is finished or undone by the next open (see import_journal.h).
  // The settings and ignore files are written as save_config_to_dir writes
  // them (through a link; what stands there unread, or anything when
  // `settings_unread` / `ignore_unread`, moved aside first: said in the
  // result, and moved back if the import then fails while its place is free).
  BackupImport import_backup_json(std::string_view json, bool settings_unread = false, bool ignore_unread = false);
  // Test seam: called with "prepared", "installed" and "committed" as an
  // import passes those points (a test ends the process there).
  static void set_import_step_observer(std::function<void(std::string_view step)> observer);

 private:
  StateDb(std::string data_dir, sql::Connection conn, Clock clock);
  std::int64_t now() const;
  // SQLite's data_version: it moves when another connection commits.
  std::int64_t data_version();
  // The token of the last committed backup import, if any.
  std::optional<std::string> committed_import_token();

  static StateDb open_impl(const std::string& db_path, const std::string& data_dir, bool english, Clock clock,
                           const std::string* salvage_from);

  std::string data_dir_;
  sql::Connection conn_;
  Clock clock_;
  std::optional<SalvageReport> salvaged_;
  // What the last read-backs of this connection handed out, and the
  // data_version they were read at (nothing: read everything again).
  std::optional<std::int64_t> clipboard_read_at_;
  std::unordered_set<std::int64_t> clipboard_handed_out_;
  std::optional<std::int64_t> ranking_read_at_;
  std::optional<RankingState> ranking_read_;
};

}  // namespace kv::storage
