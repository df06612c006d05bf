// Building the engine: its files, its named threads, its failures, and the
// helpers it computes its settings with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../src/engine_impl.h"
#include "../src/query_pool.h"
#include "engine_test_util.h"
#include "kv/file_index/format.h"
#include "kv/file_index/manager.h"
#include "kv/file_index/scanner.h"
#include "kv/file_index/snapshot.h"
#include "kv/file_index/testing/held_watch.h"
#include "kv/fs.h"
#include "kv/storage/state_db.h"
#include "kv/text.h"
#include "moving_clock.h"

using namespace kv;
using namespace kv::ffi;
using kv::test::EngineFixture;

namespace {

std::multiset<std::string> thread_names() {
  std::multiset<std::string> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    out.insert(name);
  }
  return out;
}

using EngineTest = EngineFixture;

}  // namespace

TEST_F(EngineTest, ConstructionCreatesTheDataFolderFilesAndNamedThreads) {
  auto engine = make_engine();
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp_ / "data/state.db"));
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp_ / "data/config.toml"));
  EXPECT_TRUE(std::filesystem::is_directory(tmp_ / "data/index"));

  const SearchEngine::Impl& e = engine->impl();
  EXPECT_EQ(e.query_generation->load(), 0u);
  EXPECT_EQ(e.index_shared->last_file_query_ms.load(), 0u);
  EXPECT_EQ(e.home_dir, tmp_ / "home");
  // The settings' default roots: the home folder alone.
  EXPECT_EQ(*e.file_roots->load(), (std::vector<std::string>{tmp_ / "home"}));
  EXPECT_EQ(e.clipboard_max_items->load(), 300u);
  EXPECT_TRUE(e.is_en->load());
  EXPECT_EQ(e.query_pool->threads(), 4);

  // Pool workers keep their names after serving an earlier engine of the
  // same test process, so a name may appear more than once.
  const auto names = thread_names();
  for (const char* n : {"kv-db-ecore", "kv-query-pc0", "kv-query-pc1", "kv-query-pc2", "kv-query-pc3"})
    EXPECT_GE(names.count(n), 1u) << n;
  EXPECT_EQ(names.count("kv-findex-ecore"), 0u);

  // The indexer starts with the background services, once.
  // Ready is awaited: a scan's helper threads carry the indexer's name from
  // their start until they name themselves, and have ended by then.
  engine->start_background_services();
  engine->start_background_services();
  ASSERT_TRUE(front_.wait_statuses(2));  // Scanning, Ready
  EXPECT_EQ(thread_names().count("kv-findex-ecore"), 1u);
}

TEST_F(EngineTest, ClipboardLimitFromTheSettingsFile) {
  struct Case {
    std::uint32_t configured, kept;
  };
  for (const Case c : {Case{0, 20}, Case{5, 20}, Case{21, 21}, Case{2000, 2000}, Case{50000, 2000}}) {
    kv::test::write_file(tmp_ / "data/config.toml", "clipboard_max_items = " + std::to_string(c.configured) + "\n");
    auto engine = make_engine();
    EXPECT_EQ(engine->impl().clipboard_max_items->load(), c.kept) << c.configured;
  }
}

TEST_F(EngineTest, AnUncreatableDataFolderIsAStorageErrorAndFreesTheCallbackOnce) {
  kv::test::write_file(tmp_ / "blocker", "a file, not a folder");
  try {
    SearchEngine engine(EngineConfig{tmp_ / "blocker/data", "en"}, std::make_shared<SearchCallbackProxy>(31));
    FAIL() << "construction succeeded";
  } catch (const EngineError& err) {
    EXPECT_EQ(err.kind, EngineError::Kind::Storage);
    EXPECT_TRUE(err.display().starts_with("Storage error: ")) << err.display();
  }
  EXPECT_EQ(front_.freed(), std::vector<std::uint64_t>{31});
}

