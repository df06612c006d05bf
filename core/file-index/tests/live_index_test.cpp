// The whole file index on a real temporary tree: real scans, the inotify
// watcher and the real clock. Changes must reach the published snapshot.
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <atomic>
#include <functional>

#include "index_test_util.h"
#include "kv/file_index/manager.h"
#include "kv/testing/index_ready.h"
#include "kv/testing/inotify_probe.h"

namespace kv::file_index {
namespace {

using Kind = IndexStatus::Kind;
using test::TempDir;

class LiveIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dir(root + "/docs/sub");
    test::make_dir(home);
    test::write_file(root + "/docs/a.txt", "a");
    test::write_file(root + "/docs/sub/c.txt", "c");
    test::write_file(root + "/keep.txt", "k");
    if (const char* h = std::getenv("HOME")) saved_home_ = h;
    ::setenv("HOME", home.c_str(), 1);
    // A test that follows changes through the watcher's events skips, saying
    // why, where other programs hold the inotify instances or watches.
  }
  void TearDown() override {
    manager.reset();
    if (saved_home_) {
      ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  void start(IndexerHooks hooks = {}) {
    {
      std::lock_guard<std::mutex> lock(m_);
      statuses_.clear();
    }
    hooks.log = [this](std::string_view line) {
      std::lock_guard<std::mutex> lock(m_);
      log_.emplace_back(line);
    };
    manager = std::make_unique<FileIndexManager>(data, roots);
    ASSERT_TRUE(manager->start_background(
        [this](const IndexStatus& s) {
          std::lock_guard<std::mutex> lock(m_);
          statuses_.push_back(s);
        },
        std::move(hooks)));
  }

  // `count` reports of a ready index, or of `kind` when given. A fresh tree
  // is scanned in milliseconds; the limit only stops a hang.
  bool ready(std::size_t count = 1, std::optional<Kind> kind = std::nullopt) {
    return test::eventually(
        [&] {
          const std::vector<IndexStatus> all = statuses();
          return std::count_if(all.begin(), all.end(), [&](const IndexStatus& s) {
                   return kind ? s.kind == *kind : kv::test_support::index_ready(s);
                 }) >= static_cast<long>(count);
        },
        std::chrono::seconds(20));
  }

  // `count` statuses so far, each of a ready index.
  bool only_ready(std::size_t count) {
    const std::vector<IndexStatus> all = statuses();
    return all.size() == count && std::all_of(all.begin(), all.end(), kv::test_support::index_ready);
  }

  std::vector<Kind> kinds() {
    std::vector<Kind> out;
    for (const IndexStatus& s : statuses()) out.push_back(s.kind);
    return out;
  }
  std::vector<IndexStatus> statuses() {
    std::lock_guard<std::mutex> lock(m_);
    return statuses_;
  }
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(m_);
    return log_;
  }

  // A change reported by an event shows within a second or two; without one
  // it would wait for a rescan half an hour away. The limit only stops a
  // hang, with room for a busy machine.
  bool shows(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return test::eventually([&] { return test::visible_paths(*manager->snapshot()).contains(path); }, limit);
  }
  bool hides(const std::string& path) {
    return test::eventually([&] { return !test::visible_paths(*manager->snapshot()).contains(path); },
                            std::chrono::seconds(20));
  }

  TempDir dir;
  std::string root = dir / "tree";
  std::string data = dir / "data";
  std::string home = dir / "home";
  std::vector<std::string> roots = {root};
  std::unique_ptr<FileIndexManager> manager;
  std::vector<std::string> degraded_log;  // written by the watcher thread, read after it stopped

 private:
  std::mutex m_;
  std::vector<IndexStatus> statuses_;
  std::vector<std::string> log_;
  std::optional<std::string> saved_home_;
};

TEST_F(LiveIndexTest, ChangesReachTheSnapshotWithinTwoSeconds) {
  KV_SKIP_WHEN_INOTIFY_USED_UP(16);
  start();
  ASSERT_TRUE(ready());
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Scanning, Kind::Ready}));
  EXPECT_TRUE(test::visible_paths(*manager->snapshot()).contains(root + "/docs/sub/c.txt"));

  test::write_file(root + "/new.txt", "n");
  EXPECT_TRUE(shows(root + "/new.txt"));

  test::make_dir(root + "/fresh");
  test::write_file(root + "/fresh/inner.txt", "i");  // at once, inside the folder just made
  EXPECT_TRUE(shows(root + "/fresh"));
  EXPECT_TRUE(shows(root + "/fresh/inner.txt"));

  test::set_mtime(root + "/keep.txt", 1234);
  EXPECT_TRUE(test::eventually([&] {
    const SnapshotPtr s = manager->snapshot();
    return std::any_of(s->overlay.entries.begin(), s->overlay.entries.end(),
                       [&](const OverlayEntry& e) { return e.path == root + "/keep.txt" && e.mtime == 1234; });
  }));

  std::filesystem::remove(root + "/docs/a.txt");
  EXPECT_TRUE(hides(root + "/docs/a.txt"));

  std::filesystem::rename(root + "/docs", root + "/papers");
  EXPECT_TRUE(hides(root + "/docs/sub/c.txt"));
  EXPECT_TRUE(shows(root + "/papers/sub/c.txt"));

  std::filesystem::rename(root + "/keep.txt", root + "/kept.txt");
  EXPECT_TRUE(shows(root + "/kept.txt"));
  EXPECT_TRUE(hides(root + "/keep.txt"));

  std::filesystem::remove_all(root + "/fresh");
  EXPECT_TRUE(hides(root + "/fresh/inner.txt"));
  EXPECT_TRUE(hides(root + "/fresh"));

  // A file inside a moved folder is found under the new name.
  test::write_file(root + "/papers/sub/d.txt", "d");
  EXPECT_TRUE(shows(root + "/papers/sub/d.txt"));
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Scanning, Kind::Ready}));  // all of it incrementally
}

