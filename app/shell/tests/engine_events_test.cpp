// The fan-out of the engine's results: every listener hears each batch while
// its subscription is held, and no longer.
#include <gtest/gtest.h>

#include "tessarin/base/engine_events.h"

using namespace tessarin;

namespace {

SearchResultBatch batch(std::uint64_t id) { return SearchResultBatch(id, SearchScope::default_, {}, 0, 0, true); }

}  // namespace

TEST(EngineEvents, EachHeldListenerHearsEachBatchUntilDropped) {
  EngineEvents events;
  std::vector<std::string> heard;
  auto a = events.listenToResults([&](const SearchResultBatch& b) { heard.push_back("a" + std::to_string(b.queryId)); });
  auto b = events.listenToResults([&](const SearchResultBatch& b) { heard.push_back("b" + std::to_string(b.queryId)); });
  events.publishResults(batch(1));
  EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1"}));
  a.reset();  // the listener's owner is gone
  events.publishResults(batch(2));
  EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "b2"}));
  // One that starts listening while a batch is handed out hears the next one.
  EngineEvents::Subscription late;
  auto c = events.listenToResults([&](const SearchResultBatch&) {
    if (!late)
      late = events.listenToResults([&](const SearchResultBatch& b) { heard.push_back("late" + std::to_string(b.queryId)); });
  });
  events.publishResults(batch(3));
  events.publishResults(batch(4));
  EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "b2", "b3", "b4", "late4"}));
}
