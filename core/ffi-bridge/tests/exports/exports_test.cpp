// The exported interface driven as the front end drives it: through the
// shared library's C functions only, with hand-built argument bytes.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../wire_bytes.h"
#include "kelvane_checksums.h"
#include "kelvane_core_ffi.h"
#include "kv/testing/temp_dir.h"

using namespace kelvane_abi;
using wire::Bytes;

namespace {

// ---- the fake front end's callback object registry ------------------------

struct Delivery {
  std::uint64_t handle;
  std::vector<std::uint8_t> bytes;
};

struct FrontEnd {
  std::mutex mu;
  std::condition_variable changed;
  std::map<std::uint64_t, int> freed;  // handle -> times freed
  std::vector<Delivery> results;
  std::vector<Delivery> statuses;
  std::vector<Delivery> failures;
  std::vector<Delivery> log;
};
FrontEnd g_front;

std::vector<std::uint8_t> take_buffer(FfiBuffer b) {
  std::vector<std::uint8_t> out(b.data, b.data + b.len);
  FfiCallStatus st{};
  ffi_kelvane_core_buffer_free(b, &st);
  EXPECT_EQ(st.code, 0);
  return out;
}

void on_results(std::uint64_t handle, FfiBuffer value, void*, FfiCallStatus*) {
  auto bytes = take_buffer(value);
  std::lock_guard lock(g_front.mu);
  g_front.results.push_back({handle, std::move(bytes)});
  g_front.changed.notify_all();
}
void on_index_status(std::uint64_t handle, FfiBuffer value, void*, FfiCallStatus*) {
  auto bytes = take_buffer(value);
  std::lock_guard lock(g_front.mu);
  g_front.statuses.push_back({handle, std::move(bytes)});
  g_front.changed.notify_all();
}
void on_store_failure(std::uint64_t handle, FfiBuffer value, void*, FfiCallStatus*) {
  auto bytes = take_buffer(value);
  std::lock_guard lock(g_front.mu);
  g_front.failures.push_back({handle, std::move(bytes)});
  g_front.changed.notify_all();
}
void on_log(std::uint64_t handle, FfiBuffer value, void*, FfiCallStatus*) {
  auto bytes = take_buffer(value);
  std::lock_guard lock(g_front.mu);
  g_front.log.push_back({handle, std::move(bytes)});
  g_front.changed.notify_all();
}
void free_callback(std::uint64_t handle) {
  std::lock_guard lock(g_front.mu);
  ++g_front.freed[handle];
  g_front.changed.notify_all();
}

const SearchCallbackTable kTable{on_results, on_index_status, on_store_failure, on_log, free_callback};

int times_freed(std::uint64_t handle) {
  std::lock_guard lock(g_front.mu);
  return g_front.freed.count(handle) ? g_front.freed[handle] : 0;
}

// ---- buffers and statuses ---------------------------------------------------

FfiBuffer to_buffer(const std::vector<std::uint8_t>& bytes) {
  FfiCallStatus st{};
  FfiBuffer b = ffi_kelvane_core_buffer_from_bytes(
      FfiBytes{static_cast<int32_t>(bytes.size()), bytes.data()}, &st);
  EXPECT_EQ(st.code, 0);
  return b;
}
FfiBuffer to_buffer(std::string_view s) {
  return to_buffer(std::vector<std::uint8_t>(s.begin(), s.end()));
}

struct Status {
  FfiCallStatus raw{0, {0, 0, nullptr}};
  FfiCallStatus* operator&() { return &raw; }
  // Code 2's message, or code 1's decoded FfiEngineError message.
  std::string message() {
    std::vector<std::uint8_t> b = take_buffer(raw.error_buf);
    raw.error_buf = {0, 0, nullptr};
    if (raw.code == 1) {
      EXPECT_GE(b.size(), 8u);
      EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 4), wire::hex("00000001"));
      return std::string(b.begin() + 8, b.end());
    }
    return std::string(b.begin(), b.end());
  }
};

// ---- fixture ------------------------------------------------------------------

