// The callback registry and the three entries the core calls back through.
#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.h"
#include "tessarin/search_callback.h"
#include "tessarin/search_engine.h"

namespace tessarin {
namespace {

using namespace tessarin::testing;

class Recorder : public SearchCallback {
 public:
  std::vector<SearchResultBatch> batches;
  std::vector<IndexStatus> statuses;
  std::vector<StoreFailure> failures;
  std::function<void()> onCall;
  bool throwFromCallback = false;

  void onResults(SearchResultBatch batch) override {
    if (onCall) onCall();
    if (throwFromCallback) throw std::runtime_error("the view is gone");
    batches.push_back(std::move(batch));
  }
  void onIndexStatus(IndexStatus status) override {
    if (onCall) onCall();
    statuses.push_back(std::move(status));
  }
  void onStoreFailure(StoreFailure failure) override { failures.push_back(std::move(failure)); }
  void onLog(std::string line) override { log.push_back(std::move(line)); }
  std::vector<std::string> log;
};

class CallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freeByteBuffer(lowerString(""));  // the handshake registers the table
    stub::reset();
    recorder_ = std::make_shared<Recorder>();
    handle_ = searchCallbackHandleMap().insert(recorder_);
    baseline_ = liveBuffers();
  }
  void TearDown() override {
    try {
      searchCallbackHandleMap().remove(handle_);
    } catch (const BindingError&) {
    }
    EXPECT_EQ(liveBuffers(), baseline_);
    EXPECT_EQ(invalidFrees(), 0);
  }

  std::shared_ptr<Recorder> recorder_;
  std::uint64_t handle_ = 0;
  long baseline_ = 0;
};

TEST(HandleMapTest, HandlesCountFromOneAndAreNeverReused) {
  HandleMap<int> map;
  const std::uint64_t first = map.insert(std::make_shared<int>(1));
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(*map.remove(first), 1);
  EXPECT_EQ(map.insert(std::make_shared<int>(2)), 2u);
  EXPECT_EQ(map.insert(std::make_shared<int>(3)), 3u);
  EXPECT_EQ(*map.get(3), 3);
  EXPECT_EQ(bindingErrorOf([&] { map.get(first); }), BindingError::Kind::unexpectedStaleHandle);
  EXPECT_EQ(bindingErrorOf([&] { map.remove(first); }), BindingError::Kind::unexpectedStaleHandle);
  EXPECT_EQ(bindingErrorOf([&] { map.get(0); }), BindingError::Kind::unexpectedStaleHandle);
}

TEST_F(CallbackTest, DeliversLiftedValuesOnTheCallingThread) {
  Rng rng(8);
  const SearchResultBatch batch = randomValue<SearchResultBatch>(rng);
  const auto results = stub::invokeOnResults(handle_, writeValue(batch));
  EXPECT_EQ(results.code, 0);
  ASSERT_EQ(recorder_->batches.size(), 1u);
  EXPECT_EQ(writeValue(recorder_->batches[0]), writeValue(batch));

  const auto status = stub::invokeOnIndexStatus(handle_, writeValue(IndexStatus::ready(1234, true)));
  EXPECT_EQ(status.code, 0);
  ASSERT_EQ(recorder_->statuses.size(), 1u);
  EXPECT_EQ(recorder_->statuses[0], IndexStatus::ready(1234, true));

  // The core writes this case as index 5, the count, the access flag and the folders past the watch limit.
  const Bytes limited = cat({be32(5), be32(1234), Bytes{1}, be32(77)});
  EXPECT_EQ(stub::invokeOnIndexStatus(handle_, limited).code, 0);
  ASSERT_EQ(recorder_->statuses.size(), 2u);
  EXPECT_EQ(recorder_->statuses[1], IndexStatus::watchLimited(1234, true, 77));
}

