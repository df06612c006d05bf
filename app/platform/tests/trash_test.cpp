#include "tessarin/platform/trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kv/testing/temp_dir.h"

using namespace tessarin::platform;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

std::size_t countIn(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

}  // namespace

TEST(Trash, EmptyingRemovesLinksNotWhatTheyPointTo) {
  kv::test_support::TempDir tmp("kv-trash");
  const fs::path root = tmp.path();
  const fs::path trash = root / "data/Trash";
  const fs::path outsideFile = root / "Documents/keep.txt";
  const fs::path outsideDir = root / "Projects";
  write(outsideFile, "precious");
  write(outsideDir / "src/main.cpp");

  write(trash / "files/old.txt");
  write(trash / "files/folder/nested/deep.txt");
  write(trash / "files/locked/inside.txt");
  fs::create_symlink(outsideFile, trash / "files/link-to-file");
  fs::create_symlink(outsideDir, trash / "files/link-to-folder");
  fs::create_symlink(outsideDir, trash / "files/folder/link-inside");
  ::chmod((trash / "files/locked").c_str(), 0500);  // a read-only folder still goes
  for (const char* n : {"old.txt", "folder", "locked", "link-to-file", "link-to-folder"})
    write(trash / "info" / (std::string(n) + ".trashinfo"), "[Trash Info]\n");
  write(trash / "info/notes.txt");  // not ours to remove
  write(trash / "directorysizes", "1 2 folder\n");

  const TrashEmptyResult r = emptyTrashFolders({trash.string()});
  EXPECT_EQ(r.removed, 5u);
  EXPECT_EQ(r.failed, 0u);
  EXPECT_EQ(countIn(trash / "files"), 0u);
  EXPECT_EQ(countIn(trash / "info"), 1u);
  EXPECT_FALSE(fs::exists(trash / "directorysizes"));
  // What the links pointed to is untouched.
  ASSERT_TRUE(fs::exists(outsideFile));
  std::ifstream in(outsideFile);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "precious");
  EXPECT_TRUE(fs::exists(outsideDir / "src/main.cpp"));
}

TEST(Trash, FoldersAreTheUsersOwnAndNeverLinks) {
  kv::test_support::TempDir tmp("kv-trash");
  const fs::path root = tmp.path();
  DesktopPaths paths;
  paths.dataHome = (root / "data").string();
  fs::create_directories(root / "elsewhere/files");
  write(root / "elsewhere/files/important.txt");
  fs::create_directories(root / "data");
  fs::create_directory_symlink(root / "elsewhere", root / "data/Trash");
  // The home trash is a link: it is not this user's trash folder.
  for (const auto& f : userTrashFolders(paths)) EXPECT_NE(f, (root / "data/Trash").string());
  // Given anyway, it is not opened through the link.
  const TrashEmptyResult r = emptyTrashFolders({(root / "data/Trash").string()});
  EXPECT_EQ(r.removed, 0u);
  EXPECT_TRUE(fs::exists(root / "elsewhere/files/important.txt"));

  fs::remove(root / "data/Trash");
  fs::create_directories(root / "data/Trash/files");
  const auto folders = userTrashFolders(paths);
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.front(), (root / "data/Trash").string());
}
