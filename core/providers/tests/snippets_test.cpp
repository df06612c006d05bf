#include "kv/providers/snippets.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "list_providers_support.h"

namespace kv::providers {
namespace {

using namespace testing;
using snippets::LocalStamp;

const LocalStamp kStamp{2025, 3, 7, 9, 5, 1};

// An expansion never builds a text past 64 KiB: it is refused with a message,
// whichever placeholder would carry it there, and a text that fits exactly is
// given whole.
TEST(SnippetExpansion, OutputPastTheLimitIsRefused) {
  constexpr std::size_t kMax = snippets::kExpansionMaxBytes;
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* what;
    std::string tmpl, clipboard;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"10,000 clipboard marks, 64 KiB clipboard", repeat("{clipboard}", 10000), std::string(kMax, 'c'), true},
      {"two clipboard marks, half the limit each", "{clipboard}{clipboard}", std::string(kMax / 2, 'c'), false},
      {"two clipboard marks, one byte too many", "{clipboard}{clipboard}!", std::string(kMax / 2, 'c'), true},
      {"clipboard on both sides of the caret", "{clipboard}{cursor}{clipboard}", std::string(kMax / 2 + 1, 'c'),
       true},
      {"many uuids", repeat("{uuid}", 2200), "", true},
      {"many datetimes", repeat("{datetime}", 5000), "", true},
      {"a template past the limit", std::string(kMax + 1, 't'), "", true},
      {"a template at the limit", std::string(kMax, 't'), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.refused) {
      EXPECT_LE(snippets::expand_with_cursor_at(kStamp, c.tmpl, c.clipboard).text.size(), kMax);
      continue;
    }
    try {
      snippets::expand_with_cursor_at(kStamp, c.tmpl, c.clipboard);
      ADD_FAILURE() << "expanded";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.display(), "Invalid input: the expanded snippet would be larger than 64 KB");
      EXPECT_EQ(e.display_in(false), "输入无效：展开后的片段将超过 64 KB");
    }
  }
}

TEST(SnippetExpansion, CursorAndPlaceholderTable) {
  struct Case {
    std::string tmpl, clipboard, text;
    std::uint32_t back;
  };
  const std::vector<Case> cases = {
      {"Dear {cursor}, regards", "x", "Dear , regards", 9},
      {"{cursor}", "x", "", 0},
      {"a{cursor}b{cursor}c", "", "abc", 2},
      {"{cursor}{date}", "", "2025-03-07", 10},
      {"x{cursor}\U0001F600", "", "x\U0001F600", 1},  // one scalar outside the BMP
      {"x{cursor}e\u0301", "", "xe\u0301", 2},         // base letter + combining accent
      {"{date} {time} | {datetime}", "", "2025-03-07 09:05:01 | 2025-03-07 09:05:01", 0},
      {"[{clipboard}]", "{date} {cursor}", "[{date} {cursor}]", 0},  // clipboard goes in last, literally
      {"a{cursor}{clipboard}", "{cursor}", "a{cursor}", 8},
      {"[{clipboard}]", "", "[]", 0},
      {"{Date} {foo} {cursor", "", "{Date} {foo} {cursor", 0},
      {"no placeholders", "clip", "no placeholders", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    const ExpandedSnippet e = snippets::expand_with_cursor_at(kStamp, c.tmpl, c.clipboard);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.cursor_back_steps, c.back);
  }
}

TEST(SnippetExpansion, EveryUuidIsFreshAndVersionFour) {
  const std::string s = snippets::expand_placeholders_in(kStamp, "", "{uuid} {uuid}");
  static const std::regex kV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  ASSERT_EQ(s.size(), 36u * 2 + 1);
  const std::string a = s.substr(0, 36), b = s.substr(37);
  EXPECT_TRUE(std::regex_match(a, kV4)) << a;
  EXPECT_TRUE(std::regex_match(b, kV4)) << b;
  EXPECT_NE(a, b);
}

