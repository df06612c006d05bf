#include "private_db.h"

#include <sys/stat.h>

namespace tessarin::services::detail {

std::optional<PrivateDatabaseCopy> PrivateDatabaseCopy::open(const std::string& path, const std::string& prefix,
                                                             const std::string& tempBase) {
  auto folder = platform::PrivateTempFolder::create(prefix, tempBase);
  if (!folder) return std::nullopt;
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string copy = folder->path() + "/" + (name.empty() ? "db" : name);
  if (!platform::copyRegularFile(path, copy)) return std::nullopt;
  for (const char* suffix : {"-wal", "-shm"}) {
    struct stat st {};
    // A companion that cannot be copied is left out: the copy is then read
    // as of its last checkpoint.
    if (::stat((path + suffix).c_str(), &st) == 0) platform::copyRegularFile(path + suffix, copy + suffix);
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return std::nullopt;
  }
  return PrivateDatabaseCopy(std::move(*folder), db);
}

std::string columnText(sqlite3_stmt* s, int col) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, col))) : std::string();
}

}  // namespace tessarin::services::detail
