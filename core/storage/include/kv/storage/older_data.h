// The one-time copy of the older installation's data folder into the data
// folder, done by the engine's opening before it opens its database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::storage {

inline constexpr std::string_view kDataFolderName = "com.tessarin.app";
inline constexpr std::string_view kOlderDataFolderName = "com.kelvane.app";
// Written once the database and the settings were copied; its presence
// stops every later copy.
inline constexpr std::string_view kOlderDataMarker = ".migrated_from_kelvane";

struct OlderDataCopy {
  // The older folder, when a copy ran; empty when none was needed.
  std::string older_folder;
  // The database and the settings were placed, or left out for good, and
  // the marker written.
  bool copied = false;
  // What could not be copied, one line per entry ("state.db: <reason>"), in
  // the order tried. A file left out by its size or as damaged, and what
  // waits for it, says so in the language asked for.
  std::vector<std::string> failures;
};

// The older installation's folder beside a data folder of the product's own
// name; none for a data folder of any other name.
std::optional<std::string> older_data_folder_for(const std::string& data_dir);

// Copies the older folder's data once: only while the data folder holds
// neither the marker, nor a database, nor a settings file, and the older
// folder exists. The database goes over as one consistent snapshot (with
// what its log still held) and its clipboard image paths are rewritten into
// the data folder. A database larger than kMaxTakenDatabaseBytes, whose
// header declares more than that or than its file holds, or whose log makes
// it larger than that, is refused before a page is written; so is one that,
// with its log, declares more than the data its files hold (a sparse file)
// beyond the free pages its freelist lists. Where the file system cannot
// tell holes from data, files are copied whole. What SQLite's check finds in a damaged one goes
// to the log only. The database and the settings file are placed together
// or not at all, except that a settings file never taken (not a regular
// file, or larger than kMaxConfigBytes) is left out and the database still
// comes over. The ignore file (up to fs::kMaxIgnoreFileBytes), the clipboard
// images and the index follow, each file only where the data folder has
// none of that name. Files keep their holes. The older folder is only
// read. Never throws: every failure is a line of `failures`.
OlderDataCopy copy_older_data(const std::string& data_dir, const std::string& older_dir, std::int64_t now_unix_secs,
                              bool english = true);

// In the clipboard rows of the database at `db_path` that hold an image,
// each `from` in the stored path becomes `to`. Returns the rows changed.
// Throws sql::SqliteError.
std::int64_t rewrite_clipboard_image_paths(const std::string& db_path, std::string_view from, std::string_view to);

}  // namespace kv::storage
