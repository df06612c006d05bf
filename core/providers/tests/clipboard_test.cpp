#include "kv/providers/clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_providers_support.h"

namespace kv::providers {
namespace {

using namespace testing;

ClipboardHistoryItem text_item(std::int64_t id, std::string content, bool pinned = false,
                               std::int64_t age = 0, std::string source = "") {
  ClipboardHistoryItem it;
  it.id = id;
  it.content = std::move(content);
  it.content_type = "text";
  it.source_app = std::move(source);
  it.created_at = kNow - age;
  it.pinned = pinned;
  return it;
}

ClipboardHistoryItem image_item(std::int64_t id, std::string path, std::string meta, std::int64_t age = 0) {
  ClipboardHistoryItem it;
  it.id = id;
  it.content = std::move(path);
  it.content_type = "image";
  it.image_meta = std::move(meta);
  it.created_at = kNow - age;
  return it;
}

TEST(ClipboardProvider, EmptyQueryFavoursPinnedThenRecent) {
  std::vector<ClipboardHistoryItem> items;
  for (int i = 0; i < 3; ++i) items.push_back(text_item(1000 + i, "pinned " + std::to_string(i), true));
  for (int i = 0; i < 50; ++i) items.push_back(text_item(i + 1, "entry " + std::to_string(i)));
  ClipboardProvider p;
  p.replace_items(items);

  const auto hits = run(p, make_ctx("   ", SearchScope::Clipboard));
  ASSERT_EQ(hits.size(), 40u);
  std::vector<double> expected{700, 696, 692};
  for (int i = 3; i < 40; ++i) expected.push_back(500.0 - 4.0 * i);
  EXPECT_EQ(raws(hits), expected);
  EXPECT_EQ(expected[3], 488);
  EXPECT_EQ(expected.back(), 344);
  EXPECT_EQ(hits[0].hit.id, "clip:1000");
  EXPECT_EQ(hits[3].hit.id, "clip:1");
  EXPECT_DOUBLE_EQ(hits[0].score, 700.0 + 100.0);
}

TEST(ClipboardProvider, MatchBonusFallsWithIndexAndPinnedAddsForty) {
  std::vector<ClipboardHistoryItem> items;
  items.push_back(text_item(1, "zebra alpha", true));
  for (int i = 1; i < 151; ++i) items.push_back(text_item(i + 1, "filler " + std::to_string(i)));
  items[4].content = "zebra four";
  items[150].content = "zebra last";
  ClipboardProvider p;
  p.replace_items(items);

  const auto hits = run(p, make_ctx("zebra", SearchScope::Clipboard));
  ASSERT_EQ(ids(hits), (std::vector<std::string>{"clip:1", "clip:5", "clip:151"}));
  EXPECT_DOUBLE_EQ(hits[0].hit.debug_score->file_meta, 70.0);
  EXPECT_DOUBLE_EQ(hits[1].hit.debug_score->file_meta, 29.0);
  EXPECT_DOUBLE_EQ(hits[2].hit.debug_score->file_meta, 0.0);
  EXPECT_FALSE(hits[1].hit.title_highlights.empty());
}

// An update names the new order and carries only the entries that changed;
// what is searched is then what a whole replacement with the same list gives.
TEST(ClipboardProvider, AnUpdateSearchesLikeAWholeReplacement) {
  ClipboardProvider updated;
  updated.replace_items({text_item(1, "alpha one"), text_item(2, "beta two"), text_item(3, "gamma three")});
  // 4 is new, 2 changed (now pinned, another source), 3 is gone, 1 is kept.
  updated.update_items({2, 4, 1}, {text_item(2, "beta two", true, 0, "org.term"), text_item(4, "delta four")});
  ClipboardProvider whole;
  whole.replace_items(
      {text_item(2, "beta two", true, 0, "org.term"), text_item(4, "delta four"), text_item(1, "alpha one")});

  for (const char* q : {"", "a", "beta", "term", "gamma"}) {
    SCOPED_TRACE(q);
    const auto got = run(updated, make_ctx(q, SearchScope::Clipboard));
    const auto want = run(whole, make_ctx(q, SearchScope::Clipboard));
    EXPECT_EQ(ids(got), ids(want));
    EXPECT_EQ(raws(got), raws(want));
  }
  EXPECT_EQ(updated.count(), 3u);
}

TEST(ClipboardHit, TitlesAndSubtitles) {
  struct Case {
    ClipboardHistoryItem item;
    bool english;
    std::string title, subtitle;
  };
  const std::string long_text(200, 'q');
  const std::vector<Case> cases = {
      {text_item(1, long_text), true, std::string(96, 'q') + "…", "Clipboard · Just now · 200 chars"},
      {text_item(2, "a\n\n  b"), true, "a b", "Clipboard · Just now · 6 chars (3 lines)"},
      {text_item(3, "  one line  "), true, "one line", "Clipboard · Just now · 12 chars"},
      {text_item(4, "héllo", true, 300, "Terminal"), true, "héllo", "Pinned · Terminal · 5m ago · 5 chars"},
      {text_item(5, "x\ny\n", true, 7200), false, "x y", "置顶 · 剪贴板 · 2 小时前 · 4 字 (2 行)"},
      {text_item(6, "abc", false, 59), true, "abc", "Clipboard · Just now · 3 chars"},
      {text_item(7, "abc", false, 60), true, "abc", "Clipboard · 1m ago · 3 chars"},
      {text_item(8, "abc", false, 3600), true, "abc", "Clipboard · 1h ago · 3 chars"},
      {text_item(9, "abc", false, 86400), false, "abc", "剪贴板 · 1 天前 · 3 字"},
      {text_item(10, "abc", false, -500), true, "abc", "Clipboard · Just now · 3 chars"},
      {text_item(11, "abc", false, 60), false, "abc", "剪贴板 · 1 分钟前 · 3 字"},
      {text_item(12, "abc", false, 59), false, "abc", "剪贴板 · 刚刚 · 3 字"},
      {image_item(13, "/data/img/1.png", "", 3600), true, "Image · PNG", "Clipboard · 1h ago"},
      {image_item(14, "/data/img/2.png", "", 0), false, "图片 · PNG", "剪贴板 · 刚刚"},
      {image_item(15, "/data/img/3.png", "1280×720 JPEG", 0), true, "Image · 1280×720 JPEG", "Clipboard · Just now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.id);
    ClipboardProvider p;
    p.replace_items({c.item});
    const auto hits = run(p, make_ctx("", SearchScope::Clipboard, c.english));
    ASSERT_EQ(hits.size(), 1u);
    const SearchHit& h = hits[0].hit;
    EXPECT_EQ(h.id, "clip:" + std::to_string(c.item.id));
    EXPECT_EQ(h.kind, HitKind::ClipboardItem);
    EXPECT_EQ(h.title, c.title);
    EXPECT_EQ(h.subtitle, c.subtitle);
    EXPECT_EQ(h.is_running, c.item.pinned);
    if (c.item.content_type == "image") {
      EXPECT_EQ(h.icon_key, IconKey::clipboard_image(c.item.content));
      EXPECT_EQ(h.primary_target, "img:" + c.item.content);
    } else {
      EXPECT_EQ(h.icon_key, IconKey::sf_symbol(c.item.pinned ? "pin.fill" : "doc.on.clipboard"));
      EXPECT_EQ(h.primary_target, c.item.content);
    }
  }
}

TEST(ClipboardProvider, ImageIsFoundThroughItsDescriptionWords) {
  ClipboardProvider p;
  p.replace_items({text_item(1, "some text"), image_item(2, "/data/img/2.png", "")});
  for (bool en : {true, false}) {
    const auto hits = run(p, make_ctx("screenshot", SearchScope::Clipboard, en));
    EXPECT_EQ(ids(hits), std::vector<std::string>{"clip:2"});
  }
}

TEST(ClipboardText, LineCountAndSearchText) {
  using clipboard::line_count;
  EXPECT_EQ(line_count(""), 0u);
  EXPECT_EQ(line_count("a"), 1u);
  EXPECT_EQ(line_count("a\n"), 1u);
  EXPECT_EQ(line_count("\n"), 1u);
  EXPECT_EQ(line_count("a\nb"), 2u);
  EXPECT_EQ(line_count("a\n\nb\n"), 3u);

  // Exactly 96 characters after collapsing: no ellipsis; one more: ellipsis.
  const std::string ninety_six = std::string(94, 'x') + "\u3000\t y";  // ideographic space collapses too
  EXPECT_EQ(clipboard::search_text_of(text_item(1, ninety_six)), std::string(94, 'x') + " y");
  EXPECT_EQ(clipboard::search_text_of(text_item(1, ninety_six + "z")), std::string(94, 'x') + " y…");
  EXPECT_EQ(clipboard::search_text_of(text_item(1, std::string(96, 'x') + "   z")), std::string(96, 'x') + "…");
  EXPECT_EQ(clipboard::search_text_of(text_item(1, std::string(96, 'x') + "   ")), std::string(96, 'x'));
}

}  // namespace
}  // namespace kv::providers
