#include "kv/file_index/mmap_index.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "kv/text.h"
#include "mapping_guard.h"
#include "posix_util.h"

namespace kv::file_index {

namespace {

constexpr std::size_t kMaxPathNames = 128;

using detail::pread_full;

struct Mapping {
  void* addr = nullptr;
  std::size_t len = 0;
};

Result<Mapping> map_file(int fd, std::uint64_t len) {
  if (len > static_cast<std::uint64_t>(SSIZE_MAX)) return IoError::invalid_input("index mapping too large");
  if (len == 0) return IoError::invalid_input("empty index mapping");
  void* p = detail::map_file_for_reading(fd, static_cast<std::size_t>(len));
  if (p == MAP_FAILED) return IoError::os(errno, "map index file");
  return Mapping{p, static_cast<std::size_t>(len)};
}

// The whole file is never mapped to check it, so a file cut short meanwhile
// is a failed read, not a fault.
std::optional<std::uint64_t> body_checksum_of(int fd, std::uint64_t size) {
  return detail::xxh3_of_file_range(fd, kHeaderSize, size);
}

// Rules 7 and 8 of the index format; the empty string when they hold.
const char* check_sections(const IndexHeader& h, std::uint64_t size) {
  const std::uint64_t low_limit = h.mapped_limit(size);
  for (std::size_t i = 0; i < kSectionSlots; ++i) {
    const SectionRef& s = h.sections[i];
    if (s.length == 0) continue;
    if (s.offset > UINT64_MAX - s.length) return "section overflow";
    const std::uint64_t limit = i < kSecPathHashes ? low_limit : size;
    if (s.offset < kHeaderSize || s.offset + s.length > limit) return "section out of bounds";
  }
  const std::uint64_t n = h.entry_count, m = h.dir_count, k = h.pinyin_count;
  const SectionRef* s = h.sections;
  const bool ok =
      s[kSecMasks].length == 8 * n && (n == 0 || s[kSecMasks].offset % 8 == 0) &&
      s[kSecNameOffsets].length == 4 * (n + 1) && s[kSecNameOffsets].offset % 4 == 0 &&
      s[kSecFlags].length == n &&
      s[kSecExtIds].length == 2 * n && (n == 0 || s[kSecExtIds].offset % 2 == 0) &&
      s[kSecDirEntries].length == 4 * m && (m == 0 || s[kSecDirEntries].offset % 4 == 0) &&
      s[kSecDirEnds].length == s[kSecDirEntries].length && (m == 0 || s[kSecDirEnds].offset % 4 == 0) &&
      s[kSecPinyinEntries].length == 4 * k && (k == 0 || s[kSecPinyinEntries].offset % 4 == 0) &&
      s[kSecPinyinOffsets].length == 4 * (k + 1) && s[kSecPinyinOffsets].offset % 4 == 0 &&
      s[kSecParents].length == 4 * n && s[kSecMtimes].length == s[kSecParents].length &&
      (n == 0 || (s[kSecParents].offset % 4 == 0 && s[kSecMtimes].offset % 4 == 0));
  return ok ? "" : "section length or alignment mismatch";
}

}  // namespace

struct MmapIndexAccess {
  static std::shared_ptr<MmapIndex> make() { return std::shared_ptr<MmapIndex>(new MmapIndex()); }

  static void attach(MmapIndex& ix, const std::filesystem::path& path, const Mapping& map, const IndexHeader& h) {
    ix.path_ = path;
    ix.base_ = static_cast<const unsigned char*>(map.addr);
    ix.len_ = map.len;
    ix.guard_ = std::make_unique<detail::MappingGuard>(map.addr, map.len);
    ix.header_ = h;
    ix.n_ = h.entry_count;
    ix.m_ = h.dir_count;
    ix.k_ = h.pinyin_count;
  }

  static void set_raw_names(MmapIndex& ix, std::shared_ptr<const RawNames> raw) { ix.raw_names_ = std::move(raw); }