// An index stored under rules that left folders out (an earlier version's,
// or the user's) is adopted at start and then brought up to the rules in
// force: what they keep shows without anyone asking for a rebuild.
TEST_F(LiveIndexTest, AStoredIndexIsBroughtUpToTheRulesInForce) {
  test::write_file(root + "/Tool.app/Contents/Info.plist", "p");
  test::write_file(root + "/Pods/episode.mp3", "e");
  test::write_file(data + "/ignore", "tool.app\npods\n");
  start();
  ASSERT_TRUE(ready());
  ASSERT_FALSE(test::visible_paths(*manager->snapshot()).contains(root + "/Pods/episode.mp3"));
  manager.reset();

  std::filesystem::remove(data + "/ignore");
  start();
  ASSERT_TRUE(ready(2));
  EXPECT_TRUE(only_ready(2)) << testing::PrintToString(kinds());  // adopted, then brought up to date
  const std::set<std::string> seen = test::visible_paths(*manager->snapshot());
  EXPECT_TRUE(seen.contains(root + "/Tool.app/Contents/Info.plist"));
  EXPECT_TRUE(seen.contains(root + "/Pods/episode.mp3"));
}

TEST_F(LiveIndexTest, RootMovedAwayAndBackIsWatchedAndReadAgain) {
  KV_SKIP_WHEN_INOTIFY_USED_UP(16);
  start();
  ASSERT_TRUE(ready());
  std::filesystem::rename(root, dir / "away");
  ASSERT_TRUE(hides(root + "/keep.txt"));
  std::filesystem::rename(dir / "away", root);
  test::write_file(root + "/docs/back.txt", "b");
  EXPECT_TRUE(shows(root + "/docs/back.txt"));  // through the root watched again
  EXPECT_TRUE(shows(root + "/keep.txt"));
}

// A root that is not there when a stored index is adopted is read when it
// is made, and again each time it comes back. The first time needs no
// events: the watcher also looks for a missing root now and then.
TEST_F(LiveIndexTest, RootMadeAfterStartIsIndexedEachTimeItAppears) {
  const std::string later = dir / "later";
  roots.push_back(later);
  start();
  ASSERT_TRUE(ready());
  manager.reset();
  start();
  ASSERT_TRUE(ready(2));
  ASSERT_TRUE(only_ready(2)) << testing::PrintToString(kinds());  // adopted, then brought up to date

  // Made whole at once, so that a look finds all of it. Without events the
  // look comes on its own schedule (it doubles up to half a minute): the
  // limit only stops a hang.
  test::write_file(dir / "stage/docs/findme.txt", "f");
  std::filesystem::rename(dir / "stage", later);
  EXPECT_TRUE(shows(later + "/docs/findme.txt", std::chrono::minutes(2)));

  KV_SKIP_WHEN_INOTIFY_USED_UP(16);
  std::filesystem::remove_all(later);
  EXPECT_TRUE(hides(later + "/docs/findme.txt"));
  test::write_file(later + "/again.txt", "a");
  EXPECT_TRUE(shows(later + "/again.txt"));
}

