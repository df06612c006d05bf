#include "kv/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <latch>
#include <string>
#include <thread>

namespace {

std::string name_of(pthread_t handle) {
  char buf[64] = {};
  if (::pthread_getname_np(handle, buf, sizeof buf) != 0) return "<unreadable>";
  return buf;
}

}  // namespace

TEST(ThreadNames, LongNamesAreCutToWhatLinuxKeeps) {
  struct Case {
    std::string given, kept;
  };
  const Case cases[] = {
      {"kv-db-ecore", "kv-db-ecore"},
      {"kv-query-pc012345", "kv-query-pc0123"},  // 15 bytes survive
  };
  for (const auto& c : cases) {
    std::string from_inside, from_outside;
    std::thread t([&] {
      kv::threads::name_this_thread(c.given);
      from_inside = name_of(::pthread_self());
    });
    t.join();
    std::latch named(1);
    std::thread u([&] { named.wait(); });  // alive until it has been named and read
    kv::threads::name_thread(u, c.given);
    from_outside = name_of(u.native_handle());
    named.count_down();
    u.join();
    EXPECT_EQ(from_inside, c.kept) << c.given;
    EXPECT_EQ(from_outside, c.kept) << c.given;
  }
}
