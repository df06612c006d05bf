// The inotify watcher on real temporary trees: what it reports, which folders
// it watches, and how it stops.
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "index_test_util.h"
#include "kv/file_index/watcher.h"
#include "kv/testing/inotify_probe.h"

namespace kv::file_index {
namespace {

using test::TempDir;

struct Seen {
  std::set<std::string> paths;
  int rescans = 0;
};

class WatcherHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dir(root);
    test::make_dir(home);
  }

  // `walk` off: as a full scan starts it, the scan and not a walk of its
  // own watching the folders.
  void start(InotifyOptions options = {}, bool walk = true) {
    WatchRequest r;
    r.roots = {root};
    r.roots.insert(r.roots.end(), more_roots.begin(), more_roots.end());
    r.home = home;
    r.rules = std::make_shared<const IgnoreRules>(IgnoreRules::load(std::nullopt, home));
    r.sender = channel.first;
    r.walk = walk;
    if (!options.log) options.log = [this](std::string_view line) { log.emplace_back(line); };
    watcher = InotifyWatcher::spawn(std::move(r), std::move(options));
    watcher->wait_ready();
  }

  // Takes FsEvents until `done` holds or `limit` has passed; the limit only
  // stops a hang.
  bool collect_until(const std::function<bool(const Seen&)>& done, Nanos limit = std::chrono::seconds(2)) {
    const Nanos deadline = rx().clock()->now() + limit;
    IndexCommand c;
    while (!done(seen)) {
      if (rx().recv(deadline, c) != IndexReceiver::Status::Command) return done(seen);
      if (auto* ev = std::get_if<FsEvents>(&c)) {
        seen.paths.insert(ev->paths.begin(), ev->paths.end());
        seen.rescans += ev->must_rescan ? 1 : 0;
      }
    }
    return true;
  }

  bool sees(const std::string& path) {
    return collect_until([&](const Seen& s) { return s.paths.contains(path); });
  }

  // Whether anything was reported and not taken yet; does not wait.
  bool anything_reported() {
    IndexCommand c;
    return rx().recv(rx().clock()->now(), c) == IndexReceiver::Status::Command;
  }

  IndexReceiver& rx() { return channel.second; }

  TempDir dir;
  std::string root = dir / "tree";
  std::string home = dir / "home";
  std::vector<std::string> more_roots;  // watched beside `root`
  std::pair<IndexSender, IndexReceiver> channel = make_index_channel();
  std::shared_ptr<InotifyWatcher> watcher;
  std::vector<std::string> log;
  Seen seen;
};

// What the kernel's events show: skipped where the system gives no watches.
class WatcherTest : public WatcherHarness {
 protected:
  void SetUp() override {
    WatcherHarness::SetUp();
    KV_SKIP_WHEN_INOTIFY_USED_UP(32);
  }
};

// How the watcher starts and ends, with or without inotify.
using WatcherThreadTest = WatcherHarness;

TEST_F(WatcherTest, ReportsCreatedChangedAndDeletedFiles) {
  start();
  const std::string f = root + "/a.txt";
  test::write_file(f, "1");
  EXPECT_TRUE(sees(f));
  seen = {};
  test::set_mtime(f, 1000);
  EXPECT_TRUE(sees(f));
  seen = {};
  std::filesystem::remove(f);
  EXPECT_TRUE(sees(f));
  EXPECT_EQ(seen.rescans, 0);
}

TEST_F(WatcherTest, NewFoldersAreWatchedDownToTheirExistingSubfolders) {
  start();
  // A whole tree arrives at once: its inner folder had no chance to be
  // reported, so only the listing after the outer watch can find it.
  test::make_dir(dir / "stage/n1/n2");
  std::filesystem::rename(dir / "stage/n1", root + "/n1");
  ASSERT_TRUE(sees(root + "/n1"));
  test::write_file(root + "/n1/n2/later.txt", "x");
  EXPECT_TRUE(sees(root + "/n1/n2/later.txt"));
}

