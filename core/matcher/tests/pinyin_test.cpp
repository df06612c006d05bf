#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include <latch>
#include <thread>

#include "kv/matcher/matcher.h"
#include "../src/pinyin_internal.h"

namespace kv::matcher {
namespace {

using pinyin::char_indices_to_utf16_ranges;
using pinyin::merge_utf16_ranges;

std::vector<Utf16Span> repeat(Utf16Span s, int n) { return std::vector<Utf16Span>(n, s); }

std::vector<Utf16Span> concat(std::initializer_list<std::vector<Utf16Span>> parts) {
  std::vector<Utf16Span> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(PinyinIndexTest, TextWithoutIdeographsGivesEmptyIndex) {
  for (const char* text : {"Notes 2024", "", "Café ÜBER", "𝄞 music", "カタカナ"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PinyinIndex::build(text), PinyinIndex{});
  }
}

TEST(PinyinIndexTest, PolyphonesGiveExactSpansAndAlternatives) {
  PinyinIndex idx = PinyinIndex::build("行长");
  EXPECT_TRUE(idx.has_cjk);
  EXPECT_EQ(idx.initials, "xc");
  EXPECT_EQ(idx.full, "xing chang");
  EXPECT_EQ(idx.alt_initials, "hz");
  EXPECT_EQ(idx.alt_full, "hang zhang");
  EXPECT_EQ(idx.initials_spans, (std::vector<Utf16Span>{{0, 1}, {1, 1}}));
  EXPECT_EQ(idx.full_spans, concat({repeat({0, 1}, 4), {{1, 0}}, repeat({1, 1}, 5)}));
}

struct SpellingCase {
  const char* text;
  const char* initials;
  const char* full;
  std::optional<std::string> alt_initials;
  std::optional<std::string> alt_full;
};

void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.text; }

class PinyinSpellingTest : public testing::TestWithParam<SpellingCase> {};

TEST_P(PinyinSpellingTest, Spellings) {
  const SpellingCase& c = GetParam();
  PinyinIndex idx = PinyinIndex::build(c.text);
  EXPECT_TRUE(idx.has_cjk);
  EXPECT_EQ(idx.initials, c.initials);
  EXPECT_EQ(idx.full, c.full);
  EXPECT_EQ(idx.alt_initials, c.alt_initials);
  EXPECT_EQ(idx.alt_full, c.alt_full);
  EXPECT_EQ(idx.initials_spans.size(), idx.initials.size());
  EXPECT_EQ(idx.full_spans.size(), idx.full.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PinyinSpellingTest,
    testing::Values(
        // The second Q is an initial because it is a capital.
        SpellingCase{"QQ音乐", "qqyl", "qq yin le", "qqyy", "qq yin yue"},
        // An ASCII run right after an ideograph is not separated; 2 starts a run.
        SpellingCase{"微信2", "wx2", "wei xin2", std::nullopt, std::nullopt},
        // Leading separators add nothing, runs of separators one space, a trailing one stays.
        SpellingCase{"  -微信--Mac/ ", "wxm", "wei xin mac ", std::nullopt, std::nullopt},
        SpellingCase{"myApp中文", "ma" "zw", "myapp zhong wen", std::nullopt, std::nullopt},
        // ü: the reading drops the diaeresis, the alternative spells it v.
        SpellingCase{"绿色", "ls", "lu se", "ls", "lv se"},
        // Extension A ideograph.
        SpellingCase{"㐀", "q", "qiu", std::nullopt, std::nullopt}));

TEST(PinyinIndexTest, CharacterOutsideBmpShiftsSpans) {
  // U+1F600 takes two UTF-16 units; it is a separator for the spellings.
  PinyinIndex idx = PinyinIndex::build("😀微信");
  EXPECT_EQ(idx.initials, "wx");
  EXPECT_EQ(idx.full, "wei xin");
  EXPECT_EQ(idx.initials_spans, (std::vector<Utf16Span>{{2, 1}, {3, 1}}));
  EXPECT_EQ(idx.full_spans, concat({repeat({2, 1}, 3), {{3, 0}}, repeat({3, 1}, 3)}));
}

TEST(PinyinReadingTest, PolyphoneTableAndTransliteration) {
  EXPECT_EQ(pinyin::reading_of(U'重'), (pinyin::Reading{"zhong", "chong"}));
  EXPECT_EQ(pinyin::reading_of(U'率'), (pinyin::Reading{"lv", "shuai"}));
  EXPECT_EQ(pinyin::reading_of(U'中'), (pinyin::Reading{"zhong", std::nullopt}));
  EXPECT_EQ(pinyin::reading_of(U'女'), (pinyin::Reading{"nu", "nv"}));
  // Cached answers are the same.
  EXPECT_EQ(pinyin::reading_of(U'女'), (pinyin::Reading{"nu", "nv"}));
}

// The readings made ahead of time are the transliterator's own, for every
// ideograph; they go stale when ICU changes its data (see gen_han_readings).
TEST(PinyinReadingTest, TableHoldsTheTransliterationOfEveryIdeograph) {
  std::size_t checked = 0, differ = 0;
  for (const auto& [from, to] : {std::pair<char32_t, char32_t>{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}}) {
    for (char32_t c = from; c <= to; ++c) {
      ASSERT_TRUE(pinyin::is_cjk_ideograph(c));
      const std::optional<pinyin::Reading> tabled = pinyin::tabled_reading(c);
      ASSERT_TRUE(tabled.has_value()) << std::hex << static_cast<std::uint32_t>(c);
      ++checked;
      if (*tabled != pinyin::transliterated_reading(c) && ++differ <= 5)
        ADD_FAILURE() << std::hex << static_cast<std::uint32_t>(c) << ": " << tabled->spelling;
    }
  }
  EXPECT_EQ(checked, 27584u);
  EXPECT_EQ(differ, 0u);
  EXPECT_FALSE(pinyin::tabled_reading(U'a').has_value());
  EXPECT_FALSE(pinyin::tabled_reading(0x33FF).has_value());
  EXPECT_FALSE(pinyin::tabled_reading(0xA000).has_value());
  EXPECT_FALSE(pinyin::tabled_reading(0x20000).has_value());
}

// Characters whose transliteration gives the rarer reading: the usual one
// comes first, the transliteration's stays as the alternative.
TEST(PinyinReadingTest, UsualReadingBeforeTheTransliterations) {
  const std::vector<std::pair<char32_t, pinyin::Reading>> cases = {
      {U'地', {"di", "de"}},   {U'似', {"si", "shi"}},  {U'佛', {"fo", "fu"}},     {U'拓', {"tuo", "ta"}},
      {U'茄', {"qie", "jia"}}, {U'卜', {"bu", "bo"}},   {U'泊', {"bo", "po"}},     {U'椎', {"zhui", "chui"}},
      {U'肋', {"lei", "le"}},  {U'掺', {"chan", "can"}}, {U'琢', {"zhuo", "zuo"}}, {U'幢', {"zhuang", "chuang"}},
  };
  for (const auto& [c, reading] : cases) EXPECT_EQ(pinyin::reading_of(c), reading) << reading.spelling;
}

struct NameCase {
  const char* title;
  const char* query;
};

// Real names typed the way users spell them: full spellings, initials, and
// initials followed by a full spelling.
TEST(PinyinIndexTest, RealNamesFoundByTheirUsualSpelling) {
  const NameCase cases[] = {
      {"地图", "ditu"},           {"高德地图", "gdditu"},    {"高德地图", "gaodeditu"}, {"百度地图", "baiduditu"},
      {"百度地图", "bddt"},       {"腾讯地图", "txditu"},    {"佛山地铁", "foshan"},    {"拓竹", "tuozhu"},
      {"茄子快传", "qiezi"},      {"脊椎健康", "jizhui"},    {"停泊", "tingbo"},
      // The transliteration's reading still finds them.
      {"地图", "detu"},
  };
  for (const NameCase& c : cases) {
    const PinyinIndex pinyin = PinyinIndex::build(c.title);
    const QueryPattern pattern = make_pattern(c.query);
    FuzzyScorer scorer;
    EXPECT_TRUE(scorer.match_item(pattern.text, pattern, c.title, std::nullopt, std::nullopt, pinyin).has_value())
        << c.title << " by " << c.query << " (" << pinyin.full << ")";
  }
  EXPECT_EQ(PinyinIndex::build("百度地图").full, "bai du di tu");
}

TEST(PinyinIndexTest, ConcurrentBuildsAgree) {
  const std::vector<std::string> titles = {"网易云音乐", "微信", "腾讯会议", "钉钉", "飞书文档", "中国银行",
                                           "百度网盘", "爱奇艺", "哔哩哔哩", "豆瓣阅读", "滴滴出行", "美团外卖"};
  constexpr int kThreads = 8;
  std::vector<std::vector<PinyinIndex>> results(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 5; ++round)
        for (const std::string& s : titles) results[t].push_back(PinyinIndex::build(s));
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[t], results[0]);
  EXPECT_EQ(results[0][1].full, "wei xin");
}

// ---------------------------------------------------------------------------

TEST(Utf16RangesTest, MergeTouchingAndOverlappingRanges) {
  using R = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  EXPECT_EQ(merge_utf16_ranges({}), std::vector<MatchRange>{});
  EXPECT_EQ(merge_utf16_ranges(R{{2, 4}, {4, 6}}), (std::vector<MatchRange>{{2, 4}}));
  EXPECT_EQ(merge_utf16_ranges(R{{2, 4}, {5, 6}}), (std::vector<MatchRange>{{2, 2}, {5, 1}}));
  EXPECT_EQ(merge_utf16_ranges(R{{5, 6}, {0, 3}, {1, 2}}), (std::vector<MatchRange>{{0, 3}, {5, 1}}));
  // More than the small-sort limit, shuffled.
  R many;
  for (std::uint32_t i = 0; i < 30; ++i) many.emplace_back((i * 7) % 30 * 2, (i * 7) % 30 * 2 + 1);
  std::vector<MatchRange> merged = merge_utf16_ranges(many);
  ASSERT_EQ(merged.size(), 30u);
  for (std::uint32_t i = 0; i < 30; ++i) EXPECT_EQ(merged[i], (MatchRange{i * 2, 1}));
}

TEST(Utf16RangesTest, CharIndicesMapToUtf16Units) {
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(char_indices_to_utf16_ranges("abc", {}), std::vector<MatchRange>{});
  EXPECT_EQ(char_indices_to_utf16_ranges("abcdef", V{3, 1, 2, 2, 5}), (std::vector<MatchRange>{{1, 3}, {5, 1}}));
  // 𝄞 (U+1D11E) is two units: positions after it shift by one.
  EXPECT_EQ(char_indices_to_utf16_ranges("a𝄞b微", V{1, 3}), (std::vector<MatchRange>{{1, 2}, {4, 1}}));
  EXPECT_EQ(char_indices_to_utf16_ranges("a𝄞b", V{2}), (std::vector<MatchRange>{{3, 1}}));
  // Positions past the end are ignored.
  EXPECT_EQ(char_indices_to_utf16_ranges("ab", V{1, 9}), (std::vector<MatchRange>{{1, 1}}));
  V many;
  for (std::uint32_t i = 0; i < 25; ++i) many.push_back(24 - i);
  EXPECT_EQ(char_indices_to_utf16_ranges(std::string(30, 'x'), many), (std::vector<MatchRange>{{0, 25}}));
}

}  // namespace
}  // namespace kv::matcher