  static void set_dictionary(MmapIndex& ix, std::shared_ptr<const ExtensionIds> ids,
                             std::shared_ptr<const ExtensionNames> names) {
    ix.ext_ids_ = std::move(ids);
    ix.ext_names_ = std::move(names);
  }
};

namespace {

// Section 14, read whole: it holds only the few names that are not UTF-8.
// Null when there is none.
Result<std::shared_ptr<const RawNames>> read_raw_names(int fd, const IndexHeader& h) {
  const SectionRef& s = h.sections[kSecRawNames];
  if (s.length == 0) return std::shared_ptr<const RawNames>();
  if (s.length > (std::uint64_t{1} << 30)) return IoError::invalid_data("raw name section too large");
  std::string bytes(static_cast<std::size_t>(s.length), '\0');
  const ssize_t got = pread_full(fd, bytes.data(), bytes.size(), static_cast<off_t>(s.offset));
  if (got < 0) return IoError::os(errno, "read raw names");
  if (static_cast<std::size_t>(got) != bytes.size()) return IoError::unexpected_eof("short raw name read");
  auto out = std::make_shared<RawNames>();
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::uint32_t entry = 0, len = 0;
    if (bytes.size() - at < 8) return IoError::invalid_data("raw name record damaged");
    std::memcpy(&entry, bytes.data() + at, 4);
    std::memcpy(&len, bytes.data() + at + 4, 4);
    at += 8;
    if (len > bytes.size() - at || entry >= h.entry_count || (!out->empty() && entry <= out->back().first))
      return IoError::invalid_data("raw name record damaged");
    out->emplace_back(entry, bytes.substr(at, len));
    at += len;
  }
  return std::shared_ptr<const RawNames>(std::move(out));
}

Result<MmapIndex::Ptr> open_impl(const std::filesystem::path& path, bool verify_body) {
  detail::Fd fd(detail::open_regular_file(path.c_str()));
  if (!fd) return IoError::os(errno, "open index file");
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return IoError::os(errno, "stat index file");
  const auto size = static_cast<std::uint64_t>(st.st_size);

  if (size < kHeaderSize) return IoError::invalid_data("file shorter than 512B header");
  unsigned char raw[kHeaderSize];
  const ssize_t got = pread_full(fd.get(), raw, kHeaderSize, 0);
  if (got < 0) return IoError::os(errno, "read index header");
  if (static_cast<std::size_t>(got) != kHeaderSize) return IoError::unexpected_eof("short 512B header read");
  const IndexHeader h = header_from_bytes(raw);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kVersion)
    return IoError::invalid_data("magic/version mismatch");
  if ((h.flags & kHeaderFlagU64Masks) == 0) return IoError::invalid_data("missing u64 mask flag");
  if (h.file_len != size) return IoError::invalid_data("truncated file length mismatch");
  if (compute_header_checksum(h) != h.header_checksum) return IoError::invalid_data("512B header checksum mismatch");
  if (const char* err = check_sections(h, size); *err) return IoError::invalid_data(err);
  Result<std::shared_ptr<const RawNames>> raw_names = read_raw_names(fd.get(), h);
  if (!raw_names) return raw_names.error();

  auto map = map_file(fd.get(), h.mapped_limit(size));
  if (!map) return map.error();
  auto ix = MmapIndexAccess::make();
  MmapIndexAccess::attach(*ix, path, *map, h);  // the index owns the mapping from here on
  MmapIndexAccess::set_raw_names(*ix, std::move(*raw_names));

