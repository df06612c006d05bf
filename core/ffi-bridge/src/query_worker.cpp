#include "query_worker.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "kv/file_index/path_browse.h"
#include "kv/fs.h"
#include "kv/log.h"
#include "kv/file_index/search.h"
#include "kv/file_index/snapshot.h"
#include "kv/text.h"
#include "kelvane_input_rules.h"

namespace kv::ffi {

namespace {

constexpr std::uint32_t kMaxLimit = 50;
constexpr std::size_t kMaxRecentEntries = 12;
constexpr std::size_t kInitialHitCapacity = 64;

SearchHit fixed_hit(std::string id, std::string title, std::string subtitle, std::string symbol,
                    std::string target) {
  SearchHit h;
  h.id = std::move(id);
  h.kind = HitKind::FallbackToFile;
  h.title = std::move(title);
  h.subtitle = std::move(subtitle);
  h.icon_key = IconKey::sf_symbol(std::move(symbol));
  h.primary_target = std::move(target);
  h.is_running = false;
  h.is_dataless_icloud = false;
  return h;
}

std::uint64_t wall_clock_ms() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Microseconds since `start`, wrapping modulo 2^32.
std::uint32_t elapsed_us_since(std::chrono::steady_clock::time_point start) {
  const auto d = std::chrono::steady_clock::now() - start;
  if (d.count() < 0) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(us));
}

// The recent entries of the File scope's empty query.
std::vector<SearchHit> recent_entries(const file_index::IndexSnapshot* snapshot, std::uint32_t limit,
                                      std::string_view home, std::uint64_t indexed_count, bool is_en) {
  if (snapshot == nullptr || !snapshot->loaded()) return {file_scanning_hit(is_en)};
  std::vector<const file_index::OverlayEntry*> entries;
  entries.reserve(snapshot->overlay.entries.size());
  for (const auto& entry : snapshot->overlay.entries) entries.push_back(&entry);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return a->mtime > b->mtime; });
  const std::size_t keep = std::min<std::size_t>({entries.size(), limit, kMaxRecentEntries});
  std::vector<SearchHit> hits;
  hits.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    const file_index::OverlayEntry& e = *entries[i];
    SearchHit h;
    // The id form of file search, so that learning sees one item.
    h.id = file_index::file_hit_id(e.disk_path.empty() ? e.path_hash : file_index::disk_path_hash(e.disk_path));
    h.original_path = kv::fs::escaped_path_bytes(e.disk_path);
    h.kind = e.is_dir() ? HitKind::Directory : HitKind::File;
    h.title = e.name;
    h.subtitle = file_index::tilde_path(e.path, home);
    h.icon_key = IconKey::file_path(e.path, e.is_dir() ? std::string("public.folder") : e.ext);
    h.primary_target = e.path;
    h.is_running = false;
    h.is_dataless_icloud = e.is_dataless();
    hits.push_back(std::move(h));
  }
  if (hits.empty()) hits.push_back(file_syntax_hit(indexed_count, is_en));
  return hits;
}

class JobEnd {
 public:
  JobEnd(const QueryJob& job) : job_(job) {}
  ~JobEnd() {
    if (job_.hooks && job_.hooks->on_job_end) job_.hooks->on_job_end(job_.query_id);
  }

 private:
  const QueryJob& job_;
};

}  // namespace

std::uint32_t clamp_limit(std::uint32_t limit) { return std::clamp<std::uint32_t>(limit, 1, kMaxLimit); }

bool scored_hit_before(const ScoredHit& a, const ScoredHit& b) {
  const bool a_nan = std::isnan(a.score);
  const bool b_nan = std::isnan(b.score);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan) {
    if (a.score > b.score) return true;
    if (a.score < b.score) return false;
  }
  return std::string_view(a.hit.title) < std::string_view(b.hit.title);
}

void sort_scored_hits(std::vector<ScoredHit>& hits) { std::stable_sort(hits.begin(), hits.end(), scored_hit_before); }

ProviderResult finish_provider_hits(std::vector<ScoredHit> scored, std::uint32_t limit, SearchScope scope,
                                    std::string_view raw_text, bool is_english) {
  sort_scored_hits(scored);
  ProviderResult out;
  out.total_matched = static_cast<std::uint32_t>(std::min<std::size_t>(scored.size(), UINT32_MAX));
  const std::size_t keep = std::min<std::size_t>(scored.size(), limit);
  out.hits.reserve(keep + 1);
  for (std::size_t i = 0; i < keep; ++i) out.hits.push_back(std::move(scored[i].hit));
  if (scope == SearchScope::Default && out.hits.empty()) {
    const std::string_view trimmed = text::trim(raw_text);
    if (!trimmed.empty()) out.hits.push_back(file_fallback_hit(trimmed, is_english));
  }
  return out;
}

