// What the file search keeps beside the index file and learns once per
// index, so that a query visits the entries that can match instead of all.
//
// file_index.pairs, beside file_index.bin, holds letter-pair bitmaps of the
// names: for every block of 32 entries, which ordered pairs of letters
// ("a" somewhere before "b") occur in a name or its pinyin spellings, and
// which bits of the entries' character masks occur. A needle can only match
// a name holding each of its letter pairs, so blocks missing one are skipped
// whole. After the blocks, per entry, words that a name holding the needle
// must hold bits of (the letters it holds more than once, the order of
// letter pairs), kept sliced: per block and bit, which of the block's
// entries have it, so that a query reads a word per bit it needs rather than
// every entry's words. Kept in the file rather than in memory, they leave
// with the index's mapping while the launcher is idle. The file is built
// with the index, belongs to exactly one index file (its header names the
// index's checksums) and is checked like it; being derived from the index, a
// missing or damaged one is built again from it, and a search without it
// visits every entry, with the same results.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv/file_index/format.h"
#include "kv/unique_fd.h"

namespace kv::file_index {

namespace detail {
class MappingGuard;
}

inline constexpr std::uint32_t kPairBlockEntries = 32;
inline constexpr std::uint32_t kPairBlocksPerGroup = 64;  // one u64 word per row and group
inline constexpr std::uint32_t kPairGroupEntries = kPairBlockEntries * kPairBlocksPerGroup;
// a to z, then one symbol for every digit.
inline constexpr std::uint32_t kPairSymbols = 27;
inline constexpr std::uint32_t kPairRowsOfPairs = kPairSymbols * kPairSymbols;
// Then one row per bit of the character mask.
inline constexpr std::uint32_t kPairRows = kPairRowsOfPairs + 64;
inline constexpr std::size_t kPairsHeaderSize = 128;

// The symbol of a byte (letters folded), or -1 for every other byte.
constexpr int pair_symbol(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return 26;
  return -1;
}
inline std::uint32_t pair_row(int first, int second) {
  return static_cast<std::uint32_t>(first) * kPairSymbols + static_cast<std::uint32_t>(second);
}
inline std::uint32_t mask_row(unsigned bit) { return kPairRowsOfPairs + bit; }

// The rows a query text needs: every ordered pair of its symbols (a needle
// that is a subsequence of a text has all of them there) and the bits of
// `mask`. At most 128 rows.
std::vector<std::uint32_t> pair_rows_of(std::string_view needle, std::uint64_t mask);

// Letter orders kept per entry: for each of kOrderPairs pairs of letters
// (those that most often occur in one name together), one bit per order.
inline constexpr std::uint32_t kOrderPairs = 32;

// The pairs an index's order words speak of: pair k is letters(k)[0] and
// letters(k)[1] (0 to 25, a to z, never the same); bit 2k of an order word
// is set when the first occurs before the second, bit 2k + 1 the other way
// round.
class LetterOrders {
 public:
  using Pairs = std::array<std::array<std::uint8_t, 2>, kOrderPairs>;
  LetterOrders() = default;
  explicit LetterOrders(const Pairs& pairs);
  const std::array<std::uint8_t, 2>& letters(std::uint32_t k) const { return pairs_[k]; }
  // The bit of "x somewhere before y" (x != y, 0 to 25), or -1 when the pair
  // is not kept.
  int bit_of(int x, int y) const {
    for (std::uint32_t k = 0; k < kOrderPairs; ++k) {
      if (pairs_[k][0] == x && pairs_[k][1] == y) return static_cast<int>(2 * k);
      if (pairs_[k][0] == y && pairs_[k][1] == x) return static_cast<int>(2 * k + 1);
    }
    return -1;
  }
  // The order words of a text, its letters folded, every other byte ignored:
  // `once` has bit 2k set when the first letter of pair k occurs before the
  // second, bit 2k + 1 the other way round; `twice` the same for a first
  // letter that occurs before the second twice. One pass makes both.
  struct Words {
    std::uint64_t once = 0, twice = 0;
  };
  Words words_of(std::string_view text) const {
    // A byte sets the bits whose earlier letter came before it, and the twice
    // bits of those already set.
    std::uint64_t armed = 0;
    Words w;
    for (const char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      w.twice |= w.once & later_[c];
      w.once |= armed & later_[c];
      armed |= earlier_[c];
    }
    return w;
  }
  // Per byte: the bits in which it is the earlier letter, and the later one.
  std::uint64_t earlier(unsigned char c) const { return earlier_[c]; }
  std::uint64_t later(unsigned char c) const { return later_[c]; }
  // The bits a text that holds `needle_lower` in order has: those of every
  // kept pair of its letters, in the order they come.
  std::uint64_t need_of(std::string_view needle_lower) const { return need_of(needle_lower, false); }
  // The same of its twice word: a letter followed, later in the needle, by
  // another one twice.
  std::uint64_t twice_need_of(std::string_view needle_lower) const { return need_of(needle_lower, true); }

