// The Extensions page's decisions: alias initials, the exchange-rate answer,
// the status line of the rates, the web shortcut and snippet checks.
#include <gtest/gtest.h>

#include "fixed_zone.h"
#include "tessarin/preferences/extensions_rules.h"

namespace tessarin::extensions {
namespace {

TEST(AliasInitials, FirstCharacterOfEveryLetterOrDigitRunLowerCased) {
  const struct {
    const char* name;
    const char* initials;
  } cases[] = {
      {"Visual Studio Code", "vsc"},
      {"Some-App 2", "sa2"},
      {"GIMP 2.10", "g21"},
      {"  LibreOffice   Writer  ", "lw"},
      {"微信", "微"},              // letters of any script
      {"网易 云音乐", "网云"},
      {"Éclair über", "éü"},
      {"\xF0\x90\x90\x80" "bc def", "\xF0\x90\x90\xA8" "d"},  // a letter beyond the basic plane, lower-cased whole
      {"--- ...", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(aliasInitials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials)) << c.name;
}

TEST(AliasInitials, AnApplicationTargetIsTheIdTheEnginesApplicationListUses) {
  EXPECT_EQ(appAliasTarget("code"), "app:code");
  EXPECT_EQ(appAliasTarget("org.gnome.Nautilus"), "app:org.gnome.Nautilus");
}

// ---- exchange rates ----

constexpr std::int64_t kNow = 1'700'000'000;

RateReply answer(const char* body) {
  RateReply r;
  r.body = QByteArray(body);
  return r;
}

std::vector<std::pair<std::string, double>> codesAndRates(const RateOutcome& o) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& r : o.rates) out.emplace_back(r.code, r.ratePerUsd);
  return out;
}

TEST(RateAnswer, UsableRatesBecomeRecordsInCurrencyOrderWithOneTimestamp) {
  const struct {
    const char* name;
    const char* body;
    std::vector<std::pair<std::string, double>> rates;
  } cases[] = {
      {"unknown codes and zero rates are left out",
       R"({"result":"success","rates":{"USD":1,"CNY":7.1,"XYZ":3,"JPY":0}})",
       {{"USD", 1}, {"CNY", 7.1}}},
      {"the answer's order does not count", R"({"rates":{"CHF":0.88,"EUR":0.92,"USD":1}})",
       {{"USD", 1}, {"EUR", 0.92}, {"CHF", 0.88}}},
      {"negative rates are left out", R"({"rates":{"GBP":-1,"KRW":1320.5}})", {{"KRW", 1320.5}}},
      {"every code of the twelve",
       R"({"rates":{"USD":1,"CNY":2,"EUR":3,"JPY":4,"GBP":5,"HKD":6,"TWD":7,"KRW":8,"SGD":9,"AUD":10,"CAD":11,"CHF":12}})",
       {{"USD", 1}, {"CNY", 2}, {"EUR", 3}, {"JPY", 4}, {"GBP", 5}, {"HKD", 6}, {"TWD", 7}, {"KRW", 8}, {"SGD", 9},
        {"AUD", 10}, {"CAD", 11}, {"CHF", 12}}},
  };
  for (const auto& c : cases) {
    const RateOutcome o = interpretRateReply(answer(c.body), kNow, true);
    EXPECT_EQ(o.kind, RateOutcome::Kind::updated) << c.name;
    EXPECT_EQ(codesAndRates(o), c.rates) << c.name;
    for (const auto& r : o.rates) EXPECT_EQ(r.updatedAt, kNow) << c.name;
  }
}

TEST(RateAnswer, MalformedAnswersAndAnswersWithoutOneUsableRateAreInvalidData) {
  const struct {
    const char* name;
    const char* body;
  } cases[] = {
      {"no data", ""},
      {"not JSON", "<html>502 Bad Gateway</html>"},
      {"a top level that is not an object", R"([{"rates":{"USD":1}}])"},
      {"no rates member", R"({"result":"error","error-type":"unsupported-code"})"},
      {"rates that are not an object", R"({"rates":[1,2,3]})"},
      {"one string among numbers", R"({"rates":{"USD":1,"CNY":"7.1","EUR":0.9}})"},
      {"a null rate", R"({"rates":{"USD":null}})"},
      {"no code of the twelve", R"({"rates":{"XYZ":3,"BTC":0.00002}})"},
      {"only zero and negative rates", R"({"rates":{"USD":0,"EUR":-0.9}})"},
      {"empty rates", R"({"rates":{}})"},
  };
  for (const auto& c : cases) {
    const RateOutcome en = interpretRateReply(answer(c.body), kNow, true);
    EXPECT_EQ(en.kind, RateOutcome::Kind::invalid) << c.name;
    EXPECT_TRUE(en.rates.empty()) << c.name;
    EXPECT_EQ(en.errorText, QStringLiteral("Invalid response data.")) << c.name;
    EXPECT_EQ(interpretRateReply(answer(c.body), kNow, false).errorText, QStringLiteral("返回的数据格式无效。"))
        << c.name;
  }
}

TEST(RateAnswer, AFailedRequestTellsWhyAndIgnoresAnyBody) {
  const struct {
    const char* name;
    RateReply::Failure failure;
    const char* detail;
    bool english;
    const char* text;
  } cases[] = {
      {"not HTTPS", RateReply::Failure::insecure, "", true, "The rate service must be reached over HTTPS."},
      {"not HTTPS, Chinese", RateReply::Failure::insecure, "", false, "汇率服务必须通过 HTTPS 访问。"},
      {"time-out", RateReply::Failure::timedOut, "Operation canceled", true, "The request timed out."},
      {"time-out, Chinese", RateReply::Failure::timedOut, "", false, "请求超时。"},
      {"transport error: its own text", RateReply::Failure::transport, "Host open.er-api.com not found", true,
       "Host open.er-api.com not found"},
      {"transport error without text", RateReply::Failure::transport, "", true, "The network could not be reached."},
      {"transport error without text, Chinese", RateReply::Failure::transport, "", false, "无法连接网络。"},
  };
  for (const auto& c : cases) {
    RateReply r = answer(R"({"rates":{"USD":1}})");
    r.failure = c.failure;
    r.detail = QString::fromUtf8(c.detail);
    const RateOutcome o = interpretRateReply(r, kNow, c.english);
    EXPECT_EQ(o.kind, RateOutcome::Kind::failed) << c.name;
    EXPECT_TRUE(o.rates.empty()) << c.name;
    EXPECT_EQ(o.errorText, QString::fromUtf8(c.text)) << c.name;
  }
}

TEST(RateAnswer, OnlyHttpsAddressesWithAHostAreAsked) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {kRateServiceUrl, true},
      {"https://example.org/v6/latest/USD", true},
      {"http://open.er-api.com/v6/latest/USD", false},
      {"HTTP://open.er-api.com/", false},
      {"ftp://open.er-api.com/", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"open.er-api.com/v6/latest/USD", false},
  };
  for (const auto& c : cases) EXPECT_EQ(rateUrlAllowed(QString::fromUtf8(c.url)), c.allowed) << c.url;
}