  // Extension dictionary: the pieces between zero bytes, at most ext_count of them.
  auto ids = std::make_shared<ExtensionIds>();
  auto names = std::make_shared<ExtensionNames>();
  ids->reserve(h.ext_count);
  names->reserve(h.ext_count);
  const std::string_view dict = ix->section(kSecExtDict);
  std::size_t pos = 0;
  while (names->size() < h.ext_count) {
    const std::size_t zero = dict.find('\0', pos);
    const std::string_view piece = dict.substr(pos, zero == std::string_view::npos ? std::string_view::npos : zero - pos);
    if (!kv::text::is_valid_utf8(piece)) return IoError::invalid_data("non-utf8 ext_dict");
    (*ids)[std::string(piece)] = static_cast<std::uint16_t>(names->size());
    names->emplace_back(piece);
    if (zero == std::string_view::npos) break;
    pos = zero + 1;
  }
  if (names->size() < h.ext_count) return IoError::invalid_data("ext_dict count mismatch");
  MmapIndexAccess::set_dictionary(*ix, std::move(ids), std::move(names));

  if (verify_body && body_checksum_of(fd.get(), size) != h.body_checksum)
    return IoError::invalid_data("body checksum mismatch");
  return MmapIndex::Ptr(std::move(ix));
}

}  // namespace

MmapIndex::~MmapIndex() {
  guard_.reset();
  if (base_ != nullptr) ::munmap(const_cast<unsigned char*>(base_), len_);
}

bool MmapIndex::read_faulted() const { return guard_ && guard_->faulted(); }

Result<MmapIndex::Ptr> MmapIndex::open_and_verify_header(const std::filesystem::path& path) {
  return open_impl(path, false);
}

Result<MmapIndex::Ptr> MmapIndex::open_and_verify_full(const std::filesystem::path& path) {
  return open_impl(path, true);
}

Result<MmapIndex::Ptr> MmapIndex::reopen_from_fd(int fd, const std::filesystem::path& path, const IndexHeader& saved,
                                                 std::shared_ptr<const ExtensionIds> ext_ids,
                                                 std::shared_ptr<const ExtensionNames> ext_names) {
  struct stat st {};
  unsigned char raw[kHeaderSize];
  // The same file in the same state: still linked, same length, same header
  // bytes. Then the earlier validation still holds.
  if (fd >= 0 && ext_ids && ext_names && ::fstat(fd, &st) == 0 && st.st_nlink >= 1 &&
      static_cast<std::uint64_t>(st.st_size) == saved.file_len &&
      pread_full(fd, raw, kHeaderSize, 0) == static_cast<ssize_t>(kHeaderSize)) {
    const IndexHeader h = header_from_bytes(raw);
    if (h.header_checksum == saved.header_checksum && compute_header_checksum(h) == saved.header_checksum &&
        h == saved) {
      Result<std::shared_ptr<const RawNames>> raw = read_raw_names(fd, h);
      if (!raw) return raw.error();
      auto map = map_file(fd, saved.mapped_limit(static_cast<std::uint64_t>(st.st_size)));
      if (!map) return map.error();
      auto ix = MmapIndexAccess::make();
      MmapIndexAccess::attach(*ix, path, *map, h);
      MmapIndexAccess::set_raw_names(*ix, std::move(*raw));
      MmapIndexAccess::set_dictionary(*ix, std::move(ext_ids), std::move(ext_names));
      return MmapIndex::Ptr(std::move(ix));
    }
  }
  return open_and_verify_header(path);
}

template <class T>
T MmapIndex::load(std::size_t sec, std::uint64_t i) const {
  const SectionRef& s = header_.sections[sec];
  if (s.length < sizeof(T) || i > (s.length - sizeof(T)) / sizeof(T)) return T{};
  const std::uint64_t at = s.offset + i * sizeof(T);
  if (at > len_ || len_ - at < sizeof(T)) return T{};
  T v;
  std::memcpy(&v, base_ + at, sizeof(T));
  return v;
}

std::string_view MmapIndex::section(std::size_t s) const {
  if (s >= kSecPathHashes) return {};
  const SectionRef& r = header_.sections[s];
  if (r.length == 0 || r.offset > len_ || len_ - r.offset < r.length) return {};
  return {reinterpret_cast<const char*>(base_ + r.offset), static_cast<std::size_t>(r.length)};
}

