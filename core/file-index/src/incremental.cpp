#include "kv/file_index/incremental.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <set>

#include "kv/file_index/scanner.h"
#include "kv/text.h"

namespace kv::file_index {

namespace {

constexpr std::size_t kListingBufferSize = 65536;

void add_child(IndexOverlay& overlay, const std::string& path, const std::string& disk_path, const DirEntryInfo& item,
               bool is_dir, bool in_build, bool lowercase) {
  overlay.entries.push_back(
      make_overlay_entry(path, item.name, is_dir, false, item.is_dataless, in_build, item.mtime, lowercase));
  if (disk_path != path) overlay.entries.back().disk_path = disk_path;
}

// Whether two on-disk paths name the same item; on a volume that ignores
// case, ASCII letters of either case do (other bytes need not be text).
bool same_disk_path(std::string_view a, std::string_view b, bool lowercase) {
  return lowercase ? kv::text::ascii_iequals(a, b) : a == b;
}

// Whether `disk` is `at` or lies below it.
bool at_or_below(std::string_view disk, std::string_view at, bool lowercase) {
  if (disk.size() > at.size() && disk[at.size()] == '/') disk = disk.substr(0, at.size());
  return same_disk_path(disk, at, lowercase);
}

// Marks the base entries stored at `key` removed (with their subtrees).
// Names that are not UTF-8 share their stored form with others, so the
// on-disk path `disk` decides among the entries stored there.
void remove_from_base(LazyMmapBase& base, MmapIndex::Ptr& mapped, bool& map_failed, std::uint64_t hash,
                      const std::string& key, const std::string& disk, bool odd, bool lowercase,
                      IndexOverlay& overlay) {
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
    if ((odd || mapped->has_raw_names()) && !same_disk_path(reconstruct_disk_path(*mapped, i), disk, lowercase))
      continue;
    const std::optional<std::uint32_t> end = mapped->is_dir(i) ? dir_subtree_end(*mapped, i) : std::nullopt;
    if (end) {
      if (*end > i) overlay.removed.addRange(i, *end);
    } else {
      overlay.removed.add(i);
    }
  }
}

}  // namespace

namespace {

// The overlay's entries ordered by their comparison key, so that what lies
// at or below a changed path is found without a pass over all of them.
// Removed entries are marked and dropped at the end, in one pass that keeps
// the order of the others.
class OverlayIndex {
 public:
  OverlayIndex(std::vector<OverlayEntry>& entries, bool lowercase)
      : entries_(entries), by_key_(KeyLess{&entries, lowercase}), lowercase_(lowercase) {}

  // Entries no longer there but not dropped yet.
  std::size_t dead() const { return dead_count_; }

  // `disk` is the on-disk form of the changed path; `odd` when it differs
  // from the stored form.
  void remove_at_or_below(std::string_view key, std::string_view disk, bool odd) {
    sync();
    auto drop = [&](std::multiset<std::size_t, KeyLess>::iterator a, std::multiset<std::size_t, KeyLess>::iterator b) {
      for (auto it = a; it != b;) {
        const OverlayEntry& e = entries_[*it];
        if ((odd || !e.disk_path.empty()) && !at_or_below(e.on_disk(), disk, lowercase_)) {
          ++it;  // another name with the same stored form
          continue;
        }
        dead_[*it] = true;
        ++dead_count_;
        it = by_key_.erase(it);
      }
    };
    auto [a, b] = by_key_.equal_range(key);
    drop(a, b);
    // Below it: keys from key + "/" up to key + "0", the next byte after "/".
    const std::string from = std::string(key) + '/';
    const std::string to = std::string(key) + '0';
    drop(by_key_.lower_bound(std::string_view(from)), by_key_.lower_bound(std::string_view(to)));
  }

  // Drops the removed entries, keeping the order of the rest.
  void finish() {
    sync();
    if (dead_count_ == 0) return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (!dead_[i]) {
        if (out != i) entries_[out] = std::move(entries_[i]);
        ++out;
      }
    entries_.resize(out);
  }

 private:
  struct KeyLess {
    using is_transparent = void;
    const std::vector<OverlayEntry>* entries;
    bool lowercase;
    std::string_view key(std::size_t i) const {
      const OverlayEntry& e = (*entries)[i];
      return lowercase ? e.path_lower : e.path;
    }
    bool operator()(std::size_t a, std::size_t b) const { return key(a) < key(b); }
    bool operator()(std::size_t a, std::string_view b) const { return key(a) < b; }
    bool operator()(std::string_view a, std::size_t b) const { return a < key(b); }
  };
  void sync() {
    for (; synced_ < entries_.size(); ++synced_) {
      dead_.push_back(false);
      by_key_.insert(synced_);
    }
  }

