#include "kv/providers/bangs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_providers_support.h"

namespace kv::providers {
namespace {

using namespace testing;

const std::string kGoogle = "https://www.google.com/search?q={query}";
const std::string kGitHub = "https://github.com/search?q={query}";
const std::string kTwice = "https://ex.com/{query}/x?q={query}";
const std::string kNoSlot = "https://example.com/home";

void fill(BangProvider& p) {
  p.replace_bangs({{"d2", "Twice", kTwice},
                   {"g", "Google", kGoogle},
                   {"gh", "GitHub", kGitHub},
                   {"nq", "NoSlot", kNoSlot},
                   {"Yt", "Upper", "https://yt.example/?q={query}"}});
}

struct Expected {
  std::string id, title, subtitle, target;
  double raw;
};

TEST(BangProvider, QueryTable) {
  BangProvider p;
  fill(p);
  struct Case {
    std::string query;
    bool english;
    std::vector<Expected> hits;
  };
  const std::vector<Case> cases = {
      {"!g",
       true,
       {{"bang:g", "!g  ·  Google", "Type !g <query> and press Enter · " + kGoogle,
         "https://www.google.com/search?q=", 220},
        {"bang:gh", "!gh  ·  GitHub", "Type !gh <query> and press Enter · " + kGitHub, "https://github.com/search?q=",
         110}}},
      {"  !g hello world ",
       true,
       {{"bang:g", "Search \"hello world\" on Google", "https://www.google.com/search?q=hello%20world",
         "https://www.google.com/search?q=hello%20world", 220}}},
      {"!gh", true, {{"bang:gh", "!gh  ·  GitHub", "Type !gh <query> and press Enter · " + kGitHub,
                      "https://github.com/search?q=", 220}}},
      {"!G Café",
       true,
       {{"bang:g", "Search \"Café\" on Google", "https://www.google.com/search?q=Caf%C3%A9",
         "https://www.google.com/search?q=Caf%C3%A9", 220}}},
      {"!g a+b/c?d=e&f -._~",
       true,
       {{"bang:g", "Search \"a+b/c?d=e&f -._~\" on Google",
         "https://www.google.com/search?q=a%2Bb%2Fc%3Fd%3De%26f%20-._~",
         "https://www.google.com/search?q=a%2Bb%2Fc%3Fd%3De%26f%20-._~", 220}}},
      {"!d2 x y",
       true,
       {{"bang:d2", "Search \"x y\" on Twice", "https://ex.com/x%20y/x?q=x%20y", "https://ex.com/x%20y/x?q=x%20y", 220}}},
      {"!nq some words", true, {{"bang:nq", "Search \"some words\" on NoSlot", kNoSlot, kNoSlot, 220}}},
      {"!d2", true, {{"bang:d2", "!d2  ·  Twice", "Type !d2 <query> and press Enter · " + kTwice, "https://ex.com//x?q=", 220}}},
      {"!g 你好",
       false,
       {{"bang:g", "在 Google 中搜索「你好」", "https://www.google.com/search?q=%E4%BD%A0%E5%A5%BD",
         "https://www.google.com/search?q=%E4%BD%A0%E5%A5%BD", 220}}},
      {"!gh", false, {{"bang:gh", "!gh  ·  GitHub", "输入 !gh <关键词> 后回车直达浏览器 · " + kGitHub,
                       "https://github.com/search?q=", 220}}},
      {"!gi x", true, {}},  // a partial trigger with words finds nothing
      {"!  g", true, {}},   // white space right after "!": empty trigger with words
      {"g !x", true, {}},
      {"!yt", true, {}},    // stored upper-case trigger never matches
      {"!Yt", true, {}},
      {"", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto hits = run(p, make_ctx(c.query, SearchScope::Default, c.english));
    ASSERT_EQ(hits.size(), c.hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      const auto& h = hits[i].hit;
      EXPECT_EQ(h.id, c.hits[i].id);
      EXPECT_EQ(h.kind, HitKind::WebBang);
      EXPECT_EQ(h.title, c.hits[i].title);
      EXPECT_EQ(h.subtitle, c.hits[i].subtitle);
      EXPECT_EQ(h.primary_target, c.hits[i].target);
      EXPECT_EQ(h.icon_key, IconKey::sf_symbol("globe"));
      EXPECT_TRUE(h.title_highlights.empty());
      ASSERT_TRUE(h.debug_score.has_value());
      EXPECT_DOUBLE_EQ(h.debug_score->match_raw, c.hits[i].raw);
      EXPECT_DOUBLE_EQ(hits[i].score, c.hits[i].raw + 280.0);
    }
  }
}

TEST(BangProvider, BareBangListsEveryShortcutAsHint) {
  BangProvider p;
  fill(p);
  const auto hits = run(p, make_ctx("!"));
  EXPECT_EQ(ids(hits), (std::vector<std::string>{"bang:d2", "bang:g", "bang:gh", "bang:nq", "bang:Yt"}));
  EXPECT_EQ(raws(hits), std::vector<double>(5, 110.0));
}

TEST(BangProvider, TypedTriggerIsTheLearningQuery) {
  BangProvider p;
  fill(p);
  auto ranking = std::make_shared<RankingState>();
  ranking->aliases["g"] = "bang:g";
  const auto hits = run(p, make_ctx("!G some words", SearchScope::Default, true, ranking));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_DOUBLE_EQ(hits[0].hit.debug_score->query_binding, 500.0);
}

TEST(BangProvider, ListRecordsKeepsSnapshotOrderAndReplaceSwapsWhole) {
  BangProvider p;
  fill(p);
  const auto records = p.list_records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[1].trigger, "g");
  p.replace_bangs({});
  EXPECT_TRUE(p.list_records().empty());
  EXPECT_TRUE(run(p, make_ctx("!")).empty());
}

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  EXPECT_EQ(bangs::percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(bangs::percent_encode(" %/\x7f"), "%20%25%2F%7F");
  EXPECT_EQ(bangs::percent_encode("é😀"), "%C3%A9%F0%9F%98%80");
  EXPECT_EQ(bangs::fill_template("a{query}b{query}", ""), "ab");
  EXPECT_EQ(bangs::fill_template("{query", "x"), "{query");
}

}  // namespace
}  // namespace kv::providers
