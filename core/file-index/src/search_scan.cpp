// The scan of the mapped base index: chunks of entries (or of the pinyin
// list) read in parallel, each keeping a bounded list of its best candidates.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search_internal.h"

namespace kv::file_index {

namespace search_internal {
namespace {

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

// Moves `cursor` to the first of the (merged, ascending) ranges ending after
// e. A few steps are taken one by one; a longer way (a chunk's first entry,
// far past where the cursor starts) is searched, so that a chunk costs no
// walk over all the ranges before it.
void skip_ranges_before(const Ranges& ranges, std::size_t& cursor, std::uint64_t e) {
  for (int step = 0; step < 8; ++step) {
    if (cursor >= ranges.size() || ranges[cursor].second > e) return;
    ++cursor;
  }
  cursor = static_cast<std::size_t>(
      std::upper_bound(ranges.begin() + static_cast<std::ptrdiff_t>(cursor), ranges.end(), e,
                       [](std::uint64_t v, const std::pair<std::uint32_t, std::uint32_t>& r) { return v < r.second; }) -
      ranges.begin());
}

bool in_ranges(const Ranges& ranges, std::size_t& cursor, std::uint32_t e) {
  skip_ranges_before(ranges, cursor, e);
  return cursor < ranges.size() && ranges[cursor].first <= e;
}

// The path filter's words answered from the folder ranges: an entry's path
// holds a word when a folder above it (or the entry itself) is in the word's
// ranges, or its own name holds it. Entries are asked in ascending order.
class RangedWords {
 public:
  RangedWords(const Columns& cols, const Prepared& p, const FolderWords& w)
      : cols_(cols), p_(p), w_(w), term_cur_(w.terms.size()), excluded_cur_(w.excluded.size()) {
    if (cols.facts != nullptr && cols.facts->roots_known()) roots_ = &cols.facts->root_entries();
  }

  // Nothing when the path filter must decide: a root, or a path too deep.
  std::optional<bool> pass(std::uint32_t e, std::string_view name) {
    if (is_root(e) || in_ranges(w_.deep, deep_cur_, e)) return std::nullopt;
    const bool name_ascii = is_ascii(name);
    bool lowered = false;
    auto name_holds = [&](const std::string& word) {
      if (name_ascii) return contains_ascii_folded(name, word);
      if (!lowered) {
        lower_ = kv::text::to_lower(name);
        lowered = true;
      }
      return lower_.find(word) != std::string::npos;
    };
    for (std::size_t i = 0; i < w_.excluded.size(); ++i)
      if (in_ranges(w_.excluded[i], excluded_cur_[i], e) || name_holds(p_.q.excluded_terms[i])) return false;
    bool pinyin_done = false;
    for (std::size_t i = 0; i < w_.terms.size(); ++i) {
      const std::string& t = p_.terms_lower[i];
      if (in_ranges(w_.terms[i], term_cur_[i], e) || name_holds(t)) continue;
      // Only the name's own spellings are left (a Chinese name's).
      if (!is_ascii(t) || !(cols_.flag(e) & kFlagPinyin)) return false;
      if (!pinyin_done) {
        record_ = cols_.ix->pinyin_record_of(e);
        pinyin_done = true;
      }
      // The spellings are the record with its separators read as spaces: a
      // word without those bytes and spaces is looked for in the record itself.
      if (t.find_first_of(std::string_view("\0\x1F ", 3)) == std::string::npos) {
        if (record_.find(t) == std::string_view::npos) return false;
        continue;
      }
      if (pinyin_text_of_record(record_).find(t) == std::string::npos) return false;
    }
    return true;
  }

 private:
  const Columns& cols_;
  const Prepared& p_;
  // From the list of roots when known: the parent column is not read per entry.
  bool is_root(std::uint32_t e) {
    if (roots_ == nullptr) return cols_.parent(e) == kNoEntry;
    const std::vector<std::uint32_t>& r = *roots_;
    if (root_cur_ < r.size() && r[root_cur_] < e)
      root_cur_ = static_cast<std::size_t>(std::lower_bound(r.begin() + static_cast<std::ptrdiff_t>(root_cur_), r.end(), e) - r.begin());
    return root_cur_ < r.size() && r[root_cur_] == e;
  }

  const FolderWords& w_;
  const std::vector<std::uint32_t>* roots_ = nullptr;
  std::size_t root_cur_ = 0;
  std::vector<std::size_t> term_cur_, excluded_cur_;
  std::size_t deep_cur_ = 0;
  std::string lower_;
  std::string_view record_;
};

Matcher& thread_matcher() {
  thread_local Matcher matcher{file_matcher_config()};
  return matcher;
}

// What one call of scan_chunks keeps for all its chunks.
struct Scratch {
  Scratch(const Ctx& c) : path(c.cols, c.p) {
    if (c.words != nullptr) ranged.emplace(c.cols, c.p, *c.words);
  }
  // Built once per thread: a query makes a Scratch per task, and the
  // matcher's tables cost more than many of those tasks.
  Matcher& matcher = thread_matcher();
  PathFilter path;
  std::optional<RangedWords> ranged;
  std::string name_buf;

