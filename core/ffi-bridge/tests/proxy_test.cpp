// The callback proxy against a registered table, and engine handle counting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kv/ffi/buffer.h"
#include "kv/ffi/callback_proxy.h"
#include "kv/ffi/codec.h"
#include "kv/ffi/handles.h"
#include "wire_bytes.h"

using namespace kv;
using namespace kv::ffi;

namespace {

// What the fake front end saw and how it answers.
struct FrontEnd {
  std::vector<std::uint64_t> freed;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> received;
  std::int8_t answer_code = 0;
  std::string answer_text;
};
FrontEnd* g_front = nullptr;

void deliver(std::uint64_t handle, FfiBuffer value, void*, FfiCallStatus* status) {
  g_front->received.emplace_back(handle, std::vector<std::uint8_t>(value.data, value.data + value.len));
  buffer_release(value);
  if (g_front->answer_code != 0) {
    status->code = g_front->answer_code;
    status->error_buf = buffer_from(std::string_view(g_front->answer_text));
  }
}
void release(std::uint64_t handle) { g_front->freed.push_back(handle); }

const SearchCallbackTable kTable{deliver, deliver, deliver, deliver, release};

class ProxyTest : public testing::Test {
 protected:
  void SetUp() override {
    g_front = &front;
    set_callback_table(&kTable);
  }
  void TearDown() override {
    set_callback_table(nullptr);
    g_front = nullptr;
  }
  FrontEnd front;
};

std::string failure_of(auto&& fn) {
  try {
    fn();
  } catch (const CallbackError& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace

TEST_F(ProxyTest, DeliversEncodedValuesWithTheHandle) {
  SearchCallbackProxy proxy(77);
  SearchResultBatch batch{5, SearchScope::Clipboard, {}, 3, 120, true};
  proxy.on_results(batch);
  proxy.on_index_status(IndexStatus::ready(1200, true));
  ASSERT_EQ(front.received.size(), 2u);
  EXPECT_EQ(front.received[0].first, 77u);
  EXPECT_EQ(front.received[0].second,
            wire::hex("0000000000000005 00000005 00000000 00000003 00000078 01"));
  EXPECT_EQ(front.received[1].second, wire::hex("00000002 000004B0 01"));
  // A log line is its UTF-8 bytes, no count; a stray byte becomes U+FFFD.
  proxy.on_log("ok \xff");
  ASSERT_EQ(front.received.size(), 3u);
  EXPECT_EQ(front.received[2].second, wire::hex("6F6B20 EFBFBD"));
}

TEST_F(ProxyTest, FailuresBecomeCoreFaults) {
  SearchCallbackProxy proxy(1);
  front.answer_code = 1;
  front.answer_text = "ignored";
  EXPECT_EQ(failure_of([&] { proxy.on_results({}); }), "Callback interface method returned unexpected error");
  front.answer_code = 2;
  front.answer_text = "decoder broke";
  EXPECT_EQ(failure_of([&] { proxy.on_index_status(IndexStatus::scanning()); }),
            "Callback interface failure: decoder broke");
  front.answer_code = 7;
  front.answer_text = "";
  EXPECT_EQ(failure_of([&] { proxy.on_results({}); }), "Callback interface failure: ");
}

TEST_F(ProxyTest, WithoutATableEveryCallFails) {
  set_callback_table(nullptr);
  SearchCallbackProxy proxy(1);
  std::string msg = failure_of([&] { proxy.on_results({}); });
  EXPECT_EQ(msg.rfind("Foreign pointer not set.", 0), 0u) << msg;
}

TEST_F(ProxyTest, DroppingTheProxyFreesTheHandleOnce) {
  {
    auto proxy = std::make_shared<SearchCallbackProxy>(42);
    auto second_owner = proxy;
    proxy.reset();
    EXPECT_TRUE(front.freed.empty());
  }
  EXPECT_EQ(front.freed, std::vector<std::uint64_t>{42});
}

TEST_F(ProxyTest, HandleCountsDropTheEngineAtTheLastRelease) {
  auto engine = std::make_shared<SearchEngine>(EngineConfig{testing::TempDir(), "en"},
                                               std::make_shared<SearchCallbackProxy>(9));
  void* h = handles::add(std::move(engine));
  handles::clone(h);
  EXPECT_EQ(handles::count(h), 2u);
  {
    auto lent = handles::take(h);  // one method call
    EXPECT_EQ(handles::count(h), 1u);
  }
  handles::clone(h);
  handles::release(h);
  EXPECT_TRUE(front.freed.empty());
  {
    auto lent = handles::take(h);  // the last count: dropped when the call ends
    EXPECT_EQ(handles::count(h), 0u);
    EXPECT_TRUE(front.freed.empty());
  }
  EXPECT_EQ(front.freed, std::vector<std::uint64_t>{9});
  EXPECT_THROW(handles::release(h), Fault);
  EXPECT_THROW(handles::clone(nullptr), Fault);
}
