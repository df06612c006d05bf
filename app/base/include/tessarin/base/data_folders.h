#pragma once
// The data folder, and the older program's user-defaults values carried over.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/files.h"
#include "tessarin/platform/paths.h"
#include "tessarin/platform/defaults_file.h"

namespace tessarin {

inline constexpr const char* kDataFolderName = "com.tessarin.app";
inline constexpr const char* kLegacyDataFolderName = "com.kelvane.app";
inline constexpr const char* kMigrationMarkerName = ".migrated_from_kelvane";

// base/com.tessarin.app; base is the override or the user's data home
// (XDG_DATA_HOME, else ~/.local/share). Does not create the folder. The
// older installation's folder (com.kelvane.app) beside it is the engine's to
// copy from, once, as it opens.
std::string appDataDirectoryURL(const std::optional<std::string>& base = std::nullopt);

// The two user-defaults domains the carry-over reads and fills.
struct MigrationDefaults {
  platform::DefaultsFile* standard = nullptr;  // this program's defaults
  // Opens the older program's defaults domain; nullptr when it cannot be opened.
  std::function<std::unique_ptr<platform::DefaultsFile>()> openLegacy;
};

// Production defaults domains: <configHome>/<domain>/defaults.conf.
std::unique_ptr<platform::DefaultsFile> openStandardDefaults();
MigrationDefaults systemMigrationDefaults(platform::DefaultsFile* standard);

// Carries the two user-defaults values over from the older program's keys:
// on every launch, and only into keys that are still empty. Never throws.
void carryOverLegacyDefaults(const MigrationDefaults& defaults);

// Every folder the front end writes files to, with the temporary names
// earlier versions left there. Folders the user picks (exports, the
// diagnostic archive) are not among them: they are not ours to clean.
std::vector<platform::LeftoverFolder> frontEndWriteFolders(const platform::DesktopPaths& paths);

// Removes from those folders what writes cut short by a kill or a crash
// left. Once at start, after the single-instance check and before anything
// writes. Returns how many files were removed.
std::size_t removeInterruptedWrites(const platform::DesktopPaths& paths,
                                    std::chrono::system_clock::time_point startedAt = platform::processStartTime());

}  // namespace tessarin
