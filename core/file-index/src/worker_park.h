// The park where a search pool's threads wait between keystrokes. The
// scheduler's own sleep gives its threads back one after another, the last
// often a millisecond or more into a scan; parked threads are woken at once
// by one futex call and take the search's blocks from a shared counter.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

namespace kv::file_index::search_internal {

class WorkerPark {
 public:
  static WorkerPark& shared();

  // body(i) for every i in [0, n), in `pool`: on this thread and the pool's
  // parked threads when it has some, else by the scheduler's own threads.
  // One block is not worth waking the pool for: it runs here.
  template <class F>
  static void for_blocks(tbb::task_arena& pool, std::size_t n, const F& body) {
    if (n <= 1) {
      for (std::size_t i = 0; i < n; ++i) body(i);
      return;
    }
    ++runs_;
    const Body run{&body, [](const void* f, std::size_t i) { (*static_cast<const F*>(f))(i); }};
    if (shared().share(pool, n, run)) return;
    pool.execute([&] {
      // While it waits for its blocks, this thread takes none of the jobs
      // queued on the pool: a whole other query (its callback included)
      // would run inside this search, and keep it in the arena.
      tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1), [&](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
        });
      });
    });
  }

  // Blocks run on this thread so far: a search that ran any parks the pool's
  // threads once it ends.
  static std::uint64_t runs() { return runs_; }

  // All but one of the pool's threads wait in the park for at most
  // `at_most` from now; the one left takes the next job queued.
  void hold(tbb::task_arena& pool, std::chrono::milliseconds at_most);
  // Every parked thread goes back to its pool.
  void release();

 private:
  struct Body {
    const void* f;
    void (*call)(const void*, std::size_t);
  };
  struct Job {
    Body body{};
    std::size_t n = 0;
    std::atomic<std::size_t> next{0};
    std::mutex error_mu;
    std::exception_ptr error;
  };

  bool share(tbb::task_arena& pool, std::size_t n, const Body& body);
  static void work(Job& job);
  void wait_parked(std::uint32_t round, std::uint32_t leave);

  static thread_local std::uint64_t runs_;
  std::atomic<std::uint32_t> round_{0};  // futex word: moves on for each job shared and each release
  std::atomic<std::uint32_t> leave_{0};  // moves on for each release
  std::atomic<std::int64_t> until_{0};   // steady clock ticks: when the parked threads leave
  std::atomic<tbb::task_arena*> pool_{nullptr};
  std::atomic<int> held_{0};     // park visits queued or running
  std::atomic<int> waiting_{0};  // threads in the park now
  std::atomic<Job*> job_{nullptr};
  std::atomic<int> inside_{0};   // parked threads reading job_
};

}  // namespace kv::file_index::search_internal
