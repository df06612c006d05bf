// File search: filters, ranking terms, the overlay, hit shape, the bounded
// top lists and determinism across pool sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "kv/file_index/format.h"
#include "kv/file_index/query.h"
#include "kv/file_index/search.h"
#include "kv/file_index/search_aids.h"
#include "kv/matcher/matcher.h"
#include "search_fixture.h"

namespace kv::file_index {
namespace {

using test::IndexFixture;
using test::Searcher;
using test::TreeEntry;

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::uint32_t kOld = 1'000'000'000;  // far outside the recency window

std::vector<TreeEntry> home_tree() {
  const std::string h = "/home/me";
  std::vector<TreeEntry> t = {
      {h, true, 0},
      {h + "/Projects", true, kOld},
      {h + "/Projects/Alpha Beta.txt", false, kOld},
      {h + "/Projects/crab.txt", false, kOld},
      {h + "/Projects/report", false, kOld},
      {h + "/Projects/report.pdf", false, kOld},
      {h + "/Projects/reports", true, kOld},
      {h + "/Projects/reports/report-final.pdf", false, kOld},
      {h + "/Projects/reports/draft report.pdf", false, kOld},
      {h + "/Projects/.reportrc", false, kOld},
      {h + "/Projects/build", true, kOld},
      {h + "/Projects/build/report.o", false, kOld},
      {h + "/Projects/recent.txt", false, static_cast<std::uint32_t>(kNow - 302400)},
      {h + "/Projects/future.txt", false, static_cast<std::uint32_t>(kNow + 1000)},
      {h + "/Projects/weekold.txt", false, static_cast<std::uint32_t>(kNow - 604800)},
      {h + "/Projects/twin.txt", false, kOld},
      {h + "/文档", true, kOld},
      {h + "/文档/报告.pdf", false, kOld},
      {h + "/Music", true, kOld},
      {h + "/Music/Foo.app", true, kOld},
      {h + "/Music/Foo.APP", true, kOld},
      {h + "/Music/song.flac", false, kOld},
      {h + "/Music/twin.txt", false, kOld},
  };
  // Folders deep enough for the depth penalty: .../d11/depth14.txt has 14 "/".
  std::string deep = h + "/deep";
  t.push_back({deep, true, kOld});
  for (int i = 1; i <= 16; ++i) {
    deep += "/d" + std::to_string(i);
    t.push_back({deep, true, kOld});
    if (i == 10) t.push_back({deep + "/depth14.txt", false, kOld});
    if (i == 16) t.push_back({deep + "/depth20.txt", false, kOld});
  }
  return t;
}

class SearchTest : public ::testing::Test {
 protected:
  SearchTest() : fx(test::build_tree(home_tree())) {
    fx.remove("/home/me/Projects/report");
    fx.add_overlay("/home/me/Projects/reports/report-new.md", false, kOld);
    fx.add_overlay("/home/me/Music/tune.xyz", false, kOld, /*dataless=*/true);
    fx.add_overlay("/home/me/Music/Live Sets", true, kOld);
  }
  FileSearchResult run(std::string_view q, std::uint32_t limit = 50, std::int64_t now = kNow) {
    return searcher.run(fx.snapshot(), q, limit, now);
  }

