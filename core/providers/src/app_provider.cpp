#include "kv/providers/app_provider.h"

#include <array>
#include <utility>

#include "provider_kit.h"

namespace kv::providers {
namespace {

constexpr double kAliasRaw = 450.0;
constexpr double kAliasFieldWeight = 1.5;
constexpr double kRunningBonus = 12.0;
constexpr double kRunningListingBonus = 15.0;
constexpr double kListingRaw = 10.0;
constexpr double kFallbackFrecencyWeight = 0.35;

// Last bundle-identifier components that say nothing about the application.
constexpr std::array<std::string_view, 12> kGenericComponents = {
    "cn", "app", "mac", "pro", "main", "free", "lite", "intl", "macos", "client", "helper", "desktop"};

struct Fallback {
  double raw;
  double field_weight;
};

bool has_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (text::is_white_space(text::decode_utf8(s, i))) return true;
  return false;
}

// The last component of the bundle identifier, for applications whose names
// hide what users type (e.g. an abbreviation of the product). Empty when it
// cannot serve: too short or one of the generic words.
std::string bundle_component(std::string_view bundle_id) {
  const std::size_t dot = bundle_id.rfind('.');
  std::string component =
      text::ascii_lower(text::trim(dot == std::string_view::npos ? bundle_id : bundle_id.substr(dot + 1)));
  if (component.size() <= 1) return {};
  for (std::string_view g : kGenericComponents)
    if (component == g) return {};
  return component;
}

// Only a query of 2 or more characters without white space may use the fallback.
bool fallback_query(std::string_view lower_query) {
  return text::scalar_count(lower_query) >= 2 && !has_white_space(lower_query);
}

std::optional<Fallback> bundle_fallback(std::string_view component, std::string_view lower_query) {
  if (component.empty()) return std::nullopt;
  if (component == lower_query) return Fallback{150.0, 0.75};
  if (component.starts_with(lower_query)) return Fallback{120.0, 0.7};
  if (component.find(lower_query) != std::string_view::npos) return Fallback{85.0, 0.6};
  return std::nullopt;
}

SearchHit app_hit(const AppEntry& e, std::vector<MatchRange> highlights, const ScoreBreakdown& b,
                  const QueryContext& ctx) {
  SearchHit hit;
  hit.id = e.id;
  hit.kind = HitKind::App;
  hit.title = e.record.localized_name;
  hit.subtitle = running_suffix(e.record, ctx.is_english);
  hit.title_highlights = std::move(highlights);
  hit.icon_key = IconKey::app_bundle(e.record.path);
  hit.primary_target = e.record.path;
  hit.is_running = e.record.is_running;
  hit.is_dataless_icloud = false;
  kit::attach_debug(hit, b, ctx.include_debug_score);
  return hit;
}

}  // namespace

std::string running_suffix(const AppRecord& record, bool is_english) {
  std::string_view suffix;
  if (record.is_running) suffix = is_english ? " · Running" : " · 运行中";
  std::string out;
  if (record.english_name.empty() || record.english_name == record.localized_name) {
    out = record.path;
  } else {
    out = record.english_name;
    out += " · ";
    out += record.path;
  }
  out += suffix;
  return out;
}

AppProvider::AppProvider() : apps_(std::make_shared<const AppList>()) {}

void AppProvider::update_apps(std::vector<AppRecord> apps) {
  auto list = std::make_shared<AppList>();
  list->reserve(apps.size());
  for (AppRecord& r : apps) {
    kit::compose_texts(r);
    AppEntry e;
    e.id = "app:" + r.bundle_id;
    e.pinyin = matcher::PinyinIndex::build(r.localized_name);
    e.bundle_component = bundle_component(r.bundle_id);
    e.record = std::move(r);
    list->push_back(std::move(e));
  }
  apps_.store(std::shared_ptr<const AppList>(std::move(list)));
}

std::uint64_t AppProvider::count() const { return apps_.load()->size(); }

void AppProvider::search(const QueryContext& ctx, std::vector<ScoredHit>& out) const {
  const std::shared_ptr<const AppList> apps = apps_.load();
  const RankingState& ranking = kit::ranking_of(ctx);
  const std::string_view trimmed = text::trim(ctx.query);

  if (trimmed.empty()) {
    // Recently used and running applications.
    for (const AppEntry& e : *apps) {
      double bonus;
      auto it = ranking.frecency.find(e.id);
      if (it != ranking.frecency.end() && matcher::decayed_frecency(it->second, ctx.now_unix_secs) > 0.0)
        bonus = e.record.is_running ? kRunningListingBonus : 0.0;
      else if (e.record.is_running)
        bonus = kRunningListingBonus;
      else
        continue;
      ScoreBreakdown b = kit::score(ctx, e.id, HitKind::App, "", kListingRaw, 1.0, 1.0, bonus);
      out.push_back(kit::scored(app_hit(e, {}, b, ctx), b));
    }
    return;
  }

  kit::CallMatcher cm(trimmed);
  const std::string& query = cm.query();
  const std::string lower_query = text::to_lower(query);
  const auto alias = ranking.aliases.find(lower_query);
  const bool use_fallback = fallback_query(lower_query);

  kit::StaleCheck stale(ctx);
  for (const AppEntry& e : *apps) {
    if (stale()) return;
    const bool alias_hit = alias != ranking.aliases.end() && alias->second == e.id;
    double raw, field_weight, frecency_weight;
    std::vector<MatchRange> highlights;
    if (std::optional<matcher::FuzzyMatch> m =
            cm.match(e.record.localized_name, std::string_view(e.record.english_name), std::nullopt, e.pinyin)) {
      raw = m->match_raw;
      field_weight = m->field_weight;
      frecency_weight = m->frecency_weight;
      highlights = std::move(m->highlights);
    } else if (alias_hit) {
      raw = kAliasRaw;
      field_weight = kAliasFieldWeight;
      frecency_weight = 1.0;
    } else if (std::optional<Fallback> f =
                   use_fallback ? bundle_fallback(e.bundle_component, lower_query) : std::nullopt) {
      raw = f->raw;
      field_weight = f->field_weight;
      frecency_weight = kFallbackFrecencyWeight;
    } else {
      continue;
    }
    const double bonus = e.record.is_running ? kRunningBonus : 0.0;
    ScoreBreakdown b = kit::score(ctx, e.id, HitKind::App, query, raw, field_weight, frecency_weight, bonus);
    out.push_back(kit::scored(app_hit(e, std::move(highlights), b, ctx), b));
  }
}

}  // namespace kv::providers