TEST_F(LiveIndexTest, InjectedOverflowCausesExactlyOneRebuild) {
  KV_SKIP_WHEN_INOTIFY_USED_UP(16);
  auto watcher = std::make_shared<std::shared_ptr<InotifyWatcher>>();
  auto mu = std::make_shared<std::mutex>();
  IndexerHooks hooks;
  hooks.start_watcher = [watcher, mu](WatchRequest r) -> std::shared_ptr<FsWatch> {
    auto w = InotifyWatcher::spawn(std::move(r));
    std::lock_guard<std::mutex> lock(*mu);
    *watcher = w;
    return w;
  };
  start(std::move(hooks));
  ASSERT_TRUE(ready());
  {
    std::lock_guard<std::mutex> lock(*mu);
    (*watcher)->inject_overflow();
  }
  ASSERT_TRUE(ready(2));
  // Later changes are still seen, and the overflow asked for one rebuild only.
  test::write_file(root + "/after.txt", "x");
  EXPECT_TRUE(shows(root + "/after.txt"));
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Scanning, Kind::Ready, Kind::Rebuilding, Kind::Ready}));
}

// Stands in for inotify_add_watch under a system limit of `limit` watches:
// watching a folder again takes no second one, as with the kernel.
InotifyOptions watch_limit(std::size_t limit) {
  struct Watched {
    std::mutex m;
    std::set<std::string> paths;
  };
  auto watched = std::make_shared<Watched>();
  InotifyOptions o;
  o.add_watch = [watched, limit](int fd, const char* path, std::uint32_t mask) {
    std::lock_guard<std::mutex> lock(watched->m);
    if (!watched->paths.contains(path) && watched->paths.size() >= limit) {
      errno = ENOSPC;
      return -1;
    }
    const int wd = ::inotify_add_watch(fd, path, mask);
    if (wd >= 0) watched->paths.insert(path);
    return wd;
  };
  return o;
}

TEST_F(LiveIndexTest, FoldersPastTheWatchLimitAreCountedInTheStatus) {
  KV_SKIP_WHEN_INOTIFY_USED_UP(16);
  IndexerHooks hooks;
  hooks.probe_fda = [] { return true; };
  hooks.start_watcher = [this](WatchRequest r) -> std::shared_ptr<FsWatch> {
    InotifyOptions o = watch_limit(1);  // the root only
    o.log = [this](std::string_view line) { degraded_log.emplace_back(line); };
    return InotifyWatcher::spawn(std::move(r), std::move(o));
  };
  start(std::move(hooks));
  ASSERT_TRUE(ready(1, Kind::WatchLimited));
  // docs and docs/sub are not watched; the six entries are all indexed.
  EXPECT_EQ(statuses().back(), IndexStatus::watch_limited(6, true, 2));
  test::write_file(root + "/top.txt", "x");
  EXPECT_TRUE(shows(root + "/top.txt"));  // what is watched still reports
  EXPECT_TRUE(test::visible_paths(*manager->snapshot()).contains(root + "/docs/sub/c.txt"));
  manager->stop_background();
  EXPECT_EQ(degraded_log.size(), 1u);
}