SearchHit file_scanning_hit(bool en) {
  return fixed_hit("status:file_scanning",
                   en ? "Building local file index in background…" : "正在后台构建本地文件索引…",
                   en ? "Indexing in background — local file search will be ready shortly"
                      : "后台低占用扫描中，完成后即可瞬间检索本地文件",
                   "arrow.triangle.2.circlepath", "");
}

SearchHit file_syntax_hit(std::uint64_t indexed_count, bool en) {
  const std::string n = std::to_string(indexed_count);
  return fixed_hit("hint:file_syntax",
                   en ? "Type a filename, pinyin, or filter (" + n + " files indexed)"
                      : "输入文件名、拼音或语法检索本地文件（已索引 " + n + " 项）",
                   en ? "ext:pdf · in:docs · dir: · -exclude · Ctrl+P Split Preview · Ctrl+Y Floating Preview · Backspace Exit"
                      : "支持 ext:pdf · in:docs · dir: · -exclude · Ctrl+P 右侧预览 · Ctrl+Y 浮窗预览 · Backspace 退出",
                   "doc.text.magnifyingglass", "");
}

SearchHit content_hint_hit(bool en) {
  return fixed_hit("hint:content_rg",
                   en ? "Type at least 2 characters to search file contents" : "输入至少 2 个字符开始本地全文内容检索",
                   en ? "Supports ext:rs / ext:md · in:dir · Skips binary and cloud-only files"
                      : "支持 ext:rs / ext:md · in:目录名 · 自动跳过二进制与云端占位文件",
                   "text.magnifyingglass", "");
}

SearchHit file_fallback_hit(std::string_view trimmed, bool en) {
  const std::string q(trimmed);
  return fixed_hit("fallback:file:" + q,
                   (en ? "Search local files for \"" : "在本地文件中搜索 \"") + q + "\"",
                   en ? "Press Tab or Enter to switch to [Files] scope" : "按 Tab 或回车切换至 [文件] 模式检索本地文件",
                   "doc.text.magnifyingglass", q);
}

std::string panic_line(std::uint64_t query_id) {
  return "[Tessarin] Panic inside submit_query(id=" + std::to_string(query_id) + "); emitting empty recovery batch.\n";
}

QueryJob make_query_job(const SearchEngine::Impl& e, const QueryRequest& req) {
  QueryJob job;
  job.raw_text = req.raw_text;
  job.home_dir = e.home_dir;
  job.query_generation = e.query_generation;
  job.callback = e.callback;
  job.is_en = e.is_en;
  job.index_shared = e.index_shared;
  job.ranking = e.ranking;
  job.pool_gate = e.query_pool->gate();
  job.file_roots = e.file_roots;
  job.ignore_rules = e.ignore_rules;
  job.calculator = e.calculator;
  job.apps = e.apps;
  job.commands = e.commands;
  job.bangs = e.bangs;
  job.clipboard = e.clipboard;
  job.snippets = e.snippets;
  job.browser = e.browser;
  job.windows = e.windows;
  job.workspaces = e.workspaces;
  job.hooks = e.hooks;
  job.content_env = e.content_env;
  job.query_id = req.query_id;
  job.limit = req.limit;
  job.include_debug_score = req.include_debug_score;
  job.scope = req.scope;
  return job;
}

