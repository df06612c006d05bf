// File-name search over the published index snapshot, and the helpers the
// path browser and the recent-entries listing share with it.
#pragma once

#include "kv/fs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "kv/ranking.h"
#include "kv/records.h"

namespace kv::file_index {

struct IndexSnapshot;

struct FileSearchResult {
  std::vector<SearchHit> hits;      // final order
  std::uint32_t total_matched = 0;  // saturates at UINT32_MAX
};

// Ranked File-scope search. Chunks of the base index run in `pool`; a chunk
// that starts after `current_generation` moved away from `generation`
// contributes nothing. Never fails: a missing or unloadable base leaves the
// overlay alone to search.
FileSearchResult search_files(tbb::task_arena& pool, const IndexSnapshot& snapshot, std::string_view query,
                              std::uint32_t limit, bool include_debug_score, const RankingState& ranking,
                              std::int64_t now, std::string_view home, std::uint64_t generation,
                              const std::atomic<std::uint64_t>& current_generation);

// Between searches all but one of a pool's threads wait in a park rather
// than in the scheduler's own sleep, from which they come back one after
// another, the last often a millisecond or more into a scan; a search wakes
// the park's threads all at once. They leave it by themselves after a pause
// longer than between keystrokes. A pool about to go away lets them go.
void release_parked_workers();

// Subtitle form of a path ("~" only at a path-component boundary).
using kv::fs::tilde_path;

// The path filter: every term occurs in the path (directly, or for an ASCII
// term in the pinyin of its Chinese components), no excluded term does; a
// word without accents ignores those of the path (has_accents), every word
// ignores case. `excluded` holds lower-cased terms.
bool match_candidate(std::string_view text, const std::vector<std::string>& terms,
                     const std::vector<std::string>& excluded);

// The pinyin text the path filter searches for ASCII terms: for every path
// component with Chinese characters, its initials, full spelling (syllables
// apart and run together) and the alternative spellings present, each
// followed by a space.
std::string pinyin_text_of(std::string_view path);

// Ordered-letters test: text A-Z folded, needle bytes compared as they are.
bool is_ascii_subsequence(std::string_view text, std::string_view needle);

// A composed name as the matcher compares it with the ASCII characters of a
// needle: every character the matcher folds to an ASCII one (an accented
// letter, a dotted capital I) replaced by it, case kept, into `out`. False,
// leaving `out` alone, when the name holds no such character. The cheap
// tests of ASCII bytes and letter masks read the name in this form.
bool fold_to_ascii(std::string_view composed, std::string& out);
// Whether it holds one (nothing is written).
bool folds_to_ascii(std::string_view composed);

// Every word of a query reads accents as the last word does: a word that
// holds an accented letter (one the matcher strips) or a combining mark on
// its own (what lower-casing a dotted capital I leaves) asks for its
// accents; any other word ignores them. The text such a word is looked for
// in: `composed` with every accent stripped as the matcher strips it and
// such marks dropped, then lower-cased (a dotted capital I reads as an i).
// It differs from the plain lower case only for a text that has_accents.
bool has_accents(std::string_view word);
std::string accent_blind_lower(std::string_view composed);

namespace detail {
// f(steps) with the fewest sixteen-byte steps that hold a text of `size`
// bytes (at most 64).
template <class F>
auto in_steps(std::size_t size, const F& f) {
  if (size <= 16) return f(std::integral_constant<std::size_t, 1>{});
  if (size <= 32) return f(std::integral_constant<std::size_t, 2>{});
  if (size <= 48) return f(std::integral_constant<std::size_t, 3>{});
  return f(std::integral_constant<std::size_t, 4>{});
}
}  // namespace detail

// The same test prepared for one needle, taking sixteen bytes of the text at
// a time: a text of up to 64 bytes is compared in one vector step per needle
// byte and sixteen text bytes. Inline, as the scan asks it of most entries.
class OrderedLetters {
 public:
  OrderedLetters() = default;
  explicit OrderedLetters(std::string_view needle) : needle_(needle) {
#if defined(__SSE2__)
    // A letter is compared with the text's bytes with bit 0x20 set, which
    // folds exactly the two cases of that letter onto it; any other byte is
    // compared as it is.
    for (std::size_t i = 0; i < needle_.size() && i < kMaxVector; ++i) {
      const char c = needle_[i];
      folded_[i] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');  // an upper-case byte then never matches, as folded text holds none
      letters_[i] = _mm_set1_epi8(c);
    }
#endif
  }
  // is_ascii_subsequence(text, needle). `readable`: how many bytes from
  // text.data() may be read (the vector steps read up to 64).
  bool test(std::string_view text, std::size_t readable) const {
    const std::size_t m = needle_.size();
    if (m == 0) return true;
    if (text.size() < m) return false;
#if defined(__SSE2__)
    if (in_reach(text, readable)) {
      return detail::in_steps(text.size(), [&](auto steps) { return in_order<decltype(steps)::value>(text); });
    }
#endif
    (void)readable;
    return is_ascii_subsequence(text, needle_);
  }

