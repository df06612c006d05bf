// The calculator's building blocks and the provider's behaviour around the
// golden table: number display, number text, integer literals, encodings,
// rate tables and their replacement, the hit, the host clock and zone.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <regex>
#include <set>
#include <thread>

#include "kv/providers/calculator.h"

namespace {

using kv::CurrencyRateRecord;
using kv::providers::CalcSystem;
using kv::providers::CalculatorProvider;
using kv::providers::CurrencyTable;
using kv::providers::WallClock;
namespace calculator = kv::providers::calculator;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

CalcSystem fixed_system(std::int32_t offset_secs = 0) {
  CalcSystem sys;
  sys.now = [] { return std::optional<WallClock>(WallClock{1700000000, 123456789}); };
  sys.utc_offset_at = [offset_secs](std::int64_t) { return std::optional<std::int32_t>(offset_secs); };
  sys.random_bytes = [](std::span<std::uint8_t> out) {
    for (auto& b : out) b = 0xAB;
    return true;
  };
  return sys;
}

std::optional<kv::ScoredHit> search_one(const CalculatorProvider& p, const std::string& q,
                                        bool english = true, bool debug = false) {
  kv::QueryContext ctx;
  ctx.query = q;
  ctx.is_english = english;
  ctx.include_debug_score = debug;
  std::vector<kv::ScoredHit> out;
  p.search(ctx, out);
  if (out.empty()) return std::nullopt;
  EXPECT_EQ(out.size(), 1u);
  return out[0];
}

// ---- number display -------------------------------------------------------------

TEST(CalcFormatNumber, Table) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.33333333"},
      {2.0 / 3.0, "0.66666667"},
      {1e15, "1e15"},
      {-1e15, "-1e15"},
      {1e14, "100000000000000"},
      {999999999999999.875, "999999999999999.875"},
      {1e-8, "1e-8"},
      {0.000000015, "1.5e-8"},
      {0.000000049, "4.9e-8"},
      {1e-7, "0.0000001"},
      {-1e-7, "-0.0000001"},
      {2e20, "2e20"},
      {123456789012345678.0, "1.234568e17"},
      {9.9999996e20, "1e21"},
      {9.9999994e20, "9.999999e20"},
      {0.0, "0"},
      {-0.0, "0"},
      {kInf, "NaN"},
      {-kInf, "NaN"},
      {kNaN, "NaN"},
      {2.00000000001, "2"},
      {-2.00000000001, "-2"},
      {1.99999999995, "2"},
      {-2.5, "-2.5"},
      {1234.5, "1234.5"},
      {0.000000004, "4e-9"},
      {1.000000004, "1"},
      {1.000000006, "1.00000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(calculator::format_number(c.v), c.text) << c.v;
}

// ---- decimal number text -----------------------------------------------------------

TEST(CalcFloatText, AcceptsOnlyTheDecimalForms) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1", 1.0},        {"+1.5", 1.5},      {"-2", -2.0},         {"1.", 1.0},
      {".5", 0.5},       {"1e5", 1e5},       {"1E+5", 1e5},        {"2.5e-3", 2.5e-3},
      {"007", 7.0},      {"1e400", kInf},    {"-1e400", -kInf},    {"1e-400", 0.0},
      {"inf", kInf},     {"-Infinity", -kInf}, {"+INF", kInf},
      {"", std::nullopt},   {"+", std::nullopt},   {".", std::nullopt},   {"1e", std::nullopt},
      {"e5", std::nullopt}, {" 1", std::nullopt},  {"1 ", std::nullopt},  {"1.2.3", std::nullopt},
      {"0x10", std::nullopt}, {"1,000", std::nullopt}, {"infinit", std::nullopt}, {"1e+", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = calculator::parse_float_text(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(*v, *c.value) << c.text;
    }
  }
  auto nan = calculator::parse_float_text("-nan");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  // The nearest double, not a sum of rounded parts.
  EXPECT_EQ(*calculator::parse_float_text("0.1"), 0.1);
  EXPECT_EQ(*calculator::parse_float_text("2.2250738585072011e-308"), 2.2250738585072011e-308);
}