TEST_F(WatcherTest, FolderCreatedInsideANewFolderIsReported) {
  start();
  test::make_dir(root + "/m1/m2");  // m2 either listed with m1 or reported by m1's watch
  ASSERT_TRUE(sees(root + "/m1"));
  test::write_file(root + "/m1/m2/x.txt", "x");
  EXPECT_TRUE(collect_until([&](const Seen& s) {
    return s.paths.contains(root + "/m1/m2/x.txt") || s.paths.contains(root + "/m1/m2");
  }));
}

TEST_F(WatcherTest, MovedFolderReportsUnderItsNewName) {
  test::make_dir(root + "/a/inner");
  start();
  std::filesystem::rename(root + "/a", root + "/b");
  ASSERT_TRUE(collect_until([&](const Seen& s) { return s.paths.contains(root + "/a") && s.paths.contains(root + "/b"); }));
  seen = {};
  test::write_file(root + "/b/inner/x.txt", "x");
  EXPECT_TRUE(sees(root + "/b/inner/x.txt"));
  EXPECT_FALSE(seen.paths.contains(root + "/a/inner/x.txt"));
}

TEST_F(WatcherTest, RemovedAndMovedTreesLeaveNoStaleWatches) {
  test::make_dir(root + "/x/y/z");
  test::make_dir(root + "/m/n");
  start();
  EXPECT_EQ(watcher->watch_count(), 6u);
  std::filesystem::remove_all(root + "/x");
  ASSERT_TRUE(sees(root + "/x"));
  std::filesystem::rename(root + "/m", dir / "outside");  // moved out of the tree: its watches go
  ASSERT_TRUE(sees(root + "/m"));
  EXPECT_TRUE(test::eventually([&] { return watcher->watch_count() == 1u; }));
  test::write_file(dir / "outside/n/f.txt", "x");  // no longer ours: nothing reported
  test::make_dir(root + "/x/y2");
  ASSERT_TRUE(test::eventually([&] { return watcher->watch_count() == 3u; }));  // the new x and y2
  test::write_file(root + "/x/y2/f.txt", "x");
  EXPECT_TRUE(sees(root + "/x/y2/f.txt"));
  EXPECT_FALSE(seen.paths.contains(root + "/m/n/f.txt"));
  EXPECT_EQ(watcher->watch_count(), 3u);
}

TEST_F(WatcherTest, PrunedFoldersAreNotWatchedAndMacPackageNamesAre) {
  test::make_dir(root + "/node_modules/pkg");
  test::make_dir(root + "/Tool.app/Contents");
  start();
  test::write_file(root + "/node_modules/pkg/index.js", "x");
  test::write_file(root + "/marker.txt", "x");
  // One queue keeps the order: had node_modules been watched, it came first.
  ASSERT_TRUE(sees(root + "/marker.txt"));
  EXPECT_EQ(seen.paths, std::set<std::string>{root + "/marker.txt"});
  test::write_file(root + "/Tool.app/Contents/Info.plist", "x");
  EXPECT_TRUE(sees(root + "/Tool.app/Contents/Info.plist"));
}

TEST_F(WatcherTest, OverflowAsksForARescanAndKeepsWatching) {
  start();
  watcher->inject_overflow();
  ASSERT_TRUE(collect_until([](const Seen& s) { return s.rescans > 0; }));
  EXPECT_EQ(seen.rescans, 1);
  test::write_file(root + "/after.txt", "x");
  EXPECT_TRUE(sees(root + "/after.txt"));
}

TEST_F(WatcherTest, LostRootAsksForARescanAndIsWatchedAgainWhenPutBack) {
  test::make_dir(root + "/sub");
  start();
  std::filesystem::rename(root, dir / "away");
  ASSERT_TRUE(collect_until([](const Seen& s) { return s.rescans > 0; }));
  EXPECT_TRUE(sees(root));
  seen = {};
  std::filesystem::rename(dir / "away", root);
  EXPECT_TRUE(sees(root));  // put back: reported again, to be read again
  test::write_file(root + "/sub/x.txt", "x");
  EXPECT_TRUE(sees(root + "/sub/x.txt"));
  EXPECT_FALSE(watcher->degraded());
  EXPECT_TRUE(log.empty());
}