  // For a needle of lower-case letters, digits and punctuation: an upper
  // bound of the file matcher's score for an ASCII text holding the needle in
  // order, from where the letters lie. A letter earns a position bonus only
  // where a word begins (or on punctuation), the larger run bonus only in a
  // run that began there, and a letter that neither begins a word nor follows
  // the one before it pays a gap. Nothing when the text is too long to read
  // in vector steps.
  std::optional<std::uint32_t> position_bound(std::string_view text, std::size_t readable) const {
#if defined(__SSE2__)
    if (text.size() >= needle_.size() && in_reach(text, readable)) {
      return detail::in_steps(text.size(), [&](auto steps) { return position_bound<decltype(steps)::value>(text); });
    }
#endif
    (void)text;
    (void)readable;
    return std::nullopt;
  }

  // What one reading of a candidate name tells, for a needle the position
  // bound speaks for: whether the needle is in order, and for a name of
  // ASCII bytes also that bound and whether the name begins with the needle.
  struct Probe {
    enum Kind : std::uint8_t {
      kMiss,   // the needle is not in order in the bytes
      kAscii,  // in order, in a name of ASCII bytes: `bound` and `prefix` hold
      kOther,  // not read here (too long, too near the end, or not ASCII)
    };
    Kind kind = kOther;
    bool prefix = false;  // the name's first bytes are the needle's, case folded
    std::uint32_t bound = 0;
  };
  Probe probe(std::string_view text, std::size_t readable) const {
#if defined(__SSE2__)
    if (in_reach(text, readable)) {
      if (text.size() < needle_.size()) return {Probe::kMiss};
      return detail::in_steps(text.size(), [&](auto steps) { return probe<decltype(steps)::value>(text); });
    }
#endif
    (void)text;
    (void)readable;
    return {};
  }
  // The kind probe() tells, without its bound and prefix: for names that
  // are only counted.
  Probe::Kind presence(std::string_view text, std::size_t readable) const {
#if defined(__SSE2__)
    if (in_reach(text, readable)) {
      if (text.size() < needle_.size()) return Probe::kMiss;
      return detail::in_steps(text.size(), [&](auto steps) { return presence<decltype(steps)::value>(text); });
    }
#endif
    (void)text;
    (void)readable;
    return Probe::kOther;
  }

 private:
#if defined(__SSE2__)
  static constexpr std::size_t kMaxVector = 32;

  // Whether the vector steps take this needle and text: at most 64 bytes,
  // all readable.
  bool in_reach(std::string_view text, std::size_t readable) const {
    return !needle_.empty() && needle_.size() <= kMaxVector && text.size() <= 64 && readable >= 64;
  }

  // A text's bytes read sixteen at a time, as they are and with bit 0x20 set.
  template <std::size_t Chunks>
  struct Loaded {
    __m128i raw[Chunks], low[Chunks];
    explicit Loaded(const char* p) {
      for (std::size_t k = 0; k < Chunks; ++k) {
        raw[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        low[k] = _mm_or_si128(raw[k], _mm_set1_epi8(0x20));
      }
    }
  };