TEST_F(EngineTest, ReleasingTheEngineFreesTheCallbackOnceAfterTheLastJob) {
  auto engine = make_engine("en", 44);
  engine->submit_query(QueryRequest{1, "", SearchScope::File, 5, false});
  ASSERT_TRUE(front_.batch_for(1));
  engine.reset();
  // Jobs hold the callback too; the last one to finish releases it.
  ASSERT_TRUE(front_.wait_freed(1));
  EXPECT_EQ(front_.freed(), std::vector<std::uint64_t>{44});
}

// Once the release returns, nothing the engine started is left: no search
// (whatever it holds is gone), no writer (the front end's callback, which it
// holds, is freed), and what a database locked by another program kept from
// being saved has been told to the front end, counted.
TEST_F(EngineTest, ReleaseLeavesNothingRunningAndTellsWhatALockKeptUnsaved) {
  auto engine = make_engine("en", 45);
  engine->impl().release_bound = std::chrono::milliseconds(300);
  engine->impl().writer_close_clock = kv::test::clock_moving_by(std::chrono::milliseconds(150));
  auto hooks = std::make_shared<QueryHooks>();
  hooks->before_provider = [](std::uint64_t, int) {};
  engine->impl().hooks = hooks;

  storage::StateDb::open_existing(tmp_ / "data");  // the database exists
  auto holder = storage::StateDb::open_existing(tmp_ / "data");
  holder.connection().exec("BEGIN IMMEDIATE; INSERT INTO user_aliases VALUES ('held', 'x', 1);");
  for (int i = 0; i < 3; ++i) engine->record_clipboard_text("copy " + std::to_string(i), "org.term");
  for (std::uint64_t id = 1; id <= 30; ++id)
    engine->submit_query(QueryRequest{id, "co", SearchScope::Default, 5, false});
  engine.reset();

  EXPECT_EQ(hooks.use_count(), 1) << "a search outlived the release";
  EXPECT_EQ(front_.freed(), std::vector<std::uint64_t>{45});
  const std::vector<StoreFailure> told = front_.failures();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].what, "clipboard");
  EXPECT_EQ(told[0].message,
            "3 changes to the clipboard history could not be saved before closing: Storage error: another program is "
            "using the database");
  // The front end is busy in the release by then: the line reaches its log
  // file from the writer's thread, and the facts wait for the next start,
  // kept beside the database that refused them, to be told once.
  const std::vector<std::string> log = front_.log_lines();
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "database writer: 3 clipboard change(s) not saved before closing: another program is using the "
                       "database (database is locked)"),
            1)
      << testing::PrintToString(log);
  holder.connection().exec("ROLLBACK");
  EXPECT_TRUE(storage::StateDb::open_existing(tmp_ / "data").load_clipboard_history(200).empty());
  const std::vector<UnsavedAtClose> lost = make_engine()->get_startup_recovery().unsaved_at_last_close;
  EXPECT_EQ(lost, (std::vector<UnsavedAtClose>{{"clipboard", 3, "database_in_use"}}));
  EXPECT_TRUE(make_engine()->get_startup_recovery().unsaved_at_last_close.empty());
}

namespace {

// Releases the engine while another connection holds the database, so that
// `n` clipboard changes are left unsaved, the lock named as the cause.
void release_leaving_unsaved(std::shared_ptr<SearchEngine> engine, const std::string& data_dir, int n) {
  engine->impl().release_bound = std::chrono::milliseconds(300);
  engine->impl().writer_close_clock = kv::test::clock_moving_by(std::chrono::milliseconds(150));
  auto holder = storage::StateDb::open_existing(data_dir);
  holder.connection().exec("BEGIN IMMEDIATE; INSERT INTO user_aliases VALUES ('held', 'x', 1);");
  for (int i = 0; i < n; ++i) engine->record_clipboard_text("copy " + std::to_string(i), "org.term");
  engine.reset();
  holder.connection().exec("ROLLBACK");
}

// The names in `dir` that begin with `prefix`.
std::vector<std::string> names_starting(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().filename().string());
  return out;
}

std::size_t lines_starting(const std::vector<std::string>& log, std::size_t from, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end(),
                    [&](const std::string& l) { return l.starts_with(prefix); }));
}

}  // namespace