// Builds a German locale into a private folder when the system has none.
class CalcNumericLocale : public ::testing::Test {
 protected:
  void TearDown() override {
    std::setlocale(LC_NUMERIC, "C");
    if (!dir_.empty()) {
      unsetenv("LOCPATH");
      std::filesystem::remove_all(dir_);
    }
  }
  bool use_decimal_comma_locale() {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) return true;
    char tmpl[] = "/tmp/kv-calc-locale-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return false;
    dir_ = tmpl;
    const std::string out = dir_ + "/de_DE.UTF-8";
    char* argv[] = {const_cast<char*>("localedef"), const_cast<char*>("-i"), const_cast<char*>("de_DE"),
                    const_cast<char*>("-f"), const_cast<char*>("UTF-8"), const_cast<char*>(out.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    setenv("LOCPATH", dir_.c_str(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  std::string dir_;
};

TEST_F(CalcNumericLocale, NumberTextIgnoresTheProcessLocale) {
  // A front end may switch the numeric locale to one with a decimal comma.
  if (!use_decimal_comma_locale()) GTEST_SKIP() << "no de_DE locale available";
  ASSERT_EQ(std::to_string(1.5), "1,500000");  // the locale is really in effect
  EXPECT_EQ(*calculator::parse_float_text("1.5"), 1.5);
  EXPECT_EQ(calculator::format_number(1.5), "1.5");
  CalculatorProvider p(fixed_system());
  EXPECT_EQ(search_one(p, "10/4")->hit.title, "= 2.5");
  EXPECT_EQ(search_one(p, "1 usd to eur")->hit.title, "0.92 EUR");
  EXPECT_EQ(search_one(p, "jsonmin [1.5, 2e3]")->hit.title, "[1.5,2000.0]");
}

// ---- 128-bit integer literals --------------------------------------------------------

TEST(CalcPrefixedInteger, Table) {
  using I = __int128;
  const I max = static_cast<I>((static_cast<unsigned __int128>(1) << 127) - 1);
  const I min = -max - 1;
  const struct {
    const char* text;
    bool ok;
    I value;
    int radix;
  } cases[] = {
      {"255", true, 255, 10},
      {" 42 ", true, 42, 10},
      {"-7", true, -7, 10},
      {"+7", true, 7, 10},
      {"1_000", true, 1000, 10},
      {"0xff", true, 255, 16},
      {"0xFF", true, 255, 16},
      {"0x-1", true, -1, 16},
      {"0b1010", true, 10, 2},
      {"0o17", true, 15, 8},
      {"0x7fffffffffffffffffffffffffffffff", true, max, 16},
      {"0x-80000000000000000000000000000000", true, min, 16},
      {"-170141183460469231731687303715884105728", true, min, 10},
      {"170141183460469231731687303715884105727", true, max, 10},
      {"0x80000000000000000000000000000000", false, 0, 0},
      {"170141183460469231731687303715884105728", false, 0, 0},
      {"-170141183460469231731687303715884105729", false, 0, 0},
      {"0X10", false, 0, 0},  // the prefix is case-sensitive; callers lower-case
      {"0x", false, 0, 0},
      {"0x-", false, 0, 0},
      {"-", false, 0, 0},
      {"", false, 0, 0},
      {"0b2", false, 0, 0},
      {"0o8", false, 0, 0},
      {"12a", false, 0, 0},
      {"1.0", false, 0, 0},
  };
  for (const auto& c : cases) {
    auto r = calculator::parse_prefixed_integer(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (!r) continue;
    EXPECT_TRUE(r->first == c.value) << c.text;
    EXPECT_EQ(r->second, c.radix) << c.text;
  }
}

TEST(CalcPrefixedInteger, TwosComplementDigitsOfTheExtremes) {
  auto min = calculator::parse_prefixed_integer("0x-80000000000000000000000000000000")->first;
  EXPECT_EQ(calculator::to_decimal(min), "-170141183460469231731687303715884105728");
  EXPECT_EQ(calculator::to_radix_digits(min, 16), "8" + std::string(31, '0'));
  EXPECT_EQ(calculator::to_radix_digits(-1, 2), std::string(128, '1'));
  EXPECT_EQ(calculator::to_radix_digits(-1, 8), "3" + std::string(42, '7'));
  EXPECT_EQ(calculator::to_radix_digits(0, 16), "0");
}

// ---- encodings ---------------------------------------------------------------------

TEST(CalcEncodings, Base64DecodeAcceptsBothAlphabetsAndLoosePadding) {
  const struct {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGVsbG8", "hello"},
      {"aGVsbG8===", "hello"},
      {"aGV\tsb\nG8=", "hello"},
      {"Pz8-", "?\?>"},
      {"Pz8+", "?\?>"},
      {"Pz8_", "?\??"},
      {"", ""},
      {"====", ""},
      {"YQ", "a"},
      {"YWI", "ab"},
      {"a", std::nullopt},
      {"aGVsbG8=x", std::nullopt},
      {"aGV=sbG8", std::nullopt},
      {"aGVs*G8=", std::nullopt},
      {"/w==", std::nullopt},  // 0xFF is no UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(calculator::base64_decode(c.in), c.out) << c.in;
  EXPECT_EQ(calculator::base64_encode(""), "");
  EXPECT_EQ(calculator::base64_encode("a"), "YQ==");
  EXPECT_EQ(calculator::base64_encode("ab"), "YWI=");
  EXPECT_EQ(calculator::base64_encode("\xfb\xff"), "+/8=");
}

TEST(CalcEncodings, PercentDecodeNeedsTwoHexDigits) {
  const struct {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"%41", "A"},     {"%4a%4A", "JJ"}, {"a+b", "a+b"},     {"%", std::nullopt},
      {"%4", std::nullopt}, {"x%4", std::nullopt}, {"%G1", std::nullopt}, {"%C3", std::nullopt},
      {"%C3%A9", "é"},  {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(calculator::percent_decode(c.in), c.out) << c.in;
  EXPECT_EQ(calculator::percent_encode("é/ ~"), "%C3%A9%2F%20~");
}

TEST(CalcEncodings, PreviewCountsCharactersNotBytes) {
  std::string s;
  for (int i = 0; i < 73; ++i) s += "你";
  std::string expected;
  for (int i = 0; i < 71; ++i) expected += "你";
  EXPECT_EQ(calculator::truncate_preview(s), expected + "…");
  EXPECT_EQ(calculator::truncate_preview(expected + "你"), expected + "你");
}

TEST(CalcEncodings, Sha256OfEmptyAndLongInputs) {
  EXPECT_EQ(calculator::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(calculator::sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// ---- rate tables -----------------------------------------------------------------------

TEST(CalcCurrencyTable, BuiltinHoldsTheSupportedCurrencies) {
  const CurrencyTable t = CurrencyTable::builtin();
  EXPECT_EQ(t.rates.size(), 26u);
  EXPECT_EQ(t.updated_at, 0);
  EXPECT_EQ(t.rates.at("USD"), 1.0);
  EXPECT_EQ(t.rates.at("VND"), 25400.0);
  EXPECT_EQ(CurrencyTable::from_records({}), t);
}

TEST(CalcCurrencyTable, FromRecordsKeepsOnlyUsableRates) {
  const std::vector<CurrencyRateRecord> records = {
      {"usd", 1.0, 100},
      {"EUR", 0.9, 200},
      {"EUR", 0.95, 150},  // a later record replaces an earlier one
      {"CNY", 7.0, 50},
      {"CNY", 0.0, 900},  // unusable rates never replace a usable one
      {"JPY", -3.0, 900},
      {"GBP", kInf, 900},
      {"HKD", kNaN, 900},
      {"XYZ", 2.0, 10},
  };
  const CurrencyTable t = CurrencyTable::from_records(records);
  const std::map<std::string, double> expected = {{"USD", 1.0}, {"EUR", 0.95}, {"CNY", 7.0}, {"XYZ", 2.0}};
  EXPECT_EQ(t.rates, expected);
  EXPECT_EQ(t.updated_at, 200);
  EXPECT_EQ(CurrencyTable::from_records({{"USD", 1.0, -5}, {"EUR", 0.9, 0}}).updated_at, 0);
}

TEST(CalcCurrencyTable, ReplacementRulesWhatConvertsAndItsLabel) {
  CalculatorProvider p(fixed_system(8 * 3600));
  // 2025-03-07 00:00:00 UTC.
  const std::int64_t midnight = 1741305600;
  p.replace_currency_rates({{"USD", 1.0, midnight - 10}, {"EUR", 0.5, midnight}});
  EXPECT_EQ(p.currency_updated_at(), midnight);
  EXPECT_FALSE(search_one(p, "100 usd to cny"));
  auto hit = search_one(p, "100 usd to eur");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->hit.title, "50.00 EUR");
  EXPECT_EQ(hit->hit.subtitle, "Offline Currency (Offline cache 2025-03-07 · 1 USD ≈ 0.5000 EUR) · Press Enter to copy");
  EXPECT_EQ(search_one(p, "100 usd to eur", false)->hit.subtitle,
            "离线汇率换算 (离线缓存 2025-03-07 · 1 USD ≈ 0.5000 EUR) · 回车复制数值");

  // West of UTC the same instant is still the previous day.
  CalculatorProvider west(fixed_system(-5 * 3600));
  west.replace_currency_rates({{"USD", 1.0, midnight}, {"EUR", 0.5, midnight}});
  EXPECT_EQ(search_one(west, "1 usd to eur")->hit.subtitle,
            "Offline Currency (Offline cache 2025-03-06 · 1 USD ≈ 0.5000 EUR) · Press Enter to copy");

  // A date the date library cannot represent drops the date.
  CalcSystem no_dates = fixed_system();
  no_dates.utc_offset_at = [](std::int64_t) { return std::optional<std::int32_t>(); };
  CalculatorProvider undated(no_dates);
  undated.replace_currency_rates({{"USD", 1.0, std::numeric_limits<std::int64_t>::max()}, {"EUR", 0.5, 1}});
  EXPECT_EQ(search_one(undated, "1 usd to eur")->hit.subtitle,
            "Offline Currency (Offline cache · 1 USD ≈ 0.5000 EUR) · Press Enter to copy");
  EXPECT_EQ(search_one(undated, "1 usd to eur", false)->hit.subtitle,
            "离线汇率换算 (离线缓存 · 1 USD ≈ 0.5000 EUR) · 回车复制数值");

  // Synced rates that are not finite or not positive never enter the table.
  p.replace_currency_rates({{"USD", 1.0, 1}, {"EUR", kInf, 2}, {"CNY", 0.0, 3}, {"JPY", kNaN, 4}});
  EXPECT_FALSE(search_one(p, "1 usd to eur"));
  EXPECT_FALSE(search_one(p, "1 usd to cny"));
  EXPECT_FALSE(search_one(p, "1 usd to jpy"));
  EXPECT_EQ(p.currency_updated_at(), 1);

  // An empty list restores the built-in rates.
  p.replace_currency_rates({});
  EXPECT_EQ(p.currency_updated_at(), 0);
  EXPECT_EQ(search_one(p, "100 usd to cny")->hit.title, "724.00 CNY");
}

TEST(CalcCurrencyTable, NonFiniteAmountsAndResultsGiveNoConversion) {
  CalculatorProvider p(fixed_system());
  EXPECT_FALSE(search_one(p, "$inf to eur"));
  EXPECT_FALSE(search_one(p, "$-infinity to eur"));
  EXPECT_FALSE(search_one(p, "€nan to usd"));
  const std::string huge = "1" + std::string(400, '0');
  EXPECT_FALSE(search_one(p, huge + " usd to eur"));
  EXPECT_FALSE(search_one(p, huge + " m to km"));
  // A finite amount whose conversion overflows.
  p.replace_currency_rates({{"USD", 1.0, 1}, {"VND", 1e300, 1}});
  EXPECT_FALSE(search_one(p, "1e10 usd to vnd"));
  EXPECT_FALSE(search_one(p, "$1e10 to vnd"));
  EXPECT_EQ(search_one(p, "$1 to vnd")->hit.primary_target.substr(0, 2), "10");
}

TEST(CalcCurrencyTable, SearchesKeepTheTableTheyTook) {
  CalculatorProvider p(fixed_system());
  const auto before = p.currency_table();
  p.replace_currency_rates({{"USD", 1.0, 5}});
  EXPECT_EQ(before->rates.size(), 26u);
  EXPECT_EQ(p.currency_table()->rates.size(), 1u);

  // Concurrent searches see either the old or the new table, never a mix.
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        auto hit = search_one(p, "100 usd to eur");
        if (hit && hit->hit.title != "92.00 EUR" && hit->hit.title != "50.00 EUR") ++bad;
      }
    });
  }
  for (int i = 0; i < 500; ++i) {
    p.replace_currency_rates(i % 2 ? std::vector<CurrencyRateRecord>{}
                                   : std::vector<CurrencyRateRecord>{{"USD", 1.0, 1}, {"EUR", 0.5, 1}});
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
}

// ---- the hit ------------------------------------------------------------------------------

TEST(CalcProvider, HitIdentityIconAndDebugScore) {
  CalculatorProvider p(fixed_system());
  auto plain = search_one(p, "  1+1  ");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->hit.id, "calc:1+1");
  EXPECT_EQ(search_one(p, "1+1")->hit.id, "calc:1+1");
  EXPECT_EQ(search_one(p, "Sha256 abc")->hit.id, "calc:Sha256 abc");
  EXPECT_EQ(plain->hit.kind, kv::HitKind::Calculator);
  EXPECT_EQ(plain->hit.icon_key, kv::IconKey::sf_symbol("equal.square.fill"));
  EXPECT_TRUE(plain->hit.title_highlights.empty());
  EXPECT_TRUE(plain->hit.subtitle_highlights.empty());
  EXPECT_FALSE(plain->hit.is_running);
  EXPECT_FALSE(plain->hit.is_dataless_icloud);
  EXPECT_FALSE(plain->hit.debug_score.has_value());
  EXPECT_EQ(plain->score, 1010.0);

  auto debug = search_one(p, "1+1", true, true);
  ASSERT_TRUE(debug && debug->hit.debug_score);
  const kv::ScoreBreakdown expected{500, 1.5, 260, 0, 0, 0, 1010};
  EXPECT_EQ(*debug->hit.debug_score, expected);
}

TEST(CalcProvider, AppendsWithoutTouchingEarlierHits) {
  CalculatorProvider p(fixed_system());
  std::vector<kv::ScoredHit> out(2);
  out[0].hit.id = "app:x";
  kv::QueryContext ctx;
  ctx.query = "2*21";
  p.search(ctx, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].hit.id, "app:x");
  EXPECT_EQ(out[2].hit.title, "= 42");
}

TEST(CalcProvider, PathologicalInputEndsWithoutAHit) {
  CalculatorProvider p(fixed_system());
  EXPECT_FALSE(search_one(p, std::string(100000, '(') + "1" + std::string(100000, ')')));
  EXPECT_FALSE(search_one(p, std::string(100000, '-') + "1"));
  EXPECT_FALSE(search_one(p, "2" + std::string(50000, '^') + "2"));
  EXPECT_FALSE(search_one(p, "json " + std::string(200000, '[') + std::string(200000, ']')));
  EXPECT_FALSE(search_one(p, "jsonmin " + std::string(200000, '{')));
  // Moderate nesting still works.
  auto nested = search_one(p, "json " + std::string(100, '[') + std::string(100, ']'));
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->hit.subtitle, "Formatted JSON (199 lines) · Press Enter to copy");
}

// ---- uuid, clock and zone ----------------------------------------------------------------

TEST(CalcUuid, HostUuidsAreRandomVersion4) {
  CalculatorProvider p;
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (const char* q : {"uuid", "UUID", "guid", "uuid4"}) {
    auto hit = search_one(p, q);
    ASSERT_TRUE(hit) << q;
    EXPECT_TRUE(std::regex_match(hit->hit.title, shape)) << hit->hit.title;
    EXPECT_EQ(hit->hit.primary_target, hit->hit.title);
    seen.insert(hit->hit.title);
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(CalcUuid, ClockStandsInForAFailedEntropySource) {
  CalcSystem sys = fixed_system();
  sys.random_bytes = [](std::span<std::uint8_t>) { return false; };
  // 1700000000123456789 ns = 0x17979CFE3D85CD15, as little-endian bytes.
  EXPECT_EQ(calculator::random_uuid_v4(sys), "15cd853d-fe9c-4717-8000-000000000000");
  sys.now = [] { return std::optional<WallClock>(); };
  EXPECT_EQ(calculator::random_uuid_v4(sys), "00000000-0000-4000-8000-000000000000");
}

TEST(CalcClock, NowBeforeNineteenSeventyReadsAsZero) {
  CalcSystem sys = fixed_system();
  sys.now = [] { return std::optional<WallClock>(WallClock{-100, 0}); };
  CalculatorProvider p(sys);
  auto hit = search_one(p, "now");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->hit.title, "0");
  EXPECT_EQ(hit->hit.subtitle, "Current Unix Timestamp (s) · 1970-01-01 00:00:00 +00:00 · Press Enter to copy");
}

TEST(CalcClock, OffsetsWithMinutesAndSeconds) {
  EXPECT_EQ(calculator::format_offset(0), "+00:00");
  EXPECT_EQ(calculator::format_offset(8 * 3600), "+08:00");
  EXPECT_EQ(calculator::format_offset(-(3 * 3600 + 30 * 60)), "-03:30");
  EXPECT_EQ(calculator::format_offset(5 * 3600 + 45 * 60 + 7), "+05:45:07");
  const auto t = calculator::civil_from_unix(951782400, 0);  // 2000-02-29
  EXPECT_EQ(calculator::format_date(t), "2000-02-29");
  EXPECT_EQ(calculator::format_date(calculator::civil_from_unix(-1, 0)), "1969-12-31");
  EXPECT_EQ(calculator::format_time(calculator::civil_from_unix(-1, 0)), "23:59:59");
}

// The host zone layer follows TZ; this test sets it itself so that it means
// the same in every environment, and restores it afterwards.
class CalcHostZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  static CalcSystem host_zone_fixed_clock() {
    CalcSystem sys = CalcSystem::host();
    sys.now = [] { return std::optional<WallClock>(WallClock{1700000000, 0}); };
    return sys;
  }
  std::optional<std::string> saved_;
};

TEST_F(CalcHostZone, TimestampsAndLabelsFollowTheLocalZone) {
  CalculatorProvider p(host_zone_fixed_clock());
  p.replace_currency_rates({{"USD", 1.0, 1741305600}, {"EUR", 0.5, 1741305600}});

  use_zone("UTC");
  EXPECT_EQ(search_one(p, "1700000000")->hit.title, "2023-11-14 22:13:20");
  EXPECT_EQ(search_one(p, "now")->hit.subtitle,
            "Current Unix Timestamp (s) · 2023-11-14 22:13:20 +00:00 · Press Enter to copy");
  EXPECT_EQ(search_one(p, "1 usd to eur")->hit.subtitle,
            "Offline Currency (Offline cache 2025-03-07 · 1 USD ≈ 0.5000 EUR) · Press Enter to copy");

  use_zone("Asia/Shanghai");
  EXPECT_EQ(search_one(p, "1700000000")->hit.title, "2023-11-15 06:13:20");
  EXPECT_EQ(search_one(p, "1700000000")->hit.subtitle,
            "Unix Timestamp (s) · UTC: 2023-11-14T22:13:20Z · Press Enter to copy");
  EXPECT_EQ(search_one(p, "now")->hit.subtitle,
            "Current Unix Timestamp (s) · 2023-11-15 06:13:20 +08:00 · Press Enter to copy");

  use_zone("America/New_York");
  EXPECT_EQ(search_one(p, "1 usd to eur")->hit.subtitle,
            "Offline Currency (Offline cache 2025-03-06 · 1 USD ≈ 0.5000 EUR) · Press Enter to copy");
  // Daylight saving time: the offset at the instant, not the current one.
  EXPECT_EQ(search_one(p, "1688169600")->hit.title, "2023-06-30 20:00:00");
}

TEST_F(CalcHostZone, HostClockIsNearTheSystemClock) {
  CalculatorProvider p;
  // The clock the provider reads: time() may lag it by a tick across a second.
  const auto realtime = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec);
  };
  const std::int64_t before = realtime();
  auto hit = search_one(p, "unix");
  const std::int64_t after = realtime();
  ASSERT_TRUE(hit);
  const std::int64_t shown = std::stoll(hit->hit.title);
  EXPECT_GE(shown, before);
  EXPECT_LE(shown, after);
}

}  // namespace
