// What the panel shows for a batch: section headers, row heights, the cell
// texts of each hit kind, the calculator hero row, drag-out files, the footer
// and the diagnostics line.
#include <gtest/gtest.h>

#include <QApplication>

#include "tessarin/launcher/presentation.h"

namespace tessarin::launcher {
namespace {

SearchHit makeHit(HitKind kind, std::string title = "t", std::string subtitle = "", std::string target = "") {
  return SearchHit("id", kind, std::move(title), std::move(subtitle), {}, {}, IconKey::sfSymbol("app"),
                   std::move(target), false, false, "", std::nullopt);
}

std::vector<SearchHit> ofKinds(std::initializer_list<HitKind> kinds) {
  std::vector<SearchHit> out;
  for (auto k : kinds) out.push_back(makeHit(k));
  return out;
}

TEST(DisplayRows, SectionsFollowRunsOfTitles) {
  std::vector<DisplayRow> rows{DisplayRow::header("stale")};
  std::map<int, int> map;
  const auto hits = ofKinds({HitKind::app, HitKind::app, HitKind::systemCommand, HitKind::app});
  rebuildDisplayRows(hits, SearchScope::default_, false, true, true, rows, map);
  EXPECT_EQ(rows, (std::vector<DisplayRow>{DisplayRow::header("Applications"), DisplayRow::hit(0), DisplayRow::hit(1),
                                          DisplayRow::header("Commands"), DisplayRow::hit(2),
                                          DisplayRow::header("Applications"), DisplayRow::hit(3)}));
  EXPECT_EQ(map, (std::map<int, int>{{0, 1}, {1, 2}, {2, 4}, {3, 6}}));

  // File, Directory and FallbackToFile share "Files"; Shortcut after SystemCommand adds none.
  rebuildDisplayRows(ofKinds({HitKind::file, HitKind::directory, HitKind::fallbackToFile, HitKind::systemCommand,
                              HitKind::shortcut}),
                     SearchScope::file, false, false, true, rows, map);
  EXPECT_EQ(rows.front(), DisplayRow::header("文件"));
  EXPECT_EQ(rows.size(), 7u);

  // The empty default query is one "Recent" section, whatever the kinds.
  rebuildDisplayRows(hits, SearchScope::default_, true, true, true, rows, map);
  EXPECT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows.front(), DisplayRow::header("Recent"));

