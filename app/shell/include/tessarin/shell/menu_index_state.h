#pragma once
// What the front end knows of the engine's file index, as the menus show it.
#include <cstdint>

namespace tessarin {

enum class IndexMenuPhase { preparing, scanning, rebuilding, ready, degraded };

struct IndexState {
  std::uint32_t indexedFileCount = 0;
  bool isIndexScanning = false;
  IndexMenuPhase phase = IndexMenuPhase::preparing;
  bool hasFullDiskAccess = true;
  bool operator==(const IndexState&) const = default;
};

}  // namespace tessarin
