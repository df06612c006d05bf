// Matching layer of the core: a fuzzy matcher tuned for path-like texts,
// pinyin spellings of Chinese titles, match tiers and the score formula.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv/ranking.h"
#include "kv/records.h"

namespace kv::matcher {

// ---------------------------------------------------------------------------
// Pinyin

// A UTF-16 range of the source text (length 0 for a separator space).
struct Utf16Span {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  bool operator==(const Utf16Span&) const = default;
};

// Pinyin spellings of one text. Built once, immutable afterwards, safe to read
// from any number of threads. Empty (has_cjk false) for a text without
// ideographs of U+4E00..U+9FFF or U+3400..U+4DBF.
class PinyinIndex {
 public:
  // Without spans: only the spellings (what an index file keeps).
  static PinyinIndex build(std::string_view text, bool with_spans = true);

  std::string initials;                   // a-z, 0-9
  std::string full;                       // a-z, 0-9, single spaces
  std::vector<Utf16Span> initials_spans;  // one per byte of `initials`
  std::vector<Utf16Span> full_spans;      // one per byte of `full`
  std::optional<std::string> alt_initials;
  std::optional<std::string> alt_full;  // present exactly when alt_initials is
  bool has_cjk = false;

  bool operator==(const PinyinIndex&) const = default;
};

namespace pinyin {

// U+4E00..U+9FFF or U+3400..U+4DBF.
bool is_cjk_ideograph(char32_t c);

struct Reading {
  std::string spelling;                    // lower-case a-z, possibly empty
  std::optional<std::string> alternative;  // set for polyphones and u-umlaut readings
  bool operator==(const Reading&) const = default;
};
// Reading of one ideograph: the polyphone table, else the table of
// transliterations made ahead of time, else (past that table) the
// process-wide cache, else transliteration (then cached). Thread-safe.
Reading reading_of(char32_t c);

// Half-open (start, end) UTF-16 ranges -> sorted (start, length) ranges where
// no two ranges touch or overlap.
std::vector<MatchRange> merge_utf16_ranges(std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges);

// Character (scalar value) positions, any order, repeats allowed -> merged
// UTF-16 ranges of those characters in `text`. Positions past the end are ignored.
std::vector<MatchRange> char_indices_to_utf16_ranges(std::string_view text, std::vector<std::uint32_t> positions);

}  // namespace pinyin

// ---------------------------------------------------------------------------
// Fuzzy matcher

enum class CaseMatching : std::uint8_t { Respect, Ignore, Smart };
enum class Normalization : std::uint8_t { Never, Smart };

struct MatcherConfig {
  std::u32string delimiter_chars = U"/";
  bool initial_char_is_delimiter = true;  // the start of a text counts as after a delimiter
  std::uint16_t bonus_boundary_white = 8;
  std::uint16_t bonus_boundary_delimiter = 9;
  bool normalize = true;    // fold diacritics (unless an atom asks for exact ones)
  bool ignore_case = true;  // fold case (unless an atom asks for exact case)
  bool prefer_prefix = true;

  // The configuration every provider and the file search use.
  static MatcherConfig path();
};

// One white-space separated word of a query; every atom must match.
struct Atom {
  std::u32string needle;     // folded according to the two flags below
  bool ignore_case = true;   // false when the atom holds an upper-case letter
  bool normalize = true;     // false when the atom holds a letter with a diacritic
  bool operator==(const Atom&) const = default;
};

struct QueryPattern {
  std::string text;          // the query trimmed and composed to NFC
  std::vector<Atom> atoms;   // empty exactly when there is nothing to match
  bool operator==(const QueryPattern&) const = default;
};

// Words a pattern keeps; the rest of a longer query is ignored, so a pasted
// page of text costs no more than a sentence.
inline constexpr std::size_t kMaxPatternWords = 64;

// Trim, NFC, split at white space (at most kMaxPatternWords words, `text`
// ending with the last one kept); smart case and smart normalisation.
QueryPattern make_pattern(std::string_view query);
QueryPattern make_pattern(std::string_view query, CaseMatching case_matching, Normalization normalization);

// The character the matcher compares in place of `c`: with its diacritics
// stripped when `normalize`, then case folded when `ignore_case`, as an atom
// with those flags folds the text it scores.
char32_t fold_char(char32_t c, bool ignore_case, bool normalize);

// Smith-Waterman style scorer with affine gaps. Not thread-safe: one per
// thread or search call; its buffers are reused between calls.
class Matcher {
 public:
  explicit Matcher(MatcherConfig config = MatcherConfig::path());

  // Score of one atom in `haystack` (scalar values); nullopt when it does not match.
  std::optional<std::uint16_t> fuzzy_match(std::u32string_view haystack, const Atom& atom);
  // Same, appending the matched character positions (ascending) to `indices`
  // on success; `indices` is left untouched on failure.
  std::optional<std::uint16_t> fuzzy_indices(std::u32string_view haystack, const Atom& atom,
                                             std::vector<std::uint32_t>& indices);
  // Sum of every atom's score over a UTF-8 text (ASCII texts skip decoding);
  // nullopt when an atom does not match, 0 for a pattern without atoms. When
  // `indices` is given, every atom's positions are appended to it, atom after atom.
  std::optional<std::uint32_t> score_utf8(const QueryPattern& pattern, std::string_view text,
                                          std::vector<std::uint32_t>* indices = nullptr);

