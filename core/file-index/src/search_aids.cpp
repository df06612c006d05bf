#include "kv/file_index/search_aids.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "kv/error.h"
#include "kv/file_index/search.h"
#include "kv/matcher/matcher.h"
#include "kv/fs.h"
#include "kv/text.h"
#include "mapping_guard.h"
#include "posix_util.h"

namespace kv::file_index {

namespace {

bool is_ascii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

struct PairsHeader {
  char magic[8] = {};
  std::uint32_t version = 0;
  std::uint32_t block_entries = 0;
  std::uint32_t symbols = 0;
  std::uint32_t rows = 0;
  std::uint32_t entry_count = 0;
  std::uint32_t group_count = 0;
  std::uint64_t index_header_checksum = 0;
  std::uint64_t index_body_checksum = 0;
  std::uint64_t body_checksum = 0;
  std::uint64_t header_checksum = 0;  // XXH3-64 of the 128 bytes with this field zero
  std::uint8_t reserved[kPairsHeaderSize - 64] = {};
};
static_assert(sizeof(PairsHeader) == kPairsHeaderSize);

constexpr char kPairsMagic[8] = {'Q', 'V', 'X', 'P', 'A', 'I', 'R', '1'};
// 2: the letter repeats after the blocks; 3: then the letter orders; 4: then
// the twice words and the letter starts; 5: the entries' words sliced; 6: an
// entry with spellings has the words of its name and spellings together; 7:
// the neighbours words after the letter starts.
constexpr std::uint32_t kPairsVersion = 7;
// The order table: two bytes a pair, in whole words.
constexpr std::size_t kOrderTableWords = kOrderPairs * 2 / 8;
// The body after the rows: the order table, the slices of the entries' words
// (per group, kEntryWords words of 64 bits, each for 64 blocks of 32 bits),
// then the 32-bit starts words and the 32-bit neighbours words, each padded
// to whole words.
constexpr std::uint64_t kSliceWordsPerGroup = kEntryWords * 64 * kPairBlocksPerGroup / 2;
constexpr std::uint64_t entry_words(std::uint64_t n, std::uint64_t groups) {
  return kOrderTableWords + groups * kSliceWordsPerGroup + 2 * ((n + 1) / 2);
}

std::uint64_t pairs_header_checksum(PairsHeader h) {
  h.header_checksum = 0;
  return XXH3_64bits(&h, sizeof h);
}

std::uint32_t group_count_for(std::uint32_t entries) {
  return static_cast<std::uint32_t>((std::uint64_t{entries} + kPairGroupEntries - 1) / kPairGroupEntries);
}

using detail::pread_full;

// The index file mapped for reading. Its pages are those the index was just
// written to or read from: nothing is copied, and no memory is taken beside
// them. A file cut short meanwhile reads as zeros and is reported.
class IndexView {
 public:
  static Result<std::unique_ptr<IndexView>> map(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return IoError::os(errno, "stat index file");
    auto v = std::unique_ptr<IndexView>(new IndexView());
    v->len_ = static_cast<std::size_t>(st.st_size);
    if (v->len_ == 0) return v;
    void* m = detail::map_file_for_reading(fd, v->len_);
    if (m == MAP_FAILED) return IoError::os(errno, "map index file");
    v->base_ = static_cast<const char*>(m);
    v->guard_ = std::make_unique<detail::MappingGuard>(m, v->len_);
    return v;
  }
  ~IndexView() {
    if (guard_) guard_->release();
    if (base_ != nullptr) ::munmap(const_cast<char*>(base_), len_);
  }
  IndexView(const IndexView&) = delete;
  IndexView& operator=(const IndexView&) = delete;
  bool faulted() const { return guard_ && guard_->faulted(); }
  // The bytes of a section, or nothing when it does not lie in the file.
  std::optional<std::string_view> section(const SectionRef& s) const {
    if (s.length == 0) return std::string_view{};
    if (s.offset > len_ || len_ - s.offset < s.length) return std::nullopt;
    return std::string_view(base_ + s.offset, static_cast<std::size_t>(s.length));
  }

 private:
  IndexView() = default;
  const char* base_ = nullptr;
  std::size_t len_ = 0;
  std::unique_ptr<detail::MappingGuard> guard_;
};

// One section of the index file as values; its length was checked when the
// index was opened, and is checked again against what it must hold.
template <class T>
class Column {
 public:
  Column() = default;
  Column(const T* p, std::size_t n) : p_(p), n_(n) {}
  const T* data() const { return p_; }
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const T& operator[](std::size_t i) const { return p_[i]; }
  std::string_view bytes() const { return {reinterpret_cast<const char*>(p_), n_ * sizeof(T)}; }