// ---- the rates' status line ----

class StatusLineTest : public ::testing::Test {
 private:
  testing::FixedZoneAndLocale zone_;
};

TEST_F(StatusLineTest, BuiltInRatesUntilTheFirstUpdate) {
  for (std::int64_t t : {std::int64_t(0), std::int64_t(-5)}) {
    EXPECT_EQ(currencyStatusText(t, true), QStringLiteral("Using built-in offline rates"));
    EXPECT_EQ(currencyStatusText(t, false), QStringLiteral("当前使用内置离线汇率，可按需更新"));
  }
}

TEST_F(StatusLineTest, AnUpdateShowsItsMomentInTheLocalZone) {
  // One second after the epoch is 08:00:01 on 1 January 1970 at UTC+8.
  const QString en = currencyStatusText(1, true);
  EXPECT_TRUE(en.startsWith(QStringLiteral("Updated 1/1/1970 8:00"))) << en.toStdString();
  EXPECT_TRUE(en.endsWith(QStringLiteral("AM"))) << en.toStdString();
  const QString zh = currencyStatusText(1, false);
  EXPECT_TRUE(zh.startsWith(QStringLiteral("上次更新：1970/1/1"))) << zh.toStdString();
  EXPECT_TRUE(zh.contains(QStringLiteral("8:00"))) << zh.toStdString();
}

