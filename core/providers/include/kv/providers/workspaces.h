// Recent editor projects, newest first.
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

namespace workspaces {

struct WorkspaceEntry {
  WorkspaceRecord record;
  matcher::PinyinIndex pinyin;  // of record.name
  std::string display_path;
  std::string search_text;
};

SearchHit workspace_to_hit(const WorkspaceEntry& entry, std::vector<MatchRange> highlights,
                           const ScoreBreakdown& breakdown, bool include_debug);

}  // namespace workspaces

using WorkspaceList = std::vector<workspaces::WorkspaceEntry>;

class WorkspaceProvider final : public SearchProvider {
 public:
  explicit WorkspaceProvider(std::string home_dir);
  // Sorted newest first (equal times by name); the sort is stable.
  void replace_workspaces(std::vector<WorkspaceRecord> workspaces);
  std::uint64_t count() const { return workspaces_.load()->size(); }
  std::shared_ptr<const WorkspaceList> snapshot() const { return workspaces_.load(); }
  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override;

 private:
  const std::string home_dir_;
  std::atomic<std::shared_ptr<const WorkspaceList>> workspaces_;
};

}  // namespace kv::providers