// What the last close could not save is believed only from a regular file of
// ours, line by line, within what one close can lose. Anything else at its
// name (a link to a file elsewhere, a folder, a FIFO, a file too large to be
// ours) tells nothing, is moved aside and said once.
TEST_F(EngineTest, TheRecordOfWhatTheLastCloseLostIsBelievedOnlyAsItsOwnRegularFile) {
  const std::string data = tmp_ / "data", record = data + "/unsaved_at_close", elsewhere = tmp_ / "elsewhere";
  const std::string most = std::to_string(kMostUnsavedAtClose);
  const std::string aside = record + " is ";
  struct Case {
    const char* name;
    std::function<void()> place;
    std::vector<UnsavedAtClose> told;
    std::string said;  // the start of the one line said about it, if any
    bool set_aside;
  };
  const std::vector<Case> cases = {
      {"its own record",
       [&] { kv::test::write_file(record, "clipboard 7 database_in_use\nlearning 2 time_ran_out\n"); },
       {{"clipboard", 7, "database_in_use"}, {"learning", 2, "time_ran_out"}}, "", false},
      {"a link to a file elsewhere",
       [&] {
         kv::test::write_file(elsewhere, "clipboard 7 database_in_use\n");
         std::filesystem::create_symlink(elsewhere, record);
       },
       {}, "unsaved_at_close is a link, not a regular file; it is not read and was moved aside to " + record +
               ".set-aside.",
       true},
      {"a folder", [&] { std::filesystem::create_directories(record + "/inside"); }, {},
       "unsaved_at_close is a folder, not a regular file; it is not read and was moved aside to " + record +
           ".set-aside.",
       true},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }, {},
       "unsaved_at_close is a FIFO, not a regular file; it is not read and was moved aside to " + record +
           ".set-aside.",
       true},
      {"a file too large to be ours",
       [&] {
         std::string lines;
         while (lines.size() <= 4096) lines += "clipboard 1 disk_full\n";
         kv::test::write_file(record, lines);
       },
       {}, "unsaved_at_close is larger than 4096 bytes; it is not read and was moved aside to " + record +
               ".set-aside.",
       true},
      // 18446744073709551615 is past what any close can lose; so is a sum of
      // lines past it, and nothing is no loss.
      {"counts no close can reach",
       [&] {
         kv::test::write_file(record, "clipboard 18446744073709551615 database_in_use\nsnippet 0 disk_full\n"
                                      "alias " + std::to_string(kMostUnsavedAtClose + 1) + " disk_full\n"
                                      "web_shortcut " + most + " store_error\n"
                                      "learning 1 time_ran_out\n");
       },
       {{"web_shortcut", kMostUnsavedAtClose, "store_error"}},
       "unsaved_at_close: 4 line(s) that no close of Tessarin writes were left out.", false},
      {"kinds, causes and lines no close writes",
       [&] {
         kv::test::write_file(record, "clipboard 3 made_up\nmade_up 3 disk_full\nclipboard 2 database_in_use\n"
                                      "clipboard 5 database_in_use\nclipboard  3 disk_full\nClipboard 3 disk_full\n"
                                      "clipboard -3 disk_full\napps 1 disk_full\n");
       },
       {{"clipboard", 2, "database_in_use"}, {"apps", 1, "disk_full"}},
       "unsaved_at_close: 6 line(s) that no close of Tessarin writes were left out.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data);
    std::filesystem::remove(elsewhere);
    std::filesystem::create_directories(data);
    c.place();
    const std::size_t from = front_.log_lines().size();
    EXPECT_EQ(make_engine()->get_startup_recovery().unsaved_at_last_close, c.told);
    // Said once: the next start finds nothing and says nothing.
    EXPECT_TRUE(make_engine()->get_startup_recovery().unsaved_at_last_close.empty());
    const std::vector<std::string> log = front_.log_lines();
    EXPECT_EQ(lines_starting(log, from, "unsaved_at_close"), c.said.empty() ? 0u : 1u) << testing::PrintToString(log);
    if (!c.said.empty()) {
      EXPECT_EQ(lines_starting(log, from, c.said), 1u) << testing::PrintToString(log);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(record)));
    EXPECT_EQ(names_starting(data, "unsaved_at_close.set-aside.").size(), c.set_aside ? 1u : 0u);
    // A link's target is neither read nor touched.
    if (std::filesystem::exists(elsewhere)) {
      EXPECT_EQ(kv::test_support::read_file(elsewhere), "clipboard 7 database_in_use\n");
    }
  }
}

