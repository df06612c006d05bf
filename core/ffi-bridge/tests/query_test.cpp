// The query road: one batch per current query, ordering and limits, the
// job's own rows, and recovery from a failing provider or front end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../src/query_worker.h"
#include "kv/file_index/format.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/scanner.h"
#include "kv/file_index/search.h"
#include "kv/file_index/snapshot.h"
#include "kv/text.h"
#include "engine_test_util.h"

using namespace kv;
using namespace kv::ffi;
using kv::test::EngineFixture;
using kv::test::JobCounter;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

ScoredHit scored(std::string title, double score, std::string id = {}) {
  ScoredHit h;
  h.hit.id = id.empty() ? title : std::move(id);
  h.hit.title = std::move(title);
  h.hit.kind = HitKind::App;
  h.score = score;
  return h;
}

std::vector<std::string> ids_of(const std::vector<ScoredHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.hit.id);
  return out;
}

std::vector<std::string> ids_of(const std::vector<SearchHit>& hits) {
  std::vector<std::string> out;
  for (const auto& h : hits) out.push_back(h.id);
  return out;
}

// Holds every search until released; counts the searches that arrived.
class LatchProvider final : public SearchProvider {
 public:
  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override {
    std::unique_lock lock(mu_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    out.push_back(scored("latched " + ctx.query, 1.0, "latch:" + ctx.query));
  }
  void wait_entered(int n) const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return entered_ >= n; });
  }
  void release() const {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  mutable int entered_ = 0;
  mutable bool released_ = false;
};

// Sixty hits with distinct scores, or a failure for the text "boom".
class ManyHitsProvider final : public SearchProvider {
 public:
  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override {
    if (ctx.query == "boom") throw std::runtime_error("provider failed");
    if (ctx.query != "many") return;
    for (int i = 0; i < 60; ++i) out.push_back(scored("hit " + std::to_string(i), i, "many:" + std::to_string(i)));
  }
};

class QueryTest : public EngineFixture {
 protected:
  void SetUp() override { engine_ = make_engine(); }
  void TearDown() override { engine_.reset(); }

  void install(std::shared_ptr<const SearchProvider> provider) {
    auto hooks = std::make_shared<QueryHooks>();
    hooks->extra_provider = std::move(provider);
    hooks->on_job_end = jobs_.hook();
    engine_->impl().hooks = hooks;
  }

  std::shared_ptr<SearchEngine> engine_;
  JobCounter jobs_;
};

}  // namespace

// ---- ordering ------------------------------------------------------------------

struct SortCase {
  const char* name;
  std::vector<ScoredHit> input;
  std::vector<std::string> expected_ids;
};

TEST(SortScoredHits, Table) {
  const std::vector<SortCase> cases = {
      {"highest score first", {scored("a", 1), scored("b", 3), scored("c", 2)}, {"b", "c", "a"}},
      {"equal scores by title bytes",
       {scored("b", 5), scored("ab", 5), scored("a", 5), scored("B", 5)},
       {"B", "a", "ab", "b"}},
      {"bytes above 0x7f after ASCII", {scored("\xc3\xa9", 1), scored("z", 1)}, {"z", "\xc3\xa9"}},
      {"not-a-number after every number",
       {scored("x", kNaN), scored("y", 1), scored("z", 5), scored("a", kNaN), scored("b", 1), scored("m", -kInf)},
       {"z", "b", "y", "m", "a", "x"}},
      {"negative and positive zero are equal", {scored("b", 0.0), scored("a", -0.0)}, {"a", "b"}},
      {"equal score and title keep their order",
       {scored("same", 2, "first"), scored("same", 2, "second"), scored("same", 2, "third")},
       {"first", "second", "third"}},
  };
  for (const auto& c : cases) {
    std::vector<ScoredHit> hits = c.input;
    sort_scored_hits(hits);
    EXPECT_EQ(ids_of(hits), c.expected_ids) << c.name;
  }
}

// The comparison must be a strict weak ordering for every input, or the sort
// itself misbehaves.
TEST(SortScoredHits, ComparisonIsAStrictWeakOrdering) {
  const double scores[] = {kNaN, -kNaN, -kInf, -1.0, -0.0, 0.0, 1.0, kInf};
  const char* titles[] = {"", "a", "b"};
  std::vector<ScoredHit> all;
  for (double s : scores)
    for (const char* t : titles) all.push_back(scored(t, s));
  auto less = scored_hit_before;
  auto equiv = [&](const ScoredHit& a, const ScoredHit& b) { return !less(a, b) && !less(b, a); };
  for (const auto& a : all) {
    EXPECT_FALSE(less(a, a));
    for (const auto& b : all) {
      if (less(a, b)) {
        EXPECT_FALSE(less(b, a));
      }
      for (const auto& c : all) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c));
        }
        if (equiv(a, b) && equiv(b, c)) {
          EXPECT_TRUE(equiv(a, c));
        }
      }
    }
  }
}

