// Internals of the file-name search, shared by its parts: the prepared
// query, the base index's columns read in place, the scan's context, and the
// entry points of the scan and of the scoring of finalists.
//
//   search_prefilter.cpp  preparing the query; the cheap tests before the matcher
//   search_scan.cpp       the chunked scan of the base index into bounded top lists
//                         (its parts: search_scan_internal.h)
//   search_folder_words.cpp  folder ranges of words: path words, split terms, "in:"
//   search_score.cpp      full scoring of the finalists and of the overlay's entries
//   search.cpp            the search itself: base scan, finalists, overlay merge
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv/file_index/format.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/query.h"
#include "kv/file_index/search.h"
#include "kv/file_index/search_aids.h"
#include "kv/file_index/snapshot.h"
#include "kv/matcher/matcher.h"
#include "kv/text.h"
#include "worker_park.h"

namespace kv::file_index::search_internal {

using kv::matcher::Matcher;
using kv::matcher::MatcherConfig;
using kv::matcher::QueryPattern;

constexpr std::uint32_t kChunkEntries = 8192;
constexpr std::uint32_t kChunkPinyin = 4096;
constexpr std::size_t kChunkHeap = 64;
constexpr std::size_t kMinCandidates = 200;
constexpr std::uint32_t kNoNeedleScore = 50;
constexpr std::size_t kFinalistBlock = 16;
constexpr std::size_t kOverlayBlock = 512;
constexpr std::int64_t kRecencyWindow = 604800;  // seven days
constexpr std::size_t kMaxPathNames = 128;       // as reconstruct_path

// Highest score one atom of m characters can reach with the file matcher: the
// first character 16 + 2 × 9, every further one 16 + 9. Lets the scan skip the
// scoring of a match that cannot enter its chunk's top list.
constexpr std::uint32_t max_atom_score(std::size_t chars) {
  return chars == 0 ? 0 : static_cast<std::uint32_t>(34 + 25 * (chars - 1));
}

MatcherConfig file_matcher_config();

inline bool is_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

inline char ascii_fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Mask bits of a needle-like text: letters and digits in the low half, bit 31
// for any byte of 0x80 or above.
inline std::uint64_t text_mask(std::string_view s) {
  std::uint64_t m = 0;
  for (unsigned char c : s) {
    if (c >= 'a' && c <= 'z')
      m |= std::uint64_t{1} << (c - 'a');
    else if (c >= 'A' && c <= 'Z')
      m |= std::uint64_t{1} << (c - 'A');
    else if (c >= '0' && c <= '9')
      m |= std::uint64_t{1} << (26 + (c - '0') % 5);
    else if (c >= 0x80)
      m |= std::uint64_t{1} << 31;
  }
  return m;
}

inline bool contains_ascii_folded(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && ascii_fold(hay[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

inline bool equals_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_fold(a[i]) != b[i]) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Query values

struct Prepared {
  FileQuery q;
  std::string needle;
  std::string needle_lower;
  std::vector<std::string> other_terms;
  std::string query_norm;
  QueryPattern pattern;
  std::uint64_t needle_mask = 0;
  std::size_t needle_chars = 0;
  bool needle_is_ascii = true;
  bool needle_has_cjk = false;
  bool needs_path_filter = false;
  bool short_needle = false;  // needle_lower at most two bytes and ASCII: the substring finder
  // For an ASCII needle matched without regard to case, a passing
  // ordered-letters test already means the matcher matches.
  bool subsequence_decides = false;
  std::optional<AsciiScoreBound> bound;  // with subsequence_decides
  OrderedLetters ordered;                 // the ordered-letters test of needle_lower
  // With an ASCII needle: the letters it holds more than once, which a name
  // must hold as often (letter_repeats_of); 0 when none repeats.
  std::uint64_t repeat_need = 0;
  // The letter-pair rows every block holding a match has; empty: no block is skipped.
  std::vector<std::uint32_t> pair_rows;
  // One other word (ASCII, without "/", the longest) that the scan checks
  // early: outside the folders whose names hold it, only entries whose own
  // names can hold it can pass the path filter.
  std::string split_term;
  std::uint64_t split_mask = 0;
  std::size_t split_index = 0;             // its position in other_terms
  // The rows a name holding it has: its letter pairs and mask bits when the
  // name is stored composed; only the mask bits otherwise (masks are of the
  // composed name, the pairs of the stored bytes, where a Kelvin sign is not
  // yet a k).
  std::vector<std::uint32_t> split_rows, split_mask_rows;
  std::vector<std::string> terms_lower;    // other_terms, lower-cased
  // Per other term and per excluded word, and for "in:": whether the word
  // ignores accents (holds none, has_accents) and is looked for in the
  // accent-blind text.
  std::vector<char> term_blind, excluded_blind;
  bool in_folder_blind = true;
  // CJK needle
  std::vector<std::string> pieces;
  std::uint64_t ascii_mask = 0;
  // A needle of ideographs only: the matcher matches exactly the names that
  // hold them in order, so that test decides and counts without a score.
  bool pieces_decide = false;
  // Every piece is an ideograph: composing makes one only from a
  // compatibility ideograph, so a name stored decomposed without such a
  // character cannot gain a piece by composing.
  bool pieces_ideographs = false;
};

Prepared prepare(std::string_view query);

struct Ctx;
class StartsKeys;
std::shared_ptr<const StartsKeys> make_starts_keys(const Prepared& p);
// What the pairs file's per-entry columns tell of an ASCII needle: the order
// bits to ask of every entry, whether they decide a plain ASCII name, and
// the letter starts and neighbours that bound its key.
void use_letter_columns(const Prepared& p, const PairIndex& pairs, std::uint32_t entries, Ctx& ctx);

// The mask a needle is tested against for a name that may fold
// (Columns::may_fold): the entry's own, with the bits of the name in the
// form the matcher compares with ASCII (fold_to_ascii).
inline std::uint64_t folded_mask(std::uint64_t mask, std::string_view composed, std::string& buf) {
  return fold_to_ascii(composed, buf) ? mask | name_char_mask(buf, nullptr) : mask;
}

// Valid UTF-8 names only; anything else reads as the empty name.
inline std::string_view checked_name(std::string_view raw) {
  if (is_ascii(raw) || kv::text::is_valid_utf8(raw)) return raw;
  return {};
}

// Names keep their on-disk form, which may be decomposed, while queries are
// composed: a name is matched, and shown, in its composed form.
inline std::string_view composed(std::string_view name, std::string& buf) {
  if (is_ascii(name)) return name;
  buf = kv::text::nfc(name);
  return buf;
}

// ---------------------------------------------------------------------------
// Base columns, read in place. Lengths were checked when the file was opened;
// they are checked again here so a short section disables the base instead
// of reading past it.

struct Columns {
  const MmapIndex* ix = nullptr;
  const IndexFacts* facts = nullptr;  // null: every name is checked where it is read
  const char* map_begin = nullptr;
  const char* map_end = nullptr;      // bytes up to here may be read
  std::uint32_t n = 0;
  const char* masks = nullptr;
  const char* name_offsets = nullptr;
  const char* flags = nullptr;
  const char* ext_ids = nullptr;
  std::string_view names;
  std::uint32_t k = 0;
  const char* pinyin_entries = nullptr;
  const char* pinyin_offsets = nullptr;
  std::string_view pinyin_records;
  const char* parents = nullptr;

  bool open(const MmapIndex& index, const IndexFacts* index_facts) {
    ix = &index;
    facts = index_facts;
    const std::string_view mapped = index.mapped_bytes();
    map_begin = mapped.data();
    map_end = mapped.data() + mapped.size();
    n = index.entry_count();
    k = index.pinyin_count();
    auto sec = [&](std::size_t s, std::uint64_t want) -> const char* {
      const std::string_view v = index.section(s);
      if (v.size() < want) return nullptr;
      return v.empty() ? "" : v.data();
    };
    masks = sec(kSecMasks, 8ull * n);
    name_offsets = sec(kSecNameOffsets, 4ull * (n + 1ull));
    flags = sec(kSecFlags, n);
    ext_ids = sec(kSecExtIds, 2ull * n);
    parents = sec(kSecParents, 4ull * n);
    pinyin_entries = sec(kSecPinyinEntries, 4ull * k);
    pinyin_offsets = sec(kSecPinyinOffsets, 4ull * (k + 1ull));
    names = index.section(kSecNames);
    pinyin_records = index.section(kSecPinyinRecords);
    return masks && name_offsets && flags && ext_ids && parents && pinyin_entries && pinyin_offsets;
  }

  template <class T>
  static T at(const char* base, std::uint64_t i) {
    T v;
    std::memcpy(&v, base + i * sizeof(T), sizeof(T));
    return v;
  }
  std::uint64_t mask(std::uint32_t i) const { return at<std::uint64_t>(masks, i); }
  std::uint8_t flag(std::uint32_t i) const { return static_cast<std::uint8_t>(flags[i]); }
  std::uint16_t ext_id(std::uint32_t i) const { return at<std::uint16_t>(ext_ids, i); }
  // Name bytes; empty when the offsets are out of order or out of bounds.
  std::string_view raw_name(std::uint32_t i) const {
    const std::uint32_t s = at<std::uint32_t>(name_offsets, i);
    const std::uint32_t e = at<std::uint32_t>(name_offsets, i + 1ull);
    if (s > e || e > names.size()) return {};
    return names.substr(s, e - s);
  }
  std::uint32_t parent(std::uint32_t i) const {
    const std::uint32_t p = at<std::uint32_t>(parents, i);
    return p < n ? p : kNoEntry;
  }
  // The name as a search reads it: empty when its bytes are not UTF-8.
  std::string_view name(std::uint32_t i) const { return valid(i, raw_name(i)); }
  // An ASCII name is valid and composed: the facts are not searched for it.
  std::string_view valid(std::uint32_t i, std::string_view raw) const {
    if (facts != nullptr) return is_ascii(raw) || !facts->name_is_bad(i) ? raw : std::string_view();
    return checked_name(raw);
  }
  // The name in composed form: as stored, unless the facts (or a check here,
  // without them) say it is not composed.
  std::string_view composed_name(std::uint32_t i, std::string_view valid_name, std::string& buf) const {
    if (facts != nullptr && (is_ascii(valid_name) || !facts->name_is_decomposed(i))) return valid_name;
    return composed(valid_name, buf);
  }
  // The raw name as the search reads it, valid and composed, with one
  // look at its bytes when it is ASCII (the common case).
  std::string_view searched_name(std::uint32_t i, std::string_view raw, std::string& buf) const {
    if (facts != nullptr && is_ascii(raw)) return raw;
    return composed_name(i, valid(i, raw), buf);
  }
  // How many bytes from `p` may be read (for tests that read ahead in blocks).
  std::size_t readable(const char* p) const { return static_cast<std::size_t>(map_end - p); }
  // The same for a text that may lie in the mapping or in a buffer of its own.
  std::size_t readable(std::string_view text) const {
    return text.data() >= map_begin && text.data() < map_end ? readable(text.data()) : text.size();
  }
  // Whether a needle's letters may be found in e's name where its mask and
  // stored bytes do not show them (IndexFacts::folding_names); without the
  // facts, in any name whose mask holds characters past ASCII.
  bool may_fold(std::uint32_t e) const {
    return facts != nullptr ? facts->name_is_folding(e) : ((mask(e) >> 31) & 1) != 0;
  }
  std::uint32_t pinyin_entry(std::uint32_t p) const { return at<std::uint32_t>(pinyin_entries, p); }
  std::string_view pinyin_record(std::uint32_t p) const {
    const std::uint32_t s = at<std::uint32_t>(pinyin_offsets, p);
    const std::uint32_t e = at<std::uint32_t>(pinyin_offsets, p + 1ull);
    if (s > e || e > pinyin_records.size()) return {};
    return pinyin_records.substr(s, e - s);
  }
  // First pinyin-list position whose entry is at least e.
  std::uint32_t pinyin_lower_bound(std::uint32_t e) const {
    std::uint32_t lo = 0, hi = k;
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (pinyin_entry(mid) < e)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
};

// ---------------------------------------------------------------------------
// Scan

// The candidate that the merged candidate list is already known to beat:
// once the finished chunks hold `capacity` candidates at or above it, an
// entry whose best possible (key, entry) ranks below it cannot be among the
// finalists, so no chunk needs to score it. Ties on the key are broken by the
// entry as the candidate order breaks them, so that a query whose matches
// mostly share one key does not score them all. Only scoring is skipped,
// never counting, and the finalists do not depend on when the floor rises.
class SharedFloor {
 public:
  explicit SharedFloor(std::size_t capacity) : capacity_(capacity) {}

  // Higher ranks are better candidates: the key, then the smaller entry.
  static std::uint64_t rank(std::int32_t key, std::uint32_t entry) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key) ^ 0x80000000u) << 32) | (~entry & 0xFFFFFFFFull);
  }

