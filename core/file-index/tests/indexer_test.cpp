// The indexer thread's timing and rebuild policy, run on a fake clock with
// fake scans, a fake watcher and recorded status reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "index_test_util.h"
#include "kv/file_index/manager.h"
#include "kv/file_index/search.h"

namespace kv::file_index {
namespace {

using namespace std::chrono_literals;
using Kind = IndexStatus::Kind;
using test::TempDir;

class FakeWatch final : public FsWatch {
 public:
  explicit FakeWatch(bool degraded) : degraded_(degraded) {}
  void stop() override {}
  void join() override {}
  void wait_ready() override {}
  bool degraded() const override { return degraded_; }

 private:
  bool degraded_;
};

// One manager with its indexer thread on a fake clock. The data folder
// survives the harness, so a second one can adopt what the first wrote.
class Harness {
 public:
  explicit Harness(const std::string& data_dir, std::vector<std::string> roots = {"/r"}) {
    manager_ = std::make_unique<FileIndexManager>(data_dir, std::move(roots));
  }
  ~Harness() { manager_.reset(); }

  void start() {
    IndexerHooks h;
    h.clock = clock;
    h.probe_fda = [this] { return fda.load(); };
    h.os_hash = [this] { return std::array<std::uint64_t, 2>{os_low.load(), 7}; };
    h.checkpoints_match = [](const std::vector<std::string>&, const IndexHeader&) { return true; };
    h.build_index = [this](const std::vector<std::string>& roots, const IgnoreRules&, bool, std::string_view) {
      std::lock_guard<std::mutex> lock(m_);
      built_roots_.push_back(roots);
      IndexBuilder b(false);
      const std::string root = roots.empty() ? std::string("/r") : roots.front();
      auto r = b.push_entry(root, root, kNoParent, true, false, false, false, 0);
      for (int i = 1; i < build_size.load(); ++i)
        b.push_entry("f" + std::to_string(i), root + "/f" + std::to_string(i), 0, false, false, false, false, 0);
      b.set_subtree_end(*r.dir_position, b.size());
      return b.finish({}, os_low.load(), 7);
    };
    h.write_index = [this](const std::filesystem::path& p, const IndexData& d,
                           const StopFlag* stop) -> Result<IndexHeader> {
      if (fail_write.load()) return IoError::os(EIO, "write");
      return write_index_file(p, d, stop);
    };
    h.apply_batch = [this](const std::vector<std::string>& paths, LazyMmapBase*, IndexOverlay& overlay,
                           const IgnoreRules&, bool, std::string_view) {
      std::lock_guard<std::mutex> lock(m_);
      batches_.push_back(paths);
      if (overlay_entries) overlay.entries.resize(*overlay_entries);
      if (removed_entries && *removed_entries > 0) overlay.removed.addRange(0, *removed_entries);
      return BatchOutcome{cap_reached.load()};
    };
    h.start_watcher = [this](WatchRequest r) -> std::shared_ptr<FsWatch> {
      std::lock_guard<std::mutex> lock(m_);
      watcher_tx_ = r.sender;
      ++watchers_started_;
      return std::make_shared<FakeWatch>(degraded_watcher.load());
    };
    h.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(m_);
      logs_.emplace_back(line);
    };
    h.refresh_adopted_index = refresh_adopted;
    ASSERT_TRUE(manager_->start_background(
        [this](const IndexStatus& s) {
          std::lock_guard<std::mutex> lock(m_);
          statuses_.push_back(s);
        },
        std::move(h)));
    ASSERT_TRUE(clock->settle());
  }

  void send(IndexCommand c) {
    IndexSender tx;
    {
      std::lock_guard<std::mutex> lock(m_);
      tx = watcher_tx_;
    }
    tx.send(std::move(c));
    ASSERT_TRUE(clock->settle());
  }
  void event(const std::string& path, bool must_rescan = false) { send(FsEvents{{path}, must_rescan}); }
  void rescan() { send(FsEvents{{}, true}); }
  void advance(Nanos d) {
    clock->advance(d);
    ASSERT_TRUE(clock->settle());
  }
  void settle() { ASSERT_TRUE(clock->settle()); }

