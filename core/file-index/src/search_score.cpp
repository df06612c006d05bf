// Full scoring of the finalists of the scan and of the overlay's entries:
// the matcher's score with highlights, weighted by recency and the user's
// ranking, and the hits as the launcher shows them.

#include "search_internal.h"

namespace kv::file_index {

namespace search_internal {

MatcherConfig file_matcher_config() {
  MatcherConfig c = MatcherConfig::path();
  c.prefer_prefix = false;
  return c;
}

namespace {

double file_meta(std::int64_t now, std::uint32_t mtime, std::uint8_t flags, std::string_view path) {
  double meta = 0.0;
  const std::int64_t age = now - static_cast<std::int64_t>(mtime);
  if (age < kRecencyWindow)
    meta += 25.0 * (1.0 - static_cast<double>(std::max<std::int64_t>(age, 0)) / static_cast<double>(kRecencyWindow));
  if (flags & kFlagHidden) meta -= 35.0;
  if (flags & kFlagBuild) meta -= 45.0;
  const auto d = static_cast<std::int64_t>(std::count(path.begin(), path.end(), '/'));
  if (d > 10) meta -= static_cast<double>(std::min<std::int64_t>(3 * (d - 10), 30));
  return meta;
}

}  // namespace

RankedFileHit Finalizer::make(std::string path, std::string name, std::string ext, std::uint64_t path_hash,
                              std::uint32_t mtime, std::uint8_t flags, std::uint32_t raw, double field_weight,
                              std::vector<MatchRange> highlights) {
  RankedFileHit h;
  h.is_dir = (flags & kFlagDir) != 0;
  h.is_dataless = (flags & kFlagDataless) != 0;
  const double meta = file_meta(now, mtime, flags, path);
  h.breakdown = kv::matcher::compute_score_breakdown_weighted(
      file_hit_id(path_hash), h.is_dir ? HitKind::Directory : HitKind::File, p.query_norm, ranking, now,
      static_cast<double>(raw), field_weight, 1.0, meta);
  h.score = h.breakdown.total;
  h.path = std::move(path);
  h.name = std::move(name);
  h.ext = std::move(ext);
  h.path_hash = path_hash;
  h.title_highlights = std::move(highlights);
  return h;
}

std::vector<MatchRange> Finalizer::name_highlights(std::string_view name) {
  indices.clear();
  if (!matcher.score_utf8(p.pattern, name, &indices)) return {};
  return kv::matcher::pinyin::char_indices_to_utf16_ranges(name, indices);
}

RankedFileHit Finalizer::base(const MmapIndex& ix, const Columns& cols, const ScanCandidate& c) {
  const std::uint8_t flags = cols.flag(c.entry);
  std::string composed_buf;
  std::string name(cols.composed_name(c.entry, cols.name(c.entry), composed_buf));
  std::string path = reconstruct_path(ix, c.entry);
  const std::uint64_t hash = name_hash(path, ix.header().lowercase_hashes());
  double weight = 1.0;
  if (!p.needle_lower.empty()) {
    const std::string lower = kv::text::to_lower(name);
    if (lower == p.needle_lower)
      weight = 1.5;
    else if (lower.starts_with(p.needle_lower))
      weight = 1.2;
  }
  std::vector<MatchRange> hl;
  if (!p.needle.empty() && !c.via_pinyin) hl = name_highlights(name);
  return make(std::move(path), std::move(name), std::string(ix.extension(c.entry)), hash, ix.mtime(c.entry),
              flags, c.raw_score, weight, std::move(hl));
}

// Nothing when the entry fails a filter or does not match.
std::optional<RankedFileHit> Finalizer::overlay(const OverlayEntry& oe) {
  const bool dir = (oe.flags & kFlagDir) != 0;
  if ((p.q.dirs_only && !dir) || (p.q.files_only && dir)) return std::nullopt;
  if (!p.q.extensions.empty() &&
      std::find(p.q.extensions.begin(), p.q.extensions.end(), oe.ext) == p.q.extensions.end())
    return std::nullopt;
  if (p.q.in_folder) {
    const std::size_t slash = oe.path_lower.rfind('/');
    const std::string_view above =
        slash == std::string::npos ? std::string_view() : std::string_view(oe.path_lower).substr(0, slash);
    std::string buf;
    if (composed(above, buf).find(*p.q.in_folder) == std::string_view::npos) return std::nullopt;
  }
  // An ASCII name can only match an ASCII needle with all its letters in
  // order; the matcher is asked only then (its accent folding matters only
  // for names that are not ASCII).
  if (!p.needle.empty() && p.needle_is_ascii && is_ascii(oe.name) && !is_ascii_subsequence(oe.name, p.needle_lower))
    return std::nullopt;
  std::string name = kv::text::nfc(oe.name);
  std::uint32_t raw = kNoNeedleScore;
  std::vector<MatchRange> hl;
  if (!p.needle.empty()) {
    std::optional<std::uint32_t> best;
    indices.clear();
    if (auto s = matcher.score_utf8(p.pattern, name, &indices)) {
      best = s;
      hl = kv::matcher::pinyin::char_indices_to_utf16_ranges(name, indices);
    }
    if (oe.pinyin && p.needle_is_ascii) {
      for (const std::string* text : {&oe.pinyin->initials, &oe.pinyin->full}) {
        if (auto s = matcher.score_utf8(p.pattern, *text, nullptr); s && (!best || *s > *best)) {
          best = s;
          hl.clear();
        }
      }
    }
    if (!best) return std::nullopt;
    raw = *best;
  }
  if (p.needs_path_filter && !match_candidate(oe.path, p.other_terms, p.q.excluded_terms)) return std::nullopt;
  return make(oe.path, std::move(name), oe.ext, oe.path_hash, oe.mtime, oe.flags, raw, 1.0, std::move(hl));
}

SearchHit to_hit(RankedFileHit&& r, std::string_view home, bool debug) {
  SearchHit h;
  h.id = file_hit_id(r.path_hash);
  h.kind = r.is_dir ? HitKind::Directory : HitKind::File;
  h.subtitle = tilde_path(r.path, home);
  if (r.is_dir && r.name.ends_with(".app"))
    h.icon_key = IconKey::app_bundle(r.path);
  else
    h.icon_key = IconKey::file_path(r.path, r.is_dir ? std::string("public.folder") : r.ext);
  h.title = std::move(r.name);
  h.title_highlights = std::move(r.title_highlights);
  h.primary_target = std::move(r.path);
  h.is_running = false;
  h.is_dataless_icloud = r.is_dataless;
  if (debug) h.debug_score = r.breakdown;
  return h;
}

}  // namespace search_internal

bool hit_better(const RankedFileHit& a, const RankedFileHit& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.path_hash < b.path_hash;
}

void push_top_hits(std::vector<RankedFileHit>& heap, RankedFileHit record, std::size_t capacity) {
  if (capacity == 0) return;
  if (heap.size() < capacity) {
    heap.push_back(std::move(record));
    std::push_heap(heap.begin(), heap.end(), hit_better);
  } else if (hit_better(record, heap.front())) {
    std::pop_heap(heap.begin(), heap.end(), hit_better);
    heap.back() = std::move(record);
    std::push_heap(heap.begin(), heap.end(), hit_better);
  }
}

std::string file_hit_id(std::uint64_t path_hash) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "file:";
  for (int shift = 60; shift >= 0; shift -= 4) id += kHex[(path_hash >> shift) & 0xF];
  return id;
}

}  // namespace kv::file_index
