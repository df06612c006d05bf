// The fuzzy matcher: a Smith-Waterman style local alignment of one needle
// against one text with affine gap penalties and position bonuses.
//
// Scores are kept one row (one needle character) at a time over the window
// between the first possible start and the last possible end of a match.
// Matched positions are recovered by recomputing the earlier rows while
// walking back, so memory stays linear in the text length.

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "fuzzy_internal.h"
#include "kv/matcher/matcher.h"
#include "kv/text.h"

namespace kv::matcher {
namespace {

constexpr std::int32_t kScoreMatch = 16;
constexpr std::int32_t kGapStart = 3;
constexpr std::int32_t kGapExtension = 1;
constexpr std::int32_t kBonusBoundary = kScoreMatch / 2;           // after punctuation
constexpr std::int32_t kBonusNonWord = kScoreMatch / 2;            // on punctuation itself
constexpr std::int32_t kBonusCamel = kBonusBoundary - kGapExtension;  // aB, a1
constexpr std::int32_t kBonusConsecutive = kGapStart + kGapExtension;
constexpr std::int32_t kFirstCharMultiplier = 2;
constexpr std::int32_t kPrefixBonusMax = 8;  // shrinks by 2 per character of distance from the start
constexpr std::int32_t kNeg = -(1 << 28);

enum class CharClass : std::uint8_t { White, NonWord, Delimiter, Lower, Upper, Letter, Number };
static_assert(static_cast<std::size_t>(CharClass::Number) + 1 == kv::matcher::Matcher::kClassCount);

bool is_word_class(CharClass c) { return c >= CharClass::Lower; }

// Folding tables for the range where almost all cased and accented letters live.
constexpr char32_t kTableEnd = 0x3000;

struct FoldTables {
  std::vector<char32_t> lower;  // simple lower-case mapping
  std::vector<char32_t> base;   // letter without its diacritics
};

char32_t strip_marks_slow(char32_t c) {
  // A few letters carry their stroke in the base character rather than as a mark.
  switch (c) {
    case U'ø': return U'o';
    case U'Ø': return U'O';
    case U'đ': return U'd';
    case U'Đ': return U'D';
    case U'ł': return U'l';
    case U'Ł': return U'L';
    case U'ħ': return U'h';
    case U'Ħ': return U'H';
    default: break;
  }
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
  if (U_FAILURE(err)) return c;
  icu::UnicodeString dec;
  if (!nfd->getDecomposition(static_cast<UChar32>(c), dec) || dec.isEmpty()) return c;
  UChar32 first = dec.char32At(0);
  if (u_charType(first) == U_NON_SPACING_MARK) return c;
  for (int32_t i = U16_LENGTH(first); i < dec.length();) {
    UChar32 m = dec.char32At(i);
    if (u_charType(m) != U_NON_SPACING_MARK) return c;  // not a letter plus marks (e.g. a ligature)
    i += U16_LENGTH(m);
  }
  return static_cast<char32_t>(first);
}

// Never destroyed: a thread left running at exit may still fold.
const FoldTables& fold_tables() {
  static const auto* tables = new FoldTables([] {
    FoldTables t;
    t.lower.resize(kTableEnd);
    t.base.resize(kTableEnd);
    for (char32_t c = 0; c < kTableEnd; ++c) {
      t.lower[c] = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
      t.base[c] = c < 0x80 ? c : strip_marks_slow(c);
    }
    return t;
  }());
  return *tables;
}

}  // namespace

namespace detail {

char32_t fold_case(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c < kTableEnd) return fold_tables().lower[c];
  if (c >= 0x3400 && c <= 0x9FFF) return c;  // ideographs have no case
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

char32_t strip_diacritics(char32_t c) {
  if (c < 0x80) return c;
  if (c < kTableEnd) return fold_tables().base[c];
  return c;
}

char32_t fold_slow(char32_t c, bool ignore_case, bool normalize) {
  if (normalize) c = strip_diacritics(c);
  if (ignore_case) c = fold_case(c);
  return c;
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_isUUppercase(static_cast<UChar32>(c));
}

bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_isULowercase(static_cast<UChar32>(c));
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  UChar32 u = static_cast<UChar32>(c);
  return u_isUAlphabetic(u) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace detail

namespace {

CharClass class_of(char32_t c, const std::u32string& delimiters) {
  if (c < 0x80) {
    if (c >= 'a' && c <= 'z') return CharClass::Lower;
    if (c >= 'A' && c <= 'Z') return CharClass::Upper;
    if (c >= '0' && c <= '9') return CharClass::Number;
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return CharClass::White;
    for (char32_t d : delimiters)
      if (d == c) return CharClass::Delimiter;
    return CharClass::NonWord;
  }
  for (char32_t d : delimiters)
    if (d == c) return CharClass::Delimiter;
  if (c >= 0x3400 && c <= 0x9FFF) return CharClass::Letter;
  UChar32 u = static_cast<UChar32>(c);
  if (u_isUWhiteSpace(u)) return CharClass::White;
  if (u_isULowercase(u)) return CharClass::Lower;
  if (u_isUUppercase(u)) return CharClass::Upper;
  if (u_isUAlphabetic(u)) return CharClass::Letter;
  if (u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE) return CharClass::Number;
  return CharClass::NonWord;
}

std::int32_t bonus_for(CharClass prev, CharClass cur, const MatcherConfig& cfg) {
  if (is_word_class(cur)) {
    switch (prev) {
      case CharClass::White: return cfg.bonus_boundary_white;
      case CharClass::Delimiter: return cfg.bonus_boundary_delimiter;
      case CharClass::NonWord: return kBonusBoundary;
      default: break;
    }
    if (prev == CharClass::Lower && cur == CharClass::Upper) return kBonusCamel;
    if (prev != CharClass::Number && cur == CharClass::Number) return kBonusCamel;
    return 0;
  }
  if (cur == CharClass::White) return cfg.bonus_boundary_white;
  return kBonusNonWord;
}

template <class Ch>
inline char32_t at(const Ch* s, std::size_t i) {
  return static_cast<char32_t>(s[i]);
}

// Next position >= from whose folded character equals `c`, or npos.
template <class Ch>
std::size_t find_folded(const Ch* hay, std::size_t from, std::size_t n, char32_t c, bool ic, bool nz) {
  if constexpr (sizeof(Ch) == 1) {
    if (c >= 0x80 || from >= n) return std::string_view::npos;
    const void* p = std::memchr(hay + from, static_cast<int>(c), n - from);
    std::size_t hit = p ? static_cast<std::size_t>(static_cast<const Ch*>(p) - hay) : n;
    if (ic && c >= 'a' && c <= 'z') {
      const void* q = std::memchr(hay + from, static_cast<int>(c - 32), hit - from);
      if (q) hit = static_cast<std::size_t>(static_cast<const Ch*>(q) - hay);
    }
    return hit < n ? hit : std::string_view::npos;
  } else {
    for (std::size_t i = from; i < n; ++i)
      if (detail::fold(at(hay, i), ic, nz) == c) return i;
    return std::u32string_view::npos;
  }
}

// Makes `v` hold at least n elements; never shrinks, so a buffer reused by
// calls of varying length is neither zeroed nor reallocated once it is large
// enough. Callers write every element they later read.
template <class V>
inline void grow(V& v, std::size_t n) {
  if (v.size() < n) v.resize(std::max(n, v.size() * 2));
}

// ASCII folding of an atom that ignores case, and of one that does not.
constexpr std::array<unsigned char, 128> make_ascii_fold(bool ignore_case) {
  std::array<unsigned char, 128> t{};
  for (unsigned c = 0; c < 128; ++c)
    t[c] = static_cast<unsigned char>(ignore_case && c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}
constexpr std::array<unsigned char, 128> kAsciiFoldCase = make_ascii_fold(true);
constexpr std::array<unsigned char, 128> kAsciiFoldExact = make_ascii_fold(false);

bool all_ascii_bytes(std::string_view s) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n < 8) {
    unsigned char any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    return any < 0x80;
  }
  // Whole words, the last one overlapping the one before it.
  std::uint64_t any = 0, w;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&w, p + i, 8);
    any |= w;
  }
  std::memcpy(&w, p + n - 8, 8);
  return ((any | w) & kHigh) == 0;
}

}  // namespace

