// The calculator provider: the order of readings, the hit it produces and the
// host's clock, time zone and entropy source.
#include <sys/random.h>

#include <cerrno>
#include <ctime>

#include "kv/providers/calculator.h"
#include "kv/text.h"

namespace kv::providers {
namespace {

std::optional<WallClock> host_now() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return std::nullopt;
  return WallClock{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::optional<std::int32_t> host_utc_offset_at(std::int64_t unix_secs) {
  const time_t t = static_cast<time_t>(unix_secs);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

bool host_random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

const CalcSystem& CalcSystem::host() {
  // Never destroyed: a search left running at exit may still calculate.
  static const auto* sys = new CalcSystem{host_now, host_utc_offset_at, host_random_bytes};
  return *sys;
}

std::optional<CalcResult> evaluate_query_with_currencies_localized(std::string_view query,
                                                                   const CurrencyTable& table,
                                                                   bool is_english) {
  return evaluate_query_with_currencies_localized(query, table, is_english, CalcSystem::host());
}

std::optional<CalcResult> evaluate_query_with_currencies_localized(std::string_view query,
                                                                   const CurrencyTable& table,
                                                                   bool is_english,
                                                                   const CalcSystem& sys) {
  namespace calc = calculator;
  const std::string_view text = kv::text::trim(query);
  if (text.empty()) return std::nullopt;
  const std::string lower = kv::text::to_lower(text);

  std::optional<CalcResult> r = calc::eval_keyword(lower, text, is_english, sys);
  if (!r) r = calc::eval_tool_command(text, is_english);
  if (!r) r = calc::eval_colour(lower, text, is_english);
  if (!r) r = calc::eval_unix_timestamp(text, is_english, sys);
  if (!r) r = calc::eval_base_conversion(lower, text, is_english);
  if (!r) r = calc::eval_currency(lower, text, table, is_english, sys);
  if (!r) r = calc::eval_unit(lower, text, is_english);
  if (!r) r = calc::eval_percentage(lower, text, is_english);
  if (!r) r = calc::eval_expression(text, is_english);
  if (r) r->query_text = std::string(text);
  return r;
}

SearchHit calc_result_to_hit(const CalcResult& result, bool include_debug_score) {
  SearchHit hit;
  hit.id = "calc:" + result.query_text;
  hit.kind = HitKind::Calculator;
  hit.title = result.title;
  hit.subtitle = result.subtitle;
  hit.icon_key = IconKey::sf_symbol("equal.square.fill");
  hit.primary_target = result.primary_target;
  hit.is_running = false;
  hit.is_dataless_icloud = false;
  if (include_debug_score) {
    ScoreBreakdown b;
    b.match_raw = 500;
    b.field_weight = 1.5;
    b.category_base = 260;
    b.frecency = 0;
    b.query_binding = 0;
    b.file_meta = 0;
    b.total = kCalculatorScore;
    hit.debug_score = b;
  }
  return hit;
}

CalculatorProvider::CalculatorProvider() : CalculatorProvider(CalcSystem::host()) {}

CalculatorProvider::CalculatorProvider(CalcSystem sys)
    : sys_(std::move(sys)), table_(std::make_shared<const CurrencyTable>(CurrencyTable::builtin())) {}

void CalculatorProvider::search(const QueryContext& ctx, std::vector<ScoredHit>& out) const {
  const std::shared_ptr<const CurrencyTable> table = table_.load();
  auto result = evaluate_query_with_currencies_localized(ctx.query, *table, ctx.is_english, sys_);
  if (!result) return;
  out.push_back(ScoredHit{calc_result_to_hit(*result, ctx.include_debug_score), kCalculatorScore});
}

void CalculatorProvider::replace_currency_rates(const std::vector<CurrencyRateRecord>& records) {
  table_.store(std::make_shared<const CurrencyTable>(CurrencyTable::from_records(records)));
}

std::int64_t CalculatorProvider::currency_updated_at() const { return table_.load()->updated_at; }

std::shared_ptr<const CurrencyTable> CalculatorProvider::currency_table() const { return table_.load(); }

}  // namespace kv::providers
