#include <gtest/gtest.h>

#include <ostream>

#include "kv/matcher/matcher.h"
#include "kv/text.h"
#include "u32.h"

namespace kv::matcher {
namespace {

using test_text::u32;

TEST(WordBoundaryTest, Rules) {
  struct Case {
    const char* text;
    std::size_t pos;
    bool expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"abc", 0, true},         {"a bc", 2, true},      {"a\u3000b", 2, true},  {"a(b", 2, true},
           {"a.b", 2, true},         {"a·b", 2, true},       {"a|b", 2, true},       {"a\\b", 2, true},
           {"a+b", 2, false},        {"abc", 1, false},      {"musicPlayer", 5, true}, {"HTMLParser", 4, true},
           {"HTMLParser", 3, false}, {"HTML", 3, false},     {"file2go", 5, true},   {"file2go", 4, true},
           {"v12", 2, false},        {"a-1", 2, true},       {"éÉ", 1, true},        {"abc", 7, false}}) {
    EXPECT_EQ(is_word_boundary(u32(c.text), c.pos), c.expected) << c.text << " @" << c.pos;
  }
}

TEST(RemoveSpacesTest, DropsOnlyU0020) {
  EXPECT_EQ(remove_spaces(" xing  chang "), "xingchang");
  EXPECT_EQ(remove_spaces("a\tb"), "a\tb");
}

struct TierCase {
  const char* text;
  const char* query;
  std::uint8_t tier;
  double coverage;
};

void PrintTo(const TierCase& c, std::ostream* os) { *os << c.query << " in " << c.text; }

class ClassifyTest : public testing::TestWithParam<TierCase> {};

TEST_P(ClassifyTest, Table) {
  const TierCase& c = GetParam();
  FuzzyScorer scorer;
  // Positions as the matcher reports them (none when it does not match).
  scorer.score_text(make_pattern(c.query), c.text);
  std::string lower_q = kv::text::to_lower(c.query);
  MatchClass mc = classify_match(c.text, kv::text::to_lower(c.text), lower_q, scorer.indices());
  EXPECT_EQ(mc.tier, c.tier) << c.query << " in " << c.text;
  EXPECT_DOUBLE_EQ(mc.coverage, c.coverage) << c.query << " in " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyTest,
    testing::Values(TierCase{"Player", "player", 5, 1.0}, TierCase{"Player", "pl", 4, 2.0 / 6},
                    TierCase{"Music Player", "pla", 3, 3.0 / 12}, TierCase{"MusicPlayer", "pla", 3, 3.0 / 11},
                    TierCase{"HTMLParser", "parser", 3, 6.0 / 10},
                    // A later occurrence at a word start still counts.
                    TierCase{"xbar bar", "bar", 3, 3.0 / 8}, TierCase{"Barcode", "code", 2, 4.0 / 7},
                    TierCase{"Video Stream Capture", "vsc", 1, 3.0 / 20},
                    TierCase{"Video Stream Capture", "vistca", 1, 6.0 / 20},
                    TierCase{"Barcode", "bcd", 0, 3.0 / 7}, TierCase{"ab", "abc", 0, 1.0},
                    TierCase{"anything", "", 4, 0.0},
                    // Lower-casing changes the length: only white space and punctuation mark a word start.
                    TierCase{"İfooBar", "bar", 2, 3.0 / 8}, TierCase{"İfoo Bar", "bar", 3, 3.0 / 9},
                    TierCase{"音乐 Player", "player", 3, 6.0 / 9}));

// ---------------------------------------------------------------------------

enum class Winner { First, Initials, Full, AltInitials, AltFull, Second, Third };

