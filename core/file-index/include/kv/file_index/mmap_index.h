// Read-only mapped access to file_index.bin. Every value taken from the
// mapping is checked before it is used as an index or an offset, so a damaged
// file can give wrong answers but never an out-of-range read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kv/file_index/format.h"
#include "kv/file_index/search_aids.h"
#include "kv/unique_fd.h"

namespace kv::file_index {

namespace detail {
class MappingGuard;
}

using ExtensionIds = std::unordered_map<std::string, std::uint16_t>;
using ExtensionNames = std::vector<std::string>;
// Section 14: (entry, on-disk name bytes) by ascending entry.
using RawNames = std::vector<std::pair<std::uint32_t, std::string>>;

// Returned for an index value that does not name an entry.
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

class MmapIndex {
 public:
  using Ptr = std::shared_ptr<const MmapIndex>;

  // Validity rules 1 to 9, then the mapping of sections 0 to 12.
  static Result<Ptr> open_and_verify_header(const std::filesystem::path& path);
  // Cheap re-mapping of a file validated before; falls back to a full open.
  static Result<Ptr> reopen_from_fd(int fd, const std::filesystem::path& path, const IndexHeader& saved,
                                    std::shared_ptr<const ExtensionIds> ext_ids,
                                    std::shared_ptr<const ExtensionNames> ext_names);
  // What adopting a stored file needs: the header rules and the body checksum.
  static Result<Ptr> open_and_verify_full(const std::filesystem::path& path);

  MmapIndex(const MmapIndex&) = delete;
  MmapIndex& operator=(const MmapIndex&) = delete;
  ~MmapIndex();

  const std::filesystem::path& path() const { return path_; }
  const IndexHeader& header() const { return header_; }
  const std::shared_ptr<const ExtensionIds>& extension_ids() const { return ext_ids_; }
  const std::shared_ptr<const ExtensionNames>& extension_names() const { return ext_names_; }
  std::size_t mapped_length() const { return len_; }
  // The whole mapping (sections 0 to 12 and what lies between them).
  std::string_view mapped_bytes() const { return {reinterpret_cast<const char*>(base_), len_}; }
  // Whether a read of the mapping found the file cut short since it was
  // mapped (the read then saw zero bytes instead of ending the process).
  bool read_faulted() const;

  // Entries. Indexes at or past entry_count() give neutral values.
  std::uint32_t entry_count() const { return n_; }
  std::uint64_t mask(std::uint32_t i) const;
  std::uint8_t flags(std::uint32_t i) const;
  bool is_dir(std::uint32_t i) const { return (flags(i) & kFlagDir) != 0; }
  std::uint16_t ext_id(std::uint32_t i) const;
  // The extension text; empty for id 0 or an id outside the dictionary.
  std::string_view extension(std::uint32_t i) const;
  // Name bytes; empty when the offsets are out of order or out of bounds.
  std::string_view name_bytes(std::uint32_t i) const;
  // As name_bytes, and empty unless valid UTF-8.
  std::string_view name(std::uint32_t i) const;
  // The on-disk bytes of entry i's name when they are not valid UTF-8 (the
  // stored name then has U+FFFD in their place); empty otherwise.
  std::string_view raw_name(std::uint32_t i) const;
  bool has_raw_names() const { return raw_names_ && !raw_names_->empty(); }
  // Parent index; kNoEntry for a root or a value that names no entry.
  std::uint32_t parent(std::uint32_t i) const;
  std::uint32_t mtime(std::uint32_t i) const;

  // Folders (sections 6 and 7), by position p < dir_count().
  std::uint32_t dir_count() const { return m_; }
  // Entry of folder p; kNoEntry when it names no entry.
  std::uint32_t dir_entry(std::uint32_t p) const;
  // [entry, subtree end) of folder p, or nothing when the stored values do not
  // form a range inside the index.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> dir_range(std::uint32_t p) const;

  // Pinyin records (sections 8 to 10), by position p < pinyin_count().
  std::uint32_t pinyin_count() const { return k_; }
  std::uint32_t pinyin_entry(std::uint32_t p) const;  // kNoEntry when invalid
  std::string_view pinyin_record(std::uint32_t p) const;  // empty when offsets are invalid
  // The record of entry i, found by binary search in section 8; empty when none.
  std::string_view pinyin_record_of(std::uint32_t i) const;

  // Raw section bytes (sections 0 to 12 only; empty otherwise).
  std::string_view section(std::size_t s) const;

