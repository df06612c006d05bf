// The scan of one chunk of entries for a needle without Chinese
// characters: the candidates the columns leave, read, bounded and scored.

#include "search_candidates.h"

namespace kv::file_index::search_internal {
namespace {

// A name whose stored bytes are not its composed form, or not UTF-8, may
// have a mask without the bit of bytes past ASCII: known from the facts
// (Listed).

// The entries of [from, to) the list holds, as bits from `from`.
std::uint32_t listed_bits(Listed& l, std::uint32_t from, std::uint32_t to) {
  std::uint32_t bits = 0;
  while (l.at < l.v.size() && l.v[l.at] < from) ++l.at;
  for (std::size_t k = l.at; k < l.v.size() && l.v[k] < to; ++k) bits |= std::uint32_t{1} << (l.v[k] - from);
  return bits;
}

// The texts of a name that may hold the needle: the name and its pinyin
// spellings (initials, then the rest), each with whether it passed the
// cheap tests.
struct NameTexts {
  std::string_view name, initials, rest;
  bool name_match = false, initials_match = false, rest_match = false;
};

// One chunk's scan: what the query and the columns tell once for the
// chunk, then the steps a candidate entry takes. visit() is the way in.
struct OrdinaryScan {
  OrdinaryScan(const Ctx& ctx, std::uint32_t chunk_begin, ChunkOut& chunk_out, Scratch& scratch)
      : c(ctx), out(chunk_out), path_filter(scratch), begin(chunk_begin) {
    if (has_needle && cols.facts != nullptr) folding.emplace(listed_from(cols.facts->folding_names(), begin));
    if (columns_decide) {
      decomposed.emplace(listed_from(cols.facts->decomposed_names(), begin));
      bad.emplace(listed_from(cols.facts->bad_names(), begin));
    }
    if (count_blocks || count_all) {
      block_decomposed.emplace(listed_from(cols.facts->decomposed_names(), begin));
      block_bad.emplace(listed_from(cols.facts->bad_names(), begin));
    }
  }

  void run(std::uint32_t end) {
    for_each_candidate(
        c, begin, end, [&](std::uint32_t e, bool counted) __attribute__((always_inline)) { visit(e, counted); },
        [&](std::uint32_t from, std::uint32_t to, std::uint32_t& pass) { return take_block(from, to, pass); });
  }

  const Ctx& c;
  const Prepared& p = c.p;
  const Columns& cols = c.cols;
  ChunkOut& out;
  Scratch& path_filter;
  Matcher& matcher = path_filter.matcher;
  const std::uint32_t begin;
  const bool has_needle = !p.needle.empty();
  const std::uint32_t max_raw = max_atom_score(p.needle_chars);
  std::uint32_t pcur = cols.pinyin_lower_bound(begin);
  std::string name_buf;
  std::string fold_buf;
  // When the ordered letters decide the match, most names are plain ASCII
  // without spellings: one reading of the name tells whether it matches, the
  // key's bonus, and a close bound, so only matches that may enter a list
  // are looked at again. Any other name takes the general way.
  const bool probe_names =
      has_needle && p.needle_is_ascii && p.subsequence_decides && p.bound->usable() && cols.facts != nullptr;
  // The columns alone tell that a plain ASCII name (no spellings, no byte
  // past ASCII) holds the needle: it is counted, and read only when the
  // mask's bound leaves it a chance to enter a list.
  const bool columns_decide = probe_names && c.columns_decide;
  std::optional<Listed> decomposed, bad, folding;
  // Otherwise the columns decide the names whose repeats and orders line
  // the needle's letters up: those are counted a block at a time as below,
  // and the rest are read.
  const bool decide_chain = probe_names && !columns_decide && c.chain && c.slices != nullptr;
  // Where a name's letters earn a position bonus, in the mask's word-start
  // half: from the letter starts when kept, else the mask's own, which are
  // looser. A name begins with the needle only where its first letter
  // earns one, so elsewhere it is not read for that.
  const std::uint32_t* const starts = columns_decide || decide_chain ? c.starts : nullptr;
  const char first = p.needle_lower.empty() ? '\0' : p.needle_lower[0];
  const std::uint64_t first_starts = first >= 'a' && first <= 'z' ? std::uint64_t{1} << (32 + (first - 'a')) : 0;
  // The letter starts, for the names the probe reads.
  const std::uint32_t* const letter_starts = probe_names && !columns_decide ? c.starts : nullptr;
  // The best key of a plain ASCII name: looked up from its letter starts and
  // neighbours word for a short needle; for a longer one, from the letter
  // starts alone, as reading the neighbours letter by letter for every name
  // costs more than it spares. Their bound, with the bonus of a name that
  // begins with the needle wherever it may.
  const StartsKeys* const starts_keys = starts != nullptr || letter_starts != nullptr ? c.starts_keys.get() : nullptr;
  const std::uint32_t* const neighbours = c.neighbours;
  // With nothing else to ask of a name, the names the columns decide are
  // counted a block at a time; only those whose bound from their letter
  // starts lets them into a list are visited.
  const bool count_blocks = (columns_decide || decide_chain) && starts != nullptr && p.bound->tabled() &&
                            !p.needs_path_filter && !p.q.dirs_only && !p.q.files_only && c.ext_ids.empty();
  // With no needle and no other word, every entry of a wanted kind and
  // extension matches: counted a block at a time too, and visited only when
  // its key, from its flags and length, may enter a list.
  const bool count_all = !has_needle && !p.needs_path_filter && cols.facts != nullptr;
  std::optional<Listed> block_decomposed, block_bad;

