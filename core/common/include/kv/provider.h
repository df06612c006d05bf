// What every search provider shares: the per-query input, the output element
// and the one search operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kv/ranking.h"
#include "kv/records.h"

namespace kv {

struct QueryContext {
  std::string query;  // raw text as submitted; each provider prepares it itself
  std::int64_t now_unix_secs = 0;
  RankingSnapshot ranking;  // never null while a query runs
  SearchScope scope = SearchScope::Default;
  bool include_debug_score = false;
  bool is_english = true;
  // The query's id and the engine's counter of the newest query: a provider
  // gives up once they differ. Without a counter the query never goes stale.
  std::uint64_t query_id = 0;
  const std::atomic<std::uint64_t>* generation = nullptr;

  bool superseded() const { return generation != nullptr && generation->load(std::memory_order_acquire) != query_id; }
};

struct ScoredHit {
  SearchHit hit;
  double score = 0.0;
};

class SearchProvider {
 public:
  virtual ~SearchProvider() = default;
  // Appends zero or more hits; never touches hits already in `out`, never
  // blocks on another thread, never throws.
  virtual void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const = 0;
};

}  // namespace kv