struct ItemCase {
  const char* name;
  const char* query;
  const char* first;
  std::optional<std::string_view> second;
  std::optional<std::string_view> third;
  std::optional<Winner> winner;  // nothing: no match
  std::uint8_t tier = 0;
  double bonus = 0;
  double field_weight = 0;
  double frecency_weight = 0;
  std::vector<MatchRange> highlights = {};
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class MatchItemTest : public testing::TestWithParam<ItemCase> {};

TEST_P(MatchItemTest, Table) {
  const ItemCase& c = GetParam();
  const PinyinIndex pinyin = PinyinIndex::build(c.first);
  const QueryPattern pattern = make_pattern(c.query);
  FuzzyScorer scorer;
  std::optional<FuzzyMatch> m = scorer.match_item(pattern.text, pattern, c.first, c.second, c.third, pinyin);
  if (!c.winner) {
    EXPECT_FALSE(m.has_value());
    return;
  }
  ASSERT_TRUE(m.has_value());
  std::string_view winning;
  switch (*c.winner) {
    case Winner::First: winning = c.first; break;
    case Winner::Initials: winning = pinyin.initials; break;
    case Winner::Full: winning = pinyin.full; break;
    case Winner::AltInitials: winning = *pinyin.alt_initials; break;
    case Winner::AltFull: winning = *pinyin.alt_full; break;
    case Winner::Second: winning = *c.second; break;
    case Winner::Third: winning = *c.third; break;
  }
  FuzzyScorer plain;
  std::optional<std::uint32_t> fuzzy = plain.score_text(pattern, winning);
  ASSERT_TRUE(fuzzy.has_value());
  const double factor = *c.winner == Winner::Second ? 0.88 : 1.0;
  EXPECT_EQ(m->tier, c.tier);
  EXPECT_DOUBLE_EQ(m->match_raw, *fuzzy + factor * c.bonus);
  EXPECT_DOUBLE_EQ(m->field_weight, c.field_weight);
  EXPECT_DOUBLE_EQ(m->frecency_weight, c.frecency_weight);
  EXPECT_EQ(m->highlights, c.highlights);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MatchItemTest,
    testing::Values(
        ItemCase{"exact", "player", "Player", {}, {}, Winner::First, 5, 320, 1.5, 1.0, {{0, 6}}},
        ItemCase{"prefix", "pl", "Player", {}, {}, Winner::First, 4, 45 * (2.0 / 6) + 220, 1.3, 1.0, {{0, 2}}},
        ItemCase{"word_start", "pla", "Music Player", {}, {}, Winner::First, 3, 30 * 0.25 + 145, 1.15, 0.9, {{6, 3}}},
        ItemCase{"substring", "code", "Barcode", {}, {}, Winner::First, 2, 25 * (4.0 / 7) + 95, 1.05, 0.75, {{3, 4}}},
        ItemCase{"initials", "vsc", "Video Stream Capture", {}, {}, Winner::First, 1, 20 * 0.15 + 75, 1.0, 0.75,
                 {{0, 1}, {6, 1}, {13, 1}}},
        ItemCase{"scattered_first", "vdo", "Video", {}, {}, Winner::First, 0, 0, 0.6, 0.2, {{0, 1}, {2, 1}, {4, 1}}},
        ItemCase{"non_bmp_title", "pla", "😀 Player", {}, {}, Winner::First, 3, 30 * (3.0 / 8) + 145, 1.15, 0.9,
                 {{3, 3}}},
        // Pinyin spellings.
        ItemCase{"full_prefix", "xingc", "行长", {}, {}, Winner::Full, 4, 35 * (5.0 / 9) + 205, 1.2, 1.0, {{0, 2}}},
        ItemCase{"full_exact", "xingchang", "行长", {}, {}, Winner::Full, 5, 290, 1.45, 1.0, {{0, 2}}},
        ItemCase{"full_with_space", "xing chang", "行长", {}, {}, Winner::Full, 5, 290, 1.45, 1.0, {{0, 2}}},
        ItemCase{"initials_exact", "xc", "行长", {}, {}, Winner::Initials, 5, 295, 1.45, 1.0, {{0, 2}}},
        ItemCase{"alt_initials", "hz", "行长", {}, {}, Winner::AltInitials, 5, 285, 1.4, 1.0, {{0, 2}}},
        ItemCase{"alt_full_prefix", "hang", "行长", {}, {}, Winner::AltFull, 4, 30 * (4.0 / 9) + 190, 1.15, 0.9, {}},
        ItemCase{"initials_prefix_mixed", "qqy", "QQ音乐", {}, {}, Winner::Initials, 4, 40 * (3.0 / 4) + 210, 1.25,
                 1.0, {{0, 3}}},
        ItemCase{"pinyin_after_ascii", "wx2", "微信2", {}, {}, Winner::Initials, 5, 295, 1.45, 1.0, {{0, 3}}},
        // A query with a non-ASCII byte never tries the spellings.
        ItemCase{"non_ascii_query", "xing\u3000chang", "行长", {}, {}, std::nullopt},
        ItemCase{"cjk_query", "音乐", "QQ音乐", {}, {}, Winner::First, 2, 25 * 0.5 + 95, 1.05, 0.75, {{2, 2}}},
        // Second and third texts: own weights, no highlights.
        ItemCase{"second_wins", "music", "网易云音乐", "NetEase Music", {}, Winner::Second, 3, 30 * (5.0 / 13) + 145,
                 1.15 * 0.92, 0.9 * 0.9, {}},
        ItemCase{"second_exact", "netease", "网易云音乐", "NetEase", {}, Winner::Second, 5, 320, 1.5 * 0.92, 1.0 * 0.9,
                 {}},
        ItemCase{"third_exact", "bar", "Foo", {}, "bar", Winner::Third, 5, 190, 0.9, 0.75, {}},
        ItemCase{"third_initials", "vsc", "Foo", {}, "Video Stream Capture", Winner::Third, 1, 50, 0.68, 0.5, {}},
        // Span rule: too scattered outside the first text, kept in the first text.
        ItemCase{"span_rejects_third", "abcd", "Foo", {}, "axbxcxd", std::nullopt},
        ItemCase{"span_keeps_third", "abcd", "Foo", {}, "axbcxd", Winner::Third, 0, 0, 0.45, 0.2, {}},
        ItemCase{"span_not_in_first", "abcd", "axbxcxd", {}, {}, Winner::First, 0, 0, 0.6, 0.2,
                 {{0, 1}, {2, 1}, {4, 1}, {6, 1}}},
        // The best raw × weight wins; a tie keeps the earlier text.
        ItemCase{"title_beats_third", "bar", "bar", {}, "bar", Winner::First, 5, 320, 1.5, 1.0, {{0, 3}}},
        ItemCase{"no_match", "zzz", "Player", "Music", "Audio", std::nullopt}),
    [](const testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv::matcher

namespace kv::matcher {
namespace {

TEST(MatchItemReuseTest, OneScorerServesSeveralQueries) {
  FuzzyScorer scorer;
  const PinyinIndex none;
  for (auto [query, tier] : {std::pair{"pl", 4}, std::pair{"player", 5}, std::pair{"pl", 4}, std::pair{"ayer", 2}}) {
    QueryPattern p = make_pattern(query);
    std::optional<FuzzyMatch> m = scorer.match_item(p.text, p, "Player", std::nullopt, std::nullopt, none);
    ASSERT_TRUE(m) << query;
    EXPECT_EQ(m->tier, tier) << query;
  }
}

}  // namespace
}  // namespace kv::matcher