 private:
  std::uint64_t need_of(std::string_view needle_lower, bool twice) const;
  Pairs pairs_{};
  // Per byte: the bits in which it is the earlier letter, and the later one.
  std::uint64_t earlier_[256] = {}, later_[256] = {};
};

// The pairs of letters that occur together in the most of these texts
// (every `step`-th is looked at), in a fixed order for equal counts.
LetterOrders choose_letter_orders(std::size_t count, std::size_t step,
                                  const std::function<std::string_view(std::size_t)>& text_of);

// Where the pairs file of an index file lives: "file_index.pairs" beside it.
std::filesystem::path pairs_path_for(const std::filesystem::path& index_path);

// The words kept per entry. kRepeats: which letters its name holds more than
// once (letter_repeats_of). kOrders and kTwice: its order and twice words
// (LetterOrders::words_of). For an entry with pinyin spellings, those of its
// name, its initials and the rest of its record together: a needle may be
// held by any one of them.
enum class EntryWord : std::uint32_t { kRepeats = 0, kOrders = 1, kTwice = 2 };
inline constexpr std::uint32_t kEntryWords = 3;
// Where the slice of block b, word w and bit `bit` lies among the slices: a
// group's slices side by side, each bit's for the group's 64 blocks in a row.
constexpr std::size_t slice_at(std::uint32_t block, EntryWord w, unsigned bit) {
  return (std::size_t{block / kPairBlocksPerGroup} * kEntryWords * 64 + static_cast<std::uint32_t>(w) * 64 + bit) *
             kPairBlocksPerGroup +
         block % kPairBlocksPerGroup;
}

// Whether a plain ASCII name holds a needle of letters in order, told from
// its repeats and order words, for the names where they tell it. The needle
// is read the way a name is searched for it: each letter at the first place
// after the one before. A letter is then known to sit at its own first place
// when the name holds it once, or when it never comes before the letter
// ahead of it and that one was found; a letter is known to be found after
// one known to sit at its first place, as the order of the two says. Asked
// only of names that hold the needle's letters as often as it does and every
// kept order of its letters.
class OrderChain {
 public:
  // For a needle of three or more letters a to z whose next letters are
  // kept pairs (the first two may also be one letter twice); none otherwise.
  static std::optional<OrderChain> of(std::string_view needle_lower, const LetterOrders& orders);

  // Of up to 32 names at once: read(w, bit) gives, for each, whether its
  // word w has that bit; the result, whether the columns tell it holds the
  // needle.
  template <class Read>
  std::uint32_t decided(const Read& read) const {
    std::uint32_t first = ~std::uint32_t{0}, found = ~std::uint32_t{0};
    for (std::size_t i = 0; i < count_; ++i) {
      const Step& s = steps_[i];
      if (s.twice) {
        // The needle's first letter again: found (the name holds it twice), not at its first place.
        first = 0;
        continue;
      }
      const std::uint32_t after = ~read(EntryWord::kOrders, s.before);
      const std::uint32_t once = s.last ? 0 : ~read(EntryWord::kRepeats, s.letter);
      const std::uint32_t next_first = (first & once) | (found & after);
      found = first | (found & after);
      first = next_first;
    }
    return found;
  }

 private:
  struct Step {
    bool twice = false;   // the same letter as the one before
    bool last = false;    // the needle's last letter: only whether it is found counts
    unsigned letter = 0;  // its repeats bit
    unsigned before = 0;  // the order bit of this letter somewhere before the one ahead
  };
  std::array<Step, 31> steps_{};
  std::size_t count_ = 0;
};

// One validated read-only mapping of a pairs file.
class PairIndex {
 public:
  using Ptr = std::shared_ptr<const PairIndex>;

