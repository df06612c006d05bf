#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include "kv/error.h"
#include "kv/storage/ignore_file.h"
#include "kv/storage/state_db.h"
#include "test_support.h"

using namespace kv::storage;
using namespace kv::storage::testing;

namespace {


class OpenTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path().c_str()};
  std::string dir = tmp / "data";
  std::string db_path = dir + "/state.db";

  static StateDb::Clock fixed(std::int64_t t) {
    return [t] { return t; };
  }
  StateDb open(bool english) { return StateDb::open_with_locale(dir, english, fixed(kT)); }

  static std::vector<std::string> column(StateDb& db, const char* sql) {
    std::vector<std::string> out;
    auto st = db.connection().prepare(sql);
    while (st.step()) out.push_back(st.text(0).value_or("<not text>"));
    return out;
  }
  static std::int64_t count(StateDb& db, const char* sql) {
    auto st = db.connection().prepare(sql);
    st.step();
    return st.integer(0).value_or(-1);
  }
};

}  // namespace

TEST_F(OpenTest, FreshFolderGetsSchemaSeedsAndSettingsInEitherLanguage) {
  struct Case {
    bool english;
    std::vector<std::string> triggers;  // in insertion order
    const char* date_title;
    const char* meeting_start;
    const char* crates_name;
  };
  const Case cases[] = {
      {true, {"g", "gh", "so", "hn", "yt", "wiki", "mdn", "crates", "npm", "r"}, "Insert Current Date (YYYY-MM-DD)",
       "## Meeting Notes ({date})\n- Attendees:", "crates.io (Rust)"},
      {false, {"g", "gh", "zh", "bd", "bili", "yt", "wiki", "mdn", "crates", "npm"}, "插入当前日期 (YYYY-MM-DD)",
       "## 会议纪要 ({date})\n- 参会人：", "crates.io (Rust)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english ? "english" : "chinese");
    std::filesystem::remove_all(dir);
    auto db = open(c.english);
    EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' "
                         "ORDER BY name"),
              (std::vector<std::string>{"apps_cache", "clipboard_history", "currency_rates", "frecency_items",
                                        "query_bindings", "schema_meta", "user_aliases", "user_bangs",
                                        "user_snippets"}));
    EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"),
              (std::vector<std::string>{"idx_bindings_query", "idx_clip_order"}));
    EXPECT_EQ(column(db, "SELECT key || '=' || value FROM schema_meta ORDER BY key"),
              (std::vector<std::string>{"schema_version=4", "v11_bangs_seeded=1", "v11_snippets_seeded=1"}));
    EXPECT_EQ(column(db, "SELECT trigger FROM user_bangs ORDER BY rowid"), c.triggers);
    EXPECT_EQ(column(db, "SELECT name FROM user_bangs WHERE trigger = 'crates'"),
              std::vector<std::string>{c.crates_name});
    EXPECT_EQ(count(db, "SELECT count(*) FROM user_bangs WHERE url_template NOT LIKE 'https://%{query}%'"), 0);
    EXPECT_EQ(column(db, "SELECT id FROM user_snippets ORDER BY rowid"),
              (std::vector<std::string>{"snip:date", "snip:now", "snip:uuid", "snip:shrug", "snip:meeting",
                                        "snip:pr"}));
    EXPECT_EQ(column(db, "SELECT title FROM user_snippets WHERE id = 'snip:date'"),
              std::vector<std::string>{c.date_title});
    EXPECT_TRUE(column(db, "SELECT content FROM user_snippets WHERE id = 'snip:meeting'")[0].starts_with(
        c.meeting_start));
    EXPECT_EQ(column(db, "SELECT content FROM user_snippets WHERE id = 'snip:shrug'")[0].size(), 13u);
    EXPECT_EQ(count(db, "SELECT count(*) FROM user_snippets WHERE updated_at = 1700000000"), 6);
    EXPECT_EQ(count(db, "SELECT count(*) FROM currency_rates WHERE updated_at = 0"), 26);
    EXPECT_EQ(column(db, "SELECT code FROM currency_rates ORDER BY rowid LIMIT 3"),
              (std::vector<std::string>{"USD", "CNY", "EUR"}));
    EXPECT_EQ(column(db, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(slurp(dir + "/config.toml"), UserConfigFile{}.to_toml());
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(db_path), 0600u);
    EXPECT_EQ(mode_of(dir + "/config.toml"), 0600u);
  }
}