  // Where needle byte i occurs in the loaded text (bit k: byte k).
  template <std::size_t Chunks>
  std::uint64_t positions(const Loaded<Chunks>& t, std::size_t i) const {
    const __m128i* from = folded_[i] ? t.low : t.raw;
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < Chunks; ++k)
      at |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(from[k], letters_[i]))))
            << (16 * k);
    return at;
  }

  static std::uint64_t within(std::size_t size) {
    return size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
  }

  template <std::size_t Chunks>
  bool in_order(std::string_view text) const {
    std::uint64_t at[kMaxVector];
    return places(Loaded<Chunks>(text.data()), text.size(), at);
  }

  static std::uint64_t bytes_in(__m128i v, char lo, char span) {
    const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8(lo));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(span)), t)));
  }

  // Each needle byte's places after the first place of the byte before;
  // false when one has none (the needle is not in order).
  template <std::size_t Chunks>
  bool places(const Loaded<Chunks>& t, std::size_t size, std::uint64_t* at) const {
    std::uint64_t allowed = within(size);
    for (std::size_t i = 0; i < needle_.size(); ++i) {
      at[i] = positions(t, i) & allowed;
      if (at[i] == 0) return false;
      allowed &= ~(at[i] ^ (at[i] - 1));
    }
    return true;
  }

  template <std::size_t Chunks>
  std::uint32_t bound_from(const Loaded<Chunks>& t, std::size_t size, const std::uint64_t* at) const {
    std::uint64_t lower = 0, upper = 0, digit = 0;
    for (std::size_t k = 0; k < Chunks; ++k) {
      lower |= bytes_in(t.raw[k], 'a', 25) << (16 * k);
      upper |= bytes_in(t.raw[k], 'A', 25) << (16 * k);
      digit |= bytes_in(t.raw[k], '0', 9) << (16 * k);
    }
    // Where no position bonus is earned: a lower-case letter after a letter
    // or digit, an upper-case one after an upper-case letter or a digit, a
    // digit after a digit. The first byte follows a word's start.
    const std::uint64_t alnum = lower | upper | digit;
    const std::uint64_t plain = (lower & (alnum << 1)) | (upper & ((upper | digit) << 1)) | (digit & (digit << 1));
    const std::uint64_t starts = ~plain & within(size);
    std::uint64_t prev = 0, prev_run = 0;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < needle_.size(); ++i) {
      const std::uint64_t run = at[i] & (starts | (prev_run << 1));  // in a run that began a word
      if (i == 0)
        sum += (at[i] & starts) ? 34 : 16;
      else
        sum += run ? 25 : (at[i] & (prev << 1)) ? 20 : 13;
      prev = at[i];
      prev_run = run;
    }
    return sum;
  }

  template <std::size_t Chunks>
  std::uint32_t position_bound(std::string_view text) const {
    const Loaded<Chunks> t(text.data());
    std::uint64_t at[kMaxVector];
    return places(t, text.size(), at) ? bound_from(t, text.size(), at) : 0;
  }

  template <std::size_t Chunks>
  static bool all_ascii(const Loaded<Chunks>& t, std::size_t size) {
    std::uint64_t high = 0;
    for (std::size_t k = 0; k < Chunks; ++k)
      high |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(t.raw[k]))) << (16 * k);
    return (high & within(size)) == 0;
  }

  template <std::size_t Chunks>
  Probe::Kind presence(std::string_view text) const {
    const Loaded<Chunks> t(text.data());
    std::uint64_t at[kMaxVector];
    if (!places(t, text.size(), at)) return Probe::kMiss;
    return all_ascii(t, text.size()) ? Probe::kAscii : Probe::kOther;
  }

  template <std::size_t Chunks>
  Probe probe(std::string_view text) const {
    const Loaded<Chunks> t(text.data());
    std::uint64_t at[kMaxVector];
    if (!places(t, text.size(), at)) return {Probe::kMiss};
    if (!all_ascii(t, text.size())) return {};
    // The first places are the earliest: the name begins with the needle
    // exactly when needle byte i first lies at byte i.
    bool prefix = true;
    for (std::size_t i = 0; i < needle_.size(); ++i) prefix &= ((at[i] >> i) & 1) != 0;
    return {Probe::kAscii, prefix, bound_from(t, text.size(), at)};
  }

  __m128i letters_[kMaxVector] = {};
  bool folded_[kMaxVector] = {};
#endif
  std::string needle_;
};

