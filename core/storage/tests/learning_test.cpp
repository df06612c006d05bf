#include <gtest/gtest.h>

#include <functional>

#include <cmath>

#include <sqlite3.h>

#include "kv/error.h"
#include "kv/storage/state_db.h"
#include "test_support.h"

using namespace kv::storage;
using namespace kv::storage::testing;

namespace {

constexpr std::int64_t kDay = 86400;

class LearningTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path().c_str()};
  StateDb db = StateDb::open_with_locale(tmp / "data", true, [] { return kT; });
};

}  // namespace

TEST_F(LearningTest, FrecencyScoreDecaysWithAFourteenDayHalfLife) {
  struct Step {
    std::int64_t at;
    double score;
    std::int64_t uses;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"first pick", {{kT, 1.0, 1}}},
      {"second pick 14 days later", {{kT, 1.0, 1}, {kT + 14 * kDay, 1.5, 2}}},
      {"two picks in one second", {{kT, 1.0, 1}, {kT, 2.0, 2}}},
      {"28 days later", {{kT, 1.0, 1}, {kT + 28 * kDay, 1.25, 2}}},
      {"clock went back", {{kT, 1.0, 1}, {kT + 14 * kDay, 1.5, 2}, {kT, 2.5, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.connection().exec("DELETE FROM frecency_items");
    for (const auto& s : c.steps) {
      auto state = db.record_selection("", "app:x", s.at);
      const auto& e = state.frecency.at("app:x");
      EXPECT_DOUBLE_EQ(e.score, s.score);
      EXPECT_EQ(e.use_count, s.uses);
      EXPECT_EQ(e.last_used_at, s.at);
    }
  }
}

TEST_F(LearningTest, CountsSaturateAndUnreadableRowsRestart) {
  db.connection().exec(
      "INSERT INTO frecency_items VALUES ('full', 3.0, 4294967295, 1700000000);"
      "INSERT INTO frecency_items VALUES ('bad', 9.0, -1, 1700000000);"
      "INSERT INTO query_bindings VALUES ('q', 'full', 4294967295, 1700000000);");
  EXPECT_EQ(db.load_ranking_state().frecency.count("bad"), 0u);  // unreadable: left out
  auto state = db.record_selection("q", "full", kT);
  EXPECT_EQ(state.frecency.at("full").use_count, 4294967295);
  EXPECT_EQ(state.query_bindings.at("q")[0].hit_count, 4294967295u);
  state = db.record_selection("", "bad", kT);
  EXPECT_DOUBLE_EQ(state.frecency.at("bad").score, 1.0);
  EXPECT_EQ(state.frecency.at("bad").use_count, 1);
}

TEST_F(LearningTest, QueryBindingsUseTheTrimmedLowerCasedQuery) {
  db.record_selection(" VSC ", "app:code", kT);
  auto state = db.record_selection("vsc", "app:code", kT + 1);
  ASSERT_EQ(state.query_bindings.size(), 1u);
  EXPECT_EQ(state.query_bindings.at("vsc"), (std::vector<kv::QueryBinding>{{"app:code", 2}}));

  state = db.record_selection("ÉCOLE", "app:school", kT);
  EXPECT_EQ(state.query_bindings.count("école"), 1u);

  for (const char* blank : {"", "   ", "\u3000\n"}) {
    state = db.record_selection(blank, "app:other", kT);
    EXPECT_EQ(state.query_bindings.size(), 2u) << "blank query wrote a binding";
  }
  EXPECT_EQ(state.frecency.at("app:other").use_count, 3);
}

TEST_F(LearningTest, AliasesAreKeyedTrimmedAndLowerCased) {
  auto state = db.set_alias("Code", "app:vscode");
  EXPECT_EQ(state.aliases.at("code"), "app:vscode");
  state = db.set_alias("  code ", "app:zed");
  EXPECT_EQ(state.aliases.size(), 1u);
  EXPECT_EQ(state.aliases.at("code"), "app:zed");
  db.set_alias("b", "t:b");
  EXPECT_EQ(db.list_aliases(), (std::vector<kv::UserAliasRecord>{{"b", "t:b"}, {"code", "app:zed"}}));

  try {
    db.set_alias(" \t ", "x");
    FAIL();
  } catch (const kv::EngineError& e) {
    EXPECT_EQ(e, kv::EngineError::invalid_input("Enter an alias, e.g. wx.", "请填写别名，例如 wx。"));
  }
  state = db.delete_alias("  CODE  ");
  EXPECT_EQ(state.aliases.count("code"), 0u);
  EXPECT_NO_THROW(db.delete_alias("missing"));

  // Rows written by hand are lower-cased when loaded.
  db.connection().exec("INSERT INTO user_aliases VALUES ('GH', 'app:github', 0)");
  EXPECT_EQ(db.load_ranking_state().aliases.at("gh"), "app:github");
}

TEST_F(LearningTest, ResetClearsLearningInOneStepAndKeepsAliases) {
  db.record_selection("q", "a", kT);
  db.set_alias("al", "a");
  auto state = db.reset_learning_data();
  EXPECT_TRUE(state.frecency.empty());
  EXPECT_TRUE(state.query_bindings.empty());
  EXPECT_EQ(state.aliases.size(), 1u);

  // When the second table cannot be emptied, the first keeps its rows too.
  db.record_selection("q", "a", kT);
  db.connection().exec(
      "CREATE TRIGGER keep_bindings BEFORE DELETE ON query_bindings BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_THROW(db.reset_learning_data(), kv::EngineError);
  state = db.load_ranking_state();
  EXPECT_EQ(state.frecency.size(), 1u);
  EXPECT_EQ(state.query_bindings.size(), 1u);
  EXPECT_FALSE(db.connection().in_transaction());
}

TEST_F(LearningTest, AppsCacheIsReplacedWhole) {
  db.save_apps_cache({{"com.a", "/a", "A", "A", true}, {"com.b", "/b", "B", "B", false}, {"com.a", "/a2", "A2", "A2", false}});
  auto apps = db.load_apps_cache();
  ASSERT_EQ(apps.size(), 2u);
  std::sort(apps.begin(), apps.end(), [](auto& x, auto& y) { return x.bundle_id < y.bundle_id; });
  EXPECT_EQ(apps[0], (kv::AppRecord{"com.a", "/a2", "A2", "A2", false}));
  EXPECT_EQ(apps[1], (kv::AppRecord{"com.b", "/b", "B", "B", false}));

  db.connection().exec("INSERT INTO apps_cache VALUES ('com.blob', X'00', 'x', 'y', 0)");
  EXPECT_EQ(db.load_apps_cache().size(), 2u);  // the unreadable row is skipped
  db.save_apps_cache({});
  EXPECT_TRUE(db.load_apps_cache().empty());
}

namespace {

// Another connection holding the write lock; the first time the store's
// connection has to wait for it, the holder commits and lets it go.
struct LockHolder {
  kv::storage::sql::Connection conn;
  int waits = 0;
  bool released = false;

  LockHolder(StateDb& db, const std::string& data_dir) {
    conn = kv::storage::sql::Connection::open(data_dir + "/state.db", SQLITE_OPEN_READWRITE);
    conn.exec("BEGIN IMMEDIATE; INSERT OR REPLACE INTO frecency_items VALUES ('app:other', 1.0, 1, 1);");
    sqlite3_busy_handler(
        db.connection().handle(),
        [](void* self, int) -> int {
          auto* h = static_cast<LockHolder*>(self);
          ++h->waits;
          if (!h->released) {
            h->conn.exec("COMMIT");
            h->released = true;
          }
          return 1;
        },
        this);
  }
};

}  // namespace

TEST_F(LearningTest, ASelectionWaitsForTheWriteLockAnotherConnectionHolds) {
  // The selection reads the item's row before it writes; it must wait for the
  // lock rather than give up when the other connection still holds it.
  LockHolder holder(db, tmp / "data");
  kv::RankingState state = db.record_selection("fire", "app:firefox", kT);
  EXPECT_TRUE(holder.released);
  EXPECT_EQ(state.frecency.count("app:firefox"), 1u);
  EXPECT_EQ(state.frecency.count("app:other"), 1u);  // the other connection's write is kept too
  ASSERT_EQ(state.query_bindings.count("fire"), 1u);
  EXPECT_EQ(db.load_ranking_state().frecency.at("app:firefox").use_count, 1u);
}

// A selection reads back only its own rows, yet hands out the same state a
// whole read gives, also after another connection changed the tables.
TEST_F(LearningTest, ASelectionHandsOutWhatAWholeReadGives) {
  const std::string data = tmp / "data";
  StateDb other = StateDb::open_existing(data);
  db.load_ranking_state();
  struct Step {
    const char* what;
    std::function<void()> before;
    std::string query, item;
  };
  const Step steps[] = {
      {"a first pick", [] {}, "fi", "app:firefox"},
      {"the same again", [] {}, "fi", "app:firefox"},
      {"another item for the query", [] {}, "fi", "app:files"},
      {"no query", [] {}, "", "app:term"},
      {"another program changed a score and a binding",
       [&] {
         other.connection().exec("UPDATE frecency_items SET score = 9.5 WHERE item_id = 'app:term';"
                                 "INSERT INTO query_bindings VALUES ('zz', 'app:x', 3, 1);");
       },
       "fi", "app:firefox"},
      {"an alias set elsewhere", [&] { other.set_alias("ff", "app:firefox"); }, "te", "app:term"},
  };
  std::int64_t t = kT;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.before();
    const kv::RankingState got = db.record_selection(s.query, s.item, ++t);
    EXPECT_EQ(got, StateDb::open_existing(data).load_ranking_state());
  }
}
