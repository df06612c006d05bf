// Reading the clipboard over the reader's own connection: an owner that
// never answers costs one bounded wait (its end decided by an injected
// clock), and a long text sent in pieces is read no further than asked.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tessarin/platform/clipboard.h"
#include "tessarin/platform/testing/selection_owner.h"

using namespace tessarin::platform;

TEST(SelectionReaderX11, AnOwnerThatNeverAnswersEndsAtTheBound) {
  TestSelectionOwner owner(TestSelectionOwner::Mode::Silent);
  ASSERT_TRUE(owner.owns());
  std::atomic<std::int64_t> now{0};
  auto reader = makeX11SelectionReader(nullptr, [&] { return now.load(); }, kSelectionReadBoundMs);
  std::optional<std::vector<std::string>> types{std::vector<std::string>{"untouched"}};
  std::thread worker([&] { types = reader->begin(false)->types(); });
  owner.waitForRequest();
  // The bound passes on the reader's clock; nothing else ends the wait.
  now = kSelectionReadBoundMs;
  worker.join();
  EXPECT_EQ(types, std::nullopt);
}

TEST(SelectionReaderX11, ALongTextIsReadOnlyToTheLimit) {
  constexpr std::size_t kPiece = 16 * 1024, kLimit = 65536;
  TestSelectionOwner owner(TestSelectionOwner::Mode::LongText, 100u << 20, kPiece);
  ASSERT_TRUE(owner.owns());
  auto reader = makeX11SelectionReader(nullptr);
  auto read = reader->begin(false);
  ASSERT_TRUE(read->types().has_value());
  EXPECT_EQ(*read->types(), (std::vector<std::string>{"TARGETS", "UTF8_STRING"}));
  const SelectionRead::Data text = read->text(kLimit);
  EXPECT_EQ(text.status, SelectionRead::Status::Ok);
  EXPECT_TRUE(text.cut);
  EXPECT_EQ(text.bytes, std::string(kLimit, 'x'));
  // The transfer was abandoned within a piece of the limit.
  EXPECT_LE(owner.bytesSent(), kLimit + kPiece);
  // Where a value must be whole, it is refused as too large.
  EXPECT_EQ(reader->begin(false)->data("UTF8_STRING", kLimit, false).status, SelectionRead::Status::TooLarge);
}
