// The candidate scan of an ordinary needle: the entries whose masks, letter
// pairs and words may hold it, a block of 32 at a time. Only the ordinary
// scan includes it; its loops are inlined into that scan.
#pragma once

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search_scan_internal.h"

namespace kv::file_index::search_internal {

// Whether `raw` is all ASCII and does not hold `word` (lower-cased ASCII, at
// least one byte), ignoring case. `readable`: bytes from raw.data() that may
// be read (the vector steps read up to 64).
static inline bool ascii_name_lacks(std::string_view raw, std::size_t readable, std::string_view word) {
#if defined(__SSE2__)
  if (raw.size() <= 64 && readable >= 64) {
    const std::size_t chunks = (raw.size() + 15) / 16;
    const std::uint64_t inside = raw.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << raw.size()) - 1;
    const __m128i a = _mm_set1_epi8('A'), z = _mm_set1_epi8(25), bit = _mm_set1_epi8(0x20);
    const __m128i first = _mm_set1_epi8(word.front()), last = _mm_set1_epi8(word.back());
    std::uint64_t high = 0, at_first = 0, at_last = 0;
    for (std::size_t k = 0; k < chunks; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw.data() + 16 * k));
      const __m128i t = _mm_sub_epi8(v, a);
      const __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(t, z), t);  // 'A' <= v <= 'Z'
      const __m128i folded = _mm_or_si128(v, _mm_and_si128(upper, bit));
      high |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(v))) << (16 * k);
      at_first |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, first))))
                  << (16 * k);
      at_last |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, last))))
                 << (16 * k);
    }
    if (high & inside) return false;
    if (word.size() > raw.size()) return true;
    // Starts where the first byte matches and the last one sits where it must.
    std::uint64_t starts = at_first & (at_last >> (word.size() - 1));
    starts &= raw.size() - word.size() + 1 == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (raw.size() - word.size() + 1)) - 1;
    for (; starts != 0; starts &= starts - 1) {
      const std::size_t i = static_cast<std::size_t>(__builtin_ctzll(starts));
      std::size_t j = 1;
      while (j + 1 < word.size() && ascii_fold(raw[i + j]) == word[j]) ++j;
      if (j + 1 >= word.size()) return false;
    }
    return true;
  }
#endif
  (void)readable;
  return is_ascii(raw) && !contains_ascii_folded(raw, word);
}

#if defined(__SSE2__)
// For four entries' 64-bit words at p: all ones in a 32-bit lane where the
// word holds every bit of `want`. Only the halves that `want` has bits in
// (Halves: 1 low, 2 high) are read.
template <int Halves>
static inline __m128i holds4(const char* p, __m128i want_lo, __m128i want_hi) {
  if constexpr (Halves == 0) {
    return _mm_set1_epi32(-1);
  } else {
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    __m128i r = _mm_set1_epi32(-1);
    if constexpr ((Halves & 1) != 0) {
      const __m128i lo = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      r = _mm_cmpeq_epi32(_mm_and_si128(lo, want_lo), want_lo);
    }
    if constexpr ((Halves & 2) != 0) {
      const __m128i hi = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
      r = _mm_and_si128(r, _mm_cmpeq_epi32(_mm_and_si128(hi, want_hi), want_hi));
    }
    return r;
  }
}

struct BlockWants {
  __m128i mask_lo, mask_hi;
};

// Pass bits of the 32 entries whose masks (at m) hold the needle's, without
// a branch per entry.
template <int MaskHalves>
static inline std::uint32_t block_pass(const char* m, const BlockWants& w) {
  __m128i four[8];
  for (int k = 0; k < 8; ++k) four[k] = holds4<MaskHalves>(m + 32 * k, w.mask_lo, w.mask_hi);
  const __m128i low16 = _mm_packs_epi16(_mm_packs_epi32(four[0], four[1]), _mm_packs_epi32(four[2], four[3]));
  const __m128i high16 = _mm_packs_epi16(_mm_packs_epi32(four[4], four[5]), _mm_packs_epi32(four[6], four[7]));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(low16)) |
         (static_cast<std::uint32_t>(_mm_movemask_epi8(high16)) << 16);
}

using BlockPassFn = std::uint32_t (*)(const char*, const BlockWants&);

static inline int halves_of(std::uint64_t bits) { return ((bits & 0xFFFFFFFFu) != 0 ? 1 : 0) | ((bits >> 32) != 0 ? 2 : 0); }

