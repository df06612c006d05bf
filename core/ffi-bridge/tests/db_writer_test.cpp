// The database writer on a real temporary state.db: arrival order,
// republishing, store errors, draining on release; clip-id parsing; the
// process memory figures.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>

#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "kv/ffi/db_writer.h"
#include "kv/ffi/process_metrics.h"
#include "kv/fs.h"
#include "kv/storage/state_db.h"
#include "kv/testing/temp_dir.h"
#include "moving_clock.h"

using namespace kv;
using namespace kv::ffi;

namespace {

// A one-shot gate the writer thread can wait on.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Everything the writer published, in order.
struct Published {
  std::mutex mu;
  std::vector<RankingState> ranking;
  std::vector<std::vector<ClipboardHistoryItem>> clipboard;
  std::vector<std::vector<SnippetRecord>> snippets;
  std::vector<std::vector<WebBangRecord>> bangs;
  std::vector<std::vector<CurrencyRateRecord>> rates;
  std::vector<std::string> log;
  std::vector<std::string> failures;  // "group|disk full or refused|text"
};

DbPublishers publishers_into(const std::shared_ptr<Published>& p) {
  DbPublishers out;
  out.ranking = [p](RankingState s) { std::lock_guard l(p->mu); p->ranking.push_back(std::move(s)); };
  out.clipboard = [p](std::vector<ClipboardHistoryItem> v) { std::lock_guard l(p->mu); p->clipboard.push_back(std::move(v)); };
  out.snippets = [p](std::vector<SnippetRecord> v) { std::lock_guard l(p->mu); p->snippets.push_back(std::move(v)); };
  out.bangs = [p](std::vector<WebBangRecord> v) { std::lock_guard l(p->mu); p->bangs.push_back(std::move(v)); };
  out.currency_rates = [p](std::vector<CurrencyRateRecord> v) { std::lock_guard l(p->mu); p->rates.push_back(std::move(v)); };
  out.failed = [p](const WriteFailure& f) {
    std::lock_guard l(p->mu);
    p->failures.push_back(std::string(f.what) + "|" + (f.disk_full ? "full" : "other") + "|" + f.error.text);
  };
  return out;
}

bool has_snippet(const std::vector<SnippetRecord>& list, const std::string& id) {
  for (const auto& s : list)
    if (s.id == id) return true;
  return false;
}

class DbWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    storage::StateDb::open_with_locale(dir_, true);  // create and seed once
  }

  std::unique_ptr<DbWriter> start(DbWriter::Options options = {}) {
    if (!options.log_sink)
      options.log_sink = [p = published_](std::string_view line) {
        std::lock_guard l(p->mu);
        p->log.emplace_back(line);
      };
    return std::make_unique<DbWriter>(storage::StateDb::open_existing(dir_), publishers_into(published_),
                                      std::move(options));
  }
  storage::StateDb reopen() { return storage::StateDb::open_existing(dir_); }

  kv::test_support::TempDir tmp_{"kv-dbwriter"};
  std::string dir_ = tmp_.path();
  kv::test_support::ScopedEnv home_{"HOME", dir_.c_str()};
  std::shared_ptr<Published> published_ = std::make_shared<Published>();
};

// The writer is held on its first command until every command is queued, so
// the outcome shows the queue's order and not the timing of the sends.
TEST_F(DbWriterTest, CommandsApplyInArrivalOrder) {
  struct Order {
    const char* what;
    std::vector<DbCommand> commands;
    bool snippet_remains;
  };
  const std::vector<Order> orders = {
      {"upsert then delete", {db::UpsertSnippet{" ;Sig ", "Signature", "Regards"}, db::DeleteSnippet{"snip:sig"}}, false},
      {"delete then upsert", {db::DeleteSnippet{"snip:sig"}, db::UpsertSnippet{";SIG", "Signature", "Regards"}}, true},
  };
  for (const auto& o : orders) {
    auto gate = std::make_shared<Gate>();
    DbWriter::Options options;
    options.before_command = [gate](const DbCommand&) { gate->wait(); };
    auto writer = start(std::move(options));
    for (const auto& c : o.commands) writer->send(c);
    gate->open();
    ASSERT_TRUE(writer->wait_idle());
    {
      std::lock_guard l(published_->mu);
      ASSERT_FALSE(published_->snippets.empty()) << o.what;
      EXPECT_EQ(has_snippet(published_->snippets.back(), "snip:sig"), o.snippet_remains) << o.what;
    }
    writer.reset();
    EXPECT_EQ(has_snippet(reopen().load_snippets(), "snip:sig"), o.snippet_remains) << o.what;
  }
}