TEST_F(WatcherTest, RootWhoseParentWentTooIsFoundByLookingForIt) {
  root = dir / "p/tree";
  test::make_dir(root + "/sub");
  start();
  std::filesystem::remove_all(dir / "p");
  ASSERT_TRUE(collect_until([](const Seen& s) { return s.rescans > 0; }));
  seen = {};
  test::make_dir(root + "/sub");
  EXPECT_TRUE(sees(root));
  test::write_file(root + "/sub/y.txt", "y");
  EXPECT_TRUE(sees(root + "/sub/y.txt"));
}

// A missing root is found by its parent's watch or, where the parent is
// missing too, only by looking for it; a few looks at most.
constexpr Nanos kLooksForAMissingRoot = std::chrono::seconds(20);

// A root that is not there at start (media not mounted, a folder made
// later) is watched for from the start and read when it appears, named as
// the full scan would name it.
TEST_F(WatcherTest, RootMissingAtStartIsWatchedOnceItAppears) {
  struct Case {
    const char* what;
    std::string root;
    std::function<void()> make;
    std::string reported;  // the root's path in the index
  };
  // Each arrives whole, so its listing already holds the subfolder.
  const Case cases[] = {
      {"a folder made beside", dir / "later",
       [&] {
         test::make_dir(dir / "stage/later/sub");
         std::filesystem::rename(dir / "stage/later", dir / "later");
       },
       dir / "later"},
      {"a folder whose parent arrives with it", dir / "media/disk",
       [&] {
         test::make_dir(dir / "stage/media/disk/sub");
         std::filesystem::rename(dir / "stage/media", dir / "media");
       },
       dir / "media/disk"},
      {"a link to a folder", dir / "linked",
       [&] {
         test::make_dir(dir / "target/sub");
         std::filesystem::create_directory_symlink(dir / "target", dir / "linked");
       },
       dir / "target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    more_roots = {c.root};
    seen = {};
    start();
    c.make();
    ASSERT_TRUE(collect_until([&](const Seen& s) { return s.paths.contains(c.reported); }, kLooksForAMissingRoot));
    test::write_file(c.reported + "/sub/x.txt", "x");
    EXPECT_TRUE(sees(c.reported + "/sub/x.txt"));
    EXPECT_EQ(seen.rescans, 0);
    watcher->stop();
    watcher->join();
  }
}

// What the root rule refuses stays unwatched when it appears at a missing
// root's path; a folder put there later is taken.
TEST_F(WatcherTest, RootThatAppearsAsSomethingRefusedStaysUnwatched) {
  const std::string file = dir / "plain";
  const std::string system_link = dir / "sys";
  const std::string probe = dir / "q/probe";  // its parent missing: found only by looking
  more_roots = {file, system_link, probe};
  start();
  test::write_file(file, "x");
  std::filesystem::create_directory_symlink("/proc/self", system_link);
  test::make_dir(probe);
  // Each look examines every missing root that is due, and the others were
  // due no later: once the probe is found, the refused ones were looked at.
  ASSERT_TRUE(collect_until([&](const Seen& s) { return s.paths.contains(probe); }, kLooksForAMissingRoot));
  EXPECT_FALSE(seen.paths.contains(file));
  EXPECT_FALSE(seen.paths.contains(system_link));
  EXPECT_EQ(watcher->watch_count(), 2u);  // the tree and the probe

  std::filesystem::remove(file);
  test::make_dir(file);
  EXPECT_TRUE(sees(file));
}

TEST_F(WatcherTest, FoldersAFullScanListsAreWatchedWithoutAWalk) {
  test::make_dir(root + "/a/b");
  start({}, false);
  EXPECT_EQ(watcher->watch_count(), 0u);
  const int top = watcher->watch_folder(root, FsWatch::kRootFolder);
  EXPECT_NE(top, FsWatch::kNoWatch);
  watcher->watch_folder(root + "/a/b", FsWatch::kNoWatch);  // its parent not watched: kept by its whole path
  EXPECT_EQ(watcher->watch_count(), 2u);
  test::write_file(root + "/a/b/z.txt", "z");
  EXPECT_TRUE(sees(root + "/a/b/z.txt"));
  std::filesystem::rename(root, dir / "gone");  // a root announced by the scan is known as a root
  EXPECT_TRUE(collect_until([](const Seen& s) { return s.rescans > 0; }));
}

// The kernel's watches held by this process, over all its inotify descriptors.
std::size_t kernel_watches() {
  std::size_t n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream in(fd.path());
    for (std::string line; std::getline(in, line);) n += line.starts_with("inotify wd:") ? 1 : 0;
  }
  return n;
}

