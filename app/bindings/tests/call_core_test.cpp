// callCore's status handling and the SearchEngine proxy, against the stub
// core: which status ends how for throwing and for fatal methods, one handle
// clone per call, argument lowering, result lifting.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "test_support.h"
#include "tessarin/search_engine.h"

namespace tessarin {
namespace {

using namespace tessarin::testing;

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

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub::reset();
    engine_ = std::make_unique<SearchEngine>(EngineConfig("/tmp/data", "en"), std::make_shared<NullCallback>());
    callbackHandle_ = snapshot().calls.at(0).scalars.at(0);
    stub::reset();
    baseline_ = liveBuffers();
  }
  void TearDown() override {
    stub::reset();  // a clean script for the release
    engine_.reset();
  }
  void script(std::int8_t code, Bytes errorBytes = {}) {
    auto lk = stub::lock();
    stub::state().script.code = code;
    stub::state().script.errorBytes = std::move(errorBytes);
  }
  void scriptNullError(std::int8_t code, std::uint64_t len) {
    auto lk = stub::lock();
    stub::state().script.code = code;
    stub::state().script.errorDataNull = true;
    stub::state().script.errorNullLen = len;
  }
  void scriptResult(Bytes bytes) {
    auto lk = stub::lock();
    stub::state().script.result = std::move(bytes);
  }
  void scriptScalar(std::int64_t v) {
    auto lk = stub::lock();
    stub::state().script.scalar = v;
  }
  stub::State snapshot() {
    auto lk = stub::lock();
    return stub::state();
  }

  std::unique_ptr<SearchEngine> engine_;
  std::uint64_t callbackHandle_ = 0;
  long baseline_ = 0;
};

// ---- status codes on methods declared with an error ------------------------------------

struct Outcome {
  enum { value, engineError, bindingError } kind;
  BindingError::Kind bindingKind = BindingError::Kind::corePanic;
  std::string text;
};

template <class F>
Outcome outcomeOf(F&& f) {
  try {
    f();
  } catch (const FfiEngineError& e) {
    return {Outcome::engineError, {}, e.msg()};
  } catch (const BindingError& e) {
    return {Outcome::bindingError, e.kind(), e.description()};
  }
  return {Outcome::value, {}, {}};
}

TEST_F(ProxyTest, ThrowingMethodsReportEachStatusCode) {
  using K = BindingError::Kind;
  const Bytes engineError = writeValue(FfiEngineError({"Storage error: disk I/O error"}));
  struct Row {
    const char* what;
    std::int8_t code;
    Bytes errorBytes;
    bool nullData;
    std::uint64_t nullLen;
    Outcome expected;
    long buffersLeft;  // error buffers deliberately left alone
  };
  const Row rows[] = {
      {"code 1: the declared error", 1, engineError, false, 0,
       {Outcome::engineError, {}, "Storage error: disk I/O error"}, 0},
      {"code 1: error value with index 2", 1, cat({be32(2), str("x")}), false, 0,
       {Outcome::bindingError, K::unexpectedEnumCase, "Raw enum value doesn't match any cases"}, 0},
      {"code 1: error value with a trailing byte", 1, cat({engineError, Bytes{0}}), false, 0,
       {Outcome::bindingError, K::incompleteData, "The buffer still has data after lifting its containing value"}, 0},
      {"code 2: message", 2, Bytes{'k', 'a', 'p', 'u', 't'}, false, 0, {Outcome::bindingError, K::corePanic, "kaput"}, 0},
      {"code 2: empty buffer", 2, Bytes{}, false, 0,
       {Outcome::bindingError, K::corePanic, "The engine core failed unexpectedly (panic) without a message"}, 0},
      {"code 2: length without data", 2, {}, true, 5, {Outcome::bindingError, K::corePanic, ""}, 0},
      {"code 2: null empty buffer", 2, {}, true, 0,
       {Outcome::bindingError, K::corePanic, "The engine core failed unexpectedly (panic) without a message"}, 0},
      {"code 5", 5, Bytes{'x'}, false, 0, {Outcome::bindingError, K::unexpectedCallStatusCode, "Unexpected CallStatus code"}, 1},
      {"code -1", -1, Bytes{'x'}, false, 0, {Outcome::bindingError, K::unexpectedCallStatusCode, "Unexpected CallStatus code"}, 1},
  };
  // One method of each result shape that declares an error.
  const std::pair<const char*, std::function<void()>> methods[] = {
      {"exportBackupJson", [&] { (void)engine_->exportBackupJson(); }},
      {"importBackupJson", [&] { (void)engine_->importBackupJson("{}"); }},
      {"saveIgnoreFileContent", [&] { engine_->saveIgnoreFileContent("*.o"); }},
  };
  for (const auto& [name, call] : methods) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(name) + ": " + r.what);
      stub::reset();
      if (r.nullData)
        scriptNullError(r.code, r.nullLen);
      else
        script(r.code, r.errorBytes);
      const long before = liveBuffers();
      const Outcome got = outcomeOf(call);
      EXPECT_EQ(got.kind, r.expected.kind);
      EXPECT_EQ(got.text, r.expected.text);
      if (got.kind == Outcome::bindingError) {
        EXPECT_EQ(got.bindingKind, r.expected.bindingKind);
      }
      EXPECT_EQ(liveBuffers(), before + r.buffersLeft);
      if (r.buffersLeft) freeByteBuffer(snapshot().lastErrorBuffer);  // ours to clean up here
      EXPECT_EQ(snapshot().invalidFrees, 0);
      EXPECT_EQ(snapshot().engineRefs, 1);  // the call's own reference was consumed
    }
  }
}

