#include "kv/file_index/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "kv/matcher/matcher.h"
#include "kv/text.h"
#include "posix_util.h"

namespace kv::file_index {

IoError IoError::os(int err, std::string context) { return {Kind::Os, err, std::move(context)}; }

std::string IoError::message() const {
  switch (kind) {
    case Kind::Os: return text.empty() ? std::string(std::strerror(os_error)) : text + ": " + std::strerror(os_error);
    case Kind::InvalidData:
    case Kind::UnexpectedEof:
    case Kind::InvalidInput: return text;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Header

std::uint64_t IndexHeader::mapped_limit(std::uint64_t file_size) const {
  const std::uint64_t s13 = sections[kSecPathHashes].offset;
  return (s13 >= kHeaderSize && s13 < file_size) ? s13 : file_size;
}

IndexHeader header_from_bytes(const void* bytes512) {
  IndexHeader h;
  std::memcpy(&h, bytes512, sizeof h);
  return h;
}

std::uint64_t compute_header_checksum(const IndexHeader& h) {
  IndexHeader copy = h;
  copy.header_checksum = 0;
  return XXH3_64bits(&copy, sizeof copy);
}

// ---------------------------------------------------------------------------
// Derived values

std::uint64_t name_hash(std::string_view text, bool lowercase) {
  if (lowercase) {
    std::string lower = kv::text::to_lower(text);
    return XXH3_64bits(lower.data(), lower.size());
  }
  return XXH3_64bits(text.data(), text.size());
}

namespace {

constexpr bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr unsigned letter_bit(unsigned char c) { return static_cast<unsigned>((c | 0x20) - 'a'); }

void add_letters(std::uint64_t& mask, std::string_view s, unsigned shift) {
  for (unsigned char c : s)
    if (is_ascii_letter(c)) mask |= std::uint64_t{1} << (letter_bit(c) + shift);
}

bool may_hold_cjk(std::string_view s) {
  // Ideographs of U+3400..U+9FFF are three-byte sequences led by 0xE3..0xE9.
  for (unsigned char c : s)
    if (c >= 0xE3 && c <= 0xE9) return true;
  return false;
}

}  // namespace

namespace {

// Per byte: the bits it always sets, the word-start bit it sets when no
// letter comes before it, and whether it is a letter. A letter sets its bit,
// and its word-start bit when upper case or first of a run of letters; a
// digit sets bit 26 + d % 5 in both halves; a byte of 0x80 or above bit 31.
struct MaskBytes {
  std::uint64_t always[256] = {};
  std::uint64_t starting[256] = {};
  bool letter[256] = {};
};

constexpr MaskBytes make_mask_bytes() {
  MaskBytes t;
  for (unsigned c = 0; c < 256; ++c) {
    if (is_ascii_letter(static_cast<unsigned char>(c))) {
      const unsigned bit = letter_bit(static_cast<unsigned char>(c));
      t.always[c] = std::uint64_t{1} << bit;
      if (c >= 'A' && c <= 'Z') t.always[c] |= std::uint64_t{1} << (bit + 32);
      t.starting[c] = std::uint64_t{1} << (bit + 32);
      t.letter[c] = true;
    } else if (c >= '0' && c <= '9') {
      const unsigned bit = 26 + (c - '0') % 5;
      t.always[c] = (std::uint64_t{1} << bit) | (std::uint64_t{1} << (bit + 32));
    } else if (c >= 0x80) {
      t.always[c] = std::uint64_t{1} << 31;
    }
  }
  return t;
}

constexpr MaskBytes kMaskBytes = make_mask_bytes();

}  // namespace

std::uint64_t name_char_mask(std::string_view name, const kv::matcher::PinyinIndex* pinyin) {
  std::uint64_t mask = 0;
  bool prev_letter = false;
  for (const unsigned char c : name) {
    mask |= kMaskBytes.always[c] | (prev_letter ? 0 : kMaskBytes.starting[c]);
    prev_letter = kMaskBytes.letter[c];
  }
  if (pinyin != nullptr && pinyin->has_cjk) {
    add_letters(mask, pinyin->full, 0);
    if (pinyin->alt_full) add_letters(mask, *pinyin->alt_full, 0);
    add_letters(mask, pinyin->initials, 32);
    if (pinyin->alt_initials) add_letters(mask, *pinyin->alt_initials, 32);
  }
  return mask;
}

std::uint64_t name_char_mask(std::string_view name, std::string_view record) {
  std::uint64_t mask = name_char_mask(name, nullptr);
  if (record.empty()) return mask;
  // initials NUL full [0x1F alt_initials NUL alt_full]
  const std::size_t nul = record.find('\0');
  add_letters(mask, record.substr(0, nul), 32);
  if (nul == std::string_view::npos) return mask;
  const std::string_view rest = record.substr(nul + 1);
  const std::size_t sep = rest.find(kPinyinAltSeparator);
  add_letters(mask, rest.substr(0, sep), 0);
  if (sep == std::string_view::npos) return mask;
  const std::string_view alt = rest.substr(sep + 1);
  const std::size_t alt_nul = alt.find('\0');
  add_letters(mask, alt.substr(0, alt_nul), 32);
  if (alt_nul != std::string_view::npos) add_letters(mask, alt.substr(alt_nul + 1), 0);
  return mask;
}

std::string extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::size_t len = name.size() - dot - 1;
  if (len < 1 || len > kMaxExtensionBytes) return {};
  return kv::text::ascii_lower(name.substr(dot + 1));
}

std::string pinyin_record(const kv::matcher::PinyinIndex& pinyin) {
  std::string out;
  out.reserve(pinyin.initials.size() + pinyin.full.size() + 2);
  out += pinyin.initials;
  out += '\0';
  out += pinyin.full;
  if (pinyin.alt_initials && pinyin.alt_full) {
    out += kPinyinAltSeparator;
    out += *pinyin.alt_initials;
    out += '\0';
    out += *pinyin.alt_full;
  }
  return out;
}

std::string join_path(std::string_view parent, std::string_view name) {
  std::string out;
  out.reserve(parent.size() + name.size() + 1);
  out += parent;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string shown_name(std::string_view raw) { return kv::text::sanitize_utf8(raw); }

void append_raw_name_record(std::string& out, std::uint32_t entry, std::string_view raw) {
  const auto len = static_cast<std::uint32_t>(raw.size());
  out.append(reinterpret_cast<const char*>(&entry), 4);
  out.append(reinterpret_cast<const char*>(&len), 4);
  out.append(raw);
}

namespace {

DerivedEntry derive_entry_with(std::string_view name, bool is_dir, bool is_package, bool is_dataless, bool in_build,
                               bool with_mask) {
  DerivedEntry d;
  // Names keep their on-disk form; matching works on the composed form.
  const std::string composed = kv::text::is_nfc(name) ? std::string() : kv::text::nfc(name);
  const std::string_view match_name = composed.empty() ? name : std::string_view(composed);

  // The index keeps the spellings only, not the spans a search works with.
  // A record holds at least its NUL, so it is empty exactly when there is none.
  std::optional<kv::matcher::PinyinIndex> pinyin;
  if (may_hold_cjk(match_name)) {
    pinyin = kv::matcher::PinyinIndex::build(match_name, false);
    if (pinyin->has_cjk)
      d.pinyin = pinyin_record(*pinyin);
    else
      pinyin.reset();
  }
  if (is_dir) d.flags |= kFlagDir;
  if (!name.empty() && name.front() == '.') d.flags |= kFlagHidden;
  if (!d.pinyin.empty()) d.flags |= kFlagPinyin;
  if (is_package) d.flags |= kFlagPackage;
  if (is_dataless) d.flags |= kFlagDataless;
  if (in_build) d.flags |= kFlagBuild;
  if (!is_dir || is_package) d.ext = extension_of(match_name);
  if (with_mask) d.mask = name_char_mask(match_name, pinyin ? &*pinyin : nullptr);
  return d;
}

}  // namespace

DerivedEntry derive_entry(std::string_view name, bool is_dir, bool is_package, bool is_dataless, bool in_build) {
  return derive_entry_with(name, is_dir, is_package, is_dataless, in_build, true);
}

DerivedEntry derive_entry_unmasked(std::string_view name, bool is_dir, bool is_package, bool is_dataless,
                                   bool in_build) {
  return derive_entry_with(name, is_dir, is_package, is_dataless, in_build, false);
}

// ---------------------------------------------------------------------------
// Path hash order

namespace {

bool path_hash_before(const PathHashRecord& a, const PathHashRecord& b) {
  return a.hash != b.hash ? a.hash < b.hash : a.entry < b.entry;
}

// Puts the records in place by the 8 bits of their hash at `shift` (one
// counting pass and one pass of swaps, 256 places written at a time), then
// each bucket by the next 8 bits, until a handful are left to sort by
// comparison. The hashes are spread evenly, so two rounds do most of it.
void flag_sort_path_hashes(PathHashRecord* records, std::size_t count, unsigned shift) {
  if (count <= 32) {
    for (PathHashRecord* i = records + 1; i < records + count; ++i) {
      const PathHashRecord r = *i;
      PathHashRecord* j = i;
      for (; j > records && path_hash_before(r, j[-1]); --j) *j = j[-1];
      *j = r;
    }
    return;
  }
  std::size_t next[257] = {}, end[256];
  for (std::size_t i = 0; i < count; ++i) ++next[((records[i].hash >> shift) & 0xFF) + 1];
  for (std::size_t b = 0; b < 256; ++b) next[b + 1] += next[b];
  for (std::size_t b = 0; b < 256; ++b) end[b] = next[b + 1];
  // Each record goes straight to the next free place of its bucket; the one
  // it displaces is placed in turn, until the cycle comes back to bucket b.
  for (std::size_t b = 0; b < 256; ++b) {
    while (next[b] < end[b]) {
      PathHashRecord r = records[next[b]];
      std::size_t d = (r.hash >> shift) & 0xFF;
      while (d != b) {
        std::swap(r, records[next[d]++]);
        d = (r.hash >> shift) & 0xFF;
      }
      records[next[b]++] = r;
    }
  }
  std::size_t start = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    const std::size_t n = end[b] - start;
    if (shift == 0) {
      std::sort(records + start, records + end[b], path_hash_before);  // equal hashes: by entry
    } else if (n > 1) {
      flag_sort_path_hashes(records + start, n, shift - 8);
    }
    start = end[b];
  }
}

}  // namespace

void sort_path_hashes(PathHashRecord* records, std::size_t count) {
  if (count < 2) return;
  flag_sort_path_hashes(records, count, 56);
}

// ---------------------------------------------------------------------------
// Builder

IndexBuilder::IndexBuilder(bool lowercase_hashes, bool reserve_scan_capacity) : lowercase_(lowercase_hashes) {
  data_.ext_dict.assign(1, '\0');
  data_.ext_count = 1;
  data_.header_flags = kHeaderFlagU64Masks | (lowercase_ ? kHeaderFlagLowercaseHashes : 0);
  if (reserve_scan_capacity) {
    constexpr std::size_t kEntries = 65536, kDirs = 8192;
    data_.masks.reserve(kEntries);
    data_.name_offsets.reserve(kEntries + 1);
    data_.flags.reserve(kEntries);
    data_.ext_ids.reserve(kEntries);
    data_.parents.reserve(kEntries);
    data_.mtimes.reserve(kEntries);
    data_.path_hashes.reserve(kEntries);
    data_.names.reserve(1'500'000);
    data_.dir_entries.reserve(kDirs);
    data_.dir_ends.reserve(kDirs);
    data_.pinyin_entries.reserve(kDirs);
    data_.pinyin_offsets.reserve(kDirs + 1);
    data_.pinyin_records.reserve(256'000);
    data_.ext_dict.reserve(2048);
    ext_map_.reserve(448);
  }
}

std::uint16_t IndexBuilder::extension_id(const std::string& ext) {
  if (ext.empty()) return 0;
  if (auto it = ext_map_.find(ext); it != ext_map_.end()) return it->second;
  if (data_.ext_count >= kMaxExtensions) return 0;
  const auto id = data_.ext_count++;
  ext_map_.emplace(ext, id);
  data_.ext_dict += ext;
  data_.ext_dict += '\0';
  return id;
}

IndexBuilder::Pushed IndexBuilder::push_entry(std::string_view name, std::string_view path, std::uint32_t parent,
                                              bool is_dir, bool is_package, bool is_dataless, bool in_build,
                                              std::uint32_t mtime) {
  const auto index = static_cast<std::uint32_t>(data_.flags.size());
  data_.name_offsets.push_back(static_cast<std::uint32_t>(data_.names.size()));
  data_.names += name;

  const DerivedEntry d = derive_entry(name, is_dir, is_package, is_dataless, in_build);
  data_.flags.push_back(d.flags);
  data_.ext_ids.push_back(extension_id(d.ext));
  data_.masks.push_back(d.mask);

  Pushed out{index, std::nullopt};
  if (is_dir) {
    out.dir_position = data_.dir_entries.size();
    data_.dir_entries.push_back(index);
    data_.dir_ends.push_back(index + 1);
  }
  if (!d.pinyin.empty()) {
    data_.pinyin_entries.push_back(index);
    data_.pinyin_offsets.push_back(static_cast<std::uint32_t>(data_.pinyin_records.size()));
    data_.pinyin_records += d.pinyin;
  }
  data_.parents.push_back(parent);
  data_.mtimes.push_back(mtime);
  data_.path_hashes.push_back({name_hash(path, lowercase_), index});
  return out;
}

void IndexBuilder::set_raw_name(std::uint32_t index, std::string_view raw) {
  append_raw_name_record(data_.raw_names, index, raw);
}

void IndexBuilder::set_subtree_end(std::size_t dir_position, std::uint32_t end) {
  if (dir_position < data_.dir_ends.size()) data_.dir_ends[dir_position] = end;
}

IndexData IndexBuilder::finish(const IndexCheckpoints& checkpoints, std::uint64_t os_hash_low,
                               std::uint64_t os_hash_high) {
  data_.name_offsets.push_back(static_cast<std::uint32_t>(data_.names.size()));
  data_.pinyin_offsets.push_back(static_cast<std::uint32_t>(data_.pinyin_records.size()));
  sort_path_hashes(data_.path_hashes.data(), data_.path_hashes.size());
  data_.checkpoints = checkpoints;
  data_.os_hash_low = os_hash_low;
  data_.os_hash_high = os_hash_high;
  return std::move(data_);
}

// ---------------------------------------------------------------------------
// Layout and writing

std::array<SectionRef, kSectionSlots> compute_layout(const std::array<std::uint64_t, kUsedSections>& lengths,
                                                     std::uint64_t* file_len) {
  std::array<SectionRef, kSectionSlots> out{};
  std::uint64_t pos = kHeaderSize;
  for (std::size_t i = 0; i < kUsedSections; ++i) {
    pos = (pos + 7) & ~std::uint64_t{7};
    out[i] = {pos, lengths[i]};
    pos += lengths[i];
  }
  if (file_len) *file_len = pos;
  return out;
}

namespace {

std::array<std::uint64_t, kUsedSections> section_lengths(const IndexData& d) {
  return {
      8ull * d.masks.size(),          4ull * d.name_offsets.size(),   d.flags.size(),
      2ull * d.ext_ids.size(),        d.ext_dict.size(),              d.names.size(),
      4ull * d.dir_entries.size(),    4ull * d.dir_ends.size(),       4ull * d.pinyin_entries.size(),
      4ull * d.pinyin_offsets.size(), d.pinyin_records.size(),        4ull * d.parents.size(),
      4ull * d.mtimes.size(),         16ull * d.path_hashes.size(),   d.raw_names.size(),
  };
}

}  // namespace

std::array<SectionRef, kSectionSlots> compute_layout(const IndexData& d, std::uint64_t* file_len) {
  return compute_layout(section_lengths(d), file_len);
}

std::filesystem::path temp_path_for(const std::filesystem::path& path) {
  std::filesystem::path tmp = path;
  tmp.replace_extension("bin.tmp");
  return tmp;
}

namespace {

// The columns must agree with one another, or the file would be rejected on opening.
bool data_is_consistent(const IndexData& d) {
  const std::size_t n = d.flags.size(), m = d.dir_entries.size(), k = d.pinyin_entries.size();
  if (n >= kNoParent) return false;
  if (d.masks.size() != n || d.ext_ids.size() != n || d.parents.size() != n || d.mtimes.size() != n ||
      d.path_hashes.size() != n || d.name_offsets.size() != n + 1)
    return false;
  if (d.dir_ends.size() != m || d.pinyin_offsets.size() != k + 1) return false;
  if (d.names.size() > 0xFFFFFFFFu || d.pinyin_records.size() > 0xFFFFFFFFu) return false;
  if (d.raw_names.size() > 0xFFFFFFFFu) return false;
  if (d.ext_dict.empty() || d.ext_dict.front() != '\0' || d.ext_count == 0) return false;
  return true;
}

Result<bool> write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const std::size_t chunk = std::min<std::size_t>(n, std::size_t{1} << 30);
    const ssize_t w = ::write(fd, p, chunk);
    if (w < 0) {
      if (errno == EINTR) continue;
      return IoError::os(errno, "write index file");
    }
    if (w == 0) return IoError::os(EIO, "write index file");
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Buffers the body on its way to the file and hashes it in file order.
// Thrown through the section writer when the write is asked to stop.
struct WriteStopped {};

class BodyWriter final : public SectionSink {
 public:
  BodyWriter(int fd, const StopFlag* stop) : fd_(fd), stop_(stop), state_(XXH3_createState()), buf_(kBufferSize) {
    if (state_ != nullptr) XXH3_64bits_reset(state_);
    room_ = buf_.data();
    // The body starts behind the header: the first write ends where the
    // file's second buffer-sized piece begins, so that every later write
    // fills one aligned piece whole.
    room_end_ = buf_.data() + (buf_.size() - kHeaderSize % buf_.size());
  }
  ~BodyWriter() override {
    if (state_ != nullptr) XXH3_freeState(state_);
  }
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  void write(const void* bytes, std::size_t n) override {
    const char* p = static_cast<const char*>(bytes);
    while (n > 0 && !error_) {
      const std::size_t take = std::min(n, static_cast<std::size_t>(room_end_ - room_));
      std::memcpy(room_, p, take);
      room_ += take;
      p += take;
      n -= take;
      if (room_ == room_end_) flush();
    }
    dropped_ += n;  // after a failed write: still counted, never written
  }
  void zeros(std::size_t n) {
    static constexpr char kZero[8] = {};
    while (n > 0) {
      const std::size_t take = std::min<std::size_t>(n, sizeof kZero);
      write(kZero, take);
      n -= take;
    }
  }
  // Each full buffer is a point where a stop is heard: a large index is
  // left within one buffer of the request.
  void flush() {
    if (stop_requested(stop_)) throw WriteStopped{};
    const std::size_t used = static_cast<std::size_t>(room_ - buf_.data());
    if (used == 0 || error_) return;
    if (state_ != nullptr) XXH3_64bits_update(state_, buf_.data(), used);
    if (auto r = write_all(fd_, buf_.data(), used); !r) error_ = r.error();
    flushed_ += used;
    room_ = buf_.data();
    room_end_ = buf_.data() + buf_.size();
  }
  std::uint64_t written() const { return flushed_ + static_cast<std::uint64_t>(room_ - buf_.data()) + dropped_; }
  const std::optional<IoError>& error() const { return error_; }
  std::optional<std::uint64_t> digest() const {
    if (state_ == nullptr) return std::nullopt;
    return XXH3_64bits_digest(state_);
  }

 private:
  // The size of a huge page: the page cache keeps each whole aligned write
  // as one piece, which a mapping of the file can then take as one page.
  static constexpr std::size_t kBufferSize = std::size_t{2} << 20;
  int fd_;
  const StopFlag* stop_;
  XXH3_state_t* state_;
  detail::PageArray<char> buf_;
  std::uint64_t flushed_ = 0;
  std::uint64_t dropped_ = 0;
  std::optional<IoError> error_;
};

}  // namespace

Result<IndexHeader> write_index_sections(const std::filesystem::path& path, const IndexShape& shape,
                                         const std::function<void(std::size_t section, SectionSink& out)>& write_section,
                                         const StopFlag* stop) {
  if (shape.entry_count >= kNoParent || shape.ext_count == 0) return IoError::invalid_input("index data columns disagree");
  if (stop_requested(stop)) return IoError::stopped("index write");

  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    if (int err = detail::make_dirs(folder.string(), 0700); err != 0) return IoError::os(err, "create index folder");
  }
  std::uint64_t file_len = 0;
  const auto layout = compute_layout(shape.lengths, &file_len);

  // A fixed temporary name in the index's own folder; a stale one (or
  // anything planted there) is removed first and never followed.
  const std::string tmp = temp_path_for(path).string();
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return IoError::os(errno, "remove stale temporary index file");
  detail::Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return IoError::os(errno, "create temporary index file");
  struct stat made {};
  const bool known = ::fstat(fd.get(), &made) == 0;
  // Removes the temporary file, only while the name is still this write's:
  // a write that was stopped and left behind may come back to it after a
  // later one took the name.
  auto fail = [&](IoError err) -> Result<IndexHeader> {
    fd.reset();
    struct stat now {};
    if (!known || (::lstat(tmp.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino))
      ::unlink(tmp.c_str());
    return err;
  };

  // The body first, behind a header-sized gap; the header once the body's checksum is known.
  if (::lseek(fd.get(), static_cast<off_t>(kHeaderSize), SEEK_SET) < 0) return fail(IoError::os(errno, "seek index file"));
  std::uint64_t body_checksum = 0;
  try {
    BodyWriter body(fd.get(), stop);
    for (std::size_t i = 0; i < kUsedSections; ++i) {
      if (stop_requested(stop)) throw WriteStopped{};
      body.zeros(static_cast<std::size_t>(layout[i].offset - kHeaderSize - body.written()));
      const std::uint64_t start = body.written();
      write_section(i, body);
      if (body.written() - start != layout[i].length) return fail(IoError::invalid_input("index data columns disagree"));
    }
    body.flush();
    if (body.error()) return fail(*body.error());
    const std::optional<std::uint64_t> digest = body.digest();
    if (!digest) return fail(IoError::os(ENOMEM, "hash index body"));
    body_checksum = *digest;
  } catch (const WriteStopped&) {
    return fail(IoError::stopped("index write"));
  }

  IndexHeader h;
  std::memcpy(h.magic, kMagic, sizeof h.magic);
  h.version = kVersion;
  h.flags = shape.header_flags | kHeaderFlagU64Masks;
  h.file_len = file_len;
  h.entry_count = shape.entry_count;
  h.dir_count = shape.dir_count;
  h.pinyin_count = shape.pinyin_count;
  h.ext_count = shape.ext_count;
  h.checkpoint_count = std::min<std::uint16_t>(shape.checkpoints.count, kMaxCheckpoints);
  for (std::size_t i = 0; i < kMaxCheckpoints; ++i) h.checkpoints[i] = shape.checkpoints.slots[i];
  h.os_hash_low = shape.os_hash_low;
  h.os_hash_high = shape.os_hash_high;
  for (std::size_t i = 0; i < kSectionSlots; ++i) h.sections[i] = layout[i];
  h.body_checksum = body_checksum;
  h.header_checksum = 0;
  h.header_checksum = compute_header_checksum(h);

  std::size_t done = 0;
  while (done < sizeof h) {
    const ssize_t w = ::pwrite(fd.get(), reinterpret_cast<const char*>(&h) + done, sizeof h - done,
                               static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return fail(IoError::os(w < 0 ? errno : EIO, "write index header"));
    done += static_cast<std::size_t>(w);
  }
  while (::fsync(fd.get()) != 0) {
    if (errno != EINTR) return fail(IoError::os(errno, "fsync index file"));
  }
  if (::close(fd.release()) != 0 && errno != EINTR) return fail(IoError::os(errno, "close index file"));
  // Forcing a large file to a busy disk is the write's slowest step; a stop
  // that came meanwhile leaves the previous file in place all the same, as
  // whoever asked for it may have moved on by now.
  if (stop_requested(stop)) return fail(IoError::stopped("index write"));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(IoError::os(errno, "rename index file"));
  if (int err = detail::fsync_dir(folder.empty() ? std::string(".") : folder.string()); err != 0)
    return IoError::os(err, "fsync index folder");
  return h;
}

Result<IndexHeader> write_index_file(const std::filesystem::path& path, const IndexData& d, const StopFlag* stop) {
  if (!data_is_consistent(d)) return IoError::invalid_input("index data columns disagree");
  IndexShape shape;
  shape.lengths = section_lengths(d);
  shape.entry_count = static_cast<std::uint32_t>(d.flags.size());
  shape.dir_count = static_cast<std::uint32_t>(d.dir_entries.size());
  shape.pinyin_count = static_cast<std::uint32_t>(d.pinyin_entries.size());
  shape.ext_count = d.ext_count;
  shape.header_flags = d.header_flags;
  shape.checkpoints = d.checkpoints;
  shape.os_hash_low = d.os_hash_low;
  shape.os_hash_high = d.os_hash_high;
  auto column = [](SectionSink& out, const auto& v) {
    if (!v.empty()) out.write(v.data(), v.size() * sizeof(v[0]));
  };
  return write_index_sections(path, shape, [&](std::size_t section, SectionSink& out) {
    switch (section) {
      case kSecMasks: column(out, d.masks); break;
      case kSecNameOffsets: column(out, d.name_offsets); break;
      case kSecFlags: column(out, d.flags); break;
      case kSecExtIds: column(out, d.ext_ids); break;
      case kSecExtDict: column(out, d.ext_dict); break;
      case kSecNames: column(out, d.names); break;
      case kSecDirEntries: column(out, d.dir_entries); break;
      case kSecDirEnds: column(out, d.dir_ends); break;
      case kSecPinyinEntries: column(out, d.pinyin_entries); break;
      case kSecPinyinOffsets: column(out, d.pinyin_offsets); break;
      case kSecPinyinRecords: column(out, d.pinyin_records); break;
      case kSecParents: column(out, d.parents); break;
      case kSecMtimes: column(out, d.mtimes); break;
      case kSecPathHashes:
        for (const PathHashRecord& r : d.path_hashes) {
          out.put(r.hash);
          out.put(r.entry);
          out.put(std::uint32_t{0});
        }
        break;
      case kSecRawNames: column(out, d.raw_names); break;
      default: break;
    }
  }, stop);
}

}  // namespace kv::file_index
