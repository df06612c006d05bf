// Number text in and out: decimal float text, the shared number display,
// 128-bit integer literals, base conversion and "x% of y".
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "calc_util.h"
#include "kv/providers/calculator.h"
#include "kv/text.h"

namespace kv::providers::calculator {
namespace {

using u128 = unsigned __int128;

constexpr u128 kInt128Max = (static_cast<u128>(1) << 127) - 1;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// strtod reads the decimal point of the process locale, which the front end may
// change; a private "C" locale keeps number text independent of it.
locale_t c_numeric_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

std::optional<__int128> parse_signed_radix(std::string_view s, int radix) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  // The magnitude is built unsigned so that the smallest value, whose
  // magnitude has no signed form, is reached without negating a signed value.
  const u128 limit = negative ? kInt128Max + 1 : kInt128Max;
  u128 mag = 0;
  for (; i < s.size(); ++i) {
    int d = digit_value(s[i]);
    if (d >= radix) return std::nullopt;
    if (mag > (limit - static_cast<u128>(d)) / static_cast<u128>(radix)) return std::nullopt;
    mag = mag * static_cast<u128>(radix) + static_cast<u128>(d);
  }
  return static_cast<__int128>(negative ? static_cast<u128>(0) - mag : mag);
}

std::string unsigned_digits(u128 u, int radix) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (u == 0) return "0";
  std::string out;
  while (u != 0) {
    out.push_back(kDigits[static_cast<int>(u % static_cast<u128>(radix))]);
    u /= static_cast<u128>(radix);
  }
  return std::string(out.rbegin(), out.rend());
}

}  // namespace

std::string format_fixed(double v, int precision) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return "NaN";
  return std::string(buf, r.ptr);
}

std::string strip_commas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ',') out.push_back(c);
  return out;
}

std::optional<double> parse_float_text(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::string word = kv::text::ascii_lower(s.substr(i));
  if (word == "inf" || word == "infinity")
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();

  std::size_t digits = 0;
  bool dot = false;
  for (; i < s.size(); ++i) {
    if (is_ascii_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) {
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // The text is validated; strtod gives the correctly rounded value, infinity
  // beyond the range and zero or a subnormal below it.
  const std::string copy(s);
  return strtod_l(copy.c_str(), nullptr, c_numeric_locale());
}

std::string format_number(double v) {
  if (!std::isfinite(v)) return "NaN";
  if (v == 0.0) return "0";
  const double mag = std::fabs(v);
  if (mag < 1e-7 || mag >= 1e15) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6);
    std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = text.find('e');
    std::string mantissa(text.substr(0, e));
    while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
    if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    int exponent = 0;
    std::string_view exp_text = text.substr(e + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    return mantissa + "e" + std::to_string(exponent);
  }
  const double nearest = std::round(v);
  if (std::fabs(v - nearest) < 1e-10) {
    std::string out = format_fixed(nearest, 0);
    return out == "-0" ? "0" : out;
  }
  std::string out = format_fixed(v, 8);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  if (out == "-0" || out.empty()) return "0";
  return out;
}

std::optional<std::pair<__int128, int>> parse_prefixed_integer(std::string_view s) {
  std::string text;
  for (char c : kv::text::trim(s))
    if (c != '_') text.push_back(c);
  int radix = 10;
  std::string_view body = text;
  if (text.size() >= 2 && text[0] == '0') {
    if (text[1] == 'x') radix = 16;
    if (text[1] == 'b') radix = 2;
    if (text[1] == 'o') radix = 8;
    if (radix != 10) body.remove_prefix(2);
  }
  auto v = parse_signed_radix(body, radix);
  if (!v) return std::nullopt;
  return std::make_pair(*v, radix);
}

std::string to_radix_digits(__int128 v, int radix) {
  return unsigned_digits(static_cast<u128>(v), radix);
}

std::string to_decimal(__int128 v) {
  if (v < 0) return "-" + unsigned_digits(static_cast<u128>(0) - static_cast<u128>(v), 10);
  return unsigned_digits(static_cast<u128>(v), 10);
}

std::optional<CalcResult> eval_base_conversion(std::string_view lower, std::string_view text,
                                               bool is_english) {
  std::size_t sep = lower.find(" to ");
  std::size_t sep_len = 4;
  if (sep == std::string_view::npos) sep = lower.find(" in ");
  if (sep != std::string_view::npos) {
    const std::string_view target = kv::text::trim(lower.substr(sep + sep_len));
    if (target == "hex" || target == "dec" || target == "bin" || target == "oct") {
      auto parsed = parse_prefixed_integer(lower.substr(0, sep));
      if (!parsed) return std::nullopt;
      const __int128 v = parsed->first;
      std::string out;
      if (target == "hex") out = "0x" + to_radix_digits(v, 16);
      if (target == "dec") out = to_decimal(v);
      if (target == "bin") out = "0b" + to_radix_digits(v, 2);
      if (target == "oct") out = "0o" + to_radix_digits(v, 8);
      const std::string tail = " · DEC=" + to_decimal(v) + " · HEX=0x" + to_radix_digits(v, 16);
      CalcResult r;
      r.title = out;
      r.primary_target = out;
      r.subtitle = is_english ? "Base Conversion (" + std::string(text) + ")" + tail + " · Press Enter to copy"
                              : "进制转换 (" + std::string(text) + ")" + tail + " · 回车复制";
      return r;
    }
  }
  if (lower.size() >= 2 && lower[0] == '0' && (lower[1] == 'x' || lower[1] == 'b' || lower[1] == 'o')) {
    auto parsed = parse_prefixed_integer(lower);
    if (!parsed) return std::nullopt;
    const __int128 v = parsed->first;
    const std::string radix = std::to_string(parsed->second);
    const std::string tail = " · HEX=0x" + to_radix_digits(v, 16) + " · BIN=0b" + to_radix_digits(v, 2);
    CalcResult r;
    r.title = to_decimal(v);
    r.primary_target = r.title;
    r.subtitle = is_english ? "Base-" + radix + " to Decimal" + tail + " · Press Enter to copy"
                            : radix + " 进制转十进制" + tail + " · 回车复制";
    return r;
  }
  return std::nullopt;
}

std::optional<CalcResult> eval_percentage(std::string_view lower, std::string_view text,
                                          bool is_english) {
  const std::size_t pos = lower.find("% of ");
  if (pos == std::string_view::npos) return std::nullopt;
  auto left = parse_float_text(strip_commas(kv::text::trim(lower.substr(0, pos))));
  auto right = parse_float_text(strip_commas(kv::text::trim(lower.substr(pos + 5))));
  if (!left || !right) return std::nullopt;
  const double value = *left * *right / 100.0;
  CalcResult r;
  r.title = format_number(value);
  r.primary_target = r.title;
  r.subtitle = is_english ? "Percentage (" + std::string(text) + ") · Press Enter to copy"
                          : "百分比计算 (" + std::string(text) + ") · 回车复制结果";
  return r;
}

}  // namespace kv::providers::calculator
