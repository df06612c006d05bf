// Index rebuilds killed at random moments: the stored index is always a
// whole one that passes every check, and the engine's next start leaves no
// temporary file behind.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "engine_test_util.h"
#include "kv/file_index/format.h"
#include "kv/file_index/manager.h"
#include "kv/file_index/mmap_index.h"
#include "kv/fs.h"
#include "kv/testing/crash_loop.h"
#include "kv/testing/index_ready.h"

using namespace kv;
using kv::test::EngineFixture;
using kv::test_support::crash_loop;
using kv::test_support::crash_rounds;
using kv::test_support::CrashAck;

namespace {

using IndexCrashTest = EngineFixture;

}  // namespace

TEST_F(IndexCrashTest, IndexRebuild) {
  const std::string tree = tmp_ / "home/tree";
  for (int d = 0; d < 30; ++d)
    for (int f = 0; f < 100; ++f)
      kv::test::write_file(tree + "/d" + std::to_string(d) + "/file" + std::to_string(f) + ".txt", "x");
  const std::string data = tmp_ / "data";
  const std::filesystem::path index_path = std::filesystem::path(data) / "index" / "file_index.bin";
  std::uint32_t counts[2] = {0, 0};

  crash_loop(
      crash_rounds(30),
      [&](const CrashAck& ack) {
        file_index::FileIndexManager manager(data, {tree});
        std::mutex mu;
        std::condition_variable cv;
        int ready = 0;
        manager.start_background([&](const IndexStatus& s) {
          if (!kv::test_support::index_ready(s)) return;
          ack();
          std::lock_guard lock(mu);
          ++ready;
          cv.notify_all();
        });
        // Every finished build asks for the next, over a tree that differs
        // by one file from the last.
        for (int i = 0;; ++i) {
          {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return ready > i; });
          }
          const std::string extra = tree + "/extra.txt";
          if (i % 2) std::filesystem::remove(extra);
          else kv::test::write_file(extra, "x");
          manager.trigger_reindex();
        }
      },
      [&](int, std::uint64_t) {
        if (std::filesystem::exists(index_path)) {
          auto opened = file_index::MmapIndex::open_and_verify_full(index_path);
          ASSERT_TRUE(opened.ok()) << opened.error().message();
          const std::uint32_t n = opened.value()->entry_count();
          // Only the two trees were ever indexed.
          if (counts[0] == 0) counts[0] = n;
          else if (n != counts[0] && counts[1] == 0) counts[1] = n;
          EXPECT_TRUE(n == counts[0] || n == counts[1]) << n;
        }
        { auto engine = make_engine(); }
        EXPECT_FALSE(std::filesystem::exists(file_index::temp_path_for(index_path)));
        for (const std::string& folder : {data, data + "/index"})
          for (const auto& name : kv::test_support::entries(folder))
            EXPECT_FALSE(kv::fs::temp_file_writer(name).has_value()) << name;
      });
  EXPECT_NE(counts[0], 0u);
}
