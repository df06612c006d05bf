// file_index.bin: a 512-byte header followed by fixed-width columns that the
// search reads straight out of a read-only mapping.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kv::matcher {
class PinyinIndex;
}

namespace kv::file_index {

static_assert(std::endian::native == std::endian::little, "the index file is read in place as little-endian");

// ---------------------------------------------------------------------------
// Errors of operations that touch the file system.

// Set by whoever wants a long scan or index write to end early (the engine's
// release); read by the scan between folders and by the write between the
// pieces it writes. Null: never stopped.
using StopFlag = std::atomic<bool>;
inline bool stop_requested(const StopFlag* stop) { return stop != nullptr && stop->load(std::memory_order_acquire); }

struct IoError {
  enum class Kind { Os, InvalidData, UnexpectedEof, InvalidInput };
  Kind kind = Kind::Os;
  int os_error = 0;  // errno for Kind::Os
  std::string text;  // fixed text for invalid files, context otherwise

  static IoError os(int err, std::string context);
  static IoError invalid_data(std::string text) { return {Kind::InvalidData, 0, std::move(text)}; }
  static IoError unexpected_eof(std::string text) { return {Kind::UnexpectedEof, 0, std::move(text)}; }
  static IoError invalid_input(std::string text) { return {Kind::InvalidInput, 0, std::move(text)}; }
  // A scan or write that was asked to stop before it was done.
  static IoError stopped(std::string context) { return os(ECANCELED, std::move(context)); }
  bool is_stopped() const { return kind == Kind::Os && os_error == ECANCELED; }
  std::string message() const;
  bool operator==(const IoError&) const = default;
};

// A value or the I/O error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(IoError err) : v_(std::move(err)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const IoError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, IoError> v_;
};

// ---------------------------------------------------------------------------
// Layout constants

inline constexpr std::size_t kHeaderSize = 512;
inline constexpr char kMagic[8] = {'Q', 'V', 'X', 'I', 'D', 'X', '0', '3'};
inline constexpr std::uint32_t kVersion = 5;
inline constexpr std::uint32_t kHeaderFlagU64Masks = 1;
inline constexpr std::uint32_t kHeaderFlagLowercaseHashes = 2;
inline constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;
inline constexpr std::size_t kSectionSlots = 16;
inline constexpr std::size_t kUsedSections = 15;
inline constexpr std::size_t kMaxCheckpoints = 4;
inline constexpr std::size_t kMaxExtensions = 65535;  // ids 0 ... 65534
inline constexpr std::size_t kMaxExtensionBytes = 16;

enum Section : std::size_t {
  kSecMasks = 0,
  kSecNameOffsets = 1,
  kSecFlags = 2,
  kSecExtIds = 3,
  kSecExtDict = 4,
  kSecNames = 5,
  kSecDirEntries = 6,
  kSecDirEnds = 7,
  kSecPinyinEntries = 8,
  kSecPinyinOffsets = 9,
  kSecPinyinRecords = 10,
  kSecParents = 11,
  kSecMtimes = 12,
  kSecPathHashes = 13,
  // The on-disk bytes of the names that are not valid UTF-8 (stored in
  // section 5 with U+FFFD in their place): records of entry (u32), length
  // (u32) and the bytes, by ascending entry. Read whole when the file is
  // opened, never mapped.
  kSecRawNames = 14,
};

// Flags byte of an entry.
inline constexpr std::uint8_t kFlagDir = 1;
inline constexpr std::uint8_t kFlagHidden = 2;
inline constexpr std::uint8_t kFlagPinyin = 4;
inline constexpr std::uint8_t kFlagPackage = 8;
inline constexpr std::uint8_t kFlagDataless = 16;
inline constexpr std::uint8_t kFlagBuild = 32;

// Separator between the main and the alternative spellings of a pinyin record.
inline constexpr char kPinyinAltSeparator = '\x1F';

struct Checkpoint {
  std::array<std::uint8_t, 16> volume_uuid{};
  std::uint64_t event_id = 0;
  bool operator==(const Checkpoint&) const = default;
};

struct IndexCheckpoints {
  std::array<Checkpoint, kMaxCheckpoints> slots{};
  std::uint16_t count = 0;
  bool operator==(const IndexCheckpoints&) const = default;
};

struct SectionRef {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const SectionRef&) const = default;
};

// The 512 header bytes, field for field.
struct IndexHeader {
  char magic[8] = {};
  std::uint32_t version = 0;
  std::uint32_t flags = 0;
  std::uint64_t file_len = 0;
  std::uint32_t entry_count = 0;
  std::uint32_t dir_count = 0;
  std::uint32_t pinyin_count = 0;
  std::uint16_t ext_count = 0;
  std::uint16_t checkpoint_count = 0;
  Checkpoint checkpoints[kMaxCheckpoints] = {};
  std::uint64_t os_hash_low = 0;
  std::uint64_t os_hash_high = 0;
  std::uint64_t header_checksum = 0;
  std::uint64_t body_checksum = 0;
  SectionRef sections[kSectionSlots] = {};
  std::uint8_t reserved[88] = {};