  // Checks the header, that the file belongs to the index with this header,
  // its length and its body checksum, then maps it.
  static Result<Ptr> open(const std::filesystem::path& path, const IndexHeader& index);
  // The same from an open descriptor; the body checksum only when
  // `check_body` (a file already checked whole through this descriptor).
  static Result<Ptr> open(int fd, const IndexHeader& index, bool check_body);

  PairIndex(const PairIndex&) = delete;
  PairIndex& operator=(const PairIndex&) = delete;
  ~PairIndex();
  // Whether a read of the mapping found the file cut short (it saw zeros).
  bool read_faulted() const;

  std::uint32_t group_count() const { return groups_; }
  // The row words of group g (kPairRows of them); g < group_count().
  const std::uint64_t* group(std::uint32_t g) const { return words_ + std::size_t{g} * kPairRows; }
  // The entries' words, sliced: slices(n)[slice_at(b, w, bit)] has bit i set
  // when entry 32b + i has `bit` in its word `w`. Null when not of an index
  // of `entries` entries.
  const std::uint32_t* slices(std::uint32_t entries) const { return entries == entries_ ? slices_ : nullptr; }
  // One entry's word, gathered from the slices (0 past the entries).
  std::uint64_t entry_word(EntryWord w, std::uint32_t e) const;
  const LetterOrders& orders() const { return order_pairs_; }
  // Per entry, its letter starts word (letter_starts_of): every bit for an
  // entry with pinyin spellings. Null when not of an index of `entries` entries.
  const std::uint32_t* letter_starts(std::uint32_t entries) const {
    return entries == entries_ ? starts_ : nullptr;
  }
  // Per entry, its neighbours word (letter_neighbours_of): every bit for an
  // entry with pinyin spellings. Null when not of an index of `entries` entries.
  const std::uint32_t* neighbours(std::uint32_t entries) const {
    return entries == entries_ ? neighbours_ : nullptr;
  }
  // Blocks of group g holding every one of `rows` (bit b: block b).
  std::uint64_t blocks_with(std::uint32_t g, const std::vector<std::uint32_t>& rows) const {
    const std::uint64_t* w = group(g);
    std::uint64_t out = ~std::uint64_t{0};
    for (const std::uint32_t r : rows) {
      out &= w[r];
      if (out == 0) break;
    }
    return out;
  }

 private:
  PairIndex() = default;
  const std::uint64_t* words_ = nullptr;
  const std::uint32_t* slices_ = nullptr;
  const std::uint32_t* starts_ = nullptr;
  const std::uint32_t* neighbours_ = nullptr;
  LetterOrders order_pairs_;
  std::uint32_t entries_ = 0;
  std::unique_ptr<detail::MappingGuard> guard_;
  void* map_ = nullptr;
  std::size_t len_ = 0;
  std::uint32_t groups_ = 0;
};

// The bit of two bytes side by side in a text's byte-pair signature.
inline unsigned byte_pair_bit(char a, char b) {
  const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(a)} << 8) | static_cast<unsigned char>(b);
  return (v * 0x9E3779B1u) >> 26;
}
// Every pair of bytes side by side in `text`, hashed into 64 bits: a text
// holding a word holds each of the word's pairs, so its signature holds the
// word's. A word of one byte has none and rules nothing out.
inline std::uint64_t byte_pair_sign(std::string_view text) {
  std::uint64_t sign = 0;
  for (std::size_t i = 1; i < text.size(); ++i) sign |= std::uint64_t{1} << byte_pair_bit(text[i - 1], text[i]);
  return sign;
}

// Every folder's name as the path filter reads it, side by side in folder
// order: lower-cased in composed form, and the spellings of a Chinese name
// (a root's: of its path's components). Folder d's text ends at ends[d].
// Beside them each folder's byte-pair signature of its texts, so that a
// word is looked for only in the few folders whose signature holds its.
struct FolderTexts {
  std::string lower, spelled;
  std::vector<std::uint32_t> lower_ends, spelled_ends;
  std::vector<std::uint64_t> signs;
  // The few folders whose names read otherwise with their accents stripped
  // (accent_blind_lower), ascending, and those texts: folder blind_dirs[k]'s
  // ends at blind_ends[k].
  std::vector<std::uint32_t> blind_dirs;
  std::string blind;
  std::vector<std::uint32_t> blind_ends;