  void publish(const std::vector<ScanCandidate>& heap) {
    if (heap.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const ScanCandidate& c : heap) {
      const std::uint64_t r = rank(c.key, c.entry);
      if (ranks_.size() < capacity_) {
        ranks_.push_back(r);
        std::push_heap(ranks_.begin(), ranks_.end(), std::greater<>());
      } else if (r > ranks_.front()) {
        std::pop_heap(ranks_.begin(), ranks_.end(), std::greater<>());
        ranks_.back() = r;
        std::push_heap(ranks_.begin(), ranks_.end(), std::greater<>());
      }
    }
    if (ranks_.size() == capacity_) floor_.store(ranks_.front(), std::memory_order_relaxed);
  }
  std::uint64_t get() const { return floor_.load(std::memory_order_relaxed); }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::vector<std::uint64_t> ranks_;  // min-heap of the best ranks published
  std::atomic<std::uint64_t> floor_{0};
};

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The other words and the excluded words, tested once per folder name: for
// each word the merged entry ranges of the folders whose own names hold it
// (the folders included), so that an entry's path holds the word exactly when
// it lies in one of them or its own name holds it. Paths longer than a path
// is kept (deep) are left to the path filter, as are roots.
struct FolderWords {
  std::vector<Ranges> terms;     // one per other term, in order
  std::vector<Ranges> excluded;  // one per excluded term, in order
  Ranges deep;
};