 private:
  const T* p_ = nullptr;
  std::size_t n_ = 0;
};

// `count` values of a section (its whole length when count is none).
template <class T>
Result<Column<T>> read_column(const IndexView& view, const SectionRef& s, std::optional<std::uint64_t> count) {
  if (count && s.length != *count * sizeof(T)) return IoError::invalid_data("section length or alignment mismatch");
  if (s.length % sizeof(T) != 0 || s.offset % alignof(T) != 0)
    return IoError::invalid_data("section length or alignment mismatch");
  const std::optional<std::string_view> bytes = view.section(s);
  if (!bytes) return IoError::unexpected_eof("short index section read");
  if (bytes->empty()) return Column<T>{};
  return Column<T>(reinterpret_cast<const T*>(bytes->data()), bytes->size() / sizeof(T));
}

// Per byte: the column its symbol marks (one past the last for a byte that
// is no symbol, a column never read) and its symbol's bit (none for such a byte).
struct PairBytes {
  std::uint8_t column[256] = {};
  std::uint32_t bit[256] = {};
};

constexpr PairBytes make_pair_bytes() {
  PairBytes t;
  for (unsigned c = 0; c < 256; ++c) {
    const int s = pair_symbol(static_cast<unsigned char>(c));
    t.column[c] = static_cast<std::uint8_t>(s < 0 ? kPairSymbols : static_cast<unsigned>(s));
    t.bit[c] = s < 0 ? 0 : std::uint32_t{1} << s;
  }
  return t;
}

constexpr PairBytes kPairBytes = make_pair_bytes();

// The pair columns of a block, with room for the bytes that are no symbol.
using PairColumns = std::uint32_t[kPairSymbols + 1];

// Calls f with each text an entry can match through: its name, and with a
// pinyin record the initials and the rest of the record, each on its own.
template <class F>
void for_each_entry_text(std::string_view name, std::string_view record, F&& f) {
  f(name);
  if (record.empty()) return;
  const std::size_t nul = record.find('\0');
  f(record.substr(0, nul));
  if (nul != std::string_view::npos) f(record.substr(nul + 1));
}

// Folder names at or below this many names above them have paths cut
// short by path rebuilding (it keeps 128 names).
constexpr std::size_t kDeepFolderChain = 127;

struct FolderColumns {
  std::vector<std::uint64_t> masks;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> deep;
  FolderTexts texts;
};

// Appends a folder's lower-cased name and spellings to the texts, and sets
// `blind` (empty before) to its accent-blind name when that reads otherwise.
using FolderTextOf =
    std::function<void(std::uint32_t entry, std::string& lower, std::string& spelled, std::string& blind)>;

// The character mask of every folder, in folder-list order, and the subtrees
// of the deepest folders. A folder list out of pre-order leaves both empty.
Result<FolderColumns> read_folder_columns(const IndexView& view, const IndexHeader& header,
                                          const Column<std::uint64_t>& masks, const FolderTextOf& text_of) {
  const std::uint64_t m = header.dir_count;
  auto dirs = read_column<std::uint32_t>(view, header.sections[kSecDirEntries], m);
  if (!dirs) return dirs.error();
  auto ends = read_column<std::uint32_t>(view, header.sections[kSecDirEnds], m);
  if (!ends) return ends.error();
  const std::uint64_t n = header.entry_count;
  FolderColumns out;
  std::vector<std::uint32_t> open_ends;
  for (std::size_t d = 0; d < m; ++d) {
    const std::uint32_t e = (*dirs)[d], end = (*ends)[d];
    if (e >= n || end <= e || end > n || (d > 0 && e <= (*dirs)[d - 1])) return FolderColumns{};
    while (!open_ends.empty() && open_ends.back() <= e) open_ends.pop_back();
    if (!open_ends.empty() && end > open_ends.back()) return FolderColumns{};  // not nested
    if (open_ends.size() + 1 >= kDeepFolderChain && (out.deep.empty() || out.deep.back().second <= e))
      out.deep.emplace_back(e, end);
    open_ends.push_back(end);
  }
  out.masks.reserve(dirs->size());
  for (std::size_t d = 0; d < dirs->size(); ++d) out.masks.push_back(masks[(*dirs)[d]]);
  out.texts.lower_ends.reserve(dirs->size());
  out.texts.spelled_ends.reserve(dirs->size());
  std::string blind;
  for (std::size_t d = 0; d < dirs->size(); ++d) {
    blind.clear();
    text_of((*dirs)[d], out.texts.lower, out.texts.spelled, blind);
    out.texts.lower_ends.push_back(static_cast<std::uint32_t>(out.texts.lower.size()));
    out.texts.spelled_ends.push_back(static_cast<std::uint32_t>(out.texts.spelled.size()));
    if (!blind.empty()) {
      out.texts.blind_dirs.push_back(static_cast<std::uint32_t>(d));
      out.texts.blind += blind;
      out.texts.blind_ends.push_back(static_cast<std::uint32_t>(out.texts.blind.size()));
    }
  }
  if (out.texts.lower.size() > UINT32_MAX || out.texts.spelled.size() > UINT32_MAX ||
      out.texts.blind.size() > UINT32_MAX) {
    out.texts = FolderTexts{};
    return out;
  }
  out.texts.signs.reserve(dirs->size());
  for (std::uint32_t d = 0; d < dirs->size(); ++d)
    out.texts.signs.push_back(byte_pair_sign(FolderTexts::at(out.texts.lower, out.texts.lower_ends, d)) |
                              byte_pair_sign(FolderTexts::at(out.texts.spelled, out.texts.spelled_ends, d)));
  for (std::size_t k = 0; k < out.texts.blind_dirs.size(); ++k)
    out.texts.signs[out.texts.blind_dirs[k]] |= byte_pair_sign(FolderTexts::at(out.texts.blind, out.texts.blind_ends, static_cast<std::uint32_t>(k)));
  return out;
}

}  // namespace

std::vector<std::uint32_t> pair_rows_of(std::string_view needle, std::uint64_t mask) {
  std::vector<std::uint32_t> rows;
  std::vector<int> syms;
  for (const char ch : needle) {
    const int s = pair_symbol(static_cast<unsigned char>(ch));
    if (s >= 0) syms.push_back(s);
  }
  bool taken[kPairRowsOfPairs] = {};
  for (std::size_t i = 0; i < syms.size() && rows.size() < 64; ++i)
    for (std::size_t j = i + 1; j < syms.size() && rows.size() < 64; ++j) {
      const std::uint32_t r = pair_row(syms[i], syms[j]);
      if (!taken[r]) {
        taken[r] = true;
        rows.push_back(r);
      }
    }
  for (unsigned bit = 0; bit < 64; ++bit)
    if ((mask >> bit) & 1) rows.push_back(mask_row(bit));
  return rows;
}

std::filesystem::path pairs_path_for(const std::filesystem::path& index_path) {
  std::filesystem::path p = index_path;
  p.replace_extension("pairs");
  return p;
}

std::string_view IndexFacts::root_pinyin(std::uint32_t entry) const {
  for (const auto& [e, text] : root_pinyin_)
    if (e == entry) return text;
  return {};
}

namespace {

// One spelling and a space; a spelling of several syllables also run
// together, as a word (which holds no space) may cross from one into the next.
void append_spelling(std::string& out, std::string_view spelling) {
  out += spelling;
  out += ' ';
  if (spelling.find(' ') == std::string_view::npos) return;
  for (const char c : spelling)
    if (c != ' ') out += c;
  out += ' ';
}

}  // namespace

std::string pinyin_text_of(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const auto py = kv::matcher::PinyinIndex::build(path.substr(start, slash - start), false);
    if (py.has_cjk) {
      append_spelling(out, py.initials);
      append_spelling(out, py.full);
      if (py.alt_initials) append_spelling(out, *py.alt_initials);
      if (py.alt_full) append_spelling(out, *py.alt_full);
    }
    start = slash + 1;
  }
  return out;
}

