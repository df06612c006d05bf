// inotify watches: changes below watched folders are reported once per
// batch, and a folder that appears later is picked up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/folder_watch.h"
#include "tessarin/platform/testing/event_loop.h"

using namespace tessarin::platform;
namespace fs = std::filesystem;

TEST(FolderWatch, ReportsChangesInWatchedFoldersAndFoldersThatAppear) {
  coreApplication();
  const kv::test_support::TempDir tmp("kv-watch");
  const std::string present = tmp / "share/applications";
  const std::string missing = tmp / "later/share/applications";
  fs::create_directories(present + "/kde");
  fs::create_directories(tmp / "later");
  int changes = 0;
  auto watch = makeInotifyFolderWatch();
  ASSERT_TRUE(watch->watch({present, missing}, 1, [&] { ++changes; }));

  kv::test_support::write_file(present + "/new.desktop", "[Desktop Entry]\n");
  ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));
  kv::test_support::write_file(present + "/kde/sub.desktop", "[Desktop Entry]\n");
  ASSERT_TRUE(waitUntil([&] { return changes >= 2; })) << "sub-folders are watched";
  const int before = changes;
  fs::create_directories(missing);
  ASSERT_TRUE(waitUntil([&] { return changes >= before + 1; }));
  kv::test_support::write_file(missing + "/late.desktop", "[Desktop Entry]\n");
  ASSERT_TRUE(waitUntil([&] { return changes >= before + 2; })) << "the folder that appeared is watched";
  watch->stop();
  kv::test_support::write_file(present + "/after-stop.desktop", "x");
  QCoreApplication::processEvents();
  EXPECT_EQ(changes, before + 2);
}
