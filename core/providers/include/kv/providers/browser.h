// Browser bookmarks and open tabs, as the front end reads them.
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

namespace browser {

struct BrowserEntry {
  BrowserEntryRecord record;
  std::string host;
  matcher::PinyinIndex pinyin;  // of record.title
};

// The part between "://" and the first "/", without leading "www." prefixes.
std::string host_of(std::string_view url);

SearchHit entry_to_hit(const BrowserEntry& entry, std::vector<MatchRange> highlights,
                       const ScoreBreakdown& breakdown, bool include_debug, bool is_english);

}  // namespace browser

using BrowserList = std::vector<browser::BrowserEntry>;

class BrowserProvider final : public SearchProvider {
 public:
  BrowserProvider();
  void replace_entries(std::vector<BrowserEntryRecord> entries);
  std::uint64_t count() const { return entries_.load()->size(); }
  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override;

 private:
  std::atomic<std::shared_ptr<const BrowserList>> entries_;
};

}  // namespace kv::providers