TEST(SnippetExpansion, PlainTextLeavesTheCursorAtTheEnd) {
  EXPECT_EQ(expand_snippet_with_cursor("plain", "").cursor_back_steps, 0u);
}

SnippetRecord snip(std::string keyword, std::string title, std::string content) {
  return SnippetRecord{"snip:" + keyword, keyword, std::move(title), std::move(content), 1};
}

class SnippetSearch : public ::testing::Test {
 protected:
  SnippetSearch() : p_([](std::int64_t) { return kStamp; }) {
    p_.replace_snippets({snip("addr", "Home Address", "1 Main Street\nSpringfield\n{cursor}"),
                         snip("date", "Today", "{date}"),
                         snip("sig", "Signature", "Best,\nAnn"),
                         snip("日期", "插入日期", "今天是{date}")});
  }
  SnippetProvider p_;
};

TEST_F(SnippetSearch, ScopeAndSemicolonGating) {
  struct Case {
    std::string query;
    SearchScope scope;
    bool expect_date_hit;
  };
  const std::vector<Case> cases = {
      {"date", SearchScope::Default, false},  {";date", SearchScope::Default, true},
      {"; date", SearchScope::Default, true}, {"  ;date ", SearchScope::Default, true},
      {";;date", SearchScope::Snippet, true}, {"date", SearchScope::Snippet, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const auto hits = run(p_, make_ctx(c.query, c.scope));
    const ScoredHit* h = find(hits, "snip:date");
    ASSERT_EQ(h != nullptr, c.expect_date_hit);
    if (h) {
      EXPECT_DOUBLE_EQ(h->hit.debug_score->file_meta, 120.0);  // keyword equals the query
    }
  }
}

TEST_F(SnippetSearch, EmptySearchTextListsInSnapshotOrder) {
  const std::vector<std::string> all{"snip:addr", "snip:date", "snip:sig", "snip:日期"};
  for (auto [q, scope] : {std::pair{";", SearchScope::Default}, std::pair{" ; ", SearchScope::Default},
                          std::pair{"", SearchScope::Snippet}, std::pair{";;;", SearchScope::Snippet}}) {
    SCOPED_TRACE(q);
    const auto hits = run(p_, make_ctx(q, scope));
    EXPECT_EQ(ids(hits), all);
    EXPECT_EQ(raws(hits), std::vector<double>(4, 100.0));
  }
  EXPECT_TRUE(run(p_, make_ctx("", SearchScope::Default)).empty());
}

TEST_F(SnippetSearch, ListingStopsAtThirty) {
  std::vector<SnippetRecord> many;
  for (int i = 0; i < 31; ++i) many.push_back(snip("k" + std::to_string(100 + i), "T", "c"));
  p_.replace_snippets(many);
  const auto hits = run(p_, make_ctx(";"));
  ASSERT_EQ(hits.size(), 30u);
  EXPECT_EQ(hits.back().hit.id, "snip:k129");
  EXPECT_EQ(p_.list_records().size(), 31u);
}

TEST_F(SnippetSearch, HitTitlesSubtitlesAndPreview) {
  struct Case {
    std::string query;
    bool english;
    std::string id, title, subtitle;
  };
  const std::vector<Case> cases = {
      {";", true, "snip:addr", ";addr  ·  Home Address", "Preview: 1 Main Street ↵ Springfield ↵ "},
      {";", true, "snip:date", ";date  ·  Today", "Preview: 2025-03-07"},
      {";", false, "snip:日期", ";日期  ·  插入日期", "展开预览: 今天是2025-03-07"},
      {";", false, "snip:sig", ";sig  ·  Signature", "展开预览: Best, ↵ Ann"},
  };
  for (const auto& c : cases) {
    const auto hits = run(p_, make_ctx(c.query, SearchScope::Default, c.english));
    const ScoredHit* h = find(hits, c.id);
    ASSERT_NE(h, nullptr) << c.id;
    EXPECT_EQ(h->hit.kind, HitKind::Snippet);
    EXPECT_EQ(h->hit.title, c.title);
    EXPECT_EQ(h->hit.subtitle, c.subtitle);
    EXPECT_EQ(h->hit.icon_key, IconKey::sf_symbol("text.badge.plus"));
  }
  const auto hits = run(p_, make_ctx(";"));
  EXPECT_EQ(find(hits, "snip:date")->hit.primary_target, "{date}");  // unexpanded
}

TEST_F(SnippetSearch, PreviewLabelsClipboardAndKeepsSeventyTwoCharacters) {
  p_.replace_snippets({snip("c", "Clip", "{clipboard}!"), snip("long", "Long", std::string(100, 'x') + "\nend")});
  auto hits = run(p_, make_ctx(";", SearchScope::Default, true));
  EXPECT_EQ(find(hits, "snip:c")->hit.subtitle, "Preview: <Clipboard>!");
  EXPECT_EQ(find(hits, "snip:long")->hit.subtitle, "Preview: " + std::string(72, 'x'));
  hits = run(p_, make_ctx(";", SearchScope::Default, false));
  EXPECT_EQ(find(hits, "snip:c")->hit.subtitle, "展开预览: <剪贴板>!");
}

TEST_F(SnippetSearch, ATemplateTooLargeToExpandStillListsWithItsTextAsPreview) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "{uuid}";
  p_.replace_snippets({snip("ids", "Ids", many)});
  const auto hits = run(p_, make_ctx(";", SearchScope::Default, true));
  ASSERT_NE(find(hits, "snip:ids"), nullptr);
  EXPECT_EQ(find(hits, "snip:ids")->hit.subtitle, "Preview: " + many.substr(0, 72));
}

