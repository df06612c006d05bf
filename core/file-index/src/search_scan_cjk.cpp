// The scan of one chunk of the pinyin list for a needle with Chinese
// characters: only names with spellings can hold one.

#include "search_scan_internal.h"

namespace kv::file_index::search_internal {
namespace {

// Whether the pieces (whole UTF-8 characters) occur in this order.
bool pieces_in_order(std::string_view text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = text.find(piece, at);
    if (found == std::string_view::npos) return false;
    at = found + piece.size();
  }
  return true;
}

// Whether the text holds a compatibility ideograph (U+F900 to U+FAFF,
// U+2F800 to U+2FA1F), the only characters that compose into a unified one.
bool has_compat_ideograph(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto b0 = static_cast<unsigned char>(text[i]), b1 = static_cast<unsigned char>(text[i + 1]);
    if (b0 == 0xEF && b1 >= 0xA4 && b1 <= 0xAB) return true;
    if (b0 == 0xF0 && b1 == 0xAF && i + 3 < text.size()) {
      const auto b2 = static_cast<unsigned char>(text[i + 2]);
      if (b2 >= 0xA0 && b2 <= 0xA8) return true;
    }
  }
  return false;
}

}  // namespace

void scan_cjk(const Ctx& c, std::uint32_t begin, std::uint32_t end, ChunkOut& out, Scratch& scratch) {
  const Prepared& p = c.p;
  const Columns& cols = c.cols;
  Matcher& matcher = scratch.matcher;
  const std::uint32_t max_raw = max_atom_score(p.needle_chars);
  Scratch& path_filter = scratch;
  std::size_t range_cursor = 0;
  std::string name_buf, fold_buf;
  // With the facts, their lists of names (not UTF-8, not stored composed,
  // that may fold) are walked beside the pinyin list, which is ascending:
  // no entry costs a search of them.
  const IndexFacts* const facts = cols.facts;
  std::optional<Listed> bad, loose, folding;
  std::uint32_t last = 0;
  auto seek = [&](std::uint32_t e) {
    bad.emplace(listed_from(facts->bad_names(), e));
    loose.emplace(listed_from(facts->decomposed_names(), e));
    folding.emplace(listed_from(facts->folding_names(), e));
  };
  if (facts != nullptr && begin < end) seek(cols.pinyin_entry(begin));
  for (std::uint32_t pos = begin; pos < end; ++pos) {
    const std::uint32_t e = cols.pinyin_entry(pos);
    if (e >= cols.n) continue;
    if (c.removed && c.removed->test(e)) continue;
    if (!in_ranges(c.ranges, range_cursor, e)) continue;
    const std::uint8_t flags = cols.flag(e);
    if (!kind_and_ext_pass(c, e, flags)) continue;
    if (facts != nullptr && e < last) seek(e);  // a list out of order (damaged): the cursors start again
    last = e;
    const std::string_view stored = cols.raw_name(e);
    const std::string_view raw =
        facts == nullptr ? checked_name(stored) : (is_ascii(stored) || !bad->holds(e) ? stored : std::string_view());
    const bool listed_loose = facts != nullptr && loose->holds(e);
    auto stored_decomposed = [&] { return facts != nullptr ? listed_loose : !kv::text::is_nfc(raw); };
    auto composed_name = [&] {
      return facts == nullptr ? cols.composed_name(e, raw, name_buf) : listed_loose ? composed(raw, name_buf) : raw;
    };
    // The ASCII letters of the needle: in the mask, or, in a name that may
    // fold, in the letters its folding makes.
    if (p.ascii_mask != 0 && (cols.mask(e) & p.ascii_mask) != p.ascii_mask &&
        (!(facts == nullptr ? ((cols.mask(e) >> 31) & 1) != 0 : folding->holds(e)) ||
         (folded_mask(cols.mask(e), composed_name(), fold_buf) & p.ascii_mask) != p.ascii_mask))
      continue;
    auto has_pieces = [&](std::string_view text) {
      for (const std::string& piece : p.pieces)
        if (text.find(piece) == std::string_view::npos) return false;
      return true;
    };
    // The pieces are looked for in the raw bytes first (names are nearly
    // always composed already), then in the composed name. Bytes that are
    // not composed may lack a piece that composing makes (a compatibility
    // ideograph becomes the one the needle holds); only those that can are
    // composed.
    if (!has_pieces(raw) && (!stored_decomposed() || (p.pieces_ideographs && !has_compat_ideograph(raw)))) continue;
    const std::string_view name = composed_name();
    if (name.data() != raw.data() && !has_pieces(name)) continue;
    if (p.pieces_decide) {
      if (!pieces_in_order(name, p.pieces)) continue;
      if (p.needs_path_filter && !path_filter.pass(e, name)) continue;
      ++out.count;
      // As for ordered letters: a match that cannot enter the list is not scored.
      const std::uint64_t floor = c.floor->get();
      if (!could_enter(out.heap, scan_key(max_raw, 150, flags, 0), e, floor)) continue;
      const std::uint32_t bonus = key_bonus(p, name);
      if (!could_enter(out.heap, scan_key(max_raw, bonus, flags, name.size()), e, floor)) continue;
      const auto s = score_atoms(matcher, p.pattern, name);
      if (s) push_top_k(out.heap, {scan_key(*s, bonus, flags, name.size()), *s, e, false}, kChunkHeap);
      continue;
    }
    const auto s = score_atoms(matcher, p.pattern, name);
    if (!s) continue;
    if (p.needs_path_filter && !path_filter.pass(e, name)) continue;
    ++out.count;
    push_top_k(out.heap, {scan_key(*s, key_bonus(p, name), flags, name.size()), *s, e, false}, kChunkHeap);
  }
}

}  // namespace kv::file_index::search_internal
