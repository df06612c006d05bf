#pragma once
// What the front end knows of the engine's file index, kept by the shell from
// the engine's index status reports and read by the launcher (banner,
// diagnostics) and the status menu (index items).
#include <cstdint>
#include <string>
#include <vector>

#include "tessarin/values.h"

namespace tessarin {

enum class IndexMenuPhase { preparing, scanning, rebuilding, ready, degraded };

struct IndexState {
  std::uint32_t indexedFileCount = 0;
  bool isIndexScanning = false;
  IndexMenuPhase phase = IndexMenuPhase::preparing;
  // The last known Full Disk Access state (index reports, and the engine's
  // answer at start-up and on every showing of the panel).
  bool hasFullDiskAccess = true;
  // Folders past the system's limit of watched folders: their changes show
  // only after the index's periodic rescan.
  std::uint32_t unwatchedFolders = 0;
  bool operator==(const IndexState&) const = default;
};

// The state after one index status report.
IndexState applyIndexStatus(IndexState state, const IndexStatus& status);
// The state after the engine's Full Disk Access answer: losing access while
// ready limits the index, gaining it while limited makes it ready.
IndexState withFullDiskAccess(IndexState state, bool granted);

// The folders of `roots` that do not exist or that this user cannot list:
// the index skips them, so access counts as not granted while any is there.
std::vector<std::string> unreadableFolders(const std::vector<std::string>& roots);
// "Cannot read ~/Projects", naming each (home shortened to "~").
std::string unreadableFoldersText(const std::vector<std::string>& folders, const std::string& home, bool english);

}  // namespace tessarin