  [[gnu::always_inline]] std::uint64_t starts_of(std::uint32_t e, std::uint64_t mask) const {
    return starts != nullptr ? std::uint64_t{starts[e]} << 32 : mask;
  }
  [[gnu::always_inline]] bool may_begin(std::uint64_t starts_mask) const { return (starts_mask & first_starts) != 0; }

  [[gnu::always_inline]] std::int32_t best_key_of_starts(std::uint32_t e, std::uint32_t starts_word, std::uint8_t flags,
                                                         std::size_t size) const {
    if (starts_keys)
      return (*starts_keys)(starts_word, neighbours != nullptr ? neighbours[e] : ~std::uint32_t{0}, flags, size);
    const std::uint64_t starts_mask = std::uint64_t{starts_word} << 32;
    return scan_key(p.bound->mask_bound(starts_mask), bonus_for(may_begin(starts_mask), size == p.needle_lower.size()),
                    flags, size);
  }

  // One candidate entry, the cheapest way that decides it: counted with the
  // block, decided by the columns, probed, or the general way.
  [[gnu::always_inline]] void visit(std::uint32_t e, bool counted) {
    const std::uint8_t flags = cols.flag(e);
    if (!counted && !kind_and_ext_pass(c, e, flags)) return;
    const std::string_view raw = cols.raw_name(e);
    if (counted && !has_needle) {
      push_top_k(out.heap, {scan_key(kNoNeedleScore, 100, flags, raw.size()), kNoNeedleScore, e, false}, kChunkHeap);
      return;
    }

    // A name that may fold is left to the matcher's folding (a counted one never does).
    if (folding && !counted && folding->holds(e)) {
      general(e, flags, raw, true);
      return;
    }

    if (take_decided(e, flags, raw, counted)) return;
    if (probe_names && !(flags & kFlagPinyin) && take_probed(e, flags, raw)) return;
    // Without the facts, any name with bytes past ASCII may fold.
    general(e, flags, raw, cols.facts == nullptr && !is_ascii(raw));
  }

  // A plain ASCII name that the columns decided (or counted with its
  // block): taken without reading whether it matches. False: not one.
  [[gnu::always_inline]] bool take_decided(std::uint32_t e, std::uint8_t flags, std::string_view raw, bool counted) {
    // A counted name is one the columns decided.
    if ((columns_decide || counted) && !(flags & kFlagPinyin)) {
      const std::uint64_t mask = cols.mask(e);
      if (counted || (!(mask & (std::uint64_t{1} << 31)) && raw.size() >= p.needle_lower.size() &&
                      !decomposed->holds(e) && !bad->holds(e))) {
        const std::uint64_t starts_mask = starts_of(e, mask);
        const bool prefix =
            may_begin(starts_mask) && equals_ascii_folded(raw.substr(0, p.needle_lower.size()), p.needle_lower);
        take_ascii(e, flags, raw, prefix, [&](const auto& below) {
          if (below(p.bound->mask_bound(starts_mask))) return true;
          const std::optional<std::uint32_t> quick = p.ordered.position_bound(raw, cols.readable(raw.data()));
          return quick && below(*quick);
        }, counted);
        return true;
      }
    }
    return false;
  }

