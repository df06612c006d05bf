#include "query_pool.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <oneapi/tbb/task_scheduler_observer.h>

#include "kv/file_index/search.h"
#include "kv/threads.h"

namespace kv::ffi {

// Names each worker after its slot in the arena whenever it enters.
class QueryPool::Namer : public tbb::task_scheduler_observer {
 public:
  Namer(tbb::task_arena& arena, std::string prefix) : tbb::task_scheduler_observer(arena), prefix_(std::move(prefix)) {
    observe(true);
  }
  ~Namer() override { observe(false); }

  void on_scheduler_entry(bool is_worker) override {
    if (!is_worker || prefix_.empty()) return;
    const int slot = tbb::this_task_arena::current_thread_index();
    if (slot >= 0) threads::name_this_thread(prefix_ + std::to_string(slot));
  }

 private:
  std::string prefix_;
};

QueryPool::QueryPool(Options options) : threads_(options.threads) {
  if (threads_ < 1) throw std::runtime_error("a query pool needs at least one thread");
  // The process-wide worker count must leave room for every slot of the
  // arena, also on machines with fewer cores.
  const std::size_t wanted = static_cast<std::size_t>(threads_) + 1;
  const std::size_t current =
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  if (current < wanted)
    workers_ = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, wanted);
  // No slot is kept for outside threads: every job is queued from outside.
  arena_ = std::make_unique<tbb::task_arena>(threads_, 0);
  arena_->initialize();
  namer_ = std::make_unique<Namer>(*arena_, options.name_prefix);

  // Warm-up: one job per slot, each holding its worker until all have
  // arrived, so the pool is known to have its threads once this returns.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    std::set<std::thread::id> arrived;
    int left = 0;
    bool abandon = false;
  };
  auto gate = std::make_shared<Gate>();
  gate->left = threads_;
  for (int i = 0; i < threads_; ++i) {
    arena_->enqueue([gate, n = threads_] {
      std::unique_lock lock(gate->mu);
      gate->arrived.insert(std::this_thread::get_id());
      gate->cv.notify_all();
      gate->cv.wait(lock, [&] { return gate->abandon || static_cast<int>(gate->arrived.size()) >= n; });
      --gate->left;
      gate->cv.notify_all();
    });
  }
  std::unique_lock lock(gate->mu);
  const bool all = gate->cv.wait_for(lock, options.start_timeout,
                                     [&] { return static_cast<int>(gate->arrived.size()) >= threads_; });
  if (!all) gate->abandon = true;
  gate->cv.notify_all();
  gate->cv.wait(lock, [&] { return gate->left == 0; });
  if (!all) {
    lock.unlock();
    namer_.reset();
    arena_->terminate();
    throw std::runtime_error("query pool threads did not start");
  }
}

QueryPool::~QueryPool() {
  // Threads parked between searches would hold their slots a while yet.
  file_index::release_parked_workers();
  namer_.reset();
  // Dropping the arena does not cancel what is queued: the workers finish
  // the queued jobs before the arena goes away. The last reference may be
  // a job's, dropped on one of the arena's own workers; the arena is then
  // released from another thread rather than from inside itself.
  if (tbb::this_task_arena::current_thread_index() != tbb::task_arena::not_initialized) {
    try {
      std::thread([arena = std::move(arena_), workers = std::move(workers_)]() mutable {
        arena.reset();
        workers.reset();
      }).detach();
      return;
    } catch (const std::system_error&) {
      // No thread to hand it to: release it here.
    }
  }
  arena_.reset();
}

void QueryPool::enqueue(std::function<void()> job) { arena_->enqueue(std::move(job)); }

std::shared_ptr<QueryPool> build_query_pool(const QueryPoolFactory& factory) {
  auto make = [&](const QueryPool::Options& o) {
    return factory ? factory(o) : std::make_shared<QueryPool>(o);
  };
  const QueryPool::Options attempts[] = {
      {4, "kv-query-pc", std::chrono::milliseconds(5000)},
      {2, "", std::chrono::milliseconds(5000)},
      {1, "", std::chrono::milliseconds(5000)},
  };
  for (const auto& o : attempts) {
    try {
      if (auto pool = make(o)) return pool;
    } catch (const std::exception&) {
      // Fall through to the next, smaller pool.
    }
  }
  throw std::runtime_error("failed to build fallback query worker pool");
}

}  // namespace kv::ffi
