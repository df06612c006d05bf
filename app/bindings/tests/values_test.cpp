// Equality, hashing and descriptions of the client value types.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "test_support.h"
#include "tessarin/values.h"

namespace tessarin {
namespace {

using testing::randomValue;
using testing::Rng;

SearchHit hit(std::string title, std::optional<ScoreBreakdown> score = std::nullopt) {
  return SearchHit("app:org.example.Editor", HitKind::app, std::move(title), "/usr/share/applications",
                   {MatchRange(0, 2)}, {}, IconKey::appBundle("/usr/share/applications/editor.desktop"),
                   "/usr/bin/editor", false, false, "", std::move(score));
}

ScoreBreakdown zeros() { return ScoreBreakdown(0, 0, 0, 0, 0, 0, 0); }

TEST(ValueEquality, FollowsFieldRulesTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ScoreBreakdown withNan = zeros();
  withNan.total = nan;

  // Each row: two values and whether they are equal.
  struct Row {
    const char* what;
    bool equal;
    bool actual;
  };
  const SearchHit base = hit("Editor");
  SearchHit reordered = base;
  reordered.titleHighlights = {MatchRange(3, 1), MatchRange(0, 2)};
  SearchHit twoRanges = base;
  twoRanges.titleHighlights = {MatchRange(0, 2), MatchRange(3, 1)};
  SearchHit longer = base;
  longer.titleHighlights.push_back(MatchRange(5, 1));

  const Row rows[] = {
      {"NaN score breakdown vs its copy", false, withNan == ScoreBreakdown(withNan)},
      {"hit carrying a NaN vs its copy", false, hit("x", withNan) == hit("x", withNan)},
      {"absent debug score vs all-zero score", false, hit("x") == hit("x", zeros())},
      {"both scores present and equal", true, hit("x", zeros()) == hit("x", zeros())},
      {"same ranges in another order", false, reordered == twoRanges},
      {"sequences of different length", false, base == longer},
      {"-0.0 vs +0.0 rate", true, CurrencyRateRecord("EUR", -0.0, 1) == CurrencyRateRecord("EUR", 0.0, 1)},
      {"precomposed vs decomposed title", true, hit("Caf\xC3\xA9") == hit("Cafe\xCC\x81")},
      {"different letters", false, hit("Cafe") == hit("Caf\xC3\xA9")},
      {"ready with different hasFda", false, IndexStatus::ready(5, true) == IndexStatus::ready(5, false)},
      {"ready with equal payload", true, IndexStatus::ready(5, true) == IndexStatus::ready(5, true)},
      {"appBundle vs clipboardImage, same path", false,
       IconKey::appBundle("/p") == IconKey::clipboardImage("/p")},
      {"invalid UTF-8 vs U+FFFD", false, hit("\xFF") == hit("\xEF\xBF\xBD")},
      {"two different invalid UTF-8 texts", false, hit("\xFF") == hit("\xFE")},
  };
  for (const Row& r : rows) EXPECT_EQ(r.actual, r.equal) << r.what;
}

TEST(ValueEquality, NestedLayoutSlotDifferenceMakesPreferencesUnequal) {
  Rng rng(7);
  auto prefs = randomValue<UserPreferences>(rng);
  prefs.windowLayouts = {WindowLayoutPresetRecord(
      "id", "Two up", {WindowLayoutSlotRecord("a", "A", 0, 0, 0.5, 1, 0), WindowLayoutSlotRecord("b", "B", 0.5, 0, 0.5, 1, 0)})};
  UserPreferences other = prefs;
  EXPECT_EQ(prefs, other);
  other.windowLayouts[0].slots[1].displayIndex = 1;
  EXPECT_NE(prefs, other);
}

TEST(ValueHashing, AgreesWithEquality) {
  // Equal values hash alike, also where equality is not byte equality.
  EXPECT_EQ(hashOf(CurrencyRateRecord("EUR", -0.0, 1)), hashOf(CurrencyRateRecord("EUR", 0.0, 1)));
  EXPECT_EQ(hashOf(hit("Caf\xC3\xA9")), hashOf(hit("Cafe\xCC\x81")));
  EXPECT_EQ(std::hash<SearchHit>()(hit("Caf\xC3\xA9")), std::hash<SearchHit>()(hit("Cafe\xCC\x81")));

  // Fed differently: case indexes, field boundaries, presence tags.
  EXPECT_NE(hashOf(IconKey::appBundle("/p")), hashOf(IconKey::clipboardImage("/p")));
  EXPECT_NE(hashOf(UserAliasRecord("ab", "c")), hashOf(UserAliasRecord("a", "bc")));
  EXPECT_NE(hashOf(hit("x")), hashOf(hit("x", zeros())));
  EXPECT_NE(hashOf(IndexStatus::ready(5, true)), hashOf(IndexStatus::ready(5, false)));

  // Random copies: equal and same hash (values without NaN).
  Rng rng(11);
  for (int i = 0; i < 200; ++i) {
    const auto prefs = randomValue<UserPreferences>(rng);
    const UserPreferences copy = prefs;
    if (!(prefs == prefs)) continue;  // a NaN inside
    EXPECT_EQ(hashOf(prefs), hashOf(copy));
  }
}

TEST(ValueHashing, WorksAsUnorderedSetKey) {
  std::unordered_set<SearchHit> set;
  set.insert(hit("Caf\xC3\xA9"));
  set.insert(hit("Cafe\xCC\x81"));  // canonically the same
  set.insert(hit("Other"));
  EXPECT_EQ(set.size(), 2u);
}

TEST(ValueCopies, ShareNothing) {
  Rng rng(3);
  auto prefs = randomValue<UserPreferences>(rng);
  prefs.rootSet = {"/home/a"};
  UserPreferences copy = prefs;
  copy.rootSet.push_back("/home/b");
  copy.rootSet[0] = "/x";
  EXPECT_EQ(prefs.rootSet, std::vector<std::string>{"/home/a"});
}

TEST(FfiEngineErrorDescription, EscapesLikeADebugRendering) {
  struct Row {
    std::string msg;
    std::string description;
  };
  const Row rows[] = {
      {"Storage error: disk full", R"(Tessarin.FfiEngineError.Message(msg: "Storage error: disk full"))"},
      {"say \"hi\"\nnow", R"(Tessarin.FfiEngineError.Message(msg: "say \"hi\"\nnow"))"},
      {"back\\slash 'q' \t\r", R"(Tessarin.FfiEngineError.Message(msg: "back\\slash \'q\' \t\r"))"},
      {std::string("nul\0bell\x07" "del\x7f", 13), R"(Tessarin.FfiEngineError.Message(msg: "nul\0bell\u{07}del\u{7F}"))"},
      {"中文 é", R"(Tessarin.FfiEngineError.Message(msg: "中文 é"))"},
  };
  for (const Row& r : rows) {
    const FfiEngineError e({r.msg});
    EXPECT_EQ(e.errorDescription(), r.description);
    EXPECT_STREQ(e.what(), r.description.c_str());
    EXPECT_EQ(e.msg(), r.msg);
  }
}

TEST(BindingErrorText, DescribesEachCase) {
  EXPECT_STREQ(BindingError::bufferOverflow().what(),
               "Reading the requested value would read past the end of the buffer");
  EXPECT_STREQ(BindingError::incompleteData().what(), "The buffer still has data after lifting its containing value");
  EXPECT_STREQ(BindingError::unexpectedOptionalTag().what(), "Unexpected optional tag; should be 0 or 1");
  EXPECT_STREQ(BindingError::unexpectedEnumCase().what(), "Raw enum value doesn't match any cases");
  EXPECT_STREQ(BindingError::unexpectedNullPointer().what(), "Raw pointer value was null");
  EXPECT_STREQ(BindingError::unexpectedCallError().what(), "CALL_ERROR but no errorClass specified");
  EXPECT_STREQ(BindingError::unexpectedStaleHandle().what(), "The object in the handle map has been dropped already");
  EXPECT_STREQ(BindingError::corePanic("core says no").what(), "core says no");
}

}  // namespace
}  // namespace tessarin