// Nothing when the words cannot be tested per folder: a word with "/" (it
// may span names), more than 64 words, no folder masks, a damaged folder list.
// The folders are walked in slices on `pool` (null: on the calling thread).
std::optional<FolderWords> folder_words(tbb::task_arena* pool, const MmapIndex& ix, const Columns& cols,
                                       const Prepared& p);

struct Ctx {
  const Prepared& p;
  const Columns& cols;
  const RemovedBits* removed = nullptr;  // null: nothing removed
  std::vector<std::uint16_t> ext_ids;    // empty: no extension filter
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::uint64_t generation = 0;
  const std::atomic<std::uint64_t>& current_generation;
  SharedFloor* floor = nullptr;
  const PairIndex* pairs = nullptr;  // null: every entry is visited
  // With a split term: the merged entry ranges below folders whose path
  // names hold it (the folders included).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> split_ranges;
  // With folder words: the path filter's words answered per folder.
  const FolderWords* words = nullptr;
  // With an extension filter: per wanted id, the blocks holding it (ascending).
  std::vector<std::pair<const std::uint32_t*, const std::uint32_t*>> ext_blocks;
  // How many candidates the merged list keeps.
  std::size_t candidates = kMinCandidates;
  // With the pairs' slices of the entries' words (null: not kept): the bits
  // a name holding the needle in order has in its order word, and in its
  // twice word (0: not asked).
  const std::uint32_t* slices = nullptr;
  std::uint64_t order_need = 0;
  std::uint64_t twice_need = 0;
  // Whether the entries' columns alone (mask, repeats, orders) tell that a
  // plain ASCII name holds the needle in order.
  bool columns_decide = false;
  // Otherwise, with a needle whose next letters are kept pairs: what tells
  // of the plain ASCII names whose repeats and orders line its letters up.
  std::optional<OrderChain> chain{};
  // With the pairs' letter starts and neighbours words (null: not kept).
  const std::uint32_t* starts = nullptr;
  const std::uint32_t* neighbours = nullptr;
  // With them, for a needle of up to four letters: the best keys they allow,
  // tabled once for the query's many chunks.
  std::shared_ptr<const StartsKeys> starts_keys{};
};

