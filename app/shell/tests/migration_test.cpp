#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tessarin/base/data_folders.h"
#include "test_support.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
}

// A database in write-ahead mode whose last rows live only in its log.
void makeDatabase(const fs::path& path, const std::string& dir) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  exec(db, "PRAGMA journal_mode=WAL;");
  exec(db,
       "CREATE TABLE clipboard_history(id INTEGER PRIMARY KEY, content TEXT, content_type TEXT);"
       "INSERT INTO clipboard_history(content, content_type) VALUES ('" + dir +
           "/com.kelvane.app/clipboard_images/a.png', 'image');");
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE);");
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  exec(db, "PRAGMA wal_autocheckpoint=0;");
  exec(db,
       "INSERT INTO clipboard_history(content, content_type) VALUES ('" + dir +
           "/com.kelvane.app/clipboard_images/b.png', 'image'), ('notes in /com.kelvane.app/ stay', 'text');");
  sqlite3_close(db);
}

std::vector<std::string> rows(const fs::path& path) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT content FROM clipboard_history ORDER BY id;", -1, &st, nullptr);
  while (st && sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

enum Entry : unsigned {
  Config = 1, Db = 2, Ignore = 4, Images = 8, Index = 16, CorruptDb = 32, BrokenConfig = 64,
};

struct Case {
  const char* name;
  unsigned oldEntries;        // 0 with oldMissing: no old folder at all
  bool oldMissing = false;
  std::vector<std::string> newFiles;  // present in the data folder before the run
  bool result;
  bool marker;
  std::set<std::string> expectNew;    // entries present afterwards
};

}  // namespace