// A folder at the record's name, found at start or made while the engine
// runs, does not stop the next close keeping what it lost: the start after
// that tells it.
TEST_F(EngineTest, AFolderAtTheRecordsNameDoesNotStopTheNextCloseKeepingWhatItLost) {
  const std::string data = tmp_ / "data", record = data + "/unsaved_at_close";
  for (const bool at_start : {true, false}) {
    SCOPED_TRACE(at_start ? "found at start" : "made while running");
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    const std::size_t from = front_.log_lines().size();
    if (at_start) std::filesystem::create_directories(record);
    auto engine = make_engine();
    if (!at_start) std::filesystem::create_directories(record);
    release_leaving_unsaved(std::move(engine), data, 2);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(record)));
    EXPECT_EQ(make_engine()->get_startup_recovery().unsaved_at_last_close,
              (std::vector<UnsavedAtClose>{{"clipboard", 2, "database_in_use"}}));
    EXPECT_EQ(names_starting(data, "unsaved_at_close.set-aside.").size(), 1u);
    const std::vector<std::string> log = front_.log_lines();
    EXPECT_EQ(lines_starting(log, from, "unsaved_at_close is a folder, not a regular file; it is not read and was "
                                        "moved aside to " + record + ".set-aside."),
              1u)
        << testing::PrintToString(log);
  }
}

// The record goes only once the front end has taken what it holds: a start
// that ends before then keeps it, with what its own close lost added, for
// the next one.
TEST_F(EngineTest, TheRecordStaysUntilTheFrontEndHasTakenIt) {
  const std::string data = tmp_ / "data", record = data + "/unsaved_at_close";
  kv::test::write_file(record, "clipboard 3 database_in_use\nlearning 1 time_ran_out\n");
  make_engine().reset();  // a start that fails before the front end asks
  EXPECT_EQ(kv::test_support::read_file(record), "clipboard 3 database_in_use\nlearning 1 time_ran_out\n");
  release_leaving_unsaved(make_engine(), data, 2);

  auto engine = make_engine();
  EXPECT_TRUE(std::filesystem::exists(record));
  const std::vector<UnsavedAtClose> all = {{"clipboard", 5, "database_in_use"}, {"learning", 1, "time_ran_out"}};
  EXPECT_EQ(engine->get_startup_recovery().unsaved_at_last_close, all);
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(engine->get_startup_recovery().unsaved_at_last_close, all);  // asked again: still known
  engine.reset();
  EXPECT_TRUE(make_engine()->get_startup_recovery().unsaved_at_last_close.empty());
}

