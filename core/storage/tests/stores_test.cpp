#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kv/error.h"
#include "kv/storage/state_db.h"
#include "test_support.h"

using namespace kv::storage;
using namespace kv::storage::testing;

namespace {


class StoresTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path().c_str()};
  StateDb db = StateDb::open_with_locale(tmp / "data", true, [] { return kT; });

  void SetUp() override { db.connection().exec("DELETE FROM user_snippets; DELETE FROM user_bangs;"); }

  template <class Fn>
  static std::string error_of(Fn&& fn) {
    try {
      fn();
    } catch (const kv::EngineError& e) {
      return e.display();
    }
    return "no error";
  }
};

}  // namespace

TEST_F(StoresTest, SnippetKeywordsTitlesAndRefusals) {
  db.set_clock([] { return kT + 7; });
  auto list = db.upsert_snippet(" ;;Sig ", "  ", "Best,\nMe");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (kv::SnippetRecord{"snip:sig", "sig", "sig", "Best,\nMe", kT + 7}));
  list = db.upsert_snippet("sig", " Signature ", "v2");
  EXPECT_EQ(list, (std::vector<kv::SnippetRecord>{{"snip:sig", "sig", "Signature", "v2", kT + 7}}));
  list = db.upsert_snippet("; date", "", " ");  // the blank after ";" stays; blank content is content
  EXPECT_EQ(list[0].keyword, " date");
  EXPECT_EQ(list[0].id, "snip: date");

  const std::string refused = "Invalid input: keyword and content required";
  EXPECT_EQ(error_of([&] { db.upsert_snippet(";;;", "t", "c"); }), refused);
  EXPECT_EQ(error_of([&] { db.upsert_snippet("  ", "t", "c"); }), refused);
  EXPECT_EQ(error_of([&] { db.upsert_snippet("k", "t", ""); }), refused);
  EXPECT_EQ(db.load_snippets().size(), 2u);

  EXPECT_EQ(db.delete_snippet("SNIP:SIG").size(), 2u);  // exact id only
  EXPECT_EQ(db.delete_snippet("snip:sig").size(), 1u);
}

TEST_F(StoresTest, BangTriggersAndTemplates) {
  auto list = db.upsert_bang(" !GH ", "  GitHub ", "  HTTPS://github.com/search?q={query}  ");
  EXPECT_EQ(list, (std::vector<kv::WebBangRecord>{{"gh", "GitHub", "HTTPS://github.com/search?q={query}"}}));
  db.upsert_bang("a", "", "http://a.example/{query}");
  EXPECT_EQ(db.load_bangs().front().trigger, "a");  // ordered by trigger
  // An empty view (null data) is still an empty name, not a NULL.
  EXPECT_EQ(db.upsert_bang("b", std::string_view{}, "http://b.example/{query}")[1],
            (kv::WebBangRecord{"b", "", "http://b.example/{query}"}));
  db.delete_bang("b");

  const std::string example = "https://www.google.com/search?q={query}";
  const struct {
    const char* trigger;
    const char* tmpl;
    std::string said;
  } refused[] = {
      {"x", "https://x.example/", "Invalid input: URL template must include {query}, e.g. " + example},
      {"x", "ftp://x.example/{query}", "Invalid input: URL template must start with http:// or https://, e.g. " + example},
      {"x", "https://x.exa\tmple/{query}", "Invalid input: The URL template holds a control character."},
      {"x", "https://x.example/\n{query}", "Invalid input: The URL template holds a control character."},
      {"!!", "https://x.example/{query}", "Invalid input: Enter a trigger, e.g. so."},
      {" !", "https://x.example/{query}", "Invalid input: Enter a trigger, e.g. so."},
      {"g h", "https://x.example/{query}", "Invalid input: The trigger cannot hold spaces or control characters, e.g. so."},
  };
  for (const auto& r : refused)
    EXPECT_EQ(error_of([&] { db.upsert_bang(r.trigger, "X", r.tmpl); }), r.said) << r.trigger << " " << r.tmpl;

  EXPECT_EQ(db.delete_bang("!gh").size(), 1u);
  db.upsert_bang("gh", "", "https://github.com/{query}");
  EXPECT_EQ(db.delete_bang("GH").size(), 1u);
}

TEST_F(StoresTest, CurrencyRatesAreUpperCasedAndOnlyPositiveFiniteStored) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto rates = db.save_currency_rates(
      {{"usd", 1.0, 10}, {"EUR", 0.9, 11}, {"jpy", 0.0, 12}, {"GBP", -1.0, 12}, {"CNY", nan, 12}, {"HKD", inf, 12}});
  auto find = [&](const std::string& code) {
    for (const auto& r : rates)
      if (r.code == code) return r;
    return kv::CurrencyRateRecord{};
  };
  EXPECT_EQ(find("USD"), (kv::CurrencyRateRecord{"USD", 1.0, 10}));
  EXPECT_EQ(find("EUR"), (kv::CurrencyRateRecord{"EUR", 0.9, 11}));
  EXPECT_EQ(find("JPY"), (kv::CurrencyRateRecord{"JPY", 154.0, 0}));  // seeded value kept
  EXPECT_EQ(find("GBP"), (kv::CurrencyRateRecord{"GBP", 0.79, 0}));
  EXPECT_EQ(find("CNY"), (kv::CurrencyRateRecord{"CNY", 7.24, 0}));
  EXPECT_EQ(rates.size(), 26u);
  EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end(), [](auto& a, auto& b) { return a.code < b.code; }));
  EXPECT_EQ(db.save_currency_rates({}), rates);

  db.connection().exec("INSERT INTO currency_rates VALUES ('BAD', 'abc', 0)");
  EXPECT_EQ(db.load_currency_rates().size(), 26u);  // unreadable row skipped
}
