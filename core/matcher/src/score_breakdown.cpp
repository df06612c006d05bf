// The total score of a ranked hit as a sum of named terms.

#include <algorithm>
#include <cmath>

#include "kv/matcher/matcher.h"
#include "kv/text.h"

namespace kv::matcher {

double category_base(HitKind kind) {
  switch (kind) {
    case HitKind::App: return 120;
    case HitKind::File: return 50;
    case HitKind::Directory: return 55;
    case HitKind::Calculator: return 260;
    case HitKind::SystemCommand: return 90;
    case HitKind::Shortcut: return 75;
    case HitKind::SettingsPane: return 65;
    case HitKind::FallbackToFile: return 10;
    case HitKind::ClipboardItem: return 100;
    case HitKind::ContentMatch: return 80;
    case HitKind::BrowserBookmark: return 45;
    case HitKind::BrowserTab: return 70;
    case HitKind::WebBang: return 280;
    case HitKind::Snippet: return 115;
    case HitKind::OpenWindow: return 105;
    case HitKind::IdeProject: return 82;
    default: return 0;
  }
}

double decayed_frecency(const FrecencyEntry& entry, std::int64_t now) {
  // Saturating: a clock far in the past must not overflow the subtraction.
  std::int64_t age = 0;
  if (now > entry.last_used_at) {
    if (__builtin_sub_overflow(now, entry.last_used_at, &age)) age = INT64_MAX;
  }
  return entry.score * std::exp2(-static_cast<double>(age) / kFrecencyHalfLifeSecs);
}

ScoreBreakdown compute_score_breakdown_weighted(std::string_view item_id, HitKind kind, std::string_view query,
                                                const RankingState& ranking, std::int64_t now, double match_raw,
                                                double field_weight, double frecency_weight, double file_meta) {
  ScoreBreakdown b;
  b.match_raw = match_raw;
  b.field_weight = field_weight;
  b.file_meta = file_meta;
  b.category_base = category_base(kind);

  const std::string id(item_id);
  if (auto it = ranking.frecency.find(id); it != ranking.frecency.end()) {
    double w = frecency_weight;
    if (!(w > 0.0)) w = 0.0;  // negative and NaN count as 0
    if (w > 1.0) w = 1.0;
    b.frecency = std::log(decayed_frecency(it->second, now) + 1.0) * kFrecencyScale * w;
  }

  const std::string q = kv::text::to_lower(kv::text::trim(query));
  if (!q.empty()) {
    double binding = 0.0;
    if (auto it = ranking.aliases.find(q); it != ranking.aliases.end() && it->second == id) binding += kAliasBonus;
    if (auto it = ranking.query_bindings.find(q); it != ranking.query_bindings.end()) {
      for (const QueryBinding& qb : it->second) {
        if (qb.item_id != id) continue;
        if (qb.hit_count >= 2)
          binding += std::log(static_cast<double>(qb.hit_count)) * 60.0 + 350.0;
        else if (qb.hit_count == 1)
          binding += 80.0;
      }
    }
    b.query_binding = binding;
  }

  b.total = b.file_meta + (((b.match_raw * b.field_weight + b.category_base) + b.frecency) + b.query_binding);
  return b;
}

}  // namespace kv::matcher
