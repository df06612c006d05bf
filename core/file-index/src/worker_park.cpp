// The park where a search pool's threads wait between keystrokes.

#include "worker_park.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <thread>

#include "kv/file_index/search.h"

namespace kv::file_index::search_internal {

namespace {

long futex(std::atomic<std::uint32_t>* at, int op, std::uint32_t value, const timespec* timeout) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(at), op, value, timeout, nullptr, 0);
}

std::int64_t ticks_now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

thread_local std::uint64_t WorkerPark::runs_ = 0;

WorkerPark& WorkerPark::shared() {
  // Never destroyed: a parked thread may still read it while the process exits.
  static WorkerPark* const park = new WorkerPark;
  return *park;
}

void WorkerPark::work(Job& job) {
  for (std::size_t i; (i = job.next.fetch_add(1)) < job.n;) {
    try {
      job.body.call(job.body.f, i);
    } catch (...) {
      std::lock_guard lock(job.error_mu);
      if (!job.error) job.error = std::current_exception();
    }
  }
}

bool WorkerPark::share(tbb::task_arena& pool, std::size_t n, const Body& body) {
  if (n < 2 || waiting_.load() == 0 || pool_.load() != &pool) return false;
  Job job;
  job.body = body;
  job.n = n;
  Job* none = nullptr;
  if (!job_.compare_exchange_strong(none, &job)) return false;  // another search has them
  round_.fetch_add(1);
  futex(&round_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
  work(job);
  // Withdrawn, then left alone by every parked thread that saw it: each
  // finishes the blocks it took before it leaves.
  job_.store(nullptr);
  while (inside_.load() != 0) std::this_thread::yield();
  if (job.error) std::rethrow_exception(job.error);
  return true;
}

void WorkerPark::wait_parked(std::uint32_t round, std::uint32_t leave) {
  for (;;) {
    while (round_.load() == round) {
      const std::int64_t left = until_.load() - ticks_now();
      if (left <= 0) return;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::duration(left)).count();
      const timespec wait{static_cast<std::time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      futex(&round_, FUTEX_WAIT_PRIVATE, round, &wait);
    }
    if (leave_.load() != leave) return;
    round = round_.load();
    inside_.fetch_add(1);
    if (Job* job = job_.load()) work(*job);
    inside_.fetch_sub(1);
  }
}

void WorkerPark::hold(tbb::task_arena& pool, std::chrono::milliseconds at_most) {
  // Threads of one pool at a time: another pool's wait for the rest.
  tbb::task_arena* none = nullptr;
  if (!pool_.compare_exchange_strong(none, &pool) && none != &pool) return;
  until_.store(ticks_now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(at_most).count());
  const int want = pool.max_concurrency() - 1;
  for (int held = held_.load(); held < want;) {
    if (!held_.compare_exchange_weak(held, held + 1)) continue;
    ++held;
    // As they are now: a release before the visit begins still counts.
    const std::uint32_t leave = leave_.load(), round = round_.load();
    pool.enqueue([this, round, leave] {
      waiting_.fetch_add(1);
      wait_parked(round, leave);
      waiting_.fetch_sub(1);
      // The last to leave lets another pool take the park.
      if (held_.fetch_sub(1) == 1) pool_.store(nullptr);
    });
  }
  if (held_.load() == 0) pool_.store(nullptr);
}

void WorkerPark::release() {
  if (held_.load() == 0) return;
  leave_.fetch_add(1);
  round_.fetch_add(1);
  futex(&round_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

}  // namespace kv::file_index::search_internal

namespace kv::file_index {

void release_parked_workers() { search_internal::WorkerPark::shared().release(); }

}  // namespace kv::file_index
