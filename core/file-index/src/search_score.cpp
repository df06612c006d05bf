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
  std::string disk = ix.has_raw_names() ? reconstruct_disk_path(ix, c.entry) : std::string();
  if (disk == path) disk.clear();
  // Names that are not UTF-8 may share their shown path: the hit is known by its on-disk one.
  const std::uint64_t hash = disk.empty() ? name_hash(path, ix.header().lowercase_hashes()) : disk_path_hash(disk);
  const double weight = field_weight(name);
  std::vector<MatchRange> hl;
  if (!p.needle.empty() && !c.via_pinyin) hl = name_highlights(name);
  RankedFileHit h = make(std::move(path), std::move(name), std::string(ix.extension(c.entry)), hash,
                         ix.mtime(c.entry), flags, c.raw_score, weight, std::move(hl));
  h.disk_path = std::move(disk);
  return h;
}

double Finalizer::field_weight(std::string_view name) const {
  if (p.needle_lower.empty()) return 1.0;
  const std::string lower = kv::text::to_lower(name);
  if (lower == p.needle_lower) return 1.5;
  if (lower.starts_with(p.needle_lower)) return 1.2;
  return 1.0;
}

namespace {

// Whether a folder named `name` (as on disk) is one "in:" selects: its
// lower-cased composed name holds the word, with its accents stripped for
// a word without any (`blind`), or for an ASCII word also its pinyin
// record. As the scan selects the folders of the base.
bool folder_name_holds(std::string_view name, std::string_view word, bool blind) {
  std::string buf;
  const std::string_view composed_name = composed(name, buf);
  if (is_ascii(composed_name)) return is_ascii(word) && contains_ascii_folded(composed_name, word);
  if ((blind ? accent_blind_lower(composed_name) : kv::text::to_lower(composed_name)).find(word) != std::string::npos)
    return true;
  if (!is_ascii(word)) return false;
  const auto pinyin = kv::matcher::PinyinIndex::build(composed_name, false);
  return pinyin.has_cjk && record_spells(pinyin_record(pinyin), word);
}

}  // namespace

std::vector<std::string> root_names(const MmapIndex& ix, const Columns& cols) {
  std::vector<std::string> roots;
  if (cols.facts != nullptr && cols.facts->roots_known()) {
    for (const std::uint32_t e : cols.facts->root_entries()) roots.emplace_back(cols.name(e));
    return roots;
  }
  for (std::uint32_t d = 0; d < ix.dir_count(); ++d)
    if (const auto range = ix.dir_range(d); range && cols.parent(range->first) == kNoEntry)
      roots.emplace_back(cols.name(range->first));
  return roots;
}

bool Finalizer::in_folder(const OverlayEntry& oe, const std::vector<std::string>& roots) const {
  const std::string_view word = *p.q.in_folder;
  const std::string_view path = oe.path;
  // The folders above the entry, and the entry itself when it is a folder,
  // named as the index names them: a root by its whole path, every other
  // folder by its own name.
  std::size_t at = 0;
  const std::string* root = nullptr;
  for (const std::string& r : roots)
    if (path.starts_with(r) && (path.size() == r.size() || r.ends_with('/') || path[r.size()] == '/') &&
        (root == nullptr || r.size() > root->size()))
      root = &r;
  if (root != nullptr) {
    if (folder_name_holds(*root, word, p.in_folder_blind)) return true;
    at = root->size();
  }
  while (at < path.size()) {
    if (path[at] == '/') {
      ++at;
      continue;
    }
    const std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) return oe.is_dir() && folder_name_holds(path.substr(at), word, p.in_folder_blind);
    if (folder_name_holds(path.substr(at, slash - at), word, p.in_folder_blind)) return true;
    at = slash + 1;
  }
  return false;
}

