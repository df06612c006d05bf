// What a file search sees: the stored index (the base) plus the changes made
// since it was written (the overlay), published together as one immutable
// value that the indexer thread swaps atomically.
#pragma once

#include <roaring/roaring.hh>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv/file_index/format.h"
#include "kv/file_index/mmap_index.h"
#include "kv/matcher/matcher.h"

namespace kv::file_index {

// One file or folder added since the base was written; the in-memory form of
// an index entry.
struct OverlayEntry {
  std::string path;        // full path as on disk, no trailing "/" (shown_name of each name)
  std::string path_lower;  // `path` with full Unicode lower-casing
  std::string name;        // base name as on disk (shown_name of it)
  // The path's on-disk bytes when some name in it is not valid UTF-8; empty otherwise.
  std::string disk_path;
  std::string ext;         // extension as the index stores it; "" = none
  std::optional<kv::matcher::PinyinIndex> pinyin;  // present for names with ideographs
  std::uint64_t path_hash = 0;  // name_hash of `path` (lower-cased first for lower-casing bases)
  std::uint64_t char_mask = 0;  // name_char_mask of the name and its pinyin
  std::uint32_t mtime = 0;      // seconds since 1970, 0 when earlier
  std::uint8_t flags = 0;       // kFlagDir, kFlagHidden, kFlagPinyin, kFlagPackage, kFlagDataless, kFlagBuild

  bool is_dir() const { return (flags & kFlagDir) != 0; }
  bool is_dataless() const { return (flags & kFlagDataless) != 0; }
  std::string_view on_disk() const { return disk_path.empty() ? std::string_view(path) : std::string_view(disk_path); }
  bool operator==(const OverlayEntry&) const = default;
};

// Changes over one base. `removed` holds indexes of base entries that no
// longer hold; `entries` lists what was added, in the order it was added.
struct IndexOverlay {
  Roaring removed;
  std::vector<OverlayEntry> entries;

  std::uint64_t removed_count() const { return removed.cardinality(); }
  bool empty() const { return entries.empty() && removed.isEmpty(); }
};

// Removed base entries as a flat bitset: one bit test per scanned entry.
struct RemovedBits {
  std::vector<std::uint64_t> words;
  bool test(std::uint32_t e) const {
    const std::size_t w = e >> 6;
    return w < words.size() && ((words[w] >> (e & 63)) & 1) != 0;
  }
  // Bits of [from, to) (at most 32 entries), bit 0 for `from`.
  std::uint32_t bits32(std::uint32_t from, std::uint32_t to) const {
    const std::size_t w = from >> 6;
    const unsigned shift = from & 63;
    std::uint64_t bits = w < words.size() ? words[w] >> shift : 0;
    if (shift > 32 && w + 1 < words.size()) bits |= words[w + 1] << (64 - shift);
    const std::uint32_t count = to - from;
    return static_cast<std::uint32_t>(bits) & (count >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1);
  }
  static RemovedBits of(const Roaring& removed);
};

// The published view. A search loads it once and keeps it (and with it the
// base mapping it holds) until it returns. `base` is null until the first
// index has been opened or built: then only the overlay (empty) is seen.
struct IndexSnapshot {
  IndexOverlay overlay;
  std::shared_ptr<LazyMmapBase> base;
  // The removed set flattened once per published snapshot (null when empty),
  // so that no query has to build it.
  std::shared_ptr<const RemovedBits> removed_bits;

  bool loaded() const { return base != nullptr; }
  // Fills `removed_bits` from the overlay; call before publishing.
  void seal();
};

using SnapshotPtr = std::shared_ptr<const IndexSnapshot>;

// The objects the indexer thread and the engine share. The indexer is the
// only writer of `snapshot` and `indexed_count`; the engine writes
// `last_file_query_ms` on every File query; `has_fda` has two writers, last wins.
struct IndexShared {
  IndexShared();

  std::atomic<SnapshotPtr> snapshot;
  std::atomic<bool> has_fda{false};
  std::atomic<std::uint64_t> last_file_query_ms{0};  // 0 = no File query yet
  std::atomic<std::uint32_t> indexed_count{0};

  SnapshotPtr load_snapshot() const { return snapshot.load(std::memory_order_acquire); }
  void publish(SnapshotPtr s) { snapshot.store(std::move(s), std::memory_order_release); }
};

// The hash a hit with an on-disk path (disk_path) is known by: its shown
// path may be another's too. Never lower-cased, since the bytes need not be text.
std::uint64_t disk_path_hash(std::string_view disk_path);

// The entry a full scan would store for this item (except the build-output
// flag, which a changed item takes only from its own name). `name` is the
// on-disk base name; `lowercase` is the base header's lower-cased-hash flag.
OverlayEntry make_overlay_entry(std::string_view path, std::string_view name, bool is_dir, bool is_package,
                                bool is_dataless, bool in_build, std::int64_t mtime, bool lowercase);

}  // namespace kv::file_index
