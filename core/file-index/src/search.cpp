// File-name search: prefilters and chunked parallel scan of the mapped base
// index, bounded top lists, full scoring of the finalists and of the overlay.

#include "kv/file_index/search.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "kv/file_index/format.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/query.h"
#include "kv/file_index/search_aids.h"
#include "kv/file_index/snapshot.h"
#include "kv/matcher/matcher.h"
#include "kv/text.h"

namespace kv::file_index {

namespace {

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

MatcherConfig file_matcher_config() {
  MatcherConfig c = MatcherConfig::path();
  c.prefer_prefix = false;
  return c;
}

bool is_ascii(std::string_view s) {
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

bool has_cjk(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (kv::matcher::pinyin::is_cjk_ideograph(kv::text::decode_utf8(s, i))) return true;
  return false;
}

char ascii_fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Mask bits of a needle-like text: letters and digits in the low half, bit 31
// for any byte of 0x80 or above.
std::uint64_t text_mask(std::string_view s) {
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

std::uint64_t needle_mask_of(std::string_view needle) {
  std::uint64_t m = text_mask(needle);
  if (needle.size() <= 2 && is_ascii(needle)) {
    // A one- or two-letter needle must begin a word: its first letter's word-start bit.
    for (std::size_t i = 0; i < needle.size(); ++i) {
      const char c = ascii_fold(needle[i]);
      if (c >= 'a' && c <= 'z') {
        m |= std::uint64_t{1} << (32 + (c - 'a'));
        break;
      }
    }
  }
  return m;
}

bool contains_ascii_folded(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    std::size_t j = 0;
    while (j < needle.size() && ascii_fold(hay[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

bool equals_ascii_folded(std::string_view a, std::string_view b) {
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
  // The letter-pair rows every block holding a match has; empty: no block is skipped.
  std::vector<std::uint32_t> pair_rows;
  // One other word (ASCII, without "/", the longest) that the scan checks
  // early: outside the folders whose names hold it, only entries whose own
  // names can hold it can pass the path filter.
  std::string split_term;
  std::uint64_t split_mask = 0;
  // CJK needle
  std::vector<std::string> pieces;
  std::uint64_t ascii_mask = 0;
  // A needle of ideographs only: the matcher matches exactly the names that
  // hold them in order, so that test decides and counts without a score.
  bool pieces_decide = false;
};

Prepared prepare(std::string_view query) {
  Prepared p;
  p.q = parse_file_query(query);
  if (!p.q.terms.empty()) {
    p.needle = p.q.terms.back();
    p.other_terms.assign(p.q.terms.begin(), p.q.terms.end() - 1);
  }
  p.needle_lower = kv::text::to_lower(p.needle);
  p.needle_is_ascii = is_ascii(p.needle);
  p.needle_has_cjk = has_cjk(p.needle);
  p.needs_path_filter = p.q.terms.size() >= 2 || !p.q.excluded_terms.empty();
  p.pattern = kv::matcher::make_pattern(p.needle, kv::matcher::CaseMatching::Smart, kv::matcher::Normalization::Smart);
  p.query_norm = kv::text::to_lower(kv::text::trim(query));
  p.needle_mask = needle_mask_of(p.needle);
  p.needle_chars = kv::text::scalar_count(p.needle);
  p.short_needle = p.needle_lower.size() <= 2 && p.needle_is_ascii;
  p.subsequence_decides =
      p.needle_is_ascii && p.pattern.atoms.size() == 1 && p.pattern.atoms[0].ignore_case;
  if (p.subsequence_decides) p.bound.emplace(p.needle_lower);
  p.ordered = OrderedLetters(p.needle_lower);
  // The pairs only speak for an ASCII needle: its letters must occur in the
  // name's own bytes. Any needle's mask bits must occur in the entry's mask.
  if (!p.needle_has_cjk) p.pair_rows = pair_rows_of(p.needle_is_ascii ? p.needle_lower : std::string(), p.needle_mask);
  for (const std::string& t : p.other_terms) {
    std::string lower = kv::text::to_lower(t);
    if (!is_ascii(lower) || lower.find('/') != std::string::npos || lower.size() <= p.split_term.size()) continue;
    p.split_mask = text_mask(lower);
    p.split_term = std::move(lower);
  }
  if (p.needle_has_cjk) {
    std::string ascii_part;
    for (std::size_t i = 0; i < p.needle.size();) {
      const std::size_t at = i;
      const char32_t c = kv::text::decode_utf8(p.needle, i);
      if (c < 0x80)
        ascii_part += static_cast<char>(c);
      else
        p.pieces.emplace_back(p.needle.substr(at, i - at));
    }
    p.ascii_mask = text_mask(ascii_part);
    p.pieces_decide = ascii_part.empty() && p.pattern.atoms.size() == 1 &&
                      std::all_of(p.pieces.begin(), p.pieces.end(), [](const std::string& piece) {
                        std::size_t i = 0;
                        return kv::matcher::pinyin::is_cjk_ideograph(kv::text::decode_utf8(piece, i));
                      });
  }
  return p;
}

std::string_view checked_name(std::string_view raw);
std::string_view composed(std::string_view name, std::string& buf);

// ---------------------------------------------------------------------------
// Base columns, read in place. Lengths were checked when the file was opened;
// they are checked again here so a short section disables the base instead
// of reading past it.

struct Columns {
  const MmapIndex* ix = nullptr;
  const IndexFacts* facts = nullptr;  // null: every name is checked where it is read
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
  std::string_view valid(std::uint32_t i, std::string_view raw) const {
    if (facts != nullptr) return facts->name_is_bad(i) ? std::string_view() : raw;
    return checked_name(raw);
  }
  // The name in composed form: as stored, unless the facts (or a check here,
  // without them) say it is not composed.
  std::string_view composed_name(std::uint32_t i, std::string_view valid_name, std::string& buf) const {
    if (facts != nullptr && !facts->name_is_decomposed(i)) return valid_name;
    return composed(valid_name, buf);
  }
  // How many bytes from `p` may be read (for tests that read ahead in blocks).
  std::size_t readable(const char* p) const { return static_cast<std::size_t>(map_end - p); }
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

// Valid UTF-8 names only; anything else reads as the empty name.
std::string_view checked_name(std::string_view raw) {
  if (is_ascii(raw) || kv::text::is_valid_utf8(raw)) return raw;
  return {};
}

// Names keep their on-disk form, which may be decomposed, while queries are
// composed: a name is matched, and shown, in its composed form.
std::string_view composed(std::string_view name, std::string& buf) {
  if (is_ascii(name)) return name;
  buf = kv::text::nfc(name);
  return buf;
}

// The path filter of the scan. A chunk meets the entries of one folder one
// after another, so the folder's lower-cased path is kept together with the
// terms it already holds; an entry then only searches the join of the end of
// that path with its own name. Lower-casing works per component here because
// "/" separates case contexts.
class PathFilter {
 public:
  PathFilter(const Columns& cols, const Prepared& p) : cols_(cols), p_(p) {
    for (const std::string& t : p.other_terms) {
      terms_.push_back(kv::text::to_lower(t));
      longest_ = std::max(longest_, terms_.back().size());
    }
    for (const std::string& x : p.q.excluded_terms) longest_ = std::max(longest_, x.size());
    // Per-folder flags are bits; a query with more words than that takes the plain path.
    plain_ = terms_.size() > 64 || p.q.excluded_terms.size() > 64;
  }

  bool pass(std::uint32_t e, std::string_view name) {
    const std::uint32_t parent = parent_of(e);
    if (parent == kNoEntry) return match_candidate(name, p_.other_terms, p_.q.excluded_terms);
    if (plain_) return match_candidate(reconstruct_path(*cols_.ix, e), p_.other_terms, p_.q.excluded_terms);
    Folder& f = folder(parent);
    if (f.chain + 1 > kMaxPathNames)
      return match_candidate(reconstruct_path(*cols_.ix, e), p_.other_terms, p_.q.excluded_terms);

    // A word without "/" is either in the parent's path or in the name; one
    // with "/" may also run from the end of the parent's path into the name.
    const bool name_ascii = is_ascii(name);
    bool lowered = false, joined = false;
    auto in_name = [&](const std::string& word) {
      if (word.find('/') != std::string::npos) {
        if (!joined) {
          joined_.assign(f.lower, f.lower.size() - std::min(f.lower.size(), longest_ - 1), std::string::npos);
          if (f.need_sep) joined_ += '/';
          append_lower(joined_, name, name_ascii);
          joined = true;
        }
        return joined_.find(word) != std::string::npos;
      }
      if (name_ascii) return contains_ascii_folded(name, word);
      if (!lowered) {
        name_lower_ = kv::text::to_lower(name);
        lowered = true;
      }
      return name_lower_.find(word) != std::string::npos;
    };
    for (std::size_t i = 0; i < p_.q.excluded_terms.size(); ++i)
      if (((f.has_excluded >> i) & 1) || in_name(p_.q.excluded_terms[i])) return false;
    bool name_pinyin_done = false;
    for (std::size_t i = 0; i < terms_.size(); ++i) {
      if (((f.has_term >> i) & 1) || in_name(terms_[i])) continue;
      if (!is_ascii(terms_[i]) || (f.ascii && name_ascii)) return false;
      // Only the pinyin of the Chinese components can still hold it: the
      // spellings of the parent's components and the name's, read from the
      // index's pinyin records. Terms hold no spaces and every spelling ends
      // with one, so a term never spans two of them.
      if (!name_pinyin_done) {
        name_pinyin_ = (cols_.flag(e) & kFlagPinyin) ? pinyin_text_of_record(cols_.ix->pinyin_record_of(e)) : std::string();
        name_pinyin_done = true;
      }
      if (folder_pinyin(depth_ - 1).find(terms_[i]) == std::string::npos &&
          name_pinyin_.find(terms_[i]) == std::string::npos)
        return false;
    }
    return true;
  }

 private:
  struct Folder {
    std::uint32_t index = kNoEntry;
    std::size_t chain = 0;  // names in the path
    std::string path;
    std::string lower;
    bool ascii = true;
    bool need_sep = true;
    std::uint64_t has_term = 0;
    std::uint64_t has_excluded = 0;
    std::optional<std::string> pinyin;
  };

  static void append_lower(std::string& out, std::string_view text, bool ascii) {
    if (ascii)
      for (const char c : text) out += ascii_fold(c);
    else
      out += kv::text::to_lower(text);
  }

  std::uint32_t parent_of(std::uint32_t e) const {
    const std::uint32_t p = Columns::at<std::uint32_t>(cols_.parents, e);
    return p < cols_.n ? p : kNoEntry;
  }

  // The spellings of the Chinese components of the path of the folder at
  // `level` of the stack, built once per folder: its parent's and its own.
  const std::string& folder_pinyin(std::size_t level) {
    Folder& f = stack_[level];
    if (!f.pinyin) {
      std::string text;
      if (level == 0) {
        // A root is named with its whole path.
        text = cols_.facts != nullptr ? std::string(cols_.facts->root_pinyin(f.index)) : pinyin_text_of(f.path);
      } else {
        text = folder_pinyin(level - 1);
        if (cols_.flag(f.index) & kFlagPinyin) text += pinyin_text_of_record(cols_.ix->pinyin_record_of(f.index));
      }
      stack_[level].pinyin = std::move(text);
    }
    return *stack_[level].pinyin;
  }

  // The folder's entry on the stack of folders from a root down to it. The
  // scan visits entries in ascending (pre-order) order, so the stack changes
  // only at its top and each folder's path is built once per chunk.
  Folder& folder(std::uint32_t d) {
    if (depth_ > 0 && stack_[depth_ - 1].index == d) return stack_[depth_ - 1];
    // Walk up from d to the nearest folder already on the stack.
    chain_.clear();
    std::size_t keep = 0;
    for (std::uint32_t cur = d; cur != kNoEntry; cur = parent_of(cur)) {
      if (chain_.size() > kMaxPathNames) break;  // too deep, or a damaged parent chain
      std::size_t k = depth_;
      while (k > 0 && stack_[k - 1].index > cur) --k;
      if (k > 0 && stack_[k - 1].index == cur) {
        keep = k;
        break;
      }
      chain_.push_back(cur);
    }
    if (chain_.size() > kMaxPathNames) {
      Folder& f = spare_;
      f.index = kNoEntry;
      f.chain = kMaxPathNames + 1;  // every child falls back to the plain path
      return f;
    }
    depth_ = keep;
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) push(*it);
    return stack_[depth_ - 1];
  }

  void push(std::uint32_t d) {
    if (stack_.size() <= depth_) stack_.emplace_back();
    Folder& f = stack_[depth_];
    const std::string_view name = cols_.composed_name(d, cols_.name(d), name_buf_);
    const bool name_ascii = is_ascii(name);
    if (depth_ == 0) {
      f.chain = 1;
      f.path.assign(name);
      f.lower.clear();
      f.ascii = name_ascii;
    } else {
      const Folder& above = stack_[depth_ - 1];
      f.chain = above.chain + 1;
      f.path.assign(above.path);
      f.lower.assign(above.lower);
      f.ascii = above.ascii && name_ascii;
      if (above.need_sep) {
        f.path += '/';
        f.lower += '/';
      }
      f.path += name;
    }
    append_lower(f.lower, name, name_ascii);
    f.index = d;
    f.need_sep = f.path.empty() || f.path.back() != '/';
    f.pinyin.reset();
    f.has_term = f.has_excluded = 0;
    for (std::size_t i = 0; i < terms_.size(); ++i)
      if (f.lower.find(terms_[i]) != std::string::npos) f.has_term |= std::uint64_t{1} << i;
    for (std::size_t i = 0; i < p_.q.excluded_terms.size(); ++i)
      if (f.lower.find(p_.q.excluded_terms[i]) != std::string::npos) f.has_excluded |= std::uint64_t{1} << i;
    ++depth_;
  }

  const Columns& cols_;
  const Prepared& p_;
  std::vector<std::string> terms_;  // lower-cased other terms
  std::size_t longest_ = 1;
  bool plain_ = false;
  std::vector<Folder> stack_;  // [0, depth_) in use; buffers are kept for reuse
  std::size_t depth_ = 0;
  std::vector<std::uint32_t> chain_;
  Folder spare_;
  std::string name_pinyin_;
  std::string name_lower_;
  std::string joined_;
  std::string name_buf_;
};

// ---------------------------------------------------------------------------
// Scan

// The key that the merged candidate list is already known to beat: once the
// finished chunks hold `capacity` candidates with keys at or above it, an
// entry whose best possible key lies below it cannot be among the finalists,
// so no chunk needs to score it. Only scoring is skipped, never counting, and
// the finalists do not depend on when the floor rises.
class SharedFloor {
 public:
  explicit SharedFloor(std::size_t capacity) : capacity_(capacity) {}

  void publish(const std::vector<ScanCandidate>& heap) {
    if (heap.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const ScanCandidate& c : heap) {
      if (keys_.size() < capacity_) {
        keys_.push_back(c.key);
        std::push_heap(keys_.begin(), keys_.end(), std::greater<>());
      } else if (c.key > keys_.front()) {
        std::pop_heap(keys_.begin(), keys_.end(), std::greater<>());
        keys_.back() = c.key;
        std::push_heap(keys_.begin(), keys_.end(), std::greater<>());
      }
    }
    if (keys_.size() == capacity_) floor_.store(keys_.front(), std::memory_order_relaxed);
  }
  std::int32_t get() const { return floor_.load(std::memory_order_relaxed); }

 private:
  std::size_t capacity_;
  std::mutex mutex_;
  std::vector<std::int32_t> keys_;  // min-heap of the best keys published
  std::atomic<std::int32_t> floor_{INT32_MIN};
};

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
};

struct ChunkOut {
  std::vector<ScanCandidate> heap;
  std::uint64_t count = 0;
};

bool kind_and_ext_pass(const Ctx& c, std::uint32_t e, std::uint8_t flags) {
  const bool dir = (flags & kFlagDir) != 0;
  if ((c.p.q.dirs_only && !dir) || (c.p.q.files_only && dir)) return false;
  if (!c.ext_ids.empty()) {
    const std::uint16_t id = c.cols.ext_id(e);
    if (std::find(c.ext_ids.begin(), c.ext_ids.end(), id) == c.ext_ids.end()) return false;
  }
  return true;
}

std::uint32_t key_bonus(const Prepared& p, std::string_view name) {
  const std::string_view nl = p.needle_lower;
  if (nl.empty()) return 100;
  if (name.size() == nl.size() && equals_ascii_folded(name, nl)) return 150;
  if (name.size() >= nl.size() && equals_ascii_folded(name.substr(0, nl.size()), nl) &&
      (name.size() == nl.size() || (static_cast<unsigned char>(name[nl.size()]) & 0xC0) != 0x80))
    return 120;
  return 100;
}

std::int32_t scan_key(std::uint32_t raw, std::uint32_t bonus, std::uint8_t flags, std::size_t name_len) {
  std::int64_t key = static_cast<std::int64_t>(raw) * bonus / 100;
  if (flags & kFlagHidden) key -= 35;
  if (flags & kFlagBuild) key -= 45;
  key -= static_cast<std::int64_t>(std::min<std::size_t>(name_len, 80) / 4);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(key, INT32_MIN, INT32_MAX));
}

// Whether a key could still enter a full chunk heap. Entries arrive in
// ascending order, so an equal key never displaces the held one.
bool could_enter(const std::vector<ScanCandidate>& heap, std::int32_t key_bound, std::int32_t floor) {
  return key_bound >= floor && (heap.size() < kChunkHeap || key_bound > heap.front().key);
}

std::optional<std::uint32_t> score_atoms(Matcher& m, const QueryPattern& pattern, std::string_view text) {
  return m.score_utf8(pattern, text, nullptr);
}

// Calls visit(e), in ascending order, for the entries of [begin, end) whose
// masks hold the needle's and that are not removed: taken 32 at a time in a
// tight loop over the mask column, and with the letter pairs only in blocks
// that hold every row the needle needs.
template <class F>
void for_each_candidate(const Ctx& c, std::uint32_t begin, std::uint32_t end, F&& visit) {
  const std::uint64_t want = c.p.needle_mask;
  const char* const masks = c.cols.masks;
  std::size_t split_cursor = 0;
  // Entries of one block that pass, with their names asked for ahead: the
  // names are read one block later, by when they have arrived.
  struct Pending {
    std::uint32_t from = 0;
    std::uint32_t pass = 0;
  } pending;
  auto run_pending = [&] {
    for (std::uint32_t bits = pending.pass; bits != 0; bits &= bits - 1)
      visit(pending.from + static_cast<std::uint32_t>(__builtin_ctz(bits)));
    pending.pass = 0;
  };
  auto block = [&](std::uint32_t from, std::uint32_t to) {
    std::uint32_t pass = 0;
    if (want != 0) {
      for (std::uint32_t e = from; e < to; ++e)
        pass |= static_cast<std::uint32_t>((Columns::at<std::uint64_t>(masks, e) & want) == want) << (e - from);
    } else {
      pass = to - from == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << (to - from)) - 1;
    }
    if (pass != 0 && c.removed != nullptr) pass &= ~c.removed->bits32(from, to);
    if (pass != 0 && c.p.split_mask != 0) {
      // Outside the split term's folders the name must hold its letters; a
      // name with other characters may still lower-case into them.
      for (std::uint32_t bits = pass; bits != 0; bits &= bits - 1) {
        const std::uint32_t e = from + static_cast<std::uint32_t>(__builtin_ctz(bits));
        const std::uint64_t m = Columns::at<std::uint64_t>(masks, e);
        if ((m & c.p.split_mask) == c.p.split_mask || (m & (std::uint64_t{1} << 31))) continue;
        while (split_cursor < c.split_ranges.size() && c.split_ranges[split_cursor].second <= e) ++split_cursor;
        if (split_cursor < c.split_ranges.size() && c.split_ranges[split_cursor].first <= e) continue;
        pass &= ~(std::uint32_t{1} << (e - from));
      }
    }
    if (pass == 0) return;
    for (std::uint32_t bits = pass; bits != 0; bits &= bits - 1) {
      const std::uint32_t e = from + static_cast<std::uint32_t>(__builtin_ctz(bits));
      const std::uint32_t at = Columns::at<std::uint32_t>(c.cols.name_offsets, e);
      if (at < c.cols.names.size()) __builtin_prefetch(c.cols.names.data() + at);
    }
    run_pending();
    pending = {from, pass};
  };
  if (c.pairs == nullptr || c.p.pair_rows.empty() || c.pairs->group_count() * std::uint64_t{kPairGroupEntries} < end) {
    for (std::uint64_t from = begin; from < end; from += kPairBlockEntries)
      block(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(std::min<std::uint64_t>(end, from + kPairBlockEntries)));
  } else {
    for (std::uint32_t g = begin / kPairGroupEntries; g * std::uint64_t{kPairGroupEntries} < end; ++g) {
      std::uint64_t blocks = c.pairs->blocks_with(g, c.p.pair_rows);
      for (; blocks != 0; blocks &= blocks - 1) {
        const std::uint64_t first = std::uint64_t{g} * kPairGroupEntries +
                                    std::uint64_t{static_cast<unsigned>(__builtin_ctzll(blocks))} * kPairBlockEntries;
        const auto from = static_cast<std::uint32_t>(std::max<std::uint64_t>(first, begin));
        const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(first + kPairBlockEntries, end));
        if (from < to) block(from, to);
      }
    }
  }
  run_pending();
}

void scan_ordinary(const Ctx& c, std::uint32_t begin, std::uint32_t end, ChunkOut& out) {
  const Prepared& p = c.p;
  const Columns& cols = c.cols;
  Matcher matcher(file_matcher_config());
  PathFilter path_filter(cols, p);
  const bool has_needle = !p.needle.empty();
  const std::uint32_t max_raw = max_atom_score(p.needle_chars);
  std::uint32_t pcur = cols.pinyin_lower_bound(begin);
  std::string name_buf;

  for_each_candidate(c, begin, end, [&](std::uint32_t e) {
    const std::uint8_t flags = cols.flag(e);
    if (!kind_and_ext_pass(c, e, flags)) return;
    const std::string_view raw = cols.raw_name(e);

    if (!has_needle) {
      const std::string_view name = cols.composed_name(e, cols.valid(e, raw), name_buf);
      if (p.needs_path_filter && !path_filter.pass(e, name)) return;
      ++out.count;
      push_top_k(out.heap, {scan_key(kNoNeedleScore, 100, flags, name.size()), kNoNeedleScore, e, false}, kChunkHeap);
      return;
    }

    // The name: with an ASCII needle the ordered letters come first (on the raw
    // bytes; a name that is not UTF-8 reads as empty and fails them anyway).
    // Composing only ever removes ASCII letters, so the raw bytes pass whenever
    // the composed name does; the composed name is tested again.
    std::string_view name;
    bool name_match = false;
    if (p.needle_is_ascii) {
      if (p.ordered.test(raw, cols.readable(raw.data()))) {
        name = cols.composed_name(e, cols.valid(e, raw), name_buf);
        name_match = !name.empty() && (name.data() == raw.data() || is_ascii_subsequence(name, p.needle_lower));
      }
    } else {
      name = cols.composed_name(e, cols.valid(e, raw), name_buf);
      name_match = true;  // decided by the matcher
    }
    // The pinyin spellings, for an ASCII needle.
    std::string_view initials, rest;
    bool initials_match = false, rest_match = false;
    if (p.needle_is_ascii && (flags & kFlagPinyin)) {
      while (pcur < cols.k && cols.pinyin_entry(pcur) < e) ++pcur;
      if (pcur < cols.k && cols.pinyin_entry(pcur) == e) {
        const std::string_view record = cols.pinyin_record(pcur);
        const std::size_t nul = record.find('\0');
        initials = record.substr(0, nul);
        if (nul != std::string_view::npos) rest = record.substr(nul + 1);
        initials_match = is_ascii_subsequence(initials, p.needle_lower);
        rest_match = !rest.empty() && (p.short_needle ? rest.find(p.needle_lower) != std::string_view::npos
                                                      : is_ascii_subsequence(rest, p.needle_lower));
      }
    }
    if (!name_match && !initials_match && !rest_match) return;
    if (name.empty()) name = cols.composed_name(e, cols.valid(e, raw), name_buf);

    // When the ordered letters decide the match (a needle of ASCII letters
    // matched regardless of case) the count needs no score, and a match whose
    // best possible key cannot enter this chunk's list is never scored.
    std::uint32_t bonus = 0;
    if (p.subsequence_decides) {
      if (p.needs_path_filter && !path_filter.pass(e, name)) return;
      ++out.count;
      const std::int32_t floor = c.floor->get();
      if (!could_enter(out.heap, scan_key(max_raw, 150, flags, 0), floor)) return;  // not even the best case
      bonus = key_bonus(p, name);
      if (!could_enter(out.heap, scan_key(max_raw, bonus, flags, name.size()), floor)) return;
      // A closer bound from the name itself, when only the name can match.
      if (!initials_match && !rest_match && p.bound->usable() && is_ascii(name) &&
          !could_enter(out.heap, scan_key(p.bound->bound(name), bonus, flags, name.size()), floor))
        return;
    }

    std::optional<std::uint32_t> best;
    bool via_pinyin = false;
    if (name_match) best = score_atoms(matcher, p.pattern, name);
    if (initials_match) {
      if (auto s = score_atoms(matcher, p.pattern, initials); s && (!best || *s > *best)) {
        best = s;
        via_pinyin = true;
      }
    }
    if (rest_match && !(p.short_needle && best)) {
      if (auto s = score_atoms(matcher, p.pattern, rest); s && (!best || *s > *best)) {
        best = s;
        via_pinyin = true;
      }
    }
    if (!best) return;  // only possible when the matcher decides
    if (!p.subsequence_decides) {
      if (p.needs_path_filter && !path_filter.pass(e, name)) return;
      ++out.count;
      bonus = key_bonus(p, name);
    }
    push_top_k(out.heap, {scan_key(*best, bonus, flags, name.size()), *best, e, via_pinyin}, kChunkHeap);
  });
}

bool in_ranges(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges, std::size_t& cursor,
               std::uint32_t e) {
  while (cursor < ranges.size() && ranges[cursor].second <= e) ++cursor;
  return cursor < ranges.size() && ranges[cursor].first <= e;
}

// Whether the pieces (whole UTF-8 characters) occur in this order.
bool pieces_in_order(std::string_view text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = text.find(piece, at);
    if (found == std::string_view::npos) return false;
    at = found + piece.size();
  }
  return true;
}

void scan_cjk(const Ctx& c, std::uint32_t begin, std::uint32_t end, ChunkOut& out) {
  const Prepared& p = c.p;
  const Columns& cols = c.cols;
  Matcher matcher(file_matcher_config());
  const std::uint32_t max_raw = max_atom_score(p.needle_chars);
  PathFilter path_filter(cols, p);
  std::size_t range_cursor = 0;
  std::string name_buf;
  for (std::uint32_t pos = begin; pos < end; ++pos) {
    const std::uint32_t e = cols.pinyin_entry(pos);
    if (e >= cols.n) continue;
    if (c.removed && c.removed->test(e)) continue;
    if (!in_ranges(c.ranges, range_cursor, e)) continue;
    const std::uint8_t flags = cols.flag(e);
    if (!kind_and_ext_pass(c, e, flags)) continue;
    if (p.ascii_mask != 0 && (cols.mask(e) & p.ascii_mask) != p.ascii_mask) continue;
    const std::string_view raw = cols.name(e);
    auto has_pieces = [&](std::string_view text) {
      for (const std::string& piece : p.pieces)
        if (text.find(piece) == std::string_view::npos) return false;
      return true;
    };
    // The pieces are looked for in the raw bytes first (names are nearly
    // always composed already), then in the composed name.
    if (!has_pieces(raw)) continue;
    const std::string_view name = cols.composed_name(e, raw, name_buf);
    if (name.data() != raw.data() && !has_pieces(name)) continue;
    if (p.pieces_decide) {
      if (!pieces_in_order(name, p.pieces)) continue;
      if (p.needs_path_filter && !path_filter.pass(e, name)) continue;
      ++out.count;
      // As for ordered letters: a match that cannot enter the list is not scored.
      const std::int32_t floor = c.floor->get();
      if (!could_enter(out.heap, scan_key(max_raw, 150, flags, 0), floor)) continue;
      const std::uint32_t bonus = key_bonus(p, name);
      if (!could_enter(out.heap, scan_key(max_raw, bonus, flags, name.size()), floor)) continue;
      const auto s = score_atoms(matcher, p.pattern, name);
      if (s) push_top_k(out.heap, {scan_key(*s, bonus, flags, name.size()), *s, e, false}, kChunkHeap);
      continue;
    }
    const auto s = score_atoms(matcher, p.pattern, name);
    if (!s) continue;
    if (p.needs_path_filter && !path_filter.pass(e, name)) continue;
    ++out.count;
    push_top_k(out.heap, {scan_key(*s, key_bonus(p, name), flags, name.size()), *s, e, false}, kChunkHeap);
  }
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> merge_ranges(std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

// Entry ranges of the folders whose names put `term` (ASCII, lower-cased,
// without "/") into the path text the path filter searches: the lower-cased
// composed name, the pinyin spellings of a Chinese name, a root's whole path
// and its spellings. Merged.
std::vector<std::pair<std::uint32_t, std::uint32_t>> split_ranges_of(const MmapIndex& ix, const Columns& cols,
                                                                     std::string_view term) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  const std::uint64_t want = text_mask(term);
  std::string buf;
  for (std::uint32_t d = 0; d < ix.dir_count(); ++d) {
    const auto range = ix.dir_range(d);
    if (!range) continue;
    const std::uint32_t e = range->first;
    const std::uint64_t m = cols.mask(e);
    const bool other_chars = (m >> 31) & 1;
    const bool root = cols.parent(e) == kNoEntry;
    // A name (or its spellings) holding the word holds its letters, except
    // where lower-casing makes letters: a dotted capital I becomes an i.
    if ((m & want) != want && !root && (!other_chars || cols.name(e).find("\xC4\xB0") == std::string_view::npos))
      continue;
    const std::string_view name = cols.name(e);
    bool hit;
    if (!other_chars) {
      hit = contains_ascii_folded(name, term);
    } else {
      hit = kv::text::to_lower(cols.composed_name(e, name, buf)).find(term) != std::string::npos;
      if (!hit && (cols.flag(e) & kFlagPinyin)) hit = ix.pinyin_record_of(e).find(term) != std::string_view::npos;
    }
    if (!hit && root) {
      hit = cols.facts != nullptr ? cols.facts->root_pinyin(e).find(term) != std::string_view::npos
                                  : pinyin_text_of(cols.composed_name(e, name, buf)).find(term) != std::string::npos;
    }
    if (hit) ranges.push_back(*range);
  }
  return merge_ranges(std::move(ranges));
}

// Entry ranges of the folders whose names contain `in_folder`, merged.
std::vector<std::pair<std::uint32_t, std::uint32_t>> folder_ranges(const MmapIndex& ix, const Columns& cols,
                                                                   std::string_view in_folder) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  const bool ascii = is_ascii(in_folder);
  const std::uint64_t want = ascii ? text_mask(in_folder) : (std::uint64_t{1} << 31);
  std::uint32_t pcur = 0;
  std::string name_buf;
  for (std::uint32_t d = 0; d < ix.dir_count(); ++d) {
    const auto range = ix.dir_range(d);
    if (!range) continue;
    const std::uint32_t e = range->first;
    if ((cols.mask(e) & want) != want) continue;
    const std::string_view raw = cols.name(e);
    bool hit = false;
    if (ascii) {
      // An ASCII run of the composed name is one of the raw bytes too.
      hit = contains_ascii_folded(raw, in_folder) &&
            (is_ascii(raw) || contains_ascii_folded(cols.composed_name(e, raw, name_buf), in_folder));
      if (!hit && (cols.flag(e) & kFlagPinyin)) {
        while (pcur < cols.k && cols.pinyin_entry(pcur) < e) ++pcur;
        if (pcur < cols.k && cols.pinyin_entry(pcur) == e)
          hit = cols.pinyin_record(pcur).find(in_folder) != std::string_view::npos;
      }
    } else {
      hit = kv::text::to_lower(cols.composed_name(e, raw, name_buf)).find(in_folder) != std::string::npos;
    }
    if (hit) ranges.push_back(*range);
  }
  return merge_ranges(std::move(ranges));
}

// ---------------------------------------------------------------------------
// Finalists

double file_meta(std::int64_t now, std::uint32_t mtime, std::uint8_t flags, std::string_view path) {
  double meta = 0.0;
  const std::int64_t age = now - static_cast<std::int64_t>(mtime);
  if (age < kRecencyWindow)
    meta += 25.0 * (1.0 - static_cast<double>(std::max<std::int64_t>(age, 0)) / static_cast<double>(kRecencyWindow));
  if (flags & kFlagHidden) meta -= 35.0;
  if (flags & kFlagBuild) meta -= 45.0;
  const auto d = static_cast<std::int64_t>(std::count(path.begin(), path.end(), '/'));
  if (d > 10) meta -= static_cast<double>(std::min<std::int64_t>(3 * (d - 10), 30));
  return meta;
}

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
                     std::vector<MatchRange> highlights) {
    RankedFileHit h;
    h.is_dir = (flags & kFlagDir) != 0;
    h.is_dataless = (flags & kFlagDataless) != 0;
    const double meta = file_meta(now, mtime, flags, path);
    h.breakdown = kv::matcher::compute_score_breakdown_weighted(
        file_hit_id(path_hash), h.is_dir ? HitKind::Directory : HitKind::File, p.query_norm, ranking, now,
        static_cast<double>(raw), field_weight, 1.0, meta);
    h.score = h.breakdown.total;
    h.path = std::move(path);
    h.name = std::move(name);
    h.ext = std::move(ext);
    h.path_hash = path_hash;
    h.title_highlights = std::move(highlights);
    return h;
  }