  bool pass(std::uint32_t e, std::string_view name) {
    if (ranged)
      if (const std::optional<bool> r = ranged->pass(e, name)) return *r;
    return path.pass(e, name);
  }
};

inline __attribute__((always_inline)) bool kind_and_ext_pass(const Ctx& c, std::uint32_t e, std::uint8_t flags) {
  const bool dir = (flags & kFlagDir) != 0;
  if ((c.p.q.dirs_only && !dir) || (c.p.q.files_only && dir)) return false;
  if (!c.ext_ids.empty()) {
    const std::uint16_t id = c.cols.ext_id(e);
    if (std::find(c.ext_ids.begin(), c.ext_ids.end(), id) == c.ext_ids.end()) return false;
  }
  return true;
}

// The key's bonus of a name that begins with the needle, more when it is the
// needle itself.
constexpr std::uint32_t bonus_for(bool begins, bool whole) { return !begins ? 100 : whole ? 150 : 120; }

std::uint32_t key_bonus(const Prepared& p, std::string_view name) {
  const std::string_view nl = p.needle_lower;
  if (nl.empty()) return 100;
  const bool begins = name.size() >= nl.size() && equals_ascii_folded(name.substr(0, nl.size()), nl) &&
                      (name.size() == nl.size() || (static_cast<unsigned char>(name[nl.size()]) & 0xC0) != 0x80);
  return bonus_for(begins, name.size() == nl.size());
}

// Asked several times of most matches: always inlined.
inline __attribute__((always_inline)) std::int32_t scan_key(std::uint32_t raw, std::uint32_t bonus, std::uint8_t flags,
                                                          std::size_t name_len) {
  std::int64_t key = static_cast<std::int64_t>(raw) * bonus / 100;
  if (flags & kFlagHidden) key -= 35;
  if (flags & kFlagBuild) key -= 45;
  key -= static_cast<std::int64_t>(std::min<std::size_t>(name_len, 80) / 4);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(key, INT32_MIN, INT32_MAX));
}

// Whether entry e with a key of at most key_bound could still enter its
// chunk's heap and pass the shared floor. Entries arrive in ascending order,
// so an equal key never displaces the one the heap holds.
bool could_enter(const std::vector<ScanCandidate>& heap, std::int32_t key_bound, std::uint32_t e, std::uint64_t floor) {
  return SharedFloor::rank(key_bound, e) >= floor && (heap.size() < kChunkHeap || key_bound > heap.front().key);
}

}  // namespace

// The best key a plain ASCII name can have from its letter starts and
// neighbours word, for a needle of at most AsciiScoreBound::kTabled letters a
// to z: looked up by which of the needle's letters may begin a word there,
// which of its letter pairs may stand side by side and which may begin a
// word together; the name's flags and length are taken off as scan_key does.
// Asked of most matches of a short needle, built once per query.
class StartsKeys {
 public:
  explicit StartsKeys(const Prepared& p) : size_(p.needle_lower.size()) {
    constexpr std::uint32_t kTabled = AsciiScoreBound::kTabled;
    static_assert(kTabled == 4, "one shift per needle letter below");
    const std::string_view n = p.needle_lower;
    for (std::uint32_t i = 0; i < kTabled; ++i) {
      letter_[i] = i < size_ ? static_cast<unsigned>(n[i] - 'a') : kAlways;
      const bool pair = i + 1 < size_;
      const auto next = pair ? static_cast<unsigned>(n[i + 1] - 'a') : 0u;
      side_[i] = pair ? side_by_side_bit(letter_[i], next) : kAlwaysPair;
      start_[i] = pair ? word_start_bit(letter_[i], next) : kAlwaysPair;
    }
    // Each entry is the bound of a name holding just the bits its index
    // reads, as held() reads them; an index whose bits share one (pairs of a
    // hash) is never looked up.
    for (std::uint32_t at = 0; at < std::size(key_); ++at) {
      std::uint64_t starts = 0;
      std::uint32_t neighbours = 0;
      for (std::uint32_t i = 0; i < size_; ++i) {
        if ((at >> i) & 1) starts |= std::uint64_t{1} << (32 + letter_[i]);
        if (i + 1 >= size_) continue;
        if ((at >> (4 + i)) & 1) neighbours |= std::uint32_t{1} << side_[i];
        if ((at >> (7 + i)) & 1) neighbours |= std::uint32_t{1} << start_[i];
      }
      const AsciiScoreBound::Held h = p.bound->held(starts, neighbours);
      const std::uint32_t raw = p.bound->run_bound(h);
      const bool begins = p.bound->may_begin(h);
      key_[at] = scan_key(raw, bonus_for(begins, false), 0, 0);
      whole_[at] = scan_key(raw, bonus_for(begins, true), 0, 0);
    }
  }
  std::int32_t operator()(std::uint32_t starts, std::uint32_t neighbours, std::uint8_t flags, std::size_t size) const {
    const std::uint32_t s = starts | (std::uint32_t{1} << kAlways);
    const std::uint64_t w = neighbours | (std::uint64_t{1} << kAlwaysPair);
    const auto bit = [](std::uint64_t word, unsigned shift) { return static_cast<std::uint32_t>((word >> shift) & 1); };
    const std::uint32_t at = bit(s, letter_[0]) | bit(s, letter_[1]) << 1 | bit(s, letter_[2]) << 2 |
                             bit(s, letter_[3]) << 3 | bit(w, side_[0]) << 4 | bit(w, side_[1]) << 5 |
                             bit(w, side_[2]) << 6 | bit(w, start_[0]) << 7 | bit(w, start_[1]) << 8 |
                             bit(w, start_[2]) << 9;
    // As scan_key takes them off: the keys here are far from its clamp.
    return (size == size_ ? whole_ : key_)[at] - ((flags & kFlagHidden) ? 35 : 0) - ((flags & kFlagBuild) ? 45 : 0) -
           static_cast<std::int32_t>(std::min<std::size_t>(size, 80) / 4);
  }

 private:
  static constexpr unsigned kAlways = 26;      // a starts bit no name has, set for letters past the needle
  static constexpr unsigned kAlwaysPair = 32;  // the same past the neighbours word, for pairs past the needle
  std::size_t size_;
  unsigned letter_[4] = {}, side_[4] = {}, start_[4] = {};
  std::int32_t key_[1024] = {}, whole_[1024] = {};
};

std::shared_ptr<const StartsKeys> make_starts_keys(const Prepared& p) { return std::make_shared<const StartsKeys>(p); }

namespace {

std::optional<std::uint32_t> score_atoms(Matcher& m, const QueryPattern& pattern, std::string_view text) {
  return m.score_utf8(pattern, text, nullptr);
}

// Whether `raw` is all ASCII and does not hold `word` (lower-cased ASCII, at
// least one byte), ignoring case. `readable`: bytes from raw.data() that may
// be read (the vector steps read up to 64).
bool ascii_name_lacks(std::string_view raw, std::size_t readable, std::string_view word) {
#if defined(__SSE2__)
  if (raw.size() <= 64 && readable >= 64) {
    const std::size_t chunks = (raw.size() + 15) / 16;
    const std::uint64_t inside = raw.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << raw.size()) - 1;
    const __m128i a = _mm_set1_epi8('A'), z = _mm_set1_epi8(25), bit = _mm_set1_epi8(0x20);
    const __m128i first = _mm_set1_epi8(word.front()), last = _mm_set1_epi8(word.back());
    std::uint64_t high = 0, at_first = 0, at_last = 0;
    for (std::size_t k = 0; k < chunks; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw.data() + 16 * k));
      const __m128i t = _mm_sub_epi8(v, a);
      const __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(t, z), t);  // 'A' <= v <= 'Z'
      const __m128i folded = _mm_or_si128(v, _mm_and_si128(upper, bit));
      high |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v))) << (16 * k);
      at_first |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, first))))
                  << (16 * k);
      at_last |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, last))))
                 << (16 * k);
    }
    if (high & inside) return false;
    if (word.size() > raw.size()) return true;
    // Starts where the first byte matches and the last one sits where it must.
    std::uint64_t starts = at_first & (at_last >> (word.size() - 1));
    starts &= raw.size() - word.size() + 1 == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (raw.size() - word.size() + 1)) - 1;
    for (; starts != 0; starts &= starts - 1) {
      const std::size_t i = static_cast<std::size_t>(__builtin_ctzll(starts));
      std::size_t j = 1;
      while (j + 1 < word.size() && ascii_fold(raw[i + j]) == word[j]) ++j;
      if (j + 1 >= word.size()) return false;
    }
    return true;
  }
#endif
  (void)readable;
  return is_ascii(raw) && !contains_ascii_folded(raw, word);
}

#if defined(__SSE2__)
// For four entries' 64-bit words at p: all ones in a 32-bit lane where the
// word holds every bit of `want`. Only the halves that `want` has bits in
// (Halves: 1 low, 2 high) are read.
template <int Halves>
inline __m128i holds4(const char* p, __m128i want_lo, __m128i want_hi) {
  if constexpr (Halves == 0) {
    return _mm_set1_epi32(-1);
  } else {
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    __m128i r = _mm_set1_epi32(-1);
    if constexpr ((Halves & 1) != 0) {
      const __m128i lo = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      r = _mm_cmpeq_epi32(_mm_and_si128(lo, want_lo), want_lo);
    }
    if constexpr ((Halves & 2) != 0) {
      const __m128i hi = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
      r = _mm_and_si128(r, _mm_cmpeq_epi32(_mm_and_si128(hi, want_hi), want_hi));
    }
    return r;
  }
}

struct BlockWants {
  __m128i mask_lo, mask_hi;
};

// Pass bits of the 32 entries whose masks (at m) hold the needle's, without
// a branch per entry.
template <int MaskHalves>
std::uint32_t block_pass(const char* m, const BlockWants& w) {
  __m128i four[8];
  for (int k = 0; k < 8; ++k) four[k] = holds4<MaskHalves>(m + 32 * k, w.mask_lo, w.mask_hi);
  const __m128i low16 = _mm_packs_epi16(_mm_packs_epi32(four[0], four[1]), _mm_packs_epi32(four[2], four[3]));
  const __m128i high16 = _mm_packs_epi16(_mm_packs_epi32(four[4], four[5]), _mm_packs_epi32(four[6], four[7]));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(low16)) |
         (static_cast<std::uint32_t>(_mm_movemask_epi8(high16)) << 16);
}

using BlockPassFn = std::uint32_t (*)(const char*, const BlockWants&);

