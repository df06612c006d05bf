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

}  // namespace

void scan_cjk(const Ctx& c, std::uint32_t begin, std::uint32_t end, ChunkOut& out, Scratch& scratch) {
  const Prepared& p = c.p;
  const Columns& cols = c.cols;
  Matcher& matcher = scratch.matcher;
  const std::uint32_t max_raw = max_atom_score(p.needle_chars);
  Scratch& path_filter = scratch;
  std::size_t range_cursor = 0;
  std::string name_buf, fold_buf;
  auto stored_decomposed = [&](std::uint32_t e, std::string_view raw) {
    return cols.facts != nullptr ? cols.facts->name_is_decomposed(e) : !kv::text::is_nfc(raw);
  };
  for (std::uint32_t pos = begin; pos < end; ++pos) {
    const std::uint32_t e = cols.pinyin_entry(pos);
    if (e >= cols.n) continue;
    if (c.removed && c.removed->test(e)) continue;
    if (!in_ranges(c.ranges, range_cursor, e)) continue;
    const std::uint8_t flags = cols.flag(e);
    if (!kind_and_ext_pass(c, e, flags)) continue;
    const std::string_view raw = cols.name(e);
    // The ASCII letters of the needle: in the mask, or, in a name that may
    // fold, in the letters its folding makes.
    if (p.ascii_mask != 0 && (cols.mask(e) & p.ascii_mask) != p.ascii_mask &&
        (!cols.may_fold(e) ||
         (folded_mask(cols.mask(e), cols.composed_name(e, raw, name_buf), fold_buf) & p.ascii_mask) != p.ascii_mask))
      continue;
    auto has_pieces = [&](std::string_view text) {
      for (const std::string& piece : p.pieces)
        if (text.find(piece) == std::string_view::npos) return false;
      return true;
    };
    // The pieces are looked for in the raw bytes first (names are nearly
    // always composed already), then in the composed name. Bytes that are
    // not composed may lack a piece that composing makes (a compatibility
    // ideograph becomes the one the needle holds).
    if (!has_pieces(raw) && !stored_decomposed(e, raw)) continue;
    const std::string_view name = cols.composed_name(e, raw, name_buf);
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
