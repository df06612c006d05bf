// The scan's keys: what a match's score, bonus, flags and length make of it,
// whether it could still enter a list, and the table of best keys from a
// name's letter starts. Asked in the scans' inner loops: kept inline.
#pragma once

#include "search_internal.h"

namespace kv::file_index::search_internal {

// The key's bonus of a name that begins with the needle, more when it is the
// needle itself.
constexpr std::uint32_t bonus_for(bool begins, bool whole) { return !begins ? 100 : whole ? 150 : 120; }

static inline std::uint32_t key_bonus(const Prepared& p, std::string_view name) {
  const std::string_view nl = p.needle_lower;
  if (nl.empty()) return 100;
  const bool begins = name.size() >= nl.size() && equals_ascii_folded(name.substr(0, nl.size()), nl) &&
                      (name.size() == nl.size() || (static_cast<unsigned char>(name[nl.size()]) & 0xC0) != 0x80);
  return bonus_for(begins, name.size() == nl.size());
}

// Asked several times of most matches: always inlined.
static inline __attribute__((always_inline)) std::int32_t scan_key(std::uint32_t raw, std::uint32_t bonus, std::uint8_t flags,
                                                          std::size_t name_len) {
  std::int64_t key = static_cast<std::int64_t>(raw) * bonus / 100;
  if (flags & kFlagHidden) key -= 35;
  if (flags & kFlagBuild) key -= 45;
  key -= static_cast<std::int64_t>(std::min<std::size_t>(name_len, 80) / 4);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(key, INT32_MIN, INT32_MAX));
}

// Whether entry e with a key of at most key_bound could still enter its
// chunk's heap and pass the shared floor. Entries arrive in ascending order,
// so an equal key never displaces the one the heap holds.
static inline bool could_enter(const std::vector<ScanCandidate>& heap, std::int32_t key_bound, std::uint32_t e, std::uint64_t floor) {
  return SharedFloor::rank(key_bound, e) >= floor && (heap.size() < kChunkHeap || key_bound > heap.front().key);
}

// The best key a plain ASCII name can have from its letter starts and
// neighbours word, for a needle of at most AsciiScoreBound::kTabled letters a
// to z: looked up by which of the needle's letters may begin a word there,
// which of its letter pairs may stand side by side and which may begin a
// word together; the name's flags and length are taken off as scan_key does.
// Asked of most matches of a short needle, built once per query.
class StartsKeys {
 public:
  explicit StartsKeys(const Prepared& p) : size_(p.needle_lower.size()) {
    constexpr std::uint32_t kTabled = AsciiScoreBound::kTabled;
    static_assert(kTabled == 4, "one shift per needle letter below");
    const std::string_view n = p.needle_lower;
    for (std::uint32_t i = 0; i < kTabled; ++i) {
      letter_[i] = i < size_ ? static_cast<unsigned>(n[i] - 'a') : kAlways;
      const bool pair = i + 1 < size_;
      const auto next = pair ? static_cast<unsigned>(n[i + 1] - 'a') : 0u;
      side_[i] = pair ? side_by_side_bit(letter_[i], next) : kAlwaysPair;
      start_[i] = pair ? word_start_bit(letter_[i], next) : kAlwaysPair;
    }
    // Each entry is the bound of a name holding just the bits its index
    // reads, as held() reads them; an index whose bits share one (pairs of a
    // hash) is never looked up.
    for (std::uint32_t at = 0; at < std::size(key_); ++at) {
      std::uint64_t starts = 0;
      std::uint32_t neighbours = 0;
      for (std::uint32_t i = 0; i < size_; ++i) {
        if ((at >> i) & 1) starts |= std::uint64_t{1} << (32 + letter_[i]);
        if (i + 1 >= size_) continue;
        if ((at >> (4 + i)) & 1) neighbours |= std::uint32_t{1} << side_[i];
        if ((at >> (7 + i)) & 1) neighbours |= std::uint32_t{1} << start_[i];
      }
      const AsciiScoreBound::Held h = p.bound->held(starts, neighbours);
      const std::uint32_t raw = p.bound->run_bound(h);
      const bool begins = p.bound->may_begin(h);
      key_[at] = scan_key(raw, bonus_for(begins, false), 0, 0);
      whole_[at] = scan_key(raw, bonus_for(begins, true), 0, 0);
    }
  }
  std::int32_t operator()(std::uint32_t starts, std::uint32_t neighbours, std::uint8_t flags, std::size_t size) const {
    const std::uint32_t s = starts | (std::uint32_t{1} << kAlways);
    const std::uint64_t w = neighbours | (std::uint64_t{1} << kAlwaysPair);
    const auto bit = [](std::uint64_t word, unsigned shift) { return static_cast<std::uint32_t>((word >> shift) & 1); };
    const std::uint32_t at = bit(s, letter_[0]) | bit(s, letter_[1]) << 1 | bit(s, letter_[2]) << 2 |
                             bit(s, letter_[3]) << 3 | bit(w, side_[0]) << 4 | bit(w, side_[1]) << 5 |
                             bit(w, side_[2]) << 6 | bit(w, start_[0]) << 7 | bit(w, start_[1]) << 8 |
                             bit(w, start_[2]) << 9;
    // As scan_key takes them off: the keys here are far from its clamp.
    return (size == size_ ? whole_ : key_)[at] - ((flags & kFlagHidden) ? 35 : 0) - ((flags & kFlagBuild) ? 45 : 0) -
           static_cast<std::int32_t>(std::min<std::size_t>(size, 80) / 4);
  }

 private:
  static constexpr unsigned kAlways = 26;      // a starts bit no name has, set for letters past the needle
  static constexpr unsigned kAlwaysPair = 32;  // the same past the neighbours word, for pairs past the needle
  std::size_t size_;
  unsigned letter_[4] = {}, side_[4] = {}, start_[4] = {};
  std::int32_t key_[1024] = {}, whole_[1024] = {};
};

}  // namespace kv::file_index::search_internal