TEST(CountText, ChineseCountsCarryTheirUnit) {
  EXPECT_EQ(countText(0, true), QStringLiteral("0"));
  EXPECT_EQ(countText(12, true), QStringLiteral("12"));
  EXPECT_EQ(countText(3, false), QStringLiteral("3 条"));
}

// ---- web shortcuts and snippets ----

TEST(BangInput, ATriggerAndAQueryPlaceholderAreNeeded) {
  const struct {
    const char* trigger;
    const char* tmpl;
    bool ok;
  } cases[] = {
      {"so", "https://stackoverflow.com/search?q={query}", true},
      {"!G", "https://www.google.com/search?q={query}", true},  // the engine normalises the trigger
      {"", "https://www.google.com/search?q={query}", false},
      {"so", "https://stackoverflow.com/search?q=", false},
      {"so", "https://stackoverflow.com/search?q={QUERY}", false},
      {"so", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!bangInputProblem(QString::fromUtf8(c.trigger), {}, QString::fromUtf8(c.tmpl), true), c.ok)
        << c.trigger << " " << c.tmpl;
  EXPECT_TRUE(QString::fromLatin1(kBangTemplateExample).contains(QLatin1String("/search?q={query}")));
}

TEST(SnippetDraftRule, TheKeywordIsTrimmedTheContentIsNot) {
  const struct {
    const char* name;
    const char* keyword;
    const char* title;
    const char* content;
    std::optional<SnippetDraft> draft;
  } cases[] = {
      {"plain", "sig", "Signature", "Best,\nAda", SnippetDraft{"sig", "Signature", "Best,\nAda"}},
      {"keyword and title trimmed of spaces and line breaks", " \tsig\n", "  Sig  ", " x ",
       SnippetDraft{"sig", "Sig", " x "}},
      {"content of spaces alone counts", "k", "", "   ", SnippetDraft{"k", "", "   "}},
      {"keyword of spaces alone is empty", "   ", "T", "x", std::nullopt},
      {"empty content", "k", "T", "", std::nullopt},
      {"empty keyword", "", "T", "x", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(snippetDraft(QString::fromUtf8(c.keyword), QString::fromUtf8(c.title), QString::fromUtf8(c.content)),
              c.draft)
        << c.name;
}

// The engine keeps one snippet per key; which listed snippet a store
// under a keyword would replace.
TEST(SnippetReplaced, TheSnippetUnderTheSameKeyUnlessItIsTheOneEdited) {
  const std::vector<SnippetRecord> list{SnippetRecord("snip:now", "now", "Insert Full Date & Time", "{datetime}", 1),
                                        SnippetRecord("snip:sig", "sig", "Signature", "Best", 1),
                                        SnippetRecord("imported-1", "mail", "Mail", "x", 1)};
  const struct {
    const char* name;
    const char* keyword;
    std::optional<std::string> edited;
    std::optional<std::string> replacedId;
  } cases[] = {
      {"free keyword", "date", std::nullopt, std::nullopt},
      {"quick add under a keyword in use", "now", std::nullopt, "snip:now"},
      {"the engine's key: trimmed, leading ';' dropped, lower-cased", " ;;NoW ", std::nullopt, "snip:now"},
      {"the snippet edited keeps its own keyword", "SIG", std::string("snip:sig"), std::nullopt},
      {"a rename onto another's keyword", "now", std::string("snip:sig"), "snip:now"},
      // Stored as "snip:mail", beside the imported one, which stays.
      {"a snippet kept under another id is not replaced", "mail", std::nullopt, std::nullopt},
      {"no key", " ;; ", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = snippetReplacedBy(list, QString::fromUtf8(c.keyword), c.edited);
    EXPECT_EQ(got ? std::optional<std::string>(got->id) : std::nullopt, c.replacedId) << c.name;
  }
}

TEST(SnippetReplaced, TheQuestionNamesTheSnippetInBothLanguages) {
  const SnippetRecord now("snip:now", "now", "Insert Full Date & Time", "{datetime}", 1);
  EXPECT_EQ(snippetReplaceQuestion(now, true),
            (ReplaceQuestion{QStringLiteral("Replace Snippet ;now?"),
                             QStringLiteral("The snippet “Insert Full Date & Time” already uses the keyword ;now "
                                            "(content: {datetime}). Replacing it deletes that snippet; Cancel keeps "
                                            "both as they are."),
                             QStringLiteral("Replace"), QStringLiteral("Cancel")}));
  EXPECT_EQ(snippetReplaceQuestion(now, false),
            (ReplaceQuestion{QStringLiteral("替换片段 ;now？"),
                             QStringLiteral("片段「Insert Full Date & Time」已在使用触发词 ;now（内容：{datetime}）。"
                                            "替换将删除该片段；取消则两者保持不变。"),
                             QStringLiteral("替换"), QStringLiteral("取消")}));
  // A long or many-line content shows its first line, cut.
  const SnippetRecord letter("snip:l", "l", "", "\nDear Ada,\nthanks", 1);
  EXPECT_TRUE(snippetReplaceQuestion(letter, true).message.contains(QStringLiteral("“l” already")));
  EXPECT_TRUE(snippetReplaceQuestion(letter, true).message.contains(QStringLiteral("(content: Dear Ada,…)")));
  const SnippetRecord longOne("snip:x", "x", "X", std::string(200, 'a'), 1);
  EXPECT_TRUE(snippetReplaceQuestion(longOne, true).message.contains(QString(60, QLatin1Char('a')) + QStringLiteral("…)")));
  EXPECT_FALSE(snippetReplaceQuestion(longOne, true).message.contains(QString(61, QLatin1Char('a'))));
}

TEST(SnippetEditorTexts, TitlePreviewAndClipboardPlaceholder) {
  EXPECT_EQ(snippetEditorTitle(std::nullopt, true), QStringLiteral("New Snippet"));
  EXPECT_EQ(snippetEditorTitle(std::nullopt, false), QStringLiteral("新建文本片段"));
  EXPECT_EQ(snippetEditorTitle(std::string("sig"), true), QStringLiteral("Edit Snippet ;sig"));
  EXPECT_EQ(snippetEditorTitle(std::string("sig"), false), QStringLiteral("编辑片段 ;sig"));

  EXPECT_EQ(previewClipboardValue(std::string("copied"), true), QStringLiteral("copied"));
  EXPECT_EQ(previewClipboardValue(std::nullopt, true), QStringLiteral("<clipboard>"));
  EXPECT_EQ(previewClipboardValue(std::nullopt, false), QStringLiteral("<剪贴板>"));
  EXPECT_EQ(previewClipboardValue(std::string(), true), QStringLiteral("<clipboard>"));

  EXPECT_EQ(snippetPreviewText(QStringLiteral("Hi there"), true), QStringLiteral("Preview:\nHi there"));
  EXPECT_EQ(snippetPreviewText(QStringLiteral("Hi"), false), QStringLiteral("预览：\nHi"));
}

}  // namespace
}  // namespace tessarin::extensions
