// Which chosen folders join the index, and the File Search page's texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "kv/testing/temp_dir.h"
#include "tessarin/base/index_state.h"
#include "tessarin/preferences/file_search_logic.h"
#include "tessarin/testing/fake_engine.h"

namespace tessarin {
namespace {

using kv::test_support::TempDir;

TEST(FolderPaths, NormalisedLexically) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/home/u/docs/", "/home/u/docs"}, {"/home/u/./docs//", "/home/u/docs"}, {"/a/b/../c", "/a/c"},
      {"/", "/"},                        {"/media/usb/", "/media/usb"},         {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizedFolderPath(c.in), c.out) << c.in;
}

TEST(FolderPaths, AFolderListedInAnySpellingChangesNothing) {
  TempDir tree;
  std::filesystem::create_directories(tree / "docs");
  std::filesystem::create_directories(tree / "music");
  const std::vector<std::string> roots = {tree / "docs/", tree / "gone"};
  struct Case {
    std::string chosen;
    FolderAdd::Kind want;
    std::string path;
  } cases[] = {
      {tree / "music", FolderAdd::Kind::add, tree / "music"},
      {tree / "music//./", FolderAdd::Kind::add, tree / "music"},
      {tree / "docs", FolderAdd::Kind::alreadyListed, tree / "docs"},   // listed with a trailing slash
      {tree / "gone/", FolderAdd::Kind::alreadyListed, tree / "gone"},  // listed, not there: nothing happens
      {tree / "new/../music", FolderAdd::Kind::add, tree / "music"},
  };
  for (const auto& c : cases) {
    const FolderAdd got = decideFolderAdd(roots, c.chosen, "/home/u", true);
    EXPECT_EQ(got.kind, c.want) << c.chosen;
    EXPECT_EQ(got.path, c.path) << c.chosen;
    EXPECT_TRUE(got.refusal.isEmpty()) << c.chosen;
  }
}

// Each folder of the settings is listed once, spelled as the engine reads
// it; the roots in use come first, a root left out keeps its reason.
TEST(FolderPaths, ListedOnceSpelledAsTheEngineReadsThem) {
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    std::vector<RefusedRoot> leftOut;
    std::string home;
    std::vector<std::pair<std::string, std::string>> listed;  // path, reason ("" for a root in use)
  } cases[] = {
      {"trailing slash and spaces", {"~/Docs", "~/Docs/", " ~/Docs\t", "/home/u/Docs"}, {}, "/home/u", {{"~/Docs", ""}}},
      {"dots and doubled slashes", {"/srv//a/./b/../c/"}, {}, "/home/u", {{"/srv/a/c", ""}}},
      {"home itself", {"/home/u/", "~"}, {}, "/home/u", {{"~", ""}}},
      {"no home folder", {"~/Docs "}, {}, "", {{"~/Docs", ""}}},
      {"left out twice", {"~"}, {RefusedRoot("/proc/", "system_area"), RefusedRoot(" /proc", "system_area")}, "/home/u",
       {{"~", ""}, {"/proc", "system_area"}}},
      {"relative, trimmed", {}, {RefusedRoot(" docs ", "relative"), RefusedRoot("docs", "relative")}, "/home/u",
       {{"docs", "relative"}}},
      {"blank kept as written", {}, {RefusedRoot("   ", "not_text")}, "/home/u", {{"   ", "not_text"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserPreferences prefs = testing::defaultTestPreferences();
    prefs.rootSet = c.roots;
    prefs.refusedRoots = c.leftOut;
    std::vector<std::pair<std::string, std::string>> got;
    for (const ListedFolder& f : listedFolders(prefs, c.home)) got.push_back({f.path, f.leftOut ? f.leftOut->reason : ""});
    EXPECT_EQ(got, c.listed);
  }
}

TEST(FolderPaths, RefusalsNameThePathInBothLanguages) {
  const FolderAdd en = decideFolderAdd({}, "/proc", "/home/u", true);
  const FolderAdd zh = decideFolderAdd({}, "/proc", "/home/u", false);
  EXPECT_EQ(en.kind, FolderAdd::Kind::refused);
  EXPECT_EQ(en.refusal, QStringLiteral("“/proc” is a system area (/proc, /sys, /dev or /run) and cannot be indexed."));
  EXPECT_EQ(zh.refusal, QStringLiteral("“/proc” 属于系统区域（/proc、/sys、/dev 或 /run），不能建立索引。"));
  EXPECT_EQ(decideFolderAdd({}, "docs", "/home/u", false).refusal, QStringLiteral("“docs” 不是绝对路径。"));
}

TEST(FileSearchTexts, IndexedCountIsGroupedByLocale) {
  const QLocale us(QLocale::English, QLocale::UnitedStates), de(QLocale::German, QLocale::Germany),
      cn(QLocale::Chinese, QLocale::China);
  struct Case {
    std::uint64_t count;
    bool english;
    QLocale locale;
    QString want;
  } cases[] = {
      {1234567, true, us, QStringLiteral("1,234,567 indexed")},
      {1234567, false, cn, QStringLiteral("已索引 1,234,567 项")},
      {1234567, true, de, QStringLiteral("1.234.567 indexed")},
      {1234567, true, QLocale::c(), QStringLiteral("1,234,567 indexed")},  // C omits grouping unless asked
      {0, true, us, QStringLiteral("0 indexed")},
      {999, false, cn, QStringLiteral("已索引 999 项")},
      {4294967295u, true, us, QStringLiteral("4,294,967,295 indexed")},
  };
  for (const auto& c : cases) EXPECT_EQ(indexedCountText(c.count, c.english, c.locale), c.want) << c.count;
}

TEST(FileSearchTexts, FolderAccessNamesEachFolderAndWhy) {
  using K = FolderProblemKind;
  const std::string home = "/home/u";
  struct Case {
    std::vector<FolderProblem> problems;
    bool granted;
    bool english;
    std::string banner;
    std::string advice;
  } cases[] = {
      {{}, true, true, "All indexed folders are readable", ""},
      {{}, true, false, "所有索引文件夹均可读取", ""},
      {{}, false, true, "Some folders cannot be read and are skipped", ""},
      {{{"/home/u/Projects", K::missing}}, true, true, "Not indexed: ~/Projects does not exist",
       "Create it, or remove it in Settings → File Search"},
      {{{"/home/u/Projects", K::missing}}, true, false, "未索引：~/Projects 不存在",
       "请创建该文件夹，或在「设置 → 文件搜索」中移除"},
      {{{"/srv/share", K::notReadable}}, true, true, "Not indexed: /srv/share cannot be read with your permissions",
       "Check the folder's owner and permissions"},
      {{{"/srv/share", K::notReadable}}, true, false, "未索引：您的权限无法读取 /srv/share", "请检查文件夹的所有者与权限"},
      {{{"/home/u/notes.txt", K::notFolder}, {"/home/user2", K::notReadable}}, true, true,
       "Not indexed: ~/notes.txt is not a folder; /home/user2 cannot be read with your permissions",
       "Create or remove the missing folder in Settings → File Search, and check the other's permissions"},
      // More than one: the advice counts them.
      {{{"/home/u/A", K::missing}, {"/home/u/B", K::missing}, {"/srv/c", K::notReadable}, {"/srv/d", K::notReadable}},
       true, true,
       "Not indexed: ~/A does not exist; ~/B does not exist; /srv/c cannot be read with your permissions; /srv/d cannot "
       "be read with your permissions",
       "Create or remove the missing folders in Settings → File Search, and check the others' permissions"},
      {{{"/home/u/A", K::missing}, {"/home/u/B", K::missing}}, true, true,
       "Not indexed: ~/A does not exist; ~/B does not exist", "Create them, or remove them in Settings → File Search"},
      {{{"/srv/c", K::notReadable}, {"/srv/d", K::notReadable}}, true, true,
       "Not indexed: /srv/c cannot be read with your permissions; /srv/d cannot be read with your permissions",
       "Check the folders' owners and permissions"},
      // A refused folder says the rule's reason; it can only be taken out.
      {{{"/home/u/sys", K::refused, kelvane_rules::RootVerdict::leads_to_system_area}}, true, true,
       "Not indexed: Refused: “~/sys” leads through a link into a system area and cannot be indexed",
       "Remove it in Settings → File Search"},
      {{{"/home/u/sys", K::refused, kelvane_rules::RootVerdict::leads_to_system_area}}, true, false,
       "未索引：已拒绝：“~/sys” 经由链接指向系统区域，不能建立索引", "请在「设置 → 文件搜索」中移除该文件夹"},
      {{{"/home/u/A", K::missing}, {"proc", K::refused, kelvane_rules::RootVerdict::relative}}, true, true,
       "Not indexed: ~/A does not exist; Refused: “proc” is not an absolute path",
       "Create it, or remove it in Settings → File Search; remove the refused folder there too"},
      {{{"/srv/c", K::notReadable}, {"proc", K::refused, kelvane_rules::RootVerdict::relative}}, true, false,
       "未索引：您的权限无法读取 /srv/c；已拒绝：“proc” 不是绝对路径",
       "请检查文件夹的所有者与权限；并在「设置 → 文件搜索」中移除被拒绝的文件夹"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folderAccessSummary(c.problems, c.granted, home, c.english), c.banner);
    EXPECT_EQ(folderProblemsAdvice(c.problems, c.english), c.advice);
  }
}

// Each folder is read as the engine reads it: "~" and "~/…" under the home
// folder (here the temporary tree), and what the root rule refuses is
// refused, with the rule's verdict.
TEST(FileSearchTexts, FolderProblemsAreFoundOnDisk) {
  using K = FolderProblemKind;
  using V = kelvane_rules::RootVerdict;
  kv::test_support::TempDir tree;
  std::filesystem::create_directories(tree / "docs");
  kv::test_support::write_file(tree / "notes.txt", "x");
  std::filesystem::create_symlink(tree / "gone", tree / "dangling");
  std::filesystem::create_directory_symlink("/proc", tree / "sys");
  const std::vector<FolderProblem> want = {{tree / "missing", K::missing},
                                           {tree / "notes.txt", K::notFolder},
                                           {tree / "dangling", K::missing},
                                           {"~/missing", K::missing},
                                           {"~/notes.txt", K::notFolder},
                                           {"~/sys", K::refused, V::leads_to_system_area},
                                           {"docs", K::refused, V::relative},
                                           {"/", K::refused, V::whole_disk}};
  EXPECT_EQ(folderProblems({tree / "docs", tree / "missing", tree / "notes.txt", tree / "dangling", "", "~", "~/",
                            "~/docs/", "~/missing", "~/notes.txt", "~/sys", "docs", "/"},
                           tree.path()),
            want);
  // Without a home folder "~" cannot be read.
  EXPECT_EQ(folderProblems({"~"}, ""), (std::vector<FolderProblem>{{"~", K::refused, V::relative}}));
}

// The rules go to the full-text searcher as globs: each line it would refuse
// is found, with its line number; everything it takes passes.
TEST(ExclusionRules, LinesTheSearcherCannotParseAreFound) {
  using K = RuleProblemKind;
  struct Case {
    const char* text;
    std::optional<RuleProblem> expected;
  };
  const Case cases[] = {
      {"node_modules/\n*.log\n.cache/\n!important.log\n", std::nullopt},
      {"# [not a rule\n\n   \n", std::nullopt},
      {"[]a]\nx[a-]\n[-a]\n**/{a,b}/**\na}\n\\[literal\n", std::nullopt},
      {"ok\n[unclosed\n", RuleProblem{2, "[unclosed", K::unclosedClass}},
      {"[!]\n", RuleProblem{1, "[!]", K::unclosedClass}},
      {"  ! [tmp/  \r\n", RuleProblem{1, "! [tmp/", K::unclosedClass}},
      {"a\nb\n[z-a]\n", RuleProblem{3, "[z-a]", K::invalidRange}},
      {"[a--]\n", RuleProblem{1, "[a--]", K::invalidRange}},
      {"[Z-a]\n", RuleProblem{1, "[Z-a]", K::invalidRange}},  // compared in lower case: z-a
      {"{a,b\n", RuleProblem{1, "{a,b", K::unclosedGroup}},
      {"{a,{b}}\n", RuleProblem{1, "{a,{b}}", K::nestedGroup}},
      {"tmp\\\n", RuleProblem{1, "tmp\\", K::danglingEscape}},
      {"[x\n{y\n", RuleProblem{1, "[x", K::unclosedClass}},
  };
  for (const Case& c : cases) {
    const auto got = firstRuleProblem(QString::fromUtf8(c.text));
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (got && c.expected) {
      EXPECT_EQ(got->line, c.expected->line) << c.text;
      EXPECT_EQ(got->text, c.expected->text) << c.text;
      EXPECT_EQ(got->kind, c.expected->kind) << c.text;
    }
  }
}

}  // namespace
}  // namespace tessarin