  std::vector<IndexStatus> statuses() {
    std::lock_guard<std::mutex> lock(m_);
    return statuses_;
  }
  std::vector<Kind> kinds() {
    std::vector<Kind> out;
    for (const IndexStatus& s : statuses()) out.push_back(s.kind);
    return out;
  }
  std::vector<std::vector<std::string>> batches() {
    std::lock_guard<std::mutex> lock(m_);
    return batches_;
  }
  std::vector<std::vector<std::string>> built_roots() {
    std::lock_guard<std::mutex> lock(m_);
    return built_roots_;
  }
  int builds() { return static_cast<int>(built_roots().size()); }
  std::vector<std::string> logs() {
    std::lock_guard<std::mutex> lock(m_);
    return logs_;
  }
  int watchers_started() {
    std::lock_guard<std::mutex> lock(m_);
    return watchers_started_;
  }
  FileIndexManager& manager() { return *manager_; }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::atomic<bool> fda{true};
  std::atomic<std::uint64_t> os_low{1};
  std::atomic<int> build_size{3};
  std::atomic<bool> fail_write{false};
  std::atomic<bool> cap_reached{false};
  std::atomic<bool> degraded_watcher{false};
  bool refresh_adopted = false;
  std::optional<std::size_t> overlay_entries;
  std::optional<std::uint64_t> removed_entries;

 private:
  std::mutex m_;
  std::vector<IndexStatus> statuses_;
  std::vector<std::vector<std::string>> batches_;
  std::vector<std::vector<std::string>> built_roots_;
  std::vector<std::string> logs_;
  IndexSender watcher_tx_;
  int watchers_started_ = 0;
  std::unique_ptr<FileIndexManager> manager_;
};

class IndexerTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string data = dir / "data";
};

const std::vector<Kind> kFirstBuild = {Kind::Scanning, Kind::Ready};
const std::vector<Kind> kOneRebuild = {Kind::Scanning, Kind::Ready, Kind::Rebuilding, Kind::Ready};

// ---------------------------------------------------------------------------
// Start

TEST_F(IndexerTest, FirstBuildPublishesTheIndexAndCountsIt) {
  Harness h(data);
  h.build_size = 5;
  h.start();
  EXPECT_EQ(h.statuses(), (std::vector<IndexStatus>{IndexStatus::scanning(), IndexStatus::ready(5, true)}));
  EXPECT_TRUE(h.manager().snapshot()->loaded());
  EXPECT_EQ(h.manager().shared()->indexed_count.load(), 5u);
  EXPECT_EQ(h.watchers_started(), 1);
}

TEST_F(IndexerTest, StoredIndexIsAdoptedOnlyUnderTheSameSystem) {
  { Harness first(data); first.start(); }

  Harness same(data);
  same.start();
  EXPECT_EQ(same.kinds(), std::vector<Kind>{Kind::Ready});
  EXPECT_EQ(same.builds(), 0);
  same.manager().stop_background();

  Harness changed(data);
  changed.os_low = 99;
  changed.start();
  EXPECT_EQ(changed.kinds(), kFirstBuild);  // Scanning comes first
  EXPECT_EQ(changed.builds(), 1);
}

TEST_F(IndexerTest, AdoptedIndexIsRefreshedQuietly) {
  { Harness first(data); first.start(); }
  Harness h(data);
  h.refresh_adopted = true;
  h.build_size = 4;
  h.start();
  EXPECT_EQ(h.statuses(), (std::vector<IndexStatus>{IndexStatus::ready(3, true), IndexStatus::ready(4, true)}));
  EXPECT_EQ(h.builds(), 1);
}