  IndexFixture fx;
  Searcher searcher;
};

// ---------------------------------------------------------------------------
// Filters

TEST_F(SearchTest, QueriesThatCanMatchNothingReturnNothing) {
  for (const char* q : {"dir: file:", "-foo", "file:", "file: -report", "type:dir type:file report"}) {
    const auto r = run(q);
    EXPECT_TRUE(r.hits.empty()) << q;
    EXPECT_EQ(r.total_matched, 0u) << q;
  }
}

TEST_F(SearchTest, FilterTable) {
  struct Case {
    const char* query;
    std::set<std::string> expected;  // paths below /home/me
  };
  const std::vector<Case> cases = {
      // A short needle needs a word starting with its first letter.
      {"ab", {"/Projects/Alpha Beta.txt"}},
      // Removed base entries stay hidden; overlay entries take part.
      {"report",
       {"/Projects/report.pdf", "/Projects/reports", "/Projects/reports/report-final.pdf",
        "/Projects/reports/draft report.pdf", "/Projects/.reportrc", "/Projects/build/report.o",
        "/Projects/reports/report-new.md"}},
      {"ext:pdf",
       {"/Projects/report.pdf", "/Projects/reports/report-final.pdf", "/Projects/reports/draft report.pdf",
        "/文档/报告.pdf"}},
      {"ext:PDF,.flac report", {"/Projects/report.pdf", "/Projects/reports/report-final.pdf",
                                "/Projects/reports/draft report.pdf"}},
      // An extension the base dictionary lacks: only the overlay can answer.
      {"ext:xyz", {"/Music/tune.xyz"}},
      {"file: report", {"/Projects/report.pdf", "/Projects/reports/report-final.pdf",
                        "/Projects/reports/draft report.pdf", "/Projects/.reportrc", "/Projects/build/report.o",
                        "/Projects/reports/report-new.md"}},
      {"dir: rep", {"/Projects/reports"}},
      // "in:" keeps the folder itself and everything below it.
      {"in:reports", {"/Projects/reports", "/Projects/reports/report-final.pdf",
                      "/Projects/reports/draft report.pdf", "/Projects/reports/report-new.md"}},
      {"in:music dir:", {"/Music", "/Music/Foo.app", "/Music/Foo.APP", "/Music/Live Sets"}},
      {"in:wd pdf", {"/文档/报告.pdf"}},
      {"in:文档", {"/文档", "/文档/报告.pdf"}},
      {"in:nowhere report", {}},
      // Other terms filter the path; excluded terms reject it.
      {"reports/ rep", {"/Projects/reports/report-final.pdf", "/Projects/reports/draft report.pdf",
                            "/Projects/reports/report-new.md"}},
      {"report -draft -build -reports/", {"/Projects/report.pdf", "/Projects/reports", "/Projects/.reportrc"}},
      {"wd pdf", {"/文档/报告.pdf"}},
      // Terms reaching across a folder's path into the name.
      {"jects/rep rep", {"/Projects/report.pdf", "/Projects/reports", "/Projects/reports/report-final.pdf",
                         "/Projects/reports/draft report.pdf", "/Projects/reports/report-new.md"}},
      {"report -jects/rep", {"/Projects/.reportrc", "/Projects/build/report.o"}},
      {"文档/报 pdf", {"/文档/报告.pdf"}},
      {"bg pdf", {"/文档/报告.pdf"}},  // the name's own pinyin
      {"dangbg pdf", {}},              // never across two components
      // Chinese needles and pinyin spellings.
      {"报告", {"/文档/报告.pdf"}},
      {"bg", {"/文档/报告.pdf"}},
      {"baogao", {"/文档/报告.pdf"}},
      {"zzzz", {}},
  };
  for (const Case& c : cases) {
    const auto r = run(c.query);
    std::set<std::string> got;
    for (const auto& t : test::targets(r)) got.insert(t.substr(std::string("/home/me").size()));
    EXPECT_EQ(got, c.expected) << c.query;
    EXPECT_EQ(r.total_matched, c.expected.size()) << c.query;
  }
}

TEST_F(SearchTest, SealedSnapshotHidesTheSameEntries) {
  // The indexer publishes the removed set flattened once; a search over the
  // sealed snapshot must see exactly what the per-query form sees.
  const auto before = run("report");
  fx.snapshot().seal();
  ASSERT_TRUE(fx.snapshot().removed_bits);
  const auto after = run("report");
  EXPECT_EQ(test::targets(after), test::targets(before));
  EXPECT_EQ(after.total_matched, before.total_matched);

  IndexSnapshot empty;
  empty.seal();
  EXPECT_FALSE(empty.removed_bits);
}

TEST_F(SearchTest, InSelectsTheWholeRootThroughItsPath) {
  // The root entry is named with its full path, so "in:" text of that path selects everything.
  const auto all = run("in:home/me");
  const auto dirs = run("dir:");
  EXPECT_EQ(all.total_matched, fx.index().entry_count() - 1 + 3);  // one removed, three overlay
  EXPECT_GT(dirs.total_matched, 20u);
  for (const SearchHit& h : dirs.hits) EXPECT_EQ(h.kind, HitKind::Directory) << h.primary_target;
}

TEST(SearchPaths, VeryDeepPathsUseTheirNearest128Names) {
  // The path of an entry holds at most its 128 nearest names, in the hits and
  // in the path filter alike.
  std::vector<TreeEntry> t = {{"/deeproot", true, 0}};
  std::string dir = "/deeproot";
  for (int i = 1; i <= 134; ++i) {
    dir += "/f" + std::to_string(i);
    t.push_back({dir, true, kOld});
  }
  t.push_back({dir + "/leaf.txt", false, kOld});
  IndexFixture fx(test::build_tree(t));
  Searcher s;
  const auto leaf = s.run(fx.snapshot(), "leaf.txt");
  ASSERT_EQ(leaf.hits.size(), 1u);
  EXPECT_TRUE(leaf.hits[0].primary_target.starts_with("f8/f9/")) << leaf.hits[0].primary_target;
  EXPECT_EQ(s.run(fx.snapshot(), "f8/f9 leaf").total_matched, 1u);
  EXPECT_EQ(s.run(fx.snapshot(), "f7/f8 leaf").total_matched, 0u);
  EXPECT_EQ(s.run(fx.snapshot(), "deeproot leaf").total_matched, 0u);
  EXPECT_EQ(s.run(fx.snapshot(), "f133/f134 f134").total_matched, 1u);  // the folder itself: 128 names too
}

// Names keep their on-disk form, which may be decomposed; queries are
// composed, so matching, filters and the shown title use the composed name.
TEST(SearchNames, DecomposedNamesMeetComposedQueries) {
  const std::string nfd_dir = "/r/Cafe\xCC\x81s";
  const std::string nfd_file = nfd_dir + "/cre\xCC\x80me bru\xCC\x82le\xCC\x81" "e.txt";
  IndexFixture fx(test::build_tree({{"/r", true, 0}, {nfd_dir, true, kOld}, {nfd_file, false, kOld}}));
  fx.add_overlay("/r/Cafe\xCC\x81s/pa\xCC\x82te\xCC\x81.md", false, kOld);
  Searcher s;
  const std::pair<const char*, std::set<std::string>> cases[] = {
      {"cr\xC3\xA8me", {nfd_file}},
      {"br\xC3\xBBl\xC3\xA9" "e", {nfd_file}},
      {"caf\xC3\xA9s", {nfd_dir}},
      {"in:caf\xC3\xA9s cr", {nfd_file}},
      {"in:caf\xC3\xA9s p", {"/r/Cafe\xCC\x81s/pa\xCC\x82te\xCC\x81.md"}},
      {"caf\xC3\xA9s/ txt", {nfd_file}},
      {"txt -caf\xC3\xA9s/", {}},
      {"p\xC3\xA2t\xC3\xA9", {"/r/Cafe\xCC\x81s/pa\xCC\x82te\xCC\x81.md"}},
  };
  for (const auto& [q, expected] : cases) {
    const auto r = s.run(fx.snapshot(), q);
    const auto got = test::targets(r);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected) << q;
  }
  // The title is the composed name and its highlights count its characters;
  // the target stays the path on disk.
  const auto r = s.run(fx.snapshot(), "cr\xC3\xA8me");
  ASSERT_EQ(r.hits.size(), 1u);
  EXPECT_EQ(r.hits[0].title, "cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e.txt");
  EXPECT_EQ(r.hits[0].title_highlights, (std::vector<MatchRange>{{0, 5}}));
  EXPECT_EQ(r.hits[0].primary_target, nfd_file);
  EXPECT_DOUBLE_EQ(r.hits[0].debug_score->field_weight, 1.2);
}

TEST_F(SearchTest, RemovingAFolderHidesItsSubtree) {
  fx.remove("/home/me/Projects/reports");
  const auto r = run("report");
  for (const auto& t : test::targets(r)) {
    if (t.ends_with("report-new.md")) continue;  // overlay entries are not base entries
    EXPECT_EQ(t.find("/reports"), std::string::npos) << t;
  }
}

// ---------------------------------------------------------------------------
// Ranking terms

TEST_F(SearchTest, RankingTermsTable) {
  struct Case {
    const char* query;
    const char* path;
    double field_weight;
    double file_meta;
    std::int64_t now = kNow;
  };
  const std::vector<Case> cases = {
      {"report.pdf", "/home/me/Projects/report.pdf", 1.5, 0.0},  // exact name
      {"reports", "/home/me/Projects/reports", 1.5, 0.0},
      {"report", "/home/me/Projects/report.pdf", 1.2, 0.0},  // prefix
      {"report", "/home/me/Projects/reports/draft report.pdf", 1.0, 0.0},
      {"report", "/home/me/Projects/.reportrc", 1.0, -35.0},      // hidden
      {"report", "/home/me/Projects/build/report.o", 1.2, -45.0},  // build output
      {"build", "/home/me/Projects/build", 1.5, -45.0},
      {"recent", "/home/me/Projects/recent.txt", 1.2, 12.5},  // 3.5 days old
      {"future", "/home/me/Projects/future.txt", 1.2, 25.0},
      {"weekold", "/home/me/Projects/weekold.txt", 1.2, 0.0},
      {"weekold", "/home/me/Projects/weekold.txt", 1.2, 25.0, 0},  // no clock: every time is in the future
      {"depth14", "/home/me/deep/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/depth14.txt", 1.2, -12.0},
      {"depth20", "/home/me/deep/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/d14/d15/d16/depth20.txt", 1.2, -30.0},
      {"report-new", "/home/me/Projects/reports/report-new.md", 1.2, 0.0},  // overlay: weighed as in the base
      {"report-new.md", "/home/me/Projects/reports/report-new.md", 1.5, 0.0},
  };
  for (const Case& c : cases) {
    const auto r = run(c.query, 50, c.now);
    const SearchHit* h = test::find_hit(r, c.path);
    ASSERT_NE(h, nullptr) << c.query << " " << c.path;
    ASSERT_TRUE(h->debug_score.has_value());
    EXPECT_DOUBLE_EQ(h->debug_score->field_weight, c.field_weight) << c.query << " " << c.path;
    EXPECT_NEAR(h->debug_score->file_meta, c.file_meta, 1e-9) << c.query << " " << c.path;
    EXPECT_DOUBLE_EQ(h->debug_score->total,
                     h->debug_score->file_meta + h->debug_score->match_raw * h->debug_score->field_weight +
                         h->debug_score->category_base + h->debug_score->frecency + h->debug_score->query_binding);
  }
}

TEST_F(SearchTest, OrderFollowsScoreAndLearning) {
  const auto r = run("report");
  ASSERT_GE(r.hits.size(), 3u);
  for (std::size_t i = 1; i < r.hits.size(); ++i)
    EXPECT_GE(r.hits[i - 1].debug_score->total, r.hits[i].debug_score->total);

  // A learned binding for the query lifts its item to the top.
  RankingState learned;
  const SearchHit* draft = test::find_hit(r, "/home/me/Projects/reports/draft report.pdf");
  ASSERT_NE(draft, nullptr);
  learned.query_bindings["report"] = {{draft->id, 5}};
  const auto r2 = searcher.run(fx.snapshot(), "  report ", 50, kNow, "/home/me", learned);
  ASSERT_FALSE(r2.hits.empty());
  EXPECT_EQ(r2.hits[0].id, draft->id);
}

TEST_F(SearchTest, NoNeedleScoresFifty) {
  const auto r = run("dir: in:reports");
  ASSERT_EQ(r.hits.size(), 1u);
  EXPECT_DOUBLE_EQ(r.hits[0].debug_score->match_raw, 50.0);
  EXPECT_DOUBLE_EQ(r.hits[0].debug_score->field_weight, 1.0);
}

TEST_F(SearchTest, EqualScoresOrderByPathHash) {
  const auto r = run("twin.txt");
  ASSERT_EQ(r.hits.size(), 2u);
  EXPECT_EQ(r.hits[0].debug_score->total, r.hits[1].debug_score->total);
  EXPECT_LT(r.hits[0].id, r.hits[1].id);  // zero-padded hex: text order is number order
}

TEST_F(SearchTest, LimitCutsHitsButNotTheCount) {
  const auto r = run("in:home", 3);
  EXPECT_EQ(r.hits.size(), 3u);
  EXPECT_EQ(r.total_matched, run("in:home").total_matched);
  EXPECT_GT(r.total_matched, 40u);
}

// ---------------------------------------------------------------------------
// Hit shape

TEST_F(SearchTest, HitFields) {
  const auto r = run("report.pdf");
  const SearchHit* h = test::find_hit(r, "/home/me/Projects/report.pdf");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->id, file_hit_id(name_hash("/home/me/Projects/report.pdf", false)));
  EXPECT_EQ(h->id.size(), 5u + 16u);
  EXPECT_EQ(h->kind, HitKind::File);
  EXPECT_EQ(h->title, "report.pdf");
  EXPECT_EQ(h->subtitle, "~/Projects/report.pdf");
  EXPECT_EQ(h->icon_key, IconKey::file_path("/home/me/Projects/report.pdf", "pdf"));
  EXPECT_EQ(h->title_highlights, (std::vector<MatchRange>{{0, 10}}));
  EXPECT_TRUE(h->subtitle_highlights.empty());
  EXPECT_FALSE(h->is_running);

