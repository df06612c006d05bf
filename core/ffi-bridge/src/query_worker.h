// The query road: one job per submitted query, run on the query pool, that
// answers with exactly one batch unless a newer query overtook it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine_impl.h"

namespace kv::ffi {

// Everything one job needs, copied at submission; it holds no reference to
// the engine, so a running job outlives a released engine.
struct QueryJob {
  std::string raw_text;
  std::string home_dir;
  std::shared_ptr<std::atomic<std::uint64_t>> query_generation;
  std::shared_ptr<SearchCallbackProxy> callback;
  std::shared_ptr<std::atomic<bool>> is_en;
  std::shared_ptr<file_index::IndexShared> index_shared;
  std::shared_ptr<SwapCell<RankingState>> ranking;
  // The pool's gate, not the pool: a job that outlives the release must not
  // be the one to end the pool.
  std::shared_ptr<QueryPool::Gate> pool_gate;
  std::shared_ptr<SwapCell<std::vector<std::string>>> file_roots;
  std::shared_ptr<SwapCell<file_index::IgnoreRules>> ignore_rules;
  std::shared_ptr<providers::CalculatorProvider> calculator;
  std::shared_ptr<providers::AppProvider> apps;
  std::shared_ptr<providers::SystemCommandProvider> commands;
  std::shared_ptr<providers::BangProvider> bangs;
  std::shared_ptr<providers::ClipboardProvider> clipboard;
  std::shared_ptr<providers::SnippetProvider> snippets;
  std::shared_ptr<providers::BrowserProvider> browser;
  std::shared_ptr<providers::WindowProvider> windows;
  std::shared_ptr<providers::WorkspaceProvider> workspaces;
  std::shared_ptr<const QueryHooks> hooks;
  std::shared_ptr<const providers::content::ContentSearchEnv> content_env;
  std::uint64_t query_id = 0;
  std::uint32_t limit = 0;
  bool include_debug_score = false;
  SearchScope scope = SearchScope::Default;
};

QueryJob make_query_job(const SearchEngine::Impl& engine, const QueryRequest& req);

// The engine's one slot for the newest query that has not started yet. A
// submit replaces whatever waits there (it could only be dropped as stale),
// and at most one task to take it is queued on the pool at a time: memory
// stays bounded however fast queries arrive, and the newest is always run.
class LatestQuery : public std::enable_shared_from_this<LatestQuery> {
 public:
  // Makes the job's id the newest query (in `generation`) and puts the job in
  // the slot, in one step, so two submitters cannot leave an older job
  // behind a newer id. Queues a taker on `pool` unless one is queued.
  void submit(QueryJob job, std::atomic<std::uint64_t>& generation, QueryPool& pool);
  // Whether a job waits in the slot.
  bool waiting();

 private:
  void take_and_run() noexcept;

  std::mutex mu_;
  std::optional<QueryJob> waiting_;
  bool taker_queued_ = false;
};

// Runs the job to its end; never throws.
void run_query_job(QueryJob job) noexcept;

// ---- pieces of the job, exposed for tests -------------------------------------

// 0 becomes 1; above 50 becomes 50.
std::uint32_t clamp_limit(std::uint32_t limit);

// Highest score first; a score that is not a number after every number;
// equal scores by title bytes; stable otherwise.
bool scored_hit_before(const ScoredHit& a, const ScoredHit& b);
void sort_scored_hits(std::vector<ScoredHit>& hits);

// Sorts, counts, keeps the first `limit` (already clamped) and, for the
// Default scope with nothing kept and a non-blank text, offers a file
// search. Returns the hits and the count before truncation.
struct ProviderResult {
  std::vector<SearchHit> hits;
  std::uint32_t total_matched = 0;
};
ProviderResult finish_provider_hits(std::vector<ScoredHit> scored, std::uint32_t limit, SearchScope scope,
                                    std::string_view raw_text, bool is_english);

// The job's own rows.
SearchHit file_scanning_hit(bool is_english);
SearchHit file_syntax_hit(std::uint64_t indexed_count, bool is_english);
SearchHit content_hint_hit(bool is_english);
SearchHit file_fallback_hit(std::string_view trimmed_query, bool is_english);

// The standard-error line of a failed job.
std::string panic_line(std::uint64_t query_id);

}  // namespace kv::ffi
