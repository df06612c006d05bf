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

// Jobs queued and not yet over (run or dropped), and whether the pool still
// takes them. Shared with every queued job, so a job never touches the pool.
struct QueryPool::Jobs {
  std::mutex mu;
  std::condition_variable over;
  std::size_t pending = 0;
  std::size_t running = 0;
  bool closed = false;
  bool shut = false;
};

namespace {
// The pool whose job this thread is running, if any.
thread_local const void* running_pool_jobs = nullptr;
}  // namespace

QueryPool::QueryPool(Options options) : threads_(options.threads), jobs_(std::make_shared<Jobs>()) {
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
  if (running_pool_jobs == jobs_.get()) {
    // The last reference went with one of this pool's own jobs, which only
    // happens after a shut-down whose bound passed: the arena ends here, on
    // its own worker, without waiting (ending an arena never waits for it).
    {
      std::lock_guard lock(jobs_->mu);
      jobs_->closed = true;
    }
    namer_.reset();
    arena_->terminate();
    return;
  }
  shut_down(std::chrono::milliseconds(2000));
}

std::size_t QueryPool::shut_down(std::chrono::milliseconds bound) {
  {
    std::lock_guard lock(jobs_->mu);
    if (jobs_->shut) return 0;
    jobs_->shut = true;
    jobs_->closed = true;
  }
  // Threads parked between searches would hold their slots a while yet.
  file_index::release_parked_workers();
  std::size_t still_running = 0;
  {
    std::unique_lock lock(jobs_->mu);
    if (!jobs_->over.wait_for(lock, bound, [&] { return jobs_->pending == 0; })) still_running = jobs_->running;
  }
  namer_.reset();
  // Ending the arena does not wait for its workers. A job still running
  // past the bound keeps the (ended) arena object through its reference.
  arena_->terminate();
  return still_running;
}

void QueryPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(jobs_->mu);
    if (jobs_->closed) return;
    ++jobs_->pending;
  }
  try {
    // The arena calls its tasks as const; the job is cleared after its run.
    arena_->enqueue([jobs = jobs_, held = std::make_shared<std::function<void()>>(std::move(job))] {
      std::function<void()>& job = *held;
      bool run = false;
      {
        std::lock_guard lock(jobs->mu);
        run = !jobs->closed;
        if (run) ++jobs->running;
      }
      // What the job holds goes before the pool hears that it is over; the
      // pool itself may go with it.
      // (A worker waiting inside a search may take another job meanwhile.)
      const void* outer = std::exchange(running_pool_jobs, jobs.get());
      if (run) job();
      job = nullptr;
      running_pool_jobs = outer;
      std::lock_guard lock(jobs->mu);
      if (run) --jobs->running;
      if (--jobs->pending == 0) jobs->over.notify_all();
    });
  } catch (...) {
    std::lock_guard lock(jobs_->mu);
    if (--jobs_->pending == 0) jobs_->over.notify_all();
    throw;
  }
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
