// The once-per-process handshake. Each case runs in a fresh child process
// (threadsafe death tests re-run the test binary), so the process-wide
// result starts unset there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#include "../src/internal.h"
#include "test_support.h"
#include "tessarin/search_engine.h"

namespace tessarin {
namespace {

using detail::HandshakeState;

// Death tests re-run the binary in a fresh child: the handshake's
// process-wide result and the stub's state start unset there.
void useFreshChildProcesses() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

class NullCallback : public SearchCallback {
 public:
  void onResults(SearchResultBatch) override {}
  void onIndexStatus(IndexStatus) override {}
  void onStoreFailure(StoreFailure) override {}
  void onLog(std::string) override {}
};

struct Observed {
  HandshakeState state;
  int checksumReads;
  int registrations;
  const SearchCallbackTable* table;
};

Observed runHandshake(std::uint32_t version, int corruptChecksum) {
  {
    auto lk = stub::lock();
    stub::state().contractVersion = version;
    stub::state().corruptChecksum = corruptChecksum;
  }
  const HandshakeState state = detail::handshakeState();
  auto lk = stub::lock();
  return {state, stub::state().checksumReads, stub::state().registrations, stub::state().table};
}

// Exits 0 when the observation matches, so the parent sees one clear result.
[[noreturn]] void exitWith(bool ok) { std::_Exit(ok ? 0 : 1); }

TEST(Handshake, OutcomeTable) {
  useFreshChildProcesses();
  struct Row {
    const char* what;
    std::uint32_t version;
    int corruptChecksum;
    HandshakeState state;
    int checksumReads;
    int registrations;
  };
  const Row rows[] = {
      {"matching core", 34, -1, HandshakeState::passed, 50, 1},
      {"contract version 33", 33, -1, HandshakeState::versionMismatch, 0, 0},
      {"contract version 35", 35, -1, HandshakeState::versionMismatch, 0, 0},
      {"first checksum differs", 34, 0, HandshakeState::checksumMismatch, 1, 0},
      {"constructor checksum differs", 34, 45, HandshakeState::checksumMismatch, 46, 0},
      {"only on_index_status differs", 34, 47, HandshakeState::checksumMismatch, 48, 0},
      {"only on_store_failure differs", 34, 48, HandshakeState::checksumMismatch, 49, 0},
      {"only on_log differs", 34, 49, HandshakeState::checksumMismatch, 50, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EXIT(
        {
          const Observed o = runHandshake(r.version, r.corruptChecksum);
          exitWith(o.state == r.state && o.checksumReads == r.checksumReads &&
                   o.registrations == r.registrations && (o.table != nullptr) == (r.registrations == 1));
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(Handshake, MismatchStopsTheFirstCallBeforeTheCoreIsCalled) {
  useFreshChildProcesses();
  EXPECT_DEATH(
      {
        {
          auto lk = stub::lock();
          stub::state().contractVersion = 25;
        }
        SearchEngine engine(EngineConfig("/d", "en"), std::make_shared<NullCallback>());
      },
      "contract version");
  EXPECT_DEATH(
      {
        {
          auto lk = stub::lock();
          stub::state().corruptChecksum = 46;
        }
        SearchEngine engine(EngineConfig("/d", "en"), std::make_shared<NullCallback>());
      },
      "checksum");
  // Nothing reached the constructor in either child.
  EXPECT_EXIT(
      {
        {
          auto lk = stub::lock();
          stub::state().contractVersion = 25;
        }
        (void)detail::handshakeState();
        auto lk = stub::lock();
        exitWith(stub::state().calls.empty() && stub::state().liveBuffers == 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Handshake, ConcurrentFirstCallsRunItOnce) {
  useFreshChildProcesses();
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
          threads.emplace_back([&] {
            start.arrive_and_wait();
            freeByteBuffer(lowerString("x"));
          });
        for (auto& t : threads) t.join();
        auto lk = stub::lock();
        exitWith(stub::state().registrations == 1 && stub::state().checksumReads == 50);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessarin
