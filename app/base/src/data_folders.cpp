#include "tessarin/base/data_folders.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "tessarin/platform/autostart.h"
#include "tessarin/platform/files.h"
#include "tessarin/platform/paths.h"

namespace fs = std::filesystem;

namespace tessarin {
namespace {

constexpr std::string_view kDatabase = "state.db";
constexpr std::string_view kSettingsFile = "config.toml";
// Entries that are copied as they are. The database's -wal and -shm files are
// not among them: their contents go into the database snapshot, and placing
// an old write-ahead log beside a new snapshot would corrupt it.
constexpr std::string_view kPlainEntries[] = {"ignore", "clipboard_images", "index"};

std::string baseFolder(const std::optional<std::string>& base) {
  if (base) return *base;
  return platform::systemDesktopPaths().dataHome;
}

bool existsNoFollow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool createFolder(const fs::path& p) {
  if (!platform::ensurePrivateDirectory(p.string())) return false;
  return true;
}

// Copies a regular file or a folder tree into `to` (which must not exist).
bool copyEntry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  auto st = fs::symlink_status(from, ec);
  if (ec) return false;
  if (fs::is_directory(st)) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
  }
  if (!fs::is_regular_file(st)) return false;
  if (!fs::copy_file(from, to, fs::copy_options::none, ec) || ec) return false;
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, ec);
  return true;
}

struct Db {
  sqlite3* h = nullptr;
  ~Db() {
    if (h) sqlite3_close_v2(h);
  }
};

