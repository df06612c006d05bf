// The launcher's query state as a value: which answers count, how the
// selection moves, which rows the list shows and when a confirmation waiting
// for its second Enter goes.
#include <gtest/gtest.h>

#include "tessarin/launcher/query_state.h"

using namespace tessarin;
using launcher::DisplayRow;
using launcher::QueryState;

namespace {

SearchHit make(HitKind kind, const std::string& id) {
  return SearchHit(id, kind, id, {}, {}, {}, IconKey::sfSymbol("app"), id, false, false, "", std::nullopt);
}

SearchResultBatch answer(std::uint64_t id, std::vector<SearchHit> hits) {
  const auto n = static_cast<std::uint32_t>(hits.size());
  return SearchResultBatch(id, SearchScope::default_, std::move(hits), n + 10, 850, true);
}

// Three hits of two kinds, the selection on the last.
QueryState threeHits() {
  QueryState q;
  q.accept(answer(q.nextQuery(), {make(HitKind::app, "a"), make(HitKind::app, "b"), make(HitKind::file, "c")}));
  q.select(2);
  return q;
}

}  // namespace

TEST(QueryState, OnlyTheNewestQuerysAnswerCounts) {
  struct Case {
    const char* name;
    int queries;          // numbered before the answer comes
    std::uint64_t answers;  // the query the batch answers
    bool accepted;
  };
  const Case cases[] = {
      {"the newest", 1, 1, true},       {"an older one", 3, 2, false}, {"the newest of three", 3, 3, true},
      {"one not asked yet", 1, 2, false}, {"before any query", 0, 1, false},
  };
  for (const auto& c : cases) {
    QueryState q = threeHits();
    const std::vector<SearchHit> before = q.hits();
    const std::uint64_t base = q.queryId();
    for (int i = 0; i < c.queries; ++i) q.nextQuery();
    const bool ok = q.accept(answer(base + c.answers, {make(HitKind::app, "new")}));
    EXPECT_EQ(ok, c.accepted) << c.name;
    if (c.accepted) {
      ASSERT_EQ(q.hits().size(), 1u) << c.name;
      EXPECT_EQ(q.hits()[0].id, "new");
      EXPECT_EQ(q.selected(), 0) << c.name;  // the selection starts on the first hit
      EXPECT_EQ(q.totalMatched(), 11u);
      EXPECT_EQ(q.elapsedUs(), 850u);
    } else {
      EXPECT_EQ(q.hits(), before) << c.name;
      EXPECT_EQ(q.selected(), 2) << c.name;
    }
  }
}

TEST(QueryState, SelectionMovesWrapAroundAndStayOnHits) {
  struct Case {
    int step;
    int selected;
  };
  const Case moves[] = {{+1, 0}, {-1, 1}, {+4, 0}, {-7, 1}, {0, 2}};
  for (const auto& c : moves) {
    QueryState q = threeHits();
    EXPECT_TRUE(q.move(c.step));
    EXPECT_EQ(q.selected(), c.selected) << c.step;
    EXPECT_EQ(q.selectedHit(), &q.hits()[std::size_t(c.selected)]);
  }
  QueryState none;
  EXPECT_FALSE(none.move(1));
  EXPECT_EQ(none.selectedHit(), nullptr);
  QueryState q = threeHits();
  EXPECT_FALSE(q.select(3));
  EXPECT_FALSE(q.select(-1));
  EXPECT_EQ(q.selected(), 2);
}

TEST(QueryState, RowsPutHitsUnderTheirSectionsAndMapBothWays) {
  QueryState q = threeHits();
  q.rebuildRows(false, true, true);
  ASSERT_EQ(q.rows().size(), 5u);  // Applications, a, b, Files, c
  EXPECT_EQ(q.rows()[0].kind, DisplayRow::Kind::sectionHeader);
  EXPECT_EQ(q.rows()[3].kind, DisplayRow::Kind::sectionHeader);
  struct Case {
    int row;
    std::optional<int> hit;
  };
  for (const Case& c : {Case{0, std::nullopt}, Case{1, 0}, Case{2, 1}, Case{3, std::nullopt}, Case{4, 2},
                        Case{5, std::nullopt}, Case{-1, std::nullopt}}) {
    EXPECT_EQ(q.hitOfRow(c.row), c.hit) << c.row;
    if (c.hit) {
      EXPECT_EQ(q.rowOfHit(*c.hit), c.row);
    }
  }
  EXPECT_EQ(q.rowOfHit(3), std::nullopt);
  // A header row selects nothing; a hit row selects its hit.
  EXPECT_FALSE(q.selectRow(3));
  EXPECT_EQ(q.selected(), 2);
  EXPECT_TRUE(q.selectRow(1));
  EXPECT_EQ(q.selected(), 0);
  // Without headers each hit is its own row.
  q.rebuildRows(false, true, false);
  ASSERT_EQ(q.rows().size(), 3u);
  EXPECT_EQ(q.rowOfHit(2), 2);
}

TEST(QueryState, AConfirmationWaitsOnlyWhileListAndSelectionStay) {
  struct Case {
    const char* name;
    std::function<void(QueryState&)> change;
    bool stillWaiting;
  };
  const std::vector<Case> cases{
      {"nothing", [](QueryState&) {}, true},
      {"rows rebuilt", [](QueryState& q) { q.rebuildRows(true, true, true); }, true},
      {"a new query", [](QueryState& q) { q.nextQuery(); }, false},
      {"the selection moved", [](QueryState& q) { q.move(1); }, false},
      {"another hit selected", [](QueryState& q) { q.select(0); }, false},
      {"a row clicked", [](QueryState& q) { q.rebuildRows(true, true, false), q.selectRow(1); }, false},
      {"a header clicked", [](QueryState& q) { q.rebuildRows(false, true, true), q.selectRow(0); }, true},
      {"cancelled", [](QueryState& q) { q.dropConfirmation(); }, false},
  };
  for (const auto& c : cases) {
    QueryState q = threeHits();
    q.awaitConfirmation("c");
    c.change(q);
    EXPECT_EQ(q.awaitsConfirmation(), c.stillWaiting) << c.name;
    EXPECT_EQ(q.awaitsConfirmationOf("c"), c.stillWaiting) << c.name;
    EXPECT_FALSE(q.awaitsConfirmationOf("a")) << c.name;
  }
}