MatcherConfig MatcherConfig::path() { return MatcherConfig{}; }

Matcher::Matcher(MatcherConfig config) : config_(std::move(config)) {
  for (char32_t c = 0; c < 128; ++c)
    ascii_class_[c] = static_cast<std::uint8_t>(class_of(c, config_.delimiter_chars));
  for (std::size_t p = 0; p < kClassCount; ++p)
    for (std::size_t c = 0; c < kClassCount; ++c)
      bonus_table_[p * kClassCount + c] =
          static_cast<std::uint8_t>(bonus_for(static_cast<CharClass>(p), static_cast<CharClass>(c), config_));
  rows_.reserve(256);
  bonus_.reserve(256);
  folded_.reserve(256);
  decode_buf_.reserve(128);
}

template <class Ch>
bool Matcher::has_subsequence(const Ch* hay, std::size_t n, const Atom& atom) const {
  const bool ic = atom.ignore_case && config_.ignore_case;
  const bool nz = atom.normalize && config_.normalize;
  std::size_t pos = 0;
  for (char32_t c : atom.needle) {
    std::size_t hit = find_folded(hay, pos, n, c, ic, nz);
    if (hit == std::u32string_view::npos) return false;
    pos = hit + 1;
  }
  return true;
}

namespace {

struct ShortPass {
  const unsigned char* hay;
  std::size_t lo, hi;  // the columns
  const unsigned char* needle;
  const unsigned char* fold;
  const std::uint8_t* ascii_class;
  const std::uint8_t* bonus_table;
  std::size_t prev_class;  // of the byte before lo
  const std::int32_t* prefix_bonus;  // by position, the last entry for every later one
};

// Bonus of a match at position 0, 1, ... that prefers a prefix: shrinks by 2
// per position of distance from the start.
constexpr std::array<std::int32_t, kPrefixBonusMax / 2 + 1> kPrefixBonus = [] {
  std::array<std::int32_t, kPrefixBonusMax / 2 + 1> t{};
  for (std::size_t p = 0; p < t.size(); ++p)
    t[p] = std::max<std::int32_t>(0, kPrefixBonusMax - static_cast<std::int32_t>(p * 2));
  return t;
}();
constexpr std::array<std::int32_t, kPrefixBonusMax / 2 + 1> kNoPrefixBonus{};

// Best value of the last row over the columns; M needle characters, so the
// rows stay in registers.
template <std::size_t M>
std::int32_t short_pass(const ShortPass& a) {
  static_assert(M >= 1 && M <= Matcher::kShortNeedle);
  std::int32_t val[M], gap[M], run[M];
  unsigned char nd[M];
  for (std::size_t i = 0; i < M; ++i) {
    val[i] = kNeg;
    gap[i] = kNeg;
    run[i] = 0;
    nd[i] = a.needle[i];
  }
  std::size_t prev = a.prev_class;
  std::int32_t best = kNeg;
  for (std::size_t p = a.lo; p <= a.hi; ++p) {
    const unsigned char c = a.hay[p];
    const std::size_t cls = a.ascii_class[c];
    const std::int32_t b = a.bonus_table[prev * Matcher::kClassCount + cls];
    prev = cls;
    const unsigned char f = a.fold[c];
    // Rows from the last down, so val[i - 1] still holds the previous column.
#pragma GCC unroll 8
    for (std::size_t i = M - 1; i >= 1; --i) {
      const std::int32_t pm = val[i - 1];
      const std::int32_t g = gap[i];
      std::int32_t s = kNeg;
      std::int32_t r = 0;
      if (f == nd[i]) {
        const std::int32_t pr = run[i - 1];
        if (pm > kNeg) {
          s = pm + kScoreMatch + std::max<std::int32_t>({b, pr, kBonusConsecutive});
          r = std::max(pr, b);
        }
        if (g > kNeg / 2) {
          const std::int32_t gs = g + kScoreMatch + b;
          if (gs > s) {
            s = gs;
            r = b;
          }
        }
      }
      gap[i] = std::max(pm - kGapStart, g - kGapExtension);
      val[i] = s < kNeg / 2 ? kNeg : s;
      run[i] = r;
    }
    if (f == nd[0]) {
      val[0] = kScoreMatch + b * kFirstCharMultiplier + a.prefix_bonus[std::min<std::size_t>(p, kPrefixBonusMax / 2)];
      run[0] = b;
    } else {
      val[0] = kNeg;
      run[0] = 0;
    }
    if (val[M - 1] > best) best = val[M - 1];
  }
  return best;
}

}  // namespace