  const auto foo = run("foo");
  const SearchHit* app = test::find_hit(foo, "/home/me/Music/Foo.app");
  const SearchHit* upper = test::find_hit(foo, "/home/me/Music/Foo.APP");
  ASSERT_TRUE(app && upper);
  EXPECT_EQ(app->kind, HitKind::Directory);
  // A folder named like an application bundle shows as a folder.
  EXPECT_EQ(app->icon_key, IconKey::file_path("/home/me/Music/Foo.app", "public.folder"));
  EXPECT_EQ(upper->icon_key, IconKey::file_path("/home/me/Music/Foo.APP", "public.folder"));

  const auto tune = run("tune");
  ASSERT_EQ(tune.hits.size(), 1u);
  EXPECT_TRUE(tune.hits[0].is_dataless_icloud);
  EXPECT_EQ(tune.hits[0].icon_key, IconKey::file_path("/home/me/Music/tune.xyz", "xyz"));

  // Without the debug flag no breakdown is attached.
  const auto plain = search_files(searcher.arena, fx.snapshot(), "report", 5, false, RankingState{}, kNow,
                                  "/home/me", 7, searcher.generation);
  for (const SearchHit& x : plain.hits) EXPECT_FALSE(x.debug_score.has_value());
}

TEST_F(SearchTest, HighlightsOfNameAndPinyinMatches) {
  const auto ab = run("ab");
  ASSERT_EQ(ab.hits.size(), 1u);
  EXPECT_EQ(ab.hits[0].title_highlights, (std::vector<MatchRange>{{0, 1}, {6, 1}}));
  // Matched only through pinyin: no highlights.
  const auto bg = run("bg");
  ASSERT_EQ(bg.hits.size(), 1u);
  EXPECT_TRUE(bg.hits[0].title_highlights.empty());
  // A Chinese needle highlights the characters (UTF-16 units).
  const auto cn = run("报告");
  ASSERT_EQ(cn.hits.size(), 1u);
  EXPECT_EQ(cn.hits[0].title_highlights, (std::vector<MatchRange>{{0, 2}}));
}

TEST_F(SearchTest, SubtitleUsesHomeOnlyAtAComponentBoundary) {
  const auto r = searcher.run(fx.snapshot(), "report.pdf", 50, kNow, "/home/m");
  const SearchHit* h = test::find_hit(r, "/home/me/Projects/report.pdf");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->subtitle, "/home/me/Projects/report.pdf");
}

// ---------------------------------------------------------------------------
// Base availability and staleness

TEST_F(SearchTest, StaleQueryScansNoChunkButKeepsTheOverlay) {
  searcher.generation = 8;  // a newer query arrived
  const auto r = run("report");
  EXPECT_EQ(test::targets(r), std::vector<std::string>{"/home/me/Projects/reports/report-new.md"});
  EXPECT_EQ(r.total_matched, 1u);
}

TEST_F(SearchTest, WithoutABaseOnlyTheOverlayAnswers) {
  IndexSnapshot no_base;
  no_base.overlay = fx.snapshot().overlay;
  const auto r = searcher.run(no_base, "report");
  EXPECT_EQ(r.total_matched, 1u);

  // A base whose mapping was dropped and whose file is gone cannot load.
  fx.base()->unload();
  std::filesystem::remove(fx.path());
  IndexSnapshot gone;
  gone.base = LazyMmapBase::from_opened(fx.path(), nullptr);
  gone.overlay = fx.snapshot().overlay;
  EXPECT_EQ(searcher.run(gone, "report").total_matched, 1u);
}

