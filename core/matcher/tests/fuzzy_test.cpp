#include <gtest/gtest.h>

#include <ostream>

#include <random>

#include "kv/matcher/matcher.h"
#include "kv/text.h"
#include "u32.h"

namespace kv::matcher {
namespace {

using test_text::u32;

struct Result {
  std::optional<std::uint32_t> score;
  std::vector<std::uint32_t> positions;
};

Result match(std::string_view query, std::string_view text) {
  Matcher m;
  Result r;
  r.score = m.score_utf8(make_pattern(query), text, &r.positions);
  return r;
}

TEST(PatternTest, TrimsComposesAndSplitsIntoAtoms) {
  QueryPattern p = make_pattern("  Cafe\u0301  bar\u3000baz ");
  EXPECT_EQ(p.text, "Café  bar\u3000baz");
  ASSERT_EQ(p.atoms.size(), 3u);
  // Upper case: exact case; a diacritic: exact diacritics.
  EXPECT_EQ(p.atoms[0].needle, U"Café");
  EXPECT_FALSE(p.atoms[0].ignore_case);
  EXPECT_FALSE(p.atoms[0].normalize);
  EXPECT_EQ(p.atoms[1].needle, U"bar");
  EXPECT_TRUE(p.atoms[1].ignore_case);
  EXPECT_TRUE(p.atoms[1].normalize);
  EXPECT_TRUE(make_pattern(" \t ").atoms.empty());
  EXPECT_EQ(make_pattern(" \t ").text, "");
}

// A pasted page of text keeps its first 64 words, so every later match costs
// what a long sentence costs.
TEST(PatternTest, KeepsAtMostSixtyFourWords) {
  std::string query = "  ";
  for (int i = 0; i < 50'000; ++i) query += "w" + std::to_string(i) + (i % 7 ? " " : "\u3000 ");
  const QueryPattern p = make_pattern(query);
  ASSERT_EQ(p.atoms.size(), 64u);
  EXPECT_EQ(p.atoms.front().needle, U"w0");
  EXPECT_EQ(p.atoms.back().needle, U"w63");
  EXPECT_TRUE(p.text.starts_with("w0\u3000 w1 "));
  EXPECT_TRUE(p.text.ends_with(" w63")) << p.text.substr(p.text.size() - 10);

  // Exactly 64 words stay whole, trailing space trimmed.
  std::string exact;
  for (int i = 0; i < 64; ++i) exact += "x" + std::to_string(i) + " ";
  EXPECT_EQ(make_pattern(exact).atoms.size(), 64u);
  EXPECT_EQ(make_pattern(exact).text, std::string(kv::text::trim(exact)));
}

struct MatchCase {
  const char* query;
  const char* text;
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.query << " in " << c.text; }

class MatchOrNotTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchOrNotTest, Table) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(match(c.query, c.text).score.has_value(), c.matches) << c.query << " in " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MatchOrNotTest,
    testing::Values(MatchCase{"abc", "a_b_c", true}, MatchCase{"abc", "acb", false},
                    MatchCase{"ABC", "xaxbxc", false},           // smart case: upper-case atom is exact
                    MatchCase{"abc", "XAXBXC", true},            // lower-case atom ignores case
                    MatchCase{"cafe", "Café", true},             // diacritics ignored
                    MatchCase{"café", "cafe", false},            // ...unless the atom has one
                    MatchCase{"café", "CAFÉ", true},
                    MatchCase{"foo bar", "bar/foo", true},       // atoms in any order
                    MatchCase{"foo bar", "foo/baz", false},      // every atom must match
                    MatchCase{"", "anything", true},             // no atoms: matches with 0
                    MatchCase{"微信", "打开微信吧", true}, MatchCase{"信微", "微信", false},
                    MatchCase{"𝄞b", "a𝄞xb", true}, MatchCase{"straße", "STRASSE", false},
                    MatchCase{"abc", "ab", false}));

TEST(FuzzyMatcherTest, PositionsAreCharacterIndices) {
  Result r = match("ub", "Ü𝄞 übung");
  ASSERT_TRUE(r.score);
  // Prefers the word start "üb" (positions 3, 4) over the scattered Ü…b.
  EXPECT_EQ(r.positions, (std::vector<std::uint32_t>{3, 4}));
  // Two atoms append their positions one after the other.
  r = match("bar foo", "foo/bar");
  ASSERT_TRUE(r.score);
  EXPECT_EQ(r.positions, (std::vector<std::uint32_t>{4, 5, 6, 0, 1, 2}));
}

struct PreferCase {
  const char* query;
  const char* better;
  const char* worse;
};

void PrintTo(const PreferCase& c, std::ostream* os) { *os << c.query << ": " << c.better; }

class PreferenceTest : public testing::TestWithParam<PreferCase> {};

TEST_P(PreferenceTest, BetterTextScoresHigher) {
  const PreferCase& c = GetParam();
  Result a = match(c.query, c.better), b = match(c.query, c.worse);
  ASSERT_TRUE(a.score && b.score);
  EXPECT_GT(*a.score, *b.score) << c.query << ": " << c.better << " vs " << c.worse;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreferenceTest,
    testing::Values(PreferCase{"bar", "foo/bar", "foobar"},                 // after a delimiter
                    PreferCase{"bar", "foo/bar", "foo bar"},                // delimiter beats white space
                    PreferCase{"bar", "foo bar", "fooxbar"},                // white space beats nothing
                    PreferCase{"abc", "xabcx", "xaxbxc"},                   // consecutive beats scattered
                    PreferCase{"abc", "axbc", "axxxxbc"},                   // shorter gaps
                    PreferCase{"fb", "foo_bar", "fxxxxb"},                  // word starts
                    PreferCase{"mp", "MusicPlayer", "Musicplayer"},         // camel case
                    PreferCase{"doc", "docs/x", "x/docs"}));                // prefix preference

TEST(FuzzyMatcherTest, ScoreSaturatesAt16Bits) {
  // 3500 consecutive matches score well above 65535.
  Result r = match(std::string(3500, 'a'), std::string(3600, 'a'));
  ASSERT_TRUE(r.score);
  EXPECT_EQ(*r.score, 0xFFFFu);
  ASSERT_EQ(r.positions.size(), 3500u);
  EXPECT_EQ(r.positions.front(), 0u);
  EXPECT_EQ(r.positions.back(), 3499u);
}

// Independent evaluation of an alignment with the matcher's published scoring
// shape, used to check the positions the matcher walks back to.
int char_class(char32_t c) {  // 0 white, 1 punct, 2 delimiter, 3 lower, 4 upper, 6 digit
  if (c == ' ') return 0;
  if (c == '/') return 2;
  if (c >= 'a' && c <= 'z') return 3;
  if (c >= 'A' && c <= 'Z') return 4;
  if (c >= '0' && c <= '9') return 6;
  return 1;
}

int bonus_at(const std::u32string& t, std::size_t j) {
  int prev = j == 0 ? 2 : char_class(t[j - 1]), cur = char_class(t[j]);
  if (cur >= 3) {
    if (prev == 0) return 8;
    if (prev == 2) return 9;
    if (prev == 1) return 8;
    if (prev == 3 && cur == 4) return 7;
    if (prev != 6 && cur == 6) return 7;
    return 0;
  }
  return cur == 0 ? 8 : 8;
}

int alignment_score(const std::u32string& t, const std::vector<std::uint32_t>& pos) {
  int score = 16 + bonus_at(t, pos[0]) * 2 + std::max(0, 8 - 2 * static_cast<int>(pos[0]));
  int run = bonus_at(t, pos[0]);
  for (std::size_t i = 1; i < pos.size(); ++i) {
    int b = bonus_at(t, pos[i]);
    if (pos[i] == pos[i - 1] + 1) {
      score += 16 + std::max({b, run, 4});
      run = std::max(run, b);
    } else {
      score += 16 + b - 3 - static_cast<int>(pos[i] - pos[i - 1] - 2);
      run = b;
    }
  }
  return score;
}

int best_alignment(const std::u32string& t, const std::u32string& needle, std::size_t i, std::size_t from,
                   std::vector<std::uint32_t>& pos) {
  if (i == needle.size()) return alignment_score(t, pos);
  int best = -1;
  for (std::size_t j = from; j < t.size(); ++j) {
    if (static_cast<char32_t>(std::tolower(static_cast<int>(t[j]))) != needle[i]) continue;
    pos.push_back(static_cast<std::uint32_t>(j));
    best = std::max(best, best_alignment(t, needle, i + 1, j + 1, pos));
    pos.pop_back();
  }
  return best;
}

TEST(FuzzyMatcherTest, WalkBackFindsAnAlignmentWithTheReportedScore) {
  std::mt19937 rng(7);
  const std::string alphabet = "abcAB/ _1";
  Matcher m;
  int equal_to_best = 0, total = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    std::string text, query;
    for (int i = 0, n = 1 + rng() % 16; i < n; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
    for (int i = 0, n = 1 + rng() % 9; i < n; ++i) query.push_back("abc1"[rng() % 4]);
    QueryPattern p = make_pattern(query);
    ASSERT_EQ(p.atoms.size(), 1u);
    std::u32string t = u32(text);
    std::vector<std::uint32_t> pos;
    std::optional<std::uint16_t> with = m.fuzzy_indices(t, p.atoms[0], pos);
    std::optional<std::uint16_t> without = m.fuzzy_match(t, p.atoms[0]);
    std::vector<std::uint32_t> scratch;
    int best = best_alignment(t, p.atoms[0].needle, 0, 0, scratch);
    ASSERT_EQ(with.has_value(), best >= 0) << query << " in " << text;
    ASSERT_EQ(with, without);
    if (!with) continue;
    ASSERT_EQ(pos.size(), query.size());
    for (std::size_t i = 0; i < pos.size(); ++i) {
      ASSERT_EQ(std::tolower(static_cast<int>(t[pos[i]])), query[i]) << query << " in " << text;
      if (i) {
        ASSERT_LT(pos[i - 1], pos[i]);
      }
    }
    EXPECT_EQ(alignment_score(t, pos), *with) << query << " in " << text;
    EXPECT_LE(*with, best);
    ++total;
    equal_to_best += *with == best;
  }
  // The run bonus is tracked greedily, so rare texts can miss the optimum.
  EXPECT_GT(equal_to_best * 100, total * 95);
}

TEST(FuzzyMatcherTest, AsciiAndDecodedPathsAgree) {
  Matcher m;
  std::mt19937 rng(11);
  const std::string alphabet = "abcdeXY/._ -09";
  for (int iter = 0; iter < 500; ++iter) {
    std::string text, query;
    for (int i = 0, n = rng() % 40; i < n; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
    for (int i = 0, n = 1 + rng() % 5; i < n; ++i) query.push_back(alphabet[rng() % 6]);
    QueryPattern p = make_pattern(query);
    std::vector<std::uint32_t> a, b;
    std::optional<std::uint32_t> sa = m.score_utf8(p, text, &a);
    // Force the decoded path with a non-ASCII suffix that the query cannot reach.
    std::optional<std::uint32_t> sb = m.score_utf8(p, text + "\u00A0", &b);
    ASSERT_EQ(sa, sb) << query << " in " << text;
    ASSERT_EQ(a, b);
  }
}

}  // namespace
}  // namespace kv::matcher
