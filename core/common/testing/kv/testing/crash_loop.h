// Crash loops for durable writes: a child process repeats a write until it
// is killed with SIGKILL at a random moment; the test then checks that what
// is on disk is whole. Header-only and free of core types.
//
// The number of rounds is KV_CRASH_ROUNDS when set (scripts/soak.sh sets it
// high), else the test's own small number; KV_CRASH_SEED varies the moments.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>

namespace kv::test_support {

inline int crash_rounds(int fallback) {
  if (const char* v = std::getenv("KV_CRASH_ROUNDS"); v && *v) {
    const int n = std::atoi(v);
    if (n > 0) return n;
  }
  return fallback;
}

inline std::uint32_t crash_seed() {
  if (const char* v = std::getenv("KV_CRASH_SEED"); v && *v) return static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10));
  return 20240611u;
}

// Reports one finished write of the child to the parent.
class CrashAck {
 public:
  explicit CrashAck(int fd) : fd_(fd) {}
  void operator()() const {
    const char one = 1;
    if (::write(fd_, &one, 1) != 1) ::_exit(4);
  }

 private:
  int fd_;
};

// Runs `rounds` rounds. Each forks a child that calls `work(ack)`, which
// loops forever calling ack() after every finished write. Once the child
// has acknowledged `warmup` writes, it is killed within about three write
// times of that moment (uniformly at random), reaped, and `check(round,
// acked)` runs in the parent with the number of writes acknowledged. A child
// that ends by itself fails the test.
inline void crash_loop(int rounds, const std::function<void(const CrashAck&)>& work,
                       const std::function<void(int round, std::uint64_t acked)>& check, int warmup = 3) {
  std::mt19937_64 rng(crash_seed());
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("crash round " + std::to_string(round) + " (KV_CRASH_SEED=" + std::to_string(crash_seed()) + ")");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      try {
        work(CrashAck(fds[1]));
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(2);
    }
    ::close(fds[1]);
    std::uint64_t acked = 0;
    auto read_some = [&](int timeout_ms) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return false;
      char buf[256];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) return false;
      acked += static_cast<std::uint64_t>(n);
      return true;
    };
    // The pace of writes, once the child has started up.
    read_some(60'000);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t first = acked;
    while (acked < static_cast<std::uint64_t>(warmup))
      if (!read_some(60'000)) break;
    const auto per_write =
        (std::chrono::steady_clock::now() - start) / static_cast<int>(std::max<std::uint64_t>(acked - first, 1));
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(per_write * 3);
    std::uniform_int_distribution<std::int64_t> pick(0, std::max<std::int64_t>(delay.count(), 1));
    std::this_thread::sleep_for(std::chrono::microseconds(pick(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    while (read_some(0)) {
    }
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended by itself with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    ASSERT_GE(acked, static_cast<std::uint64_t>(warmup)) << "the child never got going";
    check(round, acked);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace kv::test_support