std::uint64_t MmapIndex::mask(std::uint32_t i) const { return i < n_ ? load<std::uint64_t>(kSecMasks, i) : 0; }
std::uint8_t MmapIndex::flags(std::uint32_t i) const { return i < n_ ? load<std::uint8_t>(kSecFlags, i) : 0; }
std::uint16_t MmapIndex::ext_id(std::uint32_t i) const { return i < n_ ? load<std::uint16_t>(kSecExtIds, i) : 0; }
std::uint32_t MmapIndex::mtime(std::uint32_t i) const { return i < n_ ? load<std::uint32_t>(kSecMtimes, i) : 0; }

std::string_view MmapIndex::extension(std::uint32_t i) const {
  const std::uint16_t id = ext_id(i);
  if (id == 0 || !ext_names_ || id >= ext_names_->size()) return {};
  return (*ext_names_)[id];
}

std::string_view MmapIndex::name_bytes(std::uint32_t i) const {
  if (i >= n_) return {};
  const std::uint32_t start = load<std::uint32_t>(kSecNameOffsets, i);
  const std::uint32_t end = load<std::uint32_t>(kSecNameOffsets, std::uint64_t{i} + 1);
  const std::string_view names = section(kSecNames);
  if (start > end || end > names.size()) return {};
  return names.substr(start, end - start);
}

std::string_view MmapIndex::name(std::uint32_t i) const {
  const std::string_view n = name_bytes(i);
  return kv::text::is_valid_utf8(n) ? n : std::string_view();
}

std::string_view MmapIndex::raw_name(std::uint32_t i) const {
  if (!raw_names_ || raw_names_->empty()) return {};
  const auto it = std::lower_bound(raw_names_->begin(), raw_names_->end(), i,
                                   [](const auto& rec, std::uint32_t e) { return rec.first < e; });
  return it != raw_names_->end() && it->first == i ? std::string_view(it->second) : std::string_view();
}

std::uint32_t MmapIndex::parent(std::uint32_t i) const {
  if (i >= n_) return kNoEntry;
  const std::uint32_t p = load<std::uint32_t>(kSecParents, i);
  return p < n_ ? p : kNoEntry;
}

std::uint32_t MmapIndex::dir_entry(std::uint32_t p) const {
  if (p >= m_) return kNoEntry;
  const std::uint32_t e = load<std::uint32_t>(kSecDirEntries, p);
  return e < n_ ? e : kNoEntry;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> MmapIndex::dir_range(std::uint32_t p) const {
  const std::uint32_t e = dir_entry(p);
  if (e == kNoEntry) return std::nullopt;
  const std::uint32_t end = load<std::uint32_t>(kSecDirEnds, p);
  if (end <= e || end > n_) return std::nullopt;
  return std::pair{e, end};
}

std::uint32_t MmapIndex::pinyin_entry(std::uint32_t p) const {
  if (p >= k_) return kNoEntry;
  const std::uint32_t e = load<std::uint32_t>(kSecPinyinEntries, p);
  return e < n_ ? e : kNoEntry;
}

std::string_view MmapIndex::pinyin_record(std::uint32_t p) const {
  if (p >= k_) return {};
  const std::uint32_t start = load<std::uint32_t>(kSecPinyinOffsets, p);
  const std::uint32_t end = load<std::uint32_t>(kSecPinyinOffsets, std::uint64_t{p} + 1);
  const std::string_view recs = section(kSecPinyinRecords);
  if (start > end || end > recs.size()) return {};
  return recs.substr(start, end - start);
}

std::string_view MmapIndex::pinyin_record_of(std::uint32_t i) const {
  std::uint32_t lo = 0, hi = k_;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (load<std::uint32_t>(kSecPinyinEntries, mid) < i)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < k_ && load<std::uint32_t>(kSecPinyinEntries, lo) == i) return pinyin_record(lo);
  return {};
}

