// The letter pairs kept beside the index and the facts learned once per
// index: never too few pairs, files that belong to another index or are
// damaged refused and built again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "kv/file_index/search.h"
#include "kv/file_index/search_aids.h"
#include "kv/fs.h"
#include "search_fixture.h"

namespace kv::file_index {
namespace {

using test::IndexFixture;
using test::TreeEntry;

std::vector<TreeEntry> random_tree(unsigned seed, int files) {
  std::mt19937 rng(seed);
  const char* const parts[] = {"report", "Notes", "q", "zx", "2019", "报告", "会议", "重庆", "a_b", "ÄPFEL", "x-y", "Mp3"};
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  for (int d = 0; d < 20; ++d) {
    t.push_back({"/r/d" + std::to_string(d), true, 0});
    for (int i = 0; i < files / 20; ++i) {
      std::string name;
      for (int k = 0, m = 1 + static_cast<int>(rng() % 3); k < m; ++k) name += parts[rng() % std::size(parts)];
      t.push_back({"/r/d" + std::to_string(d) + "/" + name + std::to_string(i), false, 0});
    }
  }
  return t;
}

// Whether `needle` is in order in entry e's name or in one of its spellings.
bool can_match(const MmapIndex& ix, std::uint32_t e, std::string_view needle) {
  const std::string_view record = ix.pinyin_record_of(e);
  const std::size_t nul = record.find('\0');
  return is_ascii_subsequence(ix.name_bytes(e), needle) ||
         (!record.empty() && (is_ascii_subsequence(record.substr(0, nul), needle) ||
                              is_ascii_subsequence(record.substr(nul + 1), needle)));
}

TEST(LetterPairs, EveryBlockWithAMatchHoldsTheNeedlesRows) {
  IndexFixture fx(test::build_tree(random_tree(5, 3000)));
  auto pairs = fx.base()->pairs();
  ASSERT_NE(pairs, nullptr);
  const MmapIndex& ix = fx.index();
  std::mt19937 rng(9);
  const std::string letters = "abcdeghinopqrtuxyz0129_";
  for (int round = 0; round < 300; ++round) {
    std::string needle;
    for (int k = 0, m = 1 + static_cast<int>(rng() % 5); k < m; ++k) needle += letters[rng() % letters.size()];
    const auto rows = pair_rows_of(needle, 0);
    for (std::uint32_t e = 0; e < ix.entry_count(); ++e) {
      if (!can_match(ix, e, needle)) continue;
      const std::uint32_t block = e / kPairBlockEntries;
      const std::uint64_t blocks = pairs->blocks_with(block / kPairBlocksPerGroup, rows);
      EXPECT_TRUE((blocks >> (block % kPairBlocksPerGroup)) & 1) << needle << " " << reconstruct_path(ix, e);
    }
  }
}

TEST(LetterPairs, SlicesHoldEachEntrysWordsAndNothingPastTheEntries) {
  IndexFixture fx(test::build_tree(random_tree(8, 3000)));
  auto pairs = fx.base()->pairs();
  ASSERT_NE(pairs, nullptr);
  const MmapIndex& ix = fx.index();
  const std::uint32_t n = ix.entry_count();
  ASSERT_NE(n % kPairBlockEntries, 0u);  // a last block cut short
  std::size_t spelled = 0;
  for (std::uint32_t e = 0; e < n; ++e) {
    const std::string_view name = ix.name_bytes(e);
    const std::string_view record = ix.pinyin_record_of(e);
    // The name's words, and a spelled name's those of its initials and of
    // the rest of its record as well.
    std::vector<std::string_view> texts = {name};
    if (!record.empty()) {
      ++spelled;
      const std::size_t nul = record.find('\0');
      texts.push_back(record.substr(0, nul));
      if (nul != std::string_view::npos) texts.push_back(record.substr(nul + 1));
    }
    std::uint64_t repeats = 0, once = 0, twice = 0;
    for (const std::string_view t : texts) {
      const LetterOrders::Words w = pairs->orders().words_of(t);
      repeats |= letter_repeats_of(t);
      once |= w.once;
      twice |= w.twice;
    }
    EXPECT_EQ(pairs->entry_word(EntryWord::kRepeats, e), repeats) << name;
    EXPECT_EQ(pairs->entry_word(EntryWord::kOrders, e), once) << name;
    EXPECT_EQ(pairs->entry_word(EntryWord::kTwice, e), twice) << name;
    // The name's letter starts and neighbours; every bit where spellings may match.
    EXPECT_EQ(pairs->letter_starts(n)[e], record.empty() ? letter_starts_of(name) : ~std::uint32_t{0}) << name;
    EXPECT_EQ(pairs->neighbours(n)[e], record.empty() ? letter_neighbours_of(name) : ~std::uint32_t{0}) << name;
  }
  EXPECT_GT(spelled, 0u);
  EXPECT_EQ(pairs->neighbours(n + 1), nullptr);  // of another index
  const std::uint32_t last = n / kPairBlockEntries, past = ~((std::uint32_t{1} << (n % kPairBlockEntries)) - 1);
  const std::uint32_t* slices = pairs->slices(n);
  for (std::uint32_t w = 0; w < kEntryWords; ++w)
    for (unsigned bit = 0; bit < 64; ++bit)
      EXPECT_EQ(slices[slice_at(last, static_cast<EntryWord>(w), bit)] & past, 0u) << w << " " << bit;
}

TEST(LetterPairs, EveryEntryThatCanMatchHoldsTheNeedlesRepeats) {
  IndexFixture fx(test::build_tree(random_tree(6, 3000)));
  auto pairs = fx.base()->pairs();
  ASSERT_NE(pairs, nullptr);
  const MmapIndex& ix = fx.index();
  ASSERT_NE(pairs->slices(ix.entry_count()), nullptr);
  EXPECT_EQ(pairs->slices(ix.entry_count() + 1), nullptr);  // the slices of another index
  std::vector<std::uint64_t> repeats(ix.entry_count());
  for (std::uint32_t e = 0; e < ix.entry_count(); ++e) repeats[e] = pairs->entry_word(EntryWord::kRepeats, e);
  std::size_t ruled_out = 0;
  // Also needles only a spelling holds: baogao, huiyi, chongqing.
  for (const char* needle : {"pp", "oo", "rr", "eoe", "ppe", "ooo", "tt", "aa", "zz", "qq", "ee", "aoao", "ii", "ngg"}) {
    const std::uint64_t need = letter_repeats_of(needle);
    ASSERT_NE(need, 0u) << needle;
    for (std::uint32_t e = 0; e < ix.entry_count(); ++e) {
      const bool held = (repeats[e] & need) == need;
      if (can_match(ix, e, needle)) {
        EXPECT_TRUE(held) << needle << " " << reconstruct_path(ix, e);
      }
      ruled_out += held ? 0 : 1;
    }
  }
  EXPECT_GT(ruled_out, 0u);  // the column rules entries out, not only in
}

TEST(LetterPairs, EveryEntryThatCanMatchHoldsTheNeedlesOrders) {
  IndexFixture fx(test::build_tree(random_tree(7, 3000)));
  auto pairs = fx.base()->pairs();
  ASSERT_NE(pairs, nullptr);
  const MmapIndex& ix = fx.index();
  std::vector<std::uint64_t> orders(ix.entry_count()), twice(ix.entry_count());
  for (std::uint32_t e = 0; e < ix.entry_count(); ++e) {
    orders[e] = pairs->entry_word(EntryWord::kOrders, e);
    twice[e] = pairs->entry_word(EntryWord::kTwice, e);
  }
  std::size_t ruled_out = 0, twice_ruled_out = 0, decided = 0, twice_decided = 0;
  for (const char* needle : {"ro", "or", "re", "er", "tp", "pt", "ne", "en", "rpt", "ote", "eor", "pxy", "zq", "mp",
                             "rpp", "oee", "err", "eoo", "reer", "bgo", "huy", "cqg", "hqi", "zqn"}) {
    const std::uint64_t need = pairs->orders().need_of(needle);
    const std::uint64_t twice_need = pairs->orders().twice_need_of(needle);
    for (std::uint32_t e = 0; e < ix.entry_count(); ++e) {
      const bool held = (orders[e] & need) == need, twice_held = (twice[e] & twice_need) == twice_need;
      if (can_match(ix, e, needle)) {
        EXPECT_TRUE(held) << needle << " " << reconstruct_path(ix, e);
        EXPECT_TRUE(twice_held) << needle << " " << reconstruct_path(ix, e);
      }
      ruled_out += held ? 0 : 1;
      twice_ruled_out += twice_held ? 0 : 1;
      // Two letters, or a letter then another twice, in a plain ASCII name:
      // the order bit or the twice bit alone tells.
      const std::string_view name = ix.name_bytes(e);
      const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
      if (!ix.pinyin_record_of(e).empty() || !ascii) continue;
      const std::string_view n(needle);
      if (n.size() == 2 && need != 0) {
        EXPECT_EQ(held, is_ascii_subsequence(name, needle)) << needle << " " << name;
        ++decided;
      }
      if (n.size() == 3 && n[0] != n[1] && n[1] == n[2] && twice_need != 0) {
        EXPECT_EQ(twice_held, is_ascii_subsequence(name, needle)) << needle << " " << name;
        ++twice_decided;
      }
    }
  }
  EXPECT_GT(ruled_out, 0u);
  EXPECT_GT(twice_ruled_out, 0u);
  EXPECT_GT(decided, 0u);
  EXPECT_GT(twice_decided, 0u);
}

TEST(LetterPairs, OrdersKeptForThePairsMostOftenTogether) {
  const std::vector<std::string> texts = {"qzq", "Z-q", "ab", "q", "Z"};
  const LetterOrders t = choose_letter_orders(texts.size(), 1, [&](std::size_t i) { return std::string_view(texts[i]); });
  EXPECT_EQ(t.letters(0)[0], 'q' - 'a');  // together twice
  EXPECT_EQ(t.letters(0)[1], 'z' - 'a');
  EXPECT_EQ(t.letters(1)[0], 'a' - 'a');  // once, then the rest in a fixed order
  EXPECT_EQ(t.letters(1)[1], 'b' - 'a');
  const std::uint64_t q_then_z = std::uint64_t{1} << t.bit_of('q' - 'a', 'z' - 'a');
  const std::uint64_t z_then_q = std::uint64_t{1} << t.bit_of('z' - 'a', 'q' - 'a');
  EXPECT_NE(q_then_z, z_then_q);
  const struct {
    const char* text;
    std::uint64_t bits;
  } cases[] = {{"qz", q_then_z}, {"Z_q", z_then_q}, {"zQz", q_then_z | z_then_q}, {"q", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(t.words_of(c.text).once & (q_then_z | z_then_q), c.bits) << c.text;
  EXPECT_EQ(t.need_of("qz"), q_then_z);
  EXPECT_EQ(t.need_of("zqz"), q_then_z | z_then_q);
  EXPECT_EQ(t.need_of("qq"), 0u);    // a letter with itself: the repeats tell
  EXPECT_EQ(t.need_of("q_z"), q_then_z);  // other bytes ignored
  EXPECT_EQ(t.bit_of('x' - 'a', 'y' - 'a'), -1);
  // A letter before the other twice: after it, the other comes two times.
  const struct {
    const char* text;
    std::uint64_t bits;
  } twice_cases[] = {{"qzz", q_then_z}, {"zqz", 0}, {"Q-z_Z", q_then_z}, {"zzq", 0}, {"qZqZ", q_then_z}, {"qzqq", z_then_q}};
  for (const auto& c : twice_cases) EXPECT_EQ(t.words_of(c.text).twice & (q_then_z | z_then_q), c.bits) << c.text;
  EXPECT_EQ(t.twice_need_of("qzz"), q_then_z);
  EXPECT_EQ(t.twice_need_of("qz"), 0u);
  EXPECT_EQ(t.twice_need_of("zqz"), 0u);
  EXPECT_EQ(t.twice_need_of("qzzqq"), q_then_z | z_then_q);
  EXPECT_EQ(t.twice_need_of("zqzqq"), z_then_q);  // no q has two z after it
}

// Every text of up to `len` letters over `alphabet`.
std::vector<std::string> all_texts(std::string_view alphabet, std::size_t len) {
  std::vector<std::string> out = {""};
  for (std::size_t at = 0; at < out.size(); ++at)
    if (out[at].size() < len)
      for (const char c : alphabet) out.push_back(out[at] + c);
  return out;
}

TEST(LetterPairs, AnOrderChainTellsOnlyOfTextsThatHoldTheNeedle) {
  // Every text of up to 6 letters of "abcd" (with the odd other byte), every
  // needle of 3 or 4 of them: where the repeats and orders tell, the needle
  // is held; and they tell of more than the texts holding each inner letter once.
  std::vector<std::string> texts = all_texts("abcd", 6);
  for (std::size_t i = 0; i < texts.size(); i += 5) texts.push_back("_" + texts[i] + "-B");
  const LetterOrders t = choose_letter_orders(texts.size(), 1, [&](std::size_t i) { return std::string_view(texts[i]); });
  std::size_t held = 0, told = 0, told_once = 0, needles = 0;
  for (const std::string& needle : all_texts("abcd", 4)) {
    if (needle.size() < 3) continue;
    const std::optional<OrderChain> chain = OrderChain::of(needle, t);
    const bool first_twice = needle[0] == needle[1];
    if (!chain) {
      // Only a letter three times in a row, or twice past the first two, has none.
      bool twice_later = false;
      for (std::size_t i = 2; i < needle.size(); ++i) twice_later |= needle[i] == needle[i - 1];
      EXPECT_TRUE(twice_later) << needle;
      continue;
    }
    ++needles;
    const std::uint64_t repeat_need = letter_repeats_of(needle), order_need = t.need_of(needle);
    for (const std::string& text : texts) {
      const LetterOrders::Words w = t.words_of(text);
      const std::uint64_t repeats = letter_repeats_of(text);
      if ((repeats & repeat_need) != repeat_need || (w.once & order_need) != order_need) continue;
      const std::uint32_t decided = chain->decided([&](EntryWord word, unsigned bit) -> std::uint32_t {
        const std::uint64_t v = word == EntryWord::kRepeats ? repeats : w.once;
        return ((v >> bit) & 1) != 0 ? ~std::uint32_t{0} : 0;
      });
      const bool holds = is_ascii_subsequence(text, needle);
      EXPECT_TRUE(decided == 0 || decided == ~std::uint32_t{0}) << needle << " " << text;
      if (decided != 0) {
        EXPECT_TRUE(holds) << needle << " in " << text;
      }
      held += holds;
      told += decided != 0;
      // What holding each inner letter once alone tells.
      bool once = !first_twice;
      for (std::size_t i = 1; i + 1 < needle.size(); ++i) once &= ((repeats >> (needle[i] - 'a')) & 1) == 0;
      told_once += once;
    }
  }
  EXPECT_GT(needles, 100u);
  EXPECT_GT(told_once, 0u);
  EXPECT_GT(told, told_once);
  EXPECT_GT(held, told);  // some texts must still be read
}

TEST(LetterPairs, AnOrderChainLinesUpRepeatedLetters) {
  const std::vector<std::string> texts = {"feed", "screen", "fade", "once", "ace"};
  const LetterOrders t = choose_letter_orders(texts.size(), 1, [&](std::size_t i) { return std::string_view(texts[i]); });
  const struct {
    const char* needle;
    const char* text;
    bool told;
  } cases[] = {
      {"fed", "feed.txt", true},       // every e after the f
      {"fed", "federated", true},      // the same, the d after the last e too
      {"fed", "edfde", false},         // an e before the f, and none between the f and a d: not held
      {"fed", "eff_ed", true},         // an e before the f, but every d after every e
      {"fed", "ef_ed_e", false},       // held, but neither order tells: read
      {"een", "screen", true},         // e twice, every n after every e
      {"een", "green_tea", false},     // held, an e after the n: read
      {"een", "ene", false},           // not held
      {"ace", "a_c_e", true},          // each letter once
      {"ace", "acace", true},          // c twice, one before the a, but every e after every c
      {"ace", "acaec", false},         // held, but a c comes before the a and another after the e: read
      {"ace", "cace", true},           // the same with the a first
  };
  for (const auto& c : cases) {
    const std::optional<OrderChain> chain = OrderChain::of(c.needle, t);
    ASSERT_TRUE(chain) << c.needle;
    const LetterOrders::Words w = t.words_of(c.text);
    const std::uint64_t repeats = letter_repeats_of(c.text);
    ASSERT_EQ(repeats & letter_repeats_of(c.needle), letter_repeats_of(c.needle)) << c.text;
    ASSERT_EQ(w.once & t.need_of(c.needle), t.need_of(c.needle)) << c.text;
    // One name: bit 0 of each slice.
    const bool told = (chain->decided([&](EntryWord word, unsigned bit) -> std::uint32_t {
                        return ((word == EntryWord::kRepeats ? repeats : w.once) >> bit) & 1;
                      }) & 1) != 0;
    EXPECT_EQ(told, c.told) << c.needle << " in " << c.text;
  }
  EXPECT_FALSE(OrderChain::of("ee", t));   // two letters: the orders alone tell
  EXPECT_FALSE(OrderChain::of("eee", t));  // one letter: the repeats tell
  EXPECT_FALSE(OrderChain::of("fedd", t));
  EXPECT_FALSE(OrderChain::of("fqd", t));  // f and q never together: not kept
}

TEST(LetterPairs, LetterStartsWhereAPositionBonusIsEarned) {
  const auto bits = [](std::string_view letters) {
    std::uint32_t b = 0;
    for (const char c : letters) b |= std::uint32_t{1} << (c - 'a');
    return b;
  };
  const struct {
    const char* text;
    std::uint32_t starts;
  } cases[] = {
      {"", 0},
      {"my_file.txt", bits("mft")},
      {"fooBarBAZ", bits("fb")},  // camel case, then upper case runs on
      {"3fa9c0e1.cache", bits("c")},  // after a digit: no bonus
      {"a1b", bits("a")},
      {"x y/z", bits("xyz")},
      {"caf\xc3\xa9", (std::uint32_t{1} << 26) - 1},  // past ASCII: every letter
  };
  for (const auto& c : cases) EXPECT_EQ(letter_starts_of(c.text), c.starts) << c.text;
}

TEST(LetterPairs, NeighboursSideBySideAndAtAWordsStart) {
  const auto side = [](std::string_view two) {
    return std::uint32_t{1} << side_by_side_bit(two[0] - 'a', two[1] - 'a');
  };
  const auto start = [&](std::string_view two) {
    return side(two) | std::uint32_t{1} << word_start_bit(two[0] - 'a', two[1] - 'a');
  };
  const struct {
    const char* text;
    std::uint32_t word;
  } cases[] = {
      {"", 0},
      {"a", 0},
      {"abc", start("ab") | side("bc")},
      {"x_Ab.c", start("ab")},              // case folded; "_" and "." part letters
      {"fooBar", start("fo") | side("oo") | side("ob") | start("ba") | side("ar")},  // camel case begins a word
      {"3fa9c", side("fa")},               // after a digit: no word begins
      {"caf\xc3\xa9", ~std::uint32_t{0}},  // past ASCII: every bit
  };
  for (const auto& c : cases) EXPECT_EQ(letter_neighbours_of(c.text), c.word) << c.text;
}

TEST(LetterPairs, RowsOfANeedle) {
  EXPECT_EQ(pair_rows_of("ab", 0), (std::vector<std::uint32_t>{pair_row(0, 1)}));
  EXPECT_EQ(pair_rows_of("aba", 0), (std::vector<std::uint32_t>{pair_row(0, 1), pair_row(0, 0), pair_row(1, 0)}));
  EXPECT_EQ(pair_rows_of("A_9", 0), (std::vector<std::uint32_t>{pair_row(0, 26)}));  // case folded, "_" ignored
  EXPECT_EQ(pair_rows_of("", 0b101), (std::vector<std::uint32_t>{mask_row(0), mask_row(2)}));
  EXPECT_LE(pair_rows_of("abcdefghijklmnopqrstuvwxyz", ~std::uint64_t{0}).size(), 128u);
}

// The bytes with one of them set to `value`, or with its bits turned over.
std::string with_byte(std::string b, std::size_t at, char value) {
  if (at < b.size()) b.replace(at, 1, 1, value);
  return b;
}
std::string flip_byte(std::string b, std::size_t at) {
  return at < b.size() ? with_byte(b, at, static_cast<char>(~b[at])) : b;
}

class PairsFile : public ::testing::Test {
 protected:
  PairsFile() : fx(test::build_tree(random_tree(2, 400))) {}
  std::filesystem::path pairs_path() const { return pairs_path_for(fx.path()); }
  const IndexHeader& header() const { return fx.index().header(); }
  std::string bytes() const { return test::read_file(pairs_path()); }
  void put(const std::string& b) const { test::write_file(pairs_path(), b); }

  IndexFixture fx;
};

TEST_F(PairsFile, LiesBesideTheIndexAndBelongsToIt) {
  EXPECT_EQ(pairs_path(), fx.path().parent_path() / "file_index.pairs");
  EXPECT_TRUE(PairIndex::open(pairs_path(), header()).ok());
  IndexHeader other = header();
  other.header_checksum ^= 1;
  EXPECT_EQ(PairIndex::open(pairs_path(), other).error().text, "pairs file of another index");
  other = header();
  other.body_checksum ^= 1;
  EXPECT_EQ(PairIndex::open(pairs_path(), other).error().text, "pairs file of another index");
}

TEST_F(PairsFile, DamagedFilesAreRefusedAndBuiltAgain) {
  const std::string good = bytes();
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
    const char* text;
  };
  const Case cases[] = {
      {"short header", [](std::string b) { return b.substr(0, 100); }, "pairs file shorter than its header"},
      {"magic", [](std::string b) { return with_byte(b, 0, 'X'); }, "pairs magic/version mismatch"},
      {"block size", [](std::string b) { return with_byte(b, 12, 16); }, "pairs magic/version mismatch"},
      {"header byte", [](std::string b) { return with_byte(b, 100, 1); }, "pairs header checksum mismatch"},
      {"body byte", [](std::string b) { return flip_byte(b, kPairsHeaderSize + 5); }, "pairs body checksum mismatch"},
      {"cut body", [](std::string b) { return b.substr(0, b.size() - 8); }, "pairs file length mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(c.damage(good));
    auto opened = PairIndex::open(pairs_path(), header());
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text, c.text);
    auto aids = prepare_search_aids(fx.path(), header());
    ASSERT_TRUE(aids.ok());
    EXPECT_TRUE(aids->pairs_ready);
    EXPECT_EQ(bytes(), good);  // built again from the index, the same bytes
  }
  std::filesystem::remove(pairs_path());
  ASSERT_TRUE(prepare_search_aids(fx.path(), header())->pairs_ready);
  EXPECT_EQ(bytes(), good);
}

TEST_F(PairsFile, AnIndexFileCutShortIsRefusedAndNoPairsFileIsWritten) {
  const std::filesystem::path copy = fx.path().string() + ".copy";
  std::filesystem::copy_file(fx.path(), copy);
  std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 2);
  auto aids = prepare_search_aids(copy, header());
  ASSERT_FALSE(aids.ok());
  EXPECT_EQ(aids.error().text, "short index section read");
  EXPECT_FALSE(std::filesystem::exists(pairs_path_for(copy)));
}

TEST_F(PairsFile, MappedFirstAndAfterAnUnloadFromTheFileChecked) {
  const std::string good = bytes();
  const auto words_of = [](const PairIndex& p) {
    return std::vector<std::uint64_t>(p.group(0), p.group(0) + kPairRows);
  };
  const std::vector<std::uint64_t> words = words_of(*PairIndex::open(pairs_path(), header()).value());
  // Another file renamed over it after the index's aids were prepared is not
  // the one they checked: the kept one is mapped, first and again.
  kv::fs::write_file_atomic(pairs_path().string(), flip_byte(good, kPairsHeaderSize + 5));
  for (int round = 0; round < 2; ++round) {
    auto mapped = fx.base()->pairs();
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(words_of(*mapped), words);
    mapped.reset();
    fx.base()->unload();
  }
  // The kept file damaged in place: its header is read again and refused.
  IndexFixture other(test::build_tree(random_tree(3, 400)));
  const std::filesystem::path path = pairs_path_for(other.path());
  ASSERT_NE(other.base()->pairs(), nullptr);
  other.base()->unload();
  test::write_file(path, with_byte(test::read_file(path), 0, 'X'));
  EXPECT_EQ(other.base()->pairs(), nullptr);
}

TEST_F(PairsFile, AFolderThatCannotTakeItLeavesTheSearchWithoutIt) {
  std::filesystem::remove(pairs_path());
  std::filesystem::create_directory(pairs_path());  // nothing can be renamed over it
  auto aids = prepare_search_aids(fx.path(), header());
  ASSERT_TRUE(aids.ok());
  EXPECT_FALSE(aids->pairs_ready);
  auto base = LazyMmapBase::from_opened(fx.path(), MmapIndex::open_and_verify_header(fx.path()).value());
  base->set_search_aids(std::move(*aids));
  EXPECT_EQ(base->pairs(), nullptr);
}

TEST(IndexFacts, NamesCheckedOnceAndRootSpellings) {
  const std::vector<TreeEntry> t = {{"/data/报告", true, 0},
                                    {"/data/报告/ok.txt", false, 0},
                                    {"/data/报告/bad\xC3(.txt", false, 0},
                                    {"/data/报告/also\xFF", false, 0}};
  IndexFixture fx(test::build_tree(t));
  const auto facts = fx.base()->facts();
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(facts->bad_names(), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_TRUE(facts->name_is_bad(3));
  EXPECT_FALSE(facts->name_is_bad(1));
  EXPECT_EQ(facts->root_pinyin(0), pinyin_text_of("/data/报告"));
  EXPECT_EQ(facts->root_pinyin(1), "");
}

TEST(IndexFacts, RecordSpellingsReadAsThePathFilterSpellsAComponent) {
  for (const char* name : {"报告", "重庆火锅", "行长", "x银行y"}) {
    matcher::PinyinIndex py = matcher::PinyinIndex::build(name);
    EXPECT_EQ(pinyin_text_of_record(pinyin_record(py)), pinyin_text_of(name)) << name;
  }
  EXPECT_EQ(pinyin_text_of_record(""), "");
}

}  // namespace
}  // namespace kv::file_index