  std::vector<MatchRange> name_highlights(std::string_view name) {
    indices.clear();
    if (!matcher.score_utf8(p.pattern, name, &indices)) return {};
    return kv::matcher::pinyin::char_indices_to_utf16_ranges(name, indices);
  }

  RankedFileHit base(const MmapIndex& ix, const Columns& cols, const ScanCandidate& c) {
    const std::uint8_t flags = cols.flag(c.entry);
    std::string composed_buf;
    std::string name(cols.composed_name(c.entry, cols.name(c.entry), composed_buf));
    std::string path = reconstruct_path(ix, c.entry);
    const std::uint64_t hash = name_hash(path, ix.header().lowercase_hashes());
    double weight = 1.0;
    if (!p.needle_lower.empty()) {
      const std::string lower = kv::text::to_lower(name);
      if (lower == p.needle_lower)
        weight = 1.5;
      else if (lower.starts_with(p.needle_lower))
        weight = 1.2;
    }
    std::vector<MatchRange> hl;
    if (!p.needle.empty() && !c.via_pinyin) hl = name_highlights(name);
    return make(std::move(path), std::move(name), std::string(ix.extension(c.entry)), hash, ix.mtime(c.entry),
                flags, c.raw_score, weight, std::move(hl));
  }

  // Nothing when the entry fails a filter or does not match.
  std::optional<RankedFileHit> overlay(const OverlayEntry& oe) {
    const bool dir = (oe.flags & kFlagDir) != 0;
    if ((p.q.dirs_only && !dir) || (p.q.files_only && dir)) return std::nullopt;
    if (!p.q.extensions.empty() &&
        std::find(p.q.extensions.begin(), p.q.extensions.end(), oe.ext) == p.q.extensions.end())
      return std::nullopt;
    if (p.q.in_folder) {
      const std::size_t slash = oe.path_lower.rfind('/');
      const std::string_view above =
          slash == std::string::npos ? std::string_view() : std::string_view(oe.path_lower).substr(0, slash);
      std::string buf;
      if (composed(above, buf).find(*p.q.in_folder) == std::string_view::npos) return std::nullopt;
    }
    // An ASCII name can only match an ASCII needle with all its letters in
    // order; the matcher is asked only then (its accent folding matters only
    // for names that are not ASCII).
    if (!p.needle.empty() && p.needle_is_ascii && is_ascii(oe.name) && !is_ascii_subsequence(oe.name, p.needle_lower))
      return std::nullopt;
    std::string name = kv::text::nfc(oe.name);
    std::uint32_t raw = kNoNeedleScore;
    std::vector<MatchRange> hl;
    if (!p.needle.empty()) {
      std::optional<std::uint32_t> best;
      indices.clear();
      if (auto s = matcher.score_utf8(p.pattern, name, &indices)) {
        best = s;
        hl = kv::matcher::pinyin::char_indices_to_utf16_ranges(name, indices);
      }
      if (oe.pinyin && p.needle_is_ascii) {
        for (const std::string* text : {&oe.pinyin->initials, &oe.pinyin->full}) {
          if (auto s = matcher.score_utf8(p.pattern, *text, nullptr); s && (!best || *s > *best)) {
            best = s;
            hl.clear();
          }
        }
      }
      if (!best) return std::nullopt;
      raw = *best;
    }
    if (p.needs_path_filter && !match_candidate(oe.path, p.other_terms, p.q.excluded_terms)) return std::nullopt;
    return make(oe.path, std::move(name), oe.ext, oe.path_hash, oe.mtime, oe.flags, raw, 1.0, std::move(hl));
  }
};

SearchHit to_hit(RankedFileHit&& r, std::string_view home, bool debug) {
  SearchHit h;
  h.id = file_hit_id(r.path_hash);
  h.kind = r.is_dir ? HitKind::Directory : HitKind::File;
  h.subtitle = tilde_path(r.path, home);
  if (r.is_dir && r.name.ends_with(".app"))
    h.icon_key = IconKey::app_bundle(r.path);
  else
    h.icon_key = IconKey::file_path(r.path, r.is_dir ? std::string("public.folder") : r.ext);
  h.title = std::move(r.name);
  h.title_highlights = std::move(r.title_highlights);
  h.primary_target = std::move(r.path);
  h.is_running = false;
  h.is_dataless_icloud = r.is_dataless;
  if (debug) h.debug_score = r.breakdown;
  return h;
}

void cut_chunks(std::uint32_t begin, std::uint32_t end, std::uint32_t size,
                std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
  for (std::uint64_t s = begin; s < end; s += size)
    out.emplace_back(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(std::min<std::uint64_t>(end, s + size)));
}

void add_saturating(std::uint32_t& total, std::uint64_t n) {
  const std::uint64_t sum = static_cast<std::uint64_t>(total) + n;
  total = sum > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(sum);
}

}  // namespace

