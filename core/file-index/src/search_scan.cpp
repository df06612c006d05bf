// The scan of the mapped base index: chunks of entries (or of the pinyin
// list) read in parallel, each keeping a bounded list of its best candidates.
// The scans of one chunk are in search_scan_ordinary.cpp and
// search_scan_cjk.cpp; what they share is in search_scan_internal.h.

#include "search_scan_internal.h"

namespace kv::file_index {

namespace search_internal {

std::shared_ptr<const StartsKeys> make_starts_keys(const Prepared& p) { return std::make_shared<const StartsKeys>(p); }

void scan_chunks(const Ctx& c, const std::pair<std::uint32_t, std::uint32_t>* chunks, ChunkOut& out,
                 std::size_t count) {
  Scratch scratch(c);
  // Each chunk keeps its own bounded list, as if scanned alone; the lists
  // are merged into the call's output, which keeps the best the merged list
  // can take. Chunk lists reach the floor together once they hold a chunk's
  // worth of keys, so that many small chunks (of small folders) do not each
  // take its lock.
  ChunkOut one;
  one.heap.reserve(kChunkHeap);
  std::vector<ScanCandidate> unpublished;
  for (std::size_t i = 0; i < count; ++i) {
    if (c.current_generation.load(std::memory_order_acquire) != c.generation) continue;
    one.heap.clear();
    one.count = 0;
    if (c.p.needle_has_cjk)
      scan_cjk(c, chunks[i].first, chunks[i].second, one, scratch);
    else
      scan_ordinary(c, chunks[i].first, chunks[i].second, one, scratch);
    out.count += one.count;
    for (const ScanCandidate& cand : one.heap) push_top_k(out.heap, cand, c.candidates);
    unpublished.insert(unpublished.end(), one.heap.begin(), one.heap.end());
    if (unpublished.size() >= kChunkHeap) {
      c.floor->publish(unpublished);
      unpublished.clear();
    }
  }
  c.floor->publish(unpublished);
}

void cut_chunks(std::uint32_t begin, std::uint32_t end, std::uint32_t size,
                std::vector<std::pair<std::uint32_t, std::uint32_t>>& out) {
  for (std::uint64_t s = begin; s < end; s += size)
    out.emplace_back(static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(std::min<std::uint64_t>(end, s + size)));
}

}  // namespace search_internal

bool candidate_better(const ScanCandidate& a, const ScanCandidate& b) {
  if (a.key != b.key) return a.key > b.key;
  return a.entry < b.entry;
}

void push_top_k(std::vector<ScanCandidate>& heap, const ScanCandidate& candidate, std::size_t capacity) {
  if (capacity == 0) return;
  if (heap.size() < capacity) {
    heap.push_back(candidate);
    std::push_heap(heap.begin(), heap.end(), candidate_better);
  } else if (candidate_better(candidate, heap.front())) {
    std::pop_heap(heap.begin(), heap.end(), candidate_better);
    heap.back() = candidate;
    std::push_heap(heap.begin(), heap.end(), candidate_better);
  }
}

}  // namespace kv::file_index
