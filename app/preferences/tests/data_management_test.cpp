// The exports' file writes, the backup read, and the prefix table.
#include <gtest/gtest.h>

#include "kv/testing/temp_dir.h"
#include "tessarin/preferences/data_management.h"

namespace tessarin {
namespace {

using kv::test_support::entries;
using kv::test_support::mode_of;
using kv::test_support::read_file;
using kv::test_support::TempDir;
using kv::test_support::write_file;

TEST(ExportWrite, WritesWholeFilePrivately) {
  TempDir dir;
  const std::string target = dir / "Tessarin-Backup.json";
  EXPECT_EQ(writeExportFile(target, "{\"v\":1}", true), std::nullopt);
  EXPECT_EQ(read_file(target), "{\"v\":1}");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"Tessarin-Backup.json"});
}

TEST(ExportWrite, ReplacesAnOpenFileWithAPrivateOne) {
  TempDir dir;
  const std::string target = dir / "Tessarin-Clipboard.txt";
  write_file(target, "old and longer text");
  ::chmod(target.c_str(), 0644);
  EXPECT_EQ(writeExportFile(target, "new", false), std::nullopt);
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(dir.path()).size(), 1u);
}

TEST(ExportWrite, FailureNamesTheReasonAndLeavesNothing) {
  TempDir dir;
  // A folder where the file should go: the rename is refused (also for root).
  std::filesystem::create_directory(dir / "taken.json");
  struct Case {
    std::string path;
    bool english;
    QString want;
  } cases[] = {
      {dir / "taken.json", true, QStringLiteral("Cannot write “taken.json”: Is a directory")},
      {dir / "taken.json", false, QStringLiteral("无法写入「taken.json」：这是一个文件夹")},
      {dir / "missing/x.json", true, QStringLiteral("Cannot write “x.json”: No such file or directory")},
      {dir / "missing/x.json", false, QStringLiteral("无法写入「x.json」：文件或文件夹不存在")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(writeExportFile(c.path, "data", c.english), c.want) << c.path;
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"taken.json"});
    EXPECT_TRUE(entries(dir / "taken.json").empty());
  }
}

TEST(BackupRead, ReadsUtf8AndExplainsRefusals) {
  TempDir dir;
  write_file(dir / "ok.json", "{\"name\":\"片段\"}");
  write_file(dir / "latin1.json", "{\"name\":\"caf\xe9\"}");
  std::filesystem::create_directory(dir / "folder.json");
  QString why;
  EXPECT_EQ(readBackupFile(dir / "ok.json", true, &why), std::optional<std::string>("{\"name\":\"片段\"}"));
  struct Case {
    const char* name;
    bool english;
    QString want;
  } cases[] = {
      {"latin1.json", true, QStringLiteral("“latin1.json” is not UTF-8 text.")},
      {"latin1.json", false, QStringLiteral("「latin1.json」不是 UTF-8 文本。")},
      {"none.json", true, QStringLiteral("Cannot read “none.json”: No such file or directory")},
      {"folder.json", false, QStringLiteral("无法读取「folder.json」：这是一个文件夹")},
  };
  for (const auto& c : cases) {
    why.clear();
    EXPECT_EQ(readBackupFile(dir / c.name, c.english, &why), std::nullopt) << c.name;
    EXPECT_EQ(why, c.want) << c.name;
  }
}

TEST(QuickPrefixes, TenEntriesOnlySpaceTranslated) {
  const auto en = quickSearchPrefixes(true), zh = quickSearchPrefixes(false);
  ASSERT_EQ(en.size(), 10u);
  ASSERT_EQ(zh.size(), 10u);
  EXPECT_EQ(en[0].key, QStringLiteral("Space"));
  EXPECT_EQ(zh[0].key, QStringLiteral("空格"));
  for (std::size_t i = 1; i < en.size(); ++i) EXPECT_EQ(en[i].key, zh[i].key) << i;
  EXPECT_EQ(en[7].key, QStringLiteral("sn  / ;"));  // trailing and inner spaces belong to the keys
  EXPECT_EQ(en[2].key, QStringLiteral("w "));
  EXPECT_EQ(en[9].description, QStringLiteral("Browse folder paths"));
  EXPECT_EQ(zh[9].description, QStringLiteral("目录路径浏览"));
}

}  // namespace
}  // namespace tessarin