 private:
  MmapIndex() = default;
  template <class T>
  T load(std::size_t sec, std::uint64_t i) const;

  std::filesystem::path path_;
  std::shared_ptr<const ExtensionIds> ext_ids_;
  std::shared_ptr<const ExtensionNames> ext_names_;
  std::shared_ptr<const RawNames> raw_names_;
  const unsigned char* base_ = nullptr;
  std::size_t len_ = 0;
  IndexHeader header_{};
  std::uint32_t n_ = 0, m_ = 0, k_ = 0;
  std::unique_ptr<detail::MappingGuard> guard_;

  friend struct MmapIndexAccess;
};

// True when the file at the index's path has the expected length and body checksum.
bool verify_full_file(const MmapIndex& index);

// Full path of entry i (at most its 128 nearest names), or "" for an invalid index.
std::string reconstruct_path(const MmapIndex& index, std::uint32_t i);
// The same with each name's on-disk bytes: the path the file system knows.
std::string reconstruct_disk_path(const MmapIndex& index, std::uint32_t i);

// Subtree end of a folder entry; nothing for a non-folder or an invalid value.
std::optional<std::uint32_t> dir_subtree_end(const MmapIndex& index, std::uint32_t i);

// Entries whose path hash equals `hash`, read from section 13 with positioned reads.
Result<std::vector<std::uint32_t>> pread_lookup_all(int fd, std::uint64_t section_offset,
                                                    std::uint64_t section_length, std::uint64_t hash);

// The current mapping of the index file, dropped while idle and mapped again
// on the next use. Shared between the indexer and the searches.
class LazyMmapBase {
 public:
  static std::shared_ptr<LazyMmapBase> from_opened(const std::filesystem::path& path, MmapIndex::Ptr index);

  LazyMmapBase(const LazyMmapBase&) = delete;
  LazyMmapBase& operator=(const LazyMmapBase&) = delete;
  ~LazyMmapBase();

  Result<MmapIndex::Ptr> get_or_load();
  bool is_mapped() const;
  void unload();

  const std::filesystem::path& path() const { return path_; }
  const IndexHeader& saved_header() const { return saved_header_; }
  int descriptor() const { return fd_; }
  // Entries whose path hash equals `hash` (section 13 of the saved header).
  Result<std::vector<std::uint32_t>> lookup_hash(std::uint64_t hash) const;
  // Number of mappings made by get_or_load since creation.
  std::uint64_t load_count() const { return loads_.load(std::memory_order_relaxed); }

  // What prepare_search_aids learned of this index; set once, before the
  // holder is published to searches.
  void set_search_aids(SearchAids aids);
  // Null until set_search_aids.
  std::shared_ptr<const IndexFacts> facts() const { return facts_.load(std::memory_order_acquire); }
  // The mapping of the pairs file beside the index, made on first use after
  // set_search_aids found or wrote it and dropped by unload like the index's;
  // null when there is none (a search then visits every entry). The file is
  // checked whole once (by set_search_aids' preparation, else on first use)
  // and kept open, so mapping it again reads only its header, as the
  // index's kept descriptor does.
  PairIndex::Ptr pairs();

  // Whether the file still reaches as far as its header says (one fstat of
  // the kept descriptor): a file cut short under the mapping must not be read.
  bool file_intact() const;
  // Whether a read of the mapping held now found the file cut short.
  bool mapping_faulted() const;
  // The file was found cut short or a read of it faulted: the mapping is
  // dropped and the damage handler called, once.
  void report_damage();
  void set_damage_handler(std::function<void()> handler);

 private:
  LazyMmapBase() = default;

  std::filesystem::path path_;
  std::shared_ptr<const ExtensionIds> ext_ids_;
  std::shared_ptr<const ExtensionNames> ext_names_;
  std::atomic<std::shared_ptr<const MmapIndex>> current_;
  IndexHeader saved_header_{};
  int fd_ = -1;
  std::mutex load_lock_;
  std::atomic<std::uint64_t> loads_{0};
  std::atomic<std::shared_ptr<const IndexFacts>> facts_;
  std::atomic<bool> pairs_ready_{false};
  std::atomic<std::shared_ptr<const PairIndex>> pairs_;
  kv::UniqueFd pairs_file_;  // once checked whole; under load_lock_ after set_search_aids
  std::atomic<bool> damaged_{false};
  std::function<void()> on_damage_;  // set before the holder is shared
};

}  // namespace kv::file_index
