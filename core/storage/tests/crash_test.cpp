// Durable writes killed at random moments: after every kill, and the next
// open, the files hold the old or the new state whole, the database passes
// its integrity check and no temporary file is left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv/storage/state_db.h"
#include "kv/testing/crash_loop.h"
#include "test_support.h"

using namespace kv::storage;
using namespace kv::storage::testing;
using kv::test_support::crash_loop;
using kv::test_support::crash_rounds;
using kv::test_support::CrashAck;

namespace {

constexpr int kRounds = 30;

class CrashTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", "/home/u"};
  std::string dir = tmp / "data";

  StateDb reopen() { return StateDb::open_with_locale(dir, true, [] { return kT; }); }

  static std::vector<std::string> column(StateDb& db, const std::string& sql) {
    std::vector<std::string> out;
    auto st = db.connection().prepare(sql);
    while (st.step()) out.push_back(st.text(0).value_or(std::to_string(st.integer(0).value_or(-1))));
    return out;
  }
  static std::int64_t number(StateDb& db, const std::string& sql) {
    auto st = db.connection().prepare(sql);
    return st.step() ? st.integer(0).value_or(-1) : -1;
  }

  // What every round checks after the open that follows the kill.
  void expect_clean(StateDb& db) {
    EXPECT_EQ(column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    for (const auto& name : entries(dir)) {
      EXPECT_FALSE(kv::fs::temp_file_writer(name).has_value()) << name;
      EXPECT_NE(name, "import-journal");
      EXPECT_FALSE(name.ends_with("-journal")) << name;
    }
  }
};

}  // namespace

TEST_F(CrashTest, SettingsSave) {
  UserConfigFile a, b;
  a.panel_width = 111;
  b.panel_width = 222;
  b.root_set.assign(200, std::string(100, 'r'));  // a larger document takes longer to write
  save_config_to_dir(dir, a);
  const std::string text_a = a.to_toml(), text_b = b.to_toml();
  crash_loop(
      crash_rounds(kRounds),
      [&](const CrashAck& ack) {
        for (int i = 0;; ++i) {
          save_config_to_dir(dir, i % 2 ? a : b);
          ack();
        }
      },
      [&](int, std::uint64_t) {
        const std::string now = slurp(dir + "/config.toml");
        ASSERT_TRUE(now == text_a || now == text_b) << now.size() << " bytes";
        StateDb db = reopen();
        expect_clean(db);
      });
}

TEST_F(CrashTest, ClipboardWrites) {
  { reopen(); }
  int round_no = 0;
  crash_loop(
      crash_rounds(kRounds),
      [&](const CrashAck& ack) {
        StateDb db = StateDb::open_existing(dir);
        const std::string r = "r" + std::to_string(round_no) + " clip ";
        for (int i = 0;; ++i) {
          db.record_clipboard_text(r + std::to_string(i), "src", kT + round_no * 100'000 + i, 20);
          ack();
        }
      },
      [&](int, std::uint64_t acked) {
        const std::string r = "r" + std::to_string(round_no++) + " clip ";
        StateDb db = reopen();
        expect_clean(db);
        EXPECT_LE(number(db, "SELECT count(*) FROM clipboard_history"), 20);
        // This child's last 20 writes .. k-1, newest first, for k the
        // acknowledged writes or one more (a write can land just before its
        // report).
        const auto mine =
            column(db, "SELECT content FROM clipboard_history WHERE content LIKE '" + r + "%' ORDER BY created_at DESC");
        ASSERT_FALSE(mine.empty());
        const std::uint64_t k = std::stoull(mine.front().substr(r.size())) + 1;
        EXPECT_TRUE(k == acked || k == acked + 1) << "k=" << k << " acked=" << acked;
        ASSERT_EQ(mine.size(), std::min<std::uint64_t>(k, 20));
        for (std::uint64_t i = 0; i < mine.size(); ++i) EXPECT_EQ(mine[i], r + std::to_string(k - 1 - i));
      });
}

TEST_F(CrashTest, LearningWrites) {
  { reopen(); }
  int round_no = 0;
  crash_loop(
      crash_rounds(kRounds),
      [&](const CrashAck& ack) {
        StateDb db = StateDb::open_existing(dir);
        const std::string r = "r" + std::to_string(round_no);
        for (int i = 0;; ++i) {
          db.record_selection("q" + r, r + ":item" + std::to_string(i % 3), kT + i);
          ack();
        }
      },
      [&](int, std::uint64_t acked) {
        const std::string r = "r" + std::to_string(round_no++);
        StateDb db = reopen();
        expect_clean(db);
        // The use counts and the query's binding counts move together.
        const std::int64_t k =
            number(db, "SELECT coalesce(sum(use_count), 0) FROM frecency_items WHERE item_id LIKE '" + r + ":%'");
        EXPECT_TRUE(k == static_cast<std::int64_t>(acked) || k == static_cast<std::int64_t>(acked) + 1)
            << "k=" << k << " acked=" << acked;
        EXPECT_EQ(number(db, "SELECT coalesce(sum(hit_count), 0) FROM query_bindings WHERE query_norm = 'q" + r + "'"), k);
      });
}

TEST_F(CrashTest, BackupImport) {
  // Two whole states the imports switch between.
  std::string json_a, json_b, state_a, state_b;
  auto state = [&](StateDb& db) {
    std::string out = slurp(dir + "/config.toml") + "\n--\n" + slurp(dir + "/ignore") + "\n--\n";
    for (const char* sql : {"SELECT alias || '=' || target_item_id || '@' || created_at FROM user_aliases ORDER BY 1",
                            "SELECT id || '=' || content FROM user_snippets ORDER BY 1",
                            "SELECT trigger || '=' || url_template FROM user_bangs ORDER BY 1"}) {
      for (const auto& row : column(db, sql)) out += row + "\n";
      out += "--\n";
    }
    return out;
  };
  {
    StateDb db = reopen();
    UserConfigFile a;
    a.panel_width = 700;
    save_config_to_dir(dir, a);
    save_ignore_to_dir(dir, "a-rules\n");
    db.set_alias("a", "app:a");
    json_a = db.export_backup_json();
    state_a = state(db);
    UserConfigFile b;
    b.panel_width = 900;
    b.root_set.assign(100, std::string(80, 'b'));
    save_config_to_dir(dir, b);
    save_ignore_to_dir(dir, std::string(4000, '#') + "\n");
    db.delete_alias("a");
    for (int i = 0; i < 50; ++i) db.set_alias("b" + std::to_string(i), "app:b");
    db.upsert_snippet("bsnip", "B", "content b");
    json_b = db.export_backup_json();
    db.import_backup_json(json_b);  // aliases then carry the import time, as every later import gives them
    state_b = state(db);
    db.import_backup_json(json_a);
    state_a = state(db);
  }
  ASSERT_NE(state_a, state_b);
  crash_loop(
      crash_rounds(kRounds),
      [&](const CrashAck& ack) {
        StateDb db = StateDb::open_existing(dir, [] { return kT; });
        for (int i = 0;; ++i) {
          db.import_backup_json(i % 2 ? json_a : json_b);
          ack();
        }
      },
      [&](int, std::uint64_t) {
        ::testing::internal::CaptureStderr();
        StateDb db = reopen();
        ::testing::internal::GetCapturedStderr();
        const std::string now = state(db);
        EXPECT_TRUE(now == state_a || now == state_b) << now;
        expect_clean(db);
      });
}