// Scans on many threads, and a second scan on other threads, as a periodic
// rescan does: each folder keeps one watch in the kernel, and changes in
// every folder are reported.
TEST_F(WatcherTest, FoldersWatchedAgainFromOtherThreadsKeepOneWatch) {
  constexpr int kFolders = 24;
  for (int i = 0; i < kFolders; ++i) test::make_dir(root + "/d" + std::to_string(i));
  const std::size_t before = kernel_watches();
  start({}, false);
  auto scan = [&] {
    const int top = watcher->watch_folder(root, FsWatch::kRootFolder);
    ASSERT_GE(top, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        for (int i = t; i < kFolders; i += 6) EXPECT_GE(watcher->watch_folder(root + "/d" + std::to_string(i), top), 0);
      });
    }
    for (std::thread& t : threads) t.join();
  };
  scan();
  scan();
  EXPECT_EQ(watcher->watch_count(), kFolders + 1u);
  EXPECT_EQ(kernel_watches() - before, kFolders + 1u);
  for (int i = 0; i < kFolders; ++i) test::write_file(root + "/d" + std::to_string(i) + "/f.txt", "x");
  EXPECT_TRUE(collect_until([](const Seen& s) { return s.paths.size() >= kFolders; }));
  for (int i = 0; i < kFolders; ++i) EXPECT_TRUE(seen.paths.contains(root + "/d" + std::to_string(i) + "/f.txt")) << i;
}

// A scan thread gets a watch from the kernel and records it a moment later;
// an event that arrives in between is held until the watch is known.
TEST_F(WatcherTest, EventForAWatchNotYetRecordedIsKept) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool reader_waits = false;
  };
  auto shared = std::make_shared<Shared>();
  const std::string file = root + "/early.txt";
  InotifyOptions o;
  o.add_watch = [file](int fd, const char* path, std::uint32_t mask) {
    const int wd = ::inotify_add_watch(fd, path, mask);
    test::write_file(file, "x");  // reported before this watch is recorded
    return wd;
  };
  o.on_unrecorded_watch = [shared](int) {
    std::lock_guard<std::mutex> lock(shared->m);
    shared->reader_waits = true;
    shared->cv.notify_all();
  };
  // The scan's side: the watch is recorded only once the watcher's thread
  // has read the event and waits for it.
  o.add_watch = [file, shared, inner = o.add_watch](int fd, const char* path, std::uint32_t mask) {
    const int wd = inner(fd, path, mask);
    std::unique_lock<std::mutex> lock(shared->m);
    shared->cv.wait_for(lock, std::chrono::seconds(10), [&] { return shared->reader_waits; });
    return wd;
  };
  start(std::move(o), false);
  ASSERT_GE(watcher->watch_folder(root, FsWatch::kRootFolder), 0);
  {
    std::lock_guard<std::mutex> lock(shared->m);
    EXPECT_TRUE(shared->reader_waits);
  }
  EXPECT_TRUE(sees(file));
}