// The same recurrence as run() without positions, column by column: every
// row keeps its value and run bonus at the previous column and its gap score,
// so nothing is stored per column and class, bonus and folding are worked out
// once per byte. Columns before the first match of needle[0] and after the
// last one of the final needle character hold no match in any row that can
// reach the end, so the values in [lo, hi] are exactly those of run().
std::optional<std::uint16_t> Matcher::score_short_ascii(const unsigned char* hay, std::size_t n,
                                                        const Atom& atom) const {
  const std::u32string& needle = atom.needle;
  const std::size_t m = needle.size();
  if (m > n) return std::nullopt;
  const bool ic = atom.ignore_case && config_.ignore_case;
  const unsigned char* fold = ic ? kAsciiFoldCase.data() : kAsciiFoldExact.data();
  unsigned char nd[kShortNeedle] = {};
  for (std::size_t i = 0; i < m; ++i) {
    if (needle[i] >= 0x80) return std::nullopt;  // no ASCII byte folds to it
    nd[i] = static_cast<unsigned char>(needle[i]);
  }
  // Greedy leftmost occurrences: rejects a text without the needle in order,
  // and gives the first column (the first needle character) and the last
  // needle character's earliest place. A byte loop beats library calls on
  // short texts.
  std::size_t lo = 0, last = 0;
  if (n <= 64) {
    std::size_t i = 0, p = 0;
    for (; p < n; ++p) {
      if (fold[hay[p]] != nd[i]) continue;
      if (i == 0) lo = p;
      if (++i == m) break;
    }
    if (i < m) return std::nullopt;
    last = p;
  } else {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t hit = find_folded(hay, pos, n, needle[i], ic, false);
      if (hit == std::string_view::npos) return std::nullopt;
      if (i == 0) lo = hit;
      last = hit;
      pos = hit + 1;
    }
  }
  std::size_t hi = n - 1;
  while (hi > last && fold[hay[hi]] != nd[m - 1]) --hi;

  const std::size_t prev = lo == 0 ? static_cast<std::size_t>(config_.initial_char_is_delimiter ? CharClass::Delimiter
                                                                                                : CharClass::White)
                                   : ascii_class_[hay[lo - 1]];
  const ShortPass pass{hay, lo, hi, nd, fold, ascii_class_.data(), bonus_table_.data(), prev,
                       config_.prefer_prefix ? kPrefixBonus.data() : kNoPrefixBonus.data()};
  std::int32_t best = kNeg;
  switch (m) {
    case 1: best = short_pass<1>(pass); break;
    case 2: best = short_pass<2>(pass); break;
    case 3: best = short_pass<3>(pass); break;
    case 4: best = short_pass<4>(pass); break;
    case 5: best = short_pass<5>(pass); break;
    case 6: best = short_pass<6>(pass); break;
    case 7: best = short_pass<7>(pass); break;
    default: best = short_pass<8>(pass); break;
  }
  if (best <= kNeg / 2) return std::nullopt;
  return static_cast<std::uint16_t>(std::clamp<std::int32_t>(best, 0, 0xFFFF));
}