// A release while the first index build runs returns by its bound, even with
// the indexer held inside its scan: the front end's callback is freed and
// told nothing more, the held thread stops at its next folder, and the next
// start builds the index as after a crash.
TEST_F(EngineTest, ReleaseDuringTheFirstIndexBuildKeepsItsBound) {
  for (int d = 0; d < 40; ++d) kv::test::write_file(tmp_ / ("home/d" + std::to_string(d) + "/f.txt"), "x");
  auto st = std::make_shared<test_support::WatchHold>();
  auto engine = make_engine("en", 46);
  engine->impl().release_bound = std::chrono::milliseconds(100);
  engine->impl().indexer_hooks = std::make_unique<file_index::IndexerHooks>();
  engine->impl().indexer_hooks->start_watcher = [st](file_index::WatchRequest) {
    return std::make_shared<test_support::HeldWatch>(st, 5);  // held at the fifth folder
  };
  engine->start_background_services();
  ASSERT_TRUE(st->wait([&] { return st->held > 0; }));
  engine.reset();
  {
    std::lock_guard lock(st->m);
    EXPECT_FALSE(st->let_go);
    EXPECT_FALSE(st->expired) << "the release waited for the scan";
    EXPECT_FALSE(st->gone);
  }
  EXPECT_EQ(front_.freed(), std::vector<std::uint64_t>{46});
  const std::vector<std::string> log = front_.log_lines();
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "engine release: the file indexer is still running; an index build under way is dropped"),
            1)
      << testing::PrintToString(log);

  st->release();
  ASSERT_TRUE(st->wait([&] { return st->gone; }));
  {
    std::lock_guard lock(st->m);
    EXPECT_LE(st->folders, 5 + 8);  // the folders in hand, no more
  }
  EXPECT_EQ(front_.statuses(), std::vector<IndexStatus>{IndexStatus::scanning()});
  const std::filesystem::path index = tmp_ / "data/index/file_index.bin";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(index)));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file_index::temp_path_for(index))));

  auto next = make_engine("en", 47);
  next->start_background_services();
  ASSERT_TRUE(front_.wait_statuses(3));
  const std::vector<IndexStatus> statuses = front_.statuses();
  EXPECT_EQ(statuses[1].kind, IndexStatus::Kind::Scanning);
  EXPECT_TRUE(statuses[2].kind == IndexStatus::Kind::Ready || statuses[2].kind == IndexStatus::Kind::WatchLimited)
      << static_cast<int>(statuses[2].kind);
}

// The front end's status callback runs outside every lock the release takes:
// one that does not return holds up neither the release, which keeps its
// bound, nor the blame in its log. The callback is freed once that call
// returns, and nothing is reported after it.
TEST_F(EngineTest, AStatusCallThatDoesNotReturnDoesNotHoldUpTheRelease) {
  auto call = std::make_shared<test_support::WatchHold>();   // holds the front end's first status call
  auto watch = std::make_shared<test_support::WatchHold>();  // says when the indexer thread is gone
  front_.on_each_status([call](const IndexStatus&) { call->hold(); });
  auto engine = make_engine("en", 48);
  engine->impl().release_bound = std::chrono::milliseconds(100);
  engine->impl().indexer_hooks = std::make_unique<file_index::IndexerHooks>();
  engine->impl().indexer_hooks->start_watcher = [watch](file_index::WatchRequest) {
    return std::make_shared<test_support::HeldWatch>(watch, 0);
  };
  engine->start_background_services();
  ASSERT_TRUE(call->wait([&] { return call->held > 0; }));
  engine.reset();
  {
    std::lock_guard lock(call->m);
    EXPECT_FALSE(call->let_go);
    EXPECT_FALSE(call->expired) << "the release waited for the front end's call";
  }
  const std::vector<std::string> log = front_.log_lines();
  EXPECT_EQ(lines_starting(log, 0, "engine release: the file indexer is still running"), 0u)
      << testing::PrintToString(log);
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "engine release: the front end has not returned from an index status call; the file indexer "
                       "ends once it does"),
            1)
      << testing::PrintToString(log);
  EXPECT_TRUE(front_.freed().empty()) << "freed while its call was under way";

  call->release();
  ASSERT_TRUE(watch->wait([&] { return watch->gone; }));
  ASSERT_TRUE(front_.wait_freed(1));
  EXPECT_EQ(front_.freed(), std::vector<std::uint64_t>{48});
  EXPECT_EQ(front_.statuses(), std::vector<IndexStatus>{IndexStatus::scanning()});
}

