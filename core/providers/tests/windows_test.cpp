#include "kv/providers/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv/text.h"
#include "list_providers_support.h"

namespace kv::providers {
namespace {

using namespace testing;

WindowRecord window(std::uint32_t id, std::int32_t pid, std::string app, std::string title,
                    std::string path = "/usr/share/applications/app.desktop") {
  WindowRecord w;
  w.window_id = id;
  w.pid = pid;
  w.app_name = std::move(app);
  w.app_bundle_id = "org.example.app";
  w.app_path = std::move(path);
  w.title = std::move(title);
  return w;
}

TEST(WindowTitle, CleanUpTable) {
  struct Case {
    std::string title, app, clean;
  };
  const std::vector<Case> cases = {
      {"Report.odt - Writer", "Writer", "Report.odt"},
      {"Inbox - Google Chrome", "Google Chrome", "Inbox"},
      {"Inbox - Chrome", "Google Chrome", "Inbox"},         // through the short name
      {"Inbox — GOOGLE chrome", "Google Chrome", "Inbox"},  // em dash, ASCII case ignored
      {"main.cpp – VS Code", "Visual Studio Code", "main.cpp"},
      {"Tabs | Microsoft Edge", "microsoft edge", "Tabs"},
      {"Doc · Notes", "Notes", "Doc"},
      {"doc — folder — Editor", "Editor", "doc — folder"},  // only the last suffix goes
      {"Writer", "Writer", "Writer"},                        // suffix must be shorter than the title
      {"Notes |", "X", "Notes"},
      {"Notes -", "X", "Notes"},
      {"Notes —", "X", "Notes"},
      {"Notes—", "X", "Notes"},
      {"Notes –", "X", "Notes"},
      {"Notes - |  -", "X", "Notes"},
      {"- | -", "X", "-"},           // only separators: the last non-empty form stays
      {"", "  Finder ", "Finder"},
      {" \t ", "Finder", "Finder"},
      {"报告 - 夸克网盘播放器", "夸克网盘播放器", "报告"},  // multi-byte suffix
      {"报告 —", "X", "报告"},
      {"报告\u3000 - 文件", "文件", "报告"},                 // ideographic space before the suffix
      {"Doc - ÉDITEUR", "éditeur", "Doc - ÉDITEUR"},          // non-ASCII letters compare exactly
      {"Doc - Éditeur", "Éditeur", "Doc"},
      {"Title - App", "", "Title - App"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::clean_title(c.title, c.app), c.clean) << c.title;
}

TEST(WindowTitle, CleanTitleIsAlwaysValidUtf8) {
  // Titles whose last bytes look like separators only inside a character.
  const std::vector<std::string> titles = {"ab\xE2\x80\x94", "a \xE2\x80\x93", "x\xC2\xB7 y", "中文 — 中文",
                                           "\xE2\x80\x94\xE2\x80\x94", " \xE2\x80\x94"};
  for (const auto& t : titles) {
    for (const std::string app : {"中文", "y", "文"}) {
      EXPECT_TRUE(kv::text::is_valid_utf8(windows::clean_title(t, app))) << t << " / " << app;
    }
  }
}

TEST(WindowProvider, EmptyQueryListsForty) {
  std::vector<WindowRecord> records;
  for (int i = 0; i < 45; ++i) records.push_back(window(100 + i, 10, "Term", "Shell " + std::to_string(i)));
  WindowProvider p;
  p.replace_windows(records);
  const auto hits = run(p, make_ctx("", SearchScope::Window));
  ASSERT_EQ(hits.size(), 40u);
  std::vector<double> expected;
  for (int i = 0; i < 40; ++i) expected.push_back(600.0 - 6.0 * i);
  EXPECT_EQ(raws(hits), expected);
  EXPECT_EQ(expected.back(), 366.0);
  EXPECT_EQ(hits[0].hit.id, "win:10:100");
  EXPECT_EQ(hits[0].hit.primary_target, "10:100");
  EXPECT_TRUE(hits[0].hit.is_running);
  EXPECT_EQ(hits[0].hit.subtitle, "Term · Current");
  EXPECT_FALSE(hits[1].hit.is_running);
  EXPECT_EQ(hits[1].hit.subtitle, "Term");
}

TEST(WindowProvider, HitLabelsAndIcons) {
  struct Case {
    WindowRecord w;
    bool first, english;
    std::string title, subtitle;
    bool running;
  };
  auto minimized = window(1, 7, "Terminal", "build");
  minimized.is_minimized = true;
  auto hidden_full = window(2, 7, "Player", "Movie");
  hidden_full.is_app_hidden = true;
  hidden_full.is_fullscreen = true;
  auto no_path = window(3, -5, "Daemon", "Status", "");
  const std::vector<Case> cases = {
      {minimized, true, false, "build", "Terminal · 已最小化", false},
      {minimized, true, true, "build", "Terminal · Minimized", false},
      {hidden_full, true, true, "Movie", "Player · Hidden · Full Screen", false},
      {window(4, 1, "Writer", "Writer"), true, true, "Writer", "Current", true},  // title equals app: no app label
      {window(5, 1, "Google Chrome", "Inbox - Google Chrome"), false, true, "Inbox", "Chrome", false},
      {window(6, 1, "Google Chrome", "Chrome"), false, true, "Chrome", "", false},  // equals the shown name
      {window(7, 1, "夸克网盘播放器", "电影"), true, false, "电影", "夸克网盘 · 当前", true},
      {window(8, 1, "  ", "Untitled"), true, true, "Untitled", "Current", true},
      {no_path, false, true, "Status", "Daemon", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w.title);
    WindowProvider p;
    std::vector<WindowRecord> list;
    if (!c.first) list.push_back(window(99, 99, "Other", "Other"));
    list.push_back(c.w);
    p.replace_windows(list);
    const auto hits = run(p, make_ctx("", SearchScope::Window, c.english));
    const SearchHit& h = hits[c.first ? 0 : 1].hit;
    EXPECT_EQ(h.kind, HitKind::OpenWindow);
    EXPECT_EQ(h.title, c.title);
    EXPECT_EQ(h.subtitle, c.subtitle);
    EXPECT_EQ(h.is_running, c.running);
    EXPECT_EQ(h.id, "win:" + std::to_string(c.w.pid) + ":" + std::to_string(c.w.window_id));
    if (c.w.app_path.empty()) EXPECT_EQ(h.icon_key, IconKey::sf_symbol("macwindow"));
    else EXPECT_EQ(h.icon_key, IconKey::app_bundle(c.w.app_path));
  }
}

TEST(WindowProvider, MatchBonusFallsWithRecency) {
  std::vector<WindowRecord> records;
  for (int i = 0; i < 35; ++i) records.push_back(window(i, 1, "Term", "shell " + std::to_string(i)));
  records[0].title = "quokka 0";
  records[10].title = "quokka 10";
  records[30].title = "quokka 30";
  WindowProvider p;
  p.replace_windows(records);
  const auto hits = run(p, make_ctx("quokka", SearchScope::Window));
  ASSERT_EQ(ids(hits), (std::vector<std::string>{"win:1:0", "win:1:10", "win:1:30"}));
  EXPECT_DOUBLE_EQ(hits[0].hit.debug_score->file_meta, 36.0);
  EXPECT_DOUBLE_EQ(hits[1].hit.debug_score->file_meta, 24.0);
  EXPECT_DOUBLE_EQ(hits[2].hit.debug_score->file_meta, 0.0);
  EXPECT_TRUE(hits[0].hit.is_running);
  EXPECT_EQ(hits[0].hit.title_highlights, (std::vector<MatchRange>{{0, 6}}));
}

TEST(WindowProvider, SearchTextCarriesTheAppPinyinAndBundleId) {
  WindowProvider p;
  auto w = window(1, 1, "微信", "Chat");
  w.app_bundle_id = "com.example.wechat";
  p.replace_windows({w});
  const auto list = run(p, make_ctx("wechat", SearchScope::Window));
  EXPECT_EQ(ids(list), std::vector<std::string>{"win:1:1"});
  const auto by_full = run(p, make_ctx("weixin", SearchScope::Window));
  EXPECT_EQ(ids(by_full), std::vector<std::string>{"win:1:1"});
}

}  // namespace
}  // namespace kv::providers