std::string pinyin_text_of_record(std::string_view record) {
  if (record.empty()) return {};
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t stop = record.find_first_of(std::string_view("\0\x1F", 2), start);
    append_spelling(out, record.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return out;
}

bool record_spells(std::string_view record, std::string_view word) {
  if (word.empty()) return true;
  if (word.find_first_of(std::string_view("\0\x1F ", 3)) != std::string_view::npos)
    return pinyin_text_of_record(record).find(word) != std::string::npos;
  // The spellings' separators match no byte of the word; the spaces between
  // syllables are passed over.
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (record[i] != word[0]) continue;
    std::size_t j = 1, k = i + 1;
    while (j < word.size() && k < record.size()) {
      if (record[k] == ' ') {
        ++k;
      } else if (record[k] == word[j]) {
        ++k;
        ++j;
      } else {
        break;
      }
    }
    if (j == word.size()) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Letter orders

namespace {

// a-z and A-Z to 0-25, case folded; every other byte to `other`.
constexpr std::array<std::uint8_t, 256> letter_numbers(std::uint8_t other) {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = other;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'a');
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = static_cast<std::uint8_t>(c - 'A');
  return t;
}

constexpr std::array<std::uint8_t, 256> kOrderLetter = letter_numbers(26);

}  // namespace

LetterOrders::LetterOrders(const Pairs& pairs) : pairs_(pairs) {
  for (std::uint32_t k = 0; k < kOrderPairs; ++k) {
    const unsigned x = pairs_[k][0], y = pairs_[k][1];
    for (const unsigned base : {unsigned{'a'}, unsigned{'A'}}) {
      const unsigned cx = base + x, cy = base + y;
      earlier_[cx] |= std::uint64_t{1} << (2 * k);
      later_[cy] |= std::uint64_t{1} << (2 * k);
      earlier_[cy] |= std::uint64_t{1} << (2 * k + 1);
      later_[cx] |= std::uint64_t{1} << (2 * k + 1);
    }
  }
}

std::uint64_t LetterOrders::need_of(std::string_view needle_lower, bool twice) const {
  std::uint64_t need = 0;
  for (std::size_t i = 0; i < needle_lower.size(); ++i)
    for (std::size_t j = i + 1; j < needle_lower.size(); ++j) {
      const int x = needle_lower[i] - 'a', y = needle_lower[j] - 'a';
      if (x < 0 || x >= 26 || y < 0 || y >= 26 || x == y) continue;
      if (twice && needle_lower.find(needle_lower[j], j + 1) == std::string_view::npos) continue;
      if (const int bit = bit_of(x, y); bit >= 0) need |= std::uint64_t{1} << bit;
    }
  return need;
}

std::optional<OrderChain> OrderChain::of(std::string_view needle_lower, const LetterOrders& orders) {
  if (needle_lower.size() < 3 || needle_lower.size() > 32) return std::nullopt;
  OrderChain chain;
  for (std::size_t i = 1; i < needle_lower.size(); ++i) {
    const int x = needle_lower[i - 1] - 'a', y = needle_lower[i] - 'a';
    if (x < 0 || x >= 26 || y < 0 || y >= 26) return std::nullopt;
    Step& s = chain.steps_[chain.count_++];
    if (x == y) {
      if (i != 1) return std::nullopt;
      s.twice = true;
      continue;
    }
    const int before = orders.bit_of(y, x);
    if (before < 0) return std::nullopt;  // not kept
    s.letter = static_cast<unsigned>(y);
    s.before = static_cast<unsigned>(before);
    s.last = i + 1 == needle_lower.size();
  }
  return chain;
}

LetterOrders choose_letter_orders(std::size_t count, std::size_t step,
                                  const std::function<std::string_view(std::size_t)>& text_of) {
  std::vector<std::uint64_t> together(26 * 26, 0);
  for (std::size_t i = 0; i < count; i += std::max<std::size_t>(step, 1)) {
    std::uint32_t held = 0;
    for (const char ch : text_of(i)) held |= std::uint32_t{1} << kOrderLetter[static_cast<unsigned char>(ch)];
    held &= (std::uint32_t{1} << 26) - 1;
    for (std::uint32_t xs = held; xs != 0; xs &= xs - 1) {
      const int x = __builtin_ctz(xs);
      for (std::uint32_t ys = xs & (xs - 1); ys != 0; ys &= ys - 1) ++together[x * 26 + __builtin_ctz(ys)];
    }
  }
  std::vector<int> pairs;
  for (int x = 0; x < 26; ++x)
    for (int y = x + 1; y < 26; ++y) pairs.push_back(x * 26 + y);
  std::stable_sort(pairs.begin(), pairs.end(), [&](int a, int b) { return together[a] > together[b]; });
  LetterOrders::Pairs kept{};
  for (std::uint32_t k = 0; k < kOrderPairs; ++k)
    kept[k] = {static_cast<std::uint8_t>(pairs[k] / 26), static_cast<std::uint8_t>(pairs[k] % 26)};
  return LetterOrders(kept);
}

// ---------------------------------------------------------------------------
// PairIndex

Result<PairIndex::Ptr> PairIndex::open(const std::filesystem::path& path, const IndexHeader& index) {
  detail::Fd fd(detail::open_regular_file(path.c_str()));
  if (!fd) return IoError::os(errno, "open pairs file");
  return open(fd.get(), index, true);
}

Result<PairIndex::Ptr> PairIndex::open(int fd, const IndexHeader& index, bool check_body) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return IoError::os(errno, "stat pairs file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  PairsHeader h;
  if (size < kPairsHeaderSize || pread_full(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h))
    return IoError::invalid_data("pairs file shorter than its header");
  if (std::memcmp(h.magic, kPairsMagic, sizeof kPairsMagic) != 0 || h.version != kPairsVersion ||
      h.block_entries != kPairBlockEntries || h.symbols != kPairSymbols || h.rows != kPairRows)
    return IoError::invalid_data("pairs magic/version mismatch");
  if (pairs_header_checksum(h) != h.header_checksum) return IoError::invalid_data("pairs header checksum mismatch");
  if (h.index_header_checksum != index.header_checksum || h.index_body_checksum != index.body_checksum ||
      h.entry_count != index.entry_count || h.group_count != group_count_for(index.entry_count))
    return IoError::invalid_data("pairs file of another index");
  const std::uint64_t words = std::uint64_t{h.group_count} * kPairRows;
  const std::uint64_t body = (words + entry_words(h.entry_count, h.group_count)) * 8;
  if (size != kPairsHeaderSize + body) return IoError::invalid_data("pairs file length mismatch");

  // The body checksum, read in pieces rather than through the mapping, so
  // that checking it leaves nothing resident.
  if (check_body) {
    const std::optional<std::uint64_t> digest = detail::xxh3_of_file_range(fd, kPairsHeaderSize, size);
    if (!digest) return IoError::unexpected_eof("short pairs file read");
    if (*digest != h.body_checksum) return IoError::invalid_data("pairs body checksum mismatch");
  }

  std::shared_ptr<PairIndex> p(new PairIndex());
  p->groups_ = h.group_count;
  if (body > 0) {
    void* m = detail::map_file_for_reading(fd, static_cast<std::size_t>(size));
    if (m == MAP_FAILED) return IoError::os(errno, "map pairs file");
    p->map_ = m;
    p->len_ = static_cast<std::size_t>(size);
    p->guard_ = std::make_unique<detail::MappingGuard>(m, p->len_);
    p->words_ = reinterpret_cast<const std::uint64_t*>(static_cast<const char*>(m) + kPairsHeaderSize);
    const auto* table = reinterpret_cast<const std::uint8_t*>(p->words_ + words);
    LetterOrders::Pairs kept{};
    for (std::uint32_t k = 0; k < kOrderPairs; ++k) {
      const std::uint8_t x = table[2 * k], y = table[2 * k + 1];
      if (x >= 26 || y >= 26 || x == y) return IoError::invalid_data("pairs order table out of range");
      kept[k] = {x, y};
    }
    p->order_pairs_ = LetterOrders(kept);
    p->slices_ = reinterpret_cast<const std::uint32_t*>(p->words_ + words + kOrderTableWords);
    p->starts_ = p->slices_ + std::uint64_t{h.group_count} * kSliceWordsPerGroup * 2;
    p->neighbours_ = p->starts_ + (std::uint64_t{h.entry_count} + 1) / 2 * 2;
    p->entries_ = h.entry_count;
  }
  return Ptr(std::move(p));
}

PairIndex::~PairIndex() {
  guard_.reset();
  if (map_ != nullptr) ::munmap(map_, len_);
}

bool PairIndex::read_faulted() const { return guard_ && guard_->faulted(); }

std::uint64_t PairIndex::entry_word(EntryWord w, std::uint32_t e) const {
  if (e >= entries_) return 0;
  const std::uint32_t block = e / kPairBlockEntries, i = e % kPairBlockEntries;
  std::uint64_t word = 0;
  for (unsigned bit = 0; bit < 64; ++bit) word |= std::uint64_t{(slices_[slice_at(block, w, bit)] >> i) & 1} << bit;
  return word;
}

// ---------------------------------------------------------------------------
// Preparing the aids

namespace {

// Per byte, its letter's bit for the repeats; bit 63 takes every byte that
// is not a letter and is dropped at the end.
constexpr std::array<std::uint8_t, 256> kLetterBit = letter_numbers(63);

constexpr std::uint64_t repeats_word(std::uint64_t twice, std::uint64_t thrice) {
  constexpr std::uint64_t kLetters = (std::uint64_t{1} << 26) - 1;
  return (twice & kLetters) | ((thrice & kLetters) << 32);
}

}  // namespace

std::uint64_t letter_repeats_of(std::string_view text) {
  std::uint64_t once = 0, twice = 0, thrice = 0;
  for (const char c : text) {
    const std::uint64_t bit = std::uint64_t{1} << kLetterBit[static_cast<unsigned char>(c)];
    thrice |= twice & bit;
    twice |= once & bit;
    once |= bit;
  }
  return repeats_word(twice, thrice);
}

namespace {

// Per byte: its letter class (0 other, 1 lower case, 2 upper case, 3 digit,
// 4 past ASCII), and by the class before it, the starts bit it sets.
struct StartBytes {
  std::uint8_t cls[256] = {};
  std::uint32_t bit[4][256] = {};
};

constexpr StartBytes make_start_bytes() {
  StartBytes t;
  for (unsigned c = 0; c < 256; ++c) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    t.cls[c] = lower ? 1 : upper ? 2 : c >= '0' && c <= '9' ? 3 : c >= 0x80 ? 4 : 0;
    if (!lower && !upper) continue;
    const std::uint32_t bit = std::uint32_t{1} << ((c | 0x20) - 'a');
    t.bit[0][c] = bit;             // after a byte that is no letter or digit
    if (upper) t.bit[1][c] = bit;  // upper case after lower case
  }
  return t;
}

constexpr StartBytes kStartBytes = make_start_bytes();

}  // namespace

