#include "tessarin/base/index_state.h"

#include <dirent.h>
#include <unistd.h>

namespace tessarin {

namespace {

// A scan or rebuild that ended: without access the index is limited.
void finished(IndexState& s, std::uint32_t count, bool access, std::uint32_t unwatched) {
  s.isIndexScanning = false;
  s.indexedFileCount = count;
  s.hasFullDiskAccess = access;
  s.phase = access ? IndexMenuPhase::ready : IndexMenuPhase::degraded;
  s.unwatchedFolders = unwatched;
}

}  // namespace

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
      finished(s, r->indexedCount, r->hasFda, 0);
      break;
    }
    case IndexStatus::Case::permissionDegraded:
      finished(s, status.getIf<IndexStatus::PermissionDegraded>()->indexedCount, false, 0);
      break;
    case IndexStatus::Case::watchLimited: {
      const auto* r = status.getIf<IndexStatus::WatchLimited>();
      finished(s, r->indexedCount, r->hasFda, r->unwatchedFolders);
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

std::vector<std::string> unreadableFolders(const std::vector<std::string>& roots) {
  std::vector<std::string> out;
  for (const auto& root : roots) {
    if (root.empty()) continue;
    bool readable = ::access(root.c_str(), R_OK | X_OK) == 0;
    if (readable) {
      DIR* d = ::opendir(root.c_str());
      readable = d != nullptr;
      if (d) ::closedir(d);
    }
    if (!readable) out.push_back(root);
  }
  return out;
}

std::string unreadableFoldersText(const std::vector<std::string>& folders, const std::string& home, bool english) {
  std::string names;
  for (const auto& f : folders) {
    std::string shown = f;
    if (!home.empty() && home != "/" && (f == home || f.starts_with(home + "/"))) shown = "~" + f.substr(home.size());
    if (!names.empty()) names += english ? ", " : "、";
    names += shown;
  }
  return (english ? "Cannot read " : "无法读取 ") + names;
}

}  // namespace tessarin