// ---------------------------------------------------------------------------

bool candidate_better(const ScanCandidate& a, const ScanCandidate& b) {
  if (a.key != b.key) return a.key > b.key;
  return a.entry < b.entry;
}

bool hit_better(const RankedFileHit& a, const RankedFileHit& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.path_hash < b.path_hash;
}

void push_top_k(std::vector<ScanCandidate>& heap, const ScanCandidate& candidate, std::size_t capacity) {
  if (capacity == 0) return;
  if (heap.size() < capacity) {
    heap.push_back(candidate);
    std::push_heap(heap.begin(), heap.end(), candidate_better);
  } else if (candidate_better(candidate, heap.front())) {
    std::pop_heap(heap.begin(), heap.end(), candidate_better);
    heap.back() = candidate;
    std::push_heap(heap.begin(), heap.end(), candidate_better);
  }
}

void push_top_hits(std::vector<RankedFileHit>& heap, RankedFileHit record, std::size_t capacity) {
  if (capacity == 0) return;
  if (heap.size() < capacity) {
    heap.push_back(std::move(record));
    std::push_heap(heap.begin(), heap.end(), hit_better);
  } else if (hit_better(record, heap.front())) {
    std::pop_heap(heap.begin(), heap.end(), hit_better);
    heap.back() = std::move(record);
    std::push_heap(heap.begin(), heap.end(), hit_better);
  }
}

