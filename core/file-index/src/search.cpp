// File-name search: the chunked parallel scan of the mapped base index into
// bounded top lists, full scoring of its finalists, and the overlay's entries
// merged in. The parts live in search_prefilter.cpp, search_scan.cpp and
// search_score.cpp (see search_internal.h).

#include "kv/file_index/search.h"

#include "search_internal.h"

namespace kv::file_index {

using namespace search_internal;

namespace {

void add_saturating(std::uint32_t& total, std::uint64_t n) {
  const std::uint64_t sum = static_cast<std::uint64_t>(total) + n;
  total = sum > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(sum);
}

// The overlay's entries, in blocks that each keep their own best `limit`,
// merged into the final list.
void merge_overlay(tbb::task_arena& pool, const std::vector<OverlayEntry>& added, const Prepared& p,
                   const std::vector<std::string>& roots, const RankingState& ranking, std::int64_t now,
                   std::uint32_t limit, std::vector<RankedFileHit>& final_heap, std::uint32_t& total_matched) {
  if (!added.empty()) {
    struct Part {
      std::vector<RankedFileHit> heap;
      std::uint64_t count = 0;
    };
    std::vector<Part> parts((added.size() + kOverlayBlock - 1) / kOverlayBlock);
    auto run = [&](std::size_t i) {
      Finalizer f(p, ranking, now);
      const std::size_t stop = std::min(added.size(), (i + 1) * kOverlayBlock);
      for (std::size_t j = i * kOverlayBlock; j < stop; ++j) {
        auto h = f.overlay(added[j], roots);
        if (!h) continue;
        ++parts[i].count;
        push_top_hits(parts[i].heap, std::move(*h), limit);
      }
    };
    WorkerPark::for_blocks(pool, parts.size(), run);
    for (Part& part : parts) {
      add_saturating(total_matched, part.count);
      for (RankedFileHit& h : part.heap) push_top_hits(final_heap, std::move(h), limit);
    }
  }
}

}  // namespace

FileSearchResult search_files(tbb::task_arena& pool, const IndexSnapshot& snapshot, std::string_view query,
                              std::uint32_t limit, bool include_debug_score, const RankingState& ranking,
                              std::int64_t now, std::string_view home, std::uint64_t generation,
                              const std::atomic<std::uint64_t>& current_generation) {
  FileSearchResult result;
  const std::uint64_t runs_before = WorkerPark::runs();
  const Prepared p = prepare(query);
  if (p.q.terms.empty() && p.q.extensions.empty() && !p.q.in_folder && !p.q.dirs_only) return result;

  std::vector<RankedFileHit> final_heap;
  final_heap.reserve(limit);

  // Base index. The loaded mappings are held until the call returns.
  MmapIndex::Ptr base;
  PairIndex::Ptr pairs;
  std::shared_ptr<const IndexFacts> facts;
  if (snapshot.base) {
    // A file cut short under its mapping is not read at all: the overlay
    // answers alone and the index is rebuilt.
    if (!snapshot.base->file_intact()) {
      snapshot.base->report_damage();
    } else if (auto loaded = snapshot.base->get_or_load()) {
      base = loaded.value();
      facts = snapshot.base->facts();
      if (!p.pair_rows.empty()) pairs = snapshot.base->pairs();
    }
  }
  Columns cols;
  std::vector<std::string> roots;  // for the overlay's "in:"
  if (base && base->entry_count() > 0 && cols.open(*base, facts.get())) {
    if (p.q.in_folder && !snapshot.overlay.entries.empty()) roots = root_names(*base, cols);
    const std::size_t cand_cap = std::max<std::size_t>(4ull * limit, kMinCandidates);
    SharedFloor floor(cand_cap);
    Ctx ctx{p, cols, nullptr, {}, {}, generation, current_generation, &floor, pairs.get(), {}, nullptr, {}};
    ctx.candidates = cand_cap;
    if (pairs) ctx.slices = pairs->slices(cols.n);
    if (pairs && p.needle_is_ascii) use_letter_columns(p, *pairs, cols.n, ctx);
    bool possible = true;
    if (!p.q.extensions.empty()) {
      const auto& dict = base->extension_ids();
      for (const std::string& ext : p.q.extensions) {
        if (!dict) break;
        if (auto it = dict->find(ext); it != dict->end()) ctx.ext_ids.push_back(it->second);
      }
      possible = !ctx.ext_ids.empty();
      if (facts && facts->ext_blocks_ready())
        for (const std::uint16_t id : ctx.ext_ids) ctx.ext_blocks.push_back(facts->ext_blocks(id));
    }
    if (possible) {
      if (p.q.in_folder)
        ctx.ranges = folder_ranges(&pool, *base, cols, *p.q.in_folder);
      else
        ctx.ranges = {{0, cols.n}};
      possible = !ctx.ranges.empty();
    }
    std::optional<FolderWords> words;
    if (possible && p.needs_path_filter) words = folder_words(&pool, *base, cols, p);
    if (words) ctx.words = &*words;
    if (possible && !p.split_term.empty())
      ctx.split_ranges = words ? words->terms[p.split_index] : split_ranges_of(*base, cols, p.split_term);
    // An empty removed set costs nothing per entry; otherwise one bit test
    // against the bitset published with the snapshot (built here only for a
    // snapshot that was not sealed).
    RemovedBits unsealed;
    if (snapshot.removed_bits) {
      ctx.removed = snapshot.removed_bits.get();
    } else if (!snapshot.overlay.removed.isEmpty()) {
      unsealed = RemovedBits::of(snapshot.overlay.removed);
      ctx.removed = &unsealed;
    }

    if (possible) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks;
      if (p.needle_has_cjk) {
        cut_chunks(0, cols.k, kChunkPinyin, chunks);
      } else {
        for (const auto& [b, e] : ctx.ranges) cut_chunks(b, e, kChunkEntries, chunks);
      }
      // Consecutive chunks go together into tasks of about a full chunk's
      // entries, so that many small ranges cost no more wake-ups than one
      // large one; work of one task runs on the calling thread.
      const std::uint64_t unit = p.needle_has_cjk ? kChunkPinyin : kChunkEntries;
      std::vector<std::size_t> task_starts;
      std::uint64_t filled = unit;
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (filled >= unit) {
          task_starts.push_back(i);
          filled = 0;
        }
        filled += chunks[i].second - chunks[i].first;
      }
      task_starts.push_back(chunks.size());
      const std::size_t tasks = task_starts.size() - 1;
      std::vector<ChunkOut> outs(tasks);
      auto run_task = [&](std::size_t t) {
        scan_chunks(ctx, chunks.data() + task_starts[t], outs[t], task_starts[t + 1] - task_starts[t]);
      };
      WorkerPark::for_blocks(pool, tasks, run_task);

      std::vector<ScanCandidate> candidates;
      candidates.reserve(cand_cap);
      for (const ChunkOut& out : outs) {
        add_saturating(result.total_matched, out.count);
        for (const ScanCandidate& c : out.heap) push_top_k(candidates, c, cand_cap);
      }
      // Finalists are scored in parallel, each block with its own matcher.
      std::vector<RankedFileHit> scored(candidates.size());
      auto score_block = [&](std::size_t b) {
        Finalizer f(p, ranking, now);
        const std::size_t stop = std::min(candidates.size(), (b + 1) * kFinalistBlock);
        for (std::size_t i = b * kFinalistBlock; i < stop; ++i) scored[i] = f.base(*base, cols, candidates[i]);
      };
      WorkerPark::for_blocks(pool, (candidates.size() + kFinalistBlock - 1) / kFinalistBlock, score_block);
      for (RankedFileHit& h : scored) push_top_hits(final_heap, std::move(h), limit);
    }
    // Cut short while this search read it: what came from it cannot be trusted.
    if (base->read_faulted() || (pairs && pairs->read_faulted())) {
      snapshot.base->report_damage();
      final_heap.clear();
      result.total_matched = 0;
    }
  }

  merge_overlay(pool, snapshot.overlay.entries, p, roots, ranking, now, limit, final_heap, result.total_matched);

  // The next keystroke's search comes sooner than this, as a rule.
  if (WorkerPark::runs() != runs_before) WorkerPark::shared().hold(pool, std::chrono::milliseconds(300));

  std::sort(final_heap.begin(), final_heap.end(), hit_better);
  result.hits.reserve(final_heap.size());
  for (RankedFileHit& r : final_heap) result.hits.push_back(to_hit(std::move(r), home, include_debug_score));
  return result;
}

}  // namespace kv::file_index