TEST_F(ProxyTest, ThrowingMethodPassesOnAResultThatCannotBeLifted) {
  Rng rng(1);
  scriptResult(cat({writeValue(randomValue<BackupImportResult>(rng)), Bytes{0}}));
  const Outcome got = outcomeOf([&] { (void)engine_->importBackupJson("{}"); });
  EXPECT_EQ(got.kind, Outcome::bindingError);
  EXPECT_EQ(got.bindingKind, BindingError::Kind::incompleteData);
  EXPECT_EQ(liveBuffers(), baseline_);  // the result buffer went back all the same
}

// ---- an argument the core refuses ------------------------------------------------------

// Outside text that is not UTF-8 reaches the core as a refused argument: that
// one call does nothing, the program goes on, and each method says so once.
TEST_F(ProxyTest, ARefusedArgumentFailsOnlyThatCall) {
  const std::string refusal = "Failed to convert arg 'apps': invalid utf-8 sequence of 1 bytes from index 4";
  auto refuse = [&] { script(2, Bytes(refusal.begin(), refusal.end())); };
  ::testing::internal::CaptureStderr();
  refuse();
  engine_->syncApps({AppRecord("caf\xe9", "/a/caf\xe9.desktop", "Caf\xe9", "Caf\xe9", false)});
  refuse();
  engine_->syncApps({});
  refuse();
  EXPECT_EQ(engine_->listAliases(), std::vector<UserAliasRecord>{});
  refuse();
  EXPECT_EQ(engine_->getActions(ActionContext("caf\xe9", HitKind::app, "T", "/x", false, false)),
            std::vector<ActionItem>{});
  // A method that declares an error hands the refusal to its caller instead.
  refuse();
  EXPECT_THROW((void)engine_->expandSnippetText("x", "\xff"), BindingError);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(liveBuffers(), baseline_);
  EXPECT_EQ(snapshot().invalidFrees, 0);
  EXPECT_EQ(snapshot().engineRefs, 1);
  // Once per method.
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (auto at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("argument of syncApps"), 1u) << err;
  EXPECT_EQ(count("argument of listAliases"), 1u) << err;
  EXPECT_EQ(count("argument of getActions"), 1u) << err;
  EXPECT_EQ(count("argument of expandSnippetText"), 0u) << err;
  // The next call goes through as usual.
  stub::reset();
  scriptResult(writeValue(std::vector<UserAliasRecord>{UserAliasRecord("gh", "app:github")}));
  EXPECT_EQ(engine_->listAliases().size(), 1u);
}