  static std::string_view at(const std::string& text, const std::vector<std::uint32_t>& ends, std::uint32_t d) {
    const std::uint32_t from = d == 0 ? 0 : ends[d - 1];
    return std::string_view(text).substr(from, ends[d] - from);
  }
};

// What the search learns once per index file: which names are not valid
// UTF-8 (read as the empty name) and which are not in composed form (matched
// composed), so that no query checks or composes every name it reads; and
// the pinyin text of every root path with Chinese components. Also every
// folder's character mask, side by side in folder order, so that a query
// testing folder names reads them in one pass instead of one scattered
// read per folder.
class IndexFacts {
 public:
  IndexFacts() = default;
  IndexFacts(std::vector<std::uint32_t> bad_names, std::vector<std::uint32_t> decomposed_names,
             std::vector<std::pair<std::uint32_t, std::string>> root_pinyin)
      : bad_(std::move(bad_names)), decomposed_(std::move(decomposed_names)), root_pinyin_(std::move(root_pinyin)) {}

  bool name_is_bad(std::uint32_t entry) const { return holds(bad_, entry); }
  bool name_is_decomposed(std::uint32_t entry) const { return holds(decomposed_, entry); }
  bool name_is_folding(std::uint32_t entry) const { return holds(folding_, entry); }
  const std::vector<std::uint32_t>& bad_names() const { return bad_; }
  const std::vector<std::uint32_t>& decomposed_names() const { return decomposed_; }
  // The names a needle's letters may be found in outside their stored
  // ASCII bytes and composed mask: those not stored composed, and those
  // holding a character the matcher folds to an ASCII one (fold_to_ascii).
  // Ascending; the cheap tests of bytes and masks leave them to the matcher.
  const std::vector<std::uint32_t>& folding_names() const { return folding_; }
  // For each of them, in the same order, its mask with the bits of the
  // letters its folding makes (name_char_mask of fold_to_ascii's form): a
  // needle whose bits this lacks cannot match.
  const std::vector<std::uint64_t>& folding_masks() const { return folding_masks_; }
  void set_folding_names(std::vector<std::uint32_t> names, std::vector<std::uint64_t> masks) {
    folding_ = std::move(names);
    folding_masks_ = std::move(masks);
  }
  // The entries without a parent (roots), ascending; only when roots_known().
  const std::vector<std::uint32_t>& root_entries() const { return roots_; }
  bool roots_known() const { return roots_known_; }
  void set_roots(std::vector<std::uint32_t> roots) {
    roots_ = std::move(roots);
    roots_known_ = true;
  }
  // The pinyin text of a root entry's path, as the path filter searches it; empty when none.
  std::string_view root_pinyin(std::uint32_t entry) const;
  // The mask of the folder at position p of the folder list; empty when
  // unknown or when the folder list is damaged (a subtree end out of order).
  const std::vector<std::uint64_t>& folder_masks() const { return folder_masks_; }
  // The entry ranges (merged) below folders so deep that their entries'
  // paths are cut to their nearest names.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& deep_ranges() const { return deep_; }
  // The texts of the folder at position d; only when folder_texts_ready().
  bool folder_texts_ready() const {
    return !folder_masks_.empty() && texts_.lower_ends.size() == folder_masks_.size() &&
           texts_.signs.size() == folder_masks_.size() && texts_.blind_ends.size() == texts_.blind_dirs.size();
  }
  std::string_view folder_lower(std::uint32_t d) const { return FolderTexts::at(texts_.lower, texts_.lower_ends, d); }
  // The name as a word without accents reads it: lower-cased with its
  // accents stripped.
  std::string_view folder_blind(std::uint32_t d) const {
    const std::vector<std::uint32_t>& dirs = texts_.blind_dirs;
    const auto it = std::lower_bound(dirs.begin(), dirs.end(), d);
    if (it == dirs.end() || *it != d) return folder_lower(d);
    return FolderTexts::at(texts_.blind, texts_.blind_ends, static_cast<std::uint32_t>(it - dirs.begin()));
  }
  // The text a word reads the name in: accent-blind or plain lower case.
  std::string_view folder_text(std::uint32_t d, bool blind) const { return blind ? folder_blind(d) : folder_lower(d); }
  std::string_view folder_spelled(std::uint32_t d) const {
    return FolderTexts::at(texts_.spelled, texts_.spelled_ends, d);
  }
  // The byte-pair signatures of the folders' texts (byte_pair_sign of the
  // lower-cased name, or-ed with those of the spellings and of the
  // accent-blind name); only when
  // folder_texts_ready().
  const std::uint64_t* folder_signs() const { return texts_.signs.data(); }
  // The blocks of kPairBlockEntries entries holding an entry with extension
  // id x, ascending; empty when unknown.
  std::pair<const std::uint32_t*, const std::uint32_t*> ext_blocks(std::uint16_t x) const {
    if (std::size_t{x} + 1 >= ext_offsets_.size()) return {nullptr, nullptr};
    return {ext_blocks_.data() + ext_offsets_[x], ext_blocks_.data() + ext_offsets_[x + 1]};
  }
  bool ext_blocks_ready() const { return !ext_offsets_.empty(); }
  void set_ext_blocks(std::vector<std::uint32_t> offsets, std::vector<std::uint32_t> blocks) {
    ext_offsets_ = std::move(offsets);
    ext_blocks_ = std::move(blocks);
  }
  void set_folders(std::vector<std::uint64_t> masks, std::vector<std::pair<std::uint32_t, std::uint32_t>> deep,
                   FolderTexts texts = {}) {
    folder_masks_ = std::move(masks);
    deep_ = std::move(deep);
    texts_ = std::move(texts);
  }

