#include "kv/providers/clipboard.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "provider_kit.h"

namespace kv::providers {
namespace clipboard {
namespace {

constexpr std::size_t kSearchTextScalars = 96;
constexpr std::size_t kEmptyQueryListing = 40;

std::string image_label(const ClipboardHistoryItem& item, std::string_view prefix) {
  return std::string(prefix) + (item.image_meta.empty() ? std::string("PNG") : item.image_meta);
}

std::string item_id(const ClipboardHistoryItem& item) { return "clip:" + std::to_string(item.id); }

}  // namespace

bool is_image(const ClipboardHistoryItem& item) { return item.content_type == "image"; }

std::string search_text_of(const ClipboardHistoryItem& item) {
  if (is_image(item)) return image_label(item, "图片 · ");
  const std::string_view t = text::trim(item.content);
  std::string collapsed;
  collapsed.reserve(std::min<std::size_t>(t.size(), 4 * kSearchTextScalars));
  std::size_t scalars = 0;
  bool in_space = false;
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t start = i;
    const char32_t c = text::decode_utf8(t, i);
    if (text::is_white_space(c)) {
      in_space = true;
      continue;
    }
    if (in_space) {
      if (scalars == kSearchTextScalars) return collapsed + "…";
      collapsed.push_back(' ');
      ++scalars;
      in_space = false;
    }
    if (scalars == kSearchTextScalars) return collapsed + "…";
    collapsed.append(t.substr(start, i - start));
    ++scalars;
  }
  return collapsed;
}

std::string relative_age(std::int64_t age_secs, bool en) {
  const std::int64_t a = std::max<std::int64_t>(age_secs, 0);
  if (a < 60) return en ? "Just now" : "刚刚";
  if (a < 3600) return std::to_string(a / 60) + (en ? "m ago" : " 分钟前");
  if (a < 86400) return std::to_string(a / 3600) + (en ? "h ago" : " 小时前");
  return std::to_string(a / 86400) + (en ? "d ago" : " 天前");
}

std::size_t line_count(std::string_view content) {
  if (content.empty()) return 0;
  const auto feeds = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
  return content.back() == '\n' ? feeds : feeds + 1;
}

SearchHit item_to_hit(const ClipboardSearchEntry& entry, std::vector<MatchRange> highlights,
                      const ScoreBreakdown& breakdown, std::int64_t now_unix_secs,
                      bool include_debug, bool en) {
  const ClipboardHistoryItem& it = entry.item;
  const bool image = is_image(it);
  const std::string prefix = it.pinned ? (en ? "Pinned · " : "置顶 · ") : "";
  const std::string source = it.source_app.empty() ? (en ? "Clipboard" : "剪贴板") : it.source_app;
  // A time in the future reads as age 0; the difference is taken unsigned so
  // that no pair of stored times can overflow.
  std::int64_t age = 0;
  if (it.created_at < now_unix_secs) {
    const std::uint64_t d = static_cast<std::uint64_t>(now_unix_secs) - static_cast<std::uint64_t>(it.created_at);
    age = d > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(d);
  }

  SearchHit hit;
  hit.id = item_id(it);
  hit.kind = HitKind::ClipboardItem;
  hit.title = image && en ? entry.image_title_en : entry.search_text;
  hit.subtitle = prefix + source + " · " + relative_age(age, en);
  if (image) {
    hit.icon_key = IconKey::clipboard_image(it.content);
    hit.primary_target = "img:" + it.content;
  } else {
    const std::size_t lines = line_count(it.content);
    hit.subtitle += " · " + std::to_string(text::scalar_count(it.content)) + (en ? " chars" : " 字");
    if (lines >= 2) hit.subtitle += " (" + std::to_string(lines) + (en ? " lines)" : " 行)");
    hit.icon_key = IconKey::sf_symbol(it.pinned ? "pin.fill" : "doc.on.clipboard");
    hit.primary_target = it.content;
  }
  hit.title_highlights = std::move(highlights);
  hit.is_running = it.pinned;
  hit.is_dataless_icloud = false;
  kit::attach_debug(hit, breakdown, include_debug);
  return hit;
}

}  // namespace clipboard