TEST_F(SnippetSearch, KeywordBonusIgnoresAsciiCaseOnly) {
  p_.replace_snippets({snip("Date", "Calendar stamp", "{date}"), snip("日期", "插入日期", "{date}")});
  struct Case {
    std::string query, id;
    double bonus;
  };
  for (const Case& c : std::vector<Case>{{";date", "snip:Date", 120},
                                         {";dat", "snip:Date", 0},
                                         {";日期", "snip:日期", 120},
                                         {";日", "snip:日期", 0}}) {
    SCOPED_TRACE(c.query);
    const auto hits = run(p_, make_ctx(c.query));
    const ScoredHit* h = find(hits, c.id);
    ASSERT_NE(h, nullptr);
    EXPECT_DOUBLE_EQ(h->hit.debug_score->file_meta, c.bonus);
  }
}

TEST_F(SnippetSearch, TitleHighlightsMoveBehindTheKeywordPrefix) {
  const auto hits = run(p_, make_ctx("signa", SearchScope::Snippet));
  const ScoredHit* h = find(hits, "snip:sig");
  ASSERT_NE(h, nullptr);
  // ";sig  ·  " is 9 UTF-16 units; "Signa" is the first five of "Signature".
  EXPECT_EQ(h->hit.title_highlights, (std::vector<MatchRange>{{9, 5}}));
}

TEST(SnippetToHit, HighlightsOutsideTheTitleAreDroppedOrCut) {
  snippets::SnippetEntry e;
  e.record = snip("k", "Abc", "x");
  e.pinyin = matcher::PinyinIndex::build("Abc");
  // Prefix ";k  ·  " is 7 units; the displayed title is 10.
  const auto hit = snippets::snippet_to_hit(e, {{0, 1}, {2, 5}, {3, 1}}, ScoreBreakdown{}, false, true, kStamp);
  EXPECT_EQ(hit.title_highlights, (std::vector<MatchRange>{{7, 1}, {9, 1}}));
  EXPECT_FALSE(hit.debug_score.has_value());
}

}  // namespace
}  // namespace kv::providers