template <class Ch>
std::optional<std::uint16_t> Matcher::run(const Ch* hay, std::size_t n, const Atom& atom,
                                          std::vector<std::uint32_t>* out) {
  const std::u32string& needle = atom.needle;
  const std::size_t m = needle.size();
  if (m == 0) return std::uint16_t{0};
  if (m > n) return std::nullopt;
  const bool ic = atom.ignore_case && config_.ignore_case;
  const bool nz = atom.normalize && config_.normalize;

  // Cheap pre-pass: the greedy leftmost occurrence of every needle character
  // (rejects most texts) and the last occurrence of the final one.
  grow(greedy_, m);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < m; ++i) {
    std::size_t hit = find_folded(hay, pos, n, needle[i], ic, nz);
    if (hit == std::u32string_view::npos) return std::nullopt;
    greedy_[i] = static_cast<std::uint32_t>(hit);
    pos = hit + 1;
  }
  const std::size_t lo = greedy_[0];
  std::size_t hi = n - 1;
  while (hi > greedy_[m - 1] && detail::fold(at(hay, hi), ic, nz) != needle[m - 1]) --hi;
  const std::size_t w = hi - lo + 1;
  // Latest possible position of every needle character (later ones must still fit).
  grow(latest_, m);
  latest_[m - 1] = static_cast<std::uint32_t>(hi);
  for (std::size_t i = m - 1; i-- > 0;) {
    std::size_t j = latest_[i + 1] - 1;
    while (j > greedy_[i] && detail::fold(at(hay, j), ic, nz) != needle[i]) --j;
    latest_[i] = static_cast<std::uint32_t>(j);
  }
  // Row i lives in columns [row_start(i), row_end(i)] of the window.
  auto row_start = [&](std::size_t i) { return static_cast<std::size_t>(greedy_[i]) - lo; };
  auto row_end = [&](std::size_t i) { return static_cast<std::size_t>(latest_[i]) - lo; };
  // Cells past a row's end up to just before the next row's end are read by
  // the next row: they must hold "no match".
  auto clear_tail = [&](std::size_t i, std::int32_t* M, std::uint8_t* R) {
    if (i + 1 >= m) return;
    for (std::size_t k = row_end(i) + 1; k < row_end(i + 1); ++k) {
      M[k] = kNeg;
      R[k] = 0;
    }
  };

  // Folded window and per-position bonus.
  grow(folded_, w);
  grow(bonus_, w);
  auto cls_of = [&](char32_t c) {
    return c < 0x80 ? static_cast<CharClass>(ascii_class_[c]) : class_of(c, config_.delimiter_chars);
  };
  CharClass prev = lo == 0 ? (config_.initial_char_is_delimiter ? CharClass::Delimiter : CharClass::White)
                           : cls_of(at(hay, lo - 1));
  for (std::size_t k = 0; k < w; ++k) {
    char32_t c = at(hay, lo + k);
    CharClass cls = cls_of(c);
    bonus_[k] = bonus_table_[static_cast<std::size_t>(prev) * kClassCount + static_cast<std::size_t>(cls)];
    folded_[k] = detail::fold(c, ic, nz);
    prev = cls;
  }
  // Row 0 of the score rows: the first needle character at each column.
  auto first_row = [&](std::int32_t* M, std::uint8_t* R) {
    const char32_t c0 = needle[0];
    const std::size_t end = row_end(0);
    for (std::size_t k = 0; k <= end; ++k) {
      if (folded_[k] != c0) {
        M[k] = kNeg;
        R[k] = 0;
        continue;
      }
      std::int32_t s = kScoreMatch + bonus_[k] * kFirstCharMultiplier;
      if (config_.prefer_prefix) {
        std::size_t abs = lo + k;
        if (abs * 2 < static_cast<std::size_t>(kPrefixBonusMax))
          s += kPrefixBonusMax - static_cast<std::int32_t>(abs * 2);
      }
      M[k] = s;
      R[k] = bonus_[k];
    }
    clear_tail(0, M, R);
  };
  // Turns row i-1 into row i, in place.
  auto next_row = [&](std::size_t i, std::int32_t* M, std::uint8_t* R) {
    const char32_t ci = needle[i];
    const std::size_t start = row_start(i), end = row_end(i);
    // Values of the previous row at k-1 (start > the previous row's start,
    // so start-1 is inside that row), and its gap score at k-1.
    std::int32_t prev_m = M[start - 1];
    std::uint8_t prev_r = R[start - 1];
    std::int32_t gap = kNeg;  // best of the previous row ending before k-1, minus gap costs
    for (std::size_t k = row_start(i - 1); k + 1 < start; ++k)
      gap = std::max(M[k] - kGapStart, gap - kGapExtension);
    for (std::size_t k = start; k <= end; ++k) {
      const std::int32_t cur_m = M[k];
      const std::uint8_t cur_r = R[k];
      std::int32_t best = kNeg;
      std::uint8_t run = 0;
      if (folded_[k] == ci) {
        const std::int32_t b = bonus_[k];
        if (prev_m > kNeg) {
          std::int32_t cb = std::max<std::int32_t>({b, prev_r, kBonusConsecutive});
          best = prev_m + kScoreMatch + cb;
          run = static_cast<std::uint8_t>(std::max<std::int32_t>(prev_r, b));
        }
        if (gap > kNeg / 2) {
          std::int32_t gs = gap + kScoreMatch + b;
          if (gs > best) {
            best = gs;
            run = static_cast<std::uint8_t>(b);
          }
        }
      }
      gap = std::max(prev_m - kGapStart, gap - kGapExtension);
      prev_m = cur_m;
      prev_r = cur_r;
      M[k] = best < kNeg / 2 ? kNeg : best;
      R[k] = run;
    }
    clear_tail(i, M, R);
  };

  // Forward pass over one working row. When positions are wanted, every
  // block-th row is kept as a checkpoint (block ≈ √m) so that the walk back
  // recomputes each row once: O(m·w) time, O(√m·w) memory.
  std::size_t block = 1;
  while (block * block < m) ++block;
  grow(rows_, w);
  grow(run_, w);
  if (out) {
    const std::size_t checkpoints = (m + block - 1) / block;
    grow(ckpt_rows_, checkpoints * w);
    grow(ckpt_run_, checkpoints * w);
  }
  for (std::size_t i = 0; i < m; ++i) {
    if (i == 0)
      first_row(rows_.data(), run_.data());
    else
      next_row(i, rows_.data(), run_.data());
    if (out && i % block == 0 && i + 1 < m) {
      std::copy_n(rows_.data(), w, ckpt_rows_.data() + (i / block) * w);
      std::copy_n(run_.data(), w, ckpt_run_.data() + (i / block) * w);
    }
  }
  std::int32_t best = kNeg;
  std::size_t best_k = 0;
  for (std::size_t k = greedy_[m - 1] - lo; k < w; ++k) {
    if (rows_[k] > best) {
      best = rows_[k];
      best_k = k;
    }
  }
  if (best <= kNeg / 2) return std::nullopt;  // cannot happen after the pre-pass
  const std::uint16_t score = static_cast<std::uint16_t>(std::clamp<std::int32_t>(best, 0, 0xFFFF));
  if (!out) return score;

  // Walk back from the best end. Row i-1 comes from its block, recomputed
  // from the block's checkpoint when the walk enters the block.
  grow(positions_, m);
  positions_[m - 1] = static_cast<std::uint32_t>(best_k);
  grow(block_rows_, block * w);
  grow(block_run_, block * w);
  std::size_t loaded_block = SIZE_MAX;
  std::int32_t value = best;
  std::size_t k = best_k;
  for (std::size_t i = m - 1; i >= 1; --i) {
    const std::size_t r = i - 1, b_index = r / block;
    if (b_index != loaded_block) {
      std::copy_n(ckpt_rows_.data() + b_index * w, w, block_rows_.data());
      std::copy_n(ckpt_run_.data() + b_index * w, w, block_run_.data());
      for (std::size_t t = 1; t < block && b_index * block + t <= m - 2; ++t) {
        std::copy_n(block_rows_.data() + (t - 1) * w, w, block_rows_.data() + t * w);
        std::copy_n(block_run_.data() + (t - 1) * w, w, block_run_.data() + t * w);
        next_row(b_index * block + t, block_rows_.data() + t * w, block_run_.data() + t * w);
      }
      loaded_block = b_index;
    }
    const std::int32_t* M = block_rows_.data() + (r - b_index * block) * w;
    const std::uint8_t* R = block_run_.data() + (r - b_index * block) * w;
    const std::int32_t b = bonus_[k];
    const std::size_t rs = row_start(r), re = row_end(r);
    std::size_t chosen = k;  // sentinel: not found
    if (k >= rs + 1 && k - 1 <= re && M[k - 1] > kNeg) {
      std::int32_t cb = std::max<std::int32_t>({b, R[k - 1], kBonusConsecutive});
      if (M[k - 1] + kScoreMatch + cb == value) chosen = k - 1;
    }
    if (chosen == k && k >= rs + 2) {
      const std::int32_t target = value - kScoreMatch - b;
      for (std::size_t j = std::min(k - 2, re) + 1; j-- > rs;) {
        if (M[j] > kNeg && M[j] - kGapStart - static_cast<std::int32_t>(k - 2 - j) * kGapExtension == target) {
          chosen = j;
          break;
        }
      }
    }
    if (chosen == k) {
      // Defensive: fall back to the greedy positions so positions stay ascending.
      for (std::size_t j = i; j-- > 0;) positions_[j] = greedy_[j] - static_cast<std::uint32_t>(lo);
      break;
    }
    value = M[chosen];
    k = chosen;
    positions_[i - 1] = static_cast<std::uint32_t>(chosen);
  }
  for (std::size_t i = 0; i < m; ++i) out->push_back(static_cast<std::uint32_t>(positions_[i] + lo));
  return score;
}

