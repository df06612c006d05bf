#include "kv/providers/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "list_providers_support.h"

namespace kv::providers {
namespace {

using namespace testing;

WindowLayoutPresetRecord layout(std::string id, std::string name, std::vector<std::string> apps) {
  WindowLayoutPresetRecord l;
  l.id = std::move(id);
  l.name = std::move(name);
  for (auto& a : apps) {
    WindowLayoutSlotRecord s;
    s.bundle_id = "org.example." + a;
    s.app_name = a;
    l.slots.push_back(s);
  }
  return l;
}

CommandRecord synced(std::string id, std::string title, HitKind kind = HitKind::Shortcut) {
  CommandRecord c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.kind = kind;
  c.target = "shortcut-target";
  c.sf_symbol = "bolt";
  return c;
}

TEST(BuiltinCommands, FortySevenInBothLanguagesWithFixedIdsKindsAndTargets) {
  const auto en = builtin_system_commands_for_locale(true);
  const auto zh = builtin_system_commands_for_locale(false);
  ASSERT_EQ(en.size(), 47u);
  ASSERT_EQ(zh.size(), 47u);
  int cmd = 0, win = 0, settings = 0;
  std::vector<std::string> confirm;
  for (std::size_t i = 0; i < en.size(); ++i) {
    EXPECT_EQ(en[i].id, zh[i].id);
    EXPECT_EQ(en[i].keywords, zh[i].keywords);
    EXPECT_EQ(en[i].sf_symbol, zh[i].sf_symbol);
    EXPECT_EQ(en[i].target, zh[i].target);
    EXPECT_NE(en[i].title, zh[i].title) << en[i].id;
    if (en[i].id.starts_with("cmd:")) {
      ++cmd;
      EXPECT_EQ(en[i].kind, HitKind::SystemCommand);
      EXPECT_EQ(en[i].target, en[i].id);
    } else if (en[i].id.starts_with("win:")) {
      ++win;
      EXPECT_EQ(en[i].kind, HitKind::SystemCommand);
      EXPECT_EQ(en[i].target, en[i].id);
    } else {
      ++settings;
      EXPECT_TRUE(en[i].id.starts_with("settings:"));
      EXPECT_EQ(en[i].kind, HitKind::SettingsPane);
      // Folder access is the program's own page; the other panes keep their links.
      if (en[i].id == "settings:fda") EXPECT_EQ(en[i].target, "tessarin://settings?page=files");
      else EXPECT_TRUE(en[i].target.starts_with("x-apple.systempreferences:")) << en[i].id;
      EXPECT_EQ(en[i].title.find("Full Disk"), std::string::npos) << en[i].title;
      EXPECT_EQ(zh[i].title.find("完全磁盘"), std::string::npos) << zh[i].title;
      EXPECT_EQ(en[i].subtitle, "Open Settings");
      EXPECT_EQ(zh[i].subtitle, "打开设置");
    }
    if (en[i].requires_confirmation) confirm.push_back(en[i].id);
  }
  EXPECT_EQ(cmd, 16);
  EXPECT_EQ(win, 19);
  EXPECT_EQ(settings, 12);
  EXPECT_EQ(confirm, (std::vector<std::string>{"cmd:empty_trash", "cmd:restart", "cmd:shutdown",
                                               "cmd:reset_frecency", "cmd:clear_clipboard"}));
  const auto fda = std::find_if(en.begin(), en.end(), [](const CommandRecord& r) { return r.id == "settings:fda"; });
  ASSERT_NE(fda, en.end());
  EXPECT_EQ(fda->title, "Settings · Folder Access");
  EXPECT_EQ(zh[static_cast<std::size_t>(fda - en.begin())].title, "设置 · 文件夹访问");
  EXPECT_EQ(en[0].title, "Lock Screen");
  EXPECT_EQ(zh[0].title, "锁定屏幕");
  EXPECT_EQ(en[46].id, "settings:login_items");
  EXPECT_EQ(en[46].target, "x-apple.systempreferences:com.apple.LoginItems-Settings.extension");
}

TEST(LayoutCommand, NamesAtMostFourAppsAndCountsAllSlots) {
  struct Case {
    WindowLayoutPresetRecord layout;
    bool english;
    std::string title, subtitle, keywords;
  };
  const std::vector<Case> cases = {
      {layout("w1", "Work", {"A", "B", "C", "D", "E", "F"}), true, "Layout · Work",
       "Restore 6 window(s): A · B · C · D", "layout buju 布局 窗口 快照 Work A · B · C · D"},
      {layout("e", "Empty", {}), true, "Layout · Empty", "Restore 0 window(s): ", "layout buju 布局 窗口 快照 Empty "},
      {layout("w2", "写作", {"Editor", "Browser"}), false, "窗口布局 · 写作", "恢复 2 个窗口排版：Editor · Browser",
       "layout buju 布局 窗口 快照 写作 Editor · Browser"},
  };
  for (const auto& c : cases) {
    const CommandRecord r = layout_command(c.layout, c.english);
    EXPECT_EQ(r.id, "layout:" + c.layout.id);
    EXPECT_EQ(r.target, r.id);
    EXPECT_EQ(r.kind, HitKind::SystemCommand);
    EXPECT_EQ(r.sf_symbol, "rectangle.3.group.fill");
    EXPECT_FALSE(r.requires_confirmation);
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.subtitle, c.subtitle);
    EXPECT_EQ(r.keywords, c.keywords);
  }
}

TEST(SystemCommandProvider, ListOrderIsBuiltinsThenLayoutsThenSyncedAndCountFollows) {
  SystemCommandProvider p(true);
  EXPECT_EQ(p.count(), 47u);
  p.set_window_layouts({layout("a", "Alpha", {"X"}), layout("b", "Beta", {})});
  EXPECT_EQ(p.count(), 49u);
  p.replace_commands({synced("sc:1", "One"), synced("sc:2", "Two"), synced("sc:3", "Three"),
                      synced("sc:4", "Four"), synced("sc:5", "Five")});
  EXPECT_EQ(p.count(), 54u);
  const auto list = p.snapshot();
  EXPECT_EQ((*list)[47].record.id, "layout:a");
  EXPECT_EQ((*list)[48].record.id, "layout:b");
  EXPECT_EQ((*list)[49].record.id, "sc:1");
  EXPECT_EQ((*list)[53].record.id, "sc:5");
  p.replace_commands({});
  EXPECT_EQ(p.count(), 49u);
}

TEST(SystemCommandProvider, EmptyQueryListsFirstTwentyOnlyInCommandScope) {
  SystemCommandProvider p(true);
  const auto builtins = builtin_system_commands_for_locale(true);
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(builtins[i].id);
  ASSERT_EQ(expected[16], "win:left_half");
  ASSERT_EQ(expected[19], "win:bottom_half");

  for (const char* q : {"", "  \t"}) {
    const auto hits = run(p, make_ctx(q, SearchScope::Command));
    EXPECT_EQ(ids(hits), expected);
    EXPECT_EQ(raws(hits), std::vector<double>(20, 50.0));
    for (const auto& h : hits) {
      EXPECT_TRUE(h.hit.title_highlights.empty());
      EXPECT_DOUBLE_EQ(h.score, 50.0 + 90.0);  // raw × 1 + category base
    }
    EXPECT_TRUE(run(p, make_ctx(q, SearchScope::Default)).empty());
  }
}

TEST(SystemCommandProvider, HitCarriesRecordFieldsButNotConfirmationOrKeywords) {
  SystemCommandProvider p(true);
  p.replace_commands({synced("shortcut:mail", "Mail Digest")});
  auto ctx = make_ctx("mail digest", SearchScope::Command);
  auto hits = run(p, ctx);
  const ScoredHit* h = find(hits, "shortcut:mail");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->hit.kind, HitKind::Shortcut);
  EXPECT_EQ(h->hit.icon_key, IconKey::sf_symbol("bolt"));
  EXPECT_EQ(h->hit.primary_target, "shortcut-target");
  EXPECT_FALSE(h->hit.is_running);
  ASSERT_TRUE(h->hit.debug_score.has_value());
  EXPECT_DOUBLE_EQ(h->score, h->hit.debug_score->total);
  EXPECT_DOUBLE_EQ(h->hit.debug_score->category_base, 75.0);  // Shortcut
  EXPECT_FALSE(h->hit.title_highlights.empty());

