// Entry ranges of the folders whose names hold a word: the path filter's
// words answered per folder, the split term's folders, and "in:".

#include "search_internal.h"

namespace kv::file_index::search_internal {
namespace {

std::vector<std::pair<std::uint32_t, std::uint32_t>> merge_ranges(std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges) {
  // Folders come in pre-order: nearly always sorted already.
  if (!std::is_sorted(ranges.begin(), ranges.end())) std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

// A folder's mask: from the facts' folder column when there is one (read in
// order, side by side), else from the mask column.
struct FolderMasks {
  FolderMasks(const MmapIndex& ix, const Columns& cols) : cols_(cols) {
    if (cols.facts != nullptr && cols.facts->folder_masks().size() == ix.dir_count()) masks_ = cols.facts->folder_masks().data();
  }
  std::uint64_t operator()(std::uint32_t d, std::uint32_t e) const { return masks_ != nullptr ? masks_[d] : cols_.mask(e); }
  bool column() const { return masks_ != nullptr; }

 private:
  const Columns& cols_;
  const std::uint64_t* masks_ = nullptr;
};

// Folders per slice of a walk over the folder list.
constexpr std::uint32_t kFolderSlice = 8192;

// Calls visit(from, to, out) for the folder positions [from, to) of each
// slice, run on the pool when there is more than one; each slice collects
// into its own list and the lists are joined in folder order.
template <class T, class Visit>
std::vector<T> walk_folder_slices(tbb::task_arena* pool, std::uint32_t dirs, const Visit& visit) {
  const std::uint32_t slices = (dirs + kFolderSlice - 1) / kFolderSlice;
  std::vector<std::vector<T>> parts(slices);
  auto run = [&](std::uint32_t s) {
    const std::uint32_t from = s * kFolderSlice, to = std::min(dirs, from + kFolderSlice);
    visit(from, to, parts[s]);
  };
  if (pool == nullptr) {
    for (std::uint32_t s = 0; s < slices; ++s) run(s);
  } else {
    WorkerPark::for_blocks(*pool, slices, [&](std::size_t s) { run(static_cast<std::uint32_t>(s)); });
  }
  if (parts.size() == 1) return std::move(parts[0]);
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size();
  std::vector<T> out;
  out.reserve(total);
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace

std::optional<FolderWords> folder_words(tbb::task_arena* pool, const MmapIndex& ix, const Columns& cols,
                                       const Prepared& p) {
  const FolderMasks masks(ix, cols);
  if (!masks.column() || !cols.facts->folder_texts_ready() || !p.needs_path_filter) return std::nullopt;
  if (p.terms_lower.size() > 64 || p.q.excluded_terms.size() > 64) return std::nullopt;
  struct Word {
    std::string_view text;
    std::uint64_t want;
    std::uint64_t sign;
    bool spellings;  // an other term: a Chinese name's spellings count too
    bool blind;      // read in the accent-blind name
    Ranges* out;
  };
  FolderWords fw;
  fw.terms.resize(p.terms_lower.size());
  fw.excluded.resize(p.q.excluded_terms.size());
  std::vector<Word> words;
  for (std::size_t i = 0; i < p.terms_lower.size(); ++i)
    words.push_back({p.terms_lower[i], text_mask(p.terms_lower[i]), byte_pair_sign(p.terms_lower[i]),
                     is_ascii(p.terms_lower[i]), p.term_blind[i] != 0, &fw.terms[i]});
  for (std::size_t i = 0; i < p.q.excluded_terms.size(); ++i)
    words.push_back({p.q.excluded_terms[i], text_mask(p.q.excluded_terms[i]), byte_pair_sign(p.q.excluded_terms[i]),
                     false, p.excluded_blind[i] != 0, &fw.excluded[i]});
  for (const Word& w : words)
    if (w.text.find('/') != std::string_view::npos) return std::nullopt;
  fw.deep = cols.facts->deep_ranges();

  // Every word in one pass over the folders: which words each folder's name holds.
  const IndexFacts& facts = *cols.facts;
  const std::uint64_t* const mask_of = facts.folder_masks().data();
  const std::uint64_t* const sign_of = facts.folder_signs();
  struct Hit {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;  // its subtree, read in the walk
    unsigned __int128 words;  // at most 64 terms and 64 excluded words
  };
  // A folder whose mask lacks a letter that every word has (and holds nothing
  // past ASCII) holds none of them: most folders are passed over on that.
  std::uint64_t least = ~std::uint64_t{0};
  for (const Word& w : words) least &= w.want;
  const std::vector<Hit> hits =
      walk_folder_slices<Hit>(pool, ix.dir_count(), [&](std::uint32_t from, std::uint32_t to, std::vector<Hit>& out) {
        const Word* const ws = words.data();
        const std::size_t nw = words.size();
        for (std::uint32_t d = from; d < to; ++d) {
          const std::uint64_t m = mask_of[d];
          if ((m & least) != least && !((m >> 31) & 1)) continue;
          const std::uint64_t sign = sign_of[d];
          unsigned __int128 held = 0;
          for (std::size_t i = 0; i < nw; ++i) {
            const Word& w = ws[i];
            // An ASCII name holding the word holds its letters; a name with other
            // characters is read (a root's spellings need not be in its mask).
            if ((m & w.want) != w.want && !((m >> 31) & 1)) continue;
            if ((sign & w.sign) != w.sign) continue;
            // Only a name with other characters has accents to strip.
            if (facts.folder_text(d, w.blind && ((m >> 31) & 1)).find(w.text) == std::string_view::npos &&
                !(w.spellings && facts.folder_spelled(d).find(w.text) != std::string_view::npos))
              continue;
            held |= static_cast<unsigned __int128>(1) << i;
          }
          if (held != 0) out.push_back({ix.dir_range(d), held});
        }
      });
  for (const Hit& h : hits) {
    if (!h.range) return std::nullopt;
    for (std::size_t i = 0; i < words.size(); ++i)
      if ((h.words >> i) & 1) words[i].out->push_back(*h.range);
  }
  for (Ranges& r : fw.terms) r = merge_ranges(std::move(r));
  for (Ranges& r : fw.excluded) r = merge_ranges(std::move(r));
  return fw;
}

// Entry ranges of the folders whose names put `term` (ASCII, lower-cased,
// without "/") into the path text the path filter searches: the lower-cased
// composed name, the pinyin spellings of a Chinese name, a root's whole path
// and its spellings. Merged.
std::vector<std::pair<std::uint32_t, std::uint32_t>> split_ranges_of(const MmapIndex& ix, const Columns& cols,
                                                                     std::string_view term) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  const std::uint64_t want = text_mask(term);
  const FolderMasks masks(ix, cols);
  std::string buf;
  for (std::uint32_t d = 0; d < ix.dir_count(); ++d) {
    const auto range = ix.dir_range(d);
    if (!range) continue;
    const std::uint32_t e = range->first;
    const std::uint64_t m = masks(d, e);
    const bool other_chars = (m >> 31) & 1;
    const bool root = cols.parent(e) == kNoEntry;
    // A name with other characters may make any letter once its accents
    // are stripped and it is lower-cased: it is read.
    if ((m & want) != want && !root && !other_chars) continue;
    const std::string_view name = cols.name(e);
    bool hit;
    // The mask is of the composed name: a name whose other characters
    // compose into letters (a Kelvin sign) is lower-cased too.
    if (!other_chars && is_ascii(name)) {
      hit = contains_ascii_folded(name, term);
    } else {
      hit = accent_blind_lower(cols.composed_name(e, name, buf)).find(term) != std::string::npos;
      if (!hit && (cols.flag(e) & kFlagPinyin)) hit = record_spells(ix.pinyin_record_of(e), term);
    }
    if (!hit && root) {
      hit = cols.facts != nullptr ? cols.facts->root_pinyin(e).find(term) != std::string_view::npos
                                  : pinyin_text_of(cols.composed_name(e, name, buf)).find(term) != std::string::npos;
    }
    if (hit) ranges.push_back(*range);
  }
  return merge_ranges(std::move(ranges));
}

// Entry ranges of the folders whose names contain `in_folder`, merged.
std::vector<std::pair<std::uint32_t, std::uint32_t>> folder_ranges(tbb::task_arena* pool, const MmapIndex& ix,
                                                                   const Columns& cols, std::string_view in_folder) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  const bool ascii = is_ascii(in_folder);
  // A word without accents reads names with theirs stripped, as the last
  // word of a query does.
  const bool blind = !has_accents(in_folder);
  const std::uint64_t want = ascii ? text_mask(in_folder) : (std::uint64_t{1} << 31);
  std::uint32_t pcur = 0;
  std::string name_buf;
  const FolderMasks masks(ix, cols);
  // The mask a folder's must hold: an ASCII word's letters, unless the
  // name has other characters that stripping and lower-casing may turn
  // into them.
  auto mask_rules_out = [&](std::uint64_t m) { return (m & want) != want && !(ascii && ((m >> 31) & 1)); };
  // Whether the folder whose subtree is `range` holds the word, read from
  // its name (and its spellings); for folders in ascending order.
  auto name_holds = [&](std::uint32_t e) {
    const std::string_view name = cols.composed_name(e, cols.name(e), name_buf);
    bool hit = false;
    if (ascii && is_ascii(name)) {
      hit = contains_ascii_folded(name, in_folder);
    } else {
      hit = (blind ? accent_blind_lower(name) : kv::text::to_lower(name)).find(in_folder) != std::string::npos;
    }
    if (!hit && ascii && (cols.flag(e) & kFlagPinyin)) {
      while (pcur < cols.k && cols.pinyin_entry(pcur) < e) ++pcur;
      if (pcur < cols.k && cols.pinyin_entry(pcur) == e) hit = record_spells(cols.pinyin_record(pcur), in_folder);
    }
    return hit;
  };
  if (masks.column() && cols.facts->folder_texts_ready()) {
    // The lower-cased names kept at open decide a word with other
    // characters, and rule out the ASCII-only folders that cannot hold an
    // ASCII word; the rest (names with other characters) is read below.
    const IndexFacts& facts = *cols.facts;
    const std::uint64_t* const mask_of = facts.folder_masks().data();
    const std::uint64_t* const sign_of = facts.folder_signs();
    const std::uint64_t sign = byte_pair_sign(in_folder);
    // A name with other characters holding an ASCII word holds it once
    // composed, stripped of accents and lower-cased; its pinyin record holds it where its
    // spellings do (the record with its separators read as spaces), unless
    // the word has those bytes. A root's spellings are of its path, not its
    // record: roots are read whatever their texts.
    const bool texts_rule_out = ascii && facts.roots_known() &&
                                in_folder.find_first_of(std::string_view("\0\x1F ", 3)) == std::string_view::npos;
    auto is_root = [&](std::uint32_t e) {
      return std::binary_search(facts.root_entries().begin(), facts.root_entries().end(), e);
    };
    struct Found {
      std::pair<std::uint32_t, std::uint32_t> range;
      bool read;  // its name is read to decide
    };
    auto texts_hold = [&](std::uint32_t d, bool spellings) {
      const bool other_chars = (mask_of[d] >> 31) & 1;
      return (sign_of[d] & sign) == sign &&
             (facts.folder_text(d, blind && other_chars).find(in_folder) != std::string_view::npos ||
                                             (spellings && facts.folder_spelled(d).find(in_folder) != std::string_view::npos));
    };
    // The folders and their subtrees in slices on the pool; only names that
    // need reading are left to the ordered pass below. A folder found by
    // its kept text whose stored name is plain ASCII (no other characters,
    // stored composed, valid) holds the word in its bytes too.
    const std::vector<Found> found =
        walk_folder_slices<Found>(pool, ix.dir_count(), [&](std::uint32_t from, std::uint32_t to, std::vector<Found>& out) {
          for (std::uint32_t d = from; d < to; ++d) {
            const std::uint64_t m = mask_of[d];
            if (mask_rules_out(m)) continue;
            if (ascii && ((m >> 31) & 1)) {
              const bool in_texts = texts_hold(d, true);
              if (const auto range = ix.dir_range(d); range && (in_texts || !texts_rule_out || is_root(range->first)))
                out.push_back({*range, true});
              continue;
            }
            if (!texts_hold(d, false)) continue;
            const auto range = ix.dir_range(d);
            if (!range) continue;
            const std::uint32_t e = range->first;
            out.push_back({*range, ascii && (facts.name_is_decomposed(e) || facts.name_is_bad(e))});
          }
        });
    for (const auto& [range, read] : found)
      if (!read || name_holds(range.first)) ranges.push_back(range);
    return merge_ranges(std::move(ranges));
  }
  for (std::uint32_t d = 0; d < ix.dir_count(); ++d) {
    if (masks.column() && mask_rules_out(masks(d, 0))) continue;  // before the folder list is read
    const auto range = ix.dir_range(d);
    if (!range) continue;
    const std::uint32_t e = range->first;
    if (!masks.column() && mask_rules_out(cols.mask(e))) continue;
    if (name_holds(e)) ranges.push_back(*range);
  }
  return merge_ranges(std::move(ranges));
}

}  // namespace kv::file_index::search_internal