std::uint32_t letter_starts_of(std::string_view text) {
  std::uint32_t starts = 0;
  std::uint8_t prev = 0, high = 0;  // the first byte follows a word's start
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    starts |= kStartBytes.bit[prev & 3][c];
    prev = kStartBytes.cls[c];
    high |= c;
  }
  return high & 0x80 ? (std::uint32_t{1} << 26) - 1 : starts;
}

namespace {

// Per letter and byte after it: the neighbours bit of the two side by side,
// and of the two beginning a word; 0 when the byte is no letter.
struct NeighbourBits {
  std::uint32_t side[26][256] = {}, start[26][256] = {};
};

constexpr NeighbourBits make_neighbour_bits() {
  NeighbourBits t;
  for (unsigned x = 0; x < 26; ++x)
    for (unsigned c = 0; c < 256; ++c)
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
        t.side[x][c] = std::uint32_t{1} << side_by_side_bit(x, (c | 0x20) - 'a');
        t.start[x][c] = t.side[x][c] | std::uint32_t{1} << word_start_bit(x, (c | 0x20) - 'a');
      }
  return t;
}

constexpr NeighbourBits kNeighbourBits = make_neighbour_bits();

// Tracks, byte by byte, the letter before (26: none), whether it began a
// word, and the neighbours word so far.
struct Neighbours {
  std::uint32_t word = 0;
  std::uint8_t letter = 26;
  bool started = false;
  void add(unsigned char c, std::uint32_t start_bit) {
    if (letter < 26) word |= (started ? kNeighbourBits.start : kNeighbourBits.side)[letter][c];
    const unsigned folded = c | 0x20u;
    letter = folded >= 'a' && folded <= 'z' ? static_cast<std::uint8_t>(folded - 'a') : 26;
    started = start_bit != 0;
  }
};

}  // namespace