// ---------------------------------------------------------------------------
// Bounded selections

TEST(SearchSelection, TopListsKeepTheSameSetInAnyArrivalOrder) {
  std::vector<ScanCandidate> all;
  for (std::uint32_t i = 0; i < 300; ++i) all.push_back({static_cast<std::int32_t>(i % 37), 10, i, false});
  std::mt19937 rng(42);
  std::vector<std::vector<ScanCandidate>> kept;
  for (int round = 0; round < 5; ++round) {
    std::shuffle(all.begin(), all.end(), rng);
    std::vector<ScanCandidate> heap;
    for (const auto& c : all) push_top_k(heap, c, 64);
    std::sort(heap.begin(), heap.end(), candidate_better);
    kept.push_back(heap);
  }
  for (const auto& k : kept) EXPECT_EQ(k, kept[0]);
  ASSERT_EQ(kept[0].size(), 64u);
  EXPECT_EQ(kept[0].front().key, 36);
  EXPECT_EQ(kept[0].front().entry, 36u);  // equal keys: the lower entry wins
  EXPECT_EQ(kept[0].back().key, 29);      // 8 entries each for keys 36..30, then 29 with the 8 lowest entries
  EXPECT_EQ(kept[0].back().entry, 29u + 37u * 7u);

  std::vector<RankedFileHit> hits;
  for (std::uint64_t i = 0; i < 10; ++i) {
    RankedFileHit h;
    h.score = static_cast<double>(i % 3);
    h.path_hash = 100 - i;
    push_top_hits(hits, std::move(h), 4);
  }
  std::sort(hits.begin(), hits.end(), hit_better);
  std::vector<std::uint64_t> hashes;
  for (const auto& h : hits) hashes.push_back(h.path_hash);
  EXPECT_EQ(hashes, (std::vector<std::uint64_t>{92, 95, 98, 93}));
}

TEST(SearchSelection, OnlyTheBestOfAChunkSurvive) {
  // 100 matches in one chunk, equal but for the name length: the 50 short
  // names and, among the long ones (lower keys), the 14 lowest entries survive.
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  for (int i = 0; i < 100; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, i % 2 ? "/r/same_%03d_with_a_much_longer_tail.txt" : "/r/same_%03d.txt", i);
    t.push_back({name, false, kOld});
  }
  IndexFixture fx(test::build_tree(t));
  Searcher s;
  const auto r = s.run(fx.snapshot(), "same", 50);
  EXPECT_EQ(r.total_matched, 100u);
  ASSERT_EQ(r.hits.size(), 50u);
  for (const SearchHit& h : r.hits) {
    const int n = std::stoi(h.title.substr(5, 3));
    EXPECT_TRUE(n % 2 == 0 || n < 28) << h.title;
  }
}

TEST(SearchSelection, MatcherScoresStayBelowTheScanBound) {
  // The scan skips scoring matches whose best possible key cannot enter a
  // full chunk list; that relies on this bound of the file matcher.
  kv::matcher::MatcherConfig cfg = kv::matcher::MatcherConfig::path();
  cfg.prefer_prefix = false;
  kv::matcher::Matcher m(cfg);
  std::mt19937 rng(7);
  const std::string alphabet = "aAbB/ _-.1xyz";
  for (int round = 0; round < 20000; ++round) {
    std::string text, needle;
    const int tl = 1 + static_cast<int>(rng() % 24), nl = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < tl; ++i) text += alphabet[rng() % alphabet.size()];
    for (int i = 0; i < nl; ++i) needle += "ab1xyz"[rng() % 6];
    const auto pattern = kv::matcher::make_pattern(needle);
    if (auto s = m.score_utf8(pattern, text)) {
      ASSERT_LE(*s, 34u + 25u * (needle.size() - 1)) << text << " / " << needle;
      ASSERT_TRUE(is_ascii_subsequence(text, kv::text::to_lower(needle)));
    } else {
      ASSERT_FALSE(is_ascii_subsequence(text, needle)) << text << " / " << needle;
    }
  }
}