TEST_F(OpenTest, ReopeningKeepsWhatTheUserAndTheFirstSeedingLeft) {
  {
    auto db = open(true);
    db.connection().exec("DELETE FROM user_snippets WHERE id = 'snip:uuid'");
    db.connection().exec("UPDATE user_snippets SET content = 'mine' WHERE id = 'snip:date'");
    db.connection().exec("DELETE FROM currency_rates WHERE code = 'JPY'");
    db.connection().exec("UPDATE currency_rates SET rate_per_usd = 7.5, updated_at = 99 WHERE code = 'CNY'");
    write_file(dir + "/config.toml", "panel_width = 1\n");
  }
  {
    auto db = open(false);  // the other language
    EXPECT_EQ(column(db, "SELECT title FROM user_snippets WHERE id = 'snip:date'"),
              std::vector<std::string>{"Insert Current Date (YYYY-MM-DD)"});
    EXPECT_EQ(count(db, "SELECT count(*) FROM user_bangs WHERE trigger IN ('zh', 'bd', 'bili')"), 0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM user_snippets WHERE id = 'snip:uuid'"), 0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM currency_rates WHERE code = 'JPY' AND rate_per_usd = 154.0 "
                        "AND updated_at = 0"),
              1);
    EXPECT_EQ(count(db, "SELECT updated_at FROM currency_rates WHERE code = 'CNY'"), 99);
    EXPECT_EQ(slurp(dir + "/config.toml"), "panel_width = 1\n");  // an existing file is never touched
    db.connection().exec("DELETE FROM schema_meta WHERE key = 'v11_snippets_seeded'");
  }
  auto db = open(true);
  // Without its flag row the seeding runs again, filling gaps only.
  EXPECT_EQ(count(db, "SELECT count(*) FROM user_snippets WHERE id = 'snip:uuid'"), 1);
  EXPECT_EQ(column(db, "SELECT content FROM user_snippets WHERE id = 'snip:date'"), std::vector<std::string>{"mine"});
}

TEST_F(OpenTest, RandomBytesAreQuarantinedWithTheirCompanions) {
  kv::fs::create_dirs(dir);
  std::mt19937 rng(7);
  std::string junk(8192, '\0');
  for (char& ch : junk) ch = static_cast<char>(rng());
  write_file(db_path, junk);
  write_file(db_path + "-wal", "wal bytes");
  write_file(db_path + "-shm", "shm bytes");

  ::testing::internal::CaptureStderr();
  auto db = open(true);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[Tessarin] SQLite open/verify failed (Storage error: ")) << err;
  EXPECT_TRUE(err.ends_with("); quarantining corrupt state.db and rebuilding.\n"
                           "[Tessarin] Recovered from the damaged state.db: nothing.\n"))
      << err;

  const std::string q = db_path + ".corrupt." + std::to_string(kT);
  EXPECT_TRUE(slurp(q) == junk);
  EXPECT_EQ(slurp(q + "-wal"), "wal bytes");
  EXPECT_TRUE(exists(q + "-shm"));  // SQLite's shared-memory index: moved, its bytes are SQLite's own
  EXPECT_EQ(count(db, "SELECT count(*) FROM user_bangs"), 10);
  EXPECT_EQ(count(db, "SELECT count(*) FROM currency_rates"), 26);
}

TEST_F(OpenTest, DamagedPagesFailTheQuickCheckAndAreQuarantined) {
  { open(true); }
  {
    // Fold the log into the file, then overwrite everything after the header page.
    auto c = sql::Connection::open(db_path, SQLITE_OPEN_READWRITE);
    c.exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;");
  }
  std::string bytes = slurp(db_path);
  ASSERT_GT(bytes.size(), 8192u);
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x5A);
  write_file(db_path, bytes);

  ::testing::internal::CaptureStderr();
  auto db = open(true);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("quarantining corrupt state.db"), std::string::npos);
  EXPECT_TRUE(exists(db_path + ".corrupt." + std::to_string(kT)));
  EXPECT_EQ(count(db, "SELECT count(*) FROM currency_rates"), 26);
}

