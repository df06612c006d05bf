#include "kv/storage/state_db.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>

#include "config_internal.h"
#include "import_journal.h"
#include "salvage.h"
#include "kv/fs.h"
#include "kv/log.h"
#include "kv/text.h"
#include "kelvane_input_rules.h"

namespace kv::storage {
namespace {

constexpr int kBusyTimeoutMs = 3000;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS schema_meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS apps_cache (
  bundle_id TEXT PRIMARY KEY,
  path TEXT NOT NULL,
  localized_name TEXT NOT NULL,
  english_name TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS frecency_items (
  item_id TEXT PRIMARY KEY,
  score REAL NOT NULL,
  use_count INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS query_bindings (
  query_norm TEXT NOT NULL,
  item_id TEXT NOT NULL,
  hit_count INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  PRIMARY KEY (query_norm, item_id)
);
CREATE INDEX IF NOT EXISTS idx_bindings_query ON query_bindings(query_norm);
CREATE TABLE IF NOT EXISTS user_aliases (
  alias TEXT PRIMARY KEY,
  target_item_id TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS clipboard_history (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  content TEXT NOT NULL,
  content_hash TEXT NOT NULL UNIQUE,
  content_type TEXT NOT NULL DEFAULT 'text',
  image_meta TEXT NOT NULL DEFAULT '',
  source_app TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  pinned INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_clip_order ON clipboard_history(pinned DESC, created_at DESC);
CREATE TABLE IF NOT EXISTS user_snippets (
  id TEXT PRIMARY KEY,
  keyword TEXT NOT NULL,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS user_bangs (
  trigger TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  url_template TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS currency_rates (
  code TEXT PRIMARY KEY,
  rate_per_usd REAL NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql";

struct SnippetSeed {
  const char* keyword;
  const char* title_zh;
  const char* title_en;
  const char* content_zh;
  const char* content_en;
};

const SnippetSeed kSnippetSeeds[] = {
    {"date", "插入当前日期 (YYYY-MM-DD)", "Insert Current Date (YYYY-MM-DD)", "{date}", "{date}"},
    {"now", "插入完整日期时间", "Insert Full Date & Time", "{datetime}", "{datetime}"},
    {"uuid", "生成随机 UUID v4", "Generate Random UUID v4", "{uuid}", "{uuid}"},
    {"shrug", "耸肩颜文字 ¯\\_(ツ)_/¯", "Shrug Emoticon ¯\\_(ツ)_/¯", "¯\\_(ツ)_/¯", "¯\\_(ツ)_/¯"},
    {"meeting", "会议纪要模板", "Meeting Notes Template",
     "## 会议纪要 ({date})\n- 参会人：\n- 核心结论：\n- 行动项 (Action Items)：\n  - [ ] ",
     "## Meeting Notes ({date})\n- Attendees:\n- Key Decisions:\n- Action Items:\n  - [ ] "},
    {"pr", "PR 描述模板", "PR Description Template",
     "## 变更摘要\n\n## 验证方式\n- [ ] 单元测试通过\n- [ ] 本地验证无回归",
     "## Summary\n\n## Verification\n- [ ] Unit tests passed\n- [ ] Local regression check passed"},
};

struct BangSeed {
  const char* trigger;
  const char* name;
  const char* url_template;
};

const BangSeed kBangSeedsZh[] = {
    {"g", "Google 搜索", "https://www.google.com/search?q={query}"},
    {"gh", "GitHub 代码/仓库", "https://github.com/search?q={query}"},
    {"zh", "知乎搜索", "https://www.zhihu.com/search?type=content&q={query}"},
    {"bd", "百度搜索", "https://www.baidu.com/s?wd={query}"},
    {"bili", "哔哩哔哩", "https://search.bilibili.com/all?keyword={query}"},
    {"yt", "YouTube", "https://www.youtube.com/results?search_query={query}"},
    {"wiki", "Wikipedia", "https://en.wikipedia.org/w/index.php?search={query}"},
    {"mdn", "MDN Web Docs", "https://developer.mozilla.org/en-US/search?q={query}"},
    {"crates", "crates.io (Rust)", "https://crates.io/search?q={query}"},
    {"npm", "npm Registry", "https://www.npmjs.com/search?q={query}"},
};

const BangSeed kBangSeedsEn[] = {
    {"g", "Google Search", "https://www.google.com/search?q={query}"},
    {"gh", "GitHub Code & Repos", "https://github.com/search?q={query}"},
    {"so", "Stack Overflow", "https://stackoverflow.com/search?q={query}"},
    {"hn", "Hacker News", "https://hn.algolia.com/?q={query}"},
    {"yt", "YouTube", "https://www.youtube.com/results?search_query={query}"},
    {"wiki", "Wikipedia", "https://en.wikipedia.org/w/index.php?search={query}"},
    {"mdn", "MDN Web Docs", "https://developer.mozilla.org/en-US/search?q={query}"},
    {"crates", "crates.io (Rust)", "https://crates.io/search?q={query}"},
    {"npm", "npm Registry", "https://www.npmjs.com/search?q={query}"},
    {"r", "Reddit", "https://www.reddit.com/search/?q={query}"},
};

struct RateSeed {
  const char* code;
  double rate;
};

const RateSeed kRateSeeds[] = {
    {"USD", 1.0},     {"CNY", 7.24},   {"EUR", 0.92},     {"JPY", 154.0},    {"GBP", 0.79},   {"HKD", 7.78},
    {"TWD", 32.4},    {"KRW", 1390.0}, {"SGD", 1.34},     {"AUD", 1.53},     {"CAD", 1.39},   {"CHF", 0.88},
    {"NZD", 1.69},    {"INR", 84.5},   {"BRL", 5.8},      {"MXN", 20.1},     {"THB", 34.6},   {"MYR", 4.45},
    {"VND", 25400.0}, {"IDR", 15850.0}, {"PHP", 58.6},    {"SEK", 10.9},     {"NOK", 11.0},   {"PLN", 4.08},
    {"AED", 3.67},    {"SAR", 3.75},
};

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs `fn`, dropping any storage failure: seeding is best effort.
template <class Fn>
void best_effort(Fn&& fn) {
  try {
    fn();
  } catch (const EngineError&) {
  }
}

// Seeds a table once: skipped while the flag row exists, whatever its value.
template <class Fn>
void seed_once(sql::Connection& conn, const char* flag, Fn&& insert_all) {
  bool seeded = false;
  best_effort([&] {
    auto st = conn.prepare("SELECT value FROM schema_meta WHERE key = ?1");
    st.bind(1, flag);
    seeded = st.step();
  });
  if (seeded) return;
  insert_all();
  best_effort([&] {
    auto st = conn.prepare("INSERT OR REPLACE INTO schema_meta (key, value) VALUES (?1, '1')");
    st.bind(1, flag);
    st.run();
  });
}

void seed(sql::Connection& conn, bool english, std::int64_t now) {
  seed_once(conn, "v11_snippets_seeded", [&] {
    for (const auto& s : kSnippetSeeds) {
      best_effort([&] {
        auto st = conn.prepare(
            "INSERT OR IGNORE INTO user_snippets (id, keyword, title, content, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5)");
        st.bind_all(std::string("snip:") + s.keyword, s.keyword, english ? s.title_en : s.title_zh,
                    english ? s.content_en : s.content_zh, now);
        st.run();
      });
    }
  });
  seed_once(conn, "v11_bangs_seeded", [&] {
    const auto& set = english ? kBangSeedsEn : kBangSeedsZh;
    for (const auto& b : set) {
      best_effort([&] {
        auto st = conn.prepare("INSERT OR IGNORE INTO user_bangs (trigger, name, url_template) VALUES (?1, ?2, ?3)");
        st.bind_all(b.trigger, b.name, b.url_template);
        st.run();
      });
    }
  });
  // Every open: a missing code gets its default back, stored rates stay.
  for (const auto& r : kRateSeeds) {
    best_effort([&] {
      auto st = conn.prepare(
          "INSERT OR IGNORE INTO currency_rates (code, rate_per_usd, updated_at) VALUES (?1, ?2, 0)");
      st.bind_all(r.code, r.rate);
      st.run();
    });
  }
}

// Creates the database file 0600 before SQLite does (its companions take the
// same mode): it holds clipboard history.
void create_private_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

void quick_check(sql::Connection& conn) {
  std::string answer;
  try {
    auto st = conn.prepare("PRAGMA quick_check(1)");
    if (!st.step()) throw sql::SqliteError(SQLITE_ERROR, "no result row");
    answer = st.text(0).value_or("");
  } catch (const sql::SqliteError& e) {
    throw sql::SqliteError(e.code, "integrity check failed: " + e.text);
  }
  if (text::ascii_lower(answer) != "ok")
    throw sql::SqliteError(SQLITE_CORRUPT, "sqlite quick_check failed: " + answer);
}

[[noreturn]] void os_fail(const std::string& what, int err) {
  throw EngineError::storage(what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")");
}

// Moves state.db and its companions aside as state.db.corrupt.<T><suffix>
// and returns where the database went. Nothing is deleted; a failed move
// fails the open.
std::string quarantine(const std::string& db_path, std::int64_t t) {
  static const char* kSuffixes[] = {"", "-wal", "-shm"};
  // Another quarantine in the same second: take the next free time stamp.
  for (int tries = 0; tries < 1000; ++tries, ++t) {
    bool taken = false;
    for (const char* s : kSuffixes) taken = taken || exists(db_path + ".corrupt." + std::to_string(t) + s);
    if (!taken) break;
  }
  for (const char* s : kSuffixes) {
    std::string from = db_path + s;
    if (!exists(from)) continue;
    std::string to = db_path + ".corrupt." + std::to_string(t) + s;
    if (::rename(from.c_str(), to.c_str()) != 0) os_fail("move damaged " + from + " aside", errno);
  }
  return db_path + ".corrupt." + std::to_string(t);
}

// The log and shared memory files beside the database are SQLite's own. A
// folder, FIFO or link in their place fails every open (a FIFO may hang
// it) while the database itself is sound: only the stranger is moved aside,
// to state.db-wal.set-aside.<T>, and the cause is said. A failed move fails
// the open naming that cause.
void set_aside_odd_companions(const std::string& db_path, std::int64_t t) {
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string path = db_path + suffix;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
    const std::string what =
        path.substr(path.rfind('/') + 1) + " is " + kv::fs::kind_of(st.st_mode) + ", not a regular file";
    std::string to;
    try {
      to = kv::fs::set_aside(path, t);
    } catch (const EngineError& e) {
      throw EngineError::storage(what + ", and it could not be moved aside: " + e.text);
    }
    log::line(what + "; moved aside to " + text::sanitize_utf8(to) + ".");
  }
}

// Why what stands at state.db is no database: a link that leads nowhere, a
// folder or another non-file; else damage.
std::string no_database_cause(const std::string& db_path) {
  struct stat st {};
  if (::stat(db_path.c_str(), &st) != 0)
    return ::lstat(db_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? kSetAsideDanglingLink : kSetAsideDamaged;
  if (S_ISDIR(st.st_mode)) return kSetAsideFolder;
  return S_ISREG(st.st_mode) ? kSetAsideDamaged : kSetAsideNotRegularFile;
}

// Whether `name` has the form of a captured picture: "clip_" + 16 hex
// digits + ".png". Nothing else in the folder is ever removed.
bool is_clipboard_image_name(std::string_view name) {
  if (name.size() != 5 + 16 + 4 || !name.starts_with("clip_") || !name.ends_with(".png")) return false;
  for (char c : name.substr(5, 16))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Pictures that no history row names (a capture killed before its row was
// written, rows lost with a damaged database) are removed at start, before
// anything captures again.
void remove_unnamed_clipboard_images(sql::Connection& conn, const std::string& data_dir) {
  const std::string images = fs::join(data_dir, "clipboard_images");
  std::set<std::string> named;
  try {
    auto st = conn.prepare("SELECT content FROM clipboard_history WHERE content_type = 'image'");
    while (st.step()) {
      const std::optional<std::string> path = st.text(0);
      if (!path) continue;
      const std::size_t slash = path->rfind('/');
      named.insert(slash == std::string::npos ? *path : path->substr(slash + 1));
    }
  } catch (const EngineError&) {
    return;  // without the rows, nothing is known to be unnamed
  }
  DIR* dir = ::opendir(images.c_str());
  if (!dir) return;
  const int at = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (!is_clipboard_image_name(name) || named.count(std::string(name))) continue;
    struct stat st {};
    if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) ::unlinkat(at, e->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

std::int64_t now_unix_secs() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
               .count();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

bool is_valid_bang_url_template(std::string_view tmpl) { return !kelvane_rules::url_template_problem(tmpl); }

bool clipboard_history_has_column(sql::Connection& conn, std::string_view name) {
  try {
    auto st = conn.prepare("PRAGMA table_info(clipboard_history)");
    while (st.step()) {
      auto col = st.text(1);
      if (col && *col == name) return true;
    }
  } catch (const EngineError&) {
  }
  return false;
}

StateDb::StateDb(std::string data_dir, sql::Connection conn, Clock clock)
    : data_dir_(std::move(data_dir)), conn_(std::move(conn)), clock_(std::move(clock)) {
  if (!clock_) clock_ = now_unix_secs;
}

void StateDb::set_clock(Clock clock) { clock_ = clock ? std::move(clock) : Clock(now_unix_secs); }

std::int64_t StateDb::now() const {
  std::int64_t t = clock_();
  return t < 0 ? 0 : t;
}

StateDb StateDb::open(const std::string& data_dir) { return open_with_locale(data_dir, false); }

StateDb StateDb::open_with_locale(const std::string& data_dir, bool english, Clock clock) {
  if (!clock) clock = now_unix_secs;
  fs::create_dirs(data_dir, 0700);
  std::string db_path = fs::join(data_dir, "state.db");
  std::string damaged;
  std::string cause;
  try {
    return open_and_migrate(db_path, data_dir, english, clock);
  } catch (const sql::SqliteError& first) {
    // Only a damaged database is moved aside; busy, locked, permission and
    // I/O failures leave the file where it is.
    if (!first.is_corruption() || !exists(db_path)) throw;
    cause = no_database_cause(db_path);
    if (cause == kSetAsideDamaged)
      log::line("SQLite open/verify failed (" + first.display() + "); quarantining corrupt state.db and rebuilding.");
    else
      log::line(first.text + "; moving it aside and starting a new database.");
    std::int64_t t = clock();
    damaged = quarantine(db_path, t < 0 ? 0 : t);
  }
  StateDb db = open_impl(db_path, data_dir, english, clock, &damaged);
  db.salvaged_->cause = cause;
  // Only a database can have rows to recover.
  if (cause == kSetAsideDamaged) log::line(db.salvaged_->line());
  return db;
}

StateDb StateDb::open_and_migrate(const std::string& db_path, const std::string& data_dir, bool english,
                                  Clock clock) {
  return open_impl(db_path, data_dir, english, std::move(clock), nullptr);
}

StateDb StateDb::open_impl(const std::string& db_path, const std::string& data_dir, bool english, Clock clock,
                           const std::string* salvage_from) {
  if (!clock) clock = now_unix_secs;
  if (db_path.find('\0') != std::string::npos) throw sql::SqliteError(SQLITE_CANTOPEN, "path holds a NUL byte");
  {
    const std::int64_t t = clock();
    set_aside_odd_companions(db_path, t < 0 ? 0 : t);
  }
  if (!exists(db_path)) create_private_file(db_path);
  // A FIFO or device in its place would hang the first read, and a link
  // that leads nowhere would have SQLite create a file elsewhere or fail: it
  // is no database, so it is moved aside like a damaged one.
  if (struct stat st {}; ::stat(db_path.c_str(), &st) != 0) {
    if (::lstat(db_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      throw sql::SqliteError(SQLITE_NOTADB, "state.db is a link that leads nowhere");
  } else if (!S_ISREG(st.st_mode)) {
    throw sql::SqliteError(SQLITE_NOTADB, std::string("state.db is ") + kv::fs::kind_of(st.st_mode) + ", not a regular file");
  }
  // A plain file name: a data folder named like "file:x?mode=memory" must not
  // turn into an in-memory database that loses everything at exit.
  auto conn = sql::Connection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  // Before anything takes a lock, so a busy database waits instead of failing.
  conn.set_busy_timeout(kBusyTimeoutMs);
  // Until the file has passed its check, closing must not fold the log into
  // it or delete the log: a damaged database is moved aside as found.
  conn.set_checkpoint_on_close(false);
  conn.exec(
      "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY; "
      "PRAGMA busy_timeout = 3000;");
  quick_check(conn);
  conn.set_checkpoint_on_close(true);
  conn.exec(kSchema);
  if (!clipboard_history_has_column(conn, "content_type")) {
    best_effort([&] { conn.exec("ALTER TABLE clipboard_history ADD COLUMN content_type TEXT NOT NULL DEFAULT 'text'"); });
  }
  if (!clipboard_history_has_column(conn, "image_meta")) {
    best_effort([&] { conn.exec("ALTER TABLE clipboard_history ADD COLUMN image_meta TEXT NOT NULL DEFAULT ''"); });
  }
  conn.exec("INSERT OR REPLACE INTO schema_meta (key, value) VALUES ('schema_version', '4')");
  // Before seeding, so the seed markers of the damaged file are respected.
  std::optional<SalvageReport> salvaged;
  if (salvage_from != nullptr) {
    salvaged = salvage_rows(conn, *salvage_from);
    salvaged->damaged_copy = *salvage_from;
  }
  // What a crash interrupted is settled before anything reads the settings.
  recover_interrupted_import(data_dir, [&conn]() -> std::optional<std::string> {
    auto st = conn.prepare("SELECT value FROM schema_meta WHERE key = ?1");
    st.bind(1, kImportTokenKey);
    if (!st.step()) return std::nullopt;
    return st.text(0);
  });
  fs::remove_stale_temp_files(data_dir);
  // Files kept elsewhere and linked in are written in their own folder: a
  // killed write leaves its temporary file there (a copy of the user's
  // settings). Only those of the linked file's name are touched.
  for (const char* name : {"config.toml", "ignore"}) {
    const std::string path = fs::join(data_dir, name);
    const std::optional<std::string> target = fs::link_destination(path);
    if (!target || *target == path) continue;
    const std::size_t slash = target->rfind('/');
    if (slash == std::string::npos) continue;
    fs::remove_stale_temp_files(slash == 0 ? "/" : target->substr(0, slash), target->substr(slash + 1));
  }
  remove_unnamed_clipboard_images(conn, data_dir);
  std::int64_t now = clock();
  seed(conn, english, now < 0 ? 0 : now);
  // Not beside a settings file a cut-short save moved aside: the start
  // must see it missing and say where the user's settings are.
  if (!exists(fs::join(data_dir, "config.toml")) && !latest_settings_set_aside(data_dir)) {
    best_effort([&] { save_config_to_dir(data_dir, UserConfigFile{}); });
  }
  StateDb db(data_dir, std::move(conn), std::move(clock));
  db.salvaged_ = std::move(salvaged);
  return db;
}

StateDb StateDb::open_existing(const std::string& data_dir, Clock clock) {
  std::string db_path = fs::join(data_dir, "state.db");
  if (db_path.find('\0') != std::string::npos) throw sql::SqliteError(SQLITE_CANTOPEN, "path holds a NUL byte");
  auto conn = sql::Connection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  conn.set_busy_timeout(kBusyTimeoutMs);
  conn.exec("PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY;");
  return StateDb(data_dir, std::move(conn), std::move(clock));
}

}  // namespace kv::storage