TEST(SearchSelection, NameBoundHoldsForEveryMatch) {
  // The closer bound the scan computes from a name must never fall below the
  // score the matcher gives it.
  kv::matcher::MatcherConfig cfg = kv::matcher::MatcherConfig::path();
  cfg.prefer_prefix = false;
  kv::matcher::Matcher m(cfg);
  std::mt19937 rng(11);
  const std::string alphabet = "abcABC/ _-.19xX";
  std::string buffer(128, 'q');  // texts are cut from it, so the vector steps may read ahead
  for (int round = 0; round < 40000; ++round) {
    std::string needle;
    // Mostly short texts, some up to the longest the vector steps take and past it.
    const std::size_t tl = 1 + rng() % (round % 4 == 0 ? 70 : 30), nl = 1 + rng() % 5;
    for (std::size_t i = 0; i < tl; ++i) buffer[i] = alphabet[rng() % alphabet.size()];
    for (std::size_t i = 0; i < nl; ++i) needle += "abc1x._"[rng() % 7];
    const std::string_view text(buffer.data(), tl);
    const AsciiScoreBound bound(needle);
    const OrderedLetters letters(needle);
    ASSERT_TRUE(bound.usable());
    if (auto s = m.score_utf8(kv::matcher::make_pattern(needle), text)) {
      const std::uint32_t closest = bound.bound(text);
      ASSERT_GE(closest, *s) << text << " / " << needle;
      // The cheaper bounds the scan asks first hold above it.
      ASSERT_GE(bound.mask_bound(name_char_mask(text, nullptr)), closest) << text << " / " << needle;
      ASSERT_GE(bound.mask_bound(std::uint64_t{letter_starts_of(text)} << 32), closest) << text << " / " << needle;
      // So does the one from the neighbours word, and it lets a text that
      // begins with the needle have the bonus of one.
      const auto held = bound.held(std::uint64_t{letter_starts_of(text)} << 32, letter_neighbours_of(text));
      ASSERT_GE(bound.run_bound(held), closest) << text << " / " << needle;
      ASSERT_LE(bound.run_bound(held), bound.mask_bound(std::uint64_t{letter_starts_of(text)} << 32))
          << text << " / " << needle;
      if (kv::text::to_lower(text.substr(0, needle.size())) == needle) {
        ASSERT_TRUE(bound.may_begin(held)) << text << " / " << needle;
      }
      if (const auto at = letters.position_bound(text, buffer.size())) {
        ASSERT_GE(*at, closest) << text << " / " << needle;
      }
      if (tl < 64) {
        EXPECT_FALSE(letters.position_bound(text, tl).has_value());  // nothing to read ahead
      }
    }
    // One reading tells the match, the same bound, and whether the text
    // begins with the needle.
    const OrderedLetters::Probe probe = letters.probe(text, buffer.size());
    // Names that are only counted are asked the kind alone: the same answer.
    ASSERT_EQ(letters.presence(text, buffer.size()), probe.kind) << text << " / " << needle;
    if (tl > 64) {
      ASSERT_EQ(probe.kind, OrderedLetters::Probe::kOther);
    } else if (!is_ascii_subsequence(text, needle)) {
      ASSERT_EQ(probe.kind, OrderedLetters::Probe::kMiss) << text << " / " << needle;
    } else {
      ASSERT_EQ(probe.kind, OrderedLetters::Probe::kAscii) << text << " / " << needle;
      ASSERT_EQ(probe.bound, letters.position_bound(text, buffer.size())) << text << " / " << needle;
      ASSERT_EQ(probe.prefix, kv::text::to_lower(text.substr(0, needle.size())) == needle) << text << " / " << needle;
    }
    if (tl < 64) {
      EXPECT_EQ(letters.probe(text, tl).kind, OrderedLetters::Probe::kOther);  // nothing to read ahead
      EXPECT_EQ(letters.presence(text, tl), OrderedLetters::Probe::kOther);
    }
  }
  // A name that is not ASCII is left to the full test; a miss is a miss
  // whatever the bytes.
  const std::string wide = std::string("Ärger_abc") + std::string(64, ' ');
  EXPECT_EQ(OrderedLetters("abc").probe(std::string_view(wide.data(), 10), wide.size()).kind, OrderedLetters::Probe::kOther);
  EXPECT_EQ(OrderedLetters("cab").probe(std::string_view(wide.data(), 10), wide.size()).kind, OrderedLetters::Probe::kMiss);
  // Where the letters lie decides: a run inside a word, a run from a word's
  // start, letters apart.
  const struct {
    const char* needle;
    const char* text;
    std::uint32_t mask_bound, position_bound;
  } cheap[] = {{"ens", "tokens", 56, 56},        {"ens", "Ensure.go", 84, 84}, {"tst", "latest_stats", 66, 66},
               {"che", "machete", 56, 56},       {"abc", "a_b_c", 84, 84},     {"ab", "xaxb", 36, 29}};
  for (const auto& e : cheap) {
    const std::string text = std::string(e.text) + std::string(64, ' ');
    const std::string_view name(text.data(), std::strlen(e.text));
    EXPECT_EQ(AsciiScoreBound(e.needle).mask_bound(name_char_mask(name, nullptr)), e.mask_bound) << e.needle << " / " << e.text;
    EXPECT_EQ(OrderedLetters(e.needle).position_bound(name, text.size()), e.position_bound) << e.needle << " / " << e.text;
  }
  // The letter starts know what the mask's word-start half cannot: a letter
  // after a digit earns nothing, nor an upper-case one after another.
  const struct {
    const char* needle;
    const char* text;
    std::uint32_t mask_bound, starts_bound;
  } starts[] = {{"fac", "3fa9c0e1d2", 84, 56}, {"dcc", "5d41c8c.cache", 84, 66}, {"bar", "FOOBAR", 84, 56},
                {"ens", "Ensure.go", 84, 84}};
  for (const auto& e : starts) {
    const AsciiScoreBound bound(e.needle);
    EXPECT_EQ(bound.mask_bound(name_char_mask(e.text, nullptr)), e.mask_bound) << e.needle << " / " << e.text;
    EXPECT_EQ(bound.mask_bound(std::uint64_t{letter_starts_of(e.text)} << 32), e.starts_bound) << e.needle << " / " << e.text;
  }
  // The neighbours word knows which letters stand side by side and which
  // two begin a word: letters apart earn no consecutive step, a run inside
  // a word no run bonus, and a name beginning with only part of the needle
  // no prefix bonus.
  const struct {
    const char* needle;
    const char* text;
    std::uint32_t starts_bound, neighbours_bound;
    bool may_begin;
  } near[] = {{"ine", "index.js", 84, 72, false}, {"che", "cache", 84, 74, false}, {"che", "checkout", 84, 84, true},
              {"ab", "zaxb", 36, 29, false},      {"ab", "a_xb", 59, 47, false}};
  for (const auto& e : near) {
    const AsciiScoreBound bound(e.needle);
    const auto held = bound.held(std::uint64_t{letter_starts_of(e.text)} << 32, letter_neighbours_of(e.text));
    EXPECT_EQ(bound.mask_bound(std::uint64_t{letter_starts_of(e.text)} << 32), e.starts_bound)
        << e.needle << " / " << e.text;
    EXPECT_EQ(bound.run_bound(held), e.neighbours_bound) << e.needle << " / " << e.text;
    EXPECT_EQ(bound.may_begin(held), e.may_begin) << e.needle << " / " << e.text;
  }
  // Letters that occur but cannot line up in order add nothing: the bound is
  // the matcher's score where its alignment is the only one.
  const struct {
    const char* needle;
    const char* text;
  } exact[] = {{"che", "cache"}, {"che", "CacheEntry.h"}, {"che", "scheduler.cpp"}, {"dsc", "data_source.cpp"},
               {"rnt", "report notes.txt"}, {"ab", "xaxb"}, {"abc", "c_b_a_abc"}};
  for (const auto& e : exact) {
    const auto s = m.score_utf8(kv::matcher::make_pattern(e.needle), e.text);
    ASSERT_TRUE(s) << e.text;
    EXPECT_EQ(AsciiScoreBound(e.needle).bound(e.text), *s) << e.needle << " / " << e.text;
  }
  EXPECT_FALSE(AsciiScoreBound("Ab").usable());  // upper case: case is respected, the matcher decides
  EXPECT_FALSE(AsciiScoreBound(std::string(33, 'a')).usable());
  EXPECT_EQ(AsciiScoreBound("ab").bound("xyz"), 0u);
  EXPECT_EQ(AsciiScoreBound("ab").bound("ab"), 59u);  // the best a two-letter needle can get
}

// ---------------------------------------------------------------------------
// Many chunks, one or four threads

std::vector<TreeEntry> generated_tree(std::size_t files) {
  static const char* const kWords[] = {"report", "notes", "Alpha", "beta", "main", "index", "报告", "文档",
                                       "data",   "draft", "crab",  "build", "src", "Photo", "log"};
  static const char* const kExts[] = {".txt", ".pdf", ".cpp", ".md", "", ".png"};
  std::mt19937 rng(1234);
  std::vector<TreeEntry> t = {{"/data", true, 0}};
  std::size_t made = 0;
  for (int a = 0; made < files; ++a) {
    const std::string d1 = "/data/" + std::string(kWords[a % 15]) + "_" + std::to_string(a);
    t.push_back({d1, true, static_cast<std::uint32_t>(kNow - static_cast<std::int64_t>(rng() % 1'000'000))});
    for (int b = 0; b < 20 && made < files; ++b) {
      const std::string d2 = d1 + "/" + kWords[(a + b) % 15] + " " + std::to_string(b);
      t.push_back({d2, true, kOld});
      for (int c = 0; c < 60 && made < files; ++c, ++made) {
        std::string name = std::string(kWords[rng() % 15]) + (rng() % 2 ? "_" : " ") + kWords[rng() % 15] +
                           std::to_string(rng() % 100) + kExts[rng() % 6];
        if (rng() % 40 == 0) name = "." + name;
        t.push_back({d2 + "/" + name, false, static_cast<std::uint32_t>(kNow - static_cast<std::int64_t>(rng() % 2'000'000))});
      }
    }
  }
  return t;
}

