// Database copies earlier versions left in the shared temporary folder go at
// start, and nothing else there is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "../src/private_db.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/services/browser_scanner.h"
#include "tessarin/services/workspace_scanner.h"
#include "kv/testing/temp_dir.h"

using kv::test_support::TempDir;
using kv::test_support::write_file;
namespace fs = std::filesystem;

namespace {

// Made before this process started, as a copy an earlier run left would be.
void backdate(const std::string& path) {
  const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string oldFolder(const std::string& path) {
  fs::create_directories(path);
  write_file(path + "/places.sqlite", "copy");
  backdate(path);
  return path;
}

}  // namespace

TEST(DatabaseCopies, OnlyOurOwnOldCopiesLeaveTheTemporaryFolder) {
  const TempDir tmp("kv-db-copies");
  const std::string shared = tmp / "shared-tmp";
  const std::string copies = tmp / "copies";
  const std::string outside = oldFolder(tmp / "outside/tessarin_gecko_keepme");
  fs::create_directories(copies);

  oldFolder(shared + "/tessarin_gecko_a1B2c3");  // ours: goes
  oldFolder(shared + "/tessarin_gecko_a1B2c3d");  // not mkdtemp's six letters
  oldFolder(shared + "/tessarin_gecko_ab");
  oldFolder(shared + "/tessarin_gecko_ab-c.d");
  oldFolder(shared + "/tessarin_db_Zz9Yy8");  // another prefix, for another caller
  oldFolder(shared + "/other_gecko_a1B2c3");
  write_file(shared + "/tessarin_gecko_file00", "a file, not a copy folder");
  backdate(shared + "/tessarin_gecko_file00");
  ASSERT_EQ(::symlink(fs::path(outside).parent_path().c_str(), (shared + "/tessarin_gecko_link00").c_str()), 0);
  fs::create_directories(shared + "/tessarin_gecko_fresh1");  // made while this process runs: may be in use

  tessarin::services::detail::removeStaleCopies("tessarin_gecko_", copies, shared);

  const std::set<std::string> left = kv::test_support::entries(shared);
  EXPECT_EQ(left, (std::set<std::string>{"tessarin_gecko_a1B2c3d", "tessarin_gecko_ab", "tessarin_gecko_ab-c.d",
                                         "tessarin_db_Zz9Yy8", "other_gecko_a1B2c3", "tessarin_gecko_file00",
                                         "tessarin_gecko_link00", "tessarin_gecko_fresh1"}));
  EXPECT_TRUE(fs::exists(outside + "/places.sqlite")) << "a link is neither followed nor removed";

  // The same prefix reached through a linked temporary folder resolves and
  // goes too.
  const std::string linked = tmp / "linked-tmp";
  ASSERT_EQ(::symlink(shared.c_str(), linked.c_str()), 0);
  oldFolder(shared + "/tessarin_db_Zz9Yy8/inner");
  backdate(shared + "/tessarin_db_Zz9Yy8");
  tessarin::services::detail::removeStaleCopies("tessarin_db_", copies, linked);
  EXPECT_FALSE(fs::exists(shared + "/tessarin_db_Zz9Yy8"));
}

TEST(DatabaseCopies, ACopiesFolderOfItsOwnLeavesTheTemporaryFolderAlone) {
  const TempDir tmp("kv-db-copies");
  const kv::test_support::ScopedEnv tmpdir("TMPDIR", (tmp / "shared-tmp").c_str());
  const std::string old = oldFolder(tmp / "shared-tmp/tessarin_db_a1B2c3");
  fs::create_directories(tmp / "copies/tessarin_db_x");
  tessarin::services::detail::removeStaleCopies("tessarin_db_", tmp / "copies");
  EXPECT_TRUE(fs::exists(old));
  EXPECT_FALSE(fs::exists(tmp / "copies/tessarin_db_x"));
}

// The scanners as the program builds them: copies go to the cache, and the
// copies earlier versions left in the temporary folder ($TMPDIR) go at start.
TEST(DatabaseCopies, TheProgramsScannersClearEarlierCopiesFromTheTemporaryFolder) {
  const TempDir tmp("kv-db-copies");
  const std::string shared = tmp / "shared-tmp";
  const kv::test_support::ScopedEnv tmpdir("TMPDIR", shared.c_str());
  oldFolder(shared + "/tessarin_gecko_a1B2c3");
  oldFolder(shared + "/tessarin_db_a1B2c3");
  oldFolder(shared + "/someone_else_a1B2c3");
  const tessarin::platform::EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "HOME") return tmp / "home";
    if (std::string_view(name) == "XDG_DATA_DIRS") return tmp / "share";
    return std::nullopt;
  };
  const tessarin::platform::DesktopPaths paths = tessarin::platform::resolveDesktopPaths(env, tmp / "home");
  const auto browsers = tessarin::services::browserScanOptions(paths);
  const auto editors = tessarin::services::workspaceScanOptions(paths, env);
  EXPECT_EQ(browsers.copiesFolder, tmp / "home/.cache/tessarin/database-copies");
  EXPECT_EQ(editors.copiesFolder, browsers.copiesFolder);

  tessarin::platform::FakeDispatcher main;
  tessarin::platform::FakeWorkspace workspace;
  {
    tessarin::services::DesktopBrowserScanner scanner(main, workspace, browsers);
    scanner.waitIdle();
  }
  {
    tessarin::services::EditorWorkspaceScanner scanner(main, editors);
    scanner.waitIdle();
  }
  EXPECT_EQ(kv::test_support::entries(shared), std::set<std::string>{"someone_else_a1B2c3"});
}