// ---- limits and the count --------------------------------------------------------

TEST(FinishProviderHits, LimitsAndCount) {
  struct Case {
    std::uint32_t requested;
    std::size_t kept;
  };
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{7, 7}, Case{50, 50}, Case{51, 50}, Case{1000, 50}}) {
    std::vector<ScoredHit> hits;
    for (int i = 0; i < 60; ++i) hits.push_back(scored("t" + std::to_string(i), i));
    const ProviderResult r = finish_provider_hits(hits, clamp_limit(c.requested), SearchScope::Command, "x", true);
    EXPECT_EQ(r.hits.size(), c.kept) << c.requested;
    EXPECT_EQ(r.total_matched, 60u) << c.requested;
    EXPECT_EQ(r.hits.front().title, "t59") << c.requested;
  }
}

TEST(FinishProviderHits, FileSearchOfferOnlyForAnEmptyDefaultAnswer) {
  struct Case {
    SearchScope scope;
    const char* text;
    bool english;
    std::vector<std::string> ids;
    const char* title;
  };
  const Case cases[] = {
      {SearchScope::Default, "  report 2024 ", true, {"fallback:file:report 2024"}, "Search local files for \"report 2024\""},
      {SearchScope::Default, "报告", false, {"fallback:file:报告"}, "在本地文件中搜索 \"报告\""},
      {SearchScope::Default, " \t ", true, {}, nullptr},
      {SearchScope::Command, "report", true, {}, nullptr},
      {SearchScope::Clipboard, "report", true, {}, nullptr},
  };
  for (const Case& c : cases) {
    const ProviderResult r = finish_provider_hits({}, 20, c.scope, c.text, c.english);
    EXPECT_EQ(ids_of(r.hits), c.ids) << c.text;
    EXPECT_EQ(r.total_matched, 0u);
    if (c.title != nullptr) {
      const SearchHit& h = r.hits.front();
      EXPECT_EQ(h.title, c.title);
      EXPECT_EQ(h.kind, HitKind::FallbackToFile);
      EXPECT_EQ(h.primary_target, text::trim(c.text));
      EXPECT_EQ(h.icon_key, IconKey::sf_symbol("doc.text.magnifyingglass"));
      EXPECT_FALSE(h.debug_score.has_value());
    }
  }
}

// ---- one batch per current query ------------------------------------------------

TEST_F(QueryTest, OnlyTheNewestOfTwoRunningQueriesAnswers) {
  auto latch = std::make_shared<LatchProvider>();
  install(latch);
  engine_->submit_query(request(1, "one", SearchScope::Window));
  latch->wait_entered(1);
  engine_->submit_query(request(2, "two", SearchScope::Window));
  latch->wait_entered(2);
  latch->release();
  ASSERT_TRUE(jobs_.wait_ended(2));

  const auto batches = front_.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].query_id, 2u);
  EXPECT_EQ(ids_of(batches[0].hits), std::vector<std::string>{"latch:two"});
  EXPECT_TRUE(batches[0].is_final);
  EXPECT_EQ(batches[0].scope, SearchScope::Window);
}

TEST_F(QueryTest, CancellingTheCurrentQuerySilencesIt) {
  auto latch = std::make_shared<LatchProvider>();
  install(latch);
  engine_->submit_query(request(5, "five", SearchScope::Window));
  latch->wait_entered(1);
  engine_->cancel_query(5);
  EXPECT_EQ(engine_->impl().query_generation->load(), 6u);
  latch->release();
  ASSERT_TRUE(jobs_.wait_ended(1));
  EXPECT_TRUE(front_.batches().empty());

  // Another id changes nothing; the next query answers.
  engine_->submit_query(request(9, "nine", SearchScope::Window));
  engine_->cancel_query(8);
  EXPECT_EQ(engine_->impl().query_generation->load(), 9u);
  ASSERT_TRUE(jobs_.wait_ended(2));
  const auto batches = front_.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].query_id, 9u);
}

