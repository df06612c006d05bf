// A provider searching a long list gives up once a newer query has replaced
// the one it serves, instead of scoring every item for nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kv/providers/app_provider.h"
#include "kv/providers/browser.h"
#include "kv/providers/clipboard.h"
#include "kv/providers/commands.h"
#include "kv/providers/snippets.h"
#include "kv/providers/windows.h"
#include "kv/providers/workspaces.h"
#include "list_providers_support.h"

namespace kv::providers {
namespace {

using testing::make_ctx;
using testing::run;

constexpr int kItems = 10'000;

std::string nth(const char* stem, int i) { return std::string(stem) + " " + std::to_string(i); }

struct Case {
  const char* name;
  SearchScope scope;
  const char* query;
  std::function<std::shared_ptr<const SearchProvider>()> make;
};

std::vector<Case> cases() {
  return {
      {"apps", SearchScope::Default, "alpha",
       [] {
         auto p = std::make_shared<AppProvider>();
         std::vector<AppRecord> v;
         for (int i = 0; i < kItems; ++i)
           v.push_back({"org.example.a" + std::to_string(i), "/apps/" + std::to_string(i), nth("Alpha", i), "", false});
         p->update_apps(std::move(v));
         return p;
       }},
      {"clipboard", SearchScope::Clipboard, "alpha",
       [] {
         auto p = std::make_shared<ClipboardProvider>();
         std::vector<ClipboardHistoryItem> v;
         for (int i = 0; i < kItems; ++i) v.push_back({i + 1, nth("alpha", i), "text", "", "", testing::kNow, false});
         p->replace_items(std::move(v));
         return p;
       }},
      {"browser", SearchScope::Browser, "alpha",
       [] {
         auto p = std::make_shared<BrowserProvider>();
         std::vector<BrowserEntryRecord> v;
         for (int i = 0; i < kItems; ++i)
           v.push_back({"b" + std::to_string(i), nth("Alpha", i), "https://e.example/" + std::to_string(i), "B", false});
         p->replace_entries(std::move(v));
         return p;
       }},
      {"windows", SearchScope::Window, "alpha",
       [] {
         auto p = std::make_shared<WindowProvider>();
         std::vector<WindowRecord> v;
         for (int i = 0; i < kItems; ++i)
           v.push_back({static_cast<std::uint32_t>(i + 1), 100, "Editor", "org.example.ed", "/apps/ed", nth("Alpha", i),
                        false, false, false, static_cast<std::uint32_t>(i)});
         p->replace_windows(std::move(v));
         return p;
       }},
      {"workspaces", SearchScope::Workspace, "alpha",
       [] {
         auto p = std::make_shared<WorkspaceProvider>("/home/u");
         std::vector<WorkspaceRecord> v;
         for (int i = 0; i < kItems; ++i)
           v.push_back({"w" + std::to_string(i), nth("alpha", i), "/src/" + std::to_string(i), "Ed", "org.example.ed",
                        "/apps/ed", 0});
         p->replace_workspaces(std::move(v));
         return p;
       }},
      {"snippets", SearchScope::Snippet, "alpha",
       [] {
         auto p = std::make_shared<SnippetProvider>();
         std::vector<SnippetRecord> v;
         for (int i = 0; i < kItems; ++i)
           v.push_back({"snip:a" + std::to_string(i), "a" + std::to_string(i), nth("Alpha", i), "text", 1});
         p->replace_snippets(std::move(v));
         return p;
       }},
      {"commands", SearchScope::Command, "alpha",
       [] {
         auto p = std::make_shared<SystemCommandProvider>(true);
         std::vector<CommandRecord> v;
         for (int i = 0; i < kItems; ++i)
           v.push_back({"c" + std::to_string(i), nth("Alpha", i), "", "", HitKind::Shortcut, "t", "bolt", false});
         p->replace_commands(std::move(v));
         return p;
       }},
  };
}

TEST(StaleQuery, LongListsStopOnceANewerQueryArrives) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto provider = c.make();
    std::atomic<std::uint64_t> generation{7};
    QueryContext ctx = make_ctx(c.query, c.scope);
    ctx.query_id = 7;
    ctx.generation = &generation;
    const std::size_t current = run(*provider, ctx).size();
    EXPECT_GT(current, 0u);

    generation = 8;
    const std::size_t stale = run(*provider, ctx).size();
    EXPECT_LT(stale, current);
  }
}

}  // namespace
}  // namespace kv::providers