std::optional<std::uint16_t> Matcher::fuzzy_match(std::u32string_view haystack, const Atom& atom) {
  return run(haystack.data(), haystack.size(), atom, nullptr);
}

std::optional<std::uint16_t> Matcher::fuzzy_indices(std::u32string_view haystack, const Atom& atom,
                                                    std::vector<std::uint32_t>& indices) {
  return run(haystack.data(), haystack.size(), atom, &indices);
}

std::optional<std::uint32_t> Matcher::score_utf8(const QueryPattern& pattern, std::string_view text,
                                                 std::vector<std::uint32_t>* indices) {
  const bool ascii = all_ascii_bytes(text);
  if (!ascii) {
    decode_buf_.clear();
    for (std::size_t i = 0; i < text.size();) decode_buf_.push_back(kv::text::decode_utf8(text, i));
  }
  // With several atoms, reject on any atom before scoring the others.
  if (pattern.atoms.size() > 1) {
    for (const Atom& atom : pattern.atoms) {
      const bool ok = ascii ? has_subsequence(reinterpret_cast<const unsigned char*>(text.data()), text.size(), atom)
                            : has_subsequence(decode_buf_.data(), decode_buf_.size(), atom);
      if (!ok) return std::nullopt;
    }
  }
  const std::size_t mark = indices ? indices->size() : 0;
  std::uint32_t sum = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (const Atom& atom : pattern.atoms) {
    const std::size_t m = atom.needle.size();
    std::optional<std::uint16_t> s;
    if (ascii && !indices && m >= 1 && m <= kShortNeedle)
      s = score_short_ascii(bytes, text.size(), atom);
    else
      s = ascii ? run(bytes, text.size(), atom, indices) : run(decode_buf_.data(), decode_buf_.size(), atom, indices);
    if (!s) {
      if (indices) indices->resize(mark);
      return std::nullopt;
    }
    sum += *s;
  }
  return sum;
}

