// Text and developer tools: current time, UUIDs, Base64, URL encoding,
// SHA-256, JSON, colours and Unix time stamps.
#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "calc_util.h"
#include "kv/providers/calculator.h"
#include "kv/text.h"

namespace kv::providers::calculator {
namespace {

constexpr std::size_t kPreviewChars = 72;
// Deeper JSON documents are refused: writing them back recurses per level.
constexpr int kMaxJsonDepth = 512;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::string two_digits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string hex_byte_upper(int v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
}

bool json_depth_ok(std::string_view s) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : s) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

CalcResult tool_result(std::string title, std::string target, std::string subtitle) {
  CalcResult r;
  r.title = std::move(title);
  r.primary_target = std::move(target);
  r.subtitle = std::move(subtitle);
  return r;
}

std::optional<CalcResult> run_tool(std::string_view cmd, std::string_view arg, bool en) {
  const std::string n = std::to_string(arg.size());
  if (cmd == "b64" || cmd == "base64") {
    std::string out = base64_encode(arg);
    return tool_result(truncate_preview(out), out,
                       en ? "Base64 Encode (" + n + " bytes) · Press Enter to copy"
                          : "Base64 编码（" + n + " 字节）· 回车复制");
  }
  if (cmd == "b64d" || cmd == "base64d" || cmd == "unbase64") {
    auto out = base64_decode(arg);
    if (!out) return std::nullopt;
    return tool_result(truncate_preview(*out), *out,
                       en ? "Base64 Decode (UTF-8) · Press Enter to copy" : "Base64 解码（UTF-8）· 回车复制");
  }
  if (cmd == "url" || cmd == "urlencode") {
    std::string out = percent_encode(arg);
    return tool_result(truncate_preview(out), out,
                       en ? "URL Percent-Encode (RFC 3986) · Press Enter to copy"
                          : "URL 编码（RFC 3986）· 回车复制");
  }
  if (cmd == "urld" || cmd == "urldecode") {
    auto out = percent_decode(arg);
    if (!out) return std::nullopt;
    return tool_result(truncate_preview(*out), *out,
                       en ? "URL Decode (UTF-8) · Press Enter to copy" : "URL 解码（UTF-8）· 回车复制");
  }
  if (cmd == "sha256") {
    std::string digest = sha256_hex(arg);
    return tool_result(digest, digest,
                       en ? "SHA-256 Digest (" + n + " bytes) · Press Enter to copy"
                          : "SHA-256 摘要（" + n + " 字节）· 回车复制");
  }
  if (cmd == "json" || cmd == "jsonmin") {
    // The reader skips a leading byte order mark, which is no JSON.
    if (starts_with(arg, "\xEF\xBB\xBF") || !json_depth_ok(arg)) return std::nullopt;
    // The default object type keeps members ordered by key, and a repeated
    // key keeps its last value.
    const nlohmann::json doc = nlohmann::json::parse(arg, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    const auto handler = nlohmann::json::error_handler_t::replace;
    if (cmd == "jsonmin") {
      std::string compact = doc.dump(-1, ' ', false, handler);
      return tool_result(truncate_preview(compact), compact,
                         en ? "Minified JSON · Press Enter to copy" : "JSON 压缩 · 回车复制");
    }
    std::string pretty = doc.dump(2, ' ', false, handler);
    std::size_t lines = 1;
    std::string flat = pretty;
    for (char& c : flat) {
      if (c == '\n') {
        c = ' ';
        ++lines;
      }
    }
    const std::string l = std::to_string(lines);
    return tool_result(truncate_preview(flat), pretty,
                       en ? "Formatted JSON (" + l + " lines) · Press Enter to copy"
                          : "JSON 格式化（" + l + " 行）· 回车复制");
  }
  return std::nullopt;
}

std::optional<int> parse_channel(std::string_view part) {
  part = kv::text::trim(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  int v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > 255) return std::nullopt;
  }
  return v;
}

}  // namespace

// ---- local date and time ---------------------------------------------------

LocalDateTime civil_from_unix(std::int64_t unix_secs, std::int32_t offset_secs) {
  const std::int64_t t = unix_secs + offset_secs;  // callers keep this in range
  std::int64_t days = t / 86400;
  std::int64_t rem = t % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Days since 1970-01-01 to a proleptic Gregorian date.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  LocalDateTime out;
  out.year = yoe + era * 400 + (m <= 2 ? 1 : 0);
  out.month = static_cast<int>(m);
  out.day = static_cast<int>(d);
  out.hour = static_cast<int>(rem / 3600);
  out.minute = static_cast<int>(rem % 3600 / 60);
  out.second = static_cast<int>(rem % 60);
  out.offset_secs = offset_secs;
  return out;
}

