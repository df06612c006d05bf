// Currency conversion with rates per US dollar, and unit and temperature
// conversion.
#include <array>
#include <cmath>

#include "calc_util.h"
#include "kv/providers/calculator.h"
#include "kv/text.h"

namespace kv::providers::calculator {
namespace {

struct CurrencyInfo {
  std::string_view code;
  double rate_per_usd;
  std::array<std::string_view, 6> words;  // empty entries unused
};

constexpr CurrencyInfo kCurrencies[] = {
    {"USD", 1.0, {"usd", "us$", "$", "美元", "美金", "刀"}},
    {"CNY", 7.24, {"cny", "rmb", "¥", "￥", "人民币", "元"}},
    {"EUR", 0.92, {"eur", "€", "欧元"}},
    {"JPY", 154.0, {"jpy", "日元", "日币"}},
    {"GBP", 0.79, {"gbp", "£", "英镑"}},
    {"HKD", 7.78, {"hkd", "港币", "港元"}},
    {"TWD", 32.4, {"twd", "新台币", "台币"}},
    {"KRW", 1390.0, {"krw", "韩元", "韩币"}},
    {"SGD", 1.34, {"sgd", "新币", "新加坡元"}},
    {"AUD", 1.53, {"aud", "澳元", "澳币"}},
    {"CAD", 1.39, {"cad", "加元", "加币"}},
    {"CHF", 0.88, {"chf", "瑞士法郎", "瑞郎"}},
    {"NZD", 1.69, {"nzd", "纽币", "新西兰元"}},
    {"INR", 84.5, {"inr", "₹", "卢比", "印度卢比"}},
    {"BRL", 5.8, {"brl", "雷亚尔"}},
    {"MXN", 20.1, {"mxn", "比索", "墨西哥比索"}},
    {"THB", 34.6, {"thb", "฿", "泰铢"}},
    {"MYR", 4.45, {"myr", "马币", "林吉特"}},
    {"VND", 25400.0, {"vnd", "₫", "越南盾"}},
    {"IDR", 15850.0, {"idr", "印尼盾"}},
    {"PHP", 58.6, {"php", "₱", "菲律宾比索"}},
    {"SEK", 10.9, {"sek", "瑞典克朗"}},
    {"NOK", 11.0, {"nok", "挪威克朗"}},
    {"PLN", 4.08, {"pln", "兹罗提"}},
    {"AED", 3.67, {"aed", "迪拉姆"}},
    {"SAR", 3.75, {"sar", "里亚尔"}},
};

struct UnitWord {
  std::string_view word;
  int dimension;
  double factor;
  std::string_view label;
};

struct Dimension {
  std::string_view zh;
  std::string_view en;
};

constexpr Dimension kDimensions[] = {
    {"长度", "Length"}, {"质量", "Mass"}, {"存储", "Storage"}, {"时间", "Time"}};

constexpr UnitWord kUnits[] = {
    {"m", 0, 1, "m"}, {"meter", 0, 1, "m"}, {"meters", 0, 1, "m"},
    {"mm", 0, 0.001, "mm"}, {"cm", 0, 0.01, "cm"}, {"km", 0, 1000, "km"},
    {"in", 0, 0.0254, "in"}, {"inch", 0, 0.0254, "in"}, {"inches", 0, 0.0254, "in"},
    {"ft", 0, 0.3048, "ft"}, {"foot", 0, 0.3048, "ft"}, {"feet", 0, 0.3048, "ft"},
    {"yd", 0, 0.9144, "yd"},
    {"mi", 0, 1609.344, "mi"}, {"mile", 0, 1609.344, "mi"}, {"miles", 0, 1609.344, "mi"},
    {"g", 1, 1, "g"}, {"mg", 1, 0.001, "mg"}, {"kg", 1, 1000, "kg"},
    {"t", 1, 1000000, "t"}, {"ton", 1, 1000000, "t"},
    {"oz", 1, 28.349523125, "oz"}, {"lb", 1, 453.59237, "lb"}, {"lbs", 1, 453.59237, "lb"},
    {"b", 2, 1, "B"}, {"byte", 2, 1, "B"}, {"bytes", 2, 1, "B"},
    {"kb", 2, 1000, "KB"}, {"mb", 2, 1000000, "MB"}, {"gb", 2, 1000000000, "GB"},
    {"tb", 2, 1000000000000, "TB"},
    {"kib", 2, 1024, "KiB"}, {"mib", 2, 1048576, "MiB"}, {"gib", 2, 1073741824, "GiB"},
    {"tib", 2, 1099511627776, "TiB"},
    {"s", 3, 1, "s"}, {"sec", 3, 1, "s"}, {"secs", 3, 1, "s"}, {"ms", 3, 0.001, "ms"},
    {"min", 3, 60, "min"}, {"mins", 3, 60, "min"},
    {"h", 3, 3600, "h"}, {"hr", 3, 3600, "h"}, {"hrs", 3, 3600, "h"},
    {"hour", 3, 3600, "h"}, {"hours", 3, 3600, "h"},
    {"d", 3, 86400, "d"}, {"day", 3, 86400, "d"}, {"days", 3, 86400, "d"},
    {"w", 3, 604800, "w"}, {"week", 3, 604800, "w"}, {"weeks", 3, 604800, "w"},
};

enum class Temp { None, Celsius, Fahrenheit, Kelvin };

Temp temperature_unit(std::string_view w) {
  if (w == "c" || w == "°c" || w == "celsius") return Temp::Celsius;
  if (w == "f" || w == "°f" || w == "fahrenheit") return Temp::Fahrenheit;
  if (w == "k" || w == "kelvin") return Temp::Kelvin;
  return Temp::None;
}

bool is_amount_char(char c) { return (c >= '0' && c <= '9') || c == '.' || c == ','; }

bool is_finite_rate(double r) { return std::isfinite(r) && r > 0; }

std::string source_label(const CurrencyTable& table, bool is_english, const CalcSystem& sys) {
  if (table.updated_at < 1) return is_english ? "Built-in offline rates" : "内置离线基准汇率";
  if (auto local = local_date_time(table.updated_at, sys)) return format_cache_label(*local, is_english);
  return is_english ? "Offline cache" : "离线缓存";
}

}  // namespace

std::optional<std::string> parse_currency_code(std::string_view s) {
  const std::string_view word = kv::text::trim(s);
  if (word.empty()) return std::nullopt;
  for (const auto& c : kCurrencies)
    for (std::string_view w : c.words)
      if (!w.empty() && w == word) return std::string(c.code);
  return std::nullopt;
}

std::optional<UnitInfo> lookup_unit(std::string_view lower_word) {
  for (const auto& u : kUnits) {
    if (u.word == lower_word) {
      const Dimension& d = kDimensions[u.dimension];
      return UnitInfo{d.zh, d.en, u.factor, u.label};
    }
  }
  return std::nullopt;
}

std::string format_cache_label(const LocalDateTime& local, bool is_english) {
  return (is_english ? "Offline cache " : "离线缓存 ") + format_date(local);
}

std::optional<CalcResult> eval_currency(std::string_view lower, std::string_view /*text*/,
                                        const CurrencyTable& table, bool is_english,
                                        const CalcSystem& sys) {
  static constexpr std::string_view kSeparators[] = {" to ", " in ", " -> ", " 转 ", " 换 ", "转", "换"};
  std::size_t pos = std::string_view::npos;
  std::size_t sep_len = 0;
  for (std::string_view sep : kSeparators) {
    pos = lower.find(sep);
    if (pos != std::string_view::npos) {
      sep_len = sep.size();
      break;
    }
  }
  if (pos == std::string_view::npos) return std::nullopt;
  auto target = parse_currency_code(lower.substr(pos + sep_len));
  if (!target) return std::nullopt;
  const std::string_view left = kv::text::trim(lower.substr(0, pos));
  if (left.empty()) return std::nullopt;

  std::optional<double> amount;
  std::optional<std::string> source;
  static constexpr std::pair<std::string_view, std::string_view> kSymbols[] = {
      {"$", "USD"}, {"€", "EUR"}, {"£", "GBP"}, {"¥", "CNY"}, {"￥", "CNY"}};
  for (const auto& [symbol, code] : kSymbols) {
    if (starts_with(left, symbol)) {
      source = std::string(code);
      amount = parse_float_text(strip_commas(kv::text::trim(left.substr(symbol.size()))));
      break;
    }
  }
  if (!source) {
    std::size_t i = 0;
    while (i < left.size() && (is_amount_char(left[i]) || (i == 0 && left[i] == '-'))) ++i;
    if (i == 0 || i == left.size()) return std::nullopt;
    amount = parse_float_text(strip_commas(left.substr(0, i)));
    source = parse_currency_code(left.substr(i));
  }
  if (!amount || !source) return std::nullopt;
  // An infinite or NaN amount has no meaningful conversion.
  if (!std::isfinite(*amount)) return std::nullopt;

  const auto from = table.rates.find(*source);
  const auto to = table.rates.find(*target);
  if (from == table.rates.end() || to == table.rates.end()) return std::nullopt;
  if (!is_finite_rate(from->second) || !is_finite_rate(to->second)) return std::nullopt;
  const double rate = to->second / from->second;
  const double converted = *amount * rate;
  if (!std::isfinite(converted)) return std::nullopt;

  CalcResult r;
  r.primary_target = format_fixed(converted, 2);
  r.title = r.primary_target + " " + *target;
  const std::string detail = source_label(table, is_english, sys) + " · 1 " + *source + " ≈ " +
                             format_fixed(rate, 4) + " " + *target;
  r.subtitle = is_english ? "Offline Currency (" + detail + ") · Press Enter to copy"
                          : "离线汇率换算 (" + detail + ") · 回车复制数值";
  return r;
}

std::optional<CalcResult> eval_unit(std::string_view lower, std::string_view text, bool is_english) {
  std::size_t pos = lower.find(" to ");
  if (pos == std::string_view::npos) pos = lower.find(" in ");
  if (pos == std::string_view::npos) return std::nullopt;
  const std::string_view first = kv::text::trim(lower.substr(0, pos));
  const std::string_view target = kv::text::trim(lower.substr(pos + 4));
  if (first.empty() || target.empty()) return std::nullopt;
  std::size_t i = 0;
  while (i < first.size() && (is_amount_char(first[i]) || first[i] == '+' || first[i] == '-')) ++i;
  if (i == 0) return std::nullopt;
  const std::string_view source = kv::text::trim(first.substr(i));
  if (source.empty()) return std::nullopt;
  auto amount = parse_float_text(strip_commas(first.substr(0, i)));
  // An infinite or NaN amount has no meaningful conversion.
  if (!amount || !std::isfinite(*amount)) return std::nullopt;
  const double v = *amount;

  const Temp from_t = temperature_unit(source);
  const Temp to_t = temperature_unit(target);
  std::optional<double> temp;
  std::string_view temp_label;
  if (from_t == Temp::Celsius && to_t == Temp::Fahrenheit) {
    temp = v * 9.0 / 5.0 + 32.0;
    temp_label = "°F";
  } else if (from_t == Temp::Celsius && to_t == Temp::Kelvin) {
    temp = v + 273.15;
    temp_label = "K";
  } else if (from_t == Temp::Fahrenheit && to_t == Temp::Celsius) {
    temp = (v - 32.0) * 5.0 / 9.0;
    temp_label = "°C";
  } else if (from_t == Temp::Kelvin && to_t == Temp::Celsius) {
    temp = v - 273.15;
    temp_label = "°C";
  }
  CalcResult r;
  if (temp) {
    if (!std::isfinite(*temp)) return std::nullopt;
    r.primary_target = format_number(*temp);
    r.title = r.primary_target + " " + std::string(temp_label);
    r.subtitle = is_english ? "Temperature (" + std::string(text) + ") · Press Enter to copy"
                            : "温度换算 (" + std::string(text) + ") · 回车复制数值";
    return r;
  }

  auto from_u = lookup_unit(source);
  auto to_u = lookup_unit(target);
  if (!from_u || !to_u || from_u->dimension_zh != to_u->dimension_zh) return std::nullopt;
  const double result = v * from_u->factor / to_u->factor;
  if (!std::isfinite(result)) return std::nullopt;
  r.primary_target = format_number(result);
  r.title = r.primary_target + " " + std::string(to_u->label);
  r.subtitle = is_english ? std::string(to_u->dimension_en) + " Conversion (" + std::string(text) +
                                ") · Press Enter to copy"
                          : std::string(to_u->dimension_zh) + "换算 (" + std::string(text) + ") · 回车复制数值";
  return r;
}

}  // namespace kv::providers::calculator

namespace kv::providers {

CurrencyTable CurrencyTable::builtin() {
  CurrencyTable t;
  for (const auto& c : calculator::kCurrencies) t.rates.emplace(std::string(c.code), c.rate_per_usd);
  t.updated_at = 0;
  return t;
}

CurrencyTable CurrencyTable::from_records(const std::vector<CurrencyRateRecord>& records) {
  if (records.empty()) return builtin();
  CurrencyTable t;
  for (const auto& rec : records) {
    // A rate that is not a finite number above zero would turn every
    // conversion through it into nonsense; such a record is left out.
    if (!calculator::is_finite_rate(rec.rate_per_usd)) continue;
    t.rates[kv::text::to_upper(rec.code)] = rec.rate_per_usd;
    if (rec.updated_at > t.updated_at) t.updated_at = rec.updated_at;
  }
  return t;
}

}  // namespace kv::providers
