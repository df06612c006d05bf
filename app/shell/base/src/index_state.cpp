#include "tessarin/shell/index_state.h"

namespace tessarin {

IndexState applyIndexStatus(IndexState s, const IndexStatus& status) {
  switch (status.caseOf()) {
    case IndexStatus::Case::scanning:
      s.isIndexScanning = true;
      s.phase = IndexMenuPhase::scanning;
      break;
    case IndexStatus::Case::rebuilding:
      s.isIndexScanning = true;
      s.phase = IndexMenuPhase::rebuilding;
      break;
    case IndexStatus::Case::ready: {
      const auto* r = status.getIf<IndexStatus::Ready>();
      s.isIndexScanning = false;
      s.indexedFileCount = r->indexedCount;
      s.hasFullDiskAccess = r->hasFda;
      s.phase = r->hasFda ? IndexMenuPhase::ready : IndexMenuPhase::degraded;
      break;
    }
    case IndexStatus::Case::permissionDegraded: {
      const auto* r = status.getIf<IndexStatus::PermissionDegraded>();
      s.isIndexScanning = false;
      s.indexedFileCount = r->indexedCount;
      s.hasFullDiskAccess = false;
      s.phase = IndexMenuPhase::degraded;
      break;
    }
  }
  return s;
}

IndexState withFullDiskAccess(IndexState s, bool granted) {
  if (granted == s.hasFullDiskAccess) return s;
  s.hasFullDiskAccess = granted;
  if (!granted && s.phase == IndexMenuPhase::ready) s.phase = IndexMenuPhase::degraded;
  else if (granted && s.phase == IndexMenuPhase::degraded) s.phase = IndexMenuPhase::ready;
  return s;
}

}  // namespace tessarin
