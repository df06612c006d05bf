// Match tiers and the scoring of one item's texts (title, its pinyin
// spellings, a second and a third text) against a query.

#include <algorithm>

#include "fuzzy_internal.h"
#include "kv/matcher/matcher.h"
#include "kv/text.h"

namespace kv::matcher {
namespace {

bool is_boundary_punct(char32_t c) {
  switch (c) {
    case '(': case ')': case '-': case '.': case '/': case ':': case '[': case '\\': case ']': case '_': case '|':
    case 0x00B7:
      return true;
    default:
      return false;
  }
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

void decode(std::string_view s, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) out.push_back(kv::text::decode_utf8(s, i));
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Raw bonus = per_coverage × c + constant; then field and frecency weights.
struct TierRow {
  double per_coverage;
  double constant;
  double field_weight;
  double frecency_weight;
  double bonus(double c) const { return per_coverage == 0.0 ? constant : per_coverage * c + constant; }
};
using TierTable = TierRow[6];  // indexed by tier

constexpr TierTable kFirst = {
    {0, 0, 0.6, 0.2}, {20, 75, 1.0, 0.75}, {25, 95, 1.05, 0.75},
    {30, 145, 1.15, 0.9}, {45, 220, 1.3, 1.0}, {0, 320, 1.5, 1.0},
};
constexpr TierTable kThird = {
    {0, 0, 0.45, 0.2}, {0, 50, 0.68, 0.5}, {10, 65, 0.72, 0.55},
    {15, 105, 0.8, 0.65}, {20, 140, 0.85, 0.7}, {0, 190, 0.9, 0.75},
};
constexpr TierTable kInitials = {
    {0, 0, 0.55, 0.2}, {0, 75, 0.95, 0.7}, {20, 105, 1.05, 0.8},
    {20, 105, 1.05, 0.8}, {40, 210, 1.25, 1.0}, {0, 295, 1.45, 1.0},
};
constexpr TierTable kFull = {
    {0, 0, 0.5, 0.2}, {0, 60, 0.9, 0.65}, {15, 75, 0.95, 0.7},
    {20, 130, 1.05, 0.85}, {35, 205, 1.2, 1.0}, {0, 290, 1.45, 1.0},
};
constexpr TierTable kAltInitials = {
    {0, 80, 1.0, 0.7}, {0, 80, 1.0, 0.7}, {0, 80, 1.0, 0.7},
    {0, 80, 1.0, 0.7}, {35, 200, 1.2, 0.95}, {0, 285, 1.4, 1.0},
};
constexpr TierTable kAltFull = {
    {0, 65, 0.9, 0.65}, {0, 65, 0.9, 0.65}, {0, 65, 0.9, 0.65},
    {0, 65, 0.9, 0.65}, {30, 190, 1.15, 0.9}, {0, 275, 1.35, 0.95},
};

enum class Source : std::uint8_t { First, Initials, Full, AltInitials, AltFull, Second, Third };

}  // namespace

bool is_word_boundary(std::u32string_view chars, std::size_t pos) {
  if (pos == 0) return true;
  if (pos >= chars.size()) return false;
  const char32_t prev = chars[pos - 1], cur = chars[pos];
  if (kv::text::is_white_space(prev) || is_boundary_punct(prev)) return true;
  if (detail::is_lower(prev) && detail::is_upper(cur)) return true;
  if (detail::is_upper(prev) && detail::is_upper(cur) && pos + 1 < chars.size() && detail::is_lower(chars[pos + 1]))
    return true;
  if (is_ascii_digit(prev) != is_ascii_digit(cur) && detail::is_alphanumeric(prev) && detail::is_alphanumeric(cur))
    return true;
  return false;
}

MatchClass classify_match(std::string_view text, std::string_view lower_text, std::string_view lower_query,
                          std::span<const std::uint32_t> positions) {
  const std::size_t t_chars = kv::text::scalar_count(lower_text);
  const std::size_t q_chars = kv::text::scalar_count(lower_query);
  const double coverage =
      std::min(static_cast<double>(q_chars) / static_cast<double>(std::max<std::size_t>(t_chars, 1)), 1.0);
  if (lower_text == lower_query) return {5, 1.0};
  if (lower_text.starts_with(lower_query)) return {4, coverage};

  std::u32string t0;
  decode(text, t0);
  const bool same_count = t0.size() == t_chars;

  if (q_chars >= 1 && q_chars <= t_chars) {
    bool found = false;
    std::size_t char_index = 0, counted_to = 0;  // characters of lower_text before byte `counted_to`
    for (std::size_t off = lower_text.find(lower_query); off != std::string_view::npos;
         off = lower_text.find(lower_query, off + 1)) {
      while (counted_to < off) {
        kv::text::decode_utf8(lower_text, counted_to);
        ++char_index;
      }
      if (counted_to != off) continue;  // not on a character boundary
      found = true;
      if (char_index == 0) return {4, coverage};
      bool word_start;
      if (same_count) {
        word_start = is_word_boundary(t0, char_index);
      } else {
        std::size_t back = off - 1;
        while (back > 0 && (static_cast<unsigned char>(lower_text[back]) & 0xC0) == 0x80) --back;
        std::size_t tmp = back;
        char32_t prev = kv::text::decode_utf8(lower_text, tmp);
        word_start = kv::text::is_white_space(prev) || is_boundary_punct(prev);
      }
      if (word_start) return {3, coverage};
    }
    if (found) return {2, coverage};
  } else if (!lower_query.empty() && lower_text.find(lower_query) != std::string_view::npos) {
    return {2, coverage};
  }

  if (!positions.empty()) {
    const std::size_t count = t0.size();
    bool ok = positions[0] < count && is_word_boundary(t0, positions[0]);
    for (std::size_t i = 1; ok && i < positions.size(); ++i) {
      const std::uint32_t p = positions[i];
      ok = p < count && (p == positions[i - 1] + 1 || is_word_boundary(t0, p));
    }
    if (ok) return {1, coverage};
  }
  return {0, coverage};
}

std::string remove_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

FuzzyScorer::FuzzyScorer() : matcher_(MatcherConfig::path()) {
  haystack_buf_.reserve(128);
  indices_.reserve(32);
  best_indices_.reserve(32);
}

std::optional<std::uint32_t> FuzzyScorer::score_text(const QueryPattern& pattern, std::string_view text) {
  indices_.clear();
  decode(text, haystack_buf_);
  std::uint32_t sum = 0;
  for (const Atom& atom : pattern.atoms) {
    std::optional<std::uint16_t> s = matcher_.fuzzy_indices(haystack_buf_, atom, indices_);
    if (!s) return std::nullopt;
    sum += *s;
  }
  return sum;
}

std::optional<FuzzyMatch> FuzzyScorer::match_item(std::string_view query, const QueryPattern& pattern,
                                                  std::string_view first, std::optional<std::string_view> second,
                                                  std::optional<std::string_view> third, const PinyinIndex& pinyin) {
  // The query is the same for every item of a search call: prepare it once.
  if (!query_ready_ || query != query_) {
    query_.assign(query);
    query_lower_ = kv::text::to_lower(query);
    query_chars_ = kv::text::scalar_count(query_lower_);
    query_has_space_ = false;
    for (std::size_t i = 0; i < query_lower_.size() && !query_has_space_;)
      query_has_space_ = kv::text::is_white_space(kv::text::decode_utf8(query_lower_, i));
    query_ready_ = true;
  }
  const std::string& q = query_lower_;
  const std::size_t n = query_chars_;
  const bool q_has_space = query_has_space_;

  std::optional<FuzzyMatch> best;
  Source best_source = Source::First;

  // Offers one candidate; the span rule applies to tier 0 of texts other than the first.
  auto offer = [&](Source src, std::uint8_t tier, double raw, double fw, double frw) {
    if (tier == 0 && src != Source::First && n >= 3 && indices_.size() >= 2 && !q_has_space) {
      const std::int64_t span = std::max<std::int64_t>(
          static_cast<std::int64_t>(indices_.back()) - static_cast<std::int64_t>(indices_.front()), 0);
      if (span >= static_cast<std::int64_t>(n) + 2) return;
    }
    if (best && !(raw * fw > best->match_raw * best->field_weight)) return;
    if (!best) best.emplace();
    best->match_raw = raw;
    best->field_weight = fw;
    best->frecency_weight = frw;
    best->tier = tier;
    best_source = src;
    best_indices_.assign(indices_.begin(), indices_.end());
  };

  // 1. The title.
  if (std::optional<std::uint32_t> s = score_text(pattern, first)) {
    MatchClass mc = classify_match(first, kv::text::to_lower(first), q, indices_);
    const TierRow& row = kFirst[mc.tier];
    offer(Source::First, mc.tier, *s + row.bonus(mc.coverage), row.field_weight, row.frecency_weight);
  }

  // 2. Pinyin spellings of the title, for ASCII queries only.
  if (pinyin.has_cjk && is_ascii(query)) {
    auto try_spelling = [&](Source src, const std::string& spelling, const TierTable& table, bool full_form) {
      std::optional<std::uint32_t> s = score_text(pattern, spelling);
      if (!s) return;
      MatchClass mc;
      bool direct = false;
      if (full_form) {
        const std::string squeezed = remove_spaces(spelling);
        if (squeezed == q) {
          mc = {5, 1.0};
          direct = true;
        } else if (squeezed.starts_with(q)) {
          const double r = std::min(
              static_cast<double>(n) / static_cast<double>(std::max<std::size_t>(squeezed.size(), 1)), 1.0);
          mc = {4, r};
          direct = true;
        }
      }
      if (!direct) mc = classify_match(spelling, spelling, q, indices_);
      const TierRow& row = table[mc.tier];
      offer(src, mc.tier, *s + row.bonus(mc.coverage), row.field_weight, row.frecency_weight);
    };
    try_spelling(Source::Initials, pinyin.initials, kInitials, false);
    try_spelling(Source::Full, pinyin.full, kFull, true);
    if (pinyin.alt_initials) try_spelling(Source::AltInitials, *pinyin.alt_initials, kAltInitials, false);
    if (pinyin.alt_full) try_spelling(Source::AltFull, *pinyin.alt_full, kAltFull, true);
  }

  // 3. The second text, unless it repeats the title.
  if (second && !second->empty() && *second != first) {
    if (std::optional<std::uint32_t> s = score_text(pattern, *second)) {
      MatchClass mc = classify_match(*second, kv::text::to_lower(*second), q, indices_);
      const TierRow& row = kFirst[mc.tier];
      offer(Source::Second, mc.tier, *s + 0.88 * row.bonus(mc.coverage), row.field_weight * 0.92,
            std::min(row.frecency_weight * 0.9, 1.0));
    }
  }

  // 4. The third text.
  if (third && !third->empty()) {
    if (std::optional<std::uint32_t> s = score_text(pattern, *third)) {
      MatchClass mc = classify_match(*third, kv::text::to_lower(*third), q, indices_);
      const TierRow& row = kThird[mc.tier];
      offer(Source::Third, mc.tier, *s + row.bonus(mc.coverage), row.field_weight, row.frecency_weight);
    }
  }

  if (!best) return std::nullopt;
  auto from_spans = [&](const std::vector<Utf16Span>& spans) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    for (std::uint32_t p : best_indices_)
      if (p < spans.size() && spans[p].length != 0) ranges.emplace_back(spans[p].start, spans[p].start + spans[p].length);
    return pinyin::merge_utf16_ranges(std::move(ranges));
  };
  switch (best_source) {
    case Source::First: best->highlights = pinyin::char_indices_to_utf16_ranges(first, best_indices_); break;
    case Source::Initials:
    case Source::AltInitials: best->highlights = from_spans(pinyin.initials_spans); break;
    case Source::Full: best->highlights = from_spans(pinyin.full_spans); break;
    default: break;
  }
  return best;
}

}  // namespace kv::matcher