  // A name without spellings read once by the ordered letters' probe.
  // False: the probe leaves it to the general way.
  [[gnu::always_inline]] bool take_probed(std::uint32_t e, std::uint8_t flags, std::string_view raw) {
    if (letter_starts != nullptr) {
      // A name whose best key, from its letter starts, cannot enter a list
      // is only counted: its bytes are asked whether they hold the needle,
      // not for a bound.
      const std::int32_t best = best_key_of_starts(e, letter_starts[e], flags, raw.size());
      if (!could_enter(out.heap, best, e, c.floor->get())) {
        const OrderedLetters::Probe::Kind kind = p.ordered.presence(raw, cols.readable(raw.data()));
        if (kind == OrderedLetters::Probe::kMiss) return true;
        if (kind == OrderedLetters::Probe::kAscii) {
          if (!p.needs_path_filter || path_filter.pass(e, raw)) ++out.count;
          return true;
        }
        general(e, flags, raw, false);
        return true;
      }
    }
    const OrderedLetters::Probe probe = p.ordered.probe(raw, cols.readable(raw.data()));
    if (probe.kind == OrderedLetters::Probe::kMiss) return true;
    if (probe.kind == OrderedLetters::Probe::kAscii) {
      take_ascii(e, flags, raw, probe.prefix, [&](const auto& below) { return below(probe.bound); });
      return true;
    }
    return false;
  }

  // A plain ASCII name (its own searched form) known to hold the needle:
  // counted, and scored only when neither `ruled_out(below)`, its cheaper
  // bounds, nor the matcher's recurrence keeps it out of the list.
  template <class RuledOut>
  [[gnu::always_inline]] void take_ascii(std::uint32_t e, std::uint8_t flags, std::string_view raw, bool prefix,
                                         const RuledOut& ruled_out, bool counted = false) {
    if (!counted) {
      if (p.needs_path_filter && !path_filter.pass(e, raw)) return;
      ++out.count;
    }
    const std::uint64_t floor = c.floor->get();
    const std::uint32_t bonus = bonus_for(prefix, raw.size() == p.needle_lower.size());
    auto below = [&](std::uint32_t raw_bound) {
      return !could_enter(out.heap, scan_key(raw_bound, bonus, flags, raw.size()), e, floor);
    };
    if (ruled_out(below) || below(p.bound->bound(raw))) return;
    if (const auto s = score_atoms(matcher, p.pattern, raw))
      push_top_k(out.heap, {scan_key(*s, bonus, flags, raw.size()), *s, e, false}, kChunkHeap);
  }

  // The entries of a block that the columns decide, counted together
  // (for_each_candidate's take_block): returns those counted, and leaves in
  // `pass` only those still to visit.
  std::uint32_t take_block(std::uint32_t from, std::uint32_t to, std::uint32_t& pass) {
    if (!count_blocks && !count_all) return 0;
    // The least key that may still enter: above a full list's last, and at
    // least the floor's (ties there go by entry, so they are visited).
    std::int64_t least = static_cast<std::int64_t>(c.floor->get() >> 32) - (std::int64_t{1} << 31);
    if (out.heap.size() >= kChunkHeap) least = std::max<std::int64_t>(least, std::int64_t{out.heap.front().key} + 1);
    // Plain ASCII names, as the visit tells them: no byte past ASCII (so no
    // spellings), not listed by the facts, not cut short by damaged offsets.
    // Of those, the ones whose best key reaches it: from their letter
    // starts' bound, with the bonus of a name that begins with the needle
    // wherever it may.
    std::uint32_t decided = ~std::uint32_t{0};
    if (decide_chain) {
      // [from, to) lies in one block.
      const std::uint32_t* const at = c.slices + slice_at(from / kPairBlockEntries, EntryWord{}, 0);
      decided = c.chain->decided([&](EntryWord w, unsigned bit) { return at[slice_at(0, w, bit)]; }) >>
                (from % kPairBlockEntries);
    }
    std::uint32_t plain = 0, reaching = 0;
    for (std::uint32_t bits = pass & decided; bits != 0; bits &= bits - 1) {
      const int b = __builtin_ctz(bits);
      const std::uint32_t e = from + static_cast<std::uint32_t>(b);
      const std::size_t size = cols.raw_name(e).size();
      if (count_all) {
        // A name the facts do not list is searched as stored, so its length is the stored one.
        const std::uint8_t flags = cols.flag(e);
        if (!kind_and_ext_pass(c, e, flags)) {
          pass &= ~(std::uint32_t{1} << b);
          continue;
        }
        plain |= std::uint32_t{1} << b;
        reaching |= static_cast<std::uint32_t>(scan_key(kNoNeedleScore, 100, flags, size) >= least) << b;
        continue;
      }
      if (((cols.mask(e) >> 31) & 1) != 0 || size < p.needle_lower.size()) continue;
      plain |= std::uint32_t{1} << b;
      const std::int32_t best = best_key_of_starts(e, starts[e], cols.flag(e), size);
      reaching |= static_cast<std::uint32_t>(best >= least) << b;
    }
    plain &= ~(listed_bits(*block_decomposed, from, to) | listed_bits(*block_bad, from, to));
    if (plain == 0) return 0;
    out.count += static_cast<std::uint64_t>(__builtin_popcount(plain));
    const std::uint32_t to_visit = (pass & ~plain) | (plain & reaching);
    pass = to_visit;
    return plain & to_visit;
  }

