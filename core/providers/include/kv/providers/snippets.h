// Snippets: keyword-triggered text templates, their search, and placeholder
// expansion ({date}, {time}, {datetime}, {uuid}, {clipboard}, {cursor}).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kv/matcher/matcher.h"
#include "kv/provider.h"
#include "kv/error.h"
#include "kv/records.h"
#include "kv/storage/state_db.h"

namespace kv::providers {

namespace snippets {

// A local calendar time, as the date and time placeholders print it.
struct LocalStamp {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const LocalStamp&) const = default;
};
// Unix seconds in the system's time zone.
LocalStamp local_stamp(std::int64_t unix_secs);
LocalStamp local_stamp_now();
using LocalTimeFn = std::function<LocalStamp(std::int64_t unix_secs)>;

// A fresh random version-4 UUID, lower-case 8-4-4-4-12.
std::string new_uuid_v4();

// Largest text an expansion gives, in bytes: the clipboard history's text
// limit, so whatever is expanded can be copied and kept whole.
inline constexpr std::size_t kExpansionMaxBytes = storage::kClipboardTextMaxBytes;

// The refusal of an expansion that would pass kExpansionMaxBytes.
EngineError expansion_too_large();

// Replaces every placeholder but {cursor}; the clipboard text goes in last,
// so placeholders inside it stay literal. Throws expansion_too_large()
// before building a text past the limit.
std::string expand_placeholders_in(const LocalStamp& stamp, std::string_view clipboard_text,
                                   std::string_view text);
// Expansion at a given time: the first {cursor} marks the caret, counted back
// from the end of the text in Unicode scalar values; later ones vanish.
// Throws expansion_too_large() when the whole would pass the limit.
ExpandedSnippet expand_with_cursor_at(const LocalStamp& stamp, std::string_view template_text,
                                      std::string_view clipboard_text);

struct SnippetEntry {
  SnippetRecord record;         // as stored: listed back, and its content pasted, as it is
  matcher::PinyinIndex pinyin;  // of title()
  // The record's texts composed (NFC), each empty where it is composed already.
  std::string composed_title;
  std::string composed_keyword;
  std::string composed_content;

  std::string_view title() const { return composed_title.empty() ? record.title : composed_title; }
  std::string_view keyword() const { return composed_keyword.empty() ? record.keyword : composed_keyword; }
  std::string_view content() const { return composed_content.empty() ? record.content : composed_content; }
};

SearchHit snippet_to_hit(const SnippetEntry& entry, const std::vector<MatchRange>& highlights,
                         const ScoreBreakdown& breakdown, bool include_debug, bool is_english,
                         const LocalStamp& stamp);

}  // namespace snippets

// Expansion at the current local time.
ExpandedSnippet expand_snippet_with_cursor(std::string_view template_text,
                                           std::string_view clipboard_text);

using SnippetList = std::vector<snippets::SnippetEntry>;

class SnippetProvider final : public SearchProvider {
 public:
  // `local_time` turns the query's time into the local time of the previews.
  explicit SnippetProvider(snippets::LocalTimeFn local_time = snippets::local_stamp);
  void replace_snippets(std::vector<SnippetRecord> snippets);
  std::vector<SnippetRecord> list_records() const;
  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override;

 private:
  snippets::LocalTimeFn local_time_;
  std::atomic<std::shared_ptr<const SnippetList>> snippets_;
};

}  // namespace kv::providers