AsciiScoreBound::AsciiScoreBound(std::string_view needle_lower) {
  if (needle_lower.empty() || needle_lower.size() > 32) return;
  for (std::size_t i = 0; i < needle_lower.size(); ++i) {
    const auto c = static_cast<unsigned char>(needle_lower[i]);
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) {
      std::fill(std::begin(pos_), std::end(pos_), 0u);
      return;
    }
    pos_[c] |= std::uint32_t{1} << i;
    if (c >= 'a' && c <= 'z') pos_[c - 32] |= std::uint32_t{1} << i;
  }
  m_ = static_cast<std::uint32_t>(needle_lower.size());
}

namespace {

// Character classes as the matcher sees ASCII: 0 other, 1 lower, 2 upper,
// 3 digit, 4 white space, 5 "/".
constexpr std::array<std::uint8_t, 256> kAsciiClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = 1;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 2;
  for (int c = '0'; c <= '9'; ++c) t[c] = 3;
  for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = 4;
  t['/'] = 5;
  return t;
}();

// The matcher's position bonus by (previous class, class): 9 after "/", 8
// after white space or punctuation and on them, 7 for camel case and for a
// digit after a non-digit.
constexpr std::array<std::array<std::uint8_t, 6>, 6> kAsciiBonus = [] {
  std::array<std::array<std::uint8_t, 6>, 6> t{};
  for (int prev = 0; prev < 6; ++prev)
    for (int cur = 0; cur < 6; ++cur) {
      std::uint8_t b = 0;
      if (cur == 0 || cur == 4 || cur == 5)
        b = 8;
      else if (prev == 5)
        b = 9;
      else if (prev == 0 || prev == 4)
        b = 8;
      else if ((prev == 1 && cur == 2) || (prev != 3 && cur == 3))
        b = 7;
      t[prev][cur] = b;
    }
  return t;
}();

}  // namespace