  // Every name the probe leaves: no needle, spellings, other characters,
  // long names. Kept out of line so that the probe's way stays small.
  [[gnu::noinline]] void general(std::uint32_t e, std::uint8_t flags, std::string_view raw, bool folds) {
    if (!has_needle) {
      take_without_needle(e, flags, raw);
      return;
    }
    NameTexts t;
    if (!read_name(e, raw, folds, t)) return;
    read_spellings(e, flags, t);
    if (!t.name_match && !t.initials_match && !t.rest_match) return;
    if (t.name.empty()) t.name = cols.searched_name(e, raw, name_buf);

    // When the ordered letters decide the match (a needle of ASCII letters
    // matched regardless of case) the count needs no score, and a match whose
    // best possible key cannot enter this chunk's list is never scored.
    std::uint32_t bonus = 0;
    if (p.subsequence_decides && !count_and_bound(e, flags, t, bonus)) return;

    bool via_pinyin = false;
    const std::optional<std::uint32_t> best = best_score(t, via_pinyin);
    if (!best) return;  // only possible when the matcher decides
    if (!p.subsequence_decides) {
      if (p.needs_path_filter && !path_filter.pass(e, t.name)) return;
      ++out.count;
      bonus = key_bonus(p, t.name);
    }
    push_top_k(out.heap, {scan_key(*best, bonus, flags, t.name.size()), *best, e, via_pinyin}, kChunkHeap);
  }

  // With no needle every name of a wanted kind matches, with one score.
  void take_without_needle(std::uint32_t e, std::uint8_t flags, std::string_view raw) {
    const std::string_view name = cols.searched_name(e, raw, name_buf);
    if (p.needs_path_filter && !path_filter.pass(e, name)) return;
    ++out.count;
    push_top_k(out.heap, {scan_key(kNoNeedleScore, 100, flags, name.size()), kNoNeedleScore, e, false}, kChunkHeap);
  }

  // The name: with an ASCII needle the ordered letters come first. A name
  // that may fold (composing it, or the matcher's folding of accents and
  // case, makes letters its bytes do not hold) is read composed and folded,
  // and tested against its mask with those letters; any other name is
  // composed, and its raw bytes are tested (a name that is not UTF-8 reads
  // as empty and fails them anyway). False: its mask rules it out.
  bool read_name(std::uint32_t e, std::string_view raw, bool folds, NameTexts& t) {
    std::string_view& name = t.name;
    bool& name_match = t.name_match;
    if (folds) {
      name = cols.searched_name(e, raw, name_buf);
      const bool folded = fold_to_ascii(name, fold_buf);
      if (p.needle_mask != 0) {
        const std::uint64_t m = folded ? cols.mask(e) | name_char_mask(fold_buf, nullptr) : cols.mask(e);
        if ((m & p.needle_mask) != p.needle_mask) return false;
      }
      name_match = !name.empty() &&
                   (!p.needle_is_ascii || is_ascii_subsequence(folded ? std::string_view(fold_buf) : name, p.needle_lower));
    } else if (p.needle_is_ascii) {
      if (p.ordered.test(raw, cols.readable(raw.data()))) {
        name = cols.searched_name(e, raw, name_buf);
        name_match = !name.empty();
      }
    } else {
      name = cols.searched_name(e, raw, name_buf);
      name_match = true;  // decided by the matcher
    }
    return true;
  }