// While every pool thread is busy, a flood of submits keeps only the newest
// waiting: once the threads are free, one job runs, for the last query.
TEST_F(QueryTest, AFloodOfSubmitsWhileThePoolIsBusyRunsOnlyTheNewest) {
  install(nullptr);
  QueryPool& pool = *engine_->impl().query_pool;
  // Shared with the holding jobs, which may still be waking up when the
  // test is over: a mutex on this stack would be gone by then.
  struct Hold {
    std::mutex mu;
    std::condition_variable cv;
    int held = 0;
    bool release = false;
  };
  const auto hold = std::make_shared<Hold>();
  for (int i = 0; i < pool.threads(); ++i) {
    pool.enqueue([hold] {
      std::unique_lock lock(hold->mu);
      ++hold->held;
      hold->cv.notify_all();
      hold->cv.wait(lock, [&] { return hold->release; });
    });
  }
  {
    std::unique_lock lock(hold->mu);
    hold->cv.wait(lock, [&] { return hold->held == pool.threads(); });
  }
  constexpr std::uint64_t kSubmits = 20'000;
  for (std::uint64_t id = 1; id <= kSubmits; ++id) engine_->submit_query(request(id, "calc", SearchScope::Command));
  EXPECT_TRUE(engine_->impl().latest_query->waiting());
  {
    std::lock_guard lock(hold->mu);
    hold->release = true;
  }
  hold->cv.notify_all();

  const auto last = front_.batch_for(kSubmits);
  ASSERT_TRUE(last.has_value());
  ASSERT_TRUE(jobs_.wait_ended(1));
  EXPECT_EQ(jobs_.ended(), std::vector<std::uint64_t>{kSubmits});
  EXPECT_EQ(front_.batches().size(), 1u);
  EXPECT_FALSE(engine_->impl().latest_query->waiting());
}

// A newer query stops the providers of an older one between two providers.
TEST_F(QueryTest, ANewerQueryStopsTheRemainingProviders) {
  class Recording final : public SearchProvider {
   public:
    void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override {
      seen.push_back(ctx.query_id);
      out.push_back(scored("recorded", 1.0, "recorded"));
    }
    mutable std::vector<std::uint64_t> seen;  // one query at a time in this test
  };
  auto recording = std::make_shared<Recording>();
  auto hooks = std::make_shared<QueryHooks>();
  hooks->extra_provider = recording;
  hooks->on_job_end = jobs_.hook();
  std::atomic<int> reached{-1};
  std::atomic<std::uint64_t>& generation = *engine_->impl().query_generation;
  hooks->before_provider = [&](std::uint64_t id, int position) {
    if (id != 3) return;
    reached = position;
    if (position == 2) generation.store(4);  // as a submit from another thread would
  };
  engine_->impl().hooks = hooks;
  engine_->submit_query(request(3, "calc", SearchScope::Default));
  ASSERT_TRUE(jobs_.wait_ended(1));
  // Every provider is still offered its turn, but none after the third searches.
  EXPECT_EQ(reached.load(), 7);
  EXPECT_TRUE(recording->seen.empty());
  EXPECT_TRUE(front_.batches().empty());

  // A query left alone reaches the last provider and answers.
  engine_->submit_query(request(5, "calc", SearchScope::Default));
  const auto batch = front_.batch_for(5);
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(recording->seen, std::vector<std::uint64_t>{5});
}

TEST_F(QueryTest, BatchCarriesTheClampedHitsAndTheFullCount) {
  install(std::make_shared<ManyHitsProvider>());
  struct Case {
    std::uint64_t id;
    std::uint32_t limit;
    std::size_t kept;
  };
  for (const Case c : {Case{10, 0, 1}, Case{11, 1000, 50}, Case{12, 3, 3}}) {
    engine_->submit_query(request(c.id, "many", SearchScope::Window, c.limit));
    const auto b = front_.batch_for(c.id);
    ASSERT_TRUE(b) << c.id;
    EXPECT_EQ(b->hits.size(), c.kept) << c.id;
    EXPECT_EQ(b->total_matched, 60u) << c.id;
    EXPECT_EQ(b->hits.front().id, "many:59") << c.id;
  }
}