TEST(SearchThreads, OneAndFourThreadsGiveIdenticalResults) {
  IndexFixture fx(test::build_tree(generated_tree(40000)));  // several chunks of 8192
  fx.remove("/data/notes_1");
  fx.add_overlay("/data/report_0/report 0/report fresh.txt", false, kNow - 10);
  const auto extra = generated_tree(1500);  // overlay entries over several blocks
  for (std::size_t i = 1; i < extra.size(); ++i) fx.add_overlay(extra[i].path + "-new", extra[i].dir, extra[i].mtime);
  Searcher one(1), four(4);
  for (const char* q : {"re", "rep", "report", "report notes", "rnt", "ab", "ext:pdf", "in:notes re", "dir:",
                        "报告", "bg", "baogao", "Alpha", "-draft main", "in:src ext:md dr", "zzz"}) {
    const auto a = one.run(fx.snapshot(), q);
    const auto b = four.run(fx.snapshot(), q);
    EXPECT_EQ(a.total_matched, b.total_matched) << q;
    ASSERT_EQ(a.hits.size(), b.hits.size()) << q;
    for (std::size_t i = 0; i < a.hits.size(); ++i) EXPECT_EQ(a.hits[i], b.hits[i]) << q << " #" << i;
  }
}

TEST(SearchAids, LetterPairsAndCheckedNamesChangeNoResult) {
  auto tree = generated_tree(40000);
  tree.push_back({"/data/bad\xFFname.txt", false, kOld});  // read as the empty name either way
  tree.push_back({"/data/Quarterly Report Q3.PDF", false, kOld});
  // Kelvin signs compose into "K": letters the stored bytes do not hold.
  tree.push_back({"/data/\xE2\x84\xAA" "ra\xE2\x84\xAA" "e.txt", false, kOld});
  tree.push_back({"/data/x\xE2\x84\xAA.md", false, kOld});
  // Hash-like names, whose letters after digits earn no bonus, and upper-case runs.
  tree.push_back({"/data/objects", true, kOld});
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    for (int k = 0; k < (i % 3 == 0 ? 16 : 38); ++k) name += "0123456789abcdef"[rng() % 16];
    tree.push_back({"/data/objects/" + name + (i % 3 == 0 ? ".cache" : ""), false, kOld});
  }
  tree.push_back({"/data/DCC_BAA_AEE.TXT", false, kOld});
  tree.push_back({"/data/dcc", false, kOld});
  IndexFixture with(test::build_tree(tree)), without(test::build_tree(tree), /*aids=*/false);
  for (IndexFixture* fx : {&with, &without}) {
    fx->remove("/data/notes_1");
    fx->add_overlay("/data/report_0/report 0/report fresh.txt", false, kNow - 10);
  }
  Searcher four(4);
  for (const char* q : {"re", "rep", "report", "Report", "report notes", "rnt", "ab", "a", "q", "qrtrpt", "QRTRPT",
                        "ext:pdf", "ext:pdf rep", "in:notes re", "dir:", "dir: no", "报告", "bg", "baogao", "bao gao",
                        "Alpha", "-draft main", "in:src ext:md dr", "zzz", "r3", "q3", "n_1", "crème", "bad", "name",
                        // letters more than once: names holding them as often, any case
                        "ee", "aaa", "eee", "ppp", "tete", "rtt", "AAA", "dada", "bb", "ee ext:txt", "aa", "oo", "bgbg",
                        // letters in order, and Kelvin signs
                        "kk", "krk", "kr", "xk", "kre", "ke", "re", "ar", "ra", "rae", "dtr", "ntr",
                        // a letter then another twice, among hash-like names
                        "dcc", "aee", "baa", "dee", "fcc", "ree", "rtt", "dcc ext:cache", "dir: ree", "in:objects aee",
                        "ca", "fe", "d", "Dcc",
                        // letters lined up by their orders where some come more than once
                        "fed", "eed", "ffe", "eca", "dbe", "aab", "ddc", "eer", "ert", "rpo", "oot", "feda",
                        // letters more than once, and in order, held only by spellings (baogao, wendang)
                        "aoao", "enng", "ndang", "bgao", "wdd",
                        // no needle: kinds, extensions and folders alone, over damaged and decomposed names
                        "ext:txt", "ext:md", "ext:cache", "ext:txt ext:md", "in:objects", "in:objects ext:cache",
                        "file:", "dir: ext:txt", "-draft"}) {
    const auto a = four.run(with.snapshot(), q);
    const auto b = four.run(without.snapshot(), q);
    EXPECT_EQ(a.total_matched, b.total_matched) << q;
    ASSERT_EQ(a.hits.size(), b.hits.size()) << q;
    for (std::size_t i = 0; i < a.hits.size(); ++i) EXPECT_EQ(a.hits[i], b.hits[i]) << q << " #" << i;
  }
}

TEST(SearchCounts, EveryNameTheMatcherMatchesIsCounted) {
  // Names of a few letters in any case, so that most entries of a block pass
  // or fail the mask test together with their neighbours, and removed
  // entries scattered across the words of the removed set: the count is
  // exactly the names the matcher matches that are not removed (a needle of
  // one or two letters only where its first letter begins a word).
  std::mt19937 rng(77);
  const std::string alphabet = "eEknrsuS_ .";
  std::vector<TreeEntry> t = {{"/data", true, 0}};
  for (int d = 0; d < 60; ++d) {
    t.push_back({"/data/d" + std::to_string(d), true, kOld});
    for (int f = 0; f < 90; ++f) {
      std::string name(1 + rng() % 12, ' ');
      for (char& ch : name) ch = alphabet[rng() % alphabet.size()];
      if (name == "." || name == "..") name = "e";
      t.push_back({"/data/d" + std::to_string(d) + "/" + name + std::to_string(f), false, kOld});
    }
  }
  IndexFixture fx(test::build_tree(t));
  std::vector<bool> removed(t.size(), false);
  for (std::size_t i = 5; i < t.size(); i += 37) {
    if (t[i].dir) continue;
    fx.remove(t[i].path);
    removed[i] = true;
  }
  kv::matcher::MatcherConfig cfg = kv::matcher::MatcherConfig::path();
  cfg.prefer_prefix = false;
  kv::matcher::Matcher m(cfg);
  Searcher four(4);
  for (const char* q : {"ek", "ee", "ss", "uk", "ens", "ese", "eee", "kek", "rune", "esse", "sues", "nn", "kee", "ess",
                        "nss", "sss", "k", "u", "n", "eek", "ssn", "ksr", "nsek", "rsue", "ekn", "eesn"}) {
    const auto pattern = kv::matcher::make_pattern(q);
    const std::uint64_t starts = std::strlen(q) <= 2 ? std::uint64_t{1} << (32 + (q[0] - 'a')) : 0;
    std::uint32_t expected = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
      const std::string name = t[i].path.substr(t[i].path.rfind('/') + 1);
      if (!removed[i] && (name_char_mask(name, nullptr) & starts) == starts && m.score_utf8(pattern, name)) ++expected;
    }
    ASSERT_GT(expected, 0u) << q;
    EXPECT_EQ(four.run(fx.snapshot(), q).total_matched, expected) << q;
  }
}