TEST_F(CallbackTest, AStoreFailureArrivesAsTheCoreWroteIt) {
  // What, the full-disk flag, the message: two strings around a Boolean.
  const std::string what = "clipboard", message = "The disk is full: clipboard history could not be saved";
  const Bytes bytes = cat({be32(static_cast<std::uint32_t>(what.size())), Bytes(what.begin(), what.end()), Bytes{1},
                           be32(static_cast<std::uint32_t>(message.size())), Bytes(message.begin(), message.end())});
  EXPECT_EQ(stub::invokeOnStoreFailure(handle_, bytes).code, 0);
  ASSERT_EQ(recorder_->failures.size(), 1u);
  EXPECT_EQ(recorder_->failures[0], StoreFailure(what, true, message));
}

TEST_F(CallbackTest, ALogLineArrivesAsItsBytes) {
  // No count before the text, as with the methods' string arguments.
  const std::string line = "database writer: 3 clipboard change(s) not saved before closing";
  EXPECT_EQ(stub::invokeOnLog(handle_, Bytes(line.begin(), line.end())).code, 0);
  EXPECT_EQ(recorder_->log, std::vector<std::string>{line});
}

TEST_F(CallbackTest, FailuresComeBackAsCode2WithTheirText) {
  const Bytes goodStatus = writeValue(IndexStatus::scanning());
  const Bytes goodBatch = writeValue(SearchResultBatch(1, SearchScope::default_, {}, 0, 0, true));
  struct Row {
    const char* what;
    bool results;
    std::uint64_t handle;
    Bytes bytes;
    std::string message;
  };
  const Row rows[] = {
      {"freed handle", true, 999999, goodBatch, "The object in the handle map has been dropped already"},
      {"batch with a trailing byte", true, handle_, cat({goodBatch, Bytes{0}}),
       "The buffer still has data after lifting its containing value"},
      {"status index 6", false, handle_, be32(6), "Raw enum value doesn't match any cases"},
      {"status cut short", false, handle_, Bytes{0, 0, 0, 2, 0}, "Reading the requested value would read past the end of the buffer"},
      {"freed handle, index status", false, 999999, goodStatus, "The object in the handle map has been dropped already"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto outcome =
        r.results ? stub::invokeOnResults(r.handle, r.bytes) : stub::invokeOnIndexStatus(r.handle, r.bytes);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.message, r.message);
  }
  EXPECT_TRUE(recorder_->batches.empty());  // the object was never called
  EXPECT_TRUE(recorder_->statuses.empty());
}

TEST_F(CallbackTest, AnExceptionFromTheObjectDoesNotCrossIntoTheCore) {
  recorder_->throwFromCallback = true;
  const auto outcome =
      stub::invokeOnResults(handle_, writeValue(SearchResultBatch(1, SearchScope::file, {}, 0, 0, true)));
  EXPECT_EQ(outcome.code, 2);
  EXPECT_EQ(outcome.message, "the view is gone");
}

TEST_F(CallbackTest, TheRegistryIsNotLockedWhileTheObjectRuns) {
  // Registering another object and calling the core from inside a callback
  // would deadlock if the lookup's lock were still held.
  std::uint64_t nested = 0;
  recorder_->onCall = [&] {
    nested = searchCallbackHandleMap().insert(std::make_shared<Recorder>());
    freeByteBuffer(lowerString("from inside"));
  };
  EXPECT_EQ(stub::invokeOnIndexStatus(handle_, writeValue(IndexStatus::rebuilding())).code, 0);
  EXPECT_GT(nested, handle_);
  searchCallbackHandleMap().remove(nested);
}

TEST_F(CallbackTest, FreeReleasesOnceAndReportsAMissingHandle) {
  std::weak_ptr<Recorder> weak = recorder_;
  recorder_.reset();
  stub::invokeFree(handle_);
  EXPECT_TRUE(weak.expired());  // released by the free entry

  ::testing::internal::CaptureStdout();
  stub::invokeFree(handle_);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SearchCallback"), std::string::npos);
  EXPECT_NE(out.find("missing"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

}  // namespace
}  // namespace tessarin