// A database that fails its check is moved aside, but what still reads of
// it is copied into the new one and reported, not silently lost.
TEST_F(OpenTest, RowsThatStillReadAreSalvagedFromADamagedDatabase) {
  {
    StateDb db = open(true);
    db.connection().exec("DELETE FROM user_snippets WHERE id = 'snip:uuid'");
    for (int i = 0; i < 40; ++i) db.set_alias("a" + std::to_string(i), "app:" + std::to_string(i));
    db.connection().exec(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
        "INSERT INTO clipboard_history (content, content_hash, source_app, created_at) "
        "SELECT 'clip ' || i || ' ' || printf('%.300c', 'x'), 'h' || i, 'src', 1700000000 + i FROM n");
    db.connection().exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;");
  }
  std::string bytes = slurp(db_path);
  const std::size_t page = 4096, at = (bytes.size() * 6 / 10) / page * page;
  for (std::size_t i = at; i < at + page; ++i) bytes[i] = static_cast<char>(0x5A);
  write_file(db_path, bytes);

  ::testing::internal::CaptureStderr();
  StateDb db = open(true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("quarantining corrupt state.db"), std::string::npos) << err;
  ASSERT_TRUE(db.salvaged().has_value());
  const SalvageReport& r = *db.salvaged();
  EXPECT_NE(err.find(r.line()), std::string::npos) << err;
  EXPECT_GT(r.read_faults, 0u);

  std::map<std::string, std::uint64_t> rows(r.rows.begin(), r.rows.end());
  EXPECT_EQ(rows["user_aliases"], 40u);
  EXPECT_EQ(rows["clipboard_history"], static_cast<std::uint64_t>(count(db, "SELECT count(*) FROM clipboard_history")));
  EXPECT_GT(rows["clipboard_history"], 2900u);
  EXPECT_LT(rows["clipboard_history"], 3000u);
  EXPECT_EQ(db.list_aliases().size(), 40u);
  // Ids survive, and so does the user's choice to drop a seeded snippet.
  EXPECT_EQ(count(db, "SELECT count(*) FROM clipboard_history WHERE id = 3000 AND content LIKE 'clip 2999 %'"), 1);
  EXPECT_EQ(count(db, "SELECT count(*) FROM user_snippets WHERE id = 'snip:uuid'"), 0);
  EXPECT_EQ(column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(exists(db_path + ".corrupt." + std::to_string(kT)));
}

// FIFOs in place of the data folder's files would wait for a writer forever.
TEST_F(OpenTest, FifosInPlaceOfTheFilesAreTreatedAsDamagedNotWaitedOn) {
  kv::fs::create_dirs(dir);
  for (const char* name : {"state.db", "config.toml", "ignore"})
    ASSERT_EQ(::mkfifo((dir + "/" + name).c_str(), 0600), 0) << name;

  ::testing::internal::CaptureStderr();
  StateDb db = open(true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("state.db is a FIFO, not a regular file; moving it aside"), std::string::npos) << err;
  ASSERT_TRUE(db.salvaged().has_value());
  EXPECT_TRUE(db.salvaged()->rows.empty());
  EXPECT_EQ(count(db, "SELECT count(*) FROM user_bangs"), 10);
  EXPECT_TRUE(exists(db_path + ".corrupt." + std::to_string(kT)));

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(db.load_config().to_toml(), UserConfigFile{}.to_toml());
  const std::string config_err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(config_err.find("config.toml is not a regular file"), std::string::npos) << config_err;
  EXPECT_EQ(StateDb::load_ignore_from_dir(dir, true), default_ignore_template(true));
}

// A folder, FIFO or link where SQLite keeps its log or shared memory, or a
// link that leads nowhere as the database: the open used to fail blaming
// permissions. The stranger is moved aside and named; a sound database
// beside it keeps its rows.
TEST_F(OpenTest, StrangersInPlaceOfTheDatabaseFilesAreSetAsideAndNamed) {
  struct Thing {
    const char* said;
    void (*make)(const std::string& path, const std::string& scratch);
    bool (*is)(mode_t);
  };
  const Thing fifo{"is a FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                   [](mode_t m) { return S_ISFIFO(m); }};
  const Thing folder{"is a folder",
                     [](const std::string& p, const std::string&) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
                     [](mode_t m) { return S_ISDIR(m); }};
  const Thing dangling{"is a link",
                       [](const std::string& p, const std::string&) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); },
                       [](mode_t m) { return S_ISLNK(m); }};
  const Thing link{"is a link",
                   [](const std::string& p, const std::string& scratch) {
                     const std::string target = scratch + "/elsewhere";
                     ::close(::open(target.c_str(), O_WRONLY | O_CREAT, 0600));
                     ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0);
                   },
                   [](mode_t m) { return S_ISLNK(m); }};
  struct Case {
    const char* suffix;
    const Thing* thing;
  };
  const Case cases[] = {{"-shm", &fifo}, {"-shm", &folder}, {"-shm", &dangling}, {"-shm", &link},
                        {"-wal", &folder}, {"-wal", &dangling}, {"-wal", &fifo}};
  // Opens the database: what stderr said, and why the open failed if it did.
  auto openSaying = [&](std::string& failure, std::string& err) {
    ::testing::internal::CaptureStderr();
    std::optional<StateDb> db;
    try {
      db.emplace(open(true));
    } catch (const std::exception& e) {
      failure = e.what();
    }
    err = ::testing::internal::GetCapturedStderr();
    return db;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("state.db") + c.suffix + " " + c.thing->said);
    TempDir scratch;
    std::filesystem::remove_all(dir);
    {
      StateDb db = open(true);
      db.connection().exec("INSERT OR REPLACE INTO schema_meta (key, value) VALUES ('marker', 'kept')");
    }
    const std::string place = db_path + c.suffix;
    ASSERT_FALSE(exists(place));  // a clean close removes SQLite's own
    c.thing->make(place, scratch.path());

    std::string failure, err;
    std::optional<StateDb> db = openSaying(failure, err);
    ASSERT_TRUE(db.has_value()) << failure;
    EXPECT_EQ(column(*db, "SELECT value FROM schema_meta WHERE key = 'marker'"), std::vector<std::string>{"kept"});
    EXPECT_FALSE(db->salvaged().has_value()) << "a sound database was set aside";
    EXPECT_NE(err.find(std::string("state.db") + c.suffix + " " + c.thing->said), std::string::npos) << err;
    struct stat st {};
    ASSERT_EQ(::lstat((place + ".set-aside." + std::to_string(kT)).c_str(), &st), 0);
    EXPECT_TRUE(c.thing->is(st.st_mode));
  }

  // The database itself as a link that leads nowhere: no database, moved
  // aside as a damaged one and started afresh.
  std::filesystem::remove_all(dir);
  kv::fs::create_dirs(dir);
  ASSERT_EQ(::symlink("nowhere", db_path.c_str()), 0);
  std::string failure, err;
  std::optional<StateDb> db = openSaying(failure, err);
  ASSERT_TRUE(db.has_value()) << failure;
  EXPECT_NE(err.find("state.db is a link that leads nowhere"), std::string::npos) << err;
  EXPECT_EQ(count(*db, "SELECT count(*) FROM user_bangs"), 10);
  struct stat st {};
  ASSERT_EQ(::lstat((db_path + ".corrupt." + std::to_string(kT)).c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(std::filesystem::exists(dir + "/nowhere"));
}

// What stood at state.db instead of a database is moved aside and named for
// what it is, in the log and for the next start's note; only damage is
// called damage, and only a damaged file has rows to recover.
TEST_F(OpenTest, WhatStoodInPlaceOfTheDatabaseIsNamedForWhatItIs) {
  struct Case {
    const char* cause;
    void (*make)(const std::string& path);
    const char* said;
  };
  const Case cases[] = {
      {kSetAsideDanglingLink, [](const std::string& p) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); },
       "[Tessarin] state.db is a link that leads nowhere; moving it aside and starting a new database.\n"},
      {kSetAsideFolder, [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); },
       "[Tessarin] state.db is a folder, not a regular file; moving it aside and starting a new database.\n"},
      {kSetAsideDamaged, [](const std::string& p) { write_file(p, std::string(8192, 'x')); },
       "; quarantining corrupt state.db and rebuilding.\n[Tessarin] Recovered from the damaged state.db: nothing.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    std::filesystem::remove_all(dir);
    kv::fs::create_dirs(dir);
    c.make(db_path);
    ::testing::internal::CaptureStderr();
    StateDb db = open(true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db.salvaged().has_value());
    EXPECT_EQ(db.salvaged()->cause, c.cause);
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(err.find("Recovered from") != std::string::npos, c.cause == std::string(kSetAsideDamaged)) << err;
    EXPECT_TRUE(exists(db_path + ".corrupt." + std::to_string(kT)));
  }
}

