// inotify watches: changes below watched folders are reported once per
// batch, and a folder that appears later is picked up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>

#include "kv/testing/inotify_probe.h"
#include "kv/testing/temp_dir.h"
#include "tessarin/platform/folder_watch.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/testing/event_loop.h"

using namespace tessarin::platform;
namespace fs = std::filesystem;

TEST(FolderWatch, ReportsChangesInWatchedFoldersAndFoldersThatAppear) {
  KV_SKIP_WHEN_INOTIFY_USED_UP(16);
  coreApplication();
  const kv::test_support::TempDir tmp("kv-watch");
  const std::string present = tmp / "share/applications";
  const std::string missing = tmp / "later/share/applications";
  fs::create_directories(present + "/kde");
  fs::create_directories(tmp / "later");
  int changes = 0;
  auto watch = makeInotifyFolderWatch();
  ASSERT_TRUE(watch->watch({present, missing}, 1, 100, [&] { ++changes; }));
  watch->waitUntilWatching();

  kv::test_support::write_file(present + "/new.desktop", "[Desktop Entry]\n");
  ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));
  kv::test_support::write_file(present + "/kde/sub.desktop", "[Desktop Entry]\n");
  ASSERT_TRUE(waitUntil([&] { return changes >= 2; })) << "sub-folders are watched";
  const int before = changes;
  fs::create_directories(missing);
  ASSERT_TRUE(waitUntil([&] { return changes >= before + 1; }));
  watch->waitUntilWatching();
  kv::test_support::write_file(missing + "/late.desktop", "[Desktop Entry]\n");
  ASSERT_TRUE(waitUntil([&] { return changes >= before + 2; })) << "the folder that appeared is watched";
  watch->stop();
  kv::test_support::write_file(present + "/after-stop.desktop", "x");
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, before + 2);
}

namespace {

// inotify watches this process holds, as the kernel counts them against the
// per-user limit.
int inotifyWatches() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() != "anon_inode:inotify") continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    for (std::string line; std::getline(info, line);) n += line.starts_with("inotify wd:");
  }
  return n;
}

}  // namespace

// A wide applications folder costs at most the cap in watches, yet changes
// two folders down are seen, as deep as the scan reads entries.
TEST(FolderWatch, WideFoldersAreWatchedOnlyUpToTheCap) {
  KV_SKIP_WHEN_INOTIFY_USED_UP(16);
  coreApplication();
  const kv::test_support::TempDir tmp("kv-watch");
  const std::string wide = tmp / "wide";
  for (int i = 0; i < 40; ++i) fs::create_directories(wide + "/app" + std::to_string(i) + "/inner");
  const std::string deep = tmp / "deep";
  fs::create_directories(deep + "/wine/Programs");
  const int before = inotifyWatches();
  int changes = 0;
  auto sink = std::make_shared<MemoryLogSink>();
  setDefaultLogSink(sink);
  auto watch = makeInotifyFolderWatch();
  ASSERT_TRUE(watch->watch({wide, deep}, 2, 10, [&] { ++changes; }));
  watch->waitUntilWatching();
  setDefaultLogSink(nullptr);
  EXPECT_EQ(inotifyWatches() - before, (1 + 10) + (1 + 2));
  // The first folders by name are watched, as the application scan reads
  // them, and the log says the others are not.
  int said = 0;
  for (const auto& r : sink->all())
    said += r.message == "Watching only the first 10 folders below " + wide +
                             " (in name order); changes in the folders after them are not seen";
  EXPECT_EQ(said, 1);

  kv::test_support::write_file(deep + "/wine/Programs/game.desktop", "[Desktop Entry]\n");
  EXPECT_TRUE(waitUntil([&] { return changes >= 1; })) << "two folders down is watched";
  watch->stop();
  EXPECT_EQ(inotifyWatches(), before);
}