bool verify_full_file(const MmapIndex& index) {
  detail::Fd fd(detail::open_regular_file(index.path().c_str()));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < kHeaderSize || size != index.header().file_len) return false;
  return body_checksum_of(fd.get(), size) == index.header().body_checksum;
}

namespace {

std::string join_names(const MmapIndex& index, std::uint32_t i, bool disk) {
  const std::uint32_t n = index.entry_count();
  if (i == kNoEntry || i >= n) return {};
  std::vector<std::string_view> names;
  std::uint32_t cur = i;
  while (true) {
    const std::string_view raw = disk ? index.raw_name(cur) : std::string_view();
    names.push_back(raw.empty() ? index.name(cur) : raw);
    if (names.size() >= kMaxPathNames) break;
    const std::uint32_t p = index.parent(cur);
    if (p == kNoEntry) break;
    cur = p;
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin() && (out.empty() || out.back() != '/')) out += '/';
    out += *it;
  }
  return out;
}

}  // namespace

std::string reconstruct_path(const MmapIndex& index, std::uint32_t i) { return join_names(index, i, false); }

std::string reconstruct_disk_path(const MmapIndex& index, std::uint32_t i) {
  return join_names(index, i, index.has_raw_names());
}

std::optional<std::uint32_t> dir_subtree_end(const MmapIndex& index, std::uint32_t i) {
  std::uint32_t lo = 0, hi = index.dir_count();
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const std::string_view s6 = index.section(kSecDirEntries);
    std::uint32_t v = 0;
    if (std::uint64_t{mid} * 4 + 4 <= s6.size()) std::memcpy(&v, s6.data() + std::uint64_t{mid} * 4, 4);
    if (v < i)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo >= index.dir_count() || index.dir_entry(lo) != i) return std::nullopt;
  const auto range = index.dir_range(lo);
  if (!range) return std::nullopt;
  return range->second;
}

Result<std::vector<std::uint32_t>> pread_lookup_all(int fd, std::uint64_t section_offset,
                                                    std::uint64_t section_length, std::uint64_t hash) {
  std::vector<std::uint32_t> out;
  const std::uint64_t count = section_length / 16;
  if (count == 0) return out;
  if (section_offset > static_cast<std::uint64_t>(INT64_MAX) - section_length)
    return IoError::invalid_input("path hash section out of range");
  struct Rec {
    std::uint64_t hash;
    std::uint32_t entry;
  };
  auto read_rec = [&](std::uint64_t pos, Rec& r) -> std::optional<IoError> {
    unsigned char buf[16];
    const ssize_t got = pread_full(fd, buf, 16, section_offset + 16 * pos);
    if (got < 0) return IoError::os(errno, "read path hash record");
    if (got != 16) return IoError::unexpected_eof("short path hash record read");
    std::memcpy(&r.hash, buf, 8);
    std::memcpy(&r.entry, buf + 8, 4);
    return std::nullopt;
  };
  std::uint64_t lo = 0, hi = count;
  Rec r{};
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (auto err = read_rec(mid, r)) return *err;
    if (r.hash < hash)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (std::uint64_t pos = lo; pos < count; ++pos) {
    if (auto err = read_rec(pos, r)) return *err;
    if (r.hash != hash) break;
    out.push_back(r.entry);
  }
  return out;
}

// ---------------------------------------------------------------------------
// LazyMmapBase

std::shared_ptr<LazyMmapBase> LazyMmapBase::from_opened(const std::filesystem::path& path, MmapIndex::Ptr index) {
  std::shared_ptr<LazyMmapBase> b(new LazyMmapBase());
  b->path_ = path;
  if (index) {
    b->ext_ids_ = index->extension_ids();
    b->ext_names_ = index->extension_names();
    b->saved_header_ = index->header();
  }
  b->fd_ = detail::open_regular_file(path.c_str()).release();
  b->current_.store(std::move(index));
  return b;
}