std::uint32_t letter_neighbours_of(std::string_view text) {
  Neighbours w;
  std::uint8_t prev = 0, high = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    w.add(c, kStartBytes.bit[prev & 3][c]);
    prev = kStartBytes.cls[c];
    high |= c;
  }
  return high & 0x80 ? ~std::uint32_t{0} : w.word;
}

namespace {

// What the aids keep of one of an entry's texts, in one pass over its bytes:
// letter_repeats_of, LetterOrders::words_of and letter_starts_of; and every
// ordered pair of its symbols marked in `cols`: bit x of cols[y] for an x
// somewhere before a y.
struct TextWords {
  std::uint64_t repeats = 0;
  LetterOrders::Words orders;
  std::uint32_t starts = 0;
  std::uint32_t neighbours = 0;
};

TextWords text_words_of(std::string_view text, const LetterOrders& orders, PairColumns& cols) {
  std::uint64_t once = 0, twice = 0, thrice = 0, armed = 0;
  LetterOrders::Words w;
  std::uint32_t seen = 0, starts = 0;
  Neighbours neighbours;
  std::uint8_t prev = 0, high = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const std::uint64_t bit = std::uint64_t{1} << kLetterBit[c];
    thrice |= twice & bit;
    twice |= once & bit;
    once |= bit;
    const std::uint64_t later = orders.later(c);
    w.twice |= w.once & later;
    w.once |= armed & later;
    armed |= orders.earlier(c);
    cols[kPairBytes.column[c]] |= seen;
    seen |= kPairBytes.bit[c];
    const std::uint32_t start = kStartBytes.bit[prev & 3][c];
    starts |= start;
    neighbours.add(c, start);
    prev = kStartBytes.cls[c];
    high |= c;
  }
  if (high & 0x80) return {repeats_word(twice, thrice), w, (std::uint32_t{1} << 26) - 1, ~std::uint32_t{0}};
  return {repeats_word(twice, thrice), w, starts, neighbours.word};
}

}  // namespace