void run_query_job(QueryJob job) noexcept {
  JobEnd job_end(job);
  const auto start = std::chrono::steady_clock::now();
  const std::atomic<std::uint64_t>& generation = *job.query_generation;
  const std::uint64_t id = job.query_id;
  auto current = [&] { return generation.load(std::memory_order_acquire) == id; };

  try {
    if (!current()) return;
    const std::uint32_t limit = clamp_limit(job.limit);
    const std::int64_t now_secs = unix_now_secs();
    const bool is_en = job.is_en->load(std::memory_order_acquire);

    auto send = [&](std::vector<SearchHit> hits, std::uint32_t total) {
      SearchResultBatch batch;
      batch.query_id = id;
      batch.scope = job.scope;
      batch.hits = std::move(hits);
      batch.total_matched = total;
      batch.elapsed_us = elapsed_us_since(start);
      batch.is_final = true;
      if (job.pool_gate->may_call_back()) job.callback->on_results(batch);
    };

    switch (job.scope) {
      case SearchScope::File: {
        job.index_shared->last_file_query_ms.store(wall_clock_ms(), std::memory_order_relaxed);
        const file_index::SnapshotPtr snapshot = job.index_shared->load_snapshot();
        if (text::trim(job.raw_text).empty()) {
          send(recent_entries(snapshot.get(), limit, job.home_dir, job.index_shared->indexed_count.load(), is_en), 0);
          return;
        }
        const RankingSnapshot ranking = job.ranking->load();
        file_index::FileSearchResult found;
        if (snapshot) {
          job.pool_gate->with_arena([&](tbb::task_arena& arena) {
            found = file_index::search_files(arena, *snapshot, job.raw_text, limit, job.include_debug_score,
                                             *ranking, now_secs, job.home_dir, id, generation);
          });
        }
        if (!current()) return;
        send(std::move(found.hits), found.total_matched);
        return;
      }
      case SearchScope::Path: {
        const file_index::SnapshotPtr snapshot = job.index_shared->load_snapshot();
        file_index::PathBrowseResult found =
            file_index::search_path_browse(job.raw_text, job.home_dir, limit, snapshot.get());
        if (!current()) return;
        send(std::move(found.hits), found.total_matched);
        return;
      }
      case SearchScope::Content: {
        const std::string_view trimmed = text::trim(job.raw_text);
        if (text::scalar_count(trimmed) < 2) {
          send({content_hint_hit(is_en)}, 0);
          return;
        }
        // Read as the indexer reads them: a root that was not there when it
        // was saved may lead into a system area by now.
        std::vector<std::string> roots;
        for (const std::string& r : *job.file_roots->load())
          if (kelvane_rules::check_index_root(r, {}).verdict == kelvane_rules::RootVerdict::usable) roots.push_back(r);
        const auto rules = job.ignore_rules->load();
        const auto& env = job.content_env ? *job.content_env : providers::content::ContentSearchEnv::standard();
        providers::content::ContentSearchResult found = providers::content::search_file_contents(
            trimmed, roots, *rules, job.home_dir, limit, id, generation, env);
        if (!current()) return;
        send(std::move(found.hits), found.total);
        return;
      }
      default:
        break;
    }

    // Provider scopes.
    QueryContext ctx;
    ctx.query = job.raw_text;
    ctx.now_unix_secs = now_secs;
    ctx.ranking = job.ranking->load();
    ctx.scope = job.scope;
    ctx.include_debug_score = job.include_debug_score;
    ctx.is_english = is_en;
    ctx.query_id = id;
    ctx.generation = &generation;
    std::vector<ScoredHit> scored;
    scored.reserve(kInitialHitCapacity);
    // A newer query makes the rest of the providers pointless.
    int position = 0;
    auto run = [&](const SearchProvider& p) {
      if (job.hooks && job.hooks->before_provider) job.hooks->before_provider(id, position);
      ++position;
      if (current()) p.search(ctx, scored);
    };
    switch (job.scope) {
      case SearchScope::Default:
        run(*job.bangs);
        run(*job.calculator);
        run(*job.apps);
        run(*job.commands);
        run(*job.snippets);
        run(*job.browser);
        run(*job.workspaces);
        break;
      case SearchScope::Command: run(*job.commands); break;
      case SearchScope::Clipboard: run(*job.clipboard); break;
      case SearchScope::Browser: run(*job.browser); break;
      case SearchScope::Snippet: run(*job.snippets); break;
      case SearchScope::Window: run(*job.windows); break;
      case SearchScope::Workspace: run(*job.workspaces); break;
      default: break;
    }
    if (job.hooks && job.hooks->extra_provider) run(*job.hooks->extra_provider);
    if (!current()) return;
    ProviderResult result = finish_provider_hits(std::move(scored), limit, job.scope, job.raw_text, is_en);
    send(std::move(result.hits), result.total_matched);
  } catch (...) {
    kv::log::line(panic_line(id));
    if (!current()) return;
    try {
      SearchResultBatch batch;
      batch.query_id = id;
      batch.scope = job.scope;
      batch.is_final = true;
      if (job.pool_gate->may_call_back()) job.callback->on_results(batch);
    } catch (...) {
      // The recovery batch could not be delivered either; nothing more to do.
    }
  }
}

void LatestQuery::submit(QueryJob job, std::atomic<std::uint64_t>& generation, QueryPool& pool) {
  std::optional<QueryJob> replaced;
  bool queue_taker = false;
  {
    std::lock_guard lock(mu_);
    generation.store(job.query_id);
    replaced = std::exchange(waiting_, std::move(job));
    queue_taker = !std::exchange(taker_queued_, true);
  }
  if (!queue_taker) return;
  try {
    pool.enqueue([self = shared_from_this()] { self->take_and_run(); });
  } catch (...) {
    std::lock_guard lock(mu_);
    taker_queued_ = false;
    throw;
  }
}

bool LatestQuery::waiting() {
  std::lock_guard lock(mu_);
  return waiting_.has_value();
}

void LatestQuery::take_and_run() noexcept {
  std::optional<QueryJob> job;
  {
    std::lock_guard lock(mu_);
    job = std::exchange(waiting_, std::nullopt);
    taker_queued_ = false;
  }
  if (job) run_query_job(std::move(*job));
}

void SearchEngine::submit_query(const QueryRequest& req) {
  Impl& e = *impl_;
  e.latest_query->submit(make_query_job(e, req), *e.query_generation, *e.query_pool);
}

void SearchEngine::cancel_query(std::uint64_t query_id) {
  std::uint64_t expected = query_id;
  impl_->query_generation->compare_exchange_strong(expected, query_id + 1);
}

}  // namespace kv::ffi