template std::optional<std::uint16_t> Matcher::run<unsigned char>(const unsigned char*, std::size_t, const Atom&,
                                                                  std::vector<std::uint32_t>*);
template std::optional<std::uint16_t> Matcher::run<char32_t>(const char32_t*, std::size_t, const Atom&,
                                                             std::vector<std::uint32_t>*);

// ---------------------------------------------------------------------------
// Patterns

namespace {

// `s` up to the end of its `n`-th white-space separated word.
std::string_view first_words(std::string_view s, std::size_t n) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const bool space = kv::text::is_white_space(kv::text::decode_utf8(s, i));
    if (space && in_word && words == n) return s.substr(0, at);
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return s;
}

}  // namespace

char32_t fold_char(char32_t c, bool ignore_case, bool normalize) { return detail::fold(c, ignore_case, normalize); }

QueryPattern make_pattern(std::string_view query) {
  return make_pattern(query, CaseMatching::Smart, Normalization::Smart);
}

QueryPattern make_pattern(std::string_view query, CaseMatching case_matching, Normalization normalization) {
  QueryPattern p;
  p.text = kv::text::nfc(first_words(kv::text::trim(query), kMaxPatternWords));
  std::u32string word;
  auto flush = [&] {
    if (word.empty()) return;
    Atom a;
    bool has_upper = false, has_mark = false;
    for (char32_t c : word) {
      has_upper = has_upper || detail::is_upper(c);
      has_mark = has_mark || detail::strip_diacritics(c) != c;
    }
    a.ignore_case = case_matching == CaseMatching::Ignore || (case_matching == CaseMatching::Smart && !has_upper);
    a.normalize = normalization == Normalization::Smart && !has_mark;
    a.needle.reserve(word.size());
    for (char32_t c : word) a.needle.push_back(detail::fold(c, a.ignore_case, a.normalize));
    p.atoms.push_back(std::move(a));
    word.clear();
  };
  const std::string& t = p.text;
  for (std::size_t i = 0; i < t.size();) {
    char32_t c = kv::text::decode_utf8(t, i);
    if (kv::text::is_white_space(c))
      flush();
    else
      word.push_back(c);
  }
  flush();
  return p;
}

}  // namespace kv::matcher