inline int halves_of(std::uint64_t bits) { return ((bits & 0xFFFFFFFFu) != 0 ? 1 : 0) | ((bits >> 32) != 0 ? 2 : 0); }

BlockPassFn block_pass_for(std::uint64_t want) {
  switch (halves_of(want)) {
    case 0: return &block_pass<0>;
    case 1: return &block_pass<1>;
    case 2: return &block_pass<2>;
    default: return &block_pass<3>;
  }
}
#endif

// Calls visit(e), in ascending order, for the entries of [begin, end) whose
// masks hold the needle's and that are not removed: taken 32 at a time in a
// tight loop over the mask column, and with the letter pairs only in blocks
// that hold every row the needle needs. take_block(from, to, pass) may take
// entries of a block whole: it returns those it counted, and clears from pass
// those that need no visit; visit(e, counted) is told which it counted.
template <class F, class B>
void for_each_candidate(const Ctx& c, std::uint32_t begin, std::uint32_t end, F&& visit, B&& take_block) {
  const std::uint64_t want = c.p.needle_mask;
  // Read once here: the visits' calls would have them read again per block.
  const char* const masks = c.cols.masks;
  const char* const name_offsets = c.cols.name_offsets;
  const char* const names = c.cols.names.data();
  const std::size_t names_size = c.cols.names.size();
  const RemovedBits* const removed = c.removed;
  const std::uint64_t split_mask = c.p.split_mask;
  std::size_t split_cursor = 0;
  // Entries of one block that pass, with their names asked for ahead: the
  // names are read one block later, by when they have arrived.
  struct Pending {
    std::uint32_t from = 0;
    std::uint32_t pass = 0;
    std::uint32_t outside = 0;  // outside the split term's folders: only the name can hold it
    std::uint32_t counted = 0;  // counted by take_block
  } pending;
  const std::string_view split_term = c.p.split_term;
  auto run_pending = [&] {
    for (std::uint32_t bits = pending.pass; bits != 0; bits &= bits - 1) {
      const int b = __builtin_ctz(bits);
      const std::uint32_t e = pending.from + static_cast<std::uint32_t>(b);
      if ((pending.outside >> b) & 1) {
        // A plain ASCII name (no spellings) without the word cannot pass the
        // path filter; any other name is left to it.
        const std::string_view raw = c.cols.raw_name(e);
        if (ascii_name_lacks(raw, c.cols.readable(raw.data()), split_term) && !(c.cols.flag(e) & kFlagPinyin)) continue;
      }
      visit(e, ((pending.counted >> b) & 1) != 0);
    }
    pending.pass = 0;
  };
  // With the slices of the entries' words, a block's entries are tested a
  // bit at a time, for the bits the needle needs; then by their masks.
  const std::uint32_t* const slices = c.slices;
  std::array<std::uint32_t, kEntryWords * 64> slice_rows;
  std::size_t slice_count = 0;
  if (slices != nullptr) {
    const std::pair<EntryWord, std::uint64_t> asked[] = {
        {EntryWord::kTwice, c.twice_need}, {EntryWord::kOrders, c.order_need}, {EntryWord::kRepeats, c.p.repeat_need}};
    for (const auto& [w, bits] : asked)
      for (std::uint64_t b = bits; b != 0; b &= b - 1)
        slice_rows[slice_count++] =
            static_cast<std::uint32_t>(slice_at(0, w, static_cast<unsigned>(__builtin_ctzll(b))));
  }
#if defined(__SSE2__)
  const BlockPassFn full_block = block_pass_for(want);
  const BlockWants wants{_mm_set1_epi32(static_cast<int>(want & 0xFFFFFFFFu)), _mm_set1_epi32(static_cast<int>(want >> 32))};
#endif
  // Names that may fold (Columns::may_fold) can hold the needle where their
  // masks, letter pairs and words do not show it: those whose masks with the
  // letters their folding makes hold the needle's pass those tests, and the
  // visit asks the matcher's folding of them.
  const std::vector<std::uint32_t>* const folding = c.cols.facts != nullptr ? &c.cols.facts->folding_names() : nullptr;
  const std::uint64_t* const folding_masks = folding != nullptr ? c.cols.facts->folding_masks().data() : nullptr;
  std::size_t folding_cursor =
      folding != nullptr ? std::lower_bound(folding->begin(), folding->end(), begin) - folding->begin() : 0;
  auto may_hold = [&](std::size_t k) { return (folding_masks[k] & want) == want; };
  auto folding_bits = [&](std::uint32_t from, std::uint32_t to) {
    std::uint32_t bits = 0;
    if (folding == nullptr) {
      for (std::uint32_t e = from; e < to; ++e)
        bits |= static_cast<std::uint32_t>((Columns::at<std::uint64_t>(masks, e) >> 31) & 1) << (e - from);
      return bits;
    }
    while (folding_cursor < folding->size() && (*folding)[folding_cursor] < from) ++folding_cursor;
    for (std::size_t k = folding_cursor; k < folding->size() && (*folding)[k] < to; ++k)
      if (may_hold(k)) bits |= std::uint32_t{1} << ((*folding)[k] - from);
    return bits;
  };
  auto block = [&](std::uint32_t from, std::uint32_t to) {
    const std::uint32_t whole = to - from == kPairBlockEntries ? ~std::uint32_t{0} : (std::uint32_t{1} << (to - from)) - 1;
    std::uint32_t pass = whole;
    if (slice_count != 0) {
      // [from, to) lies in one block.
      const std::uint32_t* const at = slices + slice_at(from / kPairBlockEntries, EntryWord{}, 0);
      std::uint32_t held = ~std::uint32_t{0};
      for (std::size_t k = 0; k < slice_count && held != 0; ++k) held &= at[slice_rows[k]];
      pass &= held >> (from % kPairBlockEntries);
    }
    if (pass != 0 && want != 0) {
#if defined(__SSE2__)
      // A whole block in vector steps; a block cut short by its range entry by entry.
      if (to - from == kPairBlockEntries) {
        pass &= full_block(masks + std::uint64_t{from} * 8, wants);
      } else
#endif
      {
        for (std::uint32_t e = from; e < to; ++e)
          if ((Columns::at<std::uint64_t>(masks, e) & want) != want) pass &= ~(std::uint32_t{1} << (e - from));
      }
    }
    if (pass != whole) pass |= whole & folding_bits(from, to);
    if (pass != 0 && removed != nullptr) pass &= ~removed->bits32(from, to);
    std::uint32_t outside = 0;
    if (pass != 0 && split_mask != 0) {
      // Outside the split term's folders the name must hold its letters; a
      // name with other characters may still lower-case into them.
      for (std::uint32_t bits = pass; bits != 0; bits &= bits - 1) {
        const std::uint32_t e = from + static_cast<std::uint32_t>(__builtin_ctz(bits));
        const std::uint64_t m = Columns::at<std::uint64_t>(masks, e);
        if (m & (std::uint64_t{1} << 31)) continue;
        if (in_ranges(c.split_ranges, split_cursor, e)) continue;
        if ((m & split_mask) == split_mask)
          outside |= std::uint32_t{1} << (e - from);  // its name is read when visited
        else
          pass &= ~(std::uint32_t{1} << (e - from));
      }
    }
    const std::uint32_t counted = pass != 0 ? take_block(from, to, pass) : 0;
    if (pass == 0) return;
    for (std::uint32_t bits = pass; bits != 0; bits &= bits - 1) {
      const std::uint32_t e = from + static_cast<std::uint32_t>(__builtin_ctz(bits));
      const std::uint32_t at = Columns::at<std::uint32_t>(name_offsets, e);
      if (at < names_size) __builtin_prefetch(names + at);
    }
    run_pending();
    pending = {from, pass, outside, counted};
  };
  // The pairs come with the facts, which list the names that may fold.
  const bool use_pairs = c.pairs != nullptr && folding != nullptr && !c.p.pair_rows.empty() &&
                         c.pairs->group_count() * std::uint64_t{kPairGroupEntries} >= end;
  const bool use_ext = !c.ext_blocks.empty();
  if (!use_pairs && !use_ext) {
    // Cut at block boundaries, so that each block lies in one pair block.
    for (std::uint64_t from = begin, next; from < end; from = next) {
      next = (from / kPairBlockEntries + 1) * kPairBlockEntries;
      block(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(std::min<std::uint64_t>(end, next)));
    }
  } else {
    // With a split term, a block outside its folders is only worth reading
    // when a name in it can hold the term: its letter pairs, or a name with
    // other characters.
    const bool split = use_pairs && c.p.split_mask != 0;
    std::size_t range_cursor = 0;
    // Names not stored composed (known only with the facts): their blocks
    // are tested by mask bits alone.
    const std::vector<std::uint32_t>* decomposed = c.cols.facts != nullptr ? &c.cols.facts->decomposed_names() : nullptr;
    std::size_t decomposed_cursor =
        decomposed != nullptr ? std::lower_bound(decomposed->begin(), decomposed->end(), begin) - decomposed->begin() : 0;
    auto split_blocks = [&](std::uint32_t g) {
      const std::uint64_t gs = std::uint64_t{g} * kPairGroupEntries, ge = gs + kPairGroupEntries;
      std::uint64_t loose = 0;  // blocks holding a name not stored composed
      if (decomposed == nullptr) {
        loose = ~std::uint64_t{0};
      } else {
        while (decomposed_cursor < decomposed->size() && (*decomposed)[decomposed_cursor] < gs) ++decomposed_cursor;
        for (std::size_t k = decomposed_cursor; k < decomposed->size() && (*decomposed)[k] < ge; ++k)
          loose |= std::uint64_t{1} << (((*decomposed)[k] - gs) / kPairBlockEntries);
      }
      std::uint64_t bits = c.pairs->blocks_with(g, c.p.split_rows) | c.pairs->group(g)[mask_row(31)];
      if (loose != 0) bits |= loose & c.pairs->blocks_with(g, c.p.split_mask_rows);
      const Ranges& r = c.split_ranges;
      skip_ranges_before(r, range_cursor, gs);
      for (std::size_t k = range_cursor; k < r.size() && r[k].first < ge && bits != ~std::uint64_t{0}; ++k) {
        const std::uint64_t first = (std::max<std::uint64_t>(r[k].first, gs) - gs) / kPairBlockEntries;
        const std::uint64_t last = (std::min<std::uint64_t>(r[k].second, ge) - gs - 1) / kPairBlockEntries;
        const std::uint64_t upto = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (last + 1)) - 1;
        bits |= upto & ~((std::uint64_t{1} << first) - 1);
      }
      return bits;
    };
    // The blocks of the group holding a name that may fold.
    std::size_t folding_block_cursor = folding_cursor;
    auto folding_blocks = [&](std::uint32_t g) {
      const std::uint64_t gs = std::uint64_t{g} * kPairGroupEntries, ge = gs + kPairGroupEntries;
      std::uint64_t bits = 0;
      while (folding_block_cursor < folding->size() && (*folding)[folding_block_cursor] < gs) ++folding_block_cursor;
      for (std::size_t k = folding_block_cursor; k < folding->size() && (*folding)[k] < ge; ++k)
        if (may_hold(k)) bits |= std::uint64_t{1} << (((*folding)[k] - gs) / kPairBlockEntries);
      return bits;
    };
    // With an extension filter, only the blocks holding a wanted extension.
    std::vector<std::pair<const std::uint32_t*, const std::uint32_t*>> ext_lists = c.ext_blocks;
    for (auto& [at, list_end] : ext_lists) at = std::lower_bound(at, list_end, begin / kPairBlockEntries);
    auto ext_bits = [&](std::uint32_t g) {
      const std::uint64_t first = std::uint64_t{g} * kPairBlocksPerGroup, stop = first + kPairBlocksPerGroup;
      std::uint64_t bits = 0;
      for (auto& [at, list_end] : ext_lists) {
        while (at != list_end && *at < first) ++at;
        for (const std::uint32_t* b = at; b != list_end && *b < stop; ++b) bits |= std::uint64_t{1} << (*b - first);
      }
      return bits;
    };
    for (std::uint32_t g = begin / kPairGroupEntries; g * std::uint64_t{kPairGroupEntries} < end; ++g) {
      // Only the group's blocks that [begin, end) reaches: a small folder's
      // entries lie in a block or two of it.
      const std::uint64_t gs = std::uint64_t{g} * kPairGroupEntries;
      const std::uint64_t lo = begin > gs ? (begin - gs) / kPairBlockEntries : 0;
      const std::uint64_t hi = (std::min<std::uint64_t>(end, gs + kPairGroupEntries) - gs - 1) / kPairBlockEntries;
      std::uint64_t blocks = (hi == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (hi + 1)) - 1) & ~((std::uint64_t{1} << lo) - 1);
      if (use_pairs) {
        const std::uint64_t folded = blocks & folding_blocks(g);
        blocks &= c.pairs->blocks_with(g, c.p.pair_rows);
        blocks |= folded;
        if (blocks != 0 && split) blocks &= split_blocks(g);
      }
      if (blocks != 0 && use_ext) blocks &= ext_bits(g);
      for (; blocks != 0; blocks &= blocks - 1) {
        const std::uint64_t first = gs + std::uint64_t{static_cast<unsigned>(__builtin_ctzll(blocks))} * kPairBlockEntries;
        const auto from = static_cast<std::uint32_t>(std::max<std::uint64_t>(first, begin));
        const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(first + kPairBlockEntries, end));
        block(from, to);
      }
    }
  }
  run_pending();
}