// ---- status codes on every other method: fatal ----------------------------------------

TEST_F(ProxyTest, FatalMethodsStopOnAnyFailure) {
  useFreshChildProcesses();
  const QueryRequest req(1, "q", SearchScope::default_, 20, false);
  struct Row {
    const char* what;
    std::function<void()> setup;
    std::function<void()> call;
    const char* message;
  };
  const Row rows[] = {
      {"code 1 without an error type", [&] { script(1, writeValue(FfiEngineError({"x"}))); },
       [&] { engine_->submitQuery(req); }, "CALL_ERROR but no errorClass specified"},
      {"code 2", [&] { script(2, Bytes{'b', 'o', 'o', 'm'}); }, [&] { (void)engine_->getUserConfig(); }, "boom"},
      {"code 5", [&] { script(5, Bytes{}); }, [&] { engine_->cancelQuery(3); }, "Unexpected CallStatus code"},
      {"code 3 on a fatal method", [&] { script(3); }, [&] { engine_->notifyPanelShown(); },
       "Cancellation not supported yet"},
      {"code 3 on a throwing method", [&] { script(3); }, [&] { (void)engine_->exportBackupJson(); },
       "Cancellation not supported yet"},
      {"result that cannot be lifted", [&] { scriptResult(Bytes{0, 0, 0, 1}); },
       [&] { (void)engine_->getRuntimeMetrics(); }, "read past the end of the buffer"},
      {"handle clone fails",
       [&] {
         auto lk = stub::lock();
         stub::state().cloneCode = 2;
       },
       [&] { (void)engine_->hasFullDiskAccess(); }, "stub: clone failed"},
      {"copying bytes into a core buffer fails",
       [&] {
         auto lk = stub::lock();
         stub::state().fromBytesCode = 2;
       },
       [&] { engine_->deleteAlias("gh"); }, "stub: buffer_from_bytes failed"},
      {"giving a buffer back fails",
       [&] {
         scriptResult(writeValue(std::vector<UserAliasRecord>{}));
         auto lk = stub::lock();
         stub::state().freeCode = 2;
       },
       [&] { (void)engine_->listAliases(); }, "stub: buffer_free failed"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_DEATH(
        {
          r.setup();
          r.call();
        },
        r.message);
  }
}

TEST_F(ProxyTest, CoreFailureOfAThrowingMethodKeepsTheEngineUsable) {
  script(1, writeValue(FfiEngineError({"Invalid input: bad json"})));
  EXPECT_THROW((void)engine_->importBackupJson("nope"), FfiEngineError);
  script(0);
  scriptScalar(42);
  EXPECT_EQ(engine_->getCurrencyRatesUpdatedAt(), 42);
}

// ---- the proxy ----------------------------------------------------------------------

// Checks the arguments an export received against what was passed.
struct ArgChecker {
  const stub::CallRecord& rec;
  std::size_t buffer = 0;
  std::size_t scalar = 0;

  template <class T>
  void check(const T& v) {
    if constexpr (std::is_same_v<T, std::uint64_t>) {
      ASSERT_LT(scalar, rec.scalars.size());
      EXPECT_EQ(rec.scalars[scalar++], v);
    } else if constexpr (std::is_same_v<T, bool>) {
      ASSERT_LT(scalar, rec.scalars.size());
      EXPECT_EQ(rec.scalars[scalar++], v ? 1u : 0u);
    } else if constexpr (std::is_same_v<T, std::string>) {
      ASSERT_LT(buffer, rec.buffers.size());
      EXPECT_EQ(rec.buffers[buffer++], Bytes(v.begin(), v.end()));
    } else {
      ASSERT_LT(buffer, rec.buffers.size());
      EXPECT_EQ(rec.buffers[buffer++], writeValue(v));
    }
  }
  void done() const {
    EXPECT_EQ(buffer, rec.buffers.size());
    EXPECT_EQ(scalar, rec.scalars.size());
  }
};

// Scripts a random result of type R and checks what the proxy returns.
template <class R, class Call>
void callWithScriptedResult(Rng& rng, Call&& call) {
  if constexpr (std::is_void_v<R>) {
    call();
  } else if constexpr (std::is_same_v<R, bool>) {
    auto lk = stub::lock();
    stub::state().script.scalar = 0x80;  // any non-zero byte is true
    lk.unlock();
    EXPECT_TRUE(call());
  } else if constexpr (std::is_same_v<R, std::int64_t>) {
    const auto v = randomValue<std::int64_t>(rng);
    {
      auto lk = stub::lock();
      stub::state().script.scalar = v;
    }
    EXPECT_EQ(call(), v);
  } else if constexpr (std::is_same_v<R, std::string>) {
    const auto v = randomValue<std::string>(rng);
    {
      auto lk = stub::lock();
      stub::state().script.result = Bytes(v.begin(), v.end());
    }
    EXPECT_EQ(call(), v);
  } else {
    const Bytes bytes = writeValue(randomValue<R>(rng));
    {
      auto lk = stub::lock();
      stub::state().script.result = bytes;
    }
    EXPECT_EQ(writeValue(call()), bytes);
  }
}

#include "tessarin/detail/def_types_begin.inc"

TEST_F(ProxyTest, EveryMethodCallsItsExportWithOneCloneAndLoweredArguments) {
  Rng rng(99);
#define TS_MAKE_ARG(T, core, client) const T TS_CAT(arg_, client) = randomValue<T>(rng);
#define TS_PASS_ARG(T, core, client) , TS_CAT(arg_, client)
#define TS_CHECK_ARG(T, core, client) checker.check(TS_CAT(arg_, client));
#define TS_METHOD_CASE(core, client, R, throws)                                           \
  {                                                                                       \
    SCOPED_TRACE(#client);                                                                \
    stub::reset();                                                                        \
    KV_ARGS_##core(TS_MAKE_ARG)                                                           \
    callWithScriptedResult<R>(rng, [&] { return engine_->client(TS_LIST(KV_ARGS_##core(TS_PASS_ARG))); }); \
    const stub::State s = snapshot();                                                     \
    ASSERT_EQ(s.calls.size(), 1u);                                                        \
    EXPECT_EQ(s.calls[0].method, #core);                                                  \
    ArgChecker checker{s.calls[0]};                                                       \
    KV_ARGS_##core(TS_CHECK_ARG)                                                          \
    checker.done();                                                                       \
    EXPECT_EQ(s.clones, 1);                                                               \
    EXPECT_EQ(s.engineRefs, 1);                                                           \
    EXPECT_EQ(liveBuffers(), baseline_);                                                  \
    EXPECT_EQ(s.invalidFrees, 0);                                                         \
  }
  KV_METHODS(TS_METHOD_CASE)
#undef TS_METHOD_CASE
#undef TS_CHECK_ARG
#undef TS_PASS_ARG
#undef TS_MAKE_ARG
}

#include "tessarin/detail/def_types_end.inc"

TEST_F(ProxyTest, ArgumentEncodingsAsTheCoreReadsThem) {
  engine_->recordSelection("fire", "app:org.mozilla.firefox", SearchScope::file);
  engine_->setAlias("", "app:x");  // an empty string still travels as a buffer
  engine_->clearClipboardHistory(true);
  engine_->cancelQuery(0x0102030405060708ULL);
  const stub::State s = snapshot();
  ASSERT_EQ(s.calls.size(), 4u);
  auto raw = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  // Strings as raw UTF-8; the scope as a buffer holding its index.
  EXPECT_EQ(s.calls[0].buffers,
            (std::vector<Bytes>{raw("fire"), raw("app:org.mozilla.firefox"), Bytes{0, 0, 0, 2}}));
  EXPECT_EQ(s.calls[1].buffers, (std::vector<Bytes>{Bytes{}, raw("app:x")}));
  EXPECT_EQ(s.calls[2].scalars, std::vector<std::uint64_t>{1});
  EXPECT_EQ(s.calls[3].scalars, std::vector<std::uint64_t>{0x0102030405060708ULL});
}

TEST_F(ProxyTest, BooleanResultsAreTrueForAnyNonZeroByte) {
  for (const auto& [byte, expected] : std::vector<std::pair<std::int64_t, bool>>{{0, false}, {1, true}, {2, true}, {-128, true}}) {
    scriptScalar(byte);
    EXPECT_EQ(engine_->hasFullDiskAccess(), expected) << byte;
    EXPECT_EQ(engine_->verifyIndexIntegrity(), expected) << byte;
  }
}

TEST_F(ProxyTest, DestroyingTheProxyWhileACallRunsKeepsTheEngineUntilTheCallEnds) {
  std::latch inCall(1);
  std::latch proxyGone(1);
  {
    auto lk = stub::lock();
    stub::state().duringCall = [&](const std::string&) {
      inCall.count_down();
      proxyGone.wait();
    };
  }
  std::thread caller([&] { engine_->notifyPanelHidden(); });
  inCall.wait();
  // The proxy's own reference goes now; the call still holds its own.
  std::thread destroyer([&] { engine_.reset(); });
  destroyer.join();
  EXPECT_EQ(snapshot().engineRefs, 1);
  EXPECT_NO_THROW(searchCallbackHandleMap().get(callbackHandle_));  // engine still alive
  proxyGone.count_down();
  caller.join();
  EXPECT_EQ(snapshot().engineRefs, 0);  // dropped at the end of the call
  EXPECT_THROW(searchCallbackHandleMap().get(callbackHandle_), BindingError);
}

TEST(ProxyConstruction, PassesConfigAndANewCallbackHandle) {
  stub::reset();
  auto cb = std::make_shared<NullCallback>();
  std::uint64_t handle = 0;
  {
    SearchEngine engine(EngineConfig("/data/dir", "zh-Hans"), cb);
    const stub::State s = [] {
      auto lk = stub::lock();
      return stub::state();
    }();
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].method, "new");
    EXPECT_EQ(s.calls[0].buffers, std::vector<Bytes>{writeValue(EngineConfig("/data/dir", "zh-Hans"))});
    handle = s.calls[0].scalars.at(0);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(searchCallbackHandleMap().get(handle), cb);
  }
  // The last release dropped the engine, which released the callback.
  EXPECT_THROW(searchCallbackHandleMap().get(handle), BindingError);
  EXPECT_EQ(cb.use_count(), 1);
}

TEST(ProxyConstruction, FailureThrowsAndTheCoreReleasesTheCallback) {
  stub::reset();
  {
    auto lk = stub::lock();
    stub::state().script.code = 1;
    stub::state().script.errorBytes = writeValue(FfiEngineError({"Config error: data_dir is empty"}));
  }
  auto cb = std::make_shared<NullCallback>();
  try {
    SearchEngine engine(EngineConfig("", "en"), cb);
    ADD_FAILURE() << "construction should fail";
  } catch (const FfiEngineError& e) {
    EXPECT_EQ(e.msg(), "Config error: data_dir is empty");
  }
  EXPECT_EQ(cb.use_count(), 1);  // no registration left behind
  stub::reset();
}

TEST(ProxyConstruction, PlaceholderProxyCallsNothing) {
  stub::reset();
  { auto placeholder = SearchEngine::noPointer(); }
  auto lk = stub::lock();
  EXPECT_EQ(stub::state().releases, 0);
  EXPECT_EQ(stub::state().clones, 0);
}

TEST(ProxyConstruction, CallOnAPlaceholderIsFatal) {
  useFreshChildProcesses();
  auto placeholder = SearchEngine::noPointer();
  EXPECT_DEATH(placeholder.notifyPanelShown(), "no engine handle");
}

}  // namespace
}  // namespace tessarin
