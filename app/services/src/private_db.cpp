#include "private_db.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "scan_util.h"
#include "tessarin/platform/files.h"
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

// mkdtemp's "XXXXXX": six letters or digits.
bool isMkdtempSuffix(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The folder is shared with every user and program: nothing but a folder
// of ours, named exactly as earlier versions named their copies, left
// before this process started and lying right inside it, is removed.
void removeOlderCopies(const std::string& prefix, const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return;
  const std::string resolved = real;
  ::free(real);
  const auto started = platform::processStartTime();
  for (const auto& name : listFolder(resolved)) {
    if (!name.starts_with(prefix) || !isMkdtempSuffix(std::string_view(name).substr(prefix.size()))) continue;
    const std::string path = resolved + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec)));
    // Both times are good to the second only: a folder changed within two
    // seconds of the start may be this run's.
    if (changed + std::chrono::seconds(2) >= started) continue;
    char* entry = ::realpath(path.c_str(), nullptr);
    const bool inside = entry && std::string(entry) == path;
    ::free(entry);
    if (!inside) continue;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // follows no link inside
    if (!ec)
      platform::Logger("com.tessarin.app", "scan").info("Removed a database copy an earlier version left: " + name);
  }
}

}  // namespace

std::string copiesFolderFor(const platform::DesktopPaths& paths) { return paths.cacheHome + "/tessarin/database-copies"; }

std::string defaultCopiesFolder() { return copiesFolderFor(platform::systemDesktopPaths()); }

std::optional<DatabaseStamp> databaseStamp(const std::string& path) {
  // A FIFO or folder in its place is said once and never copied.
  if (!regularFileOrSaid(path, platform::Logger("com.tessarin.app", "scan"))) return std::nullopt;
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

void removeStaleCopies(const std::string& prefix, const std::string& copiesFolder,
                       const std::string& earlierFolder) {
  const std::string base = copiesFolder.empty() ? defaultCopiesFolder() : copiesFolder;
  for (const auto& name : listFolder(base)) {
    if (!name.starts_with(prefix)) continue;
    std::error_code ec;
    // Only folders of ours inside our own folder; remove_all follows no link.
    const std::filesystem::path p = std::filesystem::path(base) / name;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(p, ec))) std::filesystem::remove_all(p, ec);
  }
  if (!earlierFolder.empty()) removeOlderCopies(prefix, earlierFolder);
}

std::string columnText(sqlite3_stmt* s, int col) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, col))) : std::string();
}

}  // namespace tessarin::services::detail