// Every line the engine writes reaches standard error and, once, the front
// end's log file: at opening (the settings, the database's companions, the
// ignore file) and from its threads (the indexer).
TEST_F(EngineTest, EveryLineTheEngineWritesReachesTheFrontEndOnce) {
  const std::string data = tmp_ / "data";
  std::filesystem::create_directories(data + "/index/file_index.bin");  // a folder where the index goes
  kv::test::write_file(data + "/config.toml", "root_set = ['/proc']\n");
  kv::test::write_file(data + "/ignore", std::string(kv::fs::kMaxIgnoreFileBytes + 1, '#'));
  ASSERT_EQ(::mkfifo((data + "/state.db-shm").c_str(), 0600), 0);

  ::testing::internal::CaptureStderr();
  auto engine = make_engine();
  engine->start_background_services();
  ASSERT_TRUE(front_.wait_statuses(2));  // the indexer has said what it set aside
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::vector<std::string> log = front_.log_lines();
  const std::string said[] = {
      "config.toml: index folder left out: “/proc” is a system area (/proc, /sys, /dev or /run) and cannot be indexed.",
      "state.db-shm is a FIFO, not a regular file; moved aside to " + data + "/state.db-shm.set-aside.",
      "The ignore file holds more than 1048576 bytes; no user rules apply: " + data + "/ignore",
      "file index: " + data + "/index/file_index.bin was a folder, not a regular file; moved aside to " + data +
          "/index/file_index.bin.set-aside.",
  };
  for (const std::string& line : said) {
    SCOPED_TRACE(line);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(line); }), 1)
        << testing::PrintToString(log);
    EXPECT_NE(err.find("[Tessarin] " + line), std::string::npos) << err;
  }
}

// A stored row holding bytes that are not UTF-8 (damage, a hand edit) reaches
// the front end as valid UTF-8, so a strict client never rejects a batch.
TEST_F(EngineTest, TextReadFromTheDatabaseIsValidUtf8) {
  {
    storage::StateDb db = storage::StateDb::open_with_locale(tmp_ / "data", true);
    db.connection().exec(
        "INSERT INTO clipboard_history (content, content_hash, content_type, image_meta, source_app, created_at) "
        "VALUES (CAST(X'6869FF21' AS TEXT), 'k1', 'text', '', CAST(X'C3' AS TEXT), 1700000000);"
        "INSERT INTO user_snippets VALUES ('snip:z', 'z', CAST(X'7AFE' AS TEXT), CAST(X'80' AS TEXT), 1);"
        "INSERT INTO user_bangs VALUES ('q', CAST(X'51FF' AS TEXT), 'https://q.example/?q={query}');"
        "INSERT INTO user_aliases VALUES (CAST(X'61ED' AS TEXT), 'app:x', 1);");
  }
  auto engine = make_engine();
  engine->submit_query(request(1, "", SearchScope::Clipboard));
  const auto batch = front_.batch_for(1);
  ASSERT_TRUE(batch.has_value());
  ASSERT_EQ(batch->hits.size(), 1u);
  for (const SearchHit& h : batch->hits)
    for (const std::string* t : {&h.id, &h.title, &h.subtitle, &h.primary_target})
      EXPECT_TRUE(text::is_valid_utf8(*t)) << *t;
  EXPECT_NE(batch->hits[0].title.find("hi\xEF\xBF\xBD!"), std::string::npos) << batch->hits[0].title;

  const auto snippets = engine->list_snippets();
  const auto it = std::find_if(snippets.begin(), snippets.end(), [](const auto& r) { return r.id == "snip:z"; });
  ASSERT_NE(it, snippets.end());
  EXPECT_EQ(it->title, "z\xEF\xBF\xBD");
  EXPECT_EQ(it->content, "\xEF\xBF\xBD");
  for (const auto& b : engine->list_bangs()) {
    if (b.trigger == "q") {
      EXPECT_EQ(b.name, "Q\xEF\xBF\xBD");
    }
  }
  EXPECT_EQ(engine->list_aliases(), (std::vector<UserAliasRecord>{{"a\xEF\xBF\xBD", "app:x"}}));
}

TEST_F(EngineTest, LanguageSwitchRebuildsCommandsOnlyOnAChange) {
  auto engine = make_engine("zh-Hans");
  const auto& commands = *engine->impl().commands;
  const std::uint64_t before = commands.publications();
  engine->set_locale("zh_CN");
  EXPECT_EQ(commands.publications(), before);
  EXPECT_FALSE(engine->impl().is_en->load());
  engine->set_locale(" en-GB ");
  EXPECT_EQ(commands.publications(), before + 1);
  EXPECT_TRUE(engine->impl().is_en->load());
}