void scan_ordinary(const Ctx& c, std::uint32_t begin, std::uint32_t end, ChunkOut& out, Scratch& scratch) {
  const Prepared& p = c.p;
  const Columns& cols = c.cols;
  Matcher& matcher = scratch.matcher;
  Scratch& path_filter = scratch;
  const bool has_needle = !p.needle.empty();
  const std::uint32_t max_raw = max_atom_score(p.needle_chars);
  std::uint32_t pcur = cols.pinyin_lower_bound(begin);
  std::string name_buf;
  // When the ordered letters decide the match, most names are plain ASCII
  // without spellings: one reading of the name tells whether it matches, the
  // key's bonus, and a close bound, so only matches that may enter a list
  // are looked at again. Any other name takes the general way below.
  const bool probe_names =
      has_needle && p.needle_is_ascii && p.subsequence_decides && p.bound->usable() && cols.facts != nullptr;

  // Every name the probe leaves: no needle, spellings, other characters,
  // long names. Kept out of line so that the probe's way stays small.
  std::string fold_buf;
  auto general = [&](std::uint32_t e, std::uint8_t flags, std::string_view raw, bool folds) __attribute__((noinline)) {
    if (!has_needle) {
      const std::string_view name = cols.searched_name(e, raw, name_buf);
      if (p.needs_path_filter && !path_filter.pass(e, name)) return;
      ++out.count;
      push_top_k(out.heap, {scan_key(kNoNeedleScore, 100, flags, name.size()), kNoNeedleScore, e, false}, kChunkHeap);
      return;
    }

    // The name: with an ASCII needle the ordered letters come first. A name
    // that may fold (composing it, or the matcher's folding of accents and
    // case, makes letters its bytes do not hold) is read composed and folded,
    // and tested against its mask with those letters; any other name is
    // composed, and its raw bytes are tested (a name that is not UTF-8 reads
    // as empty and fails them anyway).
    std::string_view name;
    bool name_match = false;
    if (folds) {
      name = cols.searched_name(e, raw, name_buf);
      const bool folded = fold_to_ascii(name, fold_buf);
      if (p.needle_mask != 0) {
        const std::uint64_t m = folded ? cols.mask(e) | name_char_mask(fold_buf, nullptr) : cols.mask(e);
        if ((m & p.needle_mask) != p.needle_mask) return;
      }
      name_match = !name.empty() &&
                   (!p.needle_is_ascii || is_ascii_subsequence(folded ? std::string_view(fold_buf) : name, p.needle_lower));
    } else if (p.needle_is_ascii) {
      if (p.ordered.test(raw, cols.readable(raw.data()))) {
        name = cols.searched_name(e, raw, name_buf);
        name_match = !name.empty();
      }
    } else {
      name = cols.searched_name(e, raw, name_buf);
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
        initials_match = p.ordered.test(initials, cols.readable(initials.data()));
        rest_match = !rest.empty() && (p.short_needle ? rest.find(p.needle_lower) != std::string_view::npos
                                                      : p.ordered.test(rest, cols.readable(rest.data())));
      }
    }
    if (!name_match && !initials_match && !rest_match) return;
    if (name.empty()) name = cols.searched_name(e, raw, name_buf);

    // When the ordered letters decide the match (a needle of ASCII letters
    // matched regardless of case) the count needs no score, and a match whose
    // best possible key cannot enter this chunk's list is never scored.
    std::uint32_t bonus = 0;
    if (p.subsequence_decides) {
      if (p.needs_path_filter && !path_filter.pass(e, name)) return;
      ++out.count;
      const std::uint64_t floor = c.floor->get();
      // When only the name can match, closer bounds come from the name
      // itself: from its mask first, which costs nothing, then from where its
      // letters lie, then the matcher's own recurrence.
      const bool name_only = !initials_match && !rest_match && p.bound->usable() && is_ascii(name);
      const std::uint32_t top = name_only ? p.bound->mask_bound(cols.mask(e)) : max_raw;
      if (!could_enter(out.heap, scan_key(top, 150, flags, 0), e, floor)) return;  // not even the best case
      bonus = key_bonus(p, name);
      auto below = [&](std::uint32_t raw_bound) {
        return !could_enter(out.heap, scan_key(raw_bound, bonus, flags, name.size()), e, floor);
      };
      if (below(top)) return;
      // A text's closest bound: from where its letters lie when that rules
      // it out already, else the matcher's own recurrence.
      auto text_bound = [&](std::string_view text) -> std::uint32_t {
        if (!is_ascii(text)) return max_raw;
        const std::optional<std::uint32_t> quick = p.ordered.position_bound(text, cols.readable(text));
        return quick && below(*quick) ? *quick : p.bound->bound(text);
      };
      if (name_only) {
        if (below(text_bound(name))) return;
      } else if (p.bound->usable()) {
        // A spelled name scores the best of the texts that hold the needle.
        std::uint32_t closest = name_match ? text_bound(name) : 0;
        if (initials_match) closest = std::max(closest, text_bound(initials));
        if (rest_match) closest = std::max(closest, text_bound(rest));
        if (below(closest)) return;
      }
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
  };

  // A plain ASCII name (its own searched form) known to hold the needle:
  // counted, and scored only when neither `ruled_out(below)`, its cheaper
  // bounds, nor the matcher's recurrence keeps it out of the list.
  auto take_ascii = [&](std::uint32_t e, std::uint8_t flags, std::string_view raw, bool prefix, const auto& ruled_out,
                        bool counted = false) __attribute__((always_inline)) {
    if (!counted) {
      if (p.needs_path_filter && !path_filter.pass(e, raw)) return;
      ++out.count;
    }
    const std::uint64_t floor = c.floor->get();
    const std::uint32_t bonus = bonus_for(prefix, raw.size() == p.needle_lower.size());
    auto below = [&](std::uint32_t raw_bound) {
      return !could_enter(out.heap, scan_key(raw_bound, bonus, flags, raw.size()), e, floor);
    };
    if (ruled_out(below) || below(p.bound->bound(raw))) return;
    if (const auto s = score_atoms(matcher, p.pattern, raw))
      push_top_k(out.heap, {scan_key(*s, bonus, flags, raw.size()), *s, e, false}, kChunkHeap);
  };

  // The columns alone tell that a plain ASCII name (no spellings, no byte
  // past ASCII) holds the needle: it is counted, and read only when the
  // mask's bound leaves it a chance to enter a list.
  const bool columns_decide = probe_names && c.columns_decide;
  // A name whose stored bytes are not its composed form, or not UTF-8, may
  // have a mask without the bit of bytes past ASCII: known from the facts.
  struct Listed {
    const std::vector<std::uint32_t>& v;
    std::size_t at;
    bool holds(std::uint32_t e) {
      while (at < v.size() && v[at] < e) ++at;
      return at < v.size() && v[at] == e;
    }
  };
  auto listed_from = [&](const std::vector<std::uint32_t>& v) {
    return Listed{v, static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), begin) - v.begin())};
  };
  std::optional<Listed> decomposed, bad, folding;
  if (has_needle && cols.facts != nullptr) folding.emplace(listed_from(cols.facts->folding_names()));
  if (columns_decide) {
    decomposed.emplace(listed_from(cols.facts->decomposed_names()));
    bad.emplace(listed_from(cols.facts->bad_names()));
  }
  // Otherwise the columns decide the names whose repeats and orders line
  // the needle's letters up: those are counted a block at a time as below,
  // and the rest are read.
  const bool decide_chain = probe_names && !columns_decide && c.chain && c.slices != nullptr;
  // Where a name's letters earn a position bonus, in the mask's word-start
  // half: from the letter starts when kept, else the mask's own, which are
  // looser. A name begins with the needle only where its first letter
  // earns one, so elsewhere it is not read for that.
  const std::uint32_t* const starts = columns_decide || decide_chain ? c.starts : nullptr;
  const auto starts_of = [&](std::uint32_t e, std::uint64_t mask) {
    return starts != nullptr ? std::uint64_t{starts[e]} << 32 : mask;
  };
  const char first = p.needle_lower.empty() ? '\0' : p.needle_lower[0];
  const std::uint64_t first_starts = first >= 'a' && first <= 'z' ? std::uint64_t{1} << (32 + (first - 'a')) : 0;
  const auto may_begin = [&](std::uint64_t starts_mask) { return (starts_mask & first_starts) != 0; };
  // The letter starts, for the names the probe reads.
  const std::uint32_t* const letter_starts = probe_names && !columns_decide ? c.starts : nullptr;
  // The best key of a plain ASCII name: looked up from its letter starts and
  // neighbours word for a short needle; for a longer one, from the letter
  // starts alone, as reading the neighbours letter by letter for every name
  // costs more than it spares. Their bound, with the bonus of a name that
  // begins with the needle wherever it may.
  const StartsKeys* const starts_keys = starts != nullptr || letter_starts != nullptr ? c.starts_keys.get() : nullptr;
  const std::uint32_t* const neighbours = c.neighbours;
  const auto best_key_of_starts = [&](std::uint32_t e, std::uint32_t starts_word, std::uint8_t flags,
                                      std::size_t size) __attribute__((always_inline)) {
    if (starts_keys)
      return (*starts_keys)(starts_word, neighbours != nullptr ? neighbours[e] : ~std::uint32_t{0}, flags, size);
    const std::uint64_t starts_mask = std::uint64_t{starts_word} << 32;
    return scan_key(p.bound->mask_bound(starts_mask), bonus_for(may_begin(starts_mask), size == p.needle_lower.size()),
                    flags, size);
  };

  // With nothing else to ask of a name, the names the columns decide are
  // counted a block at a time; only those whose bound from their letter
  // starts lets them into a list are visited.
  const bool count_blocks = (columns_decide || decide_chain) && starts != nullptr && p.bound->tabled() &&
                            !p.needs_path_filter && !p.q.dirs_only && !p.q.files_only && c.ext_ids.empty();
  // With no needle and no other word, every entry of a wanted kind and
  // extension matches: counted a block at a time too, and visited only when
  // its key, from its flags and length, may enter a list.
  const bool count_all = !has_needle && !p.needs_path_filter && cols.facts != nullptr;
  std::optional<Listed> block_decomposed, block_bad;
  if (count_blocks || count_all) {
    block_decomposed.emplace(listed_from(cols.facts->decomposed_names()));
    block_bad.emplace(listed_from(cols.facts->bad_names()));
  }
  const auto listed_bits = [](Listed& l, std::uint32_t from, std::uint32_t to) {
    std::uint32_t bits = 0;
    while (l.at < l.v.size() && l.v[l.at] < from) ++l.at;
    for (std::size_t k = l.at; k < l.v.size() && l.v[k] < to; ++k) bits |= std::uint32_t{1} << (l.v[k] - from);
    return bits;
  };
  const auto take_block = [&](std::uint32_t from, std::uint32_t to, std::uint32_t& pass) -> std::uint32_t {
    if (!count_blocks && !count_all) return 0;
    // The least key that may still enter: above a full list's last, and at
    // least the floor's (ties there go by entry, so they are visited).
    std::int64_t least = static_cast<std::int64_t>(c.floor->get() >> 32) - (std::int64_t{1} << 31);
    if (out.heap.size() >= kChunkHeap) least = std::max<std::int64_t>(least, std::int64_t{out.heap.front().key} + 1);
    // Plain ASCII names, as the visit tells them: no byte past ASCII (so no
    // spellings), not listed by the facts, not cut short by damaged offsets.
    // Of those, the ones whose best key reaches it: from their letter
    // starts' bound, with the bonus of a name that begins with the needle
    // wherever it may.
    std::uint32_t decided = ~std::uint32_t{0};
    if (decide_chain) {
      // [from, to) lies in one block.
      const std::uint32_t* const at = c.slices + slice_at(from / kPairBlockEntries, EntryWord{}, 0);
      decided = c.chain->decided([&](EntryWord w, unsigned bit) { return at[slice_at(0, w, bit)]; }) >>
                (from % kPairBlockEntries);
    }
    std::uint32_t plain = 0, reaching = 0;
    for (std::uint32_t bits = pass & decided; bits != 0; bits &= bits - 1) {
      const int b = __builtin_ctz(bits);
      const std::uint32_t e = from + static_cast<std::uint32_t>(b);
      const std::size_t size = cols.raw_name(e).size();
      if (count_all) {
        // A name the facts do not list is searched as stored, so its length is the stored one.
        const std::uint8_t flags = cols.flag(e);
        if (!kind_and_ext_pass(c, e, flags)) {
          pass &= ~(std::uint32_t{1} << b);
          continue;
        }
        plain |= std::uint32_t{1} << b;
        reaching |= static_cast<std::uint32_t>(scan_key(kNoNeedleScore, 100, flags, size) >= least) << b;
        continue;
      }
      if (((cols.mask(e) >> 31) & 1) != 0 || size < p.needle_lower.size()) continue;
      plain |= std::uint32_t{1} << b;
      const std::int32_t best = best_key_of_starts(e, starts[e], cols.flag(e), size);
      reaching |= static_cast<std::uint32_t>(best >= least) << b;
    }
    plain &= ~(listed_bits(*block_decomposed, from, to) | listed_bits(*block_bad, from, to));
    if (plain == 0) return 0;
    out.count += static_cast<std::uint64_t>(__builtin_popcount(plain));
    const std::uint32_t visit = (pass & ~plain) | (plain & reaching);
    pass = visit;
    return plain & visit;
  };

  for_each_candidate(c, begin, end, [&](std::uint32_t e, bool counted) __attribute__((always_inline)) {
    const std::uint8_t flags = cols.flag(e);
    if (!counted && !kind_and_ext_pass(c, e, flags)) return;
    const std::string_view raw = cols.raw_name(e);
    if (counted && !has_needle) {
      push_top_k(out.heap, {scan_key(kNoNeedleScore, 100, flags, raw.size()), kNoNeedleScore, e, false}, kChunkHeap);
      return;
    }

    // A name that may fold is left to the matcher's folding (a counted one never does).
    if (folding && !counted && folding->holds(e)) {
      general(e, flags, raw, true);
      return;
    }

    // A counted name is one the columns decided.
    if ((columns_decide || counted) && !(flags & kFlagPinyin)) {
      const std::uint64_t mask = cols.mask(e);
      if (counted || (!(mask & (std::uint64_t{1} << 31)) && raw.size() >= p.needle_lower.size() &&
                      !decomposed->holds(e) && !bad->holds(e))) {
        const std::uint64_t starts_mask = starts_of(e, mask);
        const bool prefix =
            may_begin(starts_mask) && equals_ascii_folded(raw.substr(0, p.needle_lower.size()), p.needle_lower);
        take_ascii(e, flags, raw, prefix, [&](const auto& below) {
          if (below(p.bound->mask_bound(starts_mask))) return true;
          const std::optional<std::uint32_t> quick = p.ordered.position_bound(raw, cols.readable(raw.data()));
          return quick && below(*quick);
        }, counted);
        return;
      }
    }
    if (probe_names && !(flags & kFlagPinyin)) {
      if (letter_starts != nullptr) {
        // A name whose best key, from its letter starts, cannot enter a list
        // is only counted: its bytes are asked whether they hold the needle,
        // not for a bound.
        const std::int32_t best = best_key_of_starts(e, letter_starts[e], flags, raw.size());
        if (!could_enter(out.heap, best, e, c.floor->get())) {
          const OrderedLetters::Probe::Kind kind = p.ordered.presence(raw, cols.readable(raw.data()));
          if (kind == OrderedLetters::Probe::kMiss) return;
          if (kind == OrderedLetters::Probe::kAscii) {
            if (!p.needs_path_filter || path_filter.pass(e, raw)) ++out.count;
            return;
          }
          general(e, flags, raw, false);
          return;
        }
      }
      const OrderedLetters::Probe probe = p.ordered.probe(raw, cols.readable(raw.data()));
      if (probe.kind == OrderedLetters::Probe::kMiss) return;
      if (probe.kind == OrderedLetters::Probe::kAscii) {
        take_ascii(e, flags, raw, probe.prefix, [&](const auto& below) { return below(probe.bound); });
        return;
      }
    }
    // Without the facts, any name with bytes past ASCII may fold.
    general(e, flags, raw, cols.facts == nullptr && !is_ascii(raw));
  }, take_block);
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