// The overlay's entries meet the rules the scan applies to the base's, so
// that a file is found alike before and after the index is rebuilt.
std::optional<RankedFileHit> Finalizer::overlay(const OverlayEntry& oe, const std::vector<std::string>& roots) {
  const bool dir = (oe.flags & kFlagDir) != 0;
  if ((p.q.dirs_only && !dir) || (p.q.files_only && dir)) return std::nullopt;
  if (!p.q.extensions.empty() &&
      std::find(p.q.extensions.begin(), p.q.extensions.end(), oe.ext) == p.q.extensions.end())
    return std::nullopt;
  if (p.q.in_folder && !in_folder(oe, roots)) return std::nullopt;

  // The mask test; a name that may fold is tested with the letters its
  // folding makes too.
  const std::uint64_t want = p.needle_has_cjk ? p.ascii_mask : p.needle_mask;
  const bool ascii_name = is_ascii(oe.name);
  if (ascii_name && (oe.char_mask & want) != want) return std::nullopt;
  std::string composed_buf, folded_buf;
  const std::string_view name = composed(oe.name, composed_buf);
  const bool folded = !ascii_name && fold_to_ascii(name, folded_buf);
  if ((oe.char_mask & want) != want &&
      (!folded || ((oe.char_mask | name_char_mask(folded_buf, nullptr)) & want) != want))
    return std::nullopt;

  std::uint32_t raw = kNoNeedleScore;
  bool via_pinyin = false;
  if (!p.needle.empty()) {
    std::optional<std::uint32_t> best;
    if (p.needle_has_cjk) {
      // Only names with spellings hold ideographs; they must hold every piece.
      if (!oe.pinyin) return std::nullopt;
      for (const std::string& piece : p.pieces)
        if (name.find(piece) == std::string::npos) return std::nullopt;
      best = matcher.score_utf8(p.pattern, name, nullptr);
    } else {
      const std::string_view seen = folded ? std::string_view(folded_buf) : name;
      if (!p.needle_is_ascii || is_ascii_subsequence(seen, p.needle_lower))
        best = matcher.score_utf8(p.pattern, name, nullptr);
      if (oe.pinyin && p.needle_is_ascii) {
        // The initials, then the rest of the record: the full spelling and
        // the alternative spellings, as one text.
        const kv::matcher::PinyinIndex& py = *oe.pinyin;
        const std::string_view initials = py.initials;
        std::string alt_rest;
        if (py.alt_initials && py.alt_full)
          alt_rest = py.full + kPinyinAltSeparator + *py.alt_initials + '\0' + *py.alt_full;
        const std::string_view rest = alt_rest.empty() ? std::string_view(py.full) : std::string_view(alt_rest);
        if (is_ascii_subsequence(initials, p.needle_lower)) {
          if (auto s = matcher.score_utf8(p.pattern, initials, nullptr); s && (!best || *s > *best)) {
            best = s;
            via_pinyin = true;
          }
        }
        if (!rest.empty() && !(p.short_needle && best) &&
            (p.short_needle ? rest.find(p.needle_lower) != std::string_view::npos
                            : is_ascii_subsequence(rest, p.needle_lower))) {
          if (auto s = matcher.score_utf8(p.pattern, rest, nullptr); s && (!best || *s > *best)) {
            best = s;
            via_pinyin = true;
          }
        }
      }
    }
    if (!best) return std::nullopt;
    raw = *best;
  }
  if (p.needs_path_filter && !match_candidate(oe.path, p.other_terms, p.q.excluded_terms)) return std::nullopt;
  std::vector<MatchRange> hl;
  if (!p.needle.empty() && !via_pinyin) hl = name_highlights(name);
  const double weight = field_weight(name);
  const std::uint64_t hash = oe.disk_path.empty() ? oe.path_hash : disk_path_hash(oe.disk_path);
  RankedFileHit h = make(oe.path, std::string(name), oe.ext, hash, oe.mtime, oe.flags, raw, weight, std::move(hl));
  h.disk_path = oe.disk_path;
  return h;
}

SearchHit to_hit(RankedFileHit&& r, std::string_view home, bool debug) {
  SearchHit h;
  h.id = file_hit_id(r.path_hash);
  h.kind = r.is_dir ? HitKind::Directory : HitKind::File;
  h.subtitle = tilde_path(r.path, home);
  // On Linux a folder named like an application bundle is still a folder.
  h.icon_key = IconKey::file_path(r.path, r.is_dir ? std::string("public.folder") : r.ext);
  h.title = std::move(r.name);
  h.title_highlights = std::move(r.title_highlights);
  h.primary_target = std::move(r.path);
  h.original_path = kv::fs::escaped_path_bytes(r.disk_path);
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