TEST(EngineHelpers, EnglishLocale) {
  struct Case {
    const char* locale;
    bool english;
  };
  for (const Case c : {Case{"en", true}, Case{"EN_us", true}, Case{" \ten-GB\u3000", true}, Case{"english", true},
                       Case{"zh-Hans", false}, Case{"e", false}, Case{"ja", false}, Case{"", false}}) {
    EXPECT_EQ(is_english_locale(c.locale), c.english) << c.locale;
  }
}

TEST(EngineHelpers, EffectiveIndexRoots) {
  struct Case {
    const char* name;
    std::vector<std::string> configured;
    std::string home;
    std::vector<std::string> roots;
  };
  const std::vector<Case> cases = {
      {"lone tilde", {"~"}, "/home/ann", {"/home/ann"}},
      {"tilde slash", {"~/Documents"}, "/home/ann", {"/home/ann/Documents"}},
      {"trimmed", {"  /srv/data \t"}, "/home/ann", {"/srv/data"}},
      {"user name kept", {"~bob/x"}, "/home/ann", {"~bob/x"}},
      {"blank entry", {"   "}, "/home/ann", {""}},
      {"duplicates stay", {"/a", "/a"}, "/home/ann", {"/a", "/a"}},
      {"unknown home drops tilde roots", {"~", "~/Documents", "/srv", "~bob"}, "", {"/srv", "~bob"}},
  };
  for (const Case& c : cases) EXPECT_EQ(effective_index_roots(c.configured, c.home), c.roots) << c.name;
  EXPECT_EQ(effective_index_roots({}, "/home/ann"), file_index::default_root_set("/home/ann"));
}

TEST(EngineHelpers, HomeFolderFallsBackToThePasswordDatabase) {
  kv::test::ScopedEnv unset("HOME", std::nullopt);
  const std::string home = resolve_home_dir();
  // The account database knows the test user's folder (it may be "/").
  EXPECT_FALSE(home.empty());
  kv::test::ScopedEnv set("HOME", std::string("/somewhere/else"));
  EXPECT_EQ(resolve_home_dir(), "/somewhere/else");
}

TEST(QueryPoolBuild, FallsBackToSmallerPools) {
  std::vector<int> tried;
  auto failing_above = [&](int max_ok) {
    return [&, max_ok](const QueryPool::Options& o) -> std::shared_ptr<QueryPool> {
      tried.push_back(o.threads);
      if (o.threads > max_ok) throw std::runtime_error("no threads");
      EXPECT_TRUE(o.name_prefix.empty());  // the fallbacks use default settings
      return std::make_shared<QueryPool>(o);
    };
  };
  auto two = build_query_pool(failing_above(2));
  EXPECT_EQ(two->threads(), 2);
  EXPECT_EQ(tried, (std::vector<int>{4, 2}));

  tried.clear();
  auto one = build_query_pool(failing_above(1));
  EXPECT_EQ(one->threads(), 1);
  EXPECT_EQ(tried, (std::vector<int>{4, 2, 1}));

  tried.clear();
  try {
    build_query_pool(failing_above(0));
    FAIL() << "a pool was built";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed to build fallback query worker pool");
  }
  EXPECT_EQ(tried, (std::vector<int>{4, 2, 1}));
}