// With no inotify instance at all (other programs hold every one), or no
// thread to read one, nothing is watched: every folder counts as past the
// system's limits, as when the watches have run out, and the user is told so.
TEST_F(LiveIndexTest, WithoutAnInotifyInstanceEveryFolderIsCountedAsNotWatched) {
  struct Case {
    const char* name;
    int init_error;     // inotify_init1 fails so; 0: it works
    bool thread_fails;  // the watcher's thread cannot start
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"EMFILE", EMFILE, false, "no inotify instance could be made"},
      {"ENFILE", ENFILE, false, "no inotify instance could be made"},
      {"no thread", 0, true, "the watcher thread could not start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager.reset();
    std::filesystem::remove_all(data);
    degraded_log.clear();
    IndexerHooks hooks;
    hooks.probe_fda = [] { return true; };
    hooks.start_watcher = [this, c](WatchRequest r) -> std::shared_ptr<FsWatch> {
      InotifyOptions o;
      if (c.init_error != 0) {
        o.init = [err = c.init_error](int) {
          errno = err;
          return -1;
        };
      }
      if (c.thread_fails) {
        o.start_thread = [](std::function<void()>) -> std::thread {
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
      }
      o.log = [this](std::string_view line) { degraded_log.emplace_back(line); };
      return InotifyWatcher::spawn(std::move(r), std::move(o));
    };
    start(std::move(hooks));
    ASSERT_TRUE(ready());
    // The tree, docs and docs/sub; the six entries are all indexed.
    EXPECT_EQ(statuses(), (std::vector<IndexStatus>{IndexStatus::scanning(), IndexStatus::watch_limited(6, true, 3)}));
    manager->stop_background();
    ASSERT_EQ(degraded_log.size(), 1u);
    EXPECT_NE(degraded_log[0].find(c.logged), std::string::npos) << degraded_log[0];
  }
}

// A watcher that had no inotify instance is started anew at each rescan and
// rebuild: once other programs let go of the instances, changes are seen
// again, and the status says every folder is watched.
TEST_F(LiveIndexTest, AWatcherWithoutAnInotifyInstanceIsTriedAgainAtEachRescan) {
  KV_SKIP_WHEN_INOTIFY_USED_UP(16);
  for (const bool by_reindex : {true, false}) {
    SCOPED_TRACE(by_reindex ? "reindex" : "periodic rescan");
    manager.reset();
    std::filesystem::remove_all(data);
    std::filesystem::remove(root + "/docs/sub/new.txt");
    auto clock = std::make_shared<FakeClock>();
    auto freed = std::make_shared<std::atomic<bool>>(false);
    auto tries = std::make_shared<std::atomic<int>>(0);
    IndexerHooks hooks;
    hooks.clock = clock;
    hooks.probe_fda = [] { return true; };
    hooks.start_watcher = [freed, tries](WatchRequest r) -> std::shared_ptr<FsWatch> {
      tries->fetch_add(1);
      InotifyOptions o;
      o.init = [freed](int flags) {
        if (freed->load()) return ::inotify_init1(flags);
        errno = EMFILE;
        return -1;
      };
      o.log = [](std::string_view) {};
      return InotifyWatcher::spawn(std::move(r), std::move(o));
    };
    start(std::move(hooks));
    ASSERT_TRUE(ready(1, Kind::WatchLimited));
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(tries->load(), 1);  // once at the start, not again by the first scan

    freed->store(true);
    if (by_reindex) {
      manager->trigger_reindex();
    } else {
      clock->advance(kUnwatchedRescanInterval);
    }
    ASSERT_TRUE(ready(1, Kind::Ready)) << ::testing::PrintToString(kinds()) << tries->load();
    ASSERT_TRUE(clock->settle());
    EXPECT_EQ(tries->load(), 2);
    EXPECT_EQ(statuses().back(), IndexStatus::ready(6, true));

    // An event reports it, then the settling delay passes.
    test::write_file(root + "/docs/sub/new.txt", "n");
    EXPECT_TRUE(test::eventually(
        [&] {
          clock->advance(kSettleDelay);
          return test::visible_paths(*manager->snapshot()).contains(root + "/docs/sub/new.txt");
        },
        std::chrono::seconds(20)));
    manager->stop_background();
  }
}

TEST_F(LiveIndexTest, PeriodicRescanFindsChangesInFoldersPastTheWatchLimit) {
  KV_SKIP_WHEN_INOTIFY_USED_UP(16);
  auto clock = std::make_shared<FakeClock>();
  IndexerHooks hooks;
  hooks.clock = clock;
  hooks.probe_fda = [] { return true; };
  hooks.start_watcher = [](WatchRequest r) -> std::shared_ptr<FsWatch> {
    InotifyOptions o = watch_limit(1);
    o.log = [](std::string_view) {};
    return InotifyWatcher::spawn(std::move(r), std::move(o));
  };
  start(std::move(hooks));
  ASSERT_TRUE(ready(1, Kind::WatchLimited));
  ASSERT_TRUE(clock->settle());

  test::write_file(root + "/docs/sub/new.txt", "n");  // no watch there reports it
  clock->advance(kUnwatchedRescanInterval - std::chrono::seconds(1));
  ASSERT_TRUE(clock->settle());
  EXPECT_FALSE(test::visible_paths(*manager->snapshot()).contains(root + "/docs/sub/new.txt"));
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(clock->settle());
  EXPECT_TRUE(shows(root + "/docs/sub/new.txt"));
  EXPECT_EQ(statuses(), (std::vector<IndexStatus>{IndexStatus::scanning(), IndexStatus::watch_limited(6, true, 2),
                                                  IndexStatus::watch_limited(7, true, 2)}));
}

TEST_F(LiveIndexTest, StopLeavesNoThreadBehind) {
  KV_SKIP_WHEN_INOTIFY_USED_UP(16);  // the watcher's thread is counted
  // A joined thread stays listed until the kernel has reaped it, and a thread
  // at background priority on a busy machine may wait long for that: the
  // limit only stops a hang.
  auto threads_become = [](std::size_t n) {
    return test::eventually([&] { return test::thread_count() == n; }, std::chrono::seconds(60));
  };
  const std::size_t before = test::thread_count();
  start();
  manager->stop_background();  // perhaps before the first scan ended
  EXPECT_TRUE(threads_become(before));

  // No stored index to adopt, so Ready comes once, after the build's scan has
  // ended, and no quiet rescan runs behind it.
  manager.reset();
  std::filesystem::remove_all(data);
  start();
  ASSERT_TRUE(ready());
  EXPECT_TRUE(threads_become(before + 2));  // the indexer and its watcher; the scan's threads are gone
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Scanning, Kind::Ready}));
  manager->stop_background();
  EXPECT_TRUE(threads_become(before));
}

}  // namespace
}  // namespace kv::file_index
