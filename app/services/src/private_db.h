#pragma once
// Other programs' SQLite databases are read only as private copies: the file
// and its -wal and -shm go into a fresh 0700 folder, the copy is opened
// read-only, and the folder goes with this object on every path.
#include <sqlite3.h>

#include <optional>
#include <string>

#include "tessarin/platform/files.h"

namespace tessarin::services::detail {

class PrivateDatabaseCopy {
 public:
  // None when the folder cannot be made, the database cannot be copied or
  // the copy cannot be opened; nothing is left behind then.
  static std::optional<PrivateDatabaseCopy> open(const std::string& path, const std::string& folderPrefix,
                                                 const std::string& tempBase);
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
