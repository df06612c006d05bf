// Texts that arrive decomposed ("Cafe" + U+0301) are found by the composed
// query every keyboard types, in every provider that lists outside texts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kv/providers/app_provider.h"
#include "kv/providers/bangs.h"
#include "kv/providers/browser.h"
#include "kv/providers/clipboard.h"
#include "kv/providers/commands.h"
#include "kv/providers/snippets.h"
#include "kv/providers/windows.h"
#include "kv/providers/workspaces.h"
#include "kv/text.h"
#include "list_providers_support.h"

namespace kv::providers {
namespace {

using namespace testing;

const std::string kDecomposed = "Cafe\u0301";  // "e" followed by the combining acute accent
const std::string kComposed = "Caf\u00e9";

ClipboardHistoryItem clip_text(std::int64_t id, std::string content) {
  ClipboardHistoryItem it;
  it.id = id;
  it.content = std::move(content);
  it.content_type = "text";
  it.created_at = kNow;
  return it;
}

struct Row {
  const char* what;
  std::function<std::shared_ptr<SearchProvider>()> make;
  std::string query;
  SearchScope scope;
  std::string id;
  std::string title;  // shown composed
};

TEST(ComposedTexts, DecomposedTextsFoundByTheComposedQuery) {
  const std::string filler(120, 'x');
  const Row rows[] = {
      {"application name",
       [&] {
         auto p = std::make_shared<AppProvider>();
         p->update_apps({AppRecord{"org.example.Menu", "/usr/share/applications/menu.desktop",
                                   kDecomposed + " Menu", "", false}});
         return p;
       },
       "café", SearchScope::Default, "app:org.example.Menu", kComposed + " Menu"},
      {"synchronised command",
       [&] {
         auto p = std::make_shared<SystemCommandProvider>(true);
         p->replace_commands({CommandRecord{"ext:menu", kDecomposed + " Timer", "", "", HitKind::SystemCommand,
                                            "ext:menu", "timer", false}});
         return p;
       },
       "café", SearchScope::Command, "ext:menu", kComposed + " Timer"},
      {"window layout name",
       [&] {
         auto p = std::make_shared<SystemCommandProvider>(true);
         p->set_window_layouts({WindowLayoutPresetRecord{"l1", kDecomposed + " desk", {}}});
         return p;
       },
       "café desk", SearchScope::Command, "layout:l1", "Layout · " + kComposed + " desk"},
      {"snippet title",
       [&] {
         auto p = std::make_shared<SnippetProvider>();
         p->replace_snippets({SnippetRecord{"snip:sig", "sig", kDecomposed + " signature", "Regards", 0}});
         return p;
       },
       "café", SearchScope::Snippet, "snip:sig", ";sig  ·  " + kComposed + " signature"},
      {"snippet content",
       [&] {
         auto p = std::make_shared<SnippetProvider>();
         p->replace_snippets({SnippetRecord{"snip:hi", "hi", "Greeting", "Welcome to the " + kDecomposed, 0}});
         return p;
       },
       "café", SearchScope::Snippet, "snip:hi", ";hi  ·  Greeting"},
      {"clipboard text",
       [&] {
         auto p = std::make_shared<ClipboardProvider>();
         p->replace_items({clip_text(1, kDecomposed + " au lait")});
         return p;
       },
       "café", SearchScope::Clipboard, "clip:1", kComposed + " au lait"},
      {"clipboard text past its shown line",
       [&] {
         auto p = std::make_shared<ClipboardProvider>();
         p->replace_items({clip_text(2, filler + " " + kDecomposed)});
         return p;
       },
       "café", SearchScope::Clipboard, "clip:2", std::string(96, 'x') + "…"},
      {"browser entry",
       [&] {
         auto p = std::make_shared<BrowserProvider>();
         p->replace_entries({BrowserEntryRecord{"b1", kDecomposed + " menu", "https://menu.example/", "Firefox", false}});
         return p;
       },
       "café", SearchScope::Browser, "b1", kComposed + " menu"},
      {"window title",
       [&] {
         auto p = std::make_shared<WindowProvider>();
         p->replace_windows({WindowRecord{7, 100, "Editor", "org.editor", "/usr/bin/editor", kDecomposed + " notes",
                                          false, false, false, 0}});
         return p;
       },
       "café", SearchScope::Window, "win:100:7", kComposed + " notes"},
      {"editor project",
       [&] {
         auto p = std::make_shared<WorkspaceProvider>("/home/u");
         p->replace_workspaces({WorkspaceRecord{"w1", kDecomposed + " site", "/home/u/site", "Code", "com.code",
                                                "/usr/bin/code", 100}});
         return p;
       },
       "café", SearchScope::Workspace, "w1", kComposed + " site"},
      {"web shortcut trigger",
       [&] {
         auto p = std::make_shared<BangProvider>();
         p->replace_bangs({WebBangRecord{"cafe\u0301", "Menu search", "https://menu.example/?q={query}"}});
         return p;
       },
       "!café", SearchScope::Default, "bang:cafe\u0301", "!cafe\u0301  ·  Menu search"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::shared_ptr<SearchProvider> p = r.make();
    const std::vector<ScoredHit> hits = run(*p, make_ctx(r.query, r.scope));
    const ScoredHit* h = find(hits, r.id);
    if (h == nullptr) {
      ADD_FAILURE() << "not found by " << r.query;
      continue;
    }
    EXPECT_EQ(h->hit.title, r.title);
    // Highlights lie within the shown title.
    const std::size_t units = text::utf16_length(h->hit.title);
    for (const MatchRange& m : h->hit.title_highlights) EXPECT_LE(m.start_utf16 + m.len_utf16, units);
  }
}

// What is pasted, opened or listed back keeps the bytes it came with.
TEST(ComposedTexts, PastedAndListedTextsKeepTheirBytes) {
  ClipboardProvider clipboard;
  clipboard.replace_items({clip_text(1, kDecomposed)});
  const auto clip = run(clipboard, make_ctx("café", SearchScope::Clipboard));
  ASSERT_EQ(clip.size(), 1u);
  EXPECT_EQ(clip[0].hit.primary_target, kDecomposed);

  SnippetProvider snippets;
  const SnippetRecord snippet{"snip:cafe\u0301", "cafe\u0301", kDecomposed, kDecomposed + " {cursor}", 5};
  snippets.replace_snippets({snippet});
  EXPECT_EQ(snippets.list_records(), std::vector<SnippetRecord>{snippet});
  const auto snip = run(snippets, make_ctx("café", SearchScope::Snippet));
  ASSERT_EQ(snip.size(), 1u);
  EXPECT_EQ(snip[0].hit.primary_target, snippet.content);

  BangProvider bangs;
  const WebBangRecord bang{"cafe\u0301", kDecomposed, "https://menu.example/?q={query}"};
  bangs.replace_bangs({bang});
  EXPECT_EQ(bangs.list_records(), std::vector<WebBangRecord>{bang});

  WorkspaceProvider workspaces("/home/u");
  workspaces.replace_workspaces({WorkspaceRecord{"w1", "site", "/home/u/" + kDecomposed, "Code", "com.code",
                                                 "/usr/bin/code", 100}});
  const auto ws = run(workspaces, make_ctx("café", SearchScope::Workspace));
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0].hit.primary_target, "/usr/bin/code|/home/u/" + kDecomposed);
}

}  // namespace
}  // namespace kv::providers