std::uint64_t g_next_callback = 1000;

class ExportsTest : public testing::Test {
 protected:
  void SetUp() override { kelvane_core_fn_init_callback_vtable_searchcallback(&kTable); }
  void TearDown() override {
    if (engine_ != nullptr) {
      Status st;
      kelvane_core_fn_free_searchengine(engine_, &st);
      EXPECT_EQ(st.raw.code, 0);
      EXPECT_EQ(times_freed(callback_), 1);
    }
  }

  std::vector<std::uint8_t> config_bytes(const std::string& data_dir) {
    return Bytes().str(data_dir).str("en_US").v;
  }

  // Constructs the fixture's engine, which the fixture releases at the end.
  void construct() {
    callback_ = g_next_callback++;
    Status st;
    engine_ = kelvane_core_fn_constructor_searchengine_new(to_buffer(config_bytes(root_ + "/data")),
                                                          callback_, &st);
    ASSERT_EQ(st.raw.code, 0) << st.message();
    ASSERT_NE(engine_, nullptr);
  }

  // A fresh count for one method call.
  KelvaneEngineHandle use() {
    Status st;
    KelvaneEngineHandle h = kelvane_core_fn_clone_searchengine(engine_, &st);
    EXPECT_EQ(st.raw.code, 0);
    EXPECT_EQ(h, engine_);
    return h;
  }

  kv::test_support::TempDir tmp_{"kv-exports"};
  std::string root_ = tmp_.path();
  kv::test_support::ScopedEnv home_{"HOME", root_.c_str()};
  KelvaneEngineHandle engine_ = nullptr;
  std::uint64_t callback_ = 0;
};

// ---- the symbol set --------------------------------------------------------------

std::set<std::string> interface_exports() {
  std::set<std::string> names = {
      "ffi_kelvane_core_contract_version",
      "kelvane_core_checksum_constructor_searchengine_new",
      "ffi_kelvane_core_buffer_alloc",
      "ffi_kelvane_core_buffer_from_bytes",
      "ffi_kelvane_core_buffer_free",
      "ffi_kelvane_core_buffer_reserve",
      "kelvane_core_fn_constructor_searchengine_new",
      "kelvane_core_fn_clone_searchengine",
      "kelvane_core_fn_free_searchengine",
      "kelvane_core_fn_init_callback_vtable_searchcallback",
  };
#define KV_T_METHOD(name, client, R, throws)                       \
  names.insert("kelvane_core_fn_method_searchengine_" #name);      \
  names.insert("kelvane_core_checksum_method_searchengine_" #name);
  KV_METHODS(KV_T_METHOD)
#undef KV_T_METHOD
#define KV_T_CALLBACK(name, client, R, throws) names.insert("kelvane_core_checksum_method_searchcallback_" #name);
  KV_CALLBACK_METHODS(KV_T_CALLBACK)
#undef KV_T_CALLBACK
  for (const char* op : {"poll", "cancel", "complete", "free"})
    for (const char* t : {"u8", "i8", "u16", "i16", "u32", "i32", "u64", "i64", "f32", "f64", "pointer", "buffer", "void"})
      names.insert(std::string("ffi_kelvane_core_future_") + op + "_" + t);
  return names;
}

}  // namespace

TEST(ExportedSymbols, AreExactlyTheInterface) {
  std::set<std::string> expected = interface_exports();
  ASSERT_EQ(expected.size(), 156u);

  std::string cmd = std::string("nm -D --defined-only '") + KV_CORE_LIBRARY_PATH + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> found;
  char line[4096];
  while (fgets(line, sizeof line, p) != nullptr) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    auto sp = s.rfind(' ');
    std::string name = sp == std::string::npos ? s : s.substr(sp + 1);
    if (auto at = name.find('@'); at != std::string::npos) name.resize(at);
    found.insert(name);
  }
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(found, expected);
}