TEST_F(QueryTest, FixedRows) {
  struct Case {
    const char* locale;
    SearchScope scope;
    const char* text;
    const char* id;
    const char* title;
  };
  const Case cases[] = {
      {"en", SearchScope::Content, "a", "hint:content_rg", "Type at least 2 characters to search file contents"},
      {"en", SearchScope::Content, "  é  ", "hint:content_rg", "Type at least 2 characters to search file contents"},
      {"zh-Hans", SearchScope::Content, "", "hint:content_rg", "输入至少 2 个字符开始本地全文内容检索"},
      {"en", SearchScope::File, "   ", "status:file_scanning", "Building local file index in background…"},
      {"zh-Hans", SearchScope::File, "", "status:file_scanning", "正在后台构建本地文件索引…"},
      {"en", SearchScope::Default, " qzxjvqzxjv ", "fallback:file:qzxjvqzxjv", "Search local files for \"qzxjvqzxjv\""},
  };
  std::uint64_t id = 100;
  for (const Case& c : cases) {
    engine_->set_locale(c.locale);
    engine_->submit_query(request(++id, c.text, c.scope));
    const auto b = front_.batch_for(id);
    ASSERT_TRUE(b) << c.id;
    ASSERT_EQ(b->hits.size(), 1u) << c.id;
    EXPECT_EQ(b->hits[0].id, c.id);
    EXPECT_EQ(b->hits[0].title, c.title);
    EXPECT_EQ(b->hits[0].kind, HitKind::FallbackToFile);
    EXPECT_EQ(b->total_matched, 0u) << c.id;
  }
  // A File query leaves its time for the indexer.
  EXPECT_GT(engine_->impl().index_shared->last_file_query_ms.load(), 0u);
}

// ---- recovery ------------------------------------------------------------------------

TEST_F(QueryTest, AFailingProviderGivesTheLineAndAnEmptyFinalBatch) {
  install(std::make_shared<ManyHitsProvider>());
  testing::internal::CaptureStderr();
  engine_->submit_query(request(41, "boom", SearchScope::Window));
  ASSERT_TRUE(jobs_.wait_ended(1));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Tessarin] Panic inside submit_query(id=41); emitting empty recovery batch.\n"),
            std::string::npos)
      << err;
  auto batches = front_.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].query_id, 41u);
  EXPECT_EQ(batches[0].scope, SearchScope::Window);
  EXPECT_TRUE(batches[0].hits.empty());
  EXPECT_EQ(batches[0].total_matched, 0u);
  EXPECT_EQ(batches[0].elapsed_us, 0u);
  EXPECT_TRUE(batches[0].is_final);

  // The pool carries on.
  engine_->submit_query(request(42, "many", SearchScope::Window));
  const auto next = front_.batch_for(42);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->hits.size(), 20u);
}

TEST_F(QueryTest, AFrontEndThatRefusesTheBatchGetsTheRecoveryBatch) {
  install(std::make_shared<ManyHitsProvider>());
  front_.fail_next_batches(1);
  testing::internal::CaptureStderr();
  engine_->submit_query(request(50, "many", SearchScope::Window));
  ASSERT_TRUE(jobs_.wait_ended(1));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("submit_query(id=50)"), std::string::npos);
  const auto batches = front_.batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].hits.size(), 20u);
  EXPECT_TRUE(batches[1].hits.empty());
}

TEST_F(QueryTest, NoRecoveryBatchForAnOutdatedQuery) {
  // The provider fails only after a newer query has been submitted.
  class FailAfterLatch final : public SearchProvider {
   public:
    void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override {
      if (ctx.query == "old") {
        latch.search(ctx, out);
        throw std::runtime_error("late failure");
      }
    }
    LatchProvider latch;
  };
  auto p = std::make_shared<FailAfterLatch>();
  install(p);
  testing::internal::CaptureStderr();
  engine_->submit_query(request(60, "old", SearchScope::Window));
  p->latch.wait_entered(1);
  engine_->submit_query(request(61, "new", SearchScope::Window));
  p->latch.release();
  ASSERT_TRUE(jobs_.wait_ended(2));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("submit_query(id=60)"), std::string::npos);
  const auto batches = front_.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].query_id, 61u);
}

// ---- a release while a search runs ------------------------------------------------------

// A search still running when the release's bound passes neither keeps the
// pool (which ends with the release, on the releasing thread) nor answers
// afterwards, even one that had read the generation before the release
// moved it; the front end's object is freed once, when the search ends.
TEST_F(QueryTest, ASearchPastTheReleaseBoundKeepsNoPoolAndSendsNothing) {
  auto latch = std::make_shared<LatchProvider>();
  install(latch);
  engine_->impl().release_bound = std::chrono::milliseconds(100);
  engine_->submit_query(request(5, "five", SearchScope::Window));
  latch->wait_entered(1);
  const std::weak_ptr<QueryPool> pool = engine_->impl().query_pool;
  const auto generation = engine_->impl().query_generation;
  testing::internal::CaptureStderr();
  engine_.reset();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("1 search(es) still running"), std::string::npos);
  EXPECT_TRUE(pool.expired()) << "a search kept the pool past the release";
  EXPECT_TRUE(front_.freed().empty());

  generation->store(5);  // as read before the release moved it
  latch->release();
  ASSERT_TRUE(jobs_.wait_ended(1));
  EXPECT_TRUE(front_.batches().empty());
  ASSERT_TRUE(front_.wait_freed(1));
  EXPECT_EQ(front_.freed(), std::vector<std::uint64_t>{7});
}

