// Helpers for the provider tests: a query context and a compact view of hits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kv/provider.h"
#include "kv/ranking.h"

namespace kv::providers::testing {

inline constexpr std::int64_t kNow = 1'700'000'000;

inline QueryContext make_ctx(std::string query, SearchScope scope = SearchScope::Default, bool english = true,
                             std::shared_ptr<const RankingState> ranking = nullptr) {
  QueryContext ctx;
  ctx.query = std::move(query);
  ctx.now_unix_secs = kNow;
  ctx.ranking = ranking ? std::move(ranking) : std::make_shared<const RankingState>();
  ctx.scope = scope;
  ctx.include_debug_score = true;
  ctx.is_english = english;
  return ctx;
}

inline std::vector<ScoredHit> run(const SearchProvider& p, const QueryContext& ctx) {
  std::vector<ScoredHit> out;
  p.search(ctx, out);
  return out;
}

inline std::vector<std::string> ids(const std::vector<ScoredHit>& hits) {
  std::vector<std::string> v;
  for (const auto& h : hits) v.push_back(h.hit.id);
  return v;
}

inline std::vector<double> raws(const std::vector<ScoredHit>& hits) {
  std::vector<double> v;
  for (const auto& h : hits) v.push_back(h.hit.debug_score ? h.hit.debug_score->match_raw : -1.0);
  return v;
}

inline const ScoredHit* find(const std::vector<ScoredHit>& hits, const std::string& id) {
  for (const auto& h : hits)
    if (h.hit.id == id) return &h;
  return nullptr;
}

}  // namespace kv::providers::testing