TEST(Handshake, VersionAndChecksumsMatchTheDefinition) {
  EXPECT_EQ(ffi_kelvane_core_contract_version(), 34u);
#define KV_T_CHECK(name, client, R, throws) \
  EXPECT_EQ(kelvane_core_checksum_method_searchengine_##name(), checksum::method_##name) << #name;
  KV_METHODS(KV_T_CHECK)
#undef KV_T_CHECK
  EXPECT_EQ(kelvane_core_checksum_constructor_searchengine_new(), checksum::constructor_new);
  EXPECT_EQ(kelvane_core_checksum_method_searchcallback_on_results(), checksum::callback_on_results);
  EXPECT_EQ(kelvane_core_checksum_method_searchcallback_on_index_status(), checksum::callback_on_index_status);
  EXPECT_EQ(kelvane_core_checksum_method_searchcallback_on_store_failure(), checksum::callback_on_store_failure);
  // Different signatures give different values (a collision would hide drift).
  std::set<std::uint16_t> distinct;
#define KV_T_COLLECT(name, client, R, throws) distinct.insert(checksum::method_##name);
  KV_METHODS(KV_T_COLLECT)
#undef KV_T_COLLECT
  EXPECT_EQ(distinct.size(), 45u);
}

TEST(Buffers, AllocateCopyReserveAndFree) {
  Status st;
  FfiBuffer empty = ffi_kelvane_core_buffer_alloc(0, &st);
  EXPECT_EQ(st.raw.code, 0);
  EXPECT_EQ(empty.len, 0u);
  EXPECT_EQ(empty.capacity, 0u);
  EXPECT_NE(empty.data, nullptr);
  take_buffer(empty);

  FfiBuffer five = ffi_kelvane_core_buffer_alloc(5, &st);
  EXPECT_EQ(take_buffer(five), std::vector<std::uint8_t>(5, 0));

  FfiBuffer b = to_buffer("abc");
  FfiBuffer grown = ffi_kelvane_core_buffer_reserve(b, 100, &st);
  EXPECT_EQ(st.raw.code, 0);
  EXPECT_GE(grown.capacity, 103u);
  EXPECT_EQ(take_buffer(grown), (std::vector<std::uint8_t>{'a', 'b', 'c'}));

  // An empty view copies to an empty buffer; a null pointer is fine then.
  FfiBuffer none = ffi_kelvane_core_buffer_from_bytes(FfiBytes{0, nullptr}, &st);
  EXPECT_EQ(st.raw.code, 0);
  EXPECT_TRUE(take_buffer(none).empty());
}

TEST(Buffers, FaultsAreReportedNotCrashed) {
  struct Case {
    const char* what;
    std::function<void(FfiCallStatus*)> call;
    std::string message;
  };
  std::uint8_t byte = 0;
  const std::vector<Case> cases = {
      {"alloc above i64", [](FfiCallStatus* s) { ffi_kelvane_core_buffer_alloc(UINT64_MAX, s); },
       "buffer size 18446744073709551615 exceeds the maximum"},
      {"negative view", [&](FfiCallStatus* s) { ffi_kelvane_core_buffer_from_bytes(FfiBytes{-1, &byte}, s); },
       "bytes length is negative (-1)"},
      {"null view", [](FfiCallStatus* s) { ffi_kelvane_core_buffer_from_bytes(FfiBytes{3, nullptr}, s); },
       "null bytes pointer with non-zero length"},
      {"free null with len", [](FfiCallStatus* s) { ffi_kelvane_core_buffer_free(FfiBuffer{0, 4, nullptr}, s); },
       "null buffer had non-zero length"},
      {"free null with capacity", [](FfiCallStatus* s) { ffi_kelvane_core_buffer_free(FfiBuffer{4, 0, nullptr}, s); },
       "null buffer had non-zero capacity"},
      {"reserve len > capacity",
       [&](FfiCallStatus* s) { ffi_kelvane_core_buffer_reserve(FfiBuffer{1, 2, &byte}, 1, s); },
       "buffer length exceeds capacity"},
  };
  for (const auto& c : cases) {
    Status st;
    c.call(&st);
    EXPECT_EQ(st.raw.code, 2) << c.what;
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
}

TEST_F(ExportsTest, MalformedArgumentsFailWithTheArgumentsName) {
  construct();
  struct Case {
    const char* what;
    std::function<void(KelvaneEngineHandle, FfiCallStatus*)> call;
    std::string message;
  };
  auto ctx = [](int kind, int running) {
    return Bytes().str("app:x").i32(kind).str("X").str("/x").u8(static_cast<std::uint8_t>(running)).b(false).v;
  };
  const std::vector<Case> cases = {
      {"short integer", [](auto h, auto s) { kelvane_core_fn_method_searchengine_save_user_config(h, to_buffer(wire::hex("0000")), s); },
       "Failed to convert arg 'prefs': not enough bytes remaining in buffer (2 < 4)"},
      {"count -1", [](auto h, auto s) { kelvane_core_fn_method_searchengine_sync_apps(h, to_buffer(wire::hex("FFFFFFFF")), s); },
       "Failed to convert arg 'apps': out of range integral type conversion attempted"},
      {"bool byte 2", [&](auto h, auto s) { kelvane_core_fn_method_searchengine_get_actions(h, to_buffer(ctx(1, 2)), s); },
       "Failed to convert arg 'ctx': unexpected byte for Boolean"},
      {"top-level bool 2", [](auto h, auto s) { kelvane_core_fn_method_searchengine_clear_clipboard_history(h, 2, s); },
       "Failed to convert arg 'keep_pinned': unexpected byte for Boolean"},
      {"scope 0", [](auto h, auto s) {
         kelvane_core_fn_method_searchengine_record_selection(h, to_buffer("q"), to_buffer("app:x"), to_buffer(Bytes().i32(0).v), s); },
       "Failed to convert arg '_scope': Invalid SearchScope enum value: 0"},
      {"scope 11", [](auto h, auto s) {
         kelvane_core_fn_method_searchengine_record_selection(h, to_buffer("q"), to_buffer("app:x"), to_buffer(Bytes().i32(11).v), s); },
       "Failed to convert arg '_scope': Invalid SearchScope enum value: 11"},
      {"kind 17", [&](auto h, auto s) { kelvane_core_fn_method_searchengine_get_actions(h, to_buffer(ctx(17, 0)), s); },
       "Failed to convert arg 'ctx': Invalid HitKind enum value: 17"},
      {"one trailing byte", [](auto h, auto s) {
         kelvane_core_fn_method_searchengine_submit_query(h, to_buffer(Bytes().u64(1).str("a").i32(1).u32(10).b(false).u8(0).v), s); },
       "Failed to convert arg 'req': junk data left in buffer after lifting (count: 1)"},
      {"invalid UTF-8 in a record", [](auto h, auto s) {
         kelvane_core_fn_method_searchengine_sync_apps(h, to_buffer(Bytes().i32(1).str("org.\xc3(").str("/a").str("A").str("A").b(false).v), s); },
       "Failed to convert arg 'apps': invalid utf-8 sequence of 1 bytes from index 4"},
      {"invalid UTF-8 string argument", [](auto h, auto s) {
         kelvane_core_fn_method_searchengine_set_alias(h, to_buffer("ok"), to_buffer("app:\xff"), s); },
       "Failed to convert arg 'target_item_id': invalid utf-8 sequence of 1 bytes from index 4"},
      {"argument named template", [](auto h, auto s) {
         kelvane_core_fn_method_searchengine_expand_snippet_text(h, to_buffer("\xe2\x82"), to_buffer(""), s); },
       "Failed to convert arg 'template': incomplete utf-8 byte sequence from index 0"},
      {"invalid buffer", [](auto h, auto s) {
         kelvane_core_fn_method_searchengine_delete_alias(h, FfiBuffer{0, 3, nullptr}, s); },
       "null buffer had non-zero length"},
  };
  for (const auto& c : cases) {
    Status st;
    c.call(use(), &st);
    EXPECT_EQ(st.raw.code, 2) << c.what;
    EXPECT_EQ(st.message(), c.message) << c.what;
  }
  // Every failed call consumed its count and left the engine usable.
  Status st;
  kelvane_core_fn_method_searchengine_set_alias(use(), to_buffer("gi"), to_buffer("app:org.gimp"), &st);
  EXPECT_EQ(st.raw.code, 0);
  EXPECT_EQ(times_freed(callback_), 0);
}

TEST_F(ExportsTest, CloneOnceFreeTwiceDropsOnce) {
  construct();
  Status st;
  KelvaneEngineHandle h = engine_;
  engine_ = nullptr;  // released here, not by the fixture
  EXPECT_EQ(kelvane_core_fn_clone_searchengine(h, &st), h);
  kelvane_core_fn_free_searchengine(h, &st);
  EXPECT_EQ(st.raw.code, 0);
  EXPECT_EQ(times_freed(callback_), 0);
  kelvane_core_fn_free_searchengine(h, &st);
  EXPECT_EQ(st.raw.code, 0);
  EXPECT_EQ(times_freed(callback_), 1);

  // The released handle is refused, and its argument buffers still released.
  Status again;
  kelvane_core_fn_method_searchengine_delete_alias(h, to_buffer("x"), &again);
  EXPECT_EQ(again.raw.code, 2);
  EXPECT_EQ(again.message(), "engine handle is not live (already released or never issued)");
  Status twice;
  kelvane_core_fn_free_searchengine(h, &twice);
  EXPECT_EQ(twice.raw.code, 2);
  twice.message();
  EXPECT_EQ(times_freed(callback_), 1);
}

TEST_F(ExportsTest, AMethodCallConsumesOneCount) {
  construct();
  KelvaneEngineHandle h = engine_;
  engine_ = nullptr;
  Status st;
  // The constructor's count is taken by this call: the engine is dropped by it.
  bool integrity = kelvane_core_fn_method_searchengine_verify_index_integrity(h, &st) != 0;
  (void)integrity;
  EXPECT_EQ(st.raw.code, 0);
  EXPECT_EQ(times_freed(callback_), 1);
}

TEST_F(ExportsTest, NullHandleIsAFault) {
  Status st;
  kelvane_core_fn_method_searchengine_trigger_reindex(nullptr, &st);
  EXPECT_EQ(st.raw.code, 2);
  EXPECT_EQ(st.message(), "engine handle is null");
  Status clone;
  EXPECT_EQ(kelvane_core_fn_clone_searchengine(nullptr, &clone), nullptr);
  EXPECT_EQ(clone.raw.code, 2);
  clone.message();
  Status free_null;
  kelvane_core_fn_free_searchengine(nullptr, &free_null);
  EXPECT_EQ(free_null.raw.code, 2);
  free_null.message();
}

TEST_F(ExportsTest, FailedConstructionReleasesTheCallbackOnce) {
  std::ofstream(root_ + "/plain-file") << "x";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> config;
    int code;
    std::string message_prefix;
  };
  const std::vector<Case> cases = {
      {"unreadable config", wire::hex("000000"), 2,
       "Failed to convert arg 'config': not enough bytes remaining in buffer (3 < 4)"},
      {"data folder under a file", config_bytes(root_ + "/plain-file/data"), 1, "Storage error: "},
  };
  for (const auto& c : cases) {
    std::uint64_t cb = g_next_callback++;
    Status st;
    EXPECT_EQ(kelvane_core_fn_constructor_searchengine_new(to_buffer(c.config), cb, &st), nullptr) << c.what;
    EXPECT_EQ(st.raw.code, c.code) << c.what;
    std::string msg = st.message();
    EXPECT_EQ(msg.rfind(c.message_prefix, 0), 0u) << c.what << ": " << msg;
    EXPECT_EQ(times_freed(cb), 1) << c.what;
  }
}

TEST_F(ExportsTest, DeclaredErrorsArriveAsEngineErrors) {
  construct();
  // Rules larger than the file index reads are refused.
  Status st;
  kelvane_core_fn_method_searchengine_save_ignore_file_content(
      use(), to_buffer(std::string((std::size_t{1} << 20) + 1, 'a')), &st);
  EXPECT_EQ(st.raw.code, 1);
  std::string msg = st.message();
  EXPECT_EQ(msg.rfind("Invalid input: ", 0), 0u) << msg;
}

TEST_F(ExportsTest, SubmittedQueryAnswersThroughTheCallback) {
  construct();
  Status st;
  kelvane_core_fn_method_searchengine_submit_query(
      use(), to_buffer(Bytes().u64(77).str("").i32(5).u32(10).b(false).v), &st);
  ASSERT_EQ(st.raw.code, 0) << st.message();
  std::vector<std::uint8_t> batch;
  {
    std::unique_lock lock(g_front.mu);
    auto final_for_77 = [&] {
      for (const auto& d : g_front.results) {
        if (d.handle == callback_ && d.bytes.size() >= 12 && d.bytes.back() == 1 &&
            std::vector<std::uint8_t>(d.bytes.begin(), d.bytes.begin() + 12) ==
                Bytes().u64(77).i32(5).v) {
          batch = d.bytes;
          return true;
        }
      }
      return false;
    };
    ASSERT_TRUE(g_front.changed.wait_for(lock, std::chrono::seconds(30), final_for_77));
  }
  EXPECT_EQ(batch.back(), 1);  // is_final
}

// The mutation calls return before the writer applies them; what the writer
// refuses reaches the front end through the callback, worded for the user.
TEST_F(ExportsTest, AQueuedWriteTheEngineRefusesIsToldThroughTheCallback) {
  construct();
  struct Case {
    const char* what;
    std::function<void(FfiCallStatus*)> call;
    std::vector<std::uint8_t> told;
  };
  const Case cases[] = {
      {"a snippet without keyword",
       [&](FfiCallStatus* st) {
         kelvane_core_fn_method_searchengine_upsert_snippet(use(), to_buffer(" "), to_buffer("T"), to_buffer("x"), st);
       },
       Bytes().str("snippet").b(false).str("Snippet could not be saved: Invalid input: keyword and content required").v},
      {"a web shortcut without {query}",
       [&](FfiCallStatus* st) {
         kelvane_core_fn_method_searchengine_upsert_bang(use(), to_buffer("w"), to_buffer("W"),
                                                         to_buffer("https://w.example/"), st);
       },
       Bytes().str("web_shortcut").b(false)
           .str("Web shortcut could not be saved: Invalid input: URL template must include {query}, e.g. "
                "https://www.google.com/search?q={query}")
           .v},
      {"a trigger of a space and a bang",
       [&](FfiCallStatus* st) {
         kelvane_core_fn_method_searchengine_upsert_bang(use(), to_buffer(" !"), to_buffer("W"),
                                                         to_buffer("https://w.example/?q={query}"), st);
       },
       Bytes().str("web_shortcut").b(false).str("Web shortcut could not be saved: Invalid input: Enter a trigger, e.g. so.").v},
      {"a trigger with a space inside",
       [&](FfiCallStatus* st) {
         kelvane_core_fn_method_searchengine_upsert_bang(use(), to_buffer("w x"), to_buffer("W"),
                                                         to_buffer("https://w.example/?q={query}"), st);
       },
       Bytes().str("web_shortcut").b(false)
           .str("Web shortcut could not be saved: Invalid input: The trigger cannot hold spaces or control characters, "
                "e.g. so.")
           .v},
      {"a 200 KB URL template",
       [&](FfiCallStatus* st) {
         kelvane_core_fn_method_searchengine_upsert_bang(
             use(), to_buffer("w"), to_buffer("W"),
             to_buffer("https://w.example/?q={query}&p=" + std::string(200 * 1024, 'p')), st);
       },
       Bytes().str("web_shortcut").b(false)
           .str("Web shortcut could not be saved: Invalid input: The URL template is longer than 8192 bytes.")
           .v},
      {"an empty alias",
       [&](FfiCallStatus* st) {
         kelvane_core_fn_method_searchengine_set_alias(use(), to_buffer(""), to_buffer("app:x"), st);
       },
       Bytes().str("alias").b(false).str("Alias could not be saved: Invalid input: Enter an alias, e.g. wx.").v},
      {"an alias with an empty target",
       [&](FfiCallStatus* st) {
         kelvane_core_fn_method_searchengine_set_alias(use(), to_buffer("gi"), to_buffer(""), st);
       },
       Bytes().str("alias").b(false)
           .str("Alias could not be saved: Invalid input: Enter a target ID, or click Choose App…")
           .v},
      {"a 100,000-byte alias",
       [&](FfiCallStatus* st) {
         kelvane_core_fn_method_searchengine_set_alias(use(), to_buffer(std::string(100000, 'a')), to_buffer("app:x"),
                                                       st);
       },
       Bytes().str("alias").b(false).str("Alias could not be saved: Invalid input: The alias is longer than 256 bytes.").v},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Status st;
    c.call(&st);
    ASSERT_EQ(st.raw.code, 0);  // queued: the call itself succeeds
    std::unique_lock lock(g_front.mu);
    ASSERT_TRUE(g_front.changed.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::any_of(g_front.failures.begin(), g_front.failures.end(),
                         [&](const Delivery& d) { return d.handle == callback_ && d.bytes == c.told; });
    }));
  }
}