// Upper bound of the file matcher's score for an ASCII needle matched without
// regard to case in an ASCII text: the matcher's recurrence over the text's
// letters in order, loosened only where that keeps it above the matcher's
// score. The scan uses it to skip scoring matches that cannot enter a full
// top list.
class AsciiScoreBound {
 public:
  // `needle_lower`: ASCII, lower-case, at most 32 bytes (otherwise no bound).
  explicit AsciiScoreBound(std::string_view needle_lower);
  bool usable() const { return m_ > 0; }
  // Bound for `text` (ASCII bytes); 0 when the needle letters are not all present.
  std::uint32_t bound(std::string_view text) const;
  // A looser bound for an ASCII text from its character-class mask alone: a
  // letter that begins no word there earns no position bonus, and runs of
  // such letters only the least run bonus. Not below bound(text).
  std::uint32_t mask_bound(std::uint64_t mask) const {
    // A short needle's bound hangs only on which of its letters may begin a
    // word: looked up.
    return tabled() ? tabled_[starts_held(mask)] : mask_bound_of(mask);
  }
  // A needle of at most kTabled letters, whose bounds are looked up.
  static constexpr std::uint32_t kTabled = 4;
  bool tabled() const { return m_ <= kTabled; }
  // What a text's letter starts (the mask's word-start half) and neighbours
  // word (letter_neighbours_of) hold of the needle: bit i of `begins`,
  // letter i may begin a word; of `sides`, letters i and i + 1 may stand side
  // by side; of `starts`, they may begin a word together.
  struct Held {
    std::uint32_t begins = 0, sides = 0, starts = 0;
  };
  Held held(std::uint64_t starts_mask, std::uint32_t neighbours) const {
    Held h;
    for (std::uint32_t i = 0; i < m_; ++i) {
      h.begins |= static_cast<std::uint32_t>((starts_mask & starts_[i]) == starts_[i]) << i;
      h.sides |= static_cast<std::uint32_t>((neighbours & side_bits_[i]) == side_bits_[i]) << i;
      h.starts |= static_cast<std::uint32_t>((neighbours & start_bits_[i]) == start_bits_[i]) << i;
    }
    return h;
  }
  // Closer than mask_bound: a needle letter earns a consecutive step only
  // beside the letter before it, and the run bonus without beginning a word
  // only in a run that two needle letters side by side began at a word's
  // start. Not below bound(text).
  std::uint32_t run_bound(Held h) const {
    std::uint32_t s = 0;
    bool run = false;  // letter i - 1 may be in a run begun at a word's start before it
    for (std::uint32_t i = 0; i < m_; ++i) {
      const bool begins = ((h.begins >> i) & 1) != 0;
      if (i == 0) {
        s += begins ? 34 : 16;
        continue;
      }
      const bool side = ((h.sides >> (i - 1)) & 1) != 0;
      run = side && (run || ((h.begins & h.starts) >> (i - 1) & 1) != 0);
      s += side ? (begins || run ? 25 : 20) : (begins ? 22 : 13);
    }
    return s;
  }
  // Whether such a text may begin with the needle: its first letter begins
  // a word, with the second, and every letter stands beside the next.
  bool may_begin(Held h) const {
    const std::uint32_t all = m_ < 2 ? 0 : (std::uint32_t{1} << (m_ - 1)) - 1;
    return m_ > 0 && (h.begins & 1) != 0 && (m_ < 2 || (h.starts & 1) != 0) && (h.sides & all) == all;
  }

 private:
  // Bit i: the mask says needle letter i may begin a word (always set past
  // the needle's end).
  std::uint32_t starts_held(std::uint64_t mask) const {
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < kTabled; ++i) at |= static_cast<std::uint32_t>((mask & starts_[i]) == starts_[i]) << i;
    return at;
  }
  std::uint32_t mask_bound_of(std::uint64_t mask) const {
    std::uint32_t s = 0;
    bool begun = false;  // a needle letter before this one may begin a word
    for (std::uint32_t i = 0; i < m_; ++i) {
      const bool starts = (mask & starts_[i]) == starts_[i];
      s += i == 0 ? (starts ? 34 : 16) : (starts || begun ? 25 : 20);
      begun |= starts;
    }
    return s;
  }

  std::uint32_t pos_[256] = {};  // needle positions of each byte (either case)
  std::uint64_t starts_[32] = {};  // per needle letter: its word-start mask bit; 0 for other bytes
  // Per needle letter before another: their neighbours bits, side by side
  // and beginning a word; 0 unless both are letters a to z.
  std::uint32_t side_bits_[32] = {}, start_bits_[32] = {};
  std::uint32_t tabled_[1u << kTabled] = {};  // mask_bound_of by the needle letters that may begin a word
  std::uint32_t m_ = 0;
};

// ---------------------------------------------------------------------------
// Selection records, exposed for tests of the bounded selections.

struct ScanCandidate {
  std::int32_t key = 0;
  std::uint32_t raw_score = 0;
  std::uint32_t entry = 0;
  bool via_pinyin = false;
  bool operator==(const ScanCandidate&) const = default;
};

struct RankedFileHit {
  std::string path;
  std::string disk_path;  // the path's on-disk bytes when they are not valid UTF-8; empty otherwise
  std::string name;
  std::string ext;
  std::vector<MatchRange> title_highlights;
  double score = 0.0;
  ScoreBreakdown breakdown;
  std::uint64_t path_hash = 0;
  bool is_dir = false;
  bool is_dataless = false;
};

// Bounded selections: keep the `capacity` best records; the kept set does not
// depend on arrival order. Candidates: higher key, then smaller entry. Hits:
// higher score, then smaller path hash. The vectors are heaps (worst on top).
void push_top_k(std::vector<ScanCandidate>& heap, const ScanCandidate& candidate, std::size_t capacity);
void push_top_hits(std::vector<RankedFileHit>& heap, RankedFileHit record, std::size_t capacity);
bool candidate_better(const ScanCandidate& a, const ScanCandidate& b);
bool hit_better(const RankedFileHit& a, const RankedFileHit& b);

// "file:" + 16 lower-case hex digits.
std::string file_hit_id(std::uint64_t path_hash);

}  // namespace kv::file_index