  bool lowercase_hashes() const { return (flags & kHeaderFlagLowercaseHashes) != 0; }
  // Limit of sections 0 to 12: where section 13 starts when that lies inside the file.
  std::uint64_t mapped_limit(std::uint64_t file_size) const;
  bool operator==(const IndexHeader&) const = default;
};
static_assert(sizeof(IndexHeader) == kHeaderSize);
static_assert(offsetof(IndexHeader, version) == 0x008);
static_assert(offsetof(IndexHeader, flags) == 0x00C);
static_assert(offsetof(IndexHeader, file_len) == 0x010);
static_assert(offsetof(IndexHeader, entry_count) == 0x018);
static_assert(offsetof(IndexHeader, dir_count) == 0x01C);
static_assert(offsetof(IndexHeader, pinyin_count) == 0x020);
static_assert(offsetof(IndexHeader, ext_count) == 0x024);
static_assert(offsetof(IndexHeader, checkpoint_count) == 0x026);
static_assert(offsetof(IndexHeader, checkpoints) == 0x028);
static_assert(offsetof(IndexHeader, os_hash_low) == 0x088);
static_assert(offsetof(IndexHeader, header_checksum) == 0x098);
static_assert(offsetof(IndexHeader, body_checksum) == 0x0A0);
static_assert(offsetof(IndexHeader, sections) == 0x0A8);
static_assert(offsetof(IndexHeader, reserved) == 0x1A8);

IndexHeader header_from_bytes(const void* bytes512);
// XXH3-64 of the header with header_checksum taken as zero.
std::uint64_t compute_header_checksum(const IndexHeader& h);

// ---------------------------------------------------------------------------
// In-memory columns of a full scan.

struct PathHashRecord {
  std::uint64_t hash = 0;
  std::uint32_t entry = 0;
  bool operator==(const PathHashRecord&) const = default;
};

// Orders records as the file stores them: by hash, then entry.
void sort_path_hashes(PathHashRecord* records, std::size_t count);

struct IndexData {
  std::vector<std::uint64_t> masks;          // 0
  std::vector<std::uint32_t> name_offsets;   // 1 (N+1 once finished)
  std::vector<std::uint8_t> flags;           // 2
  std::vector<std::uint16_t> ext_ids;        // 3
  std::string ext_dict;                      // 4
  std::string names;                         // 5
  std::vector<std::uint32_t> dir_entries;    // 6
  std::vector<std::uint32_t> dir_ends;       // 7
  std::vector<std::uint32_t> pinyin_entries; // 8
  std::vector<std::uint32_t> pinyin_offsets; // 9 (K+1 once finished)
  std::string pinyin_records;                // 10
  std::vector<std::uint32_t> parents;        // 11
  std::vector<std::uint32_t> mtimes;         // 12
  std::vector<PathHashRecord> path_hashes;   // 13
  std::string raw_names;                     // 14
  IndexCheckpoints checkpoints;
  std::uint64_t os_hash_low = 0;
  std::uint64_t os_hash_high = 0;
  std::uint32_t header_flags = kHeaderFlagU64Masks;
  std::uint16_t ext_count = 1;

  std::size_t entry_count() const { return flags.size(); }
};

// ---------------------------------------------------------------------------
// Values derived from a name.

// XXH3-64 (seed 0) of the text, after full Unicode lower-casing when asked.
std::uint64_t name_hash(std::string_view text, bool lowercase);

// Character-class mask: low half = characters present, high half = word starts.
std::uint64_t name_char_mask(std::string_view name, const kv::matcher::PinyinIndex* pinyin);
// The same with the spellings read from the name's pinyin record ("" = none).
std::uint64_t name_char_mask(std::string_view name, std::string_view pinyin_record);

// The text after the last "." (not the first character), 1 to 16 bytes,
// A-Z lowered; empty when there is none.
std::string extension_of(std::string_view name);

// Pinyin record bytes: initials NUL full [0x1F alt_initials NUL alt_full].
std::string pinyin_record(const kv::matcher::PinyinIndex& pinyin);

// Entry path string: parent + "/" + name, no doubled "/".
std::string join_path(std::string_view parent, std::string_view name);

// The form a file name is stored, matched and shown in: the name itself when
// it is valid UTF-8, else each invalid byte sequence replaced by U+FFFD.
std::string shown_name(std::string_view raw);

// One record of section 14 appended to `out`.
void append_raw_name_record(std::string& out, std::uint32_t entry, std::string_view raw);