  // The pinyin spellings, for an ASCII needle.
  void read_spellings(std::uint32_t e, std::uint8_t flags, NameTexts& t) {
    if (p.needle_is_ascii && (flags & kFlagPinyin)) {
      while (pcur < cols.k && cols.pinyin_entry(pcur) < e) ++pcur;
      if (pcur < cols.k && cols.pinyin_entry(pcur) == e) {
        const std::string_view record = cols.pinyin_record(pcur);
        const std::size_t nul = record.find('\0');
        t.initials = record.substr(0, nul);
        if (nul != std::string_view::npos) t.rest = record.substr(nul + 1);
        t.initials_match = p.ordered.test(t.initials, cols.readable(t.initials.data()));
        t.rest_match = !t.rest.empty() && (p.short_needle ? t.rest.find(p.needle_lower) != std::string_view::npos
                                                          : p.ordered.test(t.rest, cols.readable(t.rest.data())));
      }
    }
  }

  // A match the ordered letters decide: counted, and its bonus set. False
  // when it fails the path filter, or when its best possible key cannot
  // enter this chunk's list.
  bool count_and_bound(std::uint32_t e, std::uint8_t flags, const NameTexts& t, std::uint32_t& bonus) {
    const std::string_view name = t.name;
    if (p.needs_path_filter && !path_filter.pass(e, name)) return false;
    ++out.count;
    const std::uint64_t floor = c.floor->get();
    // When only the name can match, closer bounds come from the name
    // itself: from its mask first, which costs nothing, then from where its
    // letters lie, then the matcher's own recurrence.
    const bool name_only = !t.initials_match && !t.rest_match && p.bound->usable() && is_ascii(name);
    const std::uint32_t top = name_only ? p.bound->mask_bound(cols.mask(e)) : max_raw;
    if (!could_enter(out.heap, scan_key(top, 150, flags, 0), e, floor)) return false;  // not even the best case
    bonus = key_bonus(p, name);
    auto below = [&](std::uint32_t raw_bound) {
      return !could_enter(out.heap, scan_key(raw_bound, bonus, flags, name.size()), e, floor);
    };
    if (below(top)) return false;
    // A text's closest bound: from where its letters lie when that rules
    // it out already, else the matcher's own recurrence.
    auto text_bound = [&](std::string_view text) -> std::uint32_t {
      if (!is_ascii(text)) return max_raw;
      const std::optional<std::uint32_t> quick = p.ordered.position_bound(text, cols.readable(text));
      return quick && below(*quick) ? *quick : p.bound->bound(text);
    };
    if (name_only) {
      if (below(text_bound(name))) return false;
    } else if (p.bound->usable()) {
      // A spelled name scores the best of the texts that hold the needle.
      std::uint32_t closest = t.name_match ? text_bound(name) : 0;
      if (t.initials_match) closest = std::max(closest, text_bound(t.initials));
      if (t.rest_match) closest = std::max(closest, text_bound(t.rest));
      if (below(closest)) return false;
    }
    return true;
  }

  // The matcher's best score of the texts that passed; `via_pinyin` when a
  // spelling scores it.
  std::optional<std::uint32_t> best_score(const NameTexts& t, bool& via_pinyin) {
    std::optional<std::uint32_t> best;
    if (t.name_match) best = score_atoms(matcher, p.pattern, t.name);
    if (t.initials_match) {
      if (auto s = score_atoms(matcher, p.pattern, t.initials); s && (!best || *s > *best)) {
        best = s;
        via_pinyin = true;
      }
    }
    if (t.rest_match && !(p.short_needle && best)) {
      if (auto s = score_atoms(matcher, p.pattern, t.rest); s && (!best || *s > *best)) {
        best = s;
        via_pinyin = true;
      }
    }
    return best;
  }
};

}  // namespace

void scan_ordinary(const Ctx& c, std::uint32_t begin, std::uint32_t end, ChunkOut& out, Scratch& scratch) {
  OrdinaryScan(c, begin, out, scratch).run(end);
}

}  // namespace kv::file_index::search_internal