// A damaged root page cuts a whole table off its rows, which still sit
// intact on the leaf pages: they are read from there, at the page size the
// header gives (1 standing for 65536).
TEST_F(OpenTest, TablesWhoseRootPageIsDamagedAreRecoveredFromTheirLeaves) {
  struct Case {
    std::size_t page;
    int snippets, clips, long_text;  // enough for interior roots and an overflow chain at that size
  };
  for (const Case c : {Case{4096, 60, 290, 20000}, Case{65536, 400, 290, 200000}}) {
    SCOPED_TRACE(c.page);
    dir = tmp / ("data-" + std::to_string(c.page));
    db_path = dir + "/state.db";
    std::map<std::string, std::uint32_t> roots;
    std::int64_t snippets = 0;
    {
      StateDb db = open(true);
      const std::string n = "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ";
      db.connection().exec((n + std::to_string(c.snippets - 1) +
                            ") "
                            "INSERT INTO user_snippets (id, keyword, title, content, updated_at) "
                            "SELECT 'snip:u' || i, 'kw' || i, 'Title ' || i, 'body ' || i || ' ' || printf('%.250c', "
                            "'y'), 1700000000 + i "
                            "FROM n")
                               .c_str());
      db.connection().exec((n + std::to_string(c.clips - 1) +
                            ") "
                            "INSERT INTO clipboard_history (content, content_hash, source_app, created_at) "
                            "SELECT 'clip ' || i || ' ' || printf('%.300c', 'x'), 'h' || i, 'src', 1700000000 + i FROM n")
                               .c_str());
      // One text long enough to spill onto overflow pages.
      db.connection().exec(("INSERT INTO clipboard_history (content, content_hash, source_app, created_at) "
                            "VALUES ('long ' || printf('%." +
                            std::to_string(c.long_text) + "c', 'z'), 'hlong', 'src', 1700009999)")
                               .c_str());
      snippets = count(db, "SELECT count(*) FROM user_snippets");
      db.connection().exec("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;");
      if (c.page != 4096) db.connection().exec(("PRAGMA page_size = " + std::to_string(c.page) + "; VACUUM;").c_str());
      ASSERT_EQ(count(db, "PRAGMA page_size"), static_cast<std::int64_t>(c.page));
      auto st = db.connection().prepare("SELECT name, rootpage FROM sqlite_schema WHERE type = 'table'");
      while (st.step()) roots[*st.text(0)] = static_cast<std::uint32_t>(*st.integer(1));
    }
    std::string bytes = slurp(db_path);
    for (const char* table : {"user_snippets", "clipboard_history"}) {
      const std::size_t at = (roots.at(table) - 1) * c.page;
      ASSERT_LT(at + c.page, bytes.size());
      ASSERT_EQ(bytes[at], 0x05) << table << ": the root must be an interior page for this test";
      for (std::size_t i = at; i < at + c.page; ++i) bytes[i] = static_cast<char>(0x5A);
    }
    write_file(db_path, bytes);

    ::testing::internal::CaptureStderr();
    StateDb db = open(true);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db.salvaged().has_value());
    std::map<std::string, std::uint64_t> rows(db.salvaged()->rows.begin(), db.salvaged()->rows.end());
    EXPECT_EQ(rows["clipboard_history"], static_cast<std::uint64_t>(c.clips + 1));
    EXPECT_EQ(rows["user_snippets"], static_cast<std::uint64_t>(snippets));
    EXPECT_EQ(count(db, "SELECT count(*) FROM clipboard_history"), c.clips + 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM user_snippets"), snippets);
    EXPECT_EQ(count(db, "SELECT count(*) FROM clipboard_history WHERE id = 150 AND content LIKE 'clip 149 %' "
                        "AND content_hash = 'h149' AND created_at = 1700000149 AND content_type = 'text'"),
              1);
    EXPECT_EQ(count(db, "SELECT length(content) FROM clipboard_history WHERE content_hash = 'hlong'"), c.long_text + 5);
    EXPECT_EQ(count(db, "SELECT count(*) FROM user_snippets WHERE id = 'snip:u42' AND keyword = 'kw42'"), 1);
    // The tables that were not damaged came through their trees, once.
    EXPECT_EQ(count(db, "SELECT count(*) FROM user_bangs"), 10);
    EXPECT_EQ(column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
}

// A capture killed between writing its picture and its history row, or
// rows lost with a damaged database, leave pictures no row names.
TEST_F(OpenTest, PicturesNoHistoryRowNamesAreRemovedAtStart) {
  const std::string images = dir + "/clipboard_images";
  const std::string kept = images + "/clip_00112233aabbccdd.png";
  {
    StateDb db = open(true);
    auto st = db.connection().prepare(
        "INSERT INTO clipboard_history (content, content_hash, content_type, image_meta, source_app, created_at) "
        "VALUES (?1, 'img', 'image', '1x1', 'src', 1700000000)");
    st.bind(1, kept);
    st.run();
  }
  kv::fs::create_dirs(images);
  write_file(kept, "png");
  write_file(images + "/clip_ffeeddccbbaa9988.png", "unnamed");
  write_file(images + "/notes.txt", "not ours");
  ASSERT_EQ(::symlink(kept.c_str(), (images + "/clip_0000000000000001.png").c_str()), 0);
  StateDb db = open(true);
  EXPECT_EQ(entries(images), (std::set<std::string>{"clip_00112233aabbccdd.png", "clip_0000000000000001.png",
                                                    "notes.txt"}));
}

TEST_F(OpenTest, LockedDatabaseIsAStorageErrorAndStaysInPlace) {
  { open(true); }
  auto other = sql::Connection::open(db_path, SQLITE_OPEN_READWRITE);
  other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO schema_meta VALUES ('x', 'y');");
  try {
    open(true);  // waits out the busy timeout once
    FAIL() << "expected a storage error";
  } catch (const kv::EngineError& e) {
    EXPECT_EQ(e.kind, kv::EngineError::Kind::Storage);
    EXPECT_NE(e.text.find("locked"), std::string::npos) << e.text;
  }
  for (const auto& name : entries(dir)) EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
  EXPECT_TRUE(exists(db_path));
  other.exec("COMMIT");
}

TEST_F(OpenTest, FolderThatCannotBeCreatedFailsWithoutTouchingAnything) {
  write_file(tmp / "file", "x");
  EXPECT_THROW(StateDb::open_with_locale(tmp / "file/data", true), kv::EngineError);
  EXPECT_EQ(slurp(tmp / "file"), "x");
}

TEST_F(OpenTest, OldClipboardTableGainsItsColumns) {
  kv::fs::create_dirs(dir);
  {
    auto c = sql::Connection::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    c.exec(
        "CREATE TABLE clipboard_history (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, "
        "content_hash TEXT NOT NULL UNIQUE, source_app TEXT NOT NULL, created_at INTEGER NOT NULL, "
        "pinned INTEGER NOT NULL DEFAULT 0);"
        "INSERT INTO clipboard_history (content, content_hash, source_app, created_at) VALUES ('old', 'h', 'S', 5);");
  }
  auto db = open(true);
  EXPECT_TRUE(clipboard_history_has_column(db.connection(), "content_type"));
  EXPECT_TRUE(clipboard_history_has_column(db.connection(), "image_meta"));
  EXPECT_FALSE(clipboard_history_has_column(db.connection(), "Content_Type"));
  EXPECT_EQ(column(db, "SELECT content_type || '|' || image_meta || '|' || content FROM clipboard_history"),
            std::vector<std::string>{"text||old"});
}

TEST_F(OpenTest, SecondConnectionOpensTheDatabaseAsItIs) {
  EXPECT_THROW(StateDb::open_existing(dir), kv::EngineError);
  EXPECT_FALSE(exists(dir));
  {
    auto db = open(true);
    db.connection().exec("DELETE FROM currency_rates WHERE code = 'USD'");
  }
  std::filesystem::remove(dir + "/config.toml");
  auto second = StateDb::open_existing(dir);
  EXPECT_EQ(count(second, "SELECT count(*) FROM currency_rates"), 25);
  EXPECT_FALSE(exists(dir + "/config.toml"));

  write_file(db_path, "not a database at all, just text that is long enough to be a header......");
  EXPECT_THROW(StateDb::open_existing(dir).connection().exec("SELECT count(*) FROM user_bangs"), kv::EngineError);
  for (const auto& name : entries(dir)) EXPECT_EQ(name.find("corrupt"), std::string::npos) << name;
}

// Temporary files of writes a crash cut short are removed at open, but only
// those whose writer is gone.
TEST_F(OpenTest, LeftoverTemporaryFilesOfDeadWritersAreRemoved) {
  { StateDb first = open(true); }
  const pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string d = std::to_string(dead), live = std::to_string(::getppid());
  const std::vector<std::string> removed = {".config.toml.tmp." + d + ".1700000000123456789",
                                            ".ignore.tmp." + d + ".42.7"};
  const std::vector<std::string> kept = {".config.toml.tmp." + live + ".1",  // its writer runs
                                         ".config.toml.tmp." + d,            // not the whole form
                                         "config.toml.tmp." + d + ".1",      // not hidden
                                         ".notes.tmp.x.1"};
  for (const auto& n : removed) write_file(dir + "/" + n, "x");
  for (const auto& n : kept) write_file(dir + "/" + n, "x");
  kv::fs::create_dirs(dir + "/.folder.tmp." + d + ".5");  // not a file of ours
  { StateDb again = open(true); }
  for (const auto& n : removed) EXPECT_FALSE(exists(dir + "/" + n)) << n;
  for (const auto& n : kept) EXPECT_TRUE(exists(dir + "/" + n)) << n;
  EXPECT_TRUE(exists(dir + "/.folder.tmp." + d + ".5"));
}

// SQLite reads "file:" names as URIs unless told otherwise: a data folder
// named like one must still hold a database file that survives the process.
TEST_F(OpenTest, AFolderNamedLikeAUriStillHoldsAFile) {
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  const std::string uri_like = "file:x?mode=memory&a=";
  {
    StateDb db = StateDb::open_with_locale(uri_like, true, fixed(kT));
    db.set_alias("kept", "app:x");
  }
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(exists(tmp / (uri_like + "/state.db")));
  StateDb back = StateDb::open_with_locale(tmp / uri_like, true, fixed(kT));
  EXPECT_EQ(back.list_aliases(), (std::vector<kv::UserAliasRecord>{{"kept", "app:x"}}));
}

TEST(BangTemplate, Validity) {
  struct Case {
    const char* tmpl;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.com/?q={query}", true},
      {"HTTPS://example.com/?q={query}", true},
      {"  http://e.com/{query}  ", true},
      {"\u3000http://e.com/{query}\u00A0", true},
      {"ftp://example.com/{query}", false},
      {"https://example.com/", false},
      {"https://example.com/{Query}", false},
      {"https://exa\tmple.com/{query}", false},
      {"https://example.com/\u0085{query}", false},
      {"https://example.com/\x7f{query}", false},
      {"http:/{query}", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_bang_url_template(c.tmpl), c.ok) << c.tmpl;
}