TEST_F(WatcherTest, RunningOutOfWatchesDegradesAndSaysSoOnce) {
  for (const char* d : {"/s1", "/s2", "/s3", "/s4"}) test::make_dir(root + d);
  auto calls = std::make_shared<std::atomic<int>>(0);
  InotifyOptions o;
  o.add_watch = [calls](int fd, const char* path, std::uint32_t mask) {
    if (calls->fetch_add(1) >= 2) {
      errno = ENOSPC;
      return -1;
    }
    return ::inotify_add_watch(fd, path, mask);
  };
  start(std::move(o));
  EXPECT_TRUE(watcher->degraded());
  EXPECT_EQ(watcher->watch_count(), 2u);

  test::make_dir(root + "/s5");  // another failed watch: no second message
  test::write_file(root + "/top.txt", "x");
  EXPECT_TRUE(sees(root + "/top.txt"));  // what is watched still reports
  EXPECT_EQ(log.size(), 1u);
}

// Needs no inotify: the line of a watcher that could have none will do.
TEST_F(WatcherThreadTest, LogLinesCarryTheApplicationsPrefix) {
  InotifyOptions o;
  o.init = [](int) {
    errno = EMFILE;
    return -1;
  };
  WatchRequest r;
  r.roots = {root};
  r.home = home;
  r.sender = channel.first;
  testing::internal::CaptureStderr();
  auto w = InotifyWatcher::spawn(std::move(r), std::move(o));  // the default log: standard error
  w->wait_ready();
  w->stop();
  w->join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[Tessarin] file index: no inotify instance could be made")) << err;
}

TEST_F(WatcherThreadTest, StopsBeforeItsLoopAndAgain) {
  const std::size_t before = test::thread_count();
  for (int i = 0; i < 20; ++i) {
    WatchRequest r;
    r.roots = {root};
    r.home = home;
    r.sender = channel.first;
    auto w = InotifyWatcher::spawn(std::move(r));
    w->stop();
    w->stop();
    w->join();
    w->stop();
  }
  EXPECT_EQ(test::thread_count(), before);
}

TEST_F(WatcherThreadTest, NoUsableRootMeansNoThread) {
  test::write_file(dir / "plain", "x");
  const std::size_t before = test::thread_count();
  WatchRequest r;
  r.roots = {dir / "plain", "/proc/self"};
  r.sender = channel.first;
  auto w = InotifyWatcher::spawn(std::move(r));
  w->wait_ready();
  EXPECT_EQ(test::thread_count(), before);
  EXPECT_FALSE(w->degraded());
}

// With no inotify instance to be had nothing reports changes, but a root
// missing at start is still looked for on its schedule rather than left for
// the next periodic rescan.
TEST_F(WatcherThreadTest, WithoutInotifyARootMissingAtStartIsStillLookedFor) {
  using std::chrono::milliseconds;
  auto clock = std::make_shared<FakeClock>();
  const std::string later = dir / "later";
  more_roots = {later};
  InotifyOptions o;
  o.init = [](int) {
    errno = EMFILE;
    return -1;
  };
  o.clock = clock;
  start(std::move(o));
  EXPECT_TRUE(watcher->degraded());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("no inotify instance"), std::string::npos) << log[0];

  ASSERT_TRUE(clock->settle());
  clock->advance(InotifyWatcher::kMissingRootPollFirst);  // the first look finds nothing
  ASSERT_TRUE(clock->settle());
  test::make_dir(later + "/sub");
  clock->advance(InotifyWatcher::kMissingRootPollFirst * 2 - milliseconds(1));  // the next comes later
  ASSERT_TRUE(clock->settle());
  EXPECT_FALSE(anything_reported());
  clock->advance(milliseconds(1));
  EXPECT_TRUE(sees(later));
  EXPECT_EQ(seen.rescans, 0);
  watcher->stop();
  watcher->join();
}

}  // namespace
}  // namespace kv::file_index
