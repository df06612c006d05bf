// Stopping the indexer thread while it scans or writes the index: the stop
// returns by its deadline even when the thread is held, the thread stops its
// scan or write as soon as it can, says nothing more, and leaves the stored
// index as it was for the next start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "kv/file_index/manager.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/scanner.h"
#include "kv/file_index/testing/held_watch.h"
#include "test_util.h"

namespace kv::file_index {
namespace {

namespace fs = std::filesystem;
using Kind = IndexStatus::Kind;
using test::TempDir;

constexpr auto kSafetyLimit = kv::test_support::WatchHold::kSafetyLimit;

// What the test sees of one indexer thread beside where its watcher holds
// it: its statuses and the result of its write.
struct Seen : kv::test_support::WatchHold {
  std::vector<Kind> statuses;
  std::optional<IoError> write_error;
  bool write_ok = false;
};

using kv::test_support::HeldWatch;

enum class HeldIn { Nothing, Scan, Write };

class IndexerStopTest : public ::testing::Test {
 protected:
  IndexerStopTest() {
    for (int d = 0; d < 80; ++d)
      for (int f = 0; f < 4; ++f) test::write_file(tree / ("d" + std::to_string(d)) / ("f" + std::to_string(f)), "x");
  }

  // A stored index of the tree, as an earlier start wrote it.
  std::string store_previous_index() {
    const auto written =
        scan_to_index_file(index_path, {tree}, IgnoreRules::load(std::nullopt, ""), true, "");
    EXPECT_TRUE(written.ok());
    return test::read_file(index_path);
  }

  // Starts a manager whose thread always builds afresh, with the real scan
  // and write; held where asked.
  void start(FileIndexManager& manager, const std::shared_ptr<Seen>& seen, HeldIn where, int hold_after_folders) {
    IndexerHooks h;
    h.probe_fda = [] { return true; };
    h.os_hash = [] { return std::array<std::uint64_t, 2>{0, 0}; };  // never the stored file's: a build
    h.checkpoints_match = [](const std::vector<std::string>&, const IndexHeader&) { return true; };
    h.start_watcher = [seen, where, hold_after_folders](WatchRequest) -> std::shared_ptr<FsWatch> {
      return std::make_shared<HeldWatch>(seen, where == HeldIn::Scan ? hold_after_folders + 1 : 0);
    };
    h.log = [](std::string_view) {};
    if (where != HeldIn::Scan) {
      // The real scan into memory, then the real write, held or waiting first.
      h.write_index = [seen, where](const fs::path& path, const IndexData& data,
                                    const StopFlag* stop) -> Result<IndexHeader> {
        if (where == HeldIn::Write) {
          seen->hold();
        } else {
          {
            std::lock_guard lock(seen->m);
            ++seen->held;
            seen->cv.notify_all();
          }
          stop->wait(false);  // until the stop comes
        }
        Result<IndexHeader> r = write_index_file(path, data, stop);
        std::lock_guard lock(seen->m);
        if (r.ok()) seen->write_ok = true;
        else seen->write_error = r.error();
        return r;
      };
    }
    ASSERT_TRUE(manager.start_background(
        [seen](const IndexStatus& s) {
          std::lock_guard lock(seen->m);
          seen->statuses.push_back(s.kind);
        },
        std::move(h)));
  }

  TempDir dir;
  fs::path tree = dir / "tree";
  fs::path data = dir / "data";
  fs::path index_path = data / "index/file_index.bin";
};

TEST_F(IndexerStopTest, AStopEndsTheBuildUnderWayAndKeepsTheStoredIndex) {
  struct Case {
    const char* name;
    HeldIn where;
    bool previous;  // an index is stored from an earlier start
    bool stuck;     // held past the deadline, deaf to the stop
  };
  const Case cases[] = {
      {"held in the scan past the deadline", HeldIn::Scan, true, true},
      {"held in the write past the deadline", HeldIn::Write, true, true},
      {"in the write when the stop comes", HeldIn::Nothing, false, false},
  };
  constexpr int kFoldersBeforeHold = 4;  // of 81
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    const std::string before = c.previous ? store_previous_index() : std::string();
    std::uint32_t previous_count = 0;
    if (c.previous) previous_count = (*MmapIndex::open_and_verify_header(index_path))->entry_count();

    auto seen = std::make_shared<Seen>();
    {
      FileIndexManager manager(data, {tree});
      start(manager, seen, c.where, kFoldersBeforeHold);
      ASSERT_TRUE(seen->wait([&] { return seen->held > 0; }));
      std::size_t said_before_stop;
      {
        std::lock_guard lock(seen->m);
        said_before_stop = seen->statuses.size();
      }
      const StopOutcome outcome = manager.stop_background(
          std::chrono::steady_clock::now() + (c.stuck ? std::chrono::milliseconds(50) : std::chrono::minutes(2)));
      {
        std::lock_guard lock(seen->m);
        // A held thread is left behind when the deadline passes: the stop
        // returned while it was still held, held elsewhere than in a report.
        EXPECT_EQ(outcome, c.stuck ? StopOutcome::StillRunning : StopOutcome::Ended);
        EXPECT_FALSE(seen->let_go);
        EXPECT_FALSE(seen->expired);
        EXPECT_EQ(seen->gone, !c.stuck);
      }
      seen->release();
      ASSERT_TRUE(seen->wait([&] { return seen->gone; })) << "the indexer thread never ended";
      std::lock_guard lock(seen->m);
      // Nothing reported since the stop: the front end may be gone.
      EXPECT_EQ(seen->statuses.size(), said_before_stop);
      EXPECT_EQ(seen->statuses, std::vector<Kind>{Kind::Scanning});
      if (c.where == HeldIn::Scan) {
        // The scan listed the folders it held and stopped there.
        EXPECT_LE(seen->folders, kFoldersBeforeHold + 8);
      } else {
        EXPECT_FALSE(seen->write_ok);
        ASSERT_TRUE(seen->write_error.has_value());
        EXPECT_TRUE(seen->write_error->is_stopped()) << seen->write_error->message();
      }
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path_for(index_path))));
    if (c.previous) {
      EXPECT_EQ(test::read_file(index_path), before);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(index_path)));
    }

    // The next start adopts the previous index, or builds one when there is none.
    std::mutex m;
    std::condition_variable cv;
    std::vector<IndexStatus> statuses;
    FileIndexManager next(data, {tree});
    auto again = std::make_shared<Seen>();
    IndexerHooks h;
    h.probe_fda = [] { return true; };
    h.checkpoints_match = [](const std::vector<std::string>&, const IndexHeader&) { return true; };
    h.start_watcher = [again](WatchRequest) -> std::shared_ptr<FsWatch> { return std::make_shared<HeldWatch>(again, 0); };
    h.log = [](std::string_view) {};
    h.refresh_adopted_index = false;
    ASSERT_TRUE(next.start_background(
        [&](const IndexStatus& s) {
          std::lock_guard lock(m);
          statuses.push_back(s);
          cv.notify_all();
        },
        std::move(h)));
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, kSafetyLimit,
                              [&] { return !statuses.empty() && statuses.back().kind != Kind::Scanning; }));
      if (c.previous) {
        EXPECT_EQ(statuses, std::vector<IndexStatus>{IndexStatus::ready(previous_count, true)});
      } else {
        ASSERT_EQ(statuses.size(), 2u);
        EXPECT_EQ(statuses[0].kind, Kind::Scanning);
        EXPECT_EQ(statuses[1].kind, Kind::Ready);
      }
    }
    next.stop_background();
  }
}

}  // namespace
}  // namespace kv::file_index