struct ChunkOut {
  std::vector<ScanCandidate> heap;
  std::uint64_t count = 0;
};

// The scans of consecutive chunks into one output: of entries [begin, end)
// for an ordinary needle, of pinyin-list positions [begin, end) for a needle
// with Chinese characters. Each chunk keeps its own best kChunkHeap; the
// output keeps the best `c.candidates` of those lists, and counts all their
// matches. A stale query leaves a chunk out. One matcher and one path
// filter serve all the chunks of a call.
void scan_chunks(const Ctx& c, const std::pair<std::uint32_t, std::uint32_t>* chunks, ChunkOut& out,
                 std::size_t count);

// Entry ranges of the folders whose names put `term` (ASCII, lower-cased,
// without "/") into the path text the path filter searches: the lower-cased
// composed name, the pinyin spellings of a Chinese name, a root's whole path
// and its spellings. Merged.
std::vector<std::pair<std::uint32_t, std::uint32_t>> split_ranges_of(const MmapIndex& ix, const Columns& cols,
                                                                     std::string_view term);
// Entry ranges of the folders whose names contain `in_folder`, merged; the
// folders walked in slices on `pool` (null: on the calling thread).
std::vector<std::pair<std::uint32_t, std::uint32_t>> folder_ranges(tbb::task_arena* pool, const MmapIndex& ix,
                                                                   const Columns& cols, std::string_view in_folder);

