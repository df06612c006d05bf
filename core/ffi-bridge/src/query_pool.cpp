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

QueryPool::QueryPool(Options options) : threads_(options.threads), gate_(std::make_shared<Gate>()) {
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
  gate_->arena = arena_.get();

  // Warm-up: one job per slot, each holding its worker until all have
  // arrived, so the pool is known to have its threads once this returns.
  struct Arrivals {
    std::mutex mu;
    std::condition_variable cv;
    std::set<std::thread::id> arrived;
    int left = 0;
    bool abandon = false;
  };
  auto arrivals = std::make_shared<Arrivals>();
  arrivals->left = threads_;
  for (int i = 0; i < threads_; ++i) {
    arena_->enqueue([arrivals, n = threads_] {
      std::unique_lock lock(arrivals->mu);
      arrivals->arrived.insert(std::this_thread::get_id());
      arrivals->cv.notify_all();
      arrivals->cv.wait(lock, [&] { return arrivals->abandon || static_cast<int>(arrivals->arrived.size()) >= n; });
      --arrivals->left;
      arrivals->cv.notify_all();
    });
  }
  std::unique_lock lock(arrivals->mu);
  const bool all = arrivals->cv.wait_for(lock, options.start_timeout,
                                         [&] { return static_cast<int>(arrivals->arrived.size()) >= threads_; });
  if (!all) arrivals->abandon = true;
  arrivals->cv.notify_all();
  arrivals->cv.wait(lock, [&] { return arrivals->left == 0; });
  if (!all) {
    lock.unlock();
    namer_.reset();
    arena_->terminate();
    throw std::runtime_error("query pool threads did not start");
  }
}

QueryPool::~QueryPool() { shut_down(std::chrono::milliseconds(2000)); }

bool QueryPool::Gate::with_arena(const std::function<void(tbb::task_arena&)>& use) {
  tbb::task_arena* a = nullptr;
  {
    std::lock_guard lock(mu);
    if (closed) return false;
    a = arena;
    ++arena_uses;
  }
  struct Over {
    Gate& g;
    ~Over() {
      std::lock_guard lock(g.mu);
      if (--g.arena_uses == 0) g.changed.notify_all();
    }
  } over{*this};
  use(*a);
  return true;
}

bool QueryPool::Gate::may_call_back() {
  std::lock_guard lock(mu);
  return !past_bound;
}

std::size_t QueryPool::shut_down(std::chrono::milliseconds bound) {
  Gate& g = *gate_;
  {
    std::lock_guard lock(g.mu);
    if (g.shut) return 0;
    g.shut = true;
    g.closed = true;
  }
  // Threads parked between searches would hold their slots a while yet.
  file_index::release_parked_workers();
  std::size_t still_running = 0;
  {
    std::unique_lock lock(g.mu);
    if (!g.changed.wait_for(lock, bound, [&] { return g.pending == 0; })) still_running = g.running;
    g.past_bound = true;
    // A search that entered the arena before the close is let leave it: its
    // blocks stop at the generation the release moved, and ending an arena
    // while a call into it is under way is not safe.
    g.changed.wait(lock, [&] { return g.arena_uses == 0; });
    g.arena = nullptr;
  }
  // Such a search may have parked threads again as it ended.
  file_index::release_parked_workers();
  namer_.reset();
  // Ending the arena does not wait for its workers; a job still running
  // holds only the gate.
  arena_->terminate();
  return still_running;
}

void QueryPool::enqueue(std::function<void()> job) {
  Gate& g = *gate_;
  {
    std::lock_guard lock(g.mu);
    if (g.closed) return;
    ++g.pending;
    ++g.arena_uses;
  }
  auto left_arena = [&g](bool queued) {
    std::lock_guard lock(g.mu);
    if (!queued) --g.pending;
    --g.arena_uses;
    g.changed.notify_all();
  };
  try {
    // The arena calls its tasks as const; the job is cleared after its run.
    arena_->enqueue([gate = gate_, held = std::make_shared<std::function<void()>>(std::move(job))] {
      std::function<void()>& job = *held;
      bool run = false;
      {
        std::lock_guard lock(gate->mu);
        run = !gate->closed;
        if (run) ++gate->running;
      }
      if (run) job();
      // What the job holds goes before the pool hears that it is over.
      job = nullptr;
      std::lock_guard lock(gate->mu);
      if (run) --gate->running;
      if (--gate->pending == 0) gate->changed.notify_all();
    });
  } catch (...) {
    left_arena(false);
    throw;
  }
  left_arena(true);
}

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