// A job still running when the shut-down's bound passes holds only the
// pool's gate, and the gate refuses it the arena (a use would quietly start
// a new one) and the front end, while the pool ends on this thread.
TEST(QueryPoolBuild, AJobPastTheBoundReachesNeitherTheArenaNorTheFrontEnd) {
  auto pool = std::make_shared<QueryPool>(QueryPool::Options{2, "", std::chrono::milliseconds(5000)});
  struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    bool started = false, go = false, done = false;
    bool arena_used = true, may_call_back = true;
  };
  auto seen = std::make_shared<Seen>();
  pool->enqueue([seen, gate = pool->gate()] {
    {
      std::unique_lock lock(seen->mu);
      seen->started = true;
      seen->cv.notify_all();
      seen->cv.wait(lock, [&] { return seen->go; });
    }
    const bool used = gate->with_arena([](tbb::task_arena&) {});
    const bool may = gate->may_call_back();
    std::lock_guard lock(seen->mu);
    seen->arena_used = used;
    seen->may_call_back = may;
    seen->done = true;
    seen->cv.notify_all();
  });
  {
    std::unique_lock lock(seen->mu);
    seen->cv.wait(lock, [&] { return seen->started; });
  }
  EXPECT_EQ(pool->shut_down(std::chrono::milliseconds(1)), 1u);
  pool.reset();
  {
    std::unique_lock lock(seen->mu);
    seen->go = true;
    seen->cv.notify_all();
    seen->cv.wait(lock, [&] { return seen->done; });
  }
  EXPECT_FALSE(seen->arena_used);
  EXPECT_FALSE(seen->may_call_back);
}

// A search that entered the arena before the close has it until it leaves:
// the shut-down ends the arena only then, whatever its bound.
TEST(QueryPoolBuild, TheArenaEndsOnlyAfterAUseUnderWay) {
  auto pool = std::make_shared<QueryPool>(QueryPool::Options{2, "", std::chrono::milliseconds(5000)});
  const auto gate = pool->gate();
  struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    bool inside = false, go = false;
    bool active_at_leave = false;
    int order = 0, use_left = 0;
  };
  auto seen = std::make_shared<Seen>();
  pool->enqueue([seen, gate] {
    gate->with_arena([&](tbb::task_arena& arena) {
      std::unique_lock lock(seen->mu);
      seen->inside = true;
      seen->cv.notify_all();
      seen->cv.wait(lock, [&] { return seen->go; });
      seen->active_at_leave = arena.is_active();
      seen->use_left = ++seen->order;
    });
  });
  {
    std::unique_lock lock(seen->mu);
    seen->cv.wait(lock, [&] { return seen->inside; });
  }
  auto closing = std::async(std::launch::async, [&] {
    const std::size_t running = pool->shut_down(std::chrono::milliseconds(1));
    std::lock_guard lock(seen->mu);
    return std::make_pair(running, ++seen->order);
  });
  // Past the bound: the shut-down is waiting for the use, or has ended the
  // arena without doing so.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (gate->may_call_back() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  const bool past_bound = !gate->may_call_back();
  {
    std::lock_guard lock(seen->mu);
    seen->go = true;
  }
  seen->cv.notify_all();
  const auto [running, closed_at] = closing.get();
  ASSERT_TRUE(past_bound);
  EXPECT_EQ(running, 1u);
  std::lock_guard lock(seen->mu);
  EXPECT_TRUE(seen->active_at_leave);
  EXPECT_LT(seen->use_left, closed_at) << "the shut-down returned while a use was under way";
}

// Releasing the pool from outside it (as the engine's release does) returns
// only once no job of it is left: queued jobs have run or been dropped, and
// what they held is gone.
TEST(QueryPoolBuild, ReleaseLeavesNoJobBehind) {
  auto pool = std::make_shared<QueryPool>(QueryPool::Options{2, "", std::chrono::milliseconds(5000)});
  auto held = std::make_shared<int>(0);
  std::mutex mu;
  std::condition_variable cv;
  bool go = false;
  for (int i = 0; i < 40; ++i)
    pool->enqueue([&, held] {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return go; });
    });
  {
    std::lock_guard lock(mu);
    go = true;
  }
  cv.notify_all();
  pool.reset();
  EXPECT_EQ(held.use_count(), 1) << "a job outlived the pool's release";
  // Shut down, a pool takes no more jobs.
  auto again = std::make_shared<QueryPool>(QueryPool::Options{1, "", std::chrono::milliseconds(5000)});
  EXPECT_EQ(again->shut_down(std::chrono::seconds(30)), 0u);
  again->enqueue([held] {});
  EXPECT_EQ(held.use_count(), 1);
}