void scan_cjk(const Ctx& c, std::uint32_t begin, std::uint32_t end, ChunkOut& out, Scratch& scratch) {
  const Prepared& p = c.p;
  const Columns& cols = c.cols;
  Matcher& matcher = scratch.matcher;
  const std::uint32_t max_raw = max_atom_score(p.needle_chars);
  Scratch& path_filter = scratch;
  std::size_t range_cursor = 0;
  std::string name_buf, fold_buf;
  auto stored_decomposed = [&](std::uint32_t e, std::string_view raw) {
    return cols.facts != nullptr ? cols.facts->name_is_decomposed(e) : !kv::text::is_nfc(raw);
  };
  for (std::uint32_t pos = begin; pos < end; ++pos) {
    const std::uint32_t e = cols.pinyin_entry(pos);
    if (e >= cols.n) continue;
    if (c.removed && c.removed->test(e)) continue;
    if (!in_ranges(c.ranges, range_cursor, e)) continue;
    const std::uint8_t flags = cols.flag(e);
    if (!kind_and_ext_pass(c, e, flags)) continue;
    const std::string_view raw = cols.name(e);
    // The ASCII letters of the needle: in the mask, or, in a name that may
    // fold, in the letters its folding makes.
    if (p.ascii_mask != 0 && (cols.mask(e) & p.ascii_mask) != p.ascii_mask &&
        (!cols.may_fold(e) ||
         (folded_mask(cols.mask(e), cols.composed_name(e, raw, name_buf), fold_buf) & p.ascii_mask) != p.ascii_mask))
      continue;
    auto has_pieces = [&](std::string_view text) {
      for (const std::string& piece : p.pieces)
        if (text.find(piece) == std::string_view::npos) return false;
      return true;
    };
    // The pieces are looked for in the raw bytes first (names are nearly
    // always composed already), then in the composed name. Bytes that are
    // not composed may lack a piece that composing makes (a compatibility
    // ideograph becomes the one the needle holds).
    if (!has_pieces(raw) && !stored_decomposed(e, raw)) continue;
    const std::string_view name = cols.composed_name(e, raw, name_buf);
    if (name.data() != raw.data() && !has_pieces(name)) continue;
    if (p.pieces_decide) {
      if (!pieces_in_order(name, p.pieces)) continue;
      if (p.needs_path_filter && !path_filter.pass(e, name)) continue;
      ++out.count;
      // As for ordered letters: a match that cannot enter the list is not scored.
      const std::uint64_t floor = c.floor->get();
      if (!could_enter(out.heap, scan_key(max_raw, 150, flags, 0), e, floor)) continue;
      const std::uint32_t bonus = key_bonus(p, name);
      if (!could_enter(out.heap, scan_key(max_raw, bonus, flags, name.size()), e, floor)) continue;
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

}  // namespace

void scan_chunks(const Ctx& c, const std::pair<std::uint32_t, std::uint32_t>* chunks, ChunkOut& out,
                 std::size_t count) {
  Scratch scratch(c);
  // Each chunk keeps its own bounded list, as if scanned alone; the lists
  // are merged into the call's output, which keeps the best the merged list
  // can take. Chunk lists reach the floor together once they hold a chunk's
  // worth of keys, so that many small chunks (of small folders) do not each
  // take its lock.
  ChunkOut one;
  one.heap.reserve(kChunkHeap);
  std::vector<ScanCandidate> unpublished;
  for (std::size_t i = 0; i < count; ++i) {
    if (c.current_generation.load(std::memory_order_acquire) != c.generation) continue;
    one.heap.clear();
    one.count = 0;
    if (c.p.needle_has_cjk)
      scan_cjk(c, chunks[i].first, chunks[i].second, one, scratch);
    else
      scan_ordinary(c, chunks[i].first, chunks[i].second, one, scratch);
    out.count += one.count;
    for (const ScanCandidate& cand : one.heap) push_top_k(out.heap, cand, c.candidates);
    unpublished.insert(unpublished.end(), one.heap.begin(), one.heap.end());
    if (unpublished.size() >= kChunkHeap) {
      c.floor->publish(unpublished);
      unpublished.clear();
    }
  }
  c.floor->publish(unpublished);
}

namespace {

std::vector<std::pair<std::uint32_t, std::uint32_t>> merge_ranges(std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges) {
  // Folders come in pre-order: nearly always sorted already.
  if (!std::is_sorted(ranges.begin(), ranges.end())) std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

// A folder's mask: from the facts' folder column when there is one (read in
// order, side by side), else from the mask column.
struct FolderMasks {
  FolderMasks(const MmapIndex& ix, const Columns& cols) : cols_(cols) {
    if (cols.facts != nullptr && cols.facts->folder_masks().size() == ix.dir_count()) masks_ = cols.facts->folder_masks().data();
  }
  std::uint64_t operator()(std::uint32_t d, std::uint32_t e) const { return masks_ != nullptr ? masks_[d] : cols_.mask(e); }
  bool column() const { return masks_ != nullptr; }

 private:
  const Columns& cols_;
  const std::uint64_t* masks_ = nullptr;
};

// Folders per slice of a walk over the folder list.
constexpr std::uint32_t kFolderSlice = 8192;

// Calls visit(from, to, out) for the folder positions [from, to) of each
// slice, run on the pool when there is more than one; each slice collects
// into its own list and the lists are joined in folder order.
template <class T, class Visit>
std::vector<T> walk_folder_slices(tbb::task_arena* pool, std::uint32_t dirs, const Visit& visit) {
  const std::uint32_t slices = (dirs + kFolderSlice - 1) / kFolderSlice;
  std::vector<std::vector<T>> parts(slices);
  auto run = [&](std::uint32_t s) {
    const std::uint32_t from = s * kFolderSlice, to = std::min(dirs, from + kFolderSlice);
    visit(from, to, parts[s]);
  };
  if (pool == nullptr) {
    for (std::uint32_t s = 0; s < slices; ++s) run(s);
  } else {
    WorkerPark::for_blocks(*pool, slices, [&](std::size_t s) { run(static_cast<std::uint32_t>(s)); });
  }
  if (parts.size() == 1) return std::move(parts[0]);
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size();
  std::vector<T> out;
  out.reserve(total);
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace

// The mask bits a name's mask must hold when the name's lower-cased composed
// form (or its spellings) can hold a word with mask `want`. Composing only
// removes letters; lower-casing other characters makes only an i (from a
// dotted capital I) or a k (from a Kelvin sign).
inline std::uint64_t must_hold(std::uint64_t name_mask, std::uint64_t want) {
  constexpr std::uint64_t kMadeByLowering = (std::uint64_t{1} << ('i' - 'a')) | (std::uint64_t{1} << ('k' - 'a'));
  return (name_mask >> 31) & 1 ? want & ~kMadeByLowering : want;
}

std::optional<FolderWords> folder_words(tbb::task_arena* pool, const MmapIndex& ix, const Columns& cols,
                                       const Prepared& p) {
  const FolderMasks masks(ix, cols);
  if (!masks.column() || !cols.facts->folder_texts_ready() || !p.needs_path_filter) return std::nullopt;
  if (p.terms_lower.size() > 64 || p.q.excluded_terms.size() > 64) return std::nullopt;
  struct Word {
    std::string_view text;
    std::uint64_t want;
    std::uint64_t sign;
    bool spellings;  // an other term: a Chinese name's spellings count too
    Ranges* out;
  };
  FolderWords fw;
  fw.terms.resize(p.terms_lower.size());
  fw.excluded.resize(p.q.excluded_terms.size());
  std::vector<Word> words;
  for (std::size_t i = 0; i < p.terms_lower.size(); ++i)
    words.push_back({p.terms_lower[i], text_mask(p.terms_lower[i]), byte_pair_sign(p.terms_lower[i]),
                     is_ascii(p.terms_lower[i]), &fw.terms[i]});
  for (std::size_t i = 0; i < p.q.excluded_terms.size(); ++i)
    words.push_back({p.q.excluded_terms[i], text_mask(p.q.excluded_terms[i]), byte_pair_sign(p.q.excluded_terms[i]),
                     false, &fw.excluded[i]});
  for (const Word& w : words)
    if (w.text.find('/') != std::string_view::npos) return std::nullopt;
  fw.deep = cols.facts->deep_ranges();

  // Every word in one pass over the folders: which words each folder's name holds.
  const IndexFacts& facts = *cols.facts;
  const std::uint64_t* const mask_of = facts.folder_masks().data();
  const std::uint64_t* const sign_of = facts.folder_signs();
  struct Hit {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;  // its subtree, read in the walk
    unsigned __int128 words;  // at most 64 terms and 64 excluded words
  };
  // A folder whose mask lacks a letter that every word has (and holds nothing
  // past ASCII) holds none of them: most folders are passed over on that.
  std::uint64_t least = ~std::uint64_t{0};
  for (const Word& w : words) least &= w.want;
  const std::vector<Hit> hits =
      walk_folder_slices<Hit>(pool, ix.dir_count(), [&](std::uint32_t from, std::uint32_t to, std::vector<Hit>& out) {
        const Word* const ws = words.data();
        const std::size_t nw = words.size();
        for (std::uint32_t d = from; d < to; ++d) {
          const std::uint64_t m = mask_of[d];
          if ((m & least) != least && !((m >> 31) & 1)) continue;
          const std::uint64_t sign = sign_of[d];
          unsigned __int128 held = 0;
          for (std::size_t i = 0; i < nw; ++i) {
            const Word& w = ws[i];
            // An ASCII name holding the word holds its letters; a name with other
            // characters is read (a root's spellings need not be in its mask).
            if ((m & w.want) != w.want && !((m >> 31) & 1)) continue;
            if ((sign & w.sign) != w.sign) continue;
            if (facts.folder_lower(d).find(w.text) == std::string_view::npos &&
                !(w.spellings && facts.folder_spelled(d).find(w.text) != std::string_view::npos))
              continue;
            held |= static_cast<unsigned __int128>(1) << i;
          }
          if (held != 0) out.push_back({ix.dir_range(d), held});
        }
      });
  for (const Hit& h : hits) {
    if (!h.range) return std::nullopt;
    for (std::size_t i = 0; i < words.size(); ++i)
      if ((h.words >> i) & 1) words[i].out->push_back(*h.range);
  }
  for (Ranges& r : fw.terms) r = merge_ranges(std::move(r));
  for (Ranges& r : fw.excluded) r = merge_ranges(std::move(r));
  return fw;
}

// Entry ranges of the folders whose names put `term` (ASCII, lower-cased,
// without "/") into the path text the path filter searches: the lower-cased
// composed name, the pinyin spellings of a Chinese name, a root's whole path
// and its spellings. Merged.
std::vector<std::pair<std::uint32_t, std::uint32_t>> split_ranges_of(const MmapIndex& ix, const Columns& cols,
                                                                     std::string_view term) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  const std::uint64_t want = text_mask(term);
  const FolderMasks masks(ix, cols);
  std::string buf;
  for (std::uint32_t d = 0; d < ix.dir_count(); ++d) {
    const auto range = ix.dir_range(d);
    if (!range) continue;
    const std::uint32_t e = range->first;
    const std::uint64_t m = masks(d, e);
    const bool other_chars = (m >> 31) & 1;
    const bool root = cols.parent(e) == kNoEntry;
    const std::uint64_t need = must_hold(m, want);
    if ((m & need) != need && !root) continue;
    const std::string_view name = cols.name(e);
    bool hit;
    // The mask is of the composed name: a name whose other characters
    // compose into letters (a Kelvin sign) is lower-cased too.
    if (!other_chars && is_ascii(name)) {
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
std::vector<std::pair<std::uint32_t, std::uint32_t>> folder_ranges(tbb::task_arena* pool, const MmapIndex& ix,
                                                                   const Columns& cols, std::string_view in_folder) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  const bool ascii = is_ascii(in_folder);
  const std::uint64_t want = ascii ? text_mask(in_folder) : (std::uint64_t{1} << 31);
  std::uint32_t pcur = 0;
  std::string name_buf;
  const FolderMasks masks(ix, cols);
  // Whether the folder whose subtree is `range` holds the word, read from
  // its name (and its spellings); for folders in ascending order.
  auto name_holds = [&](std::uint32_t e) {
    const std::string_view raw = cols.name(e);
    bool hit = false;
    if (ascii) {
      // The composed name: composing may make letters (a Kelvin sign, a "K").
      hit = contains_ascii_folded(cols.composed_name(e, raw, name_buf), in_folder);
      if (!hit && (cols.flag(e) & kFlagPinyin)) {
        while (pcur < cols.k && cols.pinyin_entry(pcur) < e) ++pcur;
        if (pcur < cols.k && cols.pinyin_entry(pcur) == e)
          hit = cols.pinyin_record(pcur).find(in_folder) != std::string_view::npos;
      }
    } else {
      hit = kv::text::to_lower(cols.composed_name(e, raw, name_buf)).find(in_folder) != std::string::npos;
    }
    return hit;
  };
  if (masks.column() && cols.facts->folder_texts_ready()) {
    // The lower-cased names kept at open decide a word with other
    // characters, and rule out the ASCII-only folders that cannot hold an
    // ASCII word; the rest (names with other characters) is read below.
    const IndexFacts& facts = *cols.facts;
    const std::uint64_t* const mask_of = facts.folder_masks().data();
    const std::uint64_t* const sign_of = facts.folder_signs();
    const std::uint64_t sign = byte_pair_sign(in_folder);
    // A name with other characters holding an ASCII word holds it once
    // composed and lower-cased; its pinyin record holds it where its
    // spellings do (the record with its separators read as spaces), unless
    // the word has those bytes. A root's spellings are of its path, not its
    // record: roots are read whatever their texts.
    const bool texts_rule_out = ascii && facts.roots_known() &&
                                in_folder.find_first_of(std::string_view("\0\x1F ", 3)) == std::string_view::npos;
    auto is_root = [&](std::uint32_t e) {
      return std::binary_search(facts.root_entries().begin(), facts.root_entries().end(), e);
    };
    struct Found {
      std::pair<std::uint32_t, std::uint32_t> range;
      bool read;  // its name is read to decide
    };
    auto texts_hold = [&](std::uint32_t d, bool spellings) {
      return (sign_of[d] & sign) == sign && (facts.folder_lower(d).find(in_folder) != std::string_view::npos ||
                                             (spellings && facts.folder_spelled(d).find(in_folder) != std::string_view::npos));
    };
    // The folders and their subtrees in slices on the pool; only names that
    // need reading are left to the ordered pass below. A folder found by
    // its kept text whose stored name is plain ASCII (no other characters,
    // stored composed, valid) holds the word in its bytes too.
    const std::vector<Found> found =
        walk_folder_slices<Found>(pool, ix.dir_count(), [&](std::uint32_t from, std::uint32_t to, std::vector<Found>& out) {
          for (std::uint32_t d = from; d < to; ++d) {
            const std::uint64_t m = mask_of[d];
            if ((m & want) != want) continue;
            if (ascii && ((m >> 31) & 1)) {
              const bool in_texts = texts_hold(d, true);
              if (const auto range = ix.dir_range(d); range && (in_texts || !texts_rule_out || is_root(range->first)))
                out.push_back({*range, true});
              continue;
            }
            if (!texts_hold(d, false)) continue;
            const auto range = ix.dir_range(d);
            if (!range) continue;
            const std::uint32_t e = range->first;
            out.push_back({*range, ascii && (facts.name_is_decomposed(e) || facts.name_is_bad(e))});
          }
        });
    for (const auto& [range, read] : found)
      if (!read || name_holds(range.first)) ranges.push_back(range);
    return merge_ranges(std::move(ranges));
  }
  for (std::uint32_t d = 0; d < ix.dir_count(); ++d) {
    if (masks.column() && (masks(d, 0) & want) != want) continue;  // before the folder list is read
    const auto range = ix.dir_range(d);
    if (!range) continue;
    const std::uint32_t e = range->first;
    if (!masks.column() && (cols.mask(e) & want) != want) continue;
    if (name_holds(e)) ranges.push_back(*range);
  }
  return merge_ranges(std::move(ranges));
}

void cut_chunks(std::uint32_t begin, std::uint32_t end, std::uint32_t size,
                std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
  for (std::uint64_t s = begin; s < end; s += size)
    out.emplace_back(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(std::min<std::uint64_t>(end, s + size)));
}

}  // namespace search_internal

bool candidate_better(const ScanCandidate& a, const ScanCandidate& b) {
  if (a.key != b.key) return a.key > b.key;
  return a.entry < b.entry;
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

}  // namespace kv::file_index
