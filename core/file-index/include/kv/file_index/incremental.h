// Folding changed paths into the overlay over the stored index, and the
// start-up test of whether a stored index still describes the mounted volumes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kv/file_index/format.h"
#include "kv/file_index/ignore.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/scanner.h"
#include "kv/file_index/snapshot.h"

namespace kv::file_index {

// A rescan below a changed folder goes no deeper than this.
inline constexpr int kRescanMaxDepth = 32;
// A rescan adds nothing more once the overlay holds more entries than this.
inline constexpr std::size_t kRescanOverlayCap = 10500;

struct BatchOutcome {
  // A rescan stopped at kRescanOverlayCap: part of a changed folder is missing
  // from the overlay until the next rebuild.
  bool cap_reached = false;
};

// Marks what the base holds at each changed path (its whole subtree for a
// folder) removed and adds what is on disk there now. Never fails: a base that
// cannot be read only keeps its entries visible. `base` may be null.
BatchOutcome apply_incremental_batch(const std::vector<std::string>& paths, LazyMmapBase* base, IndexOverlay& overlay,
                                     const IgnoreRules& rules, bool has_fda, std::string_view home);

// Adds the contents of folder `disk_path` (index path `index_path`) below it.
// True when the cap cut the listing short.
bool rescan_subtree(const std::string& disk_path, const std::string& index_path, bool in_build, int depth,
                    IndexOverlay& overlay, std::vector<char>& listing, const IgnoreRules& rules, bool has_fda,
                    std::string_view home, bool lowercase, const ForeignMounts* mounts = nullptr);

// What a changed path is now on disk.
enum class ChangedKind { Folder, File, Gone };
ChangedKind changed_kind(const std::string& path);

// Whether a changed path the watcher reported is kept for the next batch:
// folder rules apply to folders and file rules to files, as in the full
// scan; a path that is gone is kept (what the index holds there must go)
// unless a folder above it is left out or the name is left out either way.
bool keep_changed_path(const IgnoreRules& rules, std::string_view path, ChangedKind kind);

// Whether every writable root's volume is among the stored checkpoints.
bool checkpoints_match_current_volumes(const std::vector<std::string>& roots, const IndexHeader& header);

}  // namespace kv::file_index
