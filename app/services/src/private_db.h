#pragma once
// Other programs' SQLite databases are read only as private copies: the file
// and its -wal and -shm go into a fresh folder inside our own 0700 folder
// for such copies (under the cache folder, never the shared temporary one),
// the copy is opened read-only, and the folder goes with this object on
// every path. A database too large to copy is not read.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "tessarin/platform/files.h"
#include "tessarin/platform/paths.h"

namespace tessarin::services::detail {

// Databases (with their write-ahead log) beyond this are not copied.
inline constexpr std::int64_t kMaxDatabaseCopyBytes = 256ll << 20;

// Our folder for the copies when none is given: <cache>/tessarin/database-copies.
std::string defaultCopiesFolder();

class PrivateDatabaseCopy {
 public:
  // None when the folder cannot be made, the database is too large or cannot
  // be copied, or the copy cannot be opened; nothing is left behind then.
  static std::optional<PrivateDatabaseCopy> open(const std::string& path, const std::string& folderPrefix,
                                                 const std::string& copiesFolder);
  PrivateDatabaseCopy(PrivateDatabaseCopy&& o) noexcept : folder_(std::move(o.folder_)), db_(o.db_) { o.db_ = nullptr; }
  PrivateDatabaseCopy& operator=(PrivateDatabaseCopy&&) = delete;
  PrivateDatabaseCopy(const PrivateDatabaseCopy&) = delete;
  ~PrivateDatabaseCopy() { sqlite3_close(db_); }  // before the folder goes
  sqlite3* db() const { return db_; }

 private:
  PrivateDatabaseCopy(platform::PrivateTempFolder folder, sqlite3* db) : folder_(std::move(folder)), db_(db) {}
  platform::PrivateTempFolder folder_;
  sqlite3* db_;
};

// Removes the copy folders with this prefix that a killed run left behind,
// and those earlier versions left in `earlierFolder` (the shared temporary
// folder they used; empty: none is looked at): only folders of this user
// named by the prefix and mkdtemp's six letters, older than this process,
// whose resolved path stays inside that folder.
void removeStaleCopies(const std::string& folderPrefix, const std::string& copiesFolder,
                       const std::string& earlierFolder = {});

// <cache>/tessarin/database-copies for these folders.
std::string copiesFolderFor(const platform::DesktopPaths& paths);

// Size and modification time of a database and of its write-ahead log.
struct DatabaseStamp {
  std::int64_t size = -1, modified = -1, walSize = -1, walModified = -1;
  bool operator==(const DatabaseStamp&) const = default;
};
std::optional<DatabaseStamp> databaseStamp(const std::string& path);

// What was read from each database, kept until the database changes: a
// database is copied again only when its stamp differs from the last read.
template <class T>
class DatabaseReadCache {
 public:
  // `read` runs on a fresh private copy when `path` changed since it was
  // last read (or was never read); none when there is nothing to read.
  std::optional<T> get(const std::string& path, const std::string& folderPrefix, const std::string& copiesFolder,
                       const std::function<std::optional<T>(sqlite3*)>& read) {
    const auto stamp = databaseStamp(path);
    if (!stamp) return std::nullopt;
    {
      std::lock_guard lock(mutex_);
      if (auto it = byPath_.find(path); it != byPath_.end() && it->second.first == *stamp) return it->second.second;
    }
    std::optional<T> value;
    if (auto copy = PrivateDatabaseCopy::open(path, folderPrefix, copiesFolder)) value = read(copy->db());
    std::lock_guard lock(mutex_);
    if (value)
      byPath_.insert_or_assign(path, std::make_pair(*stamp, *value));
    else
      byPath_.erase(path);
    return value;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<DatabaseStamp, T>> byPath_;
};

struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement() = default;
  Statement(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(s); }
  bool prepare(sqlite3* db, const char* sql) { return sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK; }
};

// A text column; empty for NULL.
std::string columnText(sqlite3_stmt* s, int col);

}  // namespace tessarin::services::detail