  // Headers off: one row per hit, hit i at row i.
  rebuildDisplayRows(hits, SearchScope::default_, false, true, false, rows, map);
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(map.at(3), 3);
}

TEST(DisplayRows, Heights) {
  const auto hits = ofKinds({HitKind::calculator, HitKind::app});
  std::vector<DisplayRow> rows;
  std::map<int, int> map;
  rebuildDisplayRows(hits, SearchScope::default_, false, true, true, rows, map);
  EXPECT_EQ(displayRowHeight(rows, 0, hits, 48, true), 24);
  EXPECT_EQ(displayRowHeight(rows, 1, hits, 48, true), 76);
  EXPECT_EQ(displayRowHeight(rows, 1, hits, 48, false), 48);
  EXPECT_EQ(displayRowHeight(rows, 3, hits, 42, true), 42);
  EXPECT_EQ(displayRowHeight(rows, 99, hits, 56, true), 56);
}

TEST(Cells, InlineTextsOfSingleLineRows) {
  struct Case {
    const char* name;
    SearchHit hit;
    bool english;
    InlineTexts expected;
  };
  const Case cases[] = {
      {"app with a path", makeHit(HitKind::app, "Safari", "/usr/share/applications/safari.desktop"), true, {}},
      {"app named again in other case", makeHit(HitKind::app, "Safari", "SAFARI · Browser"), true, {}},
      {"app running", makeHit(HitKind::app, "Safari", "Running"), true, {}},
      {"app with a generic name", makeHit(HitKind::app, "Firefox", "Web Browser · Mozilla"), true, {"", "Web Browser"}},
      {"command prefix and its own title", makeHit(HitKind::systemCommand, "Lock Screen", "System · Lock Screen"), true,
       {}},
      {"command prefix and more", makeHit(HitKind::systemCommand, "Lock", "System · Lock the screen now"), true,
       {"", "Lock the screen now"}},
      {"window state words",
       makeHit(HitKind::openWindow, "Terminal", "Terminal · 当前窗口 · Minimized · Press Enter to switch"), true,
       {"Current", ""}},
      {"window state words in Chinese", makeHit(HitKind::openWindow, "Terminal", "Terminal · 当前窗口 · ~/src"), false,
       {"当前", "~/src"}},
      {"files have none", makeHit(HitKind::file, "a", "b"), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inlineRowTexts(c.hit, c.english), c.expected);
  }
}

TEST(Cells, ReturnHintsAndShortcuts) {
  auto clip = makeHit(HitKind::clipboardItem, "x", "", "img:/tmp/a.png");
  EXPECT_EQ(primaryActionHint(clip, false, true), "↵ 粘贴图");
  EXPECT_EQ(primaryActionHint(clip, false, false), "↵ 复制图");
  EXPECT_EQ(primaryActionHint(makeHit(HitKind::snippet), false, true), "↵ 展开粘贴");
  EXPECT_EQ(primaryActionHint(makeHit(HitKind::contentMatch), true, false), "↵ Jump");
  EXPECT_EQ(quickSelectShortcut(0), "Ctrl+1");
  EXPECT_EQ(quickSelectShortcut(8), "Ctrl+9");
  EXPECT_EQ(quickSelectShortcut(9), "");
}

TEST(Cells, ConfiguredCell) {
  static int argc = 1;
  static char name[] = "t";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  auto pinned = makeHit(HitKind::clipboardItem, "hello", "2 min ago");
  pinned.isRunning = true;
  pinned.titleHighlights = {MatchRange(0, 2), MatchRange(3, 9)};
  const auto c = configureHitCell(pinned, 9, true, 42, true, false, nullptr);
  EXPECT_FALSE(c.useSingleLine);
  EXPECT_EQ(c.iconSize, 26);
  EXPECT_EQ(c.titleFontSize, 13);
  EXPECT_TRUE(c.hasPinIcon);
  EXPECT_FALSE(c.showRunningDot);
  EXPECT_FALSE(c.hasShortcut);  // the tenth hit has no quick-select key
  EXPECT_TRUE(c.subtitleShown);
  EXPECT_EQ(c.primaryActionText, QString::fromUtf8("↵ Copy"));

  auto app2 = makeHit(HitKind::app, "Files", "File Manager");
  app2.isRunning = true;
  app2.isDatalessIcloud = true;
  const auto a = configureHitCell(app2, 0, false, 48, true, false, nullptr);
  EXPECT_TRUE(a.useSingleLine);
  EXPECT_TRUE(a.showRunningDot);
  EXPECT_TRUE(a.hasCloudLabel);
  EXPECT_TRUE(a.hasInlineSecondary);
  EXPECT_EQ(a.secondaryFontSize, 12.5);
  EXPECT_EQ(a.shortcut, "Ctrl+1");
}

TEST(Cells, HeroSwatchAndTexts) {
  auto calc = makeHit(HitKind::calculator, "14", "Calculator", "14");
  EXPECT_FALSE(heroSwatch(calc, "2+3*4"));
  EXPECT_EQ(heroSwatch(calc, "#ff8000 to rgb"), QColor(255, 128, 0));
  EXPECT_FALSE(heroSwatch(calc, "#ff800"));
  auto color = makeHit(HitKind::calculator, "rgb(1, 2, 3)", "Color", "#010203");
  EXPECT_EQ(heroSwatch(color, "#ffffff"), QColor(1, 2, 3));  // the target comes first
  const auto hero = makeCalculatorHero(calc, "", false);
  EXPECT_EQ(hero.expression, "Calculator");  // the subtitle stands in for an empty field
  EXPECT_EQ(hero.hint, QString::fromUtf8("Calculator · Tab 填入续算"));
  EXPECT_EQ(hero.pillText, QString::fromUtf8("↵ 复制"));
}

// The engine's own calculator subtitle already says what Tab does; the
// hero card's hint says it once. Other calculator hits get the Tab hint.
TEST(Cells, CalculatorHintNamesTabOnce) {
  struct Case {
    std::string subtitle;
    bool english;
    std::string hint;
  };
  const Case cases[] = {
      {"Calculator (2+3*4) · Enter to copy · Tab to continue", true,
       "Calculator (2+3*4) · Enter to copy · Tab to continue"},
      {"计算器 (2+3*4) · 回车复制结果 · Tab 回填继续算", false, "计算器 (2+3*4) · 回车复制结果 · Tab 回填继续算"},
      {"Unit conversion", true, "Unit conversion · Tab to insert"},
      {"单位换算", false, "单位换算 · Tab 填入续算"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calculatorHeroHint(c.subtitle, c.english), c.hint);
    const auto hero = makeCalculatorHero(makeHit(HitKind::calculator, "= 14", c.subtitle, "14"), "2+3*4", c.english);
    EXPECT_EQ(hero.hint, QString::fromStdString(c.hint));
    EXPECT_LE(hero.hint.count(QLatin1String("Tab")), 1);
  }
}

TEST(Cells, DragOutFiles) {
  EXPECT_EQ(hitFile(makeHit(HitKind::file, "a", "", "/tmp/a")), "/tmp/a");
  EXPECT_EQ(hitFile(makeHit(HitKind::clipboardItem, "a", "", "img:/tmp/i.png")), "/tmp/i.png");
  EXPECT_FALSE(hitFile(makeHit(HitKind::clipboardItem, "a", "", "text")));
  EXPECT_FALSE(hitFile(makeHit(HitKind::systemCommand, "a", "", "cmd:lock")));
  EXPECT_EQ(hitFile(makeHit(HitKind::contentMatch, "a", "", "/src/a:b.c:12")), "/src/a:b.c");
  EXPECT_EQ(hitFile(makeHit(HitKind::contentMatch, "a", "", "noline")), "noline");
  EXPECT_EQ(hitFile(makeHit(HitKind::ideProject, "a", "", "code|/src/app")), "/src/app");
}

// Reveal and a drag out of the table read the file through the one hitFile.
TEST(Cells, RevealAndDragOutReadOneFileOutOfAHit) {
  struct Case {
    const char* name;
    HitKind kind;
    const char* target;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {"project", HitKind::ideProject, "code|/src/app", "/src/app"},
      {"project with nothing after the bar", HitKind::ideProject, "/apps/editor.desktop|", "/apps/editor.desktop"},
      {"only the bar", HitKind::ideProject, "|", std::nullopt},
      {"project without a bar", HitKind::ideProject, "/src/app", "/src/app"},
      {"clipboard image", HitKind::clipboardItem, "img:/tmp/i.png", "/tmp/i.png"},
      {"clipboard text", HitKind::clipboardItem, "text", std::nullopt},
      {"content line", HitKind::contentMatch, "/src/a:b.c:12", "/src/a:b.c"},
      {"content without a line", HitKind::contentMatch, "noline", "noline"},
      {"file", HitKind::file, "/tmp/a", "/tmp/a"},
      {"command", HitKind::systemCommand, "cmd:lock", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(hitFile(makeHit(c.kind, "t", "", c.target)), c.file) << c.name;
}

TEST(Footer, TextsAndHints) {
  auto app = makeHit(HitKind::app);
  EXPECT_EQ(footerContent(nullptr, 0, SearchScope::default_, true, true, false, true),
            (FooterContent{"Tessarin", {{"Space", "Files"}, {"Ctrl+,", "Settings"}}}));
  EXPECT_EQ(footerContent(&app, 5, SearchScope::default_, true, true, false, true).left, "Press Space to search files");
  EXPECT_EQ(footerContent(&app, 5, SearchScope::default_, false, true, false, true).left, "5 results");
  auto file = makeHit(HitKind::file);
  file.isDatalessIcloud = true;
  const auto f = footerContent(&file, 3, SearchScope::file, false, false, true, true);
  EXPECT_EQ(f.left, "iCloud · 3 个文件");
  EXPECT_EQ(f.hints[1], (KeyHint{"Ctrl+P", "收起"}));
  auto img = makeHit(HitKind::clipboardItem, "x", "", "img:/a.png");
  EXPECT_EQ(footerContent(&img, 2, SearchScope::clipboard, true, true, false, true).left, "2 items · Ctrl+Y preview");
  auto fallback = makeHit(HitKind::fallbackToFile);
  EXPECT_EQ(footerContent(&fallback, 1, SearchScope::file, false, true, false, true).left, "Press Backspace to exit");
  auto window = makeHit(HitKind::openWindow);
  EXPECT_EQ(footerContent(&window, 4, SearchScope::window, true, true, false, false).hints[1],
            (KeyHint{"Ctrl+L", "Dock"}));
}

TEST(Footer, FoldersPastTheWatchLimitAreNamed) {
  struct Case {
    const char* left;
    std::uint32_t unwatched;
    bool english;
    const char* text;
  } cases[] = {
      {"3 files", 0, true, "3 files"},
      {"3 files", 1, true, "3 files · 1 folder is not watched for changes"},
      {"3 files", 1234, true, "3 files · 1,234 folders are not watched for changes"},
      {"3 files", 627000, true, "3 files · 627,000 folders are not watched for changes"},
      {"3 files", 1234567, true, "3 files · 1,234,567 folders are not watched for changes"},
      {"3 个文件", 57, false, "3 个文件 · 57 个文件夹未监视变化"},
      {"", 57, true, "57 folders are not watched for changes"},
  };
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  for (const auto& c : cases) EXPECT_EQ(withUnwatchedFolders(c.left, c.unwatched, c.english, us), c.text) << c.text;
  // The locale's grouping, as the status menu counts.
  EXPECT_EQ(withUnwatchedFolders("3 Dateien", 1234, true, QLocale(QLocale::German, QLocale::Germany)),
            "3 Dateien · 1.234 folders are not watched for changes");
}

TEST(Footer, CountsOfOneAreSingular) {
  struct Case {
    HitKind kind;
    const char* one;
    const char* two;
    const char* chinese;
  };
  const Case cases[] = {
      {HitKind::file, "1 file", "2 files", "1 个文件"},
      {HitKind::directory, "1 item · Tab to browse", "2 items · Tab to browse", "1 项 · Tab 进入文件夹"},
      {HitKind::systemCommand, "1 command", "2 commands", "1 个命令"},
      {HitKind::clipboardItem, "1 item", "2 items", "1 条记录"},
      {HitKind::contentMatch, "1 match", "2 matches", "1 处匹配"},
      {HitKind::browserTab, "1 result", "2 results", "1 项结果"},
      {HitKind::snippet, "1 snippet", "2 snippets", "1 个片段"},
      {HitKind::openWindow, "1 window", "2 windows", "1 个窗口"},
      {HitKind::ideProject, "1 project", "2 projects", "1 个项目"},
  };
  for (const auto& c : cases) {
    auto h = makeHit(c.kind, "t", "", "/t");
    EXPECT_EQ(footerContent(&h, 1, SearchScope::default_, false, true, false, true).left, c.one);
    EXPECT_EQ(footerContent(&h, 2, SearchScope::default_, false, true, false, true).left, c.two);
    EXPECT_EQ(footerContent(&h, 1, SearchScope::default_, false, false, false, true).left, c.chinese);
  }
}

TEST(Diagnostics, LineFormat) {
  const RuntimeMetrics m(52'428'800, 83'886'080, 1, 2, 35210, true, false);
  auto scored = makeHit(HitKind::app);
  EXPECT_EQ(diagnosticsText(3.25, 1234, 17, m, &scored),
            "Wake 3.2ms · Q 1.23ms · Hits 17 · Files 35210 Mmap:ON FDA:N · FP 50.0MB RSS 80.0MB");
  scored.debugScore = ScoreBreakdown(1, 1, 1, 1, 1, 1, 197.6);
  EXPECT_EQ(diagnosticsText(0, 0, 0, m, &scored),
            "Wake 0.0ms · Q 0.00ms · Hits 0 · Files 35210 Mmap:ON FDA:N · FP 50.0MB RSS 80.0MB · Sc=198 (Ctrl+Alt+S)");
}

}  // namespace
}  // namespace tessarin::launcher
