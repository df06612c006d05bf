// Small pieces shared by the list-backed providers: one matcher per search
// call, scoring through the learned ranking data, and hit emission.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv/matcher/matcher.h"
#include "kv/provider.h"
#include "kv/records.h"
#include "kv/text.h"

namespace kv::providers::kit {

// The pattern and the scorer of one search call; built once, used for every
// entry. query() is the normalised query (trimmed, NFC).
class CallMatcher {
 public:
  explicit CallMatcher(std::string_view trimmed_query)
      : pattern_(matcher::make_pattern(trimmed_query)) {}

  const std::string& query() const { return pattern_.text; }

  std::optional<matcher::FuzzyMatch> match(std::string_view first,
                                           std::optional<std::string_view> second,
                                           std::optional<std::string_view> third,
                                           const matcher::PinyinIndex& pinyin) {
    return scorer_.match_item(pattern_.text, pattern_, first, second, third, pinyin);
  }

 private:
  matcher::QueryPattern pattern_;
  matcher::FuzzyScorer scorer_;
};

// ---- composed texts
// Outside texts (application names, window and page titles, user entries) may
// come decomposed ("Cafe" + U+0301) while queries are composed. A list
// composes the texts it matches and shows once, when it is built, never per
// search. Texts that form a path, a URL or a key, or that are pasted or listed
// back, keep their own bytes: a list that matches one keeps a composed copy
// beside it, and only where composing changes it.

inline void compose(std::string& s) {
  if (!text::is_nfc(s)) s = text::nfc(s);
}
template <class... S>
void compose(std::string& first, S&... rest) {
  compose(first);
  (compose(rest), ...);
}
// The composed form of `s`, or empty when `s` is composed already.
inline std::string composed_copy(std::string_view s) { return text::is_nfc(s) ? std::string() : text::nfc(s); }

// The texts of each record that its list owns, matches and shows.
inline void compose_texts(AppRecord& r) { compose(r.localized_name, r.english_name); }
inline void compose_texts(CommandRecord& r) { compose(r.title, r.subtitle, r.keywords); }
inline void compose_texts(BrowserEntryRecord& r) { compose(r.title, r.browser_name); }
inline void compose_texts(WindowRecord& r) { compose(r.title, r.app_name); }
inline void compose_texts(WorkspaceRecord& r) { compose(r.name, r.ide_name); }

// The records of a list of entries, as they came.
template <class Entry>
auto records_of(const std::vector<Entry>& list) {
  std::vector<decltype(Entry::record)> out;
  out.reserve(list.size());
  for (const Entry& e : list) out.push_back(e.record);
  return out;
}

// Looks every few thousand items whether a newer query has replaced this
// one, so a stale search over a long list stops early.
class StaleCheck {
 public:
  static constexpr std::uint32_t kItemsPerLook = 2048;
  explicit StaleCheck(const QueryContext& ctx) : ctx_(ctx) {}
  // Call once per item; true when the search should end now.
  bool operator()() { return ++count_ % kItemsPerLook == 0 && ctx_.superseded(); }

 private:
  const QueryContext& ctx_;
  std::uint32_t count_ = 0;
};

inline const RankingState& ranking_of(const QueryContext& ctx) {
  // Never destroyed: a search left running at exit may still read it.
  static const auto* empty = new RankingState();
  return ctx.ranking ? *ctx.ranking : *empty;
}

inline ScoreBreakdown score(const QueryContext& ctx, std::string_view item_id, HitKind kind,
                            std::string_view query, double match_raw, double field_weight,
                            double frecency_weight, double bonus) {
  return matcher::compute_score_breakdown_weighted(item_id, kind, query, ranking_of(ctx),
                                                   ctx.now_unix_secs, match_raw, field_weight,
                                                   frecency_weight, bonus);
}

inline ScoreBreakdown score(const QueryContext& ctx, std::string_view item_id, HitKind kind,
                            std::string_view query, const matcher::FuzzyMatch& m, double bonus) {
  return score(ctx, item_id, kind, query, m.match_raw, m.field_weight, m.frecency_weight, bonus);
}

inline void attach_debug(SearchHit& hit, const ScoreBreakdown& b, bool include_debug) {
  if (include_debug) hit.debug_score = b;
  else hit.debug_score.reset();
}

inline ScoredHit scored(SearchHit hit, const ScoreBreakdown& b) {
  return ScoredHit{std::move(hit), b.total};
}

// A..Z equal a..z; every other byte must be equal.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

inline bool ascii_iends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && ascii_iequals(s.substr(s.size() - suffix.size()), suffix);
}

inline bool is_char_boundary(std::string_view s, std::size_t i) {
  return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Unicode White_Space removed from the end only.
inline std::string_view trim_end(std::string_view s) {
  std::string_view t = text::trim(s);
  if (t.empty()) return s.substr(0, 0);
  // trim() removed the same leading run from both, so the kept end is where t ends.
  return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

inline std::size_t scalar_count(std::string_view s) { return text::scalar_count(s); }

// First `n` Unicode scalar values of `s`.
inline std::string_view first_scalars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) text::decode_utf8(s, i);
  return s.substr(0, i);
}

inline std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) return std::string(s);
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace kv::providers::kit
