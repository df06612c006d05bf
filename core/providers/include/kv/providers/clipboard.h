// Clipboard history search: pinned and recent entries first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kv/matcher/matcher.h"
#include "kv/provider.h"
#include "kv/ranking.h"
#include "kv/records.h"

namespace kv::providers {

namespace clipboard {

struct ClipboardSearchEntry {
  ClipboardHistoryItem item;    // its content is pasted as it is
  std::string search_text;      // one line, at most 96 characters plus "…", composed (NFC)
  matcher::PinyinIndex pinyin;  // of search_text
  // Image entries only (empty otherwise): the English title and the words
  // an image is found by.
  std::string image_title_en;
  std::string image_keywords;
  // Text entries: the content composed, empty where it is composed already.
  std::string composed_content;

  std::string_view content() const { return composed_content.empty() ? item.content : composed_content; }
};

bool is_image(const ClipboardHistoryItem& item);
std::string search_text_of(const ClipboardHistoryItem& item);
// "Just now", "5m ago", ... from the age in seconds (negative counts as 0).
std::string relative_age(std::int64_t age_secs, bool is_english);
// Lines split at line feeds; a final line feed starts no new line.
std::size_t line_count(std::string_view content);

SearchHit item_to_hit(const ClipboardSearchEntry& entry, std::vector<MatchRange> highlights,
                      const ScoreBreakdown& breakdown, std::int64_t now_unix_secs,
                      bool include_debug, bool is_english);

}  // namespace clipboard

// Entries are shared between lists, so that a change rebuilds only what it touched.
using ClipboardList = std::vector<std::shared_ptr<const clipboard::ClipboardSearchEntry>>;

class ClipboardProvider final : public SearchProvider {
 public:
  ClipboardProvider();
  // `items`: pinned newest first, then unpinned newest first.
  void replace_items(std::vector<ClipboardHistoryItem> items);
  // The history in `order` (row ids, same order as replace_items takes):
  // the entries in `fresh` are built anew, every other one is kept from the
  // current list (an id found in neither is left out).
  void update_items(const std::vector<std::int64_t>& order, std::vector<ClipboardHistoryItem> fresh);
  std::uint64_t count() const { return items_.load()->size(); }
  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override;

 private:
  std::atomic<std::shared_ptr<const ClipboardList>> items_;
};

}  // namespace kv::providers
