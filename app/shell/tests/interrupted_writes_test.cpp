// The start-up clean-up reaches every folder the front end writes files to,
// and only our own files in the one folder we share with other programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/processes.h"
#include "tessarin/base/data_folders.h"

using namespace tessarin;
namespace fs = std::filesystem;
using kv::test_support::entries;
using kv::test_support::TempDir;
using kv::test_support::write_file;

namespace {

using Clock = std::chrono::system_clock;

const Clock::time_point kLongAgo = Clock::time_point(std::chrono::hours(24 * 365 * 30));

void oldFile(const std::string& path) {
  write_file(path, "partial");
  const auto s = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(kLongAgo.time_since_epoch()).count());
  const timespec t[2] = {{s, 0}, {s, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

struct Folders {
  TempDir tmp{"kv-interrupted"};
  platform::DesktopPaths paths;
  std::string data, autostart;
  pid_t ended = tessarin::testing::endedProcess();
  Folders() {
    paths.home = tmp / "home";
    paths.dataHome = tmp / "data";
    paths.configHome = tmp / "config";
    paths.stateHome = tmp / "state";
    paths.cacheHome = tmp / "cache";
    data = paths.dataHome + "/" + kDataFolderName;
    autostart = paths.configHome + "/autostart";
    fs::create_directories(data);
    fs::create_directories(autostart);
  }
  std::string leftover(const std::string& target) const {
    return "." + target + ".tmp-" + std::to_string(ended) + "-Ab3xY9";
  }
  std::size_t clean() const { return removeInterruptedWrites(paths, kLongAgo + std::chrono::hours(1)); }
};

}  // namespace

TEST(InterruptedWrites, EveryFolderWeWriteToIsCleanedWithTheOlderNames) {
  Folders f;
  // What every writer of ours leaves when killed half-way, and what earlier
  // versions left.
  oldFile(f.data + "/" + f.leftover("mouse_scroll_devices.json"));
  oldFile(f.data + "/" + f.leftover(kMigrationMarkerName));
  oldFile(f.data + "/" + std::string(kMigrationMarkerName) + ".Qw3rTy");
  oldFile(f.data + "/mouse_scroll_devices.json.Qw3rTy");
  oldFile(f.data + "/clipboard_images/" + f.leftover("clip_0123456789abcdef.png"));
  oldFile(f.data + "/index/" + f.leftover("CACHEDIR.TAG"));
  oldFile(f.autostart + "/" + f.leftover("com.tessarin.app.desktop"));
  oldFile(f.autostart + "/.com.tessarin.app.desktop.Qw3rTy");
  // What stays: our files, the engine's own temporary files, and other
  // programs' entries in the shared autostart folder.
  oldFile(f.data + "/config.toml");
  oldFile(f.data + "/.config.toml.tmp." + std::to_string(f.ended) + ".1700000000");
  oldFile(f.data + "/clipboard_images/clip_0123456789abcdef.png");
  oldFile(f.data + "/index/CACHEDIR.TAG");
  oldFile(f.autostart + "/" + f.leftover("other.desktop"));
  oldFile(f.autostart + "/.other.desktop.Qw3rTy");
  oldFile(f.autostart + "/other.desktop");

  EXPECT_EQ(f.clean(), 8u);
  EXPECT_EQ(entries(f.data), (std::set<std::string>{".config.toml.tmp." + std::to_string(f.ended) + ".1700000000",
                                                    "clipboard_images", "config.toml", "index"}));
  EXPECT_EQ(entries(f.data + "/clipboard_images"), (std::set<std::string>{"clip_0123456789abcdef.png"}));
  EXPECT_EQ(entries(f.data + "/index"), (std::set<std::string>{"CACHEDIR.TAG"}));
  EXPECT_EQ(entries(f.autostart),
            (std::set<std::string>{f.leftover("other.desktop"), ".other.desktop.Qw3rTy", "other.desktop"}));
}

// A folder of ours that is a link to somewhere else is not looked into.
TEST(InterruptedWrites, AFolderLinkedOutOfTheDataFolderIsLeftAlone) {
  Folders f;
  TempDir elsewhere{"kv-elsewhere"};
  oldFile(elsewhere / f.leftover("clip_0123456789abcdef.png"));
  fs::create_directory_symlink(elsewhere.path(), f.data + "/clipboard_images");
  EXPECT_EQ(f.clean(), 0u);
  EXPECT_EQ(entries(elsewhere.path()), (std::set<std::string>{f.leftover("clip_0123456789abcdef.png")}));
}

TEST(InterruptedWrites, MissingFoldersAreNoFault) {
  Folders f;
  fs::remove_all(f.paths.configHome);
  fs::remove_all(f.paths.dataHome);
  EXPECT_EQ(f.clean(), 0u);
  EXPECT_FALSE(fs::exists(f.paths.dataHome));
  EXPECT_FALSE(fs::exists(f.paths.configHome));
}