void cut_chunks(std::uint32_t begin, std::uint32_t end, std::uint32_t size,
                std::vector<std::pair<std::uint32_t, std::uint32_t>>& out);

// ---------------------------------------------------------------------------
// Finalists

// Full scoring of one hit; one per thread, as the matcher keeps buffers.
struct Finalizer {
  Finalizer(const Prepared& prepared, const RankingState& rank, std::int64_t clock)
      : p(prepared), ranking(rank), now(clock) {}

  const Prepared& p;
  const RankingState& ranking;
  std::int64_t now;
  Matcher matcher{file_matcher_config()};
  std::vector<std::uint32_t> indices;

  RankedFileHit make(std::string path, std::string name, std::string ext, std::uint64_t path_hash,
                     std::uint32_t mtime, std::uint8_t flags, std::uint32_t raw, double field_weight,
                     std::vector<MatchRange> highlights);
  std::vector<MatchRange> name_highlights(std::string_view name);
  RankedFileHit base(const MmapIndex& ix, const Columns& cols, const ScanCandidate& c);
  // Nothing when the entry fails a filter or does not match. `roots`: the
  // base's roots (their stored names, whole paths), which "in:" reads as
  // one folder name each.
  std::optional<RankedFileHit> overlay(const OverlayEntry& oe, const std::vector<std::string>& roots);
  // The score's weight of a composed name: more for the needle itself, and
  // for a name that begins with it.
  double field_weight(std::string_view name) const;
  bool in_folder(const OverlayEntry& oe, const std::vector<std::string>& roots) const;
};

// The roots of the base, by their stored names.
std::vector<std::string> root_names(const MmapIndex& ix, const Columns& cols);

SearchHit to_hit(RankedFileHit&& r, std::string_view home, bool debug);

}  // namespace kv::file_index::search_internal