 private:
  static bool holds(const std::vector<std::uint32_t>& v, std::uint32_t e) {
    return !v.empty() && std::binary_search(v.begin(), v.end(), e);
  }
  std::vector<std::uint32_t> bad_;         // ascending
  std::vector<std::uint32_t> decomposed_;  // ascending
  std::vector<std::uint32_t> folding_;     // ascending
  std::vector<std::uint64_t> folding_masks_;
  std::vector<std::pair<std::uint32_t, std::string>> root_pinyin_;
  std::vector<std::uint32_t> roots_;
  bool roots_known_ = false;
  std::vector<std::uint64_t> folder_masks_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> deep_;
  FolderTexts texts_;
  std::vector<std::uint32_t> ext_offsets_, ext_blocks_;
};

// The repeated-letter bits (EntryWord::kRepeats) of a text's bytes: of a
// name, or of a needle, which a name can only hold in order when it holds
// each of its letters as often. Bit a-z: twice or more; bit 32 + a-z: three
// times or more; case folded.
std::uint64_t letter_repeats_of(std::string_view text);

// The letters (bit a-z, case folded) that stand in a text where the matcher
// gives a position bonus: first, after a byte that is not a letter or digit,
// or upper case after lower case. Every letter for a text with bytes past
// ASCII.
std::uint32_t letter_starts_of(std::string_view text);

// The bits of letters x then y (0 for a to 25 for z) in a neighbours word:
// side by side, and beginning a word together.
constexpr unsigned side_by_side_bit(unsigned x, unsigned y) { return ((x * 26 + y) * 0x9E3779B1u) >> 27; }
constexpr unsigned word_start_bit(unsigned x, unsigned y) { return ((x * 26 + y + 1000) * 0x9E3779B1u) >> 27; }

// Which letters stand side by side in a text, and which two begin a word (a
// letter where letter_starts_of sets its bit, and the letter just after
// it), case folded and hashed into one 32-bit word: a run of needle letters
// that the matcher rewards is a chain of letters side by side, begun by two
// that begin a word. Every bit for a text with bytes past ASCII.
std::uint32_t letter_neighbours_of(std::string_view text);

struct SearchAids {
  IndexFacts facts;
  bool pairs_ready = false;  // the pairs file beside the index belongs to it
  // That file, open, when it was checked whole or written here: its first
  // mapping need not read it all again.
  kv::UniqueFd pairs_file;
};

// Reads the index file once through a read-only mapping of its own: the
// facts, and, when the pairs file beside it is missing or does not belong to
// it, the letter pairs, written anew beside it. A failed pairs write leaves
// `pairs_ready` false; only a failure to read the index fails, a file cut
// short while it is read among them.
Result<SearchAids> prepare_search_aids(const std::filesystem::path& index_path, const IndexHeader& header);

// The pinyin text of one pinyin record ("I\0F" -> "I F ", with the
// alternative spellings when present), as pinyin_text_of spells a component.
std::string pinyin_text_of_record(std::string_view record);
// Whether `word` occurs in pinyin_text_of_record(record), read from the
// record in place.
bool record_spells(std::string_view record, std::string_view word);

}  // namespace kv::file_index