  ctx.include_debug_score = false;
  hits = run(p, ctx);
  h = find(hits, "shortcut:mail");
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->hit.debug_score.has_value());

  hits = run(p, make_ctx("bluetooth", SearchScope::Default));
  h = find(hits, "settings:bluetooth");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->hit.kind, HitKind::SettingsPane);
  EXPECT_EQ(h->hit.subtitle, "Open Settings");
  EXPECT_EQ(h->hit.primary_target, "x-apple.systempreferences:com.apple.BluetoothSettings");
}

TEST(SystemCommandProvider, KeywordOnlyMatchFindsCommandThroughThirdText) {
  SystemCommandProvider p(true);
  const auto hits = run(p, make_ctx("suoping"));
  const ScoredHit* h = find(hits, "cmd:lock_screen");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->hit.title, "Lock Screen");
  EXPECT_TRUE(h->hit.title_highlights.empty());  // the keywords won, not the title
}

TEST(SystemCommandProvider, LanguageSwitchRebuildsOnceAndSameLanguageDoesNot) {
  SystemCommandProvider p(false);
  const auto first = p.snapshot();
  EXPECT_EQ((*first)[0].record.title, "锁定屏幕");
  EXPECT_TRUE((*first)[0].pinyin.has_cjk);
  const auto published = p.publications();

  p.set_locale(false);
  EXPECT_EQ(p.publications(), published);
  EXPECT_EQ(p.snapshot(), first);

  p.set_locale(true);
  EXPECT_EQ(p.publications(), published + 1);
  const auto second = p.snapshot();
  EXPECT_EQ((*second)[0].record.title, "Lock Screen");
  EXPECT_FALSE((*second)[0].pinyin.has_cjk);  // pinyin follows the new title

  p.set_locale(true);
  EXPECT_EQ(p.publications(), published + 1);
  EXPECT_EQ(p.snapshot(), second);

  // A search that took the old list keeps it whole.
  EXPECT_EQ((*first)[0].record.title, "锁定屏幕");
}

