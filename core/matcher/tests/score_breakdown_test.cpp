#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <functional>

#include "kv/matcher/matcher.h"

namespace kv::matcher {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kDay = 86400;

struct BreakdownCase {
  const char* name;
  std::function<void(RankingState&)> setup;
  HitKind kind;
  const char* query;
  double match_raw, field_weight, frecency_weight, file_meta;
  double frecency, query_binding, total;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const BreakdownCase& c, std::ostream* os) { *os << c.name; }

class ScoreBreakdownTest : public testing::TestWithParam<BreakdownCase> {};

TEST_P(ScoreBreakdownTest, Table) {
  const BreakdownCase& c = GetParam();
  RankingState ranking;
  if (c.setup) c.setup(ranking);
  ScoreBreakdown b = compute_score_breakdown_weighted("app:org.example.Item", c.kind, c.query, ranking, kNow,
                                                      c.match_raw, c.field_weight, c.frecency_weight, c.file_meta);
  EXPECT_DOUBLE_EQ(b.match_raw, c.match_raw);
  EXPECT_DOUBLE_EQ(b.field_weight, c.field_weight);
  EXPECT_DOUBLE_EQ(b.category_base, category_base(c.kind));
  EXPECT_DOUBLE_EQ(b.file_meta, c.file_meta);
  EXPECT_NEAR(b.frecency, c.frecency, 1e-9);
  EXPECT_NEAR(b.query_binding, c.query_binding, 1e-9);
  EXPECT_NEAR(b.total, c.total, 1e-9);
  EXPECT_DOUBLE_EQ(b.total, b.file_meta + (((b.match_raw * b.field_weight + b.category_base) + b.frecency) +
                                           b.query_binding));
}

const std::string kId = "app:org.example.Item";
auto frecency(double score, std::int64_t last_used) {
  return [=](RankingState& r) { r.frecency[kId] = {score, 4, last_used}; };
}
const double kLn25x95 = std::log(2.5) * 95;  // ≈ 87.05

INSTANTIATE_TEST_SUITE_P(
    Table, ScoreBreakdownTest,
    testing::Values(
        BreakdownCase{"no_learning_data", nullptr, HitKind::App, "x", 400, 1.5, 1.0, 12, 0, 0, 732},
        BreakdownCase{"half_life", frecency(3, kNow - 14 * kDay), HitKind::App, "", 0, 1, 1.0, 0, kLn25x95, 0,
                      120 + kLn25x95},
        BreakdownCase{"half_weight", frecency(3, kNow - 14 * kDay), HitKind::App, "", 0, 1, 0.5, 0, kLn25x95 / 2, 0,
                      120 + kLn25x95 / 2},
        BreakdownCase{"weight_capped_at_one", frecency(3, kNow - 14 * kDay), HitKind::App, "", 0, 1, 1.7, 0,
                      kLn25x95, 0, 120 + kLn25x95},
        BreakdownCase{"negative_weight_is_zero", frecency(3, kNow), HitKind::App, "", 0, 1, -2, 0, 0, 0, 120},
        BreakdownCase{"future_last_use_not_decayed", frecency(3, kNow + 5 * kDay), HitKind::File, "", 10, 1, 0.5, 0,
                      std::log(4.0) * 95 * 0.5, 0, 10 + 50 + std::log(4.0) * 95 * 0.5},
        BreakdownCase{"white_space_query_has_no_binding",
                      [](RankingState& r) { r.aliases[""] = kId; r.query_bindings[""] = {{kId, 3}}; }, HitKind::App,
                      " \t ", 0, 1, 1, 0, 0, 0, 120},
        BreakdownCase{"alias_and_two_picks",
                      [](RankingState& r) { r.aliases["vs"] = kId; r.query_bindings["vs"] = {{kId, 2}}; },
                      HitKind::App, "vs", 0, 1, 1, 0, 0, 500 + std::log(2.0) * 60 + 350,
                      120 + 500 + std::log(2.0) * 60 + 350},
        BreakdownCase{"query_trimmed_and_lowered", [](RankingState& r) { r.aliases["vs"] = kId; }, HitKind::App,
                      " VS ", 0, 1, 1, 0, 0, 500, 620},
        BreakdownCase{"alias_of_another_item", [](RankingState& r) { r.aliases["vs"] = "app:other"; },
                      HitKind::App, "vs", 0, 1, 1, 0, 0, 0, 120},
        BreakdownCase{"bindings_per_hit_count",
                      [](RankingState& r) {
                        r.query_bindings["ed"] = {{"app:other", 9}, {kId, 1}, {kId, 0}, {kId, 5}};
                      },
                      HitKind::Snippet, "ed", 100, 0.5, 1, -3, 0, 80 + std::log(5.0) * 60 + 350,
                      -3 + 50 + 115 + 80 + std::log(5.0) * 60 + 350},
        BreakdownCase{"web_bang_base", nullptr, HitKind::WebBang, "g", 1, 1, 1, 0, 0, 0, 281},
        BreakdownCase{"ide_project_base", nullptr, HitKind::IdeProject, "g", 0, 1, 1, 0, 0, 0, 82}),
    [](const testing::TestParamInfo<BreakdownCase>& info) { return std::string(info.param.name); });

TEST(ScoreBreakdownTest2, CategoryBases) {
  const std::pair<HitKind, double> table[] = {
      {HitKind::App, 120},          {HitKind::File, 50},          {HitKind::Directory, 55},
      {HitKind::Calculator, 260},   {HitKind::SystemCommand, 90}, {HitKind::Shortcut, 75},
      {HitKind::SettingsPane, 65},  {HitKind::FallbackToFile, 10}, {HitKind::ClipboardItem, 100},
      {HitKind::ContentMatch, 80},  {HitKind::BrowserBookmark, 45}, {HitKind::BrowserTab, 70},
      {HitKind::WebBang, 280},      {HitKind::Snippet, 115},      {HitKind::OpenWindow, 105},
      {HitKind::IdeProject, 82}};
  static_assert(std::size(table) == kHitKindCount);
  for (auto [kind, base] : table) EXPECT_EQ(category_base(kind), base) << static_cast<int>(kind);
}

}  // namespace
}  // namespace kv::matcher
