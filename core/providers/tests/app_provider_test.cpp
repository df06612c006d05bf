#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <cmath>
#include <latch>
#include <thread>

#include "kv/matcher/matcher.h"
#include "kv/providers/app_provider.h"

namespace kv::providers {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

AppRecord app(std::string bundle, std::string name, std::string english = "", bool running = false) {
  return AppRecord{std::move(bundle), "/usr/share/applications/" + name + ".desktop", std::move(name),
                   std::move(english), running};
}

class AppProviderTest : public testing::Test {
 protected:
  void SetUp() override {
    provider.update_apps({
        app("org.sample.PhotoDesk", "Lumen"),
        app("org.sample.Helper", "Toolbox"),
        app("org.sample.app", "Sketchbook"),
        app("com.tencent.xinWeChat", "微信", "WeChat", true),
        app("org.sample.Player", "Music Player", "Music Player"),
        app("org.sample.Idle", "Idle Tool"),
        app(" Lighthouse ", "Beacon"),  // no dot, padded: the whole identifier, trimmed
    });
  }

  std::vector<ScoredHit> search(std::string query, bool debug = true, bool english = true) {
    QueryContext ctx;
    ctx.query = std::move(query);
    ctx.now_unix_secs = kNow;
    ctx.ranking = std::make_shared<const RankingState>(ranking);
    ctx.include_debug_score = debug;
    ctx.is_english = english;
    std::vector<ScoredHit> out;
    provider.search(ctx, out);
    return out;
  }

  static const ScoredHit* find(const std::vector<ScoredHit>& hits, std::string_view id) {
    for (const ScoredHit& h : hits)
      if (h.hit.id == id) return &h;
    return nullptr;
  }

  AppProvider provider;
  RankingState ranking;
};

TEST_F(AppProviderTest, MatchedHitCarriesRecordAndScore) {
  std::vector<ScoredHit> hits = search("pla");
  ASSERT_EQ(hits.size(), 1u);
  const SearchHit& h = hits[0].hit;
  EXPECT_EQ(h.id, "app:org.sample.Player");
  EXPECT_EQ(h.kind, HitKind::App);
  EXPECT_EQ(h.title, "Music Player");
  EXPECT_EQ(h.subtitle, "/usr/share/applications/Music Player.desktop");  // english name equals the title
  EXPECT_EQ(h.title_highlights, (std::vector<MatchRange>{{6, 3}}));
  EXPECT_EQ(h.icon_key, IconKey::app_bundle("/usr/share/applications/Music Player.desktop"));
  EXPECT_EQ(h.primary_target, "/usr/share/applications/Music Player.desktop");
  EXPECT_FALSE(h.is_dataless_icloud);
  ASSERT_TRUE(h.debug_score);
  EXPECT_EQ(hits[0].score, h.debug_score->total);
  EXPECT_DOUBLE_EQ(h.debug_score->field_weight, 1.15);
  EXPECT_EQ(h.debug_score->file_meta, 0.0);
  EXPECT_EQ(h.debug_score->category_base, 120.0);

  EXPECT_FALSE(search("pla", /*debug=*/false)[0].hit.debug_score);
}

TEST_F(AppProviderTest, PinyinRunningBonusAndSubtitle) {
  std::vector<ScoredHit> hits = search("wx", true, /*english=*/false);
  const ScoredHit* h = find(hits, "app:com.tencent.xinWeChat");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->hit.title_highlights, (std::vector<MatchRange>{{0, 2}}));
  EXPECT_EQ(h->hit.debug_score->file_meta, 12.0);
  EXPECT_TRUE(h->hit.is_running);
  EXPECT_EQ(h->hit.subtitle, "WeChat · /usr/share/applications/微信.desktop · 运行中");
  // The English name is the second text.
  std::vector<ScoredHit> by_english = search("wechat");
  h = find(by_english, "app:com.tencent.xinWeChat");
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->hit.title_highlights.empty());
}

TEST(RunningSuffixTest, Table) {
  struct Case {
    AppRecord record;
    bool english;
    const char* expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"b", "/p", "Name", "", false}, true, "/p"},
           {{"b", "/p", "Name", "Name", true}, true, "/p · Running"},
           {{"b", "/p", "名字", "Name", true}, false, "Name · /p · 运行中"},
           {{"b", "/p", "名字", "Name", false}, false, "Name · /p"}}) {
    EXPECT_EQ(running_suffix(c.record, c.english), c.expected);
  }
}

struct FallbackCase {
  const char* query;
  const char* id;  // expected hit, or nullptr for none through the fallback
  double raw = 0;
  double field_weight = 0;
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.query; }

class AppFallbackTest : public AppProviderTest, public testing::WithParamInterface<FallbackCase> {};