std::optional<LocalDateTime> local_date_time(std::int64_t unix_secs, const CalcSystem& sys) {
  auto offset = sys.utc_offset_at(unix_secs);
  if (!offset) return std::nullopt;
  std::int64_t shifted = 0;
  if (__builtin_add_overflow(unix_secs, static_cast<std::int64_t>(*offset), &shifted)) return std::nullopt;
  LocalDateTime t = civil_from_unix(unix_secs, *offset);
  // The same range as the C library's broken-down time.
  if (t.year - 1900 > std::numeric_limits<int>::max() || t.year - 1900 < std::numeric_limits<int>::min())
    return std::nullopt;
  return t;
}

std::string format_date(const LocalDateTime& t) {
  char year[32];
  std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(t.year));
  return std::string(year) + "-" + two_digits(t.month) + "-" + two_digits(t.day);
}

std::string format_time(const LocalDateTime& t) {
  return two_digits(t.hour) + ":" + two_digits(t.minute) + ":" + two_digits(t.second);
}

std::string format_offset(std::int32_t offset_secs) {
  const char sign = offset_secs < 0 ? '-' : '+';
  const std::int64_t mag = offset_secs < 0 ? -static_cast<std::int64_t>(offset_secs) : offset_secs;
  std::string out(1, sign);
  out += two_digits(static_cast<int>(mag / 3600)) + ":" + two_digits(static_cast<int>(mag % 3600 / 60));
  if (mag % 60 != 0) out += ":" + two_digits(static_cast<int>(mag % 60));
  return out;
}

// ---- encodings -------------------------------------------------------------

std::string truncate_preview(std::string_view s) {
  if (kv::text::scalar_count(s) <= kPreviewChars) return std::string(s);
  std::size_t i = 0;
  for (std::size_t n = 0; n < kPreviewChars - 1 && i < s.size(); ++n) kv::text::decode_utf8(s, i);
  return std::string(s.substr(0, i)) + "…";
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 |
                            static_cast<std::uint8_t>(bytes[i + 1]) << 8 | static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view s) {
  std::optional<std::string> out = kv::text::decode_base64(s);
  if (out && !kv::text::is_valid_utf8(*out)) return std::nullopt;
  return out;
}

std::string percent_encode(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += hex_byte_upper(c);
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || !is_hex_digit(s[i + 1]) || !is_hex_digit(s[i + 2])) return std::nullopt;
    out += static_cast<char>(hex_value(s[i + 1]) << 4 | hex_value(s[i + 2]));
    i += 2;
  }
  if (!kv::text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1 || len != 32) {
    return std::string(64, '0');  // libcrypto without SHA-256: nothing sensible to show
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::string random_uuid_v4(const CalcSystem& sys) {
  std::uint8_t b[16] = {};
  if (!sys.random_bytes(std::span<std::uint8_t>(b, 16))) {
    // Without entropy the clock stands in: nanoseconds since 1970 as a
    // little-endian 128-bit count, zero when the clock fails too.
    unsigned __int128 nanos = 0;
    if (auto now = sys.now(); now && now->secs >= 0)
      nanos = static_cast<unsigned __int128>(now->secs) * 1000000000u + now->nanos;
    for (int i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(nanos >> (8 * i));
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0xF];
  }
  return out;
}

// ---- readings ----------------------------------------------------------------

std::optional<CalcResult> eval_keyword(std::string_view lower, std::string_view /*text*/,
                                       bool is_english, const CalcSystem& sys) {
  if (lower == "now" || lower == "unix" || lower == "timestamp" || lower == "时间戳") {
    const auto read_secs = [&]() -> std::int64_t {
      auto now = sys.now();
      return now && now->secs > 0 ? now->secs : 0;
    };
    const std::int64_t unix_secs = read_secs();
    const std::int64_t local_secs = read_secs();
    auto local = local_date_time(local_secs, sys);
    const LocalDateTime t = local ? *local : civil_from_unix(local_secs, 0);
    const std::string local_text = format_date(t) + " " + format_time(t) + " " + format_offset(t.offset_secs);
    CalcResult r;
    r.title = std::to_string(unix_secs);
    r.primary_target = r.title;
    r.subtitle = is_english ? "Current Unix Timestamp (s) · " + local_text + " · Press Enter to copy"
                            : "当前 Unix 时间戳 (秒) · " + local_text + " · 回车复制";
    return r;
  }
  if (lower == "uuid" || lower == "guid" || lower == "uuid4") {
    CalcResult r;
    r.title = random_uuid_v4(sys);
    r.primary_target = r.title;
    r.subtitle = is_english ? "Random UUID v4 (Offline) · Press Enter to copy" : "随机 UUID v4（纯离线）· 回车复制";
    return r;
  }
  return std::nullopt;
}

std::optional<CalcResult> eval_tool_command(std::string_view text, bool is_english) {
  std::size_t i = 0;
  std::size_t ws = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t at = i;
    if (kv::text::is_white_space(kv::text::decode_utf8(text, i))) {
      ws = at;
      break;
    }
  }
  if (ws == std::string_view::npos) return std::nullopt;
  const std::string cmd = kv::text::ascii_lower(text.substr(0, ws));
  std::size_t arg_start = ws;
  while (arg_start < text.size()) {
    std::size_t next = arg_start;
    if (!kv::text::is_white_space(kv::text::decode_utf8(text, next))) break;
    arg_start = next;
  }
  const std::string_view arg = text.substr(arg_start);
  if (arg.empty()) return std::nullopt;
  return run_tool(cmd, arg, is_english);
}

