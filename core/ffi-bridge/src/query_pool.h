// The query worker pool: a oneTBB arena whose worker threads carry the names
// "kv-query-pc0" to "kv-query-pc3" while they serve it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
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
  // up to `bound` for the running ones and ends the arena. Returns how many
  // jobs were still running when the bound passed. Not from a pool job.
  std::size_t shut_down(std::chrono::milliseconds bound);
  tbb::task_arena& arena() { return *arena_; }
  int threads() const { return threads_; }

 private:
  class Namer;
  struct Jobs;
  int threads_;
  std::shared_ptr<Jobs> jobs_;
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
