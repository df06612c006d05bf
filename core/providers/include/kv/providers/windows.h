// Open windows: cleaned titles, state labels, most recently used first.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kv/matcher/matcher.h"
#include "kv/provider.h"
#include "kv/records.h"

namespace kv::providers {

namespace windows {

struct WindowEntry {
  WindowRecord record;
  matcher::PinyinIndex title_pinyin;  // of clean_title
  matcher::PinyinIndex app_pinyin;    // of record.app_name as given
  std::string clean_title;
  std::string search_text;
};

// Title without dangling separators and without one trailing
// " - <application>" style suffix; an empty title becomes the application name.
std::string clean_title(std::string_view title, std::string_view app_name);
// The shortened application name shown in labels.
std::string display_app_name(std::string_view trimmed_app_name);
std::string item_id(const WindowRecord& r);

SearchHit window_to_hit(const WindowEntry& entry, bool is_first, std::vector<MatchRange> highlights,
                        const ScoreBreakdown& breakdown, bool include_debug, bool is_english);

}  // namespace windows

using WindowList = std::vector<windows::WindowEntry>;

class WindowProvider final : public SearchProvider {
 public:
  WindowProvider();
  // `windows`: most recently used first.
  void replace_windows(std::vector<WindowRecord> windows);
  std::uint64_t count() const { return windows_.load()->size(); }
  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override;

 private:
  std::atomic<std::shared_ptr<const WindowList>> windows_;
};

}  // namespace kv::providers