  std::vector<OverlayEntry>& entries_;
  std::multiset<std::size_t, KeyLess> by_key_;
  std::vector<bool> dead_;
  std::size_t dead_count_ = 0;
  std::size_t synced_ = 0;
  bool lowercase_;
};

// rescan_subtree, where `dead` entries of the overlay are already removed.
bool rescan(const std::string& disk_path, const std::string& index_path, bool in_build, int depth, IndexOverlay& overlay,
            std::size_t dead, std::vector<char>& listing, const IgnoreRules& rules, bool has_fda, std::string_view home,
            bool lowercase, const ForeignMounts* mounts) {
  const bool odd = disk_path != index_path;
  auto held = [&] { return overlay.entries.size() - dead; };
  if (depth > kRescanMaxDepth) return false;
  if (held() > kRescanOverlayCap) return true;
  const std::vector<DirEntryInfo> items = read_dir_entries_bulk(disk_path, listing, mounts);
  bool capped = false;
  for (const DirEntryInfo& item : items) {
    if (held() > kRescanOverlayCap) return true;
    const std::string child = join_path(index_path, item.name);
    const std::string disk_child = odd || item.raw_name != item.name ? join_path(disk_path, item.raw_name) : child;
    if (!item.is_dir || item.is_symlink) {
      if (!rules.should_skip_file(child, item.name))
        add_child(overlay, child, disk_child, item, false, in_build, lowercase);
      continue;
    }
    if (!has_fda && is_tcc_protected_user_dir(child, home)) continue;
    if (rules.should_prune_dir(child, item.name)) continue;
    const bool child_build = in_build || is_build_output_name(item.name);
    add_child(overlay, child, disk_child, item, true, child_build, lowercase);
    if (!item.is_foreign_mount) {
      capped |= rescan(disk_child, child, child_build, depth + 1, overlay, dead, listing, rules, has_fda, home,
                       lowercase, mounts);
    }
  }
  return capped;
}

}  // namespace

bool rescan_subtree(const std::string& disk_path, const std::string& index_path, bool in_build, int depth,
                    IndexOverlay& overlay, std::vector<char>& listing, const IgnoreRules& rules, bool has_fda,
                    std::string_view home, bool lowercase, const ForeignMounts* mounts) {
  return rescan(disk_path, index_path, in_build, depth, overlay, 0, listing, rules, has_fda, home, lowercase, mounts);
}

BatchOutcome apply_incremental_batch(const std::vector<std::string>& paths, LazyMmapBase* base, IndexOverlay& overlay,
                                     const IgnoreRules& rules, bool has_fda, std::string_view home) {
  BatchOutcome out;
  const bool lowercase = base != nullptr && base->saved_header().lowercase_hashes();
  std::vector<char> listing(kListingBufferSize, '\0');
  const ForeignMounts mounts = ForeignMounts::current();
  MmapIndex::Ptr mapped;
  bool map_failed = false;
  OverlayIndex held(overlay.entries, lowercase);

  for (const std::string& raw : paths) {
    // Paths keep their on-disk bytes (no normalisation): the stored index
    // does the same, so its hashes and every stored path match the disk. Only
    // names that are not UTF-8 are stored in their shown form, with the
    // on-disk bytes beside them.
    std::string disk = raw;
    while (!disk.empty() && disk.back() == '/') disk.pop_back();
    if (disk.empty() || disk.find('\0') != std::string::npos || disk.starts_with("/System/Volumes")) continue;
    const std::string path = shown_name(disk);
    const bool odd = path != disk;
    auto added = [&](OverlayEntry e) {
      if (odd) e.disk_path = disk;
      overlay.entries.push_back(std::move(e));
    };

    const std::string key = lowercase ? kv::text::to_lower(path) : path;
    held.remove_at_or_below(key, disk, odd);
    if (base != nullptr)
      remove_from_base(*base, mapped, map_failed, name_hash(path, lowercase), key, disk, odd, lowercase, overlay);

    const std::size_t slash = path.rfind('/');
    const std::string_view component = slash == std::string::npos ? std::string_view(path)
                                                                   : std::string_view(path).substr(slash + 1);
    if (component.empty() || component == "." || component == "..") continue;
    if (rules.is_under_pruned_ancestor(path)) continue;

    // A root is scanned whatever its name: the rules apply below it.
    const bool root = rules.is_root(path);
    // A network or FUSE mount point is listed but never examined.
    if (mounts.contains(disk)) {
      if (!root && rules.should_prune_dir(path, component)) continue;
      added(make_overlay_entry(path, component, true, false, false, false, 0, lowercase));
      continue;
    }

    struct stat st {};
    if (::lstat(disk.c_str(), &st) != 0) continue;  // gone
    const NormalizedName nn = normalize_basename(component, 0);

    if (S_ISDIR(st.st_mode)) {
      if (!has_fda && is_tcc_protected_user_dir(path, home)) continue;
      if (!root && rules.should_prune_dir(path, nn.name)) continue;
      const bool in_build = is_build_output_name(nn.name);
      added(make_overlay_entry(path, nn.name, true, false, nn.is_dataless, in_build, st.st_mtim.tv_sec, lowercase));
      if (rescan(disk, path, in_build, 0, overlay, held.dead(), listing, rules, has_fda, home, lowercase, &mounts)) {
        out.cap_reached = true;
      }
    } else if (!rules.should_skip_file(path, nn.name)) {
      added(make_overlay_entry(path, nn.name, false, false, nn.is_dataless, false, st.st_mtim.tv_sec, lowercase));
    }
  }
  held.finish();
  return out;
}

ChangedKind changed_kind(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos || ::lstat(path.c_str(), &st) != 0) return ChangedKind::Gone;
  return S_ISDIR(st.st_mode) ? ChangedKind::Folder : ChangedKind::File;
}

bool keep_changed_path(const IgnoreRules& rules, std::string_view disk_path, ChangedKind kind) {
  // The rules see names as the index stores them.
  const std::string shown = shown_name(disk_path);
  const std::string_view path = shown;
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") name = {};
  if (rules.is_under_pruned_ancestor(path)) return false;
  if (rules.is_root(path)) return true;
  switch (kind) {
    case ChangedKind::Folder: return !rules.should_prune_dir(path, name);
    case ChangedKind::File: return !rules.should_skip_file(path, name);
    // Whatever was there may be in the index: only a name that neither a
    // folder nor a file with it could have is left out.
    case ChangedKind::Gone: return !(rules.should_prune_dir(path, name) && rules.should_skip_file(path, name));
  }
  return true;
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