TEST(SearchPaths, OtherWordsFilterAsTheWholePathWould) {
  // The filter works folder by folder with the spellings kept in the index;
  // the answer must be what the whole path gives.
  std::vector<TreeEntry> t = {{"/数据", true, 0}};
  // Also names that only compose or lower-case into the word: a Kelvin sign,
  // a dotted capital I (lower-cased to i and a combining dot).
  const char* const folders[] = {"重庆", "银行 reports", "Work", "\xC4\xB0nbox", "行长"};
  const char* const files[] = {"report.pdf", "报告.txt", "r2", "Budget", "summary-q3.md", "行程", "\xE2\x84\xAA" "ey rs.txt",
                               "\xC4\xB0tem.txt"};
  for (int d = 0; d < 5; ++d) {
    const std::string dir = "/数据/" + std::string(folders[d]) + std::to_string(d);
    t.push_back({dir, true, kOld});
    t.push_back({dir + "/inner", true, kOld});
    for (const char* f : files) t.push_back({dir + "/inner/" + f, false, kOld});
    for (const char* f : files) t.push_back({dir + "/" + f, false, kOld});
  }
  IndexFixture fx(test::build_tree(t));
  Searcher s(2);
  for (const char* term : {"chongqing", "cq", "yh", "yinhang", "hangzhang", "xingzhang", "shuju", "sj", "ports", "ork",
                           "inner", "报告", "数据/重", "/inner/r", "q3", "key", "box", "nbox", "ey", "i", "item"}) {
    for (const char* needle : {"r", "re", "s", "b", "报", "t"}) {
      const std::string q = std::string(term) + " " + needle;
      std::set<std::string> expected, kept;
      const std::string lower_term = kv::text::to_lower(term);
      for (const SearchHit& h : s.run(fx.snapshot(), needle, 100000).hits) {
        if (match_candidate(h.primary_target, {term}, {})) expected.insert(h.primary_target);
        if (match_candidate(h.primary_target, {}, {lower_term})) kept.insert(h.primary_target);
      }
      const auto r = s.run(fx.snapshot(), q, 100000);
      const std::vector<std::string> got = test::targets(r);
      EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected) << q;
      EXPECT_EQ(r.total_matched, expected.size()) << q;
      // An excluded word is looked for in the path text only.
      const auto x = s.run(fx.snapshot(), std::string(needle) + " -" + term, 100000);
      const std::vector<std::string> x_got = test::targets(x);
      EXPECT_EQ(std::set<std::string>(x_got.begin(), x_got.end()), kept) << q;
    }
  }
}

TEST(SearchCjk, IdeographNeedlesFindWhatTheMatcherMatches) {
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  const char* const names[] = {"报告", "告报", "报报告", "年度报告总结", "报 告", "会议记录", "记录会议", "照片_报告.jpg",
                               "x报y告z", "告", "报", "行长报告", "report报告"};
  for (int d = 0; d < 30; ++d) {
    t.push_back({"/r/d" + std::to_string(d), true, kOld});
    for (const char* n : names) t.push_back({"/r/d" + std::to_string(d) + "/" + n + std::to_string(d), false, kOld});
  }
  IndexFixture fx(test::build_tree(t));
  Searcher s(2);
  const auto cfg = [] {
    matcher::MatcherConfig c = matcher::MatcherConfig::path();
    c.prefer_prefix = false;
    return c;
  }();
  for (const char* needle : {"报告", "告报", "报报", "会议记录", "议会", "报", "告告", "行长"}) {
    const auto pattern = matcher::make_pattern(needle, matcher::CaseMatching::Smart, matcher::Normalization::Smart);
    matcher::Matcher m(cfg);
    std::uint32_t expected = 0;
    for (std::uint32_t i = 0; i < fx.index().entry_count(); ++i)
      if (m.score_utf8(pattern, fx.index().name(i))) ++expected;
    const auto r = s.run(fx.snapshot(), needle, 50);
    EXPECT_EQ(r.total_matched, expected) << needle;
    EXPECT_EQ(r.hits.size(), std::min<std::size_t>(expected, 50)) << needle;
  }
}

TEST(SearchThreads, FewStrongMatchesDoNotHideTheRest) {
  // Ten strong matches in the first chunk, 300 weaker ones in later chunks:
  // the weaker ones still fill the candidate list and the hits.
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  for (int i = 0; i < 10; ++i) {
    t.push_back({"/r/d" + std::to_string(i), true, kOld});
    t.push_back({"/r/d" + std::to_string(i) + "/query", false, kOld});
  }
  for (int i = 0; i < 9000; ++i) t.push_back({"/r/filler_" + std::to_string(i), false, kOld});
  for (int i = 0; i < 300; ++i) t.push_back({"/r/q_u_e_r_y_" + std::to_string(i), false, kOld});
  IndexFixture fx(test::build_tree(t));
  Searcher one(1);
  const auto r = one.run(fx.snapshot(), "query", 50);
  EXPECT_EQ(r.total_matched, 310u);
  ASSERT_EQ(r.hits.size(), 50u);
  EXPECT_EQ(r.hits[9].title, "query");
  EXPECT_TRUE(r.hits[10].title.starts_with("q_u_e_r_y_"));
}

TEST(SearchThreads, PrunedScoringKeepsTheBestMatches) {
  // Weak matches first and good ones later, over several chunks: skipping
  // the scoring of hopeless matches must not lose a finalist.
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  for (int i = 0; i < 30000; ++i) t.push_back({"/r/q_u_e_r_y_padding_" + std::to_string(i), false, kOld});
  for (int i = 0; i < 300; ++i) t.push_back({"/r/query-" + std::to_string(i) + ".txt", false, kOld});
  t.push_back({"/r/query", false, kOld});
  for (int i = 0; i < 20000; ++i) t.push_back({"/r/qxuxexrxy_" + std::to_string(i), false, kOld});
  IndexFixture fx(test::build_tree(t));
  Searcher one(1), four(4);
  for (Searcher* s : {&one, &four}) {
    const auto r = s->run(fx.snapshot(), "query", 50);
    EXPECT_EQ(r.total_matched, 50301u);
    ASSERT_EQ(r.hits.size(), 50u);
    EXPECT_EQ(r.hits[0].title, "query");
    for (const SearchHit& h : r.hits) EXPECT_TRUE(h.title.starts_with("query")) << h.title;
  }
}

