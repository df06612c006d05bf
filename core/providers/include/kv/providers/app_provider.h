// Application search over the installed applications the front end reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kv/matcher/matcher.h"
#include "kv/provider.h"
#include "kv/records.h"

namespace kv::providers {

struct AppEntry {
  std::string id;  // "app:" + bundle_id
  AppRecord record;
  matcher::PinyinIndex pinyin;  // of record.localized_name
  // Last bundle-identifier component, trimmed and ASCII-lower-cased; empty when
  // it is too short or generic to stand for the application.
  std::string bundle_component;
};
using AppList = std::vector<AppEntry>;

// Subtitle of an application hit: "[english_name · ]path[ · Running]".
std::string running_suffix(const AppRecord& record, bool is_english);

class AppProvider final : public SearchProvider {
 public:
  AppProvider();

  // Builds the whole new list (same order, no de-duplication) and swaps it in.
  void update_apps(std::vector<AppRecord> apps);
  std::uint64_t count() const;
  std::shared_ptr<const AppList> snapshot() const { return apps_.load(); }

  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override;

 private:
  std::atomic<std::shared_ptr<const AppList>> apps_;
};

}  // namespace kv::providers