std::uint32_t AsciiScoreBound::bound(std::string_view text) const {
  std::uint8_t best[32] = {};
  std::uint32_t seen = 0, side_by_side = 0, prev_pos = 0;
  std::uint8_t prev = 5;  // the start of a text counts as following a "/"
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const std::uint8_t cur = kAsciiClass[c];
    const std::uint32_t at = pos_[c];
    if (at != 0) {
      const std::uint8_t b = kAsciiBonus[prev][cur];
      seen |= at;
      side_by_side |= at & (prev_pos << 1);
      for (std::uint32_t bits = at; bits != 0; bits &= bits - 1) {
        const int i = __builtin_ctz(bits);
        best[i] = std::max(best[i], b);
      }
    }
    prev_pos = at;
    prev = cur;
  }
  if (m_ == 0 || seen != (m_ == 32 ? ~0u : (1u << m_) - 1)) return 0;
  // First letter 16 + 2 × bonus; each further one 16 + its bonus, raised by the
  // run's bonus (at least 4) when it can follow the previous letter directly,
  // lowered by the gap cost of 3 when it cannot.
  std::uint32_t total = 16 + 2u * best[0];
  std::uint32_t run = best[0];
  for (std::uint32_t i = 1; i < m_; ++i) {
    if (side_by_side & (1u << i))
      total += 16 + std::max<std::uint32_t>({best[i], run, 4});
    else
      total += 13 + best[i];
    run = std::max<std::uint32_t>(run, best[i]);
  }
  return total;
}