TEST_P(AppFallbackTest, BundleIdentifierComponent) {
  const FallbackCase& c = GetParam();
  std::vector<ScoredHit> hits = search(c.query);
  if (!c.id) {
    for (const ScoredHit& h : hits) {
      ASSERT_TRUE(h.hit.debug_score);
      EXPECT_NE(h.hit.debug_score->match_raw, 150.0) << h.hit.id;
      EXPECT_NE(h.hit.debug_score->match_raw, 120.0) << h.hit.id;
      EXPECT_NE(h.hit.debug_score->match_raw, 85.0) << h.hit.id;
    }
    return;
  }
  const ScoredHit* h = find(hits, c.id);
  ASSERT_TRUE(h) << c.query;
  EXPECT_EQ(h->hit.debug_score->match_raw, c.raw);
  EXPECT_EQ(h->hit.debug_score->field_weight, c.field_weight);
  EXPECT_TRUE(h->hit.title_highlights.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, AppFallbackTest,
                         testing::Values(FallbackCase{"photod", "app:org.sample.PhotoDesk", 120, 0.7},
                                         FallbackCase{"PhotoDesk", "app:org.sample.PhotoDesk", 150, 0.75},
                                         FallbackCase{"todes", "app:org.sample.PhotoDesk", 85, 0.6},
                                         FallbackCase{"lighth", "app: Lighthouse ", 120, 0.7},
                                         FallbackCase{"helper", nullptr}, FallbackCase{"app", nullptr},
                                         FallbackCase{"p", nullptr},           // one character
                                         FallbackCase{"photo desk", nullptr}));  // white space

TEST_F(AppProviderTest, FallbackWeightsFrecencyAt035) {
  ranking.frecency["app:org.sample.PhotoDesk"] = {3.0, 2, kNow};
  std::vector<ScoredHit> hits = search("photod");
  const ScoredHit* h = find(hits, "app:org.sample.PhotoDesk");
  ASSERT_TRUE(h);
  EXPECT_NEAR(h->hit.debug_score->frecency, std::log(4.0) * 95 * 0.35, 1e-9);
}

TEST_F(AppProviderTest, ExactAliasRescuesAnUnmatchedApp) {
  ranking.aliases["zz"] = "app:org.sample.Idle";
  std::vector<ScoredHit> hits = search(" ZZ ");
  ASSERT_EQ(hits.size(), 1u);
  const ScoreBreakdown& b = *hits[0].hit.debug_score;
  EXPECT_EQ(hits[0].hit.id, "app:org.sample.Idle");
  EXPECT_EQ(b.match_raw, 450.0);
  EXPECT_EQ(b.field_weight, 1.5);
  EXPECT_EQ(b.query_binding, 500.0);
  EXPECT_TRUE(hits[0].hit.title_highlights.empty());
}

TEST_F(AppProviderTest, EmptyQueryListsRecentAndRunningApps) {
  ranking.frecency["app:org.sample.Idle"] = {2.0, 1, kNow - 3600};
  ranking.frecency["app:org.sample.Player"] = {0.0, 1, kNow};        // stored score 0: not listed
  ranking.frecency["app:com.tencent.xinWeChat"] = {1.0, 1, kNow};  // recent and running
  for (const char* q : {"", "  \t"}) {
    std::vector<ScoredHit> hits = search(q);
    ASSERT_EQ(hits.size(), 2u) << '"' << q << '"';
    EXPECT_EQ(hits[0].hit.id, "app:com.tencent.xinWeChat");  // snapshot order
    EXPECT_EQ(hits[1].hit.id, "app:org.sample.Idle");
    for (const ScoredHit& h : hits) {
      EXPECT_EQ(h.hit.debug_score->match_raw, 10.0);
      EXPECT_TRUE(h.hit.title_highlights.empty());
    }
    EXPECT_EQ(hits[0].hit.debug_score->file_meta, 15.0);
    EXPECT_EQ(hits[1].hit.debug_score->file_meta, 0.0);
  }
}

TEST_F(AppProviderTest, UpdateReplacesWholeListAndOldSnapshotSurvives) {
  std::shared_ptr<const AppList> old = provider.snapshot();
  EXPECT_EQ(provider.count(), 7u);
  provider.update_apps({app("a.b.Same", "Same"), app("a.b.Same", "Same")});  // no de-duplication
  EXPECT_EQ(provider.count(), 2u);
  EXPECT_EQ(old->size(), 7u);
  EXPECT_EQ(search("same").size(), 2u);
  provider.update_apps({});
  EXPECT_EQ(provider.count(), 0u);
  EXPECT_TRUE(search("same").empty());
}

TEST_F(AppProviderTest, SearchesDuringUpdatesSeeWholeLists) {
  // Lists of 1 and of 3 matching apps alternate; a search sees one or the other.
  std::vector<AppRecord> one = {app("x.One", "Alpha")};
  std::vector<AppRecord> three = {app("x.A", "Alpha"), app("x.B", "Alpha Two"), app("x.C", "Alphabet")};
  std::atomic<bool> done{false};
  std::latch ready(2);
  std::thread writer([&] {
    ready.arrive_and_wait();
    for (int i = 0; i < 200; ++i) provider.update_apps(i % 2 ? one : three);
    done = true;
  });
  ready.arrive_and_wait();
  int searches = 0;
  while (!done || searches < 10) {
    std::size_t n = search("alpha").size();
    ASSERT_TRUE(n == 1 || n == 3 || n == 0) << n;  // 0 only before the first swap (no Alpha yet)
    ++searches;
  }
  writer.join();
}

}  // namespace
}  // namespace kv::providers