TEST_F(DbWriterTest, EachStoreRepublishesWhatItHolds) {
  auto writer = start();
  writer->send(db::RecordSelection{"no", "app:notes", 1000});
  writer->send(db::SetAlias{"  NT ", "app:notes"});
  writer->send(db::RecordClipboardText{"copied words", "org.term", 2000, 300});
  writer->send(db::UpsertBang{"!Wk", "Wiki", "https://w.example/?q={query}"});
  writer->send(db::SaveCurrencyRates{{{"eur", 0.9, 1234}, {"XXX", 0.0, 1234}}});
  writer->send(db::SaveAppsCache{{{"org.notes", "/n.desktop", "Notes", "Notes", false}}});
  ASSERT_TRUE(writer->wait_idle());

  std::lock_guard l(published_->mu);
  ASSERT_EQ(published_->ranking.size(), 2u);
  EXPECT_EQ(published_->ranking[0].frecency.at("app:notes").use_count, 1);
  EXPECT_EQ(published_->ranking[1].aliases.at("nt"), "app:notes");
  EXPECT_EQ(published_->ranking[1].frecency.at("app:notes").use_count, 1);  // whole state, not a patch
  ASSERT_EQ(published_->clipboard.size(), 1u);
  ASSERT_FALSE(published_->clipboard[0].empty());
  EXPECT_EQ(published_->clipboard[0][0].content, "copied words");
  ASSERT_EQ(published_->bangs.size(), 1u);
  bool found = false;
  for (const auto& b : published_->bangs[0]) found = found || b.trigger == "wk";
  EXPECT_TRUE(found);
  ASSERT_EQ(published_->rates.size(), 1u);
  bool eur = false;
  for (const auto& r : published_->rates[0]) {
    EXPECT_NE(r.code, "XXX");  // a rate of 0 is not stored
    eur = eur || (r.code == "EUR" && r.rate_per_usd == 0.9);
  }
  EXPECT_TRUE(eur);
  EXPECT_TRUE(published_->log.empty());
  ASSERT_EQ(reopen().load_apps_cache().size(), 1u);
}

TEST_F(DbWriterTest, RejectedAliasLeavesTheSnapshotAlone) {
  auto writer = start();
  writer->send(db::SetAlias{"gi", "app:gimp"});
  writer->send(db::SetAlias{"   ", "app:other"});
  writer->send(db::ClearClipboardHistory{false, 300});
  ASSERT_TRUE(writer->wait_idle());
  std::lock_guard l(published_->mu);
  ASSERT_EQ(published_->ranking.size(), 1u);  // nothing published for the blank alias
  EXPECT_EQ(published_->ranking[0].aliases.size(), 1u);
  EXPECT_EQ(published_->clipboard.size(), 1u);  // the writer went on
  ASSERT_EQ(published_->log.size(), 1u);
  EXPECT_EQ(published_->log[0], "[Tessarin] database writer: SetAlias failed: Invalid input: Enter an alias, e.g. wx.");
}

TEST_F(DbWriterTest, StoreErrorsAreLoggedWithoutContent) {
  {
    auto conn = reopen();
    conn.connection().exec("DROP TABLE clipboard_history;");
  }
  auto writer = start();
  writer->send(db::RecordClipboardText{"my bank password 12345", "org.bank", 10, 300});
  writer->send(db::UpsertSnippet{"", "secret title", "secret snippet body"});
  ASSERT_TRUE(writer->wait_idle());
  std::lock_guard l(published_->mu);
  ASSERT_EQ(published_->log.size(), 2u);
  EXPECT_EQ(published_->log[0].rfind("[Tessarin] database writer: RecordClipboardText failed: Storage error: ", 0), 0u)
      << published_->log[0];
  EXPECT_EQ(published_->log[1],
            "[Tessarin] database writer: UpsertSnippet failed: Invalid input: keyword and content required");
  for (const auto& line : published_->log) {
    EXPECT_EQ(line.find("password"), std::string::npos);
    EXPECT_EQ(line.find("org.bank"), std::string::npos);
    EXPECT_EQ(line.find("secret"), std::string::npos);
  }
  EXPECT_TRUE(published_->clipboard.empty());
}

