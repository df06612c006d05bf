// The query worker pool: a oneTBB arena whose worker threads carry the names
// "kv-query-pc0" to "kv-query-pc3" while they serve it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

namespace kv::ffi {

class QueryPool {
 public:
  struct Options {
    int threads = 4;
    // Name prefix of the workers ("" leaves the names alone).
    std::string name_prefix;
    // How long the start-up waits for every worker to join; a pool whose
    // workers do not all arrive counts as not built.
    std::chrono::milliseconds start_timeout{5000};
  };

  // What a job holds of its pool instead of the pool: the pool, its arena
  // and its worker limit end on the thread that releases the pool, never
  // with a job that outlived the shut-down's bound.
  class Gate {
   public:
    // Runs `use` with the arena and returns true, unless the pool is
    // closed: an arena used after its end would quietly start a new one.
    // The pool's end waits for a use under way.
    bool with_arena(const std::function<void(tbb::task_arena&)>& use);
    // Whether a job may begin a call into the front end: not once a
    // shut-down's bound has passed. A call already begun may finish.
    bool may_call_back();

   private:
    friend class QueryPool;
    std::mutex mu;
    std::condition_variable changed;
    tbb::task_arena* arena = nullptr;
    std::size_t pending = 0;     // queued and not yet over (run or dropped)
    std::size_t running = 0;
    std::size_t arena_uses = 0;  // calls into the arena under way
    bool closed = false;         // no job starts, no use of the arena begins
    bool past_bound = false;     // no call into the front end begins
    bool shut = false;
  };

  // Starts the arena and waits until `threads` distinct workers have entered
  // it. Throws std::runtime_error when they do not.
  explicit QueryPool(Options options);
  QueryPool(const QueryPool&) = delete;
  QueryPool& operator=(const QueryPool&) = delete;
  // Shuts down within a bound, as shut_down does, unless that was done.
  ~QueryPool();

  // Queues a fire-and-forget job. The job must not throw. Once the pool is
  // shut down, a job is dropped without running.
  void enqueue(std::function<void()> job);
  // Stops taking jobs, drops the queued ones that have not started, waits
  // up to `bound` for the running ones, then for any use of the arena still
  // under way, and ends the arena. Returns how many jobs were still running
  // when the bound passed. Not from a pool job.
  std::size_t shut_down(std::chrono::milliseconds bound);
  const std::shared_ptr<Gate>& gate() const { return gate_; }
  int threads() const { return threads_; }

 private:
  class Namer;
  int threads_;
  std::shared_ptr<Gate> gate_;
  std::unique_ptr<tbb::global_control> workers_;
  std::unique_ptr<tbb::task_arena> arena_;
  std::unique_ptr<Namer> namer_;
};

// How build_query_pool makes each attempt; tests replace it to make attempts
// fail.
using QueryPoolFactory = std::function<std::shared_ptr<QueryPool>(const QueryPool::Options&)>;

// Four named threads; failing that two, then one, with default settings.
// Throws std::runtime_error when even one thread cannot be had.
std::shared_ptr<QueryPool> build_query_pool(const QueryPoolFactory& factory = {});

}  // namespace kv::ffi