std::string file_hit_id(std::uint64_t path_hash) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "file:";
  for (int shift = 60; shift >= 0; shift -= 4) id += kHex[(path_hash >> shift) & 0xF];
  return id;
}

bool is_ascii_subsequence(std::string_view text, std::string_view needle) {
  static constexpr std::array<char, 256> kFold = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
    return t;
  }();
  if (needle.empty()) return true;
  const char* n = needle.data();
  const char* const n_end = n + needle.size();
  for (const char c : text) {
    if (kFold[static_cast<unsigned char>(c)] == *n && ++n == n_end) return true;
  }
  return false;
}

bool OrderedLetters::test(std::string_view text, std::size_t readable) const {
#if defined(__SSE2__)
  const std::size_t m = needle_.size();
  if (m == 0) return true;
  if (text.size() < m) return false;
  if (text.size() > 64 || readable < 64) return is_ascii_subsequence(text, needle_);
  const std::size_t chunks = (text.size() + 15) / 16;
  __m128i folded[4];
  const __m128i a = _mm_set1_epi8('A'), z = _mm_set1_epi8(25), bit = _mm_set1_epi8(0x20);
  for (std::size_t k = 0; k < chunks; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + 16 * k));
    const __m128i t = _mm_sub_epi8(v, a);
    const __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(t, z), t);  // 'A' <= v <= 'Z'
    folded[k] = _mm_or_si128(v, _mm_and_si128(upper, bit));
  }
  const std::uint64_t inside = text.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << text.size()) - 1;
  std::uint64_t allowed = inside;
  for (std::size_t i = 0; i < m; ++i) {
    const __m128i c = _mm_set1_epi8(needle_[i]);
    std::uint64_t eq = 0;
    for (std::size_t k = 0; k < chunks; ++k)
      eq |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded[k], c))))
            << (16 * k);
    eq &= allowed;
    if (eq == 0) return false;
    const int at = __builtin_ctzll(eq);
    allowed = at == 63 ? 0 : inside & (~std::uint64_t{0} << (at + 1));
  }
  return true;