TEST_F(ExportsTest, EveryMethodAcceptsWellFormedArguments) {
  construct();
  auto empty_list = [] { return to_buffer(Bytes().i32(0).v); };
  auto ok = [](Status& st, const char* what) {
    EXPECT_TRUE(st.raw.code == 0 || st.raw.code == 1) << what << ": " << st.message();
    if (st.raw.code != 0) st.message();
  };
  auto drop = [](FfiBuffer b) { take_buffer(b); };
  std::vector<std::uint8_t> prefs_bytes;
  {
    Status st;
    FfiBuffer prefs = kelvane_core_fn_method_searchengine_get_user_config(use(), &st);
    ok(st, "get_user_config");
    prefs_bytes = take_buffer(prefs);
  }
  {
    Status st;
    kelvane_core_fn_method_searchengine_save_user_config(use(), to_buffer(prefs_bytes), &st);
    ok(st, "save_user_config");
  }
  {
    Status st;
    FfiBuffer m = kelvane_core_fn_method_searchengine_get_runtime_metrics(use(), &st);
    ok(st, "get_runtime_metrics");
    EXPECT_EQ(take_buffer(m).size(), 30u);
  }
#define KV_T_CALL(expr, what) { Status st; expr; ok(st, what); }
  KV_T_CALL(kelvane_core_fn_method_searchengine_cancel_query(use(), 1, &st), "cancel_query")
  KV_T_CALL(kelvane_core_fn_method_searchengine_clear_clipboard_history(use(), 1, &st), "clear_clipboard_history")
  KV_T_CALL(kelvane_core_fn_method_searchengine_delete_alias(use(), to_buffer("a"), &st), "delete_alias")
  KV_T_CALL(kelvane_core_fn_method_searchengine_delete_bang(use(), to_buffer("g"), &st), "delete_bang")
  KV_T_CALL(kelvane_core_fn_method_searchengine_delete_clipboard_item(use(), to_buffer("clip:1"), &st), "delete_clipboard_item")
  KV_T_CALL(kelvane_core_fn_method_searchengine_delete_snippet(use(), to_buffer("1"), &st), "delete_snippet")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_expand_snippet_text(use(), to_buffer("hi"), to_buffer(""), &st)), "expand_snippet_text")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_expand_snippet_with_cursor(use(), to_buffer("hi"), FfiBuffer{0, 0, nullptr}, &st)), "expand_snippet_with_cursor")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_export_backup_json(use(), &st)), "export_backup_json")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_export_clipboard_plain_text(use(), &st)), "export_clipboard_plain_text")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_get_actions(use(), to_buffer(Bytes().str("app:x").i32(1).str("X").str("/x").b(false).b(false).v), &st)), "get_actions")
  KV_T_CALL(kelvane_core_fn_method_searchengine_get_currency_rates_updated_at(use(), &st), "get_currency_rates_updated_at")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_get_ignore_file_content(use(), &st)), "get_ignore_file_content")
  KV_T_CALL(kelvane_core_fn_method_searchengine_has_full_disk_access(use(), &st), "has_full_disk_access")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_list_aliases(use(), &st)), "list_aliases")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_list_bangs(use(), &st)), "list_bangs")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_list_snippets(use(), &st)), "list_snippets")
  KV_T_CALL(kelvane_core_fn_method_searchengine_notify_panel_hidden(use(), &st), "notify_panel_hidden")
  KV_T_CALL(kelvane_core_fn_method_searchengine_notify_panel_shown(use(), &st), "notify_panel_shown")
  KV_T_CALL(kelvane_core_fn_method_searchengine_record_clipboard_image(use(), to_buffer("/i.png"), to_buffer("{}"), to_buffer(""), &st), "record_clipboard_image")
  KV_T_CALL(kelvane_core_fn_method_searchengine_record_clipboard_text(use(), to_buffer("hello"), to_buffer("org.term"), &st), "record_clipboard_text")
  KV_T_CALL(kelvane_core_fn_method_searchengine_record_selection(use(), to_buffer("gi"), to_buffer("app:org.gimp"), to_buffer(Bytes().i32(1).v), &st), "record_selection")
  KV_T_CALL(kelvane_core_fn_method_searchengine_reset_learning_data(use(), &st), "reset_learning_data")
  KV_T_CALL(kelvane_core_fn_method_searchengine_save_ignore_file_content(use(), to_buffer("*.tmp\n"), &st), "save_ignore_file_content")
  KV_T_CALL(kelvane_core_fn_method_searchengine_set_alias(use(), to_buffer("gi"), to_buffer("app:org.gimp"), &st), "set_alias")
  KV_T_CALL(kelvane_core_fn_method_searchengine_set_locale(use(), to_buffer("zh-Hans"), &st), "set_locale")
  KV_T_CALL(kelvane_core_fn_method_searchengine_sync_apps(use(), empty_list(), &st), "sync_apps")
  KV_T_CALL(kelvane_core_fn_method_searchengine_sync_browser_entries(use(), empty_list(), &st), "sync_browser_entries")
  KV_T_CALL(kelvane_core_fn_method_searchengine_sync_commands(use(), empty_list(), &st), "sync_commands")
  KV_T_CALL(kelvane_core_fn_method_searchengine_sync_windows(use(), empty_list(), &st), "sync_windows")
  KV_T_CALL(kelvane_core_fn_method_searchengine_sync_workspaces(use(), empty_list(), &st), "sync_workspaces")
  KV_T_CALL(kelvane_core_fn_method_searchengine_toggle_pin_clipboard(use(), to_buffer("clip:1"), &st), "toggle_pin_clipboard")
  KV_T_CALL(kelvane_core_fn_method_searchengine_update_currency_rates(use(), to_buffer(Bytes().i32(1).str("EUR").f64(0.9).i64(1).v), &st), "update_currency_rates")
  KV_T_CALL(kelvane_core_fn_method_searchengine_upsert_bang(use(), to_buffer("w"), to_buffer("Wiki"), to_buffer("https://w.example/?q={query}"), &st), "upsert_bang")
  KV_T_CALL(kelvane_core_fn_method_searchengine_upsert_snippet(use(), to_buffer(";sig"), to_buffer("Sig"), to_buffer("Regards"), &st), "upsert_snippet")
  KV_T_CALL(kelvane_core_fn_method_searchengine_verify_index_integrity(use(), &st), "verify_index_integrity")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_import_backup_json(use(), to_buffer("{}"), &st)), "import_backup_json")
  KV_T_CALL(drop(kelvane_core_fn_method_searchengine_reset_default_config(use(), &st)), "reset_default_config")
  KV_T_CALL(kelvane_core_fn_method_searchengine_start_background_services(use(), &st), "start_background_services")
  KV_T_CALL(kelvane_core_fn_method_searchengine_trigger_reindex(use(), &st), "trigger_reindex")
#undef KV_T_CALL
}
