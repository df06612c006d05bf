// The park that holds a search pool's threads between searches: every block
// runs once whether the parked threads take part or not, a block's failure
// reaches the caller, and the park keeps working after either; a search
// waiting for its blocks runs no other job of its pool meanwhile.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include "worker_park.h"

namespace kv::file_index::search_internal {
namespace {

using namespace std::chrono_literals;

std::vector<int> run_counting(tbb::task_arena& pool, std::size_t n) {
  std::vector<std::atomic<int>> runs(n);
  WorkerPark::for_blocks(pool, n, [&](std::size_t i) {
    if (i % 97 == 0) std::this_thread::sleep_for(100us);  // gives parked threads time to join
    runs[i].fetch_add(1);
  });
  std::vector<int> out;
  for (auto& r : runs) out.push_back(r.load());
  return out;
}

TEST(WorkerPark, EveryBlockRunsOnceWhetherThreadsAreParkedOrNot) {
  tbb::task_arena pool(4);
  WorkerPark& park = WorkerPark::shared();
  for (int round = 0; round < 30; ++round) {
    if (round % 3 != 2) park.hold(pool, 10s);
    if (round % 5 == 4) std::this_thread::sleep_for(2ms);  // parked by now, as a rule
    const std::size_t n = 1 + static_cast<std::size_t>(round) * 37;
    EXPECT_EQ(run_counting(pool, n), std::vector<int>(n, 1)) << "round " << round;
  }
  park.release();
}

TEST(WorkerPark, AFailedBlockReachesTheCallerAndTheParkGoesOn) {
  tbb::task_arena pool(4);
  WorkerPark& park = WorkerPark::shared();
  for (int round = 0; round < 5; ++round) {
    park.hold(pool, 10s);
    std::this_thread::sleep_for(2ms);
    std::atomic<int> ran{0};
    EXPECT_THROW(WorkerPark::for_blocks(pool, 500,
                                        [&](std::size_t i) {
                                          ran.fetch_add(1);
                                          if (i == 123) throw std::runtime_error("block failed");
                                        }),
                 std::runtime_error);
    EXPECT_EQ(run_counting(pool, 400), std::vector<int>(400, 1));
  }
  park.release();
}

TEST(WorkerPark, AnotherPoolWorksOnceTheFirstIsReleased) {
  WorkerPark& park = WorkerPark::shared();
  {
    tbb::task_arena first(3);
    park.hold(first, 10s);
    std::this_thread::sleep_for(2ms);
    park.release();
  }
  tbb::task_arena second(3);
  // Parked in the second pool once the first pool's threads have left.
  for (int round = 0; round < 10; ++round) {
    park.hold(second, 10s);
    EXPECT_EQ(run_counting(second, 300), std::vector<int>(300, 1));
  }
  park.release();
}

// A job of the pool runs a search whose other block waits for jobs queued
// meanwhile: a free thread of the pool runs them, never the search's own
// thread while it waits for that block (another query would then run
// inside the search, callback and all, and keep it in the pool).
TEST(WorkerPark, ASearchWaitingForItsBlocksRunsNoOtherJob) {
  constexpr int kQueued = 16;
  // Room for three workers also on a machine with fewer cores.
  tbb::global_control workers(tbb::global_control::max_allowed_parallelism, 4);
  tbb::task_arena pool(3, 0);
  struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::thread::id search_thread;
    bool searching = false, all_queued = false, search_waits = false;
    int blocks_started = 0, queued_ran = 0, ran_inside_search = 0;
  };
  // Shared with the jobs, which may still be leaving when the test ends.
  const auto shared = std::make_shared<Seen>();
  Seen& seen = *shared;
  pool.enqueue([&pool, shared] {
    Seen& seen = *shared;
    {
      std::lock_guard lock(seen.mu);
      seen.search_thread = std::this_thread::get_id();
      seen.searching = true;
    }
    WorkerPark::for_blocks(pool, 2, [&](std::size_t) {
      std::unique_lock lock(seen.mu);
      ++seen.blocks_started;
      seen.cv.notify_all();
      seen.cv.wait(lock, [&] { return seen.blocks_started == 2; });
      if (std::this_thread::get_id() == seen.search_thread) {
        // Goes on to wait for the other block with the jobs queued.
        seen.cv.wait(lock, [&] { return seen.all_queued; });
        seen.search_waits = true;
        seen.cv.notify_all();
        return;
      }
      seen.cv.wait(lock, [&] { return seen.queued_ran == kQueued; });
    });
    std::lock_guard lock(seen.mu);
    seen.searching = false;
    seen.cv.notify_all();
  });
  {
    std::unique_lock lock(seen.mu);
    seen.cv.wait(lock, [&] { return seen.blocks_started == 2; });
  }
  for (int i = 0; i < kQueued; ++i)
    pool.enqueue([shared] {
      Seen& seen = *shared;
      std::unique_lock lock(seen.mu);
      seen.cv.wait(lock, [&] { return seen.search_waits; });
      if (seen.searching && std::this_thread::get_id() == seen.search_thread) ++seen.ran_inside_search;
      ++seen.queued_ran;
      seen.cv.notify_all();
    });
  std::unique_lock lock(seen.mu);
  seen.all_queued = true;
  seen.cv.notify_all();
  seen.cv.wait(lock, [&] { return !seen.searching && seen.queued_ran == kQueued; });
  EXPECT_EQ(seen.ran_inside_search, 0);
}

}  // namespace
}  // namespace kv::file_index::search_internal