LazyMmapBase::~LazyMmapBase() {
  if (fd_ >= 0) ::close(fd_);
}

Result<MmapIndex::Ptr> LazyMmapBase::get_or_load() {
  if (auto cur = current_.load(std::memory_order_acquire)) return cur;
  std::lock_guard<std::mutex> lock(load_lock_);
  if (auto cur = current_.load(std::memory_order_acquire)) return cur;
  Result<MmapIndex::Ptr> r = fd_ < 0 ? MmapIndex::open_and_verify_header(path_)
                                     : MmapIndex::reopen_from_fd(fd_, path_, saved_header_, ext_ids_, ext_names_);
  if (!r) return r;
  current_.store(r.value(), std::memory_order_release);
  loads_.fetch_add(1, std::memory_order_relaxed);
  return r;
}

bool LazyMmapBase::is_mapped() const { return current_.load(std::memory_order_acquire) != nullptr; }

void LazyMmapBase::unload() {
  current_.store(nullptr, std::memory_order_release);
  pairs_.store(nullptr, std::memory_order_release);
}

bool LazyMmapBase::file_intact() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return true;  // nothing to tell by; the guard still holds
  return static_cast<std::uint64_t>(st.st_size) >= saved_header_.file_len;
}

bool LazyMmapBase::mapping_faulted() const {
  const auto cur = current_.load(std::memory_order_acquire);
  return cur && cur->read_faulted();
}

void LazyMmapBase::report_damage() {
  if (damaged_.exchange(true)) return;
  unload();
  if (on_damage_) on_damage_();
}

void LazyMmapBase::set_damage_handler(std::function<void()> handler) { on_damage_ = std::move(handler); }

void LazyMmapBase::set_search_aids(SearchAids aids) {
  facts_.store(std::make_shared<const IndexFacts>(std::move(aids.facts)), std::memory_order_release);
  if (aids.pairs_ready && aids.pairs_file) pairs_file_ = std::move(aids.pairs_file);
  pairs_ready_.store(aids.pairs_ready, std::memory_order_release);
}

PairIndex::Ptr LazyMmapBase::pairs() {
  if (auto p = pairs_.load(std::memory_order_acquire)) return p;
  if (!pairs_ready_.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(load_lock_);
  if (auto p = pairs_.load(std::memory_order_acquire)) return p;
  const bool first = !pairs_file_;
  if (first) pairs_file_ = detail::open_regular_file(pairs_path_for(path_).c_str());
  PairIndex::Ptr opened;
  if (pairs_file_)
    if (Result<PairIndex::Ptr> r = PairIndex::open(pairs_file_.get(), saved_header_, first)) opened = r.value();
  if (!opened) {
    pairs_file_.reset();
    pairs_ready_.store(false, std::memory_order_release);  // gone or changed: not looked for again
    return nullptr;
  }
  pairs_.store(opened, std::memory_order_release);
  return opened;
}

Result<std::vector<std::uint32_t>> LazyMmapBase::lookup_hash(std::uint64_t hash) const {
  const SectionRef& s = saved_header_.sections[kSecPathHashes];
  Result<std::vector<std::uint32_t>> r = [&]() -> Result<std::vector<std::uint32_t>> {
    if (fd_ >= 0) return pread_lookup_all(fd_, s.offset, s.length, hash);
    detail::Fd fd(detail::open_regular_file(path_.c_str()));
    if (!fd) return IoError::os(errno, "open index file");
    return pread_lookup_all(fd.get(), s.offset, s.length, hash);
  }();
  if (!r) return r;
  // Only values that name an entry of the index.
  std::erase_if(r.value(), [&](std::uint32_t e) { return e >= saved_header_.entry_count; });
  return r;
}

}  // namespace kv::file_index
