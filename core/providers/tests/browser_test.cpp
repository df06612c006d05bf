#include "kv/providers/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_providers_support.h"

namespace kv::providers {
namespace {

using namespace testing;

BrowserEntryRecord entry(std::string id, std::string title, std::string url, bool tab,
                         std::string browser = "Firefox") {
  return BrowserEntryRecord{std::move(id), std::move(title), std::move(url), std::move(browser), tab};
}

TEST(BrowserHost, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://www.www.example.com/a/b", "example.com"},
      {"https://docs.example.com/a", "docs.example.com"},
      {"example.com", "example.com"},
      {"http://localhost:8080/x", "localhost:8080"},
      {"https://WWW.Example.com/", "WWW.Example.com"},
      {"https://user@www.site.org?q=1", "user@www.site.org?q=1"},
      {"ftp://a/b://c", "a"},
      {"www.bare.net/path", "bare.net"},
      {"", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(browser::host_of(url), host) << url;
}

TEST(BrowserProvider, DefaultScopeNeedsTwoOrdinaryCharacters) {
  BrowserProvider p;
  p.replace_entries({entry("b1", "Grafana Home", "https://grafana.example/", false)});
  struct Case {
    std::string query;
    std::size_t hits;
  };
  for (const Case& c : std::vector<Case>{{"g", 0}, {"gr", 1}, {"!gr", 0}, {";gr", 0}, {"", 0}, {"  ", 0}}) {
    EXPECT_EQ(run(p, make_ctx(c.query)).size(), c.hits) << c.query;
  }
  EXPECT_EQ(run(p, make_ctx("g", SearchScope::Browser)).size(), 1u);
}

TEST(BrowserProvider, BrowserScopeListingPutsTabsFirst) {
  std::vector<BrowserEntryRecord> records;
  for (int i = 0; i < 40; ++i) records.push_back(entry("bm" + std::to_string(i), "B", "https://b.example/", false));
  records.insert(records.begin() + 5, entry("tab0", "T", "https://t.example/", true));
  records.insert(records.begin() + 20, entry("tab1", "T", "https://t.example/", true));
  records.push_back(entry("tab2", "T", "https://t.example/", true));
  BrowserProvider p;
  p.replace_entries(records);

  const auto hits = run(p, make_ctx(" ", SearchScope::Browser));
  ASSERT_EQ(hits.size(), 30u);
  std::vector<std::string> expected{"tab0", "tab1", "tab2"};
  for (int i = 0; i < 27; ++i) expected.push_back("bm" + std::to_string(i));
  EXPECT_EQ(ids(hits), expected);
  std::vector<double> expected_raw;
  for (int k = 0; k < 30; ++k) expected_raw.push_back(100.0 - k);
  EXPECT_EQ(raws(hits), expected_raw);
  EXPECT_EQ(expected_raw[29], 71.0);
  EXPECT_EQ(hits[0].hit.kind, HitKind::BrowserTab);
  EXPECT_EQ(hits[3].hit.kind, HitKind::BrowserBookmark);

  EXPECT_TRUE(run(p, make_ctx("", SearchScope::Default)).empty());
}

TEST(BrowserProvider, TabAndBookmarkOfTheSamePageBothAppear) {
  BrowserProvider p;
  p.replace_entries({entry("bm", "Release Notes", "https://notes.example/r", false),
                     entry("tab", "Release Notes", "https://notes.example/r", true, "Chromium")});
  for (bool en : {true, false}) {
    const auto hits = run(p, make_ctx("release", SearchScope::Default, en));
    ASSERT_EQ(ids(hits), (std::vector<std::string>{"tab", "bm"}));  // the tab's bonus sorts it first
    const SearchHit& tab = hits[0].hit;
    const SearchHit& bm = hits[1].hit;
    EXPECT_DOUBLE_EQ(tab.debug_score->file_meta, 15.0);
    EXPECT_DOUBLE_EQ(bm.debug_score->file_meta, 0.0);
    EXPECT_TRUE(tab.is_running);
    EXPECT_FALSE(bm.is_running);
    EXPECT_EQ(tab.kind, HitKind::BrowserTab);
    EXPECT_EQ(bm.kind, HitKind::BrowserBookmark);
    EXPECT_EQ(tab.icon_key, IconKey::sf_symbol("macwindow.badge.plus"));
    EXPECT_EQ(bm.icon_key, IconKey::sf_symbol("bookmark.fill"));
    EXPECT_EQ(tab.primary_target, "https://notes.example/r");
    EXPECT_EQ(tab.title, "Release Notes");
    EXPECT_FALSE(tab.title_highlights.empty());
    if (en) {
      EXPECT_EQ(tab.subtitle, "Chromium Open Tab · https://notes.example/r");
      EXPECT_EQ(bm.subtitle, "Firefox Bookmark · https://notes.example/r");
    } else {
      EXPECT_EQ(tab.subtitle, "Chromium 已打开标签页 · https://notes.example/r");
      EXPECT_EQ(bm.subtitle, "Firefox 书签 · https://notes.example/r");
    }
  }
}

TEST(BrowserProvider, UrlOnlyMatchStillFindsTheEntry) {
  BrowserProvider p;
  p.replace_entries({entry("b", "Quarterly", "https://intranet.example/zqxjk-report", false)});
  const auto hits = run(p, make_ctx("zqxjk"));
  ASSERT_EQ(ids(hits), std::vector<std::string>{"b"});
  EXPECT_TRUE(hits[0].hit.title_highlights.empty());
}

TEST(BrowserProvider, CapsKeepTheBestAndEqualScoresKeepListOrder) {
  std::vector<BrowserEntryRecord> records;
  for (int i = 0; i < 60; ++i) records.push_back(entry("e" + std::to_string(i), "Kanban", "https://k.example/", false));
  records[42].is_tab = true;  // the bonus lifts it to the front
  BrowserProvider p;
  p.replace_entries(records);

  auto hits = run(p, make_ctx("kanban", SearchScope::Browser));
  ASSERT_EQ(hits.size(), 50u);
  EXPECT_EQ(hits[0].hit.id, "e42");
  EXPECT_EQ(hits[1].hit.id, "e0");
  EXPECT_EQ(hits[49].hit.id, "e49");  // e0..e41, then e43..e49

  hits = run(p, make_ctx("kanban", SearchScope::Default));
  EXPECT_EQ(ids(hits), (std::vector<std::string>{"e42", "e0", "e1", "e2", "e3", "e4"}));
}

}  // namespace
}  // namespace kv::providers