TEST(SearchThreads, TiedMatchesKeepTheFirstEntriesOfEachChunk) {
  // Thousands of matches with one key over several chunks, and one better
  // match at the end: scoring skipped for tied matches behind the floor must
  // keep as candidates the earliest tied entries of each chunk's list, as the
  // candidate order says (each chunk keeps 64; the 200 best by key, then
  // entry, are scored).
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  for (int i = 0; i < 30000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/r/che_%05d", i);
    t.push_back({name, false, kOld});
  }
  t.push_back({"/r/zz", true, kOld});
  t.push_back({"/r/zz/che", false, kOld});
  IndexFixture fx(test::build_tree(t));
  // che_i is entry i + 1; chunks hold 8192 entries.
  std::set<int> candidates;
  for (int chunk = 0; candidates.size() < 199; ++chunk)
    for (int e = chunk * 8192; e < chunk * 8192 + 64 && candidates.size() < 199; ++e)
      if (e >= 1) candidates.insert(e - 1);
  Searcher one(1), four(4);
  for (Searcher* s : {&one, &four}) {
    const auto r = s->run(fx.snapshot(), "che", 50);
    EXPECT_EQ(r.total_matched, 30001u);
    ASSERT_EQ(r.hits.size(), 50u);
    EXPECT_EQ(r.hits[0].title, "che");
    for (std::size_t i = 1; i < r.hits.size(); ++i) {
      ASSERT_TRUE(r.hits[i].title.starts_with("che_")) << r.hits[i].title;
      EXPECT_TRUE(candidates.contains(std::stoi(r.hits[i].title.substr(4)))) << r.hits[i].title;
    }
  }
}

TEST(SearchThreads, ASpelledNameKeepsItsPlaceAmongManyWeakMatches) {
  // The needle is the full spelling of a Chinese name that comes after
  // thousands of weak matches: skipping hopeless matches must still weigh
  // the name by its spelling.
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  for (int i = 0; i < 30000; ++i) t.push_back({"/r/c_h_a_x_u_n_padding_" + std::to_string(i), false, kOld});
  t.push_back({"/r/查询.txt", false, kOld});
  IndexFixture fx(test::build_tree(t));
  Searcher one(1), four(4);
  for (Searcher* s : {&one, &four}) {
    const auto r = s->run(fx.snapshot(), "chaxun", 50);
    EXPECT_EQ(r.total_matched, 30001u);
    ASSERT_FALSE(r.hits.empty());
    EXPECT_EQ(r.hits[0].title, "查询.txt");
  }
}

TEST(SearchThreads, ANameThatBeginsWithTheNeedleKeepsItsPlace) {
  // Thousands of short names holding the needle after a word break, and one
  // longer name that begins with it: only the bonus for beginning with the
  // needle lifts that name's key above theirs and into the candidates.
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  for (int i = 0; i < 30000; ++i) t.push_back({"/r/x che" + std::to_string(i), false, kOld});
  const std::string longer = "CHE_notes_on_the_quarterly_budget_review.txt";
  t.push_back({"/r/" + longer, false, kOld});
  IndexFixture fx(test::build_tree(t));
  Searcher one(1), four(4);
  for (Searcher* s : {&one, &four}) {
    const auto r = s->run(fx.snapshot(), "che", 50);
    EXPECT_EQ(r.total_matched, 30001u);
    EXPECT_TRUE(std::any_of(r.hits.begin(), r.hits.end(), [&](const SearchHit& h) { return h.title == longer; }));
  }
}

// ---------------------------------------------------------------------------
// Helpers

TEST(SearchHelpers, TildePath) {
  struct Case {
    const char* path;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/Users/me/x", "/Users/me", "~/x"},
      {"/Users/me", "/Users/me", "~"},
      {"/Users/meg/x", "/Users/me", "/Users/meg/x"},
      {"/home/megan/x", "/home/meg", "/home/megan/x"},
      {"/Users/me/x", "/Users/me/", "~/x"},
      {"/Users/me/x", "", "/Users/me/x"},
      {"/x", "/", "/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(tilde_path(c.path, c.home), c.expected) << c.path << " " << c.home;
}

TEST(SearchHelpers, AsciiSubsequence) {
  EXPECT_TRUE(is_ascii_subsequence("", ""));
  EXPECT_TRUE(is_ascii_subsequence("abc", ""));
  EXPECT_FALSE(is_ascii_subsequence("", "a"));
  EXPECT_TRUE(is_ascii_subsequence("Alpha Beta", "ab"));
  EXPECT_FALSE(is_ascii_subsequence("Alpha Beta", "AB"));  // needle bytes are compared as given
  EXPECT_FALSE(is_ascii_subsequence("ba", "ab"));
  EXPECT_TRUE(is_ascii_subsequence("文档a/B", "ab"));
}

TEST(SearchHelpers, OrderedLettersAgreeWithTheOneByteTest) {
  std::mt19937 rng(3);
  const std::string alphabet = "abcxyzABCXYZ019 _-./\x80\xE4\xBD";
  std::string buffer(200, 'q');  // texts are cut from it, so reading ahead stays inside
  for (int round = 0; round < 20000; ++round) {
    const std::size_t len = rng() % 80;
    for (std::size_t i = 0; i < len; ++i) buffer[i] = alphabet[rng() % alphabet.size()];
    std::string needle;
    for (std::size_t i = 0, m = rng() % 6; i < m; ++i) {
      const char c = alphabet[rng() % alphabet.size()];
      needle += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;  // needles are lower-cased
    }
    const std::string_view text(buffer.data(), len);
    const OrderedLetters test(needle);
    const bool expected = is_ascii_subsequence(text, needle);
    EXPECT_EQ(test.test(text, buffer.size()), expected) << text << " / " << needle;
    EXPECT_EQ(test.test(text, len), expected) << text << " / " << needle;  // nothing to read ahead
  }
}

TEST(SearchHelpers, MatchCandidate) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(match_candidate("/x/y", {}, {}));
  EXPECT_TRUE(match_candidate("/Work/Report.PDF", V{"work"}, {}));
  EXPECT_FALSE(match_candidate("/Work/Report.PDF", V{"work"}, V{"report"}));
  EXPECT_FALSE(match_candidate("/Work/Report.PDF", V{"home"}, {}));
  EXPECT_TRUE(match_candidate("/Ärger/x", V{"ÄRGER"}, {}));
  // Pinyin of Chinese components, initials and full spelling.
  EXPECT_TRUE(match_candidate("/me/文档/a.txt", V{"wd"}, {}));
  EXPECT_TRUE(match_candidate("/me/文档/a.txt", V{"wen dang"}, {}));
  EXPECT_FALSE(match_candidate("/me/docs/a.txt", V{"wd"}, {}));
  EXPECT_FALSE(match_candidate("/me/文档/a.txt", V{"报"}, {}));
}

TEST(SearchHelpers, PinyinTextOfAPath) {
  EXPECT_EQ(pinyin_text_of("/me/docs/a.txt"), "");
  // Each spelling of several syllables also run together.
  EXPECT_EQ(pinyin_text_of("/me/文档/报告.pdf"), "wd wen dang wendang bgp bao gao pdf baogaopdf ");
}

TEST(SearchHelpers, HitIdIsZeroPadded) {
  EXPECT_EQ(file_hit_id(0x1a), "file:000000000000001a");
  EXPECT_EQ(file_hit_id(~0ull), "file:ffffffffffffffff");
}

}  // namespace
}  // namespace kv::file_index