TEST(Migration, FolderCopyTable) {
  const std::vector<Case> cases = {
      {"everything", Config | Db | Ignore | Images | Index, false, {}, true, true,
       {"config.toml", "state.db", "ignore", "clipboard_images", "index"}},
      {"settings already there", Config | Db | Ignore, false, {"config.toml"}, false, false, {"config.toml"}},
      {"database already there", Config | Db | Ignore, false, {"state.db"}, false, false, {"state.db"}},
      {"marker present", Config | Db | Ignore, false, {".migrated_from_kelvane"}, false, false, {}},
      {"some entries missing", Config | Ignore, false, {}, true, true, {"config.toml", "ignore"}},
      {"existing entry kept", Config | Db | Ignore, false, {"ignore"}, true, true,
       {"config.toml", "state.db", "ignore"}},
      {"database copy fails", Config | CorruptDb | Ignore | Images, false, {}, false, false,
       {"ignore", "clipboard_images"}},
      {"settings copy fails", BrokenConfig | Db | Ignore, false, {}, false, false, {"ignore"}},
      {"no old folder", 0, true, {}, false, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tessarin::testing::TempDir base;
    const fs::path oldDir = legacyDataDirectoryURL(base.path()), newDir = appDataDirectoryURL(base.path());
    if (!c.oldMissing) fs::create_directories(oldDir);
    if (c.oldEntries & Config) writeFile(oldDir / "config.toml", "hotkey_key_code = 49\n");
    if (c.oldEntries & BrokenConfig) {
      ASSERT_EQ(::mkfifo((oldDir / "config.toml").c_str(), 0600), 0);
    }
    if (c.oldEntries & Db) makeDatabase(oldDir / "state.db", base.path());
    if (c.oldEntries & CorruptDb) writeFile(oldDir / "state.db", std::string(4096, 'x'));
    if (c.oldEntries & Ignore) writeFile(oldDir / "ignore", "old rules\n");
    if (c.oldEntries & Images) writeFile(oldDir / "clipboard_images" / "a.png", "png");
    if (c.oldEntries & Index) writeFile(oldDir / "index" / "files.idx", "idx");
    for (const auto& f : c.newFiles) writeFile(newDir / f, "new " + f);

    EXPECT_EQ(migrateLegacyDataIfNeeded(base.path(), false, nullptr, 1700000000), c.result);
    EXPECT_TRUE(fs::is_directory(newDir));
    EXPECT_EQ(fs::exists(newDir / ".migrated_from_kelvane"), c.marker || c.newFiles == std::vector<std::string>{".migrated_from_kelvane"});
    std::set<std::string> present;
    for (const auto& e : fs::directory_iterator(newDir)) {
      std::string n = e.path().filename().string();
      if (n != ".migrated_from_kelvane") present.insert(n);
    }
    EXPECT_EQ(present, c.expectNew);  // no staging folder, no raw -wal/-shm left behind
    for (const auto& f : c.newFiles) {
      if (f != ".migrated_from_kelvane") {
        EXPECT_EQ(readFile(newDir / f), "new " + f);  // never overwritten
      }
    }
    if (c.marker) {
      EXPECT_EQ(readFile(newDir / ".migrated_from_kelvane"), "migrated_at=1700000000\n");
    }
    if (c.result && (c.oldEntries & Db)) {
      // One consistent snapshot, with the rows that lived only in the log,
      // and image paths moved into the new folder.
      EXPECT_EQ(rows(newDir / "state.db"),
                (std::vector<std::string>{base.path() + "/com.tessarin.app/clipboard_images/a.png",
                                          base.path() + "/com.tessarin.app/clipboard_images/b.png",
                                          "notes in /com.kelvane.app/ stay"}));
    }
    // The old folder is left as it was.
    if (c.oldEntries & Db) {
      EXPECT_TRUE(fs::exists(oldDir / "state.db-wal"));
    }
  }
}

TEST(Migration, FailedCopyIsTriedAgainAndMarkerStopsLaterCopies) {
  tessarin::testing::TempDir base;
  const fs::path oldDir = legacyDataDirectoryURL(base.path()), newDir = appDataDirectoryURL(base.path());
  writeFile(oldDir / "config.toml", "x = 1\n");
  writeFile(oldDir / "state.db", std::string(4096, 'x'));
  EXPECT_FALSE(migrateLegacyDataIfNeeded(base.path(), false));
  EXPECT_FALSE(fs::exists(newDir / "config.toml"));  // not placed without the database
  fs::remove(oldDir / "state.db");
  makeDatabase(oldDir / "state.db", base.path());
  EXPECT_TRUE(migrateLegacyDataIfNeeded(base.path(), false));
  EXPECT_TRUE(fs::exists(newDir / "state.db"));
  EXPECT_TRUE(fs::exists(newDir / ".migrated_from_kelvane"));
  // The user empties the data folder: the marker keeps the old data out.
  fs::remove(newDir / "state.db");
  fs::remove(newDir / "config.toml");
  EXPECT_FALSE(migrateLegacyDataIfNeeded(base.path(), false));
  EXPECT_FALSE(fs::exists(newDir / "state.db"));
}

TEST(Migration, UserDefaultsCarryOverTable) {
  struct Case {
    const char* name;
    std::map<QString, QVariant> legacy;
    std::map<QString, QVariant> standard;
    bool legacyOpens;
    bool copyDefaults;
    std::map<QString, QVariant> expectNewKeys;
  };
  const QString pos = "com.tessarin.savedTopLeftByScreen", dock = "com.tessarin.windowTabUseDock";
  const QString oldPos = "com.kelvane.savedTopLeftByScreen", oldDock = "com.kelvane.windowTabUseDock";
  const std::vector<Case> cases = {
      {"both from old domain", {{oldPos, "1:10,20"}, {oldDock, false}}, {}, true, true,
       {{pos, "1:10,20"}, {dock, false}}},
      {"new key kept", {{oldPos, "1:10,20"}, {oldDock, false}}, {{pos, "2:5,5"}}, true, true,
       {{pos, "2:5,5"}, {dock, false}}},
      {"old key in own defaults", {}, {{oldDock, false}}, true, true, {{dock, false}}},
      {"old domain cannot be opened", {}, {{oldDock, false}}, false, true, {}},
      {"switched off", {{oldPos, "1:10,20"}}, {}, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tessarin::testing::TempDir base;
    platform::MemorySettingsStore standard;
    for (const auto& [k, v] : c.standard) standard.setValue(k, v);
    MigrationDefaults d;
    d.standard = &standard;
    d.openLegacy = [&c]() -> std::unique_ptr<platform::SettingsStore> {
      if (!c.legacyOpens) return nullptr;
      auto s = std::make_unique<platform::MemorySettingsStore>();
      for (const auto& [k, v] : c.legacy) s->setValue(k, v);
      return s;
    };
    migrateLegacyDataIfNeeded(base.path(), c.copyDefaults, &d);
    for (const QString& key : {pos, dock}) {
      auto it = c.expectNewKeys.find(key);
      if (it == c.expectNewKeys.end()) {
        EXPECT_FALSE(standard.contains(key)) << key.toStdString();
      } else {
        EXPECT_EQ(standard.value(key), it->second) << key.toStdString();
      }
    }
  }
}

// The production domains: an older domain that was never written is an empty
// one, so older keys kept in our own defaults still move to the new keys.
TEST(Migration, SystemDefaultsDomainsCarryOverTable) {
  struct Case {
    const char* name;
    bool olderDomainFile;
    bool expectDock;
  };
  const Case cases[] = {
      {"no older domain file", false, false},
      {"older domain file wins", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tessarin::testing::TempDir base;
    kv::test_support::ScopedEnv config("XDG_CONFIG_HOME", (base.path() + "/config").c_str());
    if (c.olderDomainFile) {
      auto older = platform::openSettingsStore(
          platform::defaultsFilePath(QString::fromStdString(base.path() + "/config"), kLegacyDataFolderName));
      older->setValue("com.kelvane.windowTabUseDock", true);
      ASSERT_TRUE(older->sync());
    }
    platform::MemorySettingsStore standard;
    standard.setValue("com.kelvane.windowTabUseDock", false);
    const MigrationDefaults d = systemMigrationDefaults(&standard);
    migrateLegacyDataIfNeeded(base.path(), true, &d);
    ASSERT_TRUE(standard.contains("com.tessarin.windowTabUseDock"));
    EXPECT_EQ(standard.value("com.tessarin.windowTabUseDock").toBool(), c.expectDock);
  }
}

TEST(Migration, RewriteOnlyTouchesImageRowsAndBindsFragments) {
  tessarin::testing::TempDir base;
  const fs::path db = fs::path(base.path()) / "state.db";
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
  exec(h,
       "CREATE TABLE clipboard_history(id INTEGER PRIMARY KEY, content TEXT, content_type TEXT);"
       "INSERT INTO clipboard_history(content, content_type) VALUES"
       " ('/x/it''s/a.png', 'image'), ('/x/it''s/b.txt', 'text'), ('/y/a.png', 'image');");
  sqlite3_close(h);
  rewriteClipboardImagePaths(db.string(), "/it's/", "/new'; DROP TABLE clipboard_history;--/");
  EXPECT_EQ(rows(db), (std::vector<std::string>{"/x/new'; DROP TABLE clipboard_history;--/a.png", "/x/it's/b.txt",
                                                "/y/a.png"}));
  rewriteClipboardImagePaths((fs::path(base.path()) / "missing.db").string(), "a", "b");
  EXPECT_FALSE(fs::exists(fs::path(base.path()) / "missing.db"));  // never created
}

TEST(DataFolders, LocationsFollowBaseOrDataHome) {
  EXPECT_EQ(appDataDirectoryURL(std::string("/b")), "/b/com.tessarin.app");
  EXPECT_EQ(legacyDataDirectoryURL(std::string("/b")), "/b/com.kelvane.app");
  tessarin::testing::TempDir home;
  const char* saved = std::getenv("XDG_DATA_HOME");
  std::string savedValue = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  EXPECT_EQ(appDataDirectoryURL(), home.path() + "/data/com.tessarin.app");
  if (saved) ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}