  const MatcherConfig& config() const { return config_; }

  static constexpr std::size_t kClassCount = 7;  // character classes of the bonus rules
  // Needles up to this length are scored over an ASCII text in one pass that
  // keeps the rows in registers (score only; positions take the general path).
  static constexpr std::size_t kShortNeedle = 8;

 private:
  template <class Ch>
  bool has_subsequence(const Ch* hay, std::size_t n, const Atom& atom) const;
  std::optional<std::uint16_t> score_short_ascii(const unsigned char* hay, std::size_t n, const Atom& atom) const;
  template <class Ch>
  std::optional<std::uint16_t> run(const Ch* hay, std::size_t n, const Atom& atom, std::vector<std::uint32_t>* out);

  MatcherConfig config_;
  std::array<std::uint8_t, 128> ascii_class_{};  // character class of each ASCII byte
  std::array<std::uint8_t, kClassCount * kClassCount> bonus_table_{};  // [previous class][class]
  std::vector<std::int32_t> rows_;      // the current score row, reused
  std::vector<std::uint8_t> run_;       // bonus carried by a consecutive run, per column
  std::vector<std::uint8_t> bonus_;     // per position of the match window
  std::vector<char32_t> folded_;        // folded match window
  std::vector<std::uint32_t> greedy_;   // leftmost position of every needle character
  std::vector<std::uint32_t> latest_;   // rightmost position where it can still be part of a match
  std::vector<std::uint32_t> positions_;
  std::vector<std::int32_t> ckpt_rows_;   // every block-th row, for the walk back
  std::vector<std::uint8_t> ckpt_run_;
  std::vector<std::int32_t> block_rows_;  // the rows of the block being walked
  std::vector<std::uint8_t> block_run_;
  std::u32string decode_buf_;           // for score_utf8
};

// ---------------------------------------------------------------------------
// Tiers and item scoring

struct FuzzyMatch {
  std::vector<MatchRange> highlights;  // UTF-16 ranges in the first text
  double match_raw = 0.0;
  double field_weight = 0.0;
  double frecency_weight = 0.0;
  std::uint8_t tier = 0;  // 0 scattered .. 5 exact
  bool operator==(const FuzzyMatch&) const = default;
};

struct MatchClass {
  std::uint8_t tier = 0;
  double coverage = 0.0;
  bool operator==(const MatchClass&) const = default;
};

// Whether the character at `pos` starts a word (white space or punctuation
// before it, camel case, digit/letter change).
bool is_word_boundary(std::u32string_view chars, std::size_t pos);

// text: as given; lower_text: its full lower-case form; lower_query: the
// lower-cased query; positions: the matcher's positions in reported order.
MatchClass classify_match(std::string_view text, std::string_view lower_text, std::string_view lower_query,
                          std::span<const std::uint32_t> positions);

std::string remove_spaces(std::string_view text);

// One per provider search call; not shared between threads.
class FuzzyScorer {
 public:
  FuzzyScorer();

  // query: the pattern's normalised text; first: the title; pinyin: the
  // title's index. Nothing when no text matches.
  std::optional<FuzzyMatch> match_item(std::string_view query, const QueryPattern& pattern, std::string_view first,
                                       std::optional<std::string_view> second, std::optional<std::string_view> third,
                                       const PinyinIndex& pinyin);

  // Lower level: every atom against one UTF-8 text; the sum of the atom
  // scores, nullopt when one fails. indices() then holds the positions.
  std::optional<std::uint32_t> score_text(const QueryPattern& pattern, std::string_view text);
  const std::vector<std::uint32_t>& indices() const { return indices_; }

  Matcher& matcher() { return matcher_; }

 private:
  Matcher matcher_;
  std::u32string haystack_buf_;
  std::vector<std::uint32_t> indices_;
  std::vector<std::uint32_t> best_indices_;  // positions of the best text so far
  // The prepared query of the current search call.
  bool query_ready_ = false;
  std::string query_;
  std::string query_lower_;
  std::size_t query_chars_ = 0;
  bool query_has_space_ = false;
};

// ---------------------------------------------------------------------------
// Score breakdown

inline constexpr double kFrecencyHalfLifeSecs = 1209600.0;  // 14 days
inline constexpr double kFrecencyScale = 95.0;
inline constexpr double kAliasBonus = 500.0;

double category_base(HitKind kind);
// score × 2^(−max(now − last_used_at, 0) / half-life).
double decayed_frecency(const FrecencyEntry& entry, std::int64_t now);

ScoreBreakdown compute_score_breakdown_weighted(std::string_view item_id, HitKind kind, std::string_view query,
                                                const RankingState& ranking, std::int64_t now, double match_raw,
                                                double field_weight, double frecency_weight, double file_meta);

}  // namespace kv::matcher