Result<SearchAids> prepare_search_aids(const std::filesystem::path& index_path, const IndexHeader& header) {
  detail::Fd fd(detail::open_regular_file(index_path.c_str()));
  if (!fd) return IoError::os(errno, "open index file");
  auto mapped = IndexView::map(fd.get());
  if (!mapped) return mapped.error();
  const IndexView& view = **mapped;
  const std::uint64_t n = header.entry_count, k = header.pinyin_count;
  auto offsets = read_column<std::uint32_t>(view, header.sections[kSecNameOffsets], n + 1);
  if (!offsets) return offsets.error();
  auto names = read_column<char>(view, header.sections[kSecNames], std::nullopt);
  if (!names) return names.error();
  const std::string_view name_bytes = names->bytes();
  auto parents = read_column<std::uint32_t>(view, header.sections[kSecParents], n);
  if (!parents) return parents.error();
  auto name_of = [&](std::uint64_t i) -> std::string_view {
    const std::uint32_t s = (*offsets)[i], e = (*offsets)[i + 1];
    if (s > e || e > name_bytes.size()) return {};
    return name_bytes.substr(s, e - s);
  };

  std::vector<std::uint32_t> bad, decomposed, folding;
  std::vector<std::uint64_t> folding_masks;
  std::string folded;
  std::vector<std::pair<std::uint32_t, std::string>> roots;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) nfc = nullptr;
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string_view name = name_of(i);
    if (is_ascii(name)) continue;  // valid, composed, and no Chinese in a root path
    if (!kv::text::is_valid_utf8(name)) {
      bad.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    UErrorCode st = U_ZERO_ERROR;
    const bool composed =
        nfc != nullptr && nfc->isNormalizedUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())), st) &&
        U_SUCCESS(st);
    if (!composed) decomposed.push_back(static_cast<std::uint32_t>(i));
    if (!composed || folds_to_ascii(name)) {
      folding.push_back(static_cast<std::uint32_t>(i));
      folding_masks.push_back(fold_to_ascii(composed ? std::string(name) : kv::text::nfc(name), folded)
                                  ? name_char_mask(folded, nullptr)
                                  : 0);
    }
    if ((*parents)[i] >= n) {
      std::string text = pinyin_text_of(kv::text::nfc(name));
      if (!text.empty()) roots.emplace_back(static_cast<std::uint32_t>(i), std::move(text));
    }
  }
  auto py_entries = read_column<std::uint32_t>(view, header.sections[kSecPinyinEntries], k);
  if (!py_entries) return py_entries.error();
  auto py_offsets = read_column<std::uint32_t>(view, header.sections[kSecPinyinOffsets], k + 1);
  if (!py_offsets) return py_offsets.error();
  auto py_records = read_column<char>(view, header.sections[kSecPinyinRecords], std::nullopt);
  if (!py_records) return py_records.error();
  const std::string_view records = py_records->bytes();
  auto record_of = [&](std::uint64_t pos) -> std::string_view {
    const std::uint32_t s = (*py_offsets)[pos], e = (*py_offsets)[pos + 1];
    if (s > e || e > records.size()) return {};
    return records.substr(s, e - s);
  };

  // A folder's name as the path filter reads it: lower-cased in composed
  // form (a name that is not UTF-8 reads as empty), and its spellings: a
  // root's path's, or those of its pinyin record.
  std::uint64_t folder_pcur = 0;
  const FolderTextOf folder_text = [&](std::uint32_t e, std::string& lower, std::string& spelled, std::string& blind) {
    const std::string_view name = name_of(e);
    if (is_ascii(name)) {
      for (const char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    } else if (!std::binary_search(bad.begin(), bad.end(), e)) {
      const std::string composed = kv::text::nfc(name);
      lower += kv::text::to_lower(composed);
      if (has_accents(composed)) blind = accent_blind_lower(composed);
    }
    if ((*parents)[e] >= n) {
      for (const auto& [root, text] : roots)
        if (root == e) spelled += text;
      return;
    }
    while (folder_pcur < k && (*py_entries)[folder_pcur] < e) ++folder_pcur;
    if (folder_pcur < k && (*py_entries)[folder_pcur] == e) spelled += pinyin_text_of_record(record_of(folder_pcur));
  };
  SearchAids aids;
  auto masks = read_column<std::uint64_t>(view, header.sections[kSecMasks], n);
  if (!masks) return masks.error();
  for (std::size_t j = 0; j < folding.size(); ++j) folding_masks[j] |= (*masks)[folding[j]];
  auto folders = read_folder_columns(view, header, *masks, folder_text);
  if (!folders) return folders.error();
  std::vector<std::uint32_t> root_entries;
  for (std::uint64_t i = 0; i < n; ++i)
    if ((*parents)[i] >= n) root_entries.push_back(static_cast<std::uint32_t>(i));
  aids.facts = IndexFacts(std::move(bad), std::move(decomposed), std::move(roots));
  aids.facts.set_roots(std::move(root_entries));
  aids.facts.set_folding_names(std::move(folding), std::move(folding_masks));
  aids.facts.set_folders(std::move(folders->masks), std::move(folders->deep), std::move(folders->texts));

  {
    // Per extension, the blocks holding it: an extension filter then visits
    // only those.
    auto ext_ids = read_column<std::uint16_t>(view, header.sections[kSecExtIds], n);
    if (!ext_ids) return ext_ids.error();
    const std::size_t exts = std::size_t{header.ext_count} + 1;
    std::vector<std::uint32_t> offsets(exts + 1, 0), last(exts, UINT32_MAX);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::size_t x = std::min<std::size_t>((*ext_ids)[i], exts - 1);
      const auto b = static_cast<std::uint32_t>(i / kPairBlockEntries);
      if (last[x] != b) {
        last[x] = b;
        ++offsets[x + 1];
      }
    }
    for (std::size_t x = 0; x < exts; ++x) offsets[x + 1] += offsets[x];
    std::vector<std::uint32_t> blocks(offsets[exts]), fill(offsets.begin(), offsets.end() - 1);
    std::fill(last.begin(), last.end(), UINT32_MAX);
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::size_t x = std::min<std::size_t>((*ext_ids)[i], exts - 1);
      const auto b = static_cast<std::uint32_t>(i / kPairBlockEntries);
      if (last[x] != b) {
        last[x] = b;
        blocks[fill[x]++] = b;
      }
    }
    aids.facts.set_ext_blocks(std::move(offsets), std::move(blocks));
  }

  if (view.faulted()) return IoError::unexpected_eof("index file cut short while read");
  const std::filesystem::path pairs_path = pairs_path_for(index_path);
  if (detail::Fd pairs_fd(detail::open_regular_file(pairs_path.c_str()));
      pairs_fd && PairIndex::open(pairs_fd.get(), header, true)) {
    aids.pairs_ready = true;
    aids.pairs_file = std::move(pairs_fd);
    return aids;
  }

  const std::uint32_t groups = group_count_for(header.entry_count);
  detail::PageArray<char> file(kPairsHeaderSize + (std::size_t{groups} * kPairRows + entry_words(n, groups)) * 8);
  auto* words = reinterpret_cast<std::uint64_t*>(file.data() + kPairsHeaderSize);
  // The pairs chosen from a sample of the names: enough to find the common ones.
  const LetterOrders order_pairs = choose_letter_orders(n, 8, [&](std::size_t i) { return name_of(i); });
  auto* const order_table = reinterpret_cast<std::uint8_t*>(words + std::size_t{groups} * kPairRows);
  for (std::uint32_t k = 0; k < kOrderPairs; ++k) {
    order_table[2 * k] = order_pairs.letters(k)[0];
    order_table[2 * k + 1] = order_pairs.letters(k)[1];
  }
  auto* const slices = reinterpret_cast<std::uint32_t*>(words + std::size_t{groups} * kPairRows + kOrderTableWords);
  auto* const starts = slices + std::size_t{groups} * kSliceWordsPerGroup * 2;
  auto* const neighbours = starts + (std::size_t{n} + 1) / 2 * 2;
  std::uint64_t pcur = 0;
  for (std::uint64_t start = 0; start < n; start += kPairBlockEntries) {
    const std::uint64_t end = std::min<std::uint64_t>(n, start + kPairBlockEntries);
    const auto block = static_cast<std::uint32_t>(start / kPairBlockEntries);
    PairColumns cols = {};
    std::uint64_t mask = 0;
    for (std::uint64_t i = start; i < end; ++i) {
      std::string_view record;
      const std::string_view name = name_of(i);
      bool spelled = false;
      while (pcur < k && (*py_entries)[pcur] < i) ++pcur;
      if (pcur < k && (*py_entries)[pcur] == i) {
        spelled = true;
        const std::uint32_t s = (*py_offsets)[pcur], e = (*py_offsets)[pcur + 1];
        if (s <= e && e <= records.size()) record = records.substr(s, e - s);
      }
      // A needle held in order by any one of the entry's texts has its bits
      // in that text's words, so in their union.
      std::uint64_t entry[kEntryWords] = {};
      bool first = true;
      for_each_entry_text(name, record, [&](std::string_view text) {
        const TextWords t = text_words_of(text, order_pairs, cols);
        entry[static_cast<int>(EntryWord::kRepeats)] |= t.repeats;
        entry[static_cast<int>(EntryWord::kOrders)] |= t.orders.once;
        entry[static_cast<int>(EntryWord::kTwice)] |= t.orders.twice;
        if (first) {  // the name's
          starts[i] = spelled ? ~std::uint32_t{0} : t.starts;
          neighbours[i] = spelled ? ~std::uint32_t{0} : t.neighbours;
        }
        first = false;
      });
      const std::uint32_t at = std::uint32_t{1} << (i - start);
      for (std::uint32_t x = 0; x < kEntryWords; ++x)
        for (std::uint64_t b = entry[x]; b != 0; b &= b - 1)
          slices[slice_at(block, static_cast<EntryWord>(x), static_cast<unsigned>(__builtin_ctzll(b)))] |= at;
      mask |= (*masks)[i];
    }
    std::uint64_t* w = words + (block / kPairBlocksPerGroup) * kPairRows;
    const std::uint64_t bit = std::uint64_t{1} << (block % kPairBlocksPerGroup);
    for (std::uint32_t y = 0; y < kPairSymbols; ++y)
      for (std::uint32_t xs = cols[y]; xs != 0; xs &= xs - 1) w[pair_row(__builtin_ctz(xs), static_cast<int>(y))] |= bit;
    for (std::uint64_t m = mask; m != 0; m &= m - 1) w[mask_row(static_cast<unsigned>(__builtin_ctzll(m)))] |= bit;
  }

  if (view.faulted()) return IoError::unexpected_eof("index file cut short while read");
  PairsHeader h;
  std::memcpy(h.magic, kPairsMagic, sizeof h.magic);
  h.version = kPairsVersion;
  h.block_entries = kPairBlockEntries;
  h.symbols = kPairSymbols;
  h.rows = kPairRows;
  h.entry_count = header.entry_count;
  h.group_count = groups;
  h.index_header_checksum = header.header_checksum;
  h.index_body_checksum = header.body_checksum;
  h.body_checksum = XXH3_64bits(file.data() + kPairsHeaderSize, file.size() - kPairsHeaderSize);
  h.header_checksum = pairs_header_checksum(h);
  std::memcpy(file.data(), &h, sizeof h);
  try {
    kv::fs::write_file_atomic(pairs_path.string(), file.bytes());
    aids.pairs_ready = true;
    aids.pairs_file = detail::open_regular_file(pairs_path.c_str());
  } catch (const kv::EngineError&) {
    // Searches visit every entry instead.
  }
  return aids;
}

}  // namespace kv::file_index