// What the index stores for an entry besides its name, parent, time and path
// hash. `name` is stored as given; the matching values come from its NFC form.
struct DerivedEntry {
  std::uint8_t flags = 0;
  std::string ext;     // "" = none (files and package-like folders only)
  std::uint64_t mask = 0;
  std::string pinyin;  // the pinyin record; empty exactly when kFlagPinyin is clear
};
DerivedEntry derive_entry(std::string_view name, bool is_dir, bool is_package, bool is_dataless, bool in_build);
// The same with the mask left zero, for a full scan that works the masks out
// from the names and pinyin records when it writes them.
DerivedEntry derive_entry_unmasked(std::string_view name, bool is_dir, bool is_package, bool is_dataless,
                                   bool in_build);

// Accumulates entries in pre-order and produces IndexData. Used by the full
// scan and by anything that needs to build an index by hand.
class IndexBuilder {
 public:
  struct Pushed {
    std::uint32_t index = 0;
    std::optional<std::size_t> dir_position;  // position in sections 6/7
  };

  explicit IndexBuilder(bool lowercase_hashes, bool reserve_scan_capacity = false);

  // `name` is stored as given; matching values (pinyin, mask, extension) come
  // from its NFC form.
  Pushed push_entry(std::string_view name, std::string_view path, std::uint32_t parent, bool is_dir, bool is_package,
                    bool is_dataless, bool in_build, std::uint32_t mtime);
  void set_subtree_end(std::size_t dir_position, std::uint32_t end);
  // The on-disk bytes of entry `index`, whose stored name is their valid
  // UTF-8 form; entries are given in ascending order.
  void set_raw_name(std::uint32_t index, std::string_view raw);
  std::uint32_t size() const { return static_cast<std::uint32_t>(data_.flags.size()); }

  // Final offsets, sorted hashes and header fields. The builder is spent afterwards.
  IndexData finish(const IndexCheckpoints& checkpoints, std::uint64_t os_hash_low, std::uint64_t os_hash_high);

 private:
  std::uint16_t extension_id(const std::string& ext);

  IndexData data_;
  bool lowercase_;
  std::unordered_map<std::string, std::uint16_t> ext_map_;
};

// ---------------------------------------------------------------------------
// Writing

// Section offsets from the section lengths; file_len is the end of section 13.
std::array<SectionRef, kSectionSlots> compute_layout(const std::array<std::uint64_t, kUsedSections>& lengths,
                                                     std::uint64_t* file_len);
std::array<SectionRef, kSectionSlots> compute_layout(const IndexData& data, std::uint64_t* file_len);

// Receives the bytes of one section.
class SectionSink {
 public:
  virtual ~SectionSink() = default;
  virtual void write(const void* bytes, std::size_t n) = 0;
  // Sections are written a value at a time: a value that fits the sink's
  // buffer is copied there without a call.
  template <class T>
  void put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (static_cast<std::size_t>(room_end_ - room_) >= sizeof v) {
      std::memcpy(room_, &v, sizeof v);
      room_ += sizeof v;
      return;
    }
    write(&v, sizeof v);
  }

 protected:
  // The free part of the sink's buffer, which the sink keeps up to date; none by default.
  char* room_ = nullptr;
  char* room_end_ = nullptr;
};

// Everything of an index file but the section bytes.
struct IndexShape {
  std::array<std::uint64_t, kUsedSections> lengths{};
  std::uint32_t entry_count = 0;
  std::uint32_t dir_count = 0;
  std::uint32_t pinyin_count = 0;
  std::uint16_t ext_count = 1;
  std::uint32_t header_flags = kHeaderFlagU64Masks;
  IndexCheckpoints checkpoints;
  std::uint64_t os_hash_low = 0;
  std::uint64_t os_hash_high = 0;
};

// Writes an index file section by section, as `write_section` produces each
// one (sections 0 to 13 in order), so that no copy of the whole body is ever
// held. A section whose byte count differs from its declared length fails the
// write. Same temporary file, fsync, rename and stop as write_index_file; a
// stop ends `write_section` by an exception of the sink's own, which it lets
// pass.
Result<IndexHeader> write_index_sections(const std::filesystem::path& path, const IndexShape& shape,
                                         const std::function<void(std::size_t section, SectionSink& out)>& write_section,
                                         const StopFlag* stop = nullptr);

// Writes the file through a temporary in the same folder, fsync, rename and a
// folder fsync. The previous file stays when any step fails. Once `stop` is
// set the write ends at its next piece (a few MiB at most) or before its
// fsync, removes its temporary file and fails with IoError::stopped.
Result<IndexHeader> write_index_file(const std::filesystem::path& path, const IndexData& data,
                                     const StopFlag* stop = nullptr);

// Path of the temporary file: the extension replaced by "bin.tmp".
std::filesystem::path temp_path_for(const std::filesystem::path& path);

}  // namespace kv::file_index