static inline BlockPassFn block_pass_for(std::uint64_t want) {
  switch (halves_of(want)) {
    case 0: return &block_pass<0>;
    case 1: return &block_pass<1>;
    case 2: return &block_pass<2>;
    default: return &block_pass<3>;
  }
}
#endif

// Calls visit(e), in ascending order, for the entries of [begin, end) whose
// masks hold the needle's and that are not removed: taken 32 at a time in a
// tight loop over the mask column, and with the letter pairs only in blocks
// that hold every row the needle needs. take_block(from, to, pass) may take
// entries of a block whole: it returns those it counted, and clears from pass
// those that need no visit; visit(e, counted) is told which it counted.
template <class F, class B>
static inline void for_each_candidate(const Ctx& c, std::uint32_t begin, std::uint32_t end, F&& visit, B&& take_block) {
  const std::uint64_t want = c.p.needle_mask;
  // Read once here: the visits' calls would have them read again per block.
  const char* const masks = c.cols.masks;
  const char* const name_offsets = c.cols.name_offsets;
  const char* const names = c.cols.names.data();
  const std::size_t names_size = c.cols.names.size();
  const RemovedBits* const removed = c.removed;
  const std::uint64_t split_mask = c.p.split_mask;
  std::size_t split_cursor = 0;
  // Entries of one block that pass, with their names asked for ahead: the
  // names are read one block later, by when they have arrived.
  struct Pending {
    std::uint32_t from = 0;
    std::uint32_t pass = 0;
    std::uint32_t outside = 0;  // outside the split term's folders: only the name can hold it
    std::uint32_t counted = 0;  // counted by take_block
  } pending;
  const std::string_view split_term = c.p.split_term;
  auto run_pending = [&] {
    for (std::uint32_t bits = pending.pass; bits != 0; bits &= bits - 1) {
      const int b = __builtin_ctz(bits);
      const std::uint32_t e = pending.from + static_cast<std::uint32_t>(b);
      if ((pending.outside >> b) & 1) {
        // A plain ASCII name (no spellings) without the word cannot pass the
        // path filter; any other name is left to it.
        const std::string_view raw = c.cols.raw_name(e);
        if (ascii_name_lacks(raw, c.cols.readable(raw.data()), split_term) && !(c.cols.flag(e) & kFlagPinyin)) continue;
      }
      visit(e, ((pending.counted >> b) & 1) != 0);
    }
    pending.pass = 0;
  };
  // With the slices of the entries' words, a block's entries are tested a
  // bit at a time, for the bits the needle needs; then by their masks.
  const std::uint32_t* const slices = c.slices;
  std::array<std::uint32_t, kEntryWords * 64> slice_rows;
  std::size_t slice_count = 0;
  if (slices != nullptr) {
    const std::pair<EntryWord, std::uint64_t> asked[] = {
        {EntryWord::kTwice, c.twice_need}, {EntryWord::kOrders, c.order_need}, {EntryWord::kRepeats, c.p.repeat_need}};
    for (const auto& [w, bits] : asked)
      for (std::uint64_t b = bits; b != 0; b &= b - 1)
        slice_rows[slice_count++] =
            static_cast<std::uint32_t>(slice_at(0, w, static_cast<unsigned>(__builtin_ctzll(b))));
  }
#if defined(__SSE2__)
  const BlockPassFn full_block = block_pass_for(want);
  const BlockWants wants{_mm_set1_epi32(static_cast<int>(want & 0xFFFFFFFFu)), _mm_set1_epi32(static_cast<int>(want >> 32))};
#endif
  // Names that may fold (Columns::may_fold) can hold the needle where their
  // masks, letter pairs and words do not show it: those whose masks with the
  // letters their folding makes hold the needle's pass those tests, and the
  // visit asks the matcher's folding of them.
  const std::vector<std::uint32_t>* const folding = c.cols.facts != nullptr ? &c.cols.facts->folding_names() : nullptr;
  const std::uint64_t* const folding_masks = folding != nullptr ? c.cols.facts->folding_masks().data() : nullptr;
  std::size_t folding_cursor =
      folding != nullptr ? std::lower_bound(folding->begin(), folding->end(), begin) - folding->begin() : 0;
  auto may_hold = [&](std::size_t k) { return (folding_masks[k] & want) == want; };
  auto folding_bits = [&](std::uint32_t from, std::uint32_t to) {
    std::uint32_t bits = 0;
    if (folding == nullptr) {
      for (std::uint32_t e = from; e < to; ++e)
        bits |= static_cast<std::uint32_t>((Columns::at<std::uint64_t>(masks, e) >> 31) & 1) << (e - from);
      return bits;
    }
    while (folding_cursor < folding->size() && (*folding)[folding_cursor] < from) ++folding_cursor;
    for (std::size_t k = folding_cursor; k < folding->size() && (*folding)[k] < to; ++k)
      if (may_hold(k)) bits |= std::uint32_t{1} << ((*folding)[k] - from);
    return bits;
  };
  auto block = [&](std::uint32_t from, std::uint32_t to) {
    const std::uint32_t whole = to - from == kPairBlockEntries ? ~std::uint32_t{0} : (std::uint32_t{1} << (to - from)) - 1;
    std::uint32_t pass = whole;
    if (slice_count != 0) {
      // [from, to) lies in one block.
      const std::uint32_t* const at = slices + slice_at(from / kPairBlockEntries, EntryWord{}, 0);
      std::uint32_t held = ~std::uint32_t{0};
      for (std::size_t k = 0; k < slice_count && held != 0; ++k) held &= at[slice_rows[k]];
      pass &= held >> (from % kPairBlockEntries);
    }
    if (pass != 0 && want != 0) {
#if defined(__SSE2__)
      // A whole block in vector steps; a block cut short by its range entry by entry.
      if (to - from == kPairBlockEntries) {
        pass &= full_block(masks + std::uint64_t{from} * 8, wants);
      } else
#endif
      {
        for (std::uint32_t e = from; e < to; ++e)
          if ((Columns::at<std::uint64_t>(masks, e) & want) != want) pass &= ~(std::uint32_t{1} << (e - from));
      }
    }
    if (pass != whole) pass |= whole & folding_bits(from, to);
    if (pass != 0 && removed != nullptr) pass &= ~removed->bits32(from, to);
    std::uint32_t outside = 0;
    if (pass != 0 && split_mask != 0) {
      // Outside the split term's folders the name must hold its letters; a
      // name with other characters may still lower-case into them.
      for (std::uint32_t bits = pass; bits != 0; bits &= bits - 1) {
        const std::uint32_t e = from + static_cast<std::uint32_t>(__builtin_ctz(bits));
        const std::uint64_t m = Columns::at<std::uint64_t>(masks, e);
        if (m & (std::uint64_t{1} << 31)) continue;
        if (in_ranges(c.split_ranges, split_cursor, e)) continue;
        if ((m & split_mask) == split_mask)
          outside |= std::uint32_t{1} << (e - from);  // its name is read when visited
        else
          pass &= ~(std::uint32_t{1} << (e - from));
      }
    }
    const std::uint32_t counted = pass != 0 ? take_block(from, to, pass) : 0;
    if (pass == 0) return;
    for (std::uint32_t bits = pass; bits != 0; bits &= bits - 1) {
      const std::uint32_t e = from + static_cast<std::uint32_t>(__builtin_ctz(bits));
      const std::uint32_t at = Columns::at<std::uint32_t>(name_offsets, e);
      if (at < names_size) __builtin_prefetch(names + at);
    }
    run_pending();
    pending = {from, pass, outside, counted};
  };
  // The pairs come with the facts, which list the names that may fold.
  const bool use_pairs = c.pairs != nullptr && folding != nullptr && !c.p.pair_rows.empty() &&
                         c.pairs->group_count() * std::uint64_t{kPairGroupEntries} >= end;
  const bool use_ext = !c.ext_blocks.empty();
  if (!use_pairs && !use_ext) {
    // Cut at block boundaries, so that each block lies in one pair block.
    for (std::uint64_t from = begin, next; from < end; from = next) {
      next = (from / kPairBlockEntries + 1) * kPairBlockEntries;
      block(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(std::min<std::uint64_t>(end, next)));
    }
  } else {
    // With a split term, a block outside its folders is only worth reading
    // when a name in it can hold the term: its letter pairs, or a name with
    // other characters.
    const bool split = use_pairs && c.p.split_mask != 0;
    std::size_t range_cursor = 0;
    // Names not stored composed (known only with the facts): their blocks
    // are tested by mask bits alone.
    const std::vector<std::uint32_t>* decomposed = c.cols.facts != nullptr ? &c.cols.facts->decomposed_names() : nullptr;
    std::size_t decomposed_cursor =
        decomposed != nullptr ? std::lower_bound(decomposed->begin(), decomposed->end(), begin) - decomposed->begin() : 0;
    auto split_blocks = [&](std::uint32_t g) {
      const std::uint64_t gs = std::uint64_t{g} * kPairGroupEntries, ge = gs + kPairGroupEntries;
      std::uint64_t loose = 0;  // blocks holding a name not stored composed
      if (decomposed == nullptr) {
        loose = ~std::uint64_t{0};
      } else {
        while (decomposed_cursor < decomposed->size() && (*decomposed)[decomposed_cursor] < gs) ++decomposed_cursor;
        for (std::size_t k = decomposed_cursor; k < decomposed->size() && (*decomposed)[k] < ge; ++k)
          loose |= std::uint64_t{1} << (((*decomposed)[k] - gs) / kPairBlockEntries);
      }
      std::uint64_t bits = c.pairs->blocks_with(g, c.p.split_rows) | c.pairs->group(g)[mask_row(31)];
      if (loose != 0) bits |= loose & c.pairs->blocks_with(g, c.p.split_mask_rows);
      const Ranges& r = c.split_ranges;
      skip_ranges_before(r, range_cursor, gs);
      for (std::size_t k = range_cursor; k < r.size() && r[k].first < ge && bits != ~std::uint64_t{0}; ++k) {
        const std::uint64_t first = (std::max<std::uint64_t>(r[k].first, gs) - gs) / kPairBlockEntries;
        const std::uint64_t last = (std::min<std::uint64_t>(r[k].second, ge) - gs - 1) / kPairBlockEntries;
        const std::uint64_t upto = last == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (last + 1)) - 1;
        bits |= upto & ~((std::uint64_t{1} << first) - 1);
      }
      return bits;
    };
    // The blocks of the group holding a name that may fold.
    std::size_t folding_block_cursor = folding_cursor;
    auto folding_blocks = [&](std::uint32_t g) {
      const std::uint64_t gs = std::uint64_t{g} * kPairGroupEntries, ge = gs + kPairGroupEntries;
      std::uint64_t bits = 0;
      while (folding_block_cursor < folding->size() && (*folding)[folding_block_cursor] < gs) ++folding_block_cursor;
      for (std::size_t k = folding_block_cursor; k < folding->size() && (*folding)[k] < ge; ++k)
        if (may_hold(k)) bits |= std::uint64_t{1} << (((*folding)[k] - gs) / kPairBlockEntries);
      return bits;
    };
    // With an extension filter, only the blocks holding a wanted extension.
    std::vector<std::pair<const std::uint32_t*, const std::uint32_t*>> ext_lists = c.ext_blocks;
    for (auto& [at, list_end] : ext_lists) at = std::lower_bound(at, list_end, begin / kPairBlockEntries);
    auto ext_bits = [&](std::uint32_t g) {
      const std::uint64_t first = std::uint64_t{g} * kPairBlocksPerGroup, stop = first + kPairBlocksPerGroup;
      std::uint64_t bits = 0;
      for (auto& [at, list_end] : ext_lists) {
        while (at != list_end && *at < first) ++at;
        for (const std::uint32_t* b = at; b != list_end && *b < stop; ++b) bits |= std::uint64_t{1} << (*b - first);
      }
      return bits;
    };
    for (std::uint32_t g = begin / kPairGroupEntries; g * std::uint64_t{kPairGroupEntries} < end; ++g) {
      // Only the group's blocks that [begin, end) reaches: a small folder's
      // entries lie in a block or two of it.
      const std::uint64_t gs = std::uint64_t{g} * kPairGroupEntries;
      const std::uint64_t lo = begin > gs ? (begin - gs) / kPairBlockEntries : 0;
      const std::uint64_t hi = (std::min<std::uint64_t>(end, gs + kPairGroupEntries) - gs - 1) / kPairBlockEntries;
      std::uint64_t blocks = (hi == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (hi + 1)) - 1) & ~((std::uint64_t{1} << lo) - 1);
      if (use_pairs) {
        const std::uint64_t folded = blocks & folding_blocks(g);
        blocks &= c.pairs->blocks_with(g, c.p.pair_rows);
        blocks |= folded;
        if (blocks != 0 && split) blocks &= split_blocks(g);
      }
      if (blocks != 0 && use_ext) blocks &= ext_bits(g);
      for (; blocks != 0; blocks &= blocks - 1) {
        const std::uint64_t first = gs + std::uint64_t{static_cast<unsigned>(__builtin_ctzll(blocks))} * kPairBlockEntries;
        const auto from = static_cast<std::uint32_t>(std::max<std::uint64_t>(first, begin));
        const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(first + kPairBlockEntries, end));
        block(from, to);
      }
    }
  }
  run_pending();
}

}  // namespace kv::file_index::search_internal
