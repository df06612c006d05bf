#include "kv/file_index/incremental.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <algorithm>

#include "kv/file_index/scanner.h"
#include "kv/text.h"

namespace kv::file_index {

namespace {

constexpr std::size_t kListingBufferSize = 65536;

// `text` is `key` or lies below it.
bool is_at_or_below(std::string_view text, std::string_view key) {
  if (!text.starts_with(key)) return false;
  return text.size() == key.size() || text[key.size()] == '/';
}

void add_child(IndexOverlay& overlay, const std::string& path, const DirEntryInfo& item, bool is_dir, bool is_package,
               bool in_build, bool lowercase) {
  overlay.entries.push_back(
      make_overlay_entry(path, item.name, is_dir, is_package, item.is_dataless, in_build, item.mtime, lowercase));
}

// Marks the base entries stored at `key` removed (with their subtrees).
void remove_from_base(LazyMmapBase& base, MmapIndex::Ptr& mapped, bool& map_failed, std::uint64_t hash,
                      const std::string& key, bool lowercase, IndexOverlay& overlay) {
  Result<std::vector<std::uint32_t>> candidates = base.lookup_hash(hash);
  if (!candidates || candidates->empty()) return;
  if (!mapped) {
    if (map_failed) return;
    Result<MmapIndex::Ptr> m = base.get_or_load();
    if (!m) {
      map_failed = true;
      return;
    }
    mapped = m.value();
  }
  for (std::uint32_t i : *candidates) {
    std::string stored = reconstruct_path(*mapped, i);
    if (lowercase) stored = kv::text::to_lower(stored);
    if (stored != key) continue;  // a hash collision
    const std::optional<std::uint32_t> end = mapped->is_dir(i) ? dir_subtree_end(*mapped, i) : std::nullopt;
    if (end) {
      if (*end > i) overlay.removed.addRange(i, *end);
    } else {
      overlay.removed.add(i);
    }
  }
}

}  // namespace

bool rescan_subtree(const std::string& disk_path, const std::string& index_path, bool in_build, int depth,
                    IndexOverlay& overlay, std::vector<char>& listing, const IgnoreRules& rules, bool has_fda,
                    std::string_view home, bool lowercase, const ForeignMounts* mounts) {
  if (depth > kRescanMaxDepth) return false;
  if (overlay.entries.size() > kRescanOverlayCap) return true;
  const std::vector<DirEntryInfo> items = read_dir_entries_bulk(disk_path, listing, mounts);
  bool capped = false;
  for (const DirEntryInfo& item : items) {
    if (overlay.entries.size() > kRescanOverlayCap) return true;
    const std::string child = join_path(index_path, item.name);
    if (!item.is_dir || item.is_symlink) {
      if (!rules.should_skip_file(child, item.name)) add_child(overlay, child, item, false, false, in_build, lowercase);
      continue;
    }
    if (!has_fda && is_tcc_protected_user_dir(child, home)) continue;
    if (rules.should_prune_dir(child, item.name)) continue;
    const bool package = is_bundle_like_dir(item.name);
    const bool child_build = in_build || is_build_output_name(item.name);
    add_child(overlay, child, item, true, package, child_build, lowercase);
    if (!package && !item.is_foreign_mount) {
      capped |= rescan_subtree(join_path(disk_path, item.raw_name), child, child_build, depth + 1, overlay, listing,
                               rules, has_fda, home, lowercase, mounts);
    }
  }
  return capped;
}

BatchOutcome apply_incremental_batch(const std::vector<std::string>& paths, LazyMmapBase* base, IndexOverlay& overlay,
                                     const IgnoreRules& rules, bool has_fda, std::string_view home) {
  BatchOutcome out;
  const bool lowercase = base != nullptr && base->saved_header().lowercase_hashes();
  std::vector<char> listing(kListingBufferSize, '\0');
  const ForeignMounts mounts = ForeignMounts::current();
  MmapIndex::Ptr mapped;
  bool map_failed = false;

  for (const std::string& raw : paths) {
    // Paths keep their on-disk bytes (no normalisation): the stored index
    // does the same, so its hashes and every stored path match the disk.
    std::string path = raw;
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty() || path.find('\0') != std::string::npos || path.starts_with("/System/Volumes")) continue;

    const std::string key = lowercase ? kv::text::to_lower(path) : path;
    std::erase_if(overlay.entries, [&](const OverlayEntry& e) {
      return is_at_or_below(lowercase ? e.path_lower : e.path, key);
    });
    if (base != nullptr) remove_from_base(*base, mapped, map_failed, name_hash(path, lowercase), key, lowercase, overlay);

    const std::size_t slash = path.rfind('/');
    const std::string_view component = slash == std::string::npos ? std::string_view(path)
                                                                   : std::string_view(path).substr(slash + 1);
    if (component.empty() || component == "." || component == ".." || !kv::text::is_valid_utf8(component)) continue;
    if (rules.is_under_pruned_ancestor(path)) continue;

    // A network or FUSE mount point is listed but never examined.
    if (mounts.contains(path)) {
      if (rules.should_prune_dir(path, component)) continue;
      overlay.entries.push_back(make_overlay_entry(path, component, true, false, false, false, 0, lowercase));
      continue;
    }

    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // gone
    const NormalizedName nn = normalize_basename(component, 0);

    if (S_ISDIR(st.st_mode)) {
      if (!has_fda && is_tcc_protected_user_dir(path, home)) continue;
      if (rules.should_prune_dir(path, nn.name)) continue;
      const bool package = is_bundle_like_dir(nn.name);
      const bool in_build = is_build_output_name(nn.name);
      overlay.entries.push_back(
          make_overlay_entry(path, nn.name, true, package, nn.is_dataless, in_build, st.st_mtim.tv_sec, lowercase));
      if (!package &&
          rescan_subtree(path, path, in_build, 0, overlay, listing, rules, has_fda, home, lowercase, &mounts)) {
        out.cap_reached = true;
      }
    } else if (!rules.should_skip_file(path, nn.name)) {
      overlay.entries.push_back(
          make_overlay_entry(path, nn.name, false, false, nn.is_dataless, false, st.st_mtim.tv_sec, lowercase));
    }
  }
  return out;
}

bool checkpoints_match_current_volumes(const std::vector<std::string>& roots, const IndexHeader& header) {
  if (roots.empty()) return true;
  const std::size_t n = header.checkpoint_count;
  const std::size_t considered = std::min<std::size_t>(n, kMaxCheckpoints);
  const std::array<std::uint8_t, 16> zero{};
  for (const std::string& root : roots) {
    if (root.find('\0') != std::string::npos) continue;
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) continue;
    struct statfs sf {};
    if (::statfs(root.c_str(), &sf) == 0 && (sf.f_flags & ST_RDONLY) != 0) continue;
    const std::array<std::uint8_t, 16> uuid = volume_uuid_for(root);
    if (uuid == zero) continue;
    if (n == 0) return false;
    bool found = false;
    for (std::size_t s = 0; s < considered; ++s) found |= header.checkpoints[s].volume_uuid == uuid;
    if (!found) return false;
  }
  return true;
}

}  // namespace kv::file_index