ClipboardProvider::ClipboardProvider() : items_(std::make_shared<const ClipboardList>()) {}

namespace {

std::shared_ptr<const clipboard::ClipboardSearchEntry> make_entry(ClipboardHistoryItem it) {
  kit::compose(it.source_app);
  std::string st = clipboard::search_text_of(it);
  kit::compose(st);
  matcher::PinyinIndex pinyin = matcher::PinyinIndex::build(st);
  std::string title_en, keywords, composed;
  if (clipboard::is_image(it)) {
    title_en = clipboard::image_label(it, "Image · ");
    keywords = "image img screenshot 截屏 图片 " + it.image_meta;
  } else {
    composed = kit::composed_copy(it.content);
  }
  return std::make_shared<const clipboard::ClipboardSearchEntry>(clipboard::ClipboardSearchEntry{
      std::move(it), std::move(st), std::move(pinyin), std::move(title_en), std::move(keywords), std::move(composed)});
}

}  // namespace

void ClipboardProvider::replace_items(std::vector<ClipboardHistoryItem> items) {
  auto list = std::make_shared<ClipboardList>();
  list->reserve(items.size());
  for (auto& it : items) list->push_back(make_entry(std::move(it)));
  items_.store(std::shared_ptr<const ClipboardList>(std::move(list)));
}

void ClipboardProvider::update_items(const std::vector<std::int64_t>& order, std::vector<ClipboardHistoryItem> fresh) {
  const std::shared_ptr<const ClipboardList> current = items_.load();
  std::unordered_map<std::int64_t, std::shared_ptr<const clipboard::ClipboardSearchEntry>> by_id;
  by_id.reserve(current->size() + fresh.size());
  for (const auto& e : *current) by_id.emplace(e->item.id, e);
  for (auto& it : fresh) {
    const std::int64_t id = it.id;
    by_id.insert_or_assign(id, make_entry(std::move(it)));
  }
  auto list = std::make_shared<ClipboardList>();
  list->reserve(order.size());
  for (std::int64_t id : order)
    if (auto found = by_id.find(id); found != by_id.end()) list->push_back(found->second);
  items_.store(std::shared_ptr<const ClipboardList>(std::move(list)));
}

void ClipboardProvider::search(const QueryContext& ctx, std::vector<ScoredHit>& out) const {
  const std::shared_ptr<const ClipboardList> list = items_.load();
  const std::string_view q = text::trim(ctx.query);

  if (q.empty()) {
    const std::size_t n = std::min(list->size(), clipboard::kEmptyQueryListing);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& e = *(*list)[i];
      const double raw = 500.0 - 4.0 * static_cast<double>(i) + (e.item.pinned ? 200.0 : 0.0);
      const ScoreBreakdown b =
          kit::score(ctx, clipboard::item_id(e.item), HitKind::ClipboardItem, "", raw, 1.0, 1.0, 0.0);
      out.push_back(kit::scored(
          clipboard::item_to_hit(e, {}, b, ctx.now_unix_secs, ctx.include_debug_score, ctx.is_english), b));
    }
    return;
  }

  kit::CallMatcher m(q);
  kit::StaleCheck stale(ctx);
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (stale()) return;
    const auto& e = *(*list)[i];
    const ClipboardHistoryItem& it = e.item;
    std::optional<matcher::FuzzyMatch> match;
    if (clipboard::is_image(it)) {
      match = m.match(ctx.is_english ? e.image_title_en : e.search_text, std::string_view(e.image_keywords),
                      std::string_view(it.source_app), e.pinyin);
    } else {
      match = m.match(e.search_text, e.content(), std::string_view(it.source_app), e.pinyin);
    }
    if (!match) continue;
    const double bonus = std::max(30.0 - 0.25 * static_cast<double>(i), 0.0) + (it.pinned ? 40.0 : 0.0);
    const std::string id = clipboard::item_id(it);
    const ScoreBreakdown b = kit::score(ctx, id, HitKind::ClipboardItem, m.query(), *match, bonus);
    out.push_back(kit::scored(clipboard::item_to_hit(e, std::move(match->highlights), b, ctx.now_unix_secs,
                                                     ctx.include_debug_score, ctx.is_english),
                              b));
  }
}

}  // namespace kv::providers