std::optional<CalcResult> eval_colour(std::string_view lower, std::string_view text, bool is_english) {
  if (!text.empty() && text.front() == '#') {
    if (text.size() != 4 && text.size() != 7) return std::nullopt;
    for (char c : text.substr(1))
      if (!is_hex_digit(c)) return std::nullopt;
    int rgb[3];
    for (int k = 0; k < 3; ++k) {
      rgb[k] = text.size() == 4 ? hex_value(text[1 + k]) * 17
                                : hex_value(text[1 + 2 * k]) * 16 + hex_value(text[2 + 2 * k]);
    }
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double d = max - min;
    const double l = (max + min) / 2.0;
    double h = 0.0, s = 0.0;
    if (std::fabs(d) >= 1e-9) {
      s = l > 0.5 ? d / (2.0 - max - min) : d / (max + min);
      if (std::fabs(max - r) < 1e-9) {
        h = ((g - b) / d + (g < b ? 6.0 : 0.0)) * 60.0;
      } else if (std::fabs(max - g) < 1e-9) {
        h = ((b - r) / d + 2.0) * 60.0;
      } else {
        h = ((r - g) / d + 4.0) * 60.0;
      }
    }
    const std::string hsl = "hsl(" + format_fixed(h, 0) + "°, " + format_fixed(s * 100.0, 0) + "%, " +
                            format_fixed(l * 100.0, 0) + "%)";
    const std::string hex = kv::text::to_upper(text);
    CalcResult out;
    out.title = "rgb(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]) + ")";
    out.primary_target = out.title;
    out.subtitle = is_english ? "Color " + hex + " · " + hsl + " · Press Enter to copy"
                              : "颜色转换 " + hex + " · " + hsl + " · 回车复制";
    return out;
  }
  if (lower.size() >= 5 && starts_with(lower, "rgb(") && lower.back() == ')') {
    const std::string_view inner = lower.substr(4, lower.size() - 5);
    int rgb[3];
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
      const std::size_t comma = inner.find(',', start);
      if ((k < 2) != (comma != std::string_view::npos)) return std::nullopt;
      auto v = parse_channel(inner.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                  : comma - start));
      if (!v) return std::nullopt;
      rgb[k] = *v;
      start = comma + 1;
    }
    const std::string values = std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " + std::to_string(rgb[2]);
    CalcResult out;
    out.title = "#" + hex_byte_upper(rgb[0]) + hex_byte_upper(rgb[1]) + hex_byte_upper(rgb[2]);
    out.primary_target = out.title;
    out.subtitle = is_english ? "Color rgb(" + values + ") · Press Enter to copy"
                              : "颜色转换 rgb(" + values + ") · 回车复制";
    return out;
  }
  return std::nullopt;
}

std::optional<CalcResult> eval_unix_timestamp(std::string_view text, bool is_english, const CalcSystem& sys) {
  if (text.size() != 10 && text.size() != 13) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  const bool millis = text.size() == 13;
  const std::int64_t lo = 946684800, hi = 4102444800;
  if (millis ? (value < lo * 1000 || value > hi * 1000) : (value < lo || value > hi)) return std::nullopt;
  const std::int64_t secs = millis ? value / 1000 : value;
  auto local = local_date_time(secs, sys);
  if (!local) return std::nullopt;
  const LocalDateTime utc = civil_from_unix(secs, 0);
  const std::string utc_text = format_date(utc) + "T" + format_time(utc) + "Z";
  const std::string unit = is_english ? (millis ? "ms" : "s") : (millis ? "毫秒" : "秒");
  CalcResult r;
  r.title = format_date(*local) + " " + format_time(*local);
  r.primary_target = r.title;
  r.subtitle = is_english ? "Unix Timestamp (" + unit + ") · UTC: " + utc_text + " · Press Enter to copy"
                          : "Unix 时间戳 (" + unit + ") · UTC: " + utc_text + " · 回车复制";
  return r;
}

}  // namespace kv::providers::calculator
