#include "kv/providers/browser.h"

#include <algorithm>
#include <utility>

#include "provider_kit.h"

namespace kv::providers {
namespace browser {
namespace {

constexpr std::size_t kDefaultCap = 6;
constexpr std::size_t kScopedCap = 50;
constexpr std::size_t kListing = 30;

HitKind kind_of(const BrowserEntryRecord& r) { return r.is_tab ? HitKind::BrowserTab : HitKind::BrowserBookmark; }

}  // namespace

std::string host_of(std::string_view url) {
  std::string_view rest = url;
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) rest = url.substr(scheme + 3);
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
  while (rest.starts_with("www.")) rest.remove_prefix(4);
  return std::string(rest);
}

SearchHit entry_to_hit(const BrowserEntry& entry, std::vector<MatchRange> highlights,
                       const ScoreBreakdown& breakdown, bool include_debug, bool en) {
  const BrowserEntryRecord& r = entry.record;
  const char* label = r.is_tab ? (en ? "Open Tab" : "已打开标签页") : (en ? "Bookmark" : "书签");
  SearchHit hit;
  hit.id = r.id;
  hit.kind = kind_of(r);
  hit.title = r.title;
  hit.subtitle = r.browser_name + " " + label + " · " + r.url;
  hit.title_highlights = std::move(highlights);
  hit.icon_key = IconKey::sf_symbol(r.is_tab ? "macwindow.badge.plus" : "bookmark.fill");
  hit.primary_target = r.url;
  hit.is_running = r.is_tab;
  hit.is_dataless_icloud = false;
  kit::attach_debug(hit, breakdown, include_debug);
  return hit;
}

}  // namespace browser

BrowserProvider::BrowserProvider() : entries_(std::make_shared<const BrowserList>()) {}

void BrowserProvider::replace_entries(std::vector<BrowserEntryRecord> entries) {
  auto list = std::make_shared<BrowserList>();
  list->reserve(entries.size());
  for (auto& r : entries) {
    kit::compose_texts(r);
    std::string host = browser::host_of(r.url);
    kit::compose(host);
    matcher::PinyinIndex pinyin = matcher::PinyinIndex::build(r.title);
    list->push_back(browser::BrowserEntry{std::move(r), std::move(host), std::move(pinyin)});
  }
  entries_.store(std::shared_ptr<const BrowserList>(std::move(list)));
}

void BrowserProvider::search(const QueryContext& ctx, std::vector<ScoredHit>& out) const {
  const std::shared_ptr<const BrowserList> list = entries_.load();
  if (list->empty()) return;
  const std::string_view q = text::trim(ctx.query);
  const bool default_scope = ctx.scope == SearchScope::Default;

  if (default_scope && (text::scalar_count(q) < 2 || q.front() == '!' || q.front() == ';')) return;

  if (ctx.scope == SearchScope::Browser && q.empty()) {
    // Tabs before bookmarks, each group in list order.
    std::vector<const browser::BrowserEntry*> order;
    order.reserve(list->size());
    for (const auto& e : *list)
      if (e.record.is_tab) order.push_back(&e);
    for (const auto& e : *list)
      if (!e.record.is_tab) order.push_back(&e);
    const std::size_t n = std::min(order.size(), browser::kListing);
    for (std::size_t k = 0; k < n; ++k) {
      const auto& e = *order[k];
      const ScoreBreakdown b = kit::score(ctx, e.record.id, browser::kind_of(e.record), "",
                                          100.0 - static_cast<double>(k), 1.0, 1.0, 0.0);
      out.push_back(kit::scored(browser::entry_to_hit(e, {}, b, ctx.include_debug_score, ctx.is_english), b));
    }
    return;
  }

  const std::size_t cap = default_scope ? browser::kDefaultCap : browser::kScopedCap;
  kit::CallMatcher m(q);
  std::vector<ScoredHit> found;
  kit::StaleCheck stale(ctx);
  for (const auto& e : *list) {
    if (stale()) return;
    const BrowserEntryRecord& r = e.record;
    auto match = m.match(r.title, std::string_view(e.host), std::string_view(r.url), e.pinyin);
    if (!match) continue;
    const ScoreBreakdown b =
        kit::score(ctx, r.id, browser::kind_of(r), m.query(), *match, r.is_tab ? 15.0 : 0.0);
    found.push_back(kit::scored(
        browser::entry_to_hit(e, std::move(match->highlights), b, ctx.include_debug_score, ctx.is_english), b));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const ScoredHit& a, const ScoredHit& b) { return a.score > b.score; });
  if (found.size() > cap) found.resize(cap);
  for (auto& h : found) out.push_back(std::move(h));
}

}  // namespace kv::providers
