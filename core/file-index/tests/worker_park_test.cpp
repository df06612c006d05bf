// The park that holds a search pool's threads between searches: every block
// runs once whether the parked threads take part or not, a block's failure
// reaches the caller, and the park keeps working after either.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace kv::file_index::search_internal
