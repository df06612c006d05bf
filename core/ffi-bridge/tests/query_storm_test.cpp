// A storm of queries: several threads submit and cancel as fast as they can
// for a few seconds (KV_STORM_SECONDS). Memory stays bounded, no query is
// answered twice, and the last one is answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "engine_test_util.h"
#include "kv/ffi/process_metrics.h"

using namespace kv;
using namespace kv::ffi;
using kv::test::EngineFixture;

namespace {

using QueryStormTest = EngineFixture;

double storm_seconds() {
  if (const char* v = std::getenv("KV_STORM_SECONDS"); v && *v) return std::max(0.5, std::atof(v));
  return 3.0;
}

}  // namespace

TEST_F(QueryStormTest, SubmittingAndCancellingFromManyThreads) {
  for (int i = 0; i < 40; ++i)
    kv::test::write_file(tmp_ / ("home/notes/n" + std::to_string(i) + ".md"), "storm text line " + std::to_string(i));
  auto engine = make_engine();
  engine->submit_query(request(1, "warm", SearchScope::Default));
  ASSERT_TRUE(front_.batch_for(1));
  const std::uint64_t baseline = read_process_memory().resident_bytes;

  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> peak{baseline};
  std::thread sampler([&] {
    while (!stop.load()) {
      const std::uint64_t now = read_process_memory().resident_bytes;
      std::uint64_t seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  const SearchScope scopes[] = {SearchScope::Default, SearchScope::Content, SearchScope::Clipboard,
                                SearchScope::File, SearchScope::Command};
  std::atomic<std::uint64_t> next_id{2};
  std::atomic<std::uint64_t> submits{0}, cancels{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(storm_seconds());
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      std::uint64_t n = 0;
      while (std::chrono::steady_clock::now() < deadline) {
        const std::uint64_t id = next_id.fetch_add(1);
        const std::string text = (n % 3 ? "storm " : "st") + std::to_string(id % 97);
        engine->submit_query(request(id, text, scopes[(id + t) % std::size(scopes)]));
        submits.fetch_add(1);
        if (++n % 5 == 0) {
          engine->cancel_query(id - (n % 3));
          cancels.fetch_add(1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  const std::uint64_t last = next_id.fetch_add(1);
  engine->submit_query(request(last, "storm", SearchScope::Default));
  const auto answered = front_.batch_for(last);
  stop = true;
  sampler.join();
  ASSERT_TRUE(answered.has_value());

  // Every job holds the callback: once it is released, no batch is on its way.
  engine.reset();
  ASSERT_TRUE(front_.wait_freed(1));

  std::map<std::uint64_t, int> per_id;
  for (const auto& b : front_.batches()) ++per_id[b.query_id];
  for (const auto& [id, n] : per_id) {
    EXPECT_EQ(n, 1) << "query " << id << " answered " << n << " times";
    EXPECT_LE(id, last);
  }
  EXPECT_EQ(per_id.count(last), 1u);

  const double mib = 1024.0 * 1024.0;
  const double growth = static_cast<double>(peak.load() - std::min(peak.load(), baseline)) / mib;
  std::printf("query storm: %.1f s, %llu submits, %llu cancels, %zu answered; resident %.1f MiB before, peak %.1f MiB (+%.1f)\n",
              storm_seconds(), static_cast<unsigned long long>(submits.load()),
              static_cast<unsigned long long>(cancels.load()), per_id.size(), baseline / mib, peak.load() / mib,
              growth);
  RecordProperty("peak_resident_mib", std::to_string(peak.load() / mib));
  // Bounded whatever the submit rate: a queue of every submit grew by
  // gigabytes in seconds.
  EXPECT_LT(growth, 256.0);
}
