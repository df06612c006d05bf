// Action lists: the ordered items per kind, their targets and flags, the
// derived targets, and both languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv/ffi/actions.h"
#include "kv/providers/commands.h"

using namespace kv;
using namespace kv::ffi;

namespace {

ActionContext ctx(HitKind kind, std::string target, bool running = false, std::string item_id = "id",
                  std::string title = "T", bool dataless = false) {
  ActionContext c;
  c.item_id = std::move(item_id);
  c.kind = kind;
  c.title = std::move(title);
  c.primary_target = std::move(target);
  c.is_running = running;
  c.is_dataless_icloud = dataless;
  return c;
}

// "action_id target" plus " !" for confirmation and " x" for destructive.
std::vector<std::string> shape(const std::vector<ActionItem>& items) {
  std::vector<std::string> out;
  for (const auto& a : items) {
    std::string s = a.action_id + " " + a.target;
    if (a.requires_confirmation) s += " !";
    if (a.is_destructive) s += " x";
    out.push_back(s);
  }
  return out;
}

struct Case {
  const char* what;
  ActionContext ctx;
  std::vector<std::string> expected;
};

TEST(Actions, EveryKindGivesItsOrderedList) {
  const std::vector<Case> cases = {
      {"app, not running", ctx(HitKind::App, "/usr/share/applications/notes.desktop", false, "app:org.sample.Notes"),
       {"act:open /usr/share/applications/notes.desktop", "act:reveal_finder /usr/share/applications/notes.desktop",
        "act:copy_path /usr/share/applications/notes.desktop", "act:copy_text org.sample.Notes"}},
      {"app, running", ctx(HitKind::App, "/a.desktop", true, "app:org.sample.Notes"),
       {"act:open /a.desktop", "act:reveal_finder /a.desktop", "act:copy_path /a.desktop",
        "act:copy_text org.sample.Notes", "act:quit_app org.sample.Notes", "act:force_quit_app org.sample.Notes ! x"}},
      {"app without prefix, running", ctx(HitKind::App, "/a.desktop", true, "org.sample.Notes"),
       {"act:open /a.desktop", "act:reveal_finder /a.desktop", "act:copy_path /a.desktop", "act:quit_app ",
        "act:force_quit_app  ! x"}},
      {"file", ctx(HitKind::File, "/h/a.txt"),
       {"act:open /h/a.txt", "act:reveal_finder /h/a.txt", "act:open_terminal /h/a.txt", "act:copy_path /h/a.txt",
        "act:move_to_trash /h/a.txt ! x"}},
      {"directory", ctx(HitKind::Directory, "/h/d"),
       {"act:open /h/d", "act:reveal_finder /h/d", "act:open_terminal /h/d", "act:copy_path /h/d",
        "act:move_to_trash /h/d ! x"}},
      {"calculator", ctx(HitKind::Calculator, "42"), {"act:copy_text 42", "act:fill_query 42"}},
      {"dangerous command", ctx(HitKind::SystemCommand, "cmd:shutdown"), {"act:run_command cmd:shutdown ! x"}},
      {"plain command", ctx(HitKind::SystemCommand, "cmd:sleep"), {"act:run_command cmd:sleep"}},
      {"layout command", ctx(HitKind::SystemCommand, "layout:w"), {"act:run_command layout:w"}},
      {"shortcut", ctx(HitKind::Shortcut, "Daily"), {"act:run_shortcut Daily"}},
      {"settings pane", ctx(HitKind::SettingsPane, "x-settings:net"), {"act:open_url x-settings:net"}},
      {"clipboard image", ctx(HitKind::ClipboardItem, "img:/tmp/a.png", false, "clip:3"),
       {"act:copy_image /tmp/a.png", "act:reveal_finder /tmp/a.png", "act:pin_clipboard clip:3",
        "act:delete_clipboard clip:3 x"}},
      {"clipboard image, empty path", ctx(HitKind::ClipboardItem, "img:", false, "clip:3"),
       {"act:copy_image ", "act:reveal_finder ", "act:pin_clipboard clip:3", "act:delete_clipboard clip:3 x"}},
      {"clipboard text shorter than the prefix", ctx(HitKind::ClipboardItem, "img", false, "clip:4"),
       {"act:copy_text img", "act:paste_plain_text img", "act:pin_clipboard clip:4", "act:delete_clipboard clip:4 x"}},
      {"content match", ctx(HitKind::ContentMatch, "/src/a.c:12"),
       {"act:open_content_line /src/a.c:12", "act:reveal_finder /src/a.c", "act:copy_path /src/a.c:12"}},
      {"content match, colon in path", ctx(HitKind::ContentMatch, "/x:y/a.c:7"),
       {"act:open_content_line /x:y/a.c:7", "act:reveal_finder /x:y/a.c", "act:copy_path /x:y/a.c:7"}},
      {"content match without line", ctx(HitKind::ContentMatch, "notes"),
       {"act:open_content_line notes", "act:reveal_finder notes", "act:copy_path notes"}},
      {"bookmark", ctx(HitKind::BrowserBookmark, "https://a.example"),
       {"act:open_url https://a.example", "act:copy_text https://a.example"}},
      {"tab", ctx(HitKind::BrowserTab, "https://a.example"),
       {"act:activate_browser_tab https://a.example", "act:copy_text https://a.example"}},
      {"web shortcut", ctx(HitKind::WebBang, "https://s.example/?q=x"),
       {"act:open_url https://s.example/?q=x", "act:copy_text https://s.example/?q=x"}},
      {"snippet", ctx(HitKind::Snippet, "Hi {date}"), {"act:copy_snippet Hi {date}", "act:copy_text Hi {date}"}},
      {"open window", ctx(HitKind::OpenWindow, "win:12:3"),
       {"act:focus_window win:12:3", "act:minimize_window win:12:3", "act:close_window win:12:3 x"}},
      {"editor project", ctx(HitKind::IdeProject, "/opt/Editor|/work/proj"),
       {"act:open_workspace /opt/Editor|/work/proj", "act:reveal_finder /work/proj", "act:open_terminal /work/proj",
        "act:copy_path /work/proj"}},
      {"editor project, bars in folder", ctx(HitKind::IdeProject, "a|b|c"),
       {"act:open_workspace a|b|c", "act:reveal_finder b|c", "act:open_terminal b|c", "act:copy_path b|c"}},
      {"editor project without bar", ctx(HitKind::IdeProject, "/work/p"),
       {"act:open_workspace /work/p", "act:reveal_finder /work/p", "act:open_terminal /work/p",
        "act:copy_path /work/p"}},
      {"fallback to file", ctx(HitKind::FallbackToFile, "q"), {}},
  };
  for (const auto& c : cases) {
    for (bool en : {true, false}) {
      const auto items = build_actions(c.ctx, en);
      EXPECT_EQ(shape(items), c.expected) << c.what << (en ? " (en)" : " (zh)");
      for (const auto& a : items) {
        EXPECT_FALSE(a.title.empty()) << c.what;
        EXPECT_FALSE(a.sf_symbol.empty()) << c.what;
      }
    }
  }
}

TEST(Actions, TextsFollowTheContextAndTheLanguage) {
  const auto closed = build_actions(ctx(HitKind::App, "/a", false, "app:org.sample.Notes", "Notes"), true);
  EXPECT_EQ(closed[0].title, "Open App");
  EXPECT_EQ(closed[3].title, "Copy Application ID");
  EXPECT_EQ(closed[3].subtitle, "org.sample.Notes");
  EXPECT_EQ(build_actions(ctx(HitKind::App, "/a", false, "app:org.sample.Notes", "Notes"), false)[3].title,
            "复制应用 ID");

  const auto running = build_actions(ctx(HitKind::App, "/a", true, "app:org.sample.Notes", "Notes"), true);
  EXPECT_EQ(running[0].title, "Switch to App");
  EXPECT_EQ(running[4].subtitle, "Gracefully quit Notes");
  EXPECT_EQ(running[5].subtitle, "Terminate Notes immediately (unsaved changes may be lost)");
  const auto running_zh = build_actions(ctx(HitKind::App, "/a", true, "app:x", "Notes"), false);
  EXPECT_EQ(running_zh[0].title, "切换到应用");
  EXPECT_EQ(running_zh[5].subtitle, "立即终止 Notes（未保存内容可能丢失）");

  const auto dir_zh = build_actions(ctx(HitKind::Directory, "/d"), false);
  EXPECT_EQ(dir_zh[2].title, "在终端打开此目录");
  EXPECT_EQ(dir_zh[2].subtitle, "x-terminal-emulator");
  EXPECT_EQ(build_actions(ctx(HitKind::File, "/f"), true)[2].title, "Open Enclosing Folder in Terminal");
  EXPECT_EQ(build_actions(ctx(HitKind::File, "/f", false, "id", "T", true), true)[0].title, "Download & Open");

  const auto shutdown = build_actions(ctx(HitKind::SystemCommand, "cmd:shutdown", false, "cmd:shutdown", "Shut Down"), true);
  EXPECT_EQ(shutdown[0].title, "Run: Shut Down");
  EXPECT_EQ(shutdown[0].subtitle, "Destructive action (confirmation required)");
  EXPECT_EQ(build_actions(ctx(HitKind::SystemCommand, "cmd:sleep"), false)[0].subtitle, "立即执行系统动作");

  const auto pinned = build_actions(ctx(HitKind::ClipboardItem, "text", true, "clip:1"), true);
  EXPECT_EQ(pinned[2].title, "Unpin Entry");
  EXPECT_EQ(pinned[2].sf_symbol, "pin.slash");
  const auto unpinned = build_actions(ctx(HitKind::ClipboardItem, "text", false, "clip:1"), false);
  EXPECT_EQ(unpinned[2].title, "置顶此条目");
  EXPECT_EQ(unpinned[2].sf_symbol, "pin.fill");

  const auto calc = build_actions(ctx(HitKind::Calculator, "3.5"), true);
  EXPECT_EQ(calc[1].subtitle, "Fill 3.5 into search box");
  EXPECT_EQ(build_actions(ctx(HitKind::Calculator, "3.5"), false)[1].subtitle, "将 3.5 写入输入框");

  const auto project = build_actions(ctx(HitKind::IdeProject, "/opt/E|/w/p"), true);
  EXPECT_EQ(project[0].subtitle, "/w/p");
  EXPECT_EQ(project[1].shortcut_hint, "Ctrl+↵");
}

// The action panel and the command list must agree on which system command
// needs a confirmation.
TEST(Actions, CommandConfirmationComesFromTheCommandProvider) {
  int dangerous = 0;
  for (const CommandRecord& r : providers::builtin_system_commands_for_locale(true)) {
    if (r.kind != HitKind::SystemCommand) continue;
    const auto items = build_actions(ctx(HitKind::SystemCommand, r.target, false, r.id, r.title), true);
    ASSERT_EQ(items.size(), 1u) << r.id;
    EXPECT_EQ(items[0].requires_confirmation, r.requires_confirmation) << r.id;
    EXPECT_EQ(items[0].is_destructive, r.requires_confirmation) << r.id;
    dangerous += r.requires_confirmation ? 1 : 0;
  }
  EXPECT_EQ(dangerous, 5);

  // The engine hands the live provider's flags in; they decide.
  const ConfirmationLookup only_custom = [](std::string_view t) { return t == "custom:wipe"; };
  EXPECT_EQ(shape(build_actions(ctx(HitKind::SystemCommand, "custom:wipe"), true, only_custom)),
            std::vector<std::string>{"act:run_command custom:wipe ! x"});
  EXPECT_EQ(shape(build_actions(ctx(HitKind::SystemCommand, "cmd:shutdown"), true, only_custom)),
            std::vector<std::string>{"act:run_command cmd:shutdown"});
}

}  // namespace
