#include "tessarin/base/data_folders.h"

#include <QFileInfo>

#include <filesystem>

#include "tessarin/platform/autostart.h"
#include "tessarin/platform/files.h"
#include "tessarin/platform/paths.h"

namespace fs = std::filesystem;

namespace tessarin {
namespace {

std::string baseFolder(const std::optional<std::string>& base) {
  if (base) return *base;
  return platform::systemDesktopPaths().dataHome;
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

}  // namespace

std::string appDataDirectoryURL(const std::optional<std::string>& base) {
  return (fs::path(baseFolder(base)) / kDataFolderName).string();
}

std::unique_ptr<platform::DefaultsFile> openStandardDefaults() {
  auto paths = platform::systemDesktopPaths();
  return platform::openDefaultsFile(
      platform::defaultsFilePath(QString::fromStdString(paths.configHome), kDataFolderName));
}

MigrationDefaults systemMigrationDefaults(platform::DefaultsFile* standard) {
  MigrationDefaults d;
  d.standard = standard;
  d.openLegacy = []() -> std::unique_ptr<platform::DefaultsFile> {
    auto paths = platform::systemDesktopPaths();
    const QString file = platform::defaultsFilePath(QString::fromStdString(paths.configHome), kLegacyDataFolderName);
    if (auto store = platform::openExistingDefaultsFile(file)) return store;
    // An older domain that was never written reads as an empty one, so the
    // older keys in our own defaults are still carried over; only a file that
    // is there but cannot be read counts as a domain that cannot be opened.
    if (!QFileInfo::exists(file)) return std::make_unique<platform::MemoryDefaultsFile>();
    return nullptr;
  };
  return d;
}

void carryOverLegacyDefaults(const MigrationDefaults& defaults) {
  try {
    carryOverDefaults(defaults);
  } catch (...) {
    // A settings store that throws leaves the keys as they were; start-up goes on.
  }
}

std::vector<platform::LeftoverFolder> frontEndWriteFolders(const platform::DesktopPaths& paths) {
  const std::string data = appDataDirectoryURL(paths.dataHome);
  const std::string autostart = paths.configHome + "/autostart";
  const std::string entry = std::string(platform::kProgramDesktopId) + ".desktop";
  return {
      // The migration marker of earlier versions wrote "<name>.XXXXXX" (the engine writes it now), the
      // device record QSaveFile's "<name>.XXXXXX".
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

}  // namespace tessarin