TEST_F(IndexerTest, WithoutFullDiskAccessEveryCompletionIsDegraded) {
  Harness h(data);
  h.fda = false;
  h.start();
  h.manager().trigger_reindex();
  h.settle();
  EXPECT_EQ(h.statuses(), (std::vector<IndexStatus>{IndexStatus::scanning(), IndexStatus::permission_degraded(3),
                                                     IndexStatus::rebuilding(), IndexStatus::permission_degraded(3)}));
  h.fda = true;  // access granted later: the engine asks for a rebuild
  h.manager().trigger_reindex();
  h.settle();
  EXPECT_EQ(h.statuses().back(), IndexStatus::ready(3, true));
  EXPECT_TRUE(h.manager().shared()->has_fda.load());
}

TEST_F(IndexerTest, ConfigurationChangedBeforeStartIsWhatTheThreadStartsWith) {
  Harness h(data, {"/old"});
  h.manager().update_config({"/new"}, std::nullopt);
  h.start();
  EXPECT_EQ(h.built_roots(), std::vector<std::vector<std::string>>{{"/new"}});
}

TEST_F(IndexerTest, ConfigurationChangeRestartsTheWatcherAndRebuilds) {
  Harness h(data, {"/old"});
  h.start();
  h.manager().update_config({"/a", "/b"}, std::nullopt);
  h.settle();
  EXPECT_EQ(h.watchers_started(), 2);
  EXPECT_EQ(h.built_roots().back(), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(h.kinds(), kOneRebuild);
}

// ---------------------------------------------------------------------------
// Settling

TEST_F(IndexerTest, EventsSettleIntoOneBatch) {
  Harness h(data);
  h.start();
  h.event("/r/a");
  h.advance(200ms);
  h.event("/r/b");
  h.advance(299ms);
  EXPECT_TRUE(h.batches().empty());
  h.advance(1ms);
  EXPECT_EQ(h.batches(), (std::vector<std::vector<std::string>>{{"/r/a", "/r/b"}}));
  EXPECT_EQ(h.kinds(), kFirstBuild);  // a batch reports nothing
}

TEST_F(IndexerTest, SteadyEventsApplyNothingUntilTheyPause) {
  Harness h(data);
  h.start();
  for (int i = 0; i < 8; ++i) {
    h.event("/r/f" + std::to_string(i % 2));
    h.advance(250ms);
  }
  EXPECT_TRUE(h.batches().empty());
  h.advance(50ms);
  ASSERT_EQ(h.batches().size(), 1u);
  EXPECT_EQ(h.batches()[0].size(), 2u);  // paths are deduplicated
}

TEST(IndexManager, IndexFolderIsPrivate) {
  TempDir t;
  const mode_t old = ::umask(0);
  { FileIndexManager fresh(t / "a", {}); }
  std::filesystem::create_directories(t / "b/index");
  ::chmod((t / "b/index").c_str(), 0755);
  { FileIndexManager upgraded(t / "b", {}); }
  ::umask(old);
  for (const char* d : {"a/index", "b/index"}) {
    struct stat st {};
    ASSERT_EQ(::stat((t / d).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
}

// Anything but what the index wrote, in the place of its folder or of one of
// its files: a FIFO would block the first read forever, a folder or link
// fails every write and leaves the status at "Scanning". Each is moved aside
// (never deleted), said in the log, and the index is built again.
TEST(IndexManager, ForeignEntriesInPlaceOfTheIndexAreSetAsideAndTheIndexIsBuilt) {
  using Make = void (*)(const std::string& path, const std::string& scratch);
  struct Thing {
    const char* name;
    Make make;
    bool (*is)(mode_t);
  };
  const Thing fifo{"fifo", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                   [](mode_t m) { return S_ISFIFO(m); }};
  const Thing folder{"folder", [](const std::string& p, const std::string&) { test::make_dir(p); },
                     [](mode_t m) { return S_ISDIR(m); }};
  const Thing file{"file", [](const std::string& p, const std::string&) { test::write_file(p, "x"); },
                   [](mode_t m) { return S_ISREG(m); }};
  const Thing dangling{"dangling link",
                       [](const std::string& p, const std::string&) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); },
                       [](mode_t m) { return S_ISLNK(m); }};
  const Thing link_to_file{"link to a file",
                           [](const std::string& p, const std::string& scratch) {
                             test::write_file(scratch + "/target", std::string(600, 'x'));
                             ASSERT_EQ(::symlink((scratch + "/target").c_str(), p.c_str()), 0);
                           },
                           [](mode_t m) { return S_ISLNK(m); }};
  const Thing link_to_folder{"link to a folder",
                             [](const std::string& p, const std::string& scratch) {
                               test::make_dir(scratch + "/elsewhere");
                               ASSERT_EQ(::symlink((scratch + "/elsewhere").c_str(), p.c_str()), 0);
                             },
                             [](mode_t m) { return S_ISLNK(m); }};
  struct Case {
    const char* place;  // under the data folder
    const Thing* thing;
  };
  std::vector<Case> cases;
  for (const Thing* t : {&fifo, &file, &dangling, &link_to_folder}) cases.push_back({"index", t});
  for (const char* f : {"index/file_index.bin", "index/file_index.bin.tmp", "index/file_index.pairs"})
    for (const Thing* t : {&fifo, &folder, &dangling, &link_to_file}) cases.push_back({f, t});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.place) + " as " + c.thing->name);
    TempDir dir;
    const std::string data = dir / "data";
    const std::string place = data + "/" + c.place;
    test::make_dir(std::filesystem::path(place).parent_path().string());
    c.thing->make(place, dir.path());
    {
      Harness h(data);
      h.start();
      // Lets a reader stuck on a FIFO still there go, so the test fails rather than hangs.
      if (const int fd = ::open(place.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
      EXPECT_EQ(h.kinds(), kFirstBuild);
      EXPECT_TRUE(h.manager().snapshot()->loaded());
      const std::vector<std::string> logs = h.logs();
      EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const std::string& l) {
        return l.find(place) != std::string::npos && l.find("moved aside") != std::string::npos;
      })) << testing::PrintToString(logs);
    }
    // What stood there is kept beside it, untouched.
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(place).parent_path())) {
      if (!e.path().filename().string().starts_with(std::filesystem::path(place).filename().string() + ".set-aside."))
        continue;
      struct stat st {};
      ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
      EXPECT_TRUE(c.thing->is(st.st_mode));
      ++kept;
    }
    EXPECT_EQ(kept, 1);
    struct stat st {};
    ASSERT_EQ(::lstat((data + "/index").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(::lstat((data + "/index/file_index.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
  }
}

TEST_F(IndexerTest, IgnoredPathsNeverReachABatch) {
  TempDir t;
  const std::string r = t.path();
  for (const char* d : {"/node_modules", "/App.app/Contents", "/sub/.git"}) test::make_dir(r + d);
  for (const char* f : {"/node_modules/x.js", "/.DS_Store", "/App.app/Contents/y", "/kept.txt", "/.git"})
    test::write_file(r + f, "x");
  Harness h(data);
  h.start();
  h.send(FsEvents{{r + "/node_modules/x.js", r + "/.DS_Store", r + "/App.app/Contents/y", r + "/kept.txt", r + "/.git",
                   r + "/sub/.git"},
                  false});
  h.advance(300ms);
  // A file named like a left-out folder is kept, as the full scan keeps it.
  EXPECT_EQ(h.batches(),
            (std::vector<std::vector<std::string>>{{r + "/App.app/Contents/y", r + "/kept.txt", r + "/.git"}}));
}

TEST_F(IndexerTest, BatchUpdatesTheCountAndKeepsTheBase) {
  Harness h(data);
  h.build_size = 10;
  h.start();
  const SnapshotPtr before = h.manager().snapshot();
  h.overlay_entries = 4;
  h.removed_entries = 3;
  h.event("/r/x");
  h.advance(300ms);
  const SnapshotPtr after = h.manager().snapshot();
  EXPECT_NE(after, before);
  EXPECT_EQ(after->base, before->base);
  EXPECT_EQ(after->overlay.entries.size(), 4u);
  EXPECT_EQ(h.manager().shared()->indexed_count.load(), 11u);
}

// ---------------------------------------------------------------------------
// Rebuild causes

TEST_F(IndexerTest, MustRescanAloneRebuilds) {
  Harness h(data);
  h.start();
  h.rescan();
  h.advance(299ms);
  EXPECT_EQ(h.builds(), 1);
  h.advance(1ms);
  EXPECT_EQ(h.builds(), 2);
  EXPECT_EQ(h.kinds(), kOneRebuild);
}

TEST_F(IndexerTest, OverflowRebuildsAreAMinuteApartAndEventsStillApply) {
  Harness h(data);
  h.start();
  h.rescan();
  h.advance(300ms);  // first overflow rebuild at 0.3 s
  ASSERT_EQ(h.builds(), 2);
  h.advance(10s);
  h.event("/r/late", true);
  h.advance(300ms);
  EXPECT_EQ(h.builds(), 2);
  EXPECT_EQ(h.batches(), (std::vector<std::vector<std::string>>{{"/r/late"}}));
  h.advance(60s - 10s - 300ms - 1ms);
  EXPECT_EQ(h.builds(), 2);
  h.advance(1ms);
  EXPECT_EQ(h.builds(), 3);
}

TEST_F(IndexerTest, ReindexDropsTheWaitingBatchAndRebuildsAtOnce) {
  Harness h(data);
  h.start();
  h.event("/r/a");
  h.manager().trigger_reindex();
  h.settle();
  EXPECT_EQ(h.kinds(), kOneRebuild);
  h.advance(1s);
  EXPECT_TRUE(h.batches().empty());
}

TEST_F(IndexerTest, OverlayPastItsLimitsIsRebuiltAtOnce) {
  struct Case {
    std::size_t entries;
    std::uint64_t removed;
    bool rebuild;
  };
  for (const Case c : {Case{10000, 0, false}, Case{10001, 0, true}, Case{0, 20000, false}, Case{0, 20001, true}}) {
    TempDir d;
    Harness h(d / "data");
    h.start();
    h.overlay_entries = c.entries;
    h.removed_entries = c.removed;
    h.event("/r/a");
    h.advance(300ms);  // this batch brings the overlay to its size; past a limit, a rebuild follows at once
    EXPECT_EQ(h.batches().size(), 1u) << c.entries << "/" << c.removed;
    EXPECT_EQ(h.builds(), c.rebuild ? 2 : 1) << c.entries << "/" << c.removed;
    h.overlay_entries.reset();
    h.removed_entries.reset();
    h.event("/r/b");
    h.advance(300ms);  // the next batch is applied as usual
    EXPECT_EQ(h.batches().size(), 2u) << c.entries << "/" << c.removed;
    EXPECT_EQ(h.builds(), c.rebuild ? 2 : 1) << c.entries << "/" << c.removed;
  }
}

TEST_F(IndexerTest, BatchThatHitsTheRescanCapRebuildsAtOnce) {
  Harness h(data);
  h.start();
  h.cap_reached = true;
  h.event("/r/huge");
  h.advance(300ms);
  EXPECT_EQ(h.batches().size(), 1u);
  EXPECT_EQ(h.kinds(), kOneRebuild);
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(IndexerTest, FileCutShortUnderTheMappingIsRebuilt) {
  Harness h(data);
  h.build_size = 2000;
  h.start();
  ASSERT_EQ(::truncate(h.manager().index_path().c_str(), 600), 0);
  tbb::task_arena arena(1);
  std::atomic<std::uint64_t> generation{1};
  auto search = [&] {
    return search_files(arena, *h.manager().snapshot(), "f1", 50, false, RankingState{}, 0, "", 1, generation);
  };
  EXPECT_EQ(search().total_matched, 0u);  // nothing read from the damaged file
  h.settle();
  EXPECT_EQ(h.kinds(), kOneRebuild);
  EXPECT_GT(search().total_matched, 0u);
}

TEST_F(IndexerTest, FailedRebuildKeepsTheSnapshotAndThePendingPaths) {
  Harness h(data);
  h.start();
  const SnapshotPtr before = h.manager().snapshot();
  h.fail_write = true;
  h.event("/r/a");
  h.manager().trigger_reindex();
  h.settle();
  EXPECT_EQ(h.statuses(), (std::vector<IndexStatus>{IndexStatus::scanning(), IndexStatus::ready(3, true),
                                                     IndexStatus::rebuilding(), IndexStatus::ready(3, true)}));
  EXPECT_EQ(h.manager().snapshot()->base, before->base);
  EXPECT_EQ(h.batches(), (std::vector<std::vector<std::string>>{{"/r/a"}}));  // applied, not dropped

  // Retried after a back-off, then sooner again on request.
  h.advance(kRetryFirstDelay - 1ms);
  EXPECT_EQ(h.builds(), 2);
  h.advance(1ms);
  EXPECT_EQ(h.builds(), 3);
  h.fail_write = false;
  h.build_size = 8;
  h.manager().trigger_reindex();
  h.settle();
  EXPECT_EQ(h.builds(), 4);
  EXPECT_EQ(h.statuses().back(), IndexStatus::ready(8, true));
  EXPECT_NE(h.manager().snapshot()->base, before->base);
}

TEST_F(IndexerTest, FailedFirstBuildRetriesWithBackOffAndOnRequest) {
  Harness h(data);
  h.fail_write = true;
  h.start();
  EXPECT_EQ(h.kinds(), std::vector<Kind>{Kind::Scanning});
  EXPECT_FALSE(h.manager().snapshot()->loaded());
  h.event("/r/ignored");  // no index yet: nothing to fold into

  h.advance(kRetryFirstDelay - 1ms);
  EXPECT_EQ(h.builds(), 1);
  h.advance(1ms);
  EXPECT_EQ(h.builds(), 2);
  h.advance(2 * kRetryFirstDelay - 1ms);  // the delay doubles
  EXPECT_EQ(h.builds(), 2);
  h.advance(1ms);
  EXPECT_EQ(h.builds(), 3);

  h.fail_write = false;
  h.manager().update_config({"/r"}, std::nullopt);
  h.settle();
  EXPECT_EQ(h.builds(), 4);
  EXPECT_EQ(h.kinds(), (std::vector<Kind>{Kind::Scanning, Kind::Scanning, Kind::Scanning, Kind::Scanning, Kind::Ready}));
  EXPECT_TRUE(h.manager().snapshot()->loaded());
  EXPECT_TRUE(h.batches().empty());
}

// ---------------------------------------------------------------------------
// Idle work

TEST_F(IndexerTest, MappingIsDroppedOnlyAfterFiveIdleMinutes) {
  Harness h(data);
  h.start();
  auto& last_query = h.manager().shared()->last_file_query_ms;
  LazyMmapBase& base = *h.manager().snapshot()->base;
  ASSERT_TRUE(base.is_mapped());

  // The next time-out comes 60 s from now.
  last_query = h.clock->epoch_ms() + 60'000 - 299'000;
  h.advance(kIdleWait);
  EXPECT_TRUE(base.is_mapped());
  last_query = h.clock->epoch_ms() + 60'000 - 300'000;
  h.advance(kIdleWait);
  EXPECT_FALSE(base.is_mapped());
  EXPECT_EQ(h.manager().snapshot()->base.get(), &base);  // the snapshot stays as it is

  // Hiding the panel runs the same step at once.
  ASSERT_TRUE(base.get_or_load());
  last_query = h.clock->epoch_ms() - 299'000;
  h.manager().notify_panel_hidden();
  h.settle();
  EXPECT_TRUE(base.is_mapped());
  last_query = h.clock->epoch_ms() - 300'000;
  h.manager().notify_panel_hidden();
  h.settle();
  EXPECT_FALSE(base.is_mapped());
}

TEST_F(IndexerTest, NoQueryYetNeverDropsTheMapping) {
  Harness h(data);
  h.start();
  h.advance(10min);
  EXPECT_TRUE(h.manager().snapshot()->base->is_mapped());
}

TEST_F(IndexerTest, DailyCheckRebuildsADamagedFileOrAFullOverlay) {
  struct Case {
    const char* what;
    bool damage;
    bool overlay;
    bool rebuild;
  };
  for (const Case c : {Case{"intact", false, false, false}, Case{"damaged", true, false, true},
                       Case{"overlay", false, true, true}}) {
    TempDir d;
    Harness h(d / "data");
    h.start();
    if (c.overlay) {
      h.overlay_entries = 1;
      h.event("/r/x");
      h.advance(300ms);
    }
    if (c.damage) {
      const std::string path = h.manager().index_path();
      std::string bytes = test::read_file(path);
      bytes[bytes.size() - 1] ^= 0x5A;
      test::write_file(path, bytes);
    }
    h.advance(kFullVerifyInterval - 1s);  // one time-out, a second short of a day
    EXPECT_EQ(h.builds(), 1) << c.what;
    h.advance(kIdleWait);  // the next time-out is past the day
    EXPECT_EQ(h.builds(), c.rebuild ? 2 : 1) << c.what;
  }
}

TEST_F(IndexerTest, UnwatchedFoldersAreRescannedPeriodicallyAndQuietly) {
  Harness h(data);
  h.degraded_watcher = true;
  h.start();
  h.build_size = 6;
  h.advance(kUnwatchedRescanInterval - 1s);
  EXPECT_EQ(h.builds(), 1);
  h.advance(1s);
  EXPECT_EQ(h.builds(), 2);
  EXPECT_EQ(h.statuses().back(), IndexStatus::ready(6, true));
  EXPECT_EQ(h.kinds(), (std::vector<Kind>{Kind::Scanning, Kind::Ready, Kind::Ready}));
  h.advance(kUnwatchedRescanInterval);
  EXPECT_EQ(h.builds(), 3);
}

// ---------------------------------------------------------------------------
// Manager

TEST_F(IndexerTest, VerifyIntegrityAsksForARebuildOfADamagedFile) {
  Harness h(data);
  EXPECT_FALSE(h.manager().verify_integrity());  // nothing written yet; no thread to ask
  h.start();
  EXPECT_TRUE(h.manager().verify_integrity());
  const std::string path = h.manager().index_path();
  std::string bytes = test::read_file(path);
  bytes[600] ^= 1;
  test::write_file(path, bytes);
  EXPECT_FALSE(h.manager().verify_integrity());
  h.settle();
  EXPECT_EQ(h.kinds(), kOneRebuild);
  EXPECT_TRUE(h.manager().verify_integrity());
}

TEST_F(IndexerTest, ManagerFallsBackToThePasswordEntryForTheHomeFolder) {
  const struct passwd* pw = ::getpwuid(::getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || *pw->pw_dir == '\0') GTEST_SKIP() << "no password entry";
  const std::string from_passwd = pw->pw_dir;
  std::optional<std::string> saved;
  if (const char* v = std::getenv("HOME")) saved = v;
  struct Case {
    std::optional<std::string> env;
    std::string expected;
  };
  const std::string temp_home = dir / "home";
  for (const Case& c : {Case{std::nullopt, from_passwd}, Case{"", from_passwd}, Case{temp_home, temp_home}}) {
    if (c.env) {
      ::setenv("HOME", c.env->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    FileIndexManager m(data, {});
    EXPECT_EQ(m.home(), c.expected) << (c.env ? "HOME=" + *c.env : "HOME unset");
  }
  if (saved) {
    ::setenv("HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST_F(IndexerTest, ManagerWithoutThreadSendsNothingAndStopLeavesNoThread) {
  const std::size_t before = test::thread_count();
  {
    Harness h(data);
    h.manager().trigger_reindex();
    h.manager().notify_panel_hidden();
    EXPECT_FALSE(h.manager().has_sender());
    EXPECT_FALSE(h.manager().snapshot()->loaded());
    EXPECT_TRUE(std::filesystem::is_directory(data + "/index"));
    h.start();
    EXPECT_TRUE(h.manager().has_sender());
    h.manager().stop_background();
    EXPECT_FALSE(h.manager().has_sender());
    h.manager().trigger_reindex();  // dropped
  }
  EXPECT_EQ(test::thread_count(), before);
}

}  // namespace
}  // namespace kv::file_index