// ---- the File scope over a published index ------------------------------------------

namespace {

class FileScopeTest : public QueryTest {
 protected:
  // Publishes a base index of a small tree in the home folder, with the
  // given entries added since it was built.
  void publish(std::vector<file_index::OverlayEntry> added) {
    const std::string tree = tmp_ / "home/tree";
    kv::test::write_file(tree + "/report.txt", "x");
    const auto rules = file_index::IgnoreRules::from_text("", tmp_ / "home");
    file_index::IndexData data = file_index::build_full_index({tree}, rules, true, tmp_ / "home");
    const std::string path = tmp_ / "file_index.bin";
    ASSERT_TRUE(file_index::write_index_file(path, data));
    auto opened = file_index::MmapIndex::open_and_verify_header(path);
    ASSERT_TRUE(opened);
    auto snapshot = std::make_shared<file_index::IndexSnapshot>();
    snapshot->base = file_index::LazyMmapBase::from_opened(path, opened.value());
    snapshot->overlay.entries = std::move(added);
    engine_->impl().index_shared->publish(snapshot);
  }

  file_index::OverlayEntry entry(const std::string& path, std::uint32_t mtime, std::uint8_t flags = 0) {
    file_index::OverlayEntry e;
    e.path = path;
    e.name = std::filesystem::path(path).filename().string();
    const auto dot = e.name.rfind('.');
    e.ext = dot == std::string::npos ? "" : e.name.substr(dot + 1);
    e.path_hash = 0x1000 + mtime;
    e.mtime = mtime;
    e.flags = flags;
    return e;
  }
};

}  // namespace

TEST_F(FileScopeTest, NoRecentEntriesGivesTheSyntaxHintWithTheCount) {
  publish({});
  engine_->impl().index_shared->indexed_count.store(1234);
  engine_->submit_query(request(1, "", SearchScope::File));
  const auto b = front_.batch_for(1);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->hits.size(), 1u);
  EXPECT_EQ(b->hits[0].id, "hint:file_syntax");
  EXPECT_EQ(b->hits[0].title, "Type a filename, pinyin, or filter (1234 files indexed)");
}

TEST_F(FileScopeTest, RecentEntriesNewestFirstAtMostTwelve) {
  const std::string home = tmp_ / "home";
  std::vector<file_index::OverlayEntry> added;
  for (std::uint32_t i = 0; i < 30; ++i) added.push_back(entry(home + "/f" + std::to_string(i) + ".md", i));
  added.push_back(entry(home + "/Folder", 100, file_index::kFlagDir));
  added.push_back(entry(home + "2/near.txt", 99, file_index::kFlagDataless));
  publish(added);

  engine_->submit_query(request(2, "", SearchScope::File, 50));
  const auto b = front_.batch_for(2);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->hits.size(), 12u);
  EXPECT_EQ(b->total_matched, 0u);
  const SearchHit& dir = b->hits[0];
  EXPECT_EQ(dir.kind, HitKind::Directory);
  EXPECT_EQ(dir.subtitle, "~/Folder");
  EXPECT_EQ(dir.icon_key, IconKey::file_path(home + "/Folder", "public.folder"));
  EXPECT_EQ(dir.id, file_index::file_hit_id(0x1000 + 100));
  const SearchHit& near = b->hits[1];
  EXPECT_EQ(near.subtitle, home + "2/near.txt");  // not below the home folder
  EXPECT_TRUE(near.is_dataless_icloud);
  EXPECT_EQ(b->hits[2].title, "f29.md");
  EXPECT_EQ(b->hits[2].kind, HitKind::File);
  EXPECT_EQ(b->hits[2].icon_key.ext, "md");
  EXPECT_EQ(b->hits[11].title, "f20.md");

  engine_->submit_query(request(3, " ", SearchScope::File, 5));
  const auto small = front_.batch_for(3);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->hits.size(), 5u);
}

TEST_F(FileScopeTest, TypedTextSearchesTheIndex) {
  publish({});
  engine_->submit_query(request(4, "report", SearchScope::File));
  const auto b = front_.batch_for(4);
  ASSERT_TRUE(b);
  ASSERT_FALSE(b->hits.empty());
  EXPECT_EQ(b->hits[0].title, "report.txt");
  EXPECT_GE(b->total_matched, 1u);
}
