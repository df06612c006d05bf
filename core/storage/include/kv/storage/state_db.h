// The state database (state.db in the data folder): opening, schema,
// seeding, and every table operation the engine relies on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
// U+007F..U+009F), and starts with "http://" or "https://" (ASCII case
// ignored).
bool is_valid_bang_url_template(std::string_view tmpl);

// Whether clipboard_history has a column of that name.
bool clipboard_history_has_column(sql::Connection& conn, std::string_view name);

class StateDb {
 public:
  // Source of "now" for operations that read the clock themselves.
  using Clock = std::function<std::int64_t()>;

  // Opens or creates <data_dir>/state.db: folder 0700, WAL, quick check,
  // schema and migrations, seeds (English or Chinese), currency rates, a
  // default config.toml. A damaged database is moved aside and opening is
  // retried once. Throws EngineError.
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
  sql::Connection& connection() { return conn_; }
  void set_clock(Clock clock);

  // ---- settings and ignore file of the data folder
  static UserConfigFile load_config_from_dir(const std::string& dir) { return storage::load_config_from_dir(dir); }
  UserConfigFile load_config() const { return storage::load_config_from_dir(data_dir_); }
  static void save_config_to_dir(const std::string& dir, const UserConfigFile& cfg) {
    storage::save_config_to_dir(dir, cfg);
  }
  static std::string load_ignore_from_dir(const std::string& dir) { return storage::load_ignore_from_dir(dir); }
  static void save_ignore_to_dir(const std::string& dir, std::string_view text) {
    storage::save_ignore_to_dir(dir, text);
  }

 private:
  StateDb(std::string data_dir, sql::Connection conn, Clock clock);
  std::int64_t now() const;

  std::string data_dir_;
  sql::Connection conn_;
  Clock clock_;
};

}  // namespace kv::storage