#else
  (void)readable;
  return is_ascii_subsequence(text, needle_);
#endif
}

bool match_candidate(std::string_view text, const std::vector<std::string>& terms,
                     const std::vector<std::string>& excluded) {
  if (terms.empty() && excluded.empty()) return true;
  // Paths hold names as on disk; the terms are composed.
  const std::string composed_text = kv::text::nfc(text);
  text = composed_text;
  const std::string lowered = kv::text::to_lower(text);
  for (const std::string& x : excluded)
    if (lowered.find(x) != std::string::npos) return false;
  std::optional<std::string> pinyin_text;
  const bool text_ascii = is_ascii(text);
  for (const std::string& t : terms) {
    const std::string tl = kv::text::to_lower(t);
    if (lowered.find(tl) != std::string::npos) continue;
    if (!is_ascii(tl) || text_ascii) return false;
    if (!pinyin_text) pinyin_text = pinyin_text_of(text);
    if (pinyin_text->find(tl) == std::string::npos) return false;
  }
  return true;
}

FileSearchResult search_files(tbb::task_arena& pool, const IndexSnapshot& snapshot, std::string_view query,
                              std::uint32_t limit, bool include_debug_score, const RankingState& ranking,
                              std::int64_t now, std::string_view home, std::uint64_t generation,
                              const std::atomic<std::uint64_t>& current_generation) {
  FileSearchResult result;
  const Prepared p = prepare(query);
  if (p.q.terms.empty() && p.q.extensions.empty() && !p.q.in_folder && !p.q.dirs_only) return result;

  std::vector<RankedFileHit> final_heap;
  final_heap.reserve(limit);

  // Base index. The loaded mappings are held until the call returns.
  MmapIndex::Ptr base;
  PairIndex::Ptr pairs;
  std::shared_ptr<const IndexFacts> facts;
  if (snapshot.base) {
    // A file cut short under its mapping is not read at all: the overlay
    // answers alone and the index is rebuilt.
    if (!snapshot.base->file_intact()) {
      snapshot.base->report_damage();
    } else if (auto loaded = snapshot.base->get_or_load()) {
      base = loaded.value();
      facts = snapshot.base->facts();
      if (!p.pair_rows.empty()) pairs = snapshot.base->pairs();
    }
  }
  Columns cols;
  if (base && base->entry_count() > 0 && cols.open(*base, facts.get())) {
    const std::size_t cand_cap = std::max<std::size_t>(4ull * limit, kMinCandidates);
    SharedFloor floor(cand_cap);
    Ctx ctx{p, cols, nullptr, {}, {}, generation, current_generation, &floor, pairs.get(), {}};
    bool possible = true;
    if (!p.q.extensions.empty()) {
      const auto& dict = base->extension_ids();
      for (const std::string& ext : p.q.extensions) {
        if (!dict) break;
        if (auto it = dict->find(ext); it != dict->end()) ctx.ext_ids.push_back(it->second);
      }
      possible = !ctx.ext_ids.empty();
    }
    if (possible) {
      if (p.q.in_folder)
        ctx.ranges = folder_ranges(*base, cols, *p.q.in_folder);
      else
        ctx.ranges = {{0, cols.n}};
      possible = !ctx.ranges.empty();
    }
    if (possible && !p.split_term.empty()) ctx.split_ranges = split_ranges_of(*base, cols, p.split_term);
    // An empty removed set costs nothing per entry; otherwise one bit test
    // against the bitset published with the snapshot (built here only for a
    // snapshot that was not sealed).
    RemovedBits unsealed;
    if (snapshot.removed_bits) {
      ctx.removed = snapshot.removed_bits.get();
    } else if (!snapshot.overlay.removed.isEmpty()) {
      unsealed = RemovedBits::of(snapshot.overlay.removed);
      ctx.removed = &unsealed;
    }

    if (possible) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;
      if (p.needle_has_cjk) {
        cut_chunks(0, cols.k, kChunkPinyin, chunks);
      } else {
        for (const auto& [b, e] : ctx.ranges) cut_chunks(b, e, kChunkEntries, chunks);
      }
      std::vector<ChunkOut> outs(chunks.size());
      pool.execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks.size(), 1),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                            for (std::size_t i = r.begin(); i != r.end(); ++i) {
                              if (ctx.current_generation.load(std::memory_order_acquire) != ctx.generation) continue;
                              ChunkOut& out = outs[i];
                              out.heap.reserve(kChunkHeap);
                              if (p.needle_has_cjk)
                                scan_cjk(ctx, chunks[i].first, chunks[i].second, out);
                              else
                                scan_ordinary(ctx, chunks[i].first, chunks[i].second, out);
                              floor.publish(out.heap);
                            }
                          });
      });

      std::vector<ScanCandidate> candidates;
      candidates.reserve(cand_cap);
      for (const ChunkOut& out : outs) {
        add_saturating(result.total_matched, out.count);
        for (const ScanCandidate& c : out.heap) push_top_k(candidates, c, cand_cap);
      }
      // Finalists are scored in parallel, each block with its own matcher.
      std::vector<RankedFileHit> scored(candidates.size());
      pool.execute([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, candidates.size(), kFinalistBlock),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                            Finalizer f(p, ranking, now);
                            for (std::size_t i = r.begin(); i != r.end(); ++i)
                              scored[i] = f.base(*base, cols, candidates[i]);
                          });
      });
      for (RankedFileHit& h : scored) push_top_hits(final_heap, std::move(h), limit);
    }
    // Cut short while this search read it: what came from it cannot be trusted.
    if (base->read_faulted() || (pairs && pairs->read_faulted())) {
      snapshot.base->report_damage();
      final_heap.clear();
      result.total_matched = 0;
    }
  }

  // Overlay entries, in blocks that each keep their own best `limit`.
  const std::vector<OverlayEntry>& added = snapshot.overlay.entries;
  if (!added.empty()) {
    struct Part {
      std::vector<RankedFileHit> heap;
      std::uint64_t count = 0;
    };
    std::vector<Part> parts((added.size() + kOverlayBlock - 1) / kOverlayBlock);
    pool.execute([&] {
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, parts.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
        Finalizer f(p, ranking, now);
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
          const std::size_t stop = std::min(added.size(), (i + 1) * kOverlayBlock);
          for (std::size_t j = i * kOverlayBlock; j < stop; ++j) {
            auto h = f.overlay(added[j]);
            if (!h) continue;
            ++parts[i].count;
            push_top_hits(parts[i].heap, std::move(*h), limit);
          }
        }
      });
    });
    for (Part& part : parts) {
      add_saturating(result.total_matched, part.count);
      for (RankedFileHit& h : part.heap) push_top_hits(final_heap, std::move(h), limit);
    }
  }

  std::sort(final_heap.begin(), final_heap.end(), hit_better);
  result.hits.reserve(final_heap.size());
  for (RankedFileHit& r : final_heap) result.hits.push_back(to_hit(std::move(r), home, include_debug_score));
  return result;
}

}  // namespace kv::file_index