TEST(StoreErrorLog, AFewLinesPerMinuteThenACount) {
  std::vector<std::string> lines;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  StoreErrorLog log([&](std::string_view l) { lines.emplace_back(l); }, [&] { return now; });
  for (int i = 0; i < 8; ++i) log.store_failed("SetAlias", "Invalid input: empty alias");
  EXPECT_EQ(lines.size(), 5u);
  now += std::chrono::seconds(59);
  log.store_failed("SetAlias", "x");
  EXPECT_EQ(lines.size(), 5u);
  now += std::chrono::seconds(1);
  log.store_failed("DeleteBang", "Storage error: disk I/O error");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "[Tessarin] database writer: 4 more store errors not shown");
  EXPECT_EQ(lines[6], "[Tessarin] database writer: DeleteBang failed: Storage error: disk I/O error");
}

TEST_F(DbWriterTest, ReleaseFinishesTheQueuedCommands) {
  auto gate = std::make_shared<Gate>();
  DbWriter::Options options;
  options.before_command = [gate](const DbCommand&) { gate->wait(); };
  options.drain_wait = std::chrono::minutes(5);  // generous: the outcome, not the bound, is tested here
  auto writer = start(std::move(options));
  for (int i = 0; i < 40; ++i) writer->send(db::UpsertSnippet{"k" + std::to_string(i), "", "body"});
  gate->open();
  writer.reset();  // no wait_idle: the release itself must apply the queue
  auto snippets = reopen().load_snippets();
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(has_snippet(snippets, "snip:k" + std::to_string(i))) << i;
}

