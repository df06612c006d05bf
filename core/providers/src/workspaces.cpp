#include "kv/providers/workspaces.h"

#include <algorithm>
#include <utility>

#include "kv/fs.h"
#include "provider_kit.h"

namespace kv::providers {
namespace workspaces {
namespace {

constexpr std::size_t kDefaultCap = 6;
constexpr std::size_t kScopedCap = 50;
constexpr std::size_t kEmptyQueryListing = 40;

}  // namespace

SearchHit workspace_to_hit(const WorkspaceEntry& entry, std::vector<MatchRange> highlights,
                           const ScoreBreakdown& breakdown, bool include_debug) {
  const WorkspaceRecord& r = entry.record;
  SearchHit hit;
  hit.id = r.id;
  hit.kind = HitKind::IdeProject;
  hit.title = r.name;
  hit.subtitle = r.ide_name + " · " + entry.display_path;
  hit.title_highlights = std::move(highlights);
  hit.icon_key = r.ide_app_path.empty() ? IconKey::sf_symbol("folder.badge.gearshape")
                                        : IconKey::app_bundle(r.ide_app_path);
  hit.primary_target = r.ide_app_path + "|" + r.path;
  hit.is_running = false;
  hit.is_dataless_icloud = false;
  kit::attach_debug(hit, breakdown, include_debug);
  return hit;
}

}  // namespace workspaces

WorkspaceProvider::WorkspaceProvider(std::string home_dir)
    : home_dir_(std::move(home_dir)), workspaces_(std::make_shared<const WorkspaceList>()) {}

void WorkspaceProvider::replace_workspaces(std::vector<WorkspaceRecord> records) {
  for (auto& r : records) kit::compose_texts(r);
  std::stable_sort(records.begin(), records.end(), [](const WorkspaceRecord& a, const WorkspaceRecord& b) {
    if (a.last_opened != b.last_opened) return a.last_opened > b.last_opened;
    return a.name < b.name;  // byte order; a prefix sorts first
  });
  auto list = std::make_shared<WorkspaceList>();
  list->reserve(records.size());
  for (auto& r : records) {
    workspaces::WorkspaceEntry e;
    e.pinyin = matcher::PinyinIndex::build(r.name);
    e.display_path = fs::tilde_path(r.path, home_dir_);
    e.search_text = r.ide_name + " " + r.path + " " + e.display_path;
    kit::compose(e.search_text);
    e.record = std::move(r);
    list->push_back(std::move(e));
  }
  workspaces_.store(std::shared_ptr<const WorkspaceList>(std::move(list)));
}

void WorkspaceProvider::search(const QueryContext& ctx, std::vector<ScoredHit>& out) const {
  const std::shared_ptr<const WorkspaceList> list = workspaces_.load();
  const std::string_view q = text::trim(ctx.query);
  const bool workspace_scope = ctx.scope == SearchScope::Workspace;
  const bool default_scope = ctx.scope == SearchScope::Default;

  if (q.empty()) {
    if (!workspace_scope) return;
    const std::size_t n = std::min(list->size(), workspaces::kEmptyQueryListing);
    for (std::size_t i = 0; i < n; ++i) {
      const auto& e = (*list)[i];
      const ScoreBreakdown b = kit::score(ctx, e.record.id, HitKind::IdeProject, "",
                                          500.0 - 4.0 * static_cast<double>(i), 1.0, 1.0, 0.0);
      out.push_back(kit::scored(workspaces::workspace_to_hit(e, {}, b, ctx.include_debug_score), b));
    }
    return;
  }
  if (default_scope && text::scalar_count(q) < 2) return;

  const std::size_t cap = default_scope ? workspaces::kDefaultCap : workspaces::kScopedCap;
  kit::CallMatcher m(q);
  std::vector<ScoredHit> found;
  kit::StaleCheck stale(ctx);
  for (std::size_t i = 0; i < list->size(); ++i) {
    if (stale()) return;
    const auto& e = (*list)[i];
    const WorkspaceRecord& r = e.record;
    const std::optional<std::string_view> second =
        workspace_scope ? std::optional<std::string_view>(r.ide_name) : std::nullopt;
    auto match = m.match(r.name, second, std::string_view(e.search_text), e.pinyin);
    if (!match) continue;
    const double bonus = std::max(24.0 - 0.4 * static_cast<double>(i), 0.0) - (default_scope ? 15.0 : 0.0);
    const ScoreBreakdown b = kit::score(ctx, r.id, HitKind::IdeProject, m.query(), *match, bonus);
    found.push_back(
        kit::scored(workspaces::workspace_to_hit(e, std::move(match->highlights), b, ctx.include_debug_score), b));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const ScoredHit& a, const ScoredHit& b) { return a.score > b.score; });
  if (found.size() > cap) found.resize(cap);
  for (auto& h : found) out.push_back(std::move(h));
}

}  // namespace kv::providers
