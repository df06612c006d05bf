#include "private_db.h"

#include <sys/stat.h>

#include <filesystem>

#include "scan_util.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/paths.h"

namespace tessarin::services::detail {
namespace {

std::optional<std::pair<std::int64_t, std::int64_t>> sizeAndTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(static_cast<std::int64_t>(st.st_size),
                        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
}

}  // namespace

std::string defaultCopiesFolder() {
  return platform::systemDesktopPaths().cacheHome + "/tessarin/database-copies";
}

std::optional<DatabaseStamp> databaseStamp(const std::string& path) {
  if (!isRegularFile(path)) return std::nullopt;
  const auto main = sizeAndTime(path);
  if (!main) return std::nullopt;
  DatabaseStamp s;
  std::tie(s.size, s.modified) = *main;
  if (const auto wal = sizeAndTime(path + "-wal")) std::tie(s.walSize, s.walModified) = *wal;
  return s;
}

std::optional<PrivateDatabaseCopy> PrivateDatabaseCopy::open(const std::string& path, const std::string& prefix,
                                                             const std::string& copiesFolder) {
  const auto stamp = databaseStamp(path);
  if (!stamp) return std::nullopt;
  if (stamp->size + std::max<std::int64_t>(stamp->walSize, 0) > kMaxDatabaseCopyBytes) {
    platform::Logger("com.tessarin.app", "scan")
        .info("Skipped a database over " + std::to_string(kMaxDatabaseCopyBytes >> 20) + " MiB (" +
              std::to_string(stamp->size) + " bytes): " + path.substr(path.rfind('/') + 1));
    return std::nullopt;
  }
  const std::string base = copiesFolder.empty() ? defaultCopiesFolder() : copiesFolder;
  if (!platform::ensurePrivateDirectory(base)) return std::nullopt;
  auto folder = platform::PrivateTempFolder::create(prefix, base);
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

void removeStaleCopies(const std::string& prefix, const std::string& copiesFolder) {
  const std::string base = copiesFolder.empty() ? defaultCopiesFolder() : copiesFolder;
  for (const auto& name : listFolder(base)) {
    if (!name.starts_with(prefix)) continue;
    std::error_code ec;
    // Only folders of ours inside our own folder; remove_all follows no link.
    const std::filesystem::path p = std::filesystem::path(base) / name;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec))) std::filesystem::remove_all(p, ec);
  }
}

std::string columnText(sqlite3_stmt* s, int col) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, col))) : std::string();
}

}  // namespace tessarin::services::detail
