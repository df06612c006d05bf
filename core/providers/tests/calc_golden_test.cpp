// Golden table of calculator queries: query -> title, copied text, subtitle.
// The clock, the local zone (+08:00) and the entropy source are fixed, so the
// table holds whatever zone the test process runs in.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kv/providers/calculator.h"

namespace {

using kv::providers::CalcSystem;
using kv::providers::CalculatorProvider;
using kv::providers::WallClock;

struct Row {
  std::string query;
  bool english = true;
  bool hit = false;
  std::string title, target, subtitle;
};

Row en(std::string q, std::string title, std::string target, std::string subtitle) {
  return {std::move(q), true, true, std::move(title), std::move(target), std::move(subtitle)};
}
Row zh(std::string q, std::string title, std::string target, std::string subtitle) {
  return {std::move(q), false, true, std::move(title), std::move(target), std::move(subtitle)};
}
Row none(std::string q) { return {std::move(q), true, false, {}, {}, {}}; }
// An arithmetic result in English: "= n", copying n.
Row calc(std::string q, const std::string& n) {
  std::string sub = "Calculator (" + q + ") · Enter to copy · Tab to continue";
  return en(std::move(q), "= " + n, n, std::move(sub));
}
Row unit(std::string q, const std::string& n, const std::string& label, const std::string& dim) {
  std::string sub = dim + " Conversion (" + q + ") · Press Enter to copy";
  return en(std::move(q), n + " " + label, n, std::move(sub));
}
Row temp(std::string q, const std::string& n, const std::string& label) {
  std::string sub = "Temperature (" + q + ") · Press Enter to copy";
  return en(std::move(q), n + " " + label, n, std::move(sub));
}
Row currency(std::string q, const std::string& amount, const std::string& to, const std::string& rate_line) {
  return en(std::move(q), amount + " " + to, amount,
            "Offline Currency (Built-in offline rates · " + rate_line + ") · Press Enter to copy");
}

std::string parens(int pairs) { return std::string(pairs, '(') + "7" + std::string(pairs, ')'); }

const std::string kF32(32, 'F');
const std::string kOnes128(128, '1');
const std::string kMinHex = "8" + std::string(31, '0');
const std::string kMinBin = "1" + std::string(127, '0');
const std::string kMaxDec = "170141183460469231731687303715884105727";
const std::string kMinDec = "-170141183460469231731687303715884105728";

std::vector<Row> golden_rows() {
  std::vector<Row> rows = {
      // Precedence, associativity, unary minus.
      calc("2+3*4", "14"),
      calc("(2+3)*4", "20"),
      calc("2^3^2", "512"),
      calc("-2^2", "-4"),
      calc("2^-1", "0.5"),
      calc("2^10", "1024"),
      calc("-(2+3)", "-5"),
      calc("--2", "2"),
      calc("10/3", "3.33333333"),
      calc("8-3-2", "3"),
      calc("64/4/2", "8"),
      none("1/0"),
      none("4/0.0000000000000001"),
      none("5%0"),
      none("sqrt(-1)"),
      none("ln(0)"),
      none("log(-1)"),
      none("1+"),
      none("(1+2"),
      none("2pi"),
      none("2(3)"),
      none("5!"),
      none("foo(1)"),
      none("sqrt 4"),
      // Percent: of the running value, postfix, remainder.
      calc("200 + 10%", "220"),
      calc("100 - 10%", "90"),
      calc("10 - 10%", "9"),
      calc("200 * 10%", "20"),
      calc("50%", "0.5"),
      calc("50% + 50%", "0"),  // a sign and an operand after "%" make it the remainder
      calc("7 % 3", "1"),
      calc("7%3", "1"),
      calc("-7 % 3", "-1"),
      calc("10 % -3", "1"),
      calc("10% + 5", "0"),
      // Functions and their argument separator.
      calc("pow(2 , 3)", "8"),
      none("pow(2,3)"),
      none("pow(2, 3)"),
      calc("max(pi,3)", "3.14159265"),
      calc("min(2 , 3)", "2"),
      none("min(2)"),
      calc("sqrt(16)+1", "5"),
      calc("abs(-3)", "3"),
      calc("round(2.5)", "3"),
      calc("round(-2.5)", "-3"),
      calc("floor(-2.5)", "-3"),
      calc("ceil(2.1)", "3"),
      calc("log(1000)", "3"),
      calc("log10(100)", "2"),
      calc("log2(8)", "3"),
      calc("ln(e)", "1"),
      calc("sin(0)", "0"),
      calc("cos(0)", "1"),
      calc("SQRT(9)", "3"),
      // Commas inside numbers.
      calc("1,000 + 1", "1001"),
      calc("1,000+1", "1001"),
      none("1,000"),
      none("1.2.3"),
      // What is shown without "=" and what "=" forces.
      none("5"),
      calc("5=", "5"),
      calc("pi=", "3.14159265"),
      calc("3 =", "3"),
      calc("2*3=", "6"),
      none("-5"),
      none("+5"),
      calc("+5=", "5"),
      none("e-5"),
      calc("e - 5", "-2.28171817"),
      none("1e3"),
      none("="),
      // The date guard.
      none("2024-05-06"),
      none("1900-1-1"),
      none("2100-12-31"),
      calc("2024-05-06=", "2013"),
      calc("2024-13-01", "2010"),
      calc("1899-01-01", "1897"),
      calc("2024-05-06-01", "2012"),
      // Nesting limits.
      calc(parens(20), "7"),
      none(parens(21)),
      // Number display.
      calc("0.1+0.2", "0.3"),
      calc("1/3", "0.33333333"),
      calc("2/3", "0.66666667"),
      calc("10^15", "1e15"),
      calc("10^14", "100000000000000"),
      calc("2*10^20", "2e20"),
      calc("123456789012345678*1", "1.234568e17"),
      none("1e-9*1"),
      calc("0.00000001*1", "1e-8"),
      calc("0.000000015*1", "1.5e-8"),
      calc("0.0000001*1", "0.0000001"),
      calc("-0=", "0"),
      calc("0*-1", "0"),
      calc("2.00000000001*1", "2"),
      calc("1.5*1", "1.5"),
      // Language.
      zh("2+3*4", "= 14", "14", "计算器 (2+3*4) · 回车复制结果 · Tab 回填继续算"),
      // Percentages "x% of y".
      en("15% of 80", "12", "12", "Percentage (15% of 80) · Press Enter to copy"),
      en("1,000% of 3", "30", "30", "Percentage (1,000% of 3) · Press Enter to copy"),
      en("15% OF 80", "12", "12", "Percentage (15% OF 80) · Press Enter to copy"),
      zh("15% of 80", "12", "12", "百分比计算 (15% of 80) · 回车复制结果"),
      none("50% of abc"),
      // Base conversion.
      en("255 to hex", "0xFF", "0xFF", "Base Conversion (255 to hex) · DEC=255 · HEX=0xFF · Press Enter to copy"),
      en("255 in hex", "0xFF", "0xFF", "Base Conversion (255 in hex) · DEC=255 · HEX=0xFF · Press Enter to copy"),
      en("10 to HEX", "0xA", "0xA", "Base Conversion (10 to HEX) · DEC=10 · HEX=0xA · Press Enter to copy"),
      en("255 to oct", "0o377", "0o377", "Base Conversion (255 to oct) · DEC=255 · HEX=0xFF · Press Enter to copy"),
      en("255 to bin", "0b11111111", "0b11111111",
         "Base Conversion (255 to bin) · DEC=255 · HEX=0xFF · Press Enter to copy"),
      en("0xff to dec", "255", "255", "Base Conversion (0xff to dec) · DEC=255 · HEX=0xFF · Press Enter to copy"),
      en("1_000 to hex", "0x3E8", "0x3E8",
         "Base Conversion (1_000 to hex) · DEC=1000 · HEX=0x3E8 · Press Enter to copy"),
      en("0 to bin", "0b0", "0b0", "Base Conversion (0 to bin) · DEC=0 · HEX=0x0 · Press Enter to copy"),
      en("-1 to hex", "0x" + kF32, "0x" + kF32,
         "Base Conversion (-1 to hex) · DEC=-1 · HEX=0x" + kF32 + " · Press Enter to copy"),
      en("-1 to bin", "0b" + kOnes128, "0b" + kOnes128,
         "Base Conversion (-1 to bin) · DEC=-1 · HEX=0x" + kF32 + " · Press Enter to copy"),
      en("-1 to oct", "0o3" + std::string(42, '7'), "0o3" + std::string(42, '7'),
         "Base Conversion (-1 to oct) · DEC=-1 · HEX=0x" + kF32 + " · Press Enter to copy"),
      en("0b1010", "10", "10", "Base-2 to Decimal · HEX=0xA · BIN=0b1010 · Press Enter to copy"),
      en("0XFF", "255", "255", "Base-16 to Decimal · HEX=0xFF · BIN=0b11111111 · Press Enter to copy"),
      en("0o17", "15", "15", "Base-8 to Decimal · HEX=0xF · BIN=0b1111 · Press Enter to copy"),
      zh("255 to hex", "0xFF", "0xFF", "进制转换 (255 to hex) · DEC=255 · HEX=0xFF · 回车复制"),
      zh("0b1010", "10", "10", "2 进制转十进制 · HEX=0xA · BIN=0b1010 · 回车复制"),
      none("0xZZ"),
      none("0x"),
      none("0b102"),
      // 128-bit extremes.
      en("0x7fffffffffffffffffffffffffffffff", kMaxDec, kMaxDec,
         "Base-16 to Decimal · HEX=0x7" + std::string(31, 'F') + " · BIN=0b" + std::string(127, '1') +
             " · Press Enter to copy"),
      en("0x-80000000000000000000000000000000", kMinDec, kMinDec,
         "Base-16 to Decimal · HEX=0x" + kMinHex + " · BIN=0b" + kMinBin + " · Press Enter to copy"),
      en(kMinDec + " to hex", "0x" + kMinHex, "0x" + kMinHex,
         "Base Conversion (" + kMinDec + " to hex) · DEC=" + kMinDec + " · HEX=0x" + kMinHex +
             " · Press Enter to copy"),
      en(kMaxDec + " to hex", "0x7" + std::string(31, 'F'), "0x7" + std::string(31, 'F'),
         "Base Conversion (" + kMaxDec + " to hex) · DEC=" + kMaxDec + " · HEX=0x7" + std::string(31, 'F') +
             " · Press Enter to copy"),
      none("170141183460469231731687303715884105728 to hex"),
      none("0x80000000000000000000000000000000"),
      // Currencies with the built-in table.
      currency("100 usd to cny", "724.00", "CNY", "1 USD ≈ 7.2400 CNY"),
      zh("100 usd to cny", "724.00 CNY", "724.00", "离线汇率换算 (内置离线基准汇率 · 1 USD ≈ 7.2400 CNY) · 回车复制数值"),
      zh("100美元转人民币", "724.00 CNY", "724.00", "离线汇率换算 (内置离线基准汇率 · 1 USD ≈ 7.2400 CNY) · 回车复制数值"),
      zh("100 美元 转 人民币", "724.00 CNY", "724.00",
         "离线汇率换算 (内置离线基准汇率 · 1 USD ≈ 7.2400 CNY) · 回车复制数值"),
      zh("100美金换日元", "15400.00 JPY", "15400.00",
         "离线汇率换算 (内置离线基准汇率 · 1 USD ≈ 154.0000 JPY) · 回车复制数值"),
      currency("¥100 to usd", "13.81", "USD", "1 CNY ≈ 0.1381 USD"),
      currency("￥100 to usd", "13.81", "USD", "1 CNY ≈ 0.1381 USD"),
      currency("1,000 jpy in usd", "6.49", "USD", "1 JPY ≈ 0.0065 USD"),
      none("1,000 jpy"),
      none("¥"),
      currency("100 usd to usd", "100.00", "USD", "1 USD ≈ 1.0000 USD"),
      currency("100usd to eur", "92.00", "EUR", "1 USD ≈ 0.9200 EUR"),
      currency("100$ to eur", "92.00", "EUR", "1 USD ≈ 0.9200 EUR"),
      currency("€10 to usd", "10.87", "USD", "1 EUR ≈ 1.0870 USD"),
      currency("£1 to usd", "1.27", "USD", "1 GBP ≈ 1.2658 USD"),
      currency("$1,000 to cny", "7240.00", "CNY", "1 USD ≈ 7.2400 CNY"),
      currency("-5 usd to eur", "-4.60", "EUR", "1 USD ≈ 0.9200 EUR"),
      currency("100 USD -> JPY", "15400.00", "JPY", "1 USD ≈ 154.0000 JPY"),
      currency("100 usd in krw", "139000.00", "KRW", "1 USD ≈ 1390.0000 KRW"),
      currency("5 usd to 元", "36.20", "CNY", "1 USD ≈ 7.2400 CNY"),
      none("$5 to xyz"),
      none("$inf to eur"),
      none("$nan to eur"),
      none("1 btc to usd"),
      none("usd to cny"),
      none("100 to cny"),
      // Units.
      unit("5 km to mi", "3.10685596", "mi", "Length"),
      zh("5 km to mi", "3.10685596 mi", "3.10685596", "长度换算 (5 km to mi) · 回车复制数值"),
      unit("1 gb in mb", "1000", "MB", "Storage"),
      unit("1 gib to mib", "1024", "MiB", "Storage"),
      unit("1 tib to gib", "1024", "GiB", "Storage"),
      unit("1 KB to B", "1000", "B", "Storage"),
      unit("90 min to h", "1.5", "h", "Time"),
      unit("2 hours to min", "120", "min", "Time"),
      unit("1 week to days", "7", "d", "Time"),
      unit("1,000 m to km", "1", "km", "Length"),
      unit("1 ft to in", "12", "in", "Length"),
      unit("1 mile to km", "1.609344", "km", "Length"),
      unit("1 lb to kg", "0.45359237", "kg", "Mass"),
      unit("1 oz to g", "28.34952313", "g", "Mass"),
      zh("1 lb to kg", "0.45359237 kg", "0.45359237", "质量换算 (1 lb to kg) · 回车复制数值"),
      none("5 kg to m"),
      none("1 m to ms"),
      none("5 to kg"),
      none("kg to m"),
      // Temperatures.
      temp("100 f to c", "37.77777778", "°C"),
      temp("100c to f", "212", "°F"),
      temp("0 c to k", "273.15", "K"),
      temp("300 k to c", "26.85", "°C"),
      temp("-40 c to f", "-40", "°F"),
      temp("100 °C to °F", "212", "°F"),
      temp("37 celsius in fahrenheit", "98.6", "°F"),
      zh("0 c to k", "273.15 K", "273.15", "温度换算 (0 c to k) · 回车复制数值"),
      none("32 f to k"),
      none("5 c to c"),
      // Text tools.
      en("b64 hello", "aGVsbG8=", "aGVsbG8=", "Base64 Encode (5 bytes) · Press Enter to copy"),
      en("base64 你好", "5L2g5aW9", "5L2g5aW9", "Base64 Encode (6 bytes) · Press Enter to copy"),
      zh("b64 hello", "aGVsbG8=", "aGVsbG8=", "Base64 编码（5 字节）· 回车复制"),
      en("B64D aGVsbG8", "hello", "hello", "Base64 Decode (UTF-8) · Press Enter to copy"),
      en("b64d aGVs bG8=", "hello", "hello", "Base64 Decode (UTF-8) · Press Enter to copy"),
      en("unbase64 5L2g5aW9", "你好", "你好", "Base64 Decode (UTF-8) · Press Enter to copy"),
      zh("b64d aGVsbG8=", "hello", "hello", "Base64 解码（UTF-8）· 回车复制"),
      none("b64d aGVsbG8=x"),
      none("b64d /w=="),
      none("b64d a"),
      en("url a b&c", "a%20b%26c", "a%20b%26c", "URL Percent-Encode (RFC 3986) · Press Enter to copy"),
      en("urlencode 你", "%E4%BD%A0", "%E4%BD%A0", "URL Percent-Encode (RFC 3986) · Press Enter to copy"),
      en("url ~a-b_c.d", "~a-b_c.d", "~a-b_c.d", "URL Percent-Encode (RFC 3986) · Press Enter to copy"),
      zh("url a b", "a%20b", "a%20b", "URL 编码（RFC 3986）· 回车复制"),
      en("urld a%20b+c", "a b+c", "a b+c", "URL Decode (UTF-8) · Press Enter to copy"),
      en("urldecode %e4%bd%a0", "你", "你", "URL Decode (UTF-8) · Press Enter to copy"),
      zh("urld a%20b", "a b", "a b", "URL 解码（UTF-8）· 回车复制"),
      none("urld 100%"),
      none("urld %zz"),
      none("urld %ff"),
      en("url " + std::string(73, 'a'), std::string(71, 'a') + "…", std::string(73, 'a'),
         "URL Percent-Encode (RFC 3986) · Press Enter to copy"),
      en("url " + std::string(72, 'a'), std::string(72, 'a'), std::string(72, 'a'),
         "URL Percent-Encode (RFC 3986) · Press Enter to copy"),
      en("sha256 abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "SHA-256 Digest (3 bytes) · Press Enter to copy"),
      en("SHA256 你好", "670d9743542cae3ea7ebe36af56bd53648b0a1126162e78d81a32934a711302e",
         "670d9743542cae3ea7ebe36af56bd53648b0a1126162e78d81a32934a711302e",
         "SHA-256 Digest (6 bytes) · Press Enter to copy"),
      zh("sha256 abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "SHA-256 摘要（3 字节）· 回车复制"),
      en(R"(json {"b":1,"a":[1,2]})", R"({   "a": [     1,     2   ],   "b": 1 })",
         "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": 1\n}", "Formatted JSON (7 lines) · Press Enter to copy"),
      en(R"(jsonmin { "b" : 1 , "a" : [ 1 , 2 ] })", R"({"a":[1,2],"b":1})", R"({"a":[1,2],"b":1})",
         "Minified JSON · Press Enter to copy"),
      en(R"(json {"a":1,"a":2})", R"({   "a": 2 })", "{\n  \"a\": 2\n}",
         "Formatted JSON (3 lines) · Press Enter to copy"),
      en("json 5", "5", "5", "Formatted JSON (1 lines) · Press Enter to copy"),
      en("json {}", "{}", "{}", "Formatted JSON (1 lines) · Press Enter to copy"),
      en(R"(JSON ["你"])", R"([   "你" ])", "[\n  \"你\"\n]", "Formatted JSON (3 lines) · Press Enter to copy"),
      zh("json 5", "5", "5", "JSON 格式化（1 行）· 回车复制"),
      zh("jsonmin [ 1 ]", "[1]", "[1]", "JSON 压缩 · 回车复制"),
      none("json {bad"),
      none("json \xEF\xBB\xBF{\"a\":1}"),  // a byte order mark is no JSON
      none("json 1 2"),
      none("hello world"),
      // Keywords: clock at 2023-11-14 22:13:20 UTC, zone +08:00, counting entropy.
      en("now", "1700000000", "1700000000",
         "Current Unix Timestamp (s) · 2023-11-15 06:13:20 +08:00 · Press Enter to copy"),
      en("NOW", "1700000000", "1700000000",
         "Current Unix Timestamp (s) · 2023-11-15 06:13:20 +08:00 · Press Enter to copy"),
      en("  unix  ", "1700000000", "1700000000",
         "Current Unix Timestamp (s) · 2023-11-15 06:13:20 +08:00 · Press Enter to copy"),
      zh("时间戳", "1700000000", "1700000000", "当前 Unix 时间戳 (秒) · 2023-11-15 06:13:20 +08:00 · 回车复制"),
      none("now please"),
      en("uuid", "00010203-0405-4607-8809-0a0b0c0d0e0f", "00010203-0405-4607-8809-0a0b0c0d0e0f",
         "Random UUID v4 (Offline) · Press Enter to copy"),
      zh("GUID", "00010203-0405-4607-8809-0a0b0c0d0e0f", "00010203-0405-4607-8809-0a0b0c0d0e0f",
         "随机 UUID v4（纯离线）· 回车复制"),
      // Colours.
      en("#fa0", "rgb(255, 170, 0)", "rgb(255, 170, 0)", "Color #FA0 · hsl(40°, 100%, 50%) · Press Enter to copy"),
      en("#FFAA00", "rgb(255, 170, 0)", "rgb(255, 170, 0)",
         "Color #FFAA00 · hsl(40°, 100%, 50%) · Press Enter to copy"),
      zh("#fa0", "rgb(255, 170, 0)", "rgb(255, 170, 0)", "颜色转换 #FA0 · hsl(40°, 100%, 50%) · 回车复制"),
      en("#000", "rgb(0, 0, 0)", "rgb(0, 0, 0)", "Color #000 · hsl(0°, 0%, 0%) · Press Enter to copy"),
      en("#fff", "rgb(255, 255, 255)", "rgb(255, 255, 255)", "Color #FFF · hsl(0°, 0%, 100%) · Press Enter to copy"),
      en("#00f", "rgb(0, 0, 255)", "rgb(0, 0, 255)", "Color #00F · hsl(240°, 100%, 50%) · Press Enter to copy"),
      en("#0f0", "rgb(0, 255, 0)", "rgb(0, 255, 0)", "Color #0F0 · hsl(120°, 100%, 50%) · Press Enter to copy"),
      en("#f0f", "rgb(255, 0, 255)", "rgb(255, 0, 255)", "Color #F0F · hsl(300°, 100%, 50%) · Press Enter to copy"),
      en("#123456", "rgb(18, 52, 86)", "rgb(18, 52, 86)", "Color #123456 · hsl(210°, 65%, 20%) · Press Enter to copy"),
      en("#808080", "rgb(128, 128, 128)", "rgb(128, 128, 128)",
         "Color #808080 · hsl(0°, 0%, 50%) · Press Enter to copy"),
      none("#ffaa0"),
      none("#ffaa00ff"),
      none("#ggg"),
      en("rgb(255, 170, 0)", "#FFAA00", "#FFAA00", "Color rgb(255, 170, 0) · Press Enter to copy"),
      en("RGB(+255,170,000)", "#FFAA00", "#FFAA00", "Color rgb(255, 170, 0) · Press Enter to copy"),
      en("rgb( 1 , 2 , 3 )", "#010203", "#010203", "Color rgb(1, 2, 3) · Press Enter to copy"),
      zh("rgb(1,2,3)", "#010203", "#010203", "颜色转换 rgb(1, 2, 3) · 回车复制"),
      none("rgb(256,0,0)"),
      none("rgb(1,2)"),
      none("rgb(1,2,3,4)"),
      none("rgb(-1,0,0)"),
      // Unix time stamps, shown in the +08:00 zone.
      en("1700000000", "2023-11-15 06:13:20", "2023-11-15 06:13:20",
         "Unix Timestamp (s) · UTC: 2023-11-14T22:13:20Z · Press Enter to copy"),
      en("1700000000000", "2023-11-15 06:13:20", "2023-11-15 06:13:20",
         "Unix Timestamp (ms) · UTC: 2023-11-14T22:13:20Z · Press Enter to copy"),
      en("1700000000999", "2023-11-15 06:13:20", "2023-11-15 06:13:20",
         "Unix Timestamp (ms) · UTC: 2023-11-14T22:13:20Z · Press Enter to copy"),
      zh("1700000000", "2023-11-15 06:13:20", "2023-11-15 06:13:20", "Unix 时间戳 (秒) · UTC: 2023-11-14T22:13:20Z · 回车复制"),
      zh("1700000000000", "2023-11-15 06:13:20", "2023-11-15 06:13:20",
         "Unix 时间戳 (毫秒) · UTC: 2023-11-14T22:13:20Z · 回车复制"),
      en("0946684800", "2000-01-01 08:00:00", "2000-01-01 08:00:00",
         "Unix Timestamp (s) · UTC: 2000-01-01T00:00:00Z · Press Enter to copy"),
      en("4102444800", "2100-01-01 08:00:00", "2100-01-01 08:00:00",
         "Unix Timestamp (s) · UTC: 2100-01-01T00:00:00Z · Press Enter to copy"),
      none("0946684799"),
      none("4102444801"),
      none("9999999999"),
      none("946684800"),
      // Nothing.
      none(""),
      none("   "),
      none("hello"),
  };
  return rows;
}

CalcSystem golden_system() {
  CalcSystem sys;
  sys.now = [] { return std::optional<WallClock>(WallClock{1700000000, 123456789}); };
  sys.utc_offset_at = [](std::int64_t) { return std::optional<std::int32_t>(8 * 3600); };
  sys.random_bytes = [](std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
    return true;
  };
  return sys;
}

TEST(CalcGolden, TableHasEnoughRows) { EXPECT_GE(golden_rows().size(), 150u); }

TEST(CalcGolden, EveryQueryGivesItsRow) {
  const CalculatorProvider provider(golden_system());
  for (const Row& row : golden_rows()) {
    SCOPED_TRACE("query: [" + row.query + "] english=" + std::to_string(row.english));
    kv::QueryContext ctx;
    ctx.query = row.query;
    ctx.is_english = row.english;
    std::vector<kv::ScoredHit> out;
    provider.search(ctx, out);
    if (!row.hit) {
      EXPECT_TRUE(out.empty()) << "unexpected: " << (out.empty() ? "" : out[0].hit.title);
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].hit.title, row.title);
    EXPECT_EQ(out[0].hit.primary_target, row.target);
    EXPECT_EQ(out[0].hit.subtitle, row.subtitle);
    EXPECT_EQ(out[0].hit.kind, kv::HitKind::Calculator);
    EXPECT_EQ(out[0].score, 1010.0);
  }
}

}  // namespace