// Releasing the writer with commands queued behind a write lock that
// another program holds: within the release bound everything is saved once
// the lock goes, and what the lock still holds up when the bound passes is
// told, counted per kind of data, and logged. Either way the writer thread
// and everything it holds are gone once the release returns.
TEST_F(DbWriterTest, ReleaseSavesTheQueueOrTellsWhatItCouldNot) {
  struct Case {
    const char* what;
    bool lock_goes_when_the_writer_starts;
    std::chrono::milliseconds bound;
    std::vector<std::string> told;
    std::size_t copies_saved;
  };
  const Case cases[] = {
      {"the lock is held past the bound", false, std::chrono::milliseconds(300),
       {"clipboard|3|another program is using the database", "learning|2|another program is using the database"},
       0},
      // Generous: here the outcome, not the bound, is tested.
      {"the lock goes while the queue waits", true, std::chrono::minutes(5), {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kv::test_support::TempDir dir{"kv-dbwriter-release"};
    storage::StateDb::open_with_locale(dir.path(), true);
    auto holder = std::make_shared<storage::sql::Connection>(
        storage::sql::Connection::open(dir.path() + "/state.db", SQLITE_OPEN_READWRITE));
    holder->exec("BEGIN IMMEDIATE; INSERT OR REPLACE INTO user_aliases VALUES ('held', 'app:x', 1);");

    auto told = std::make_shared<std::vector<std::string>>();
    auto log = std::make_shared<std::vector<std::string>>();
    auto writer_holds = std::make_shared<int>(0);  // shared with the writer's publishers
    DbPublishers pubs;
    pubs.clipboard = [writer_holds](std::vector<ClipboardHistoryItem>) {};
    pubs.failed = [told](const WriteFailure& f) {
      told->push_back(std::string(f.what) + "|" + std::to_string(f.unsaved_at_close) + "|" + f.error.text);
    };
    DbWriter::Options options;
    options.drain_wait = c.bound;
    options.busy_backoff = std::chrono::milliseconds(0);
    options.log_sink = [log](std::string_view line) { log->emplace_back(line); };
    auto gate = std::make_shared<Gate>();
    options.before_command = [gate, holder, release = c.lock_goes_when_the_writer_starts](const DbCommand&) {
      gate->wait();  // every command is still queued when the release begins
      if (release && holder->in_transaction()) holder->exec("ROLLBACK");
    };
    auto writer =
        std::make_unique<DbWriter>(storage::StateDb::open_existing(dir.path()), std::move(pubs), std::move(options));
    for (int i = 0; i < 3; ++i)
      writer->send(db::RecordClipboardText{"copy " + std::to_string(i), "", 1700000000 + i, 200});
    writer->send(db::RecordSelection{"fi", "app:firefox", 1700000000});
    writer->send(db::RecordSelection{"fi", "app:firefox", 1700000001});
    // The bound that the lock outlasts passes only once the writer has
    // tried; the generous one is the steady clock's.
    if (c.lock_goes_when_the_writer_starts) {
      writer->close_by(std::chrono::steady_clock::now() + c.bound);
    } else {
      const DbWriter::Clock clock = kv::test::clock_moving_by(c.bound / 2);
      writer->close_by(clock() + c.bound, clock);
    }
    gate->open();
    writer.reset();

    EXPECT_EQ(writer_holds.use_count(), 1) << "the writer's state outlived the release";
    EXPECT_EQ(*told, c.told);
    if (holder->in_transaction()) holder->exec("ROLLBACK");
    EXPECT_EQ(storage::StateDb::open_existing(dir.path()).load_clipboard_history(200).size(), c.copies_saved);
    const bool logged = std::any_of(log->begin(), log->end(), [](const std::string& l) {
      return l.find("3 clipboard change(s) not saved before closing: another program is using the database "
                    "(database is locked)") != std::string::npos;
    });
    EXPECT_EQ(logged, !c.told.empty());
  }
}

TEST_F(DbWriterTest, WriterThreadIsNamedAndRunsInTheBackground) {
  auto seen = std::make_shared<std::pair<std::string, int>>();
  DbWriter::Options options;
  options.before_command = [seen](const DbCommand&) {
    seen->first = kv::fs::read_file("/proc/thread-self/comm", std::size_t{1} << 26).value_or("");
    errno = 0;
    seen->second = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  };
  auto writer = start(std::move(options));
  writer->send(db::ResetLearningData{});
  ASSERT_TRUE(writer->wait_idle());
  EXPECT_EQ(seen->first, "kv-db-ecore\n");
  EXPECT_GE(seen->second, 10);
}

// Another connection that holds the write lock until the writer's connection
// has waited for it `patience` times in vain (each a whole busy timeout).
struct HeldLock {
  storage::sql::Connection conn;
  int patience = 0;
  int waits = 0;
  bool released = false;

  static std::shared_ptr<HeldLock> on(storage::StateDb& db, const std::string& dir, int patience) {
    auto h = std::make_shared<HeldLock>();
    h->patience = patience;
    h->conn = storage::sql::Connection::open(dir + "/state.db", SQLITE_OPEN_READWRITE);
    h->conn.exec("BEGIN IMMEDIATE; INSERT OR REPLACE INTO user_aliases VALUES ('held', 'app:x', 1);");
    sqlite3_busy_handler(
        db.connection().handle(),
        [](void* self, int) -> int {
          auto* lock = static_cast<HeldLock*>(self);
          if (++lock->waits <= lock->patience) return 0;  // this attempt gives up
          if (!lock->released) {
            lock->conn.exec("COMMIT");
            lock->released = true;
          }
          return 1;
        },
        h.get());
    return h;
  }
};

TEST_F(DbWriterTest, AWriteLandsOnceAnotherConnectionLetsGoOfTheLock) {
  struct Case {
    const char* what;
    DbCommand command;
    std::function<bool(storage::StateDb&)> landed;
  };
  const Case cases[] = {
      {"a selection (reads before it writes)", db::RecordSelection{"fire", "app:firefox", 1700000000},
       [](storage::StateDb& d) { return d.load_ranking_state().frecency.count("app:firefox") == 1; }},
      {"a clipboard copy", db::RecordClipboardText{"copied text", "", 1700000000, 200},
       [](storage::StateDb& d) { return !d.load_clipboard_history(200).empty(); }},
      {"a snippet", db::UpsertSnippet{"sig", "", "Regards"},
       [](storage::StateDb& d) { return has_snippet(d.load_snippets(), "snip:sig"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    storage::StateDb db = storage::StateDb::open_existing(dir_);
    // The first two attempts find the lock held past their wait.
    auto lock = HeldLock::on(db, dir_, 2);
    DbWriter::Options options;
    options.busy_backoff = std::chrono::milliseconds(0);
    options.log_sink = [](std::string_view) {};
    auto writer = std::make_unique<DbWriter>(std::move(db), publishers_into(published_), std::move(options));
    writer->send(c.command);
    ASSERT_TRUE(writer->wait_idle());
    writer.reset();
    EXPECT_TRUE(lock->released);
    storage::StateDb after = reopen();
    EXPECT_TRUE(c.landed(after));
    std::lock_guard l(published_->mu);
    EXPECT_TRUE(published_->failures.empty());
  }
}

TEST_F(DbWriterTest, ALockHeldPastEveryRetryDropsTheWriteAndSaysSo) {
  storage::StateDb db = storage::StateDb::open_existing(dir_);
  auto lock = HeldLock::on(db, dir_, 100);
  DbWriter::Options options;
  options.busy_backoff = std::chrono::milliseconds(0);
  options.busy_retries = 2;
  options.log_sink = [](std::string_view) {};
  auto writer = std::make_unique<DbWriter>(std::move(db), publishers_into(published_), std::move(options));
  writer->send(db::SetAlias{"ff", "app:firefox"});
  ASSERT_TRUE(writer->wait_idle());
  writer.reset();
  EXPECT_EQ(lock->waits, 3);  // the first attempt and two more
  std::lock_guard l(published_->mu);
  ASSERT_EQ(published_->failures.size(), 1u);
  EXPECT_EQ(published_->failures[0], "alias|other|database is locked");
}

// A database that may not grow fails like a full disk: "database or disk is
// full". Each group is reported once until it saves again; refused input is
// reported every time.
TEST_F(DbWriterTest, AFullDiskIsReportedOncePerKindOfDataUntilItSavesAgain) {
  storage::StateDb db = storage::StateDb::open_existing(dir_);
  sqlite3* conn = db.connection().handle();  // the handle stays when the StateDb moves
  // Set between batches, read on the writer thread (which owns the
  // connection) before each command: whether the file may grow.
  auto capped = std::make_shared<bool>(true);
  DbWriter::Options options;
  options.log_sink = [](std::string_view) {};
  options.before_command = [capped, conn](const DbCommand&) {
    sqlite3_int64 pages = 1000000;
    if (*capped) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(conn, "PRAGMA page_count", -1, &st, nullptr);
      if (sqlite3_step(st) == SQLITE_ROW) pages = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
    sqlite3_exec(conn, ("PRAGMA max_page_count = " + std::to_string(pages)).c_str(), nullptr, nullptr, nullptr);
  };
  const std::string big(60000, 'x');
  auto writer = std::make_unique<DbWriter>(std::move(db), publishers_into(published_), std::move(options));
  writer->send(db::RecordClipboardText{big + "1", "", 1700000000, 200});
  writer->send(db::RecordClipboardText{big + "2", "", 1700000001, 200});
  writer->send(db::UpsertSnippet{"sig", "", big});
  writer->send(db::UpsertSnippet{"", "", "no keyword"});
  writer->send(db::UpsertSnippet{"", "", "no keyword"});
  ASSERT_TRUE(writer->wait_idle());
  {
    std::lock_guard l(published_->mu);
    const std::vector<std::string> expected = {
        "clipboard|full|database or disk is full",
        "snippet|full|database or disk is full",
        "snippet|other|keyword and content required",
        "snippet|other|keyword and content required",
    };
    EXPECT_EQ(published_->failures, expected);
    published_->failures.clear();
  }
  *capped = false;
  writer->send(db::RecordClipboardText{big + "3", "", 1700000002, 200});
  ASSERT_TRUE(writer->wait_idle());
  *capped = true;
  writer->send(db::RecordClipboardText{big + "4", "", 1700000003, 200});
  ASSERT_TRUE(writer->wait_idle());
  writer.reset();
  std::lock_guard l(published_->mu);
  EXPECT_EQ(published_->failures, std::vector<std::string>{"clipboard|full|database or disk is full"});
  EXPECT_EQ(reopen().load_clipboard_history(200).size(), 1u);  // the one copy made while there was room
}

// Once closing has begun the front end waits in the release and cannot be
// told one failure at a time: a full disk then is counted with what closing
// could not save, and the log says every line it held back.
TEST_F(DbWriterTest, AFullDiskWhileClosingIsCountedWithWhatClosingCouldNotSave) {
  storage::StateDb db = storage::StateDb::open_existing(dir_);
  sqlite3_exec(db.connection().handle(), "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr);
  auto told = std::make_shared<std::vector<std::string>>();
  DbPublishers pubs;
  pubs.failed = [told](const WriteFailure& f) {
    told->push_back(std::string(f.what) + "|" + std::to_string(f.unsaved_at_close) + "|" +
                    std::string(f.close_cause) + "|" + f.error.text);
  };
  auto log = std::make_shared<std::vector<std::string>>();
  DbWriter::Options options;
  options.log_sink = [log](std::string_view line) { log->emplace_back(line); };
  auto gate = std::make_shared<Gate>();
  options.before_command = [gate](const DbCommand&) { gate->wait(); };
  options.drain_wait = std::chrono::minutes(5);  // generous: no lock waits here
  auto writer = std::make_unique<DbWriter>(std::move(db), std::move(pubs), std::move(options));
  for (int i = 0; i < 7; ++i)
    writer->send(db::RecordClipboardText{std::string(60000, 'x') + std::to_string(i), "", 1700000000 + i, 200});
  writer->send(db::UpsertSnippet{"", "", "no keyword"});
  writer->close_by(std::chrono::steady_clock::now() + std::chrono::minutes(5));
  gate->open();
  writer.reset();

  EXPECT_EQ(*told, (std::vector<std::string>{"snippet|0||keyword and content required",
                                             "clipboard|7|disk_full|database or disk is full"}));
  ASSERT_GE(log->size(), 2u);
  EXPECT_EQ((*log)[log->size() - 2], "[Tessarin] database writer: 3 more store errors not shown");
  EXPECT_EQ(log->back(), "[Tessarin] database writer: 7 clipboard change(s) not saved before closing: database or "
                         "disk is full");
}

TEST(ClipId, StrictSignedDecimalAfterThePrefix) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"clip:42", 42},
      {"clip:+42", 42},
      {"clip:-7", -7},
      {"clip:0", 0},
      {"clip:007", 7},
      {"clip:9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"clip:-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"clip:9223372036854775808", std::nullopt},
      {"clip:12345678901234567890", std::nullopt},
      {"clip:", std::nullopt},
      {"clip:+", std::nullopt},
      {"clip:-", std::nullopt},
      {"clip:4a", std::nullopt},
      {"clip: 4", std::nullopt},
      {"clip:4 ", std::nullopt},
      {"clip:+-4", std::nullopt},
      {"Clip:4", std::nullopt},
      {"42", std::nullopt},
      {"snip:1", std::nullopt},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(parse_clip_id(id), expected) << id;
}

TEST(ProcessMemory, ParsesTheStatusFields) {
  const std::string status =
      "Name:\tkv\nVmPeak:\t  9000 kB\nVmRSS:\t    2048 kB\nRssAnon:\t     1000 kB\nRssFile:\t 1048 kB\n"
      "VmSwap:\t      24 kB\nThreads:\t5\n";
  EXPECT_EQ(parse_proc_status(status), (ProcessMemory{2048u * 1024, 1024u * 1024}));
  EXPECT_EQ(parse_proc_status("VmRSS:\t12 kB\n"), (ProcessMemory{12u * 1024, 0}));
  EXPECT_EQ(parse_proc_status("VmRSS:\tlots kB\nVmRSSX:\t5 kB\nRssAnon: 3 MB\n"), ProcessMemory{});
  EXPECT_EQ(parse_proc_status(""), ProcessMemory{});

  const ProcessMemory self = read_process_memory();
  EXPECT_GT(self.resident_bytes, 0u);
  EXPECT_GT(self.footprint_bytes, 0u);
}

}  // namespace