TEST(SystemCommandProvider, LayoutTextsFollowTheLanguageButSyncedTextsDoNot) {
  SystemCommandProvider p(true);
  p.set_window_layouts({layout("w", "Work", {"A"})});
  p.replace_commands({synced("sc:x", "Morning Routine")});
  p.set_locale(false);
  const auto list = p.snapshot();
  EXPECT_EQ((*list)[47].record.title, "窗口布局 · Work");
  EXPECT_EQ((*list)[48].record.title, "Morning Routine");
}

// A sync and a layout save racing each other: whichever rebuild publishes
// last must hold both changes.
TEST(SystemCommandProvider, ConcurrentSyncAndLayoutSaveBothSurvive) {
  for (int round = 0; round < 1000; ++round) {
    SystemCommandProvider p(round % 2 == 0);
    std::latch start(3);
    std::thread sync([&] {
      start.arrive_and_wait();
      p.replace_commands({synced("sc:" + std::to_string(round), "Synced")});
    });
    std::thread save([&] {
      start.arrive_and_wait();
      p.set_window_layouts({layout("l" + std::to_string(round), "Saved", {"A"})});
    });
    std::thread reader([&] {
      start.arrive_and_wait();
      for (int i = 0; i < 5; ++i) {
        std::vector<ScoredHit> out;
        p.search(make_ctx("saved"), out);
      }
    });
    sync.join();
    save.join();
    reader.join();
    const auto list = p.snapshot();
    ASSERT_EQ(list->size(), 49u) << "round " << round;
    EXPECT_EQ((*list)[47].record.id, "layout:l" + std::to_string(round));
    EXPECT_EQ((*list)[48].record.id, "sc:" + std::to_string(round));
  }
}

}  // namespace
}  // namespace kv::providers
