// The calculator provider: arithmetic, base conversion, percentages, unit and
// currency conversion and a set of small text and developer tools, all
// computed locally and answered as at most one hit per query.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kv/provider.h"
#include "kv/records.h"

namespace kv::providers {

// The outcome of one evaluation.
struct CalcResult {
  std::string title;
  std::string primary_target;
  std::string subtitle;
  std::string query_text;  // the trimmed query as typed; part of the hit id
  bool operator==(const CalcResult&) const = default;
};

// Rates per US dollar, keyed by upper-case currency code.
struct CurrencyTable {
  std::map<std::string, double> rates;
  std::int64_t updated_at = 0;  // newest stored rate; 0 for the built-in table

  static CurrencyTable builtin();  // the built-in offline rates
  // A table from stored or synced rate records. Records whose rate is not a
  // finite number above zero are ignored.
  static CurrencyTable from_records(const std::vector<CurrencyRateRecord>& records);
  bool operator==(const CurrencyTable&) const = default;
};

struct WallClock {
  std::int64_t secs = 0;    // since 1970-01-01 UTC (negative before it)
  std::uint32_t nanos = 0;  // 0..999999999
};

// What the calculator reads from the system: the clock, the local time zone
// and the entropy source. Tests substitute fixed ones.
struct CalcSystem {
  // Wall-clock time; nullopt when the clock cannot be read.
  std::function<std::optional<WallClock>()> now;
  // The local zone's offset from UTC in seconds at an instant; nullopt when
  // the instant lies outside what the date library represents.
  std::function<std::optional<std::int32_t>(std::int64_t unix_secs)> utc_offset_at;
  // Fills the buffer with random bytes; false when the source fails.
  std::function<bool(std::span<std::uint8_t>)> random_bytes;

  // The real clock, the process's local zone (TZ) and getrandom(2).
  static const CalcSystem& host();
};

// Tries the readings of the query in their fixed order; the first that applies
// is the result.
std::optional<CalcResult> evaluate_query_with_currencies_localized(std::string_view query,
                                                                   const CurrencyTable& table,
                                                                   bool is_english);
std::optional<CalcResult> evaluate_query_with_currencies_localized(std::string_view query,
                                                                   const CurrencyTable& table,
                                                                   bool is_english,
                                                                   const CalcSystem& sys);

SearchHit calc_result_to_hit(const CalcResult& result, bool include_debug_score);

inline constexpr double kCalculatorScore = 1010.0;

class CalculatorProvider final : public SearchProvider {
 public:
  CalculatorProvider();
  explicit CalculatorProvider(CalcSystem sys);

  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override;

  // Publishes a table built from the records in place of the current one;
  // searches already running finish with the table they took.
  void replace_currency_rates(const std::vector<CurrencyRateRecord>& records);
  std::int64_t currency_updated_at() const;
  std::shared_ptr<const CurrencyTable> currency_table() const;

 private:
  CalcSystem sys_;
  std::atomic<std::shared_ptr<const CurrencyTable>> table_;
};

namespace calculator {

// A civil date and time in the local zone, with the offset that produced it.
struct LocalDateTime {
  std::int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int32_t offset_secs = 0;
};

// Number display shared by every reading.
std::string format_number(double v);

// Decimal number text: optional sign, digits with at most one ".", optional
// exponent; inf, infinity and nan in any case. No surrounding white space.
std::optional<double> parse_float_text(std::string_view s);

// "0x", "0b", "0o" prefixed or plain decimal signed 128-bit integers.
std::optional<std::pair<__int128, int>> parse_prefixed_integer(std::string_view s);
// Digits of the value's 128-bit two's complement (upper-case for hex).
std::string to_radix_digits(__int128 v, int radix);
std::string to_decimal(__int128 v);

std::optional<CalcResult> eval_base_conversion(std::string_view lower, std::string_view text,
                                               bool is_english);
std::optional<CalcResult> eval_percentage(std::string_view lower, std::string_view text,
                                          bool is_english);
std::optional<CalcResult> eval_expression(std::string_view text, bool is_english);

// Currencies and units.
std::optional<std::string> parse_currency_code(std::string_view s);
std::optional<CalcResult> eval_currency(std::string_view lower, std::string_view text,
                                        const CurrencyTable& table, bool is_english,
                                        const CalcSystem& sys);

struct UnitInfo {
  std::string_view dimension_zh;
  std::string_view dimension_en;
  double factor = 1.0;
  std::string_view label;
};
std::optional<UnitInfo> lookup_unit(std::string_view lower_word);
std::optional<CalcResult> eval_unit(std::string_view lower, std::string_view text,
                                    bool is_english);
std::string format_cache_label(const LocalDateTime& local, bool is_english);

// Local date and time of an instant through the system's zone; nullopt when
// it cannot be represented.
std::optional<LocalDateTime> local_date_time(std::int64_t unix_secs, const CalcSystem& sys);
LocalDateTime civil_from_unix(std::int64_t unix_secs, std::int32_t offset_secs);
// "%Y-%m-%d", "%H:%M:%S" and the offset as "+08:00".
std::string format_date(const LocalDateTime& t);
std::string format_time(const LocalDateTime& t);
std::string format_offset(std::int32_t offset_secs);

// Text and developer tools.
std::string truncate_preview(std::string_view s);
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view s);
std::string percent_encode(std::string_view s);
std::optional<std::string> percent_decode(std::string_view s);
std::string sha256_hex(std::string_view bytes);
std::string random_uuid_v4(const CalcSystem& sys);

std::optional<CalcResult> eval_keyword(std::string_view lower, std::string_view text,
                                       bool is_english, const CalcSystem& sys);
std::optional<CalcResult> eval_tool_command(std::string_view text, bool is_english);
std::optional<CalcResult> eval_colour(std::string_view lower, std::string_view text,
                                      bool is_english);
std::optional<CalcResult> eval_unix_timestamp(std::string_view text, bool is_english,
                                              const CalcSystem& sys);

}  // namespace calculator
}  // namespace kv::providers