// Takes a consistent snapshot of the older database (with what its
// write-ahead log still holds) into `staged`. The older files are copied into
// a scratch folder first, so the older folder is never opened for writing.
bool snapshotDatabase(const fs::path& oldDir, const fs::path& scratch, const fs::path& staged) {
  for (const char* suffix : {"", "-wal"}) {
    fs::path src = oldDir / (std::string(kDatabase) + suffix);
    if (!existsNoFollow(src)) continue;
    if (!copyEntry(src, scratch / (std::string(kDatabase) + suffix))) return false;
  }
  {
    Db src, dst;
    const std::string srcPath = (scratch / kDatabase).string();
    if (sqlite3_open_v2(srcPath.c_str(), &src.h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    if (sqlite3_open_v2(staged.c_str(), &dst.h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      return false;
    sqlite3_backup* b = sqlite3_backup_init(dst.h, "main", src.h, "main");
    if (!b) return false;
    int rc = sqlite3_backup_step(b, -1);
    int frc = sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE || frc != SQLITE_OK) return false;
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(dst.h, "PRAGMA quick_check;", -1, &check, nullptr) != SQLITE_OK) return false;
    bool ok = sqlite3_step(check) == SQLITE_ROW &&
              std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
    sqlite3_finalize(check);
    if (!ok) return false;
  }
  std::error_code ec;
  // A closed, consistent database leaves no log behind; one left over means
  // the snapshot is not complete in the main file.
  if (existsNoFollow(fs::path(staged.string() + "-wal")) && fs::file_size(staged.string() + "-wal", ec) > 0)
    return false;
  fs::remove(staged.string() + "-wal", ec);
  fs::remove(staged.string() + "-shm", ec);
  fs::permissions(staged, fs::perms::owner_read | fs::perms::owner_write, ec);
  return true;
}

void carryOverDefaults(const MigrationDefaults& d) {
  if (!d.standard || !d.openLegacy) return;
  auto legacy = d.openLegacy();
  if (!legacy) return;
  static const std::pair<const char*, const char*> kKeys[] = {
      {"com.kelvane.savedTopLeftByScreen", "com.tessarin.savedTopLeftByScreen"},
      {"com.kelvane.windowTabUseDock", "com.tessarin.windowTabUseDock"},
  };
  bool changed = false;
  for (const auto& [oldKey, newKey] : kKeys) {
    if (d.standard->contains(newKey)) continue;
    QVariant v;
    if (legacy->contains(oldKey)) v = legacy->value(oldKey);
    else if (d.standard->contains(oldKey)) v = d.standard->value(oldKey);
    if (!v.isValid()) continue;
    d.standard->setValue(newKey, v);
    changed = true;
  }
  if (changed) d.standard->sync();
}

std::int64_t unixNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool copyFolderData(const fs::path& oldDir, const fs::path& newDir, std::int64_t now) {
  std::error_code ec;
  std::string tmpl = (newDir / ".migration-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return false;
  const fs::path staging(tmpl);
  fs::create_directory(staging / "scratch", ec);

  // The database and the settings file: both staged, then both placed, so
  // that a failure leaves the data folder as it was and the next launch
  // tries again.
  bool essentialOk = true;
  bool haveDb = false, haveSettings = false;
  if (existsNoFollow(oldDir / kDatabase) && !existsNoFollow(newDir / kDatabase)) {
    haveDb = snapshotDatabase(oldDir, staging / "scratch", staging / kDatabase);
    essentialOk = essentialOk && haveDb;
    if (haveDb)
      rewriteClipboardImagePaths((staging / kDatabase).string(), std::string("/") + kLegacyDataFolderName + "/",
                                 std::string("/") + kDataFolderName + "/");
  }
  if (existsNoFollow(oldDir / kSettingsFile) && !existsNoFollow(newDir / kSettingsFile)) {
    haveSettings = copyEntry(oldDir / kSettingsFile, staging / kSettingsFile);
    essentialOk = essentialOk && haveSettings;
  }
  if (essentialOk) {
    if (haveSettings) {
      fs::rename(staging / kSettingsFile, newDir / kSettingsFile, ec);
      essentialOk = !ec;
    }
    if (essentialOk && haveDb) {
      fs::rename(staging / kDatabase, newDir / kDatabase, ec);
      essentialOk = !ec;
    }
  }

  // The other entries: each on its own, never over an existing one.
  for (std::string_view name : kPlainEntries) {
    fs::path from = oldDir / name, to = newDir / name;
    if (!existsNoFollow(from) || existsNoFollow(to)) continue;
    if (copyEntry(from, staging / name)) fs::rename(staging / name, to, ec);
  }
  fs::remove_all(staging, ec);

  if (!essentialOk) return false;
  platform::writeFileAtomic((newDir / kMigrationMarkerName).string(), "migrated_at=" + std::to_string(now) + "\n");
  return true;
}

}  // namespace

std::string appDataDirectoryURL(const std::optional<std::string>& base) {
  return (fs::path(baseFolder(base)) / kDataFolderName).string();
}

std::string legacyDataDirectoryURL(const std::optional<std::string>& base) {
  return (fs::path(baseFolder(base)) / kLegacyDataFolderName).string();
}

std::unique_ptr<platform::SettingsStore> openStandardDefaults() {
  auto paths = platform::systemDesktopPaths();
  return platform::openSettingsStore(
      platform::defaultsFilePath(QString::fromStdString(paths.configHome), kDataFolderName));
}

MigrationDefaults systemMigrationDefaults(platform::SettingsStore* standard) {
  MigrationDefaults d;
  d.standard = standard;
  d.openLegacy = []() -> std::unique_ptr<platform::SettingsStore> {
    auto paths = platform::systemDesktopPaths();
    const QString file = platform::defaultsFilePath(QString::fromStdString(paths.configHome), kLegacyDataFolderName);
    if (auto store = platform::openExistingSettingsStore(file)) return store;
    // An older domain that was never written reads as an empty one, so the
    // older keys in our own defaults are still carried over; only a file that
    // is there but cannot be read counts as a domain that cannot be opened.
    if (!QFileInfo::exists(file)) return std::make_unique<platform::MemorySettingsStore>();
    return nullptr;
  };
  return d;
}

bool migrateLegacyDataIfNeeded(const std::optional<std::string>& base, bool copyDefaults,
                               const MigrationDefaults* defaults, std::int64_t nowUnixSeconds) {
  bool result = false;
  try {
    const fs::path newDir = appDataDirectoryURL(base);
    const fs::path oldDir = legacyDataDirectoryURL(base);
    const bool run = !existsNoFollow(newDir / kMigrationMarkerName) && !existsNoFollow(newDir / kDatabase) &&
                     !existsNoFollow(newDir / kSettingsFile) && existsNoFollow(oldDir);
    if (!run) {
      createFolder(newDir);
    } else if (createFolder(newDir)) {
      result = copyFolderData(oldDir, newDir, nowUnixSeconds >= 0 ? nowUnixSeconds : unixNow());
    }
    if (copyDefaults) {
      if (defaults) {
        carryOverDefaults(*defaults);
      } else {
        auto standard = openStandardDefaults();
        carryOverDefaults(systemMigrationDefaults(standard.get()));
      }
    }
  } catch (...) {
    // Every failure here is silent: start-up goes on.
  }
  return result;
}

void rewriteClipboardImagePaths(const std::string& dbPath, const std::string& oldFragment,
                                const std::string& newFragment) {
  Db db;
  if (sqlite3_open_v2(dbPath.c_str(), &db.h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
  sqlite3_stmt* st = nullptr;
  const char* sql =
      "UPDATE clipboard_history SET content = REPLACE(content, ?1, ?2) WHERE content_type = 'image' AND content "
      "LIKE ?3;";
  if (sqlite3_prepare_v2(db.h, sql, -1, &st, nullptr) != SQLITE_OK) return;
  const std::string like = "%" + oldFragment + "%";
  sqlite3_bind_text(st, 1, oldFragment.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, newFragment.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, like.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(st);
  sqlite3_finalize(st);
}

std::vector<platform::LeftoverFolder> frontEndWriteFolders(const platform::DesktopPaths& paths) {
  const std::string data = appDataDirectoryURL(paths.dataHome);
  const std::string autostart = paths.configHome + "/autostart";
  const std::string entry = std::string(platform::kProgramDesktopId) + ".desktop";
  return {
      // The migration marker wrote "<name>.XXXXXX", the device record QSaveFile's "<name>.XXXXXX".
      {data, data, {}, {std::string(kMigrationMarkerName) + ".", "mouse_scroll_devices.json."}},
      // The pictures' older temporary names are the clipboard monitor's to remove.
      {data, data + "/clipboard_images", {}, {}},
      {data, data + "/index", {}, {}},
      // A folder of every program's entries: only ours.
      {autostart, autostart, {entry}, {"." + entry + "."}},
  };
}

std::size_t removeInterruptedWrites(const platform::DesktopPaths& paths,
                                    std::chrono::system_clock::time_point startedAt) {
  std::size_t removed = 0;
  for (const auto& folder : frontEndWriteFolders(paths)) removed += platform::removeAtomicWriteLeftovers(folder, startedAt);
  return removed;
}

void removeItemQuietly(const std::string& path) {
  if (path.empty() || path[0] != '/' || path == "/") return;
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace tessarin
