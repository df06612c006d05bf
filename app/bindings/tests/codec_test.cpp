// The byte form: hand-built golden bytes, random round trips of every type
// through core buffers, and what malformed buffers give.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "test_support.h"
#include "tessarin/search_engine.h"

namespace tessarin {
namespace {

using namespace tessarin::testing;

// ---- golden bytes --------------------------------------------------------------

TEST(ByteFormGolden, SmallLayouts) {
  EXPECT_EQ(writeValue(std::string("abc")), (Bytes{0, 0, 0, 3, 0x61, 0x62, 0x63}));
  EXPECT_EQ(writeValue(std::string()), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(writeValue(std::vector<MatchRange>{}), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(writeValue(MatchRange(2, 3)), (Bytes{0, 0, 0, 2, 0, 0, 0, 3}));
  EXPECT_EQ(writeValue(SearchScope::file), (Bytes{0, 0, 0, 2}));
  EXPECT_EQ(writeValue(SearchScope::workspace), (Bytes{0, 0, 0, 10}));
  EXPECT_EQ(writeValue(HitKind::ideProject), (Bytes{0, 0, 0, 16}));
  EXPECT_EQ(writeValue(std::optional<ScoreBreakdown>{}), (Bytes{0}));
  EXPECT_EQ(writeValue(-0.0), (Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(writeValue(std::int32_t{-2}), (Bytes{0xff, 0xff, 0xff, 0xfe}));
  EXPECT_EQ(writeValue(std::int64_t{-2}), (Bytes{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe}));
  EXPECT_EQ(writeValue(IndexStatus::ready(0x01020304, true)), (Bytes{0, 0, 0, 2, 1, 2, 3, 4, 1}));
  EXPECT_EQ(writeValue(IndexStatus::permissionDegraded(7)), (Bytes{0, 0, 0, 4, 0, 0, 0, 7}));
  EXPECT_EQ(writeValue(IndexStatus::rebuilding()), (Bytes{0, 0, 0, 3}));
  EXPECT_EQ(writeValue(FfiEngineError({"no"})), (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 'n', 'o'}));
  EXPECT_EQ(writeValue(EngineConfig("/d", "en")), (Bytes{0, 0, 0, 2, '/', 'd', 0, 0, 0, 2, 'e', 'n'}));
  EXPECT_EQ(writeValue(RefusedRoot("/p", "relative")), cat({str("/p"), str("relative")}));
  EXPECT_EQ(writeValue(QueryRequest(0x0102030405060708ULL, "q", SearchScope::path, 20, true)),
            (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1, 'q', 0, 0, 0, 3, 0, 0, 0, 20, 1}));
}

Bytes searchHitGolden(bool withScore) {
  Bytes score = {0};
  if (withScore) {
    score = {1};
    for (double d : {1.0, 0.5, -0.0, 2.0, 0.25, 0.0, 3.75}) {
      const auto bits = std::bit_cast<std::uint64_t>(d);
      for (int i = 7; i >= 0; --i) score.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
  }
  return cat({str("file:00000000000000ff"), be32(2), str("notes.txt"), str("~/docs"),
              be32(1), be32(0), be32(5),     // title highlights: one range (0, 5)
              be32(0),                       // no subtitle highlights
              be32(2), str("/home/u/docs/notes.txt"), str("txt"),  // FilePath icon
              str("/home/u/docs/notes.txt"), Bytes{0}, Bytes{1},
              str(""),  // no original path: the path is valid UTF-8
              score});
}

SearchHit searchHitValue(bool withScore) {
  std::optional<ScoreBreakdown> score;
  if (withScore) score = ScoreBreakdown(1.0, 0.5, -0.0, 2.0, 0.25, 0.0, 3.75);
  return SearchHit("file:00000000000000ff", HitKind::file, "notes.txt", "~/docs", {MatchRange(0, 5)}, {},
                   IconKey::filePath("/home/u/docs/notes.txt", "txt"), "/home/u/docs/notes.txt", false, true, "",
                   score);
}

TEST(ByteFormGolden, SearchHitBothWays) {
  for (bool withScore : {false, true}) {
    SCOPED_TRACE(withScore);
    EXPECT_EQ(writeValue(searchHitValue(withScore)), searchHitGolden(withScore));
    const Bytes golden = searchHitGolden(withScore);
    EXPECT_EQ(readWhole<SearchHit>(golden.data(), golden.size()), searchHitValue(withScore));
  }
}

// What start set aside, then what of the older version's folder did not come
// over: the two last fields follow the rest; the ignore file's two last.
TEST(ByteFormGolden, StartupRecoveryBothWays) {
  const StartupRecovery value(true, "/c", false, "", {RecoveredRows("t", 2)}, 3, "/o", {"a: b"}, "d", "",
                              {UnsavedAtClose("c", 3, "x")}, "folder", "/i");
  const Bytes golden = cat({Bytes{1}, str("/c"), Bytes{0}, str(""), be32(1), str("t"), Bytes{0, 0, 0, 0, 0, 0, 0, 2},
                            Bytes{0, 0, 0, 0, 0, 0, 0, 3}, str("/o"), be32(1), str("a: b"), str("d"), str(""), be32(1),
                            str("c"), Bytes{0, 0, 0, 0, 0, 0, 0, 3}, str("x"), str("folder"), str("/i")});
  EXPECT_EQ(writeValue(value), golden);
  EXPECT_EQ(readWhole<StartupRecovery>(golden.data(), golden.size()), value);
}

TEST(ByteFormGolden, BooleanBytesReadLeniently) {
  const Bytes two = {2};
  EXPECT_TRUE(readWhole<bool>(two.data(), two.size()));
  EXPECT_EQ(writeValue(true), Bytes{1});
  EXPECT_EQ(writeValue(false), Bytes{0});
}

// ---- round trips through core buffers ----------------------------------------------

// Lowers a random value into a core buffer and lifts it back: the bytes must
// come back identical (so NaN payloads and -0.0 survive bit for bit), and the
// value equal wherever equality is reflexive.
template <class T>
void roundTrip(Rng& rng, int iterations = 60) {
  for (int i = 0; i < iterations; ++i) {
    const T value = randomValue<T>(rng);
    const Bytes bytes = writeValue(value);
    const T back = lift<T>(lower(value));
    ASSERT_EQ(writeValue(back), bytes);
    if (value == value) {
      EXPECT_TRUE(back == value);
    }
  }
}

TEST(ByteFormRoundTrip, EveryInterfaceTypeThroughCoreBuffers) {
  Rng rng(20240521);
  const long before = liveBuffers();
#define TS_RT(N) roundTrip<N>(rng);
  KV_RECORDS(TS_RT)
  KV_UNIONS(TS_RT)
  KV_PLAIN_ENUMS(TS_RT)
#undef TS_RT
  roundTrip<FfiEngineError>(rng);
  roundTrip<std::vector<SearchHit>>(rng);
  roundTrip<std::vector<std::string>>(rng);
  EXPECT_EQ(liveBuffers(), before);
  EXPECT_EQ(invalidFrees(), 0);
}

TEST(ByteFormRoundTrip, SpecialDoublesBitExact) {
  const double specials[] = {-0.0, 0.0, std::numeric_limits<double>::quiet_NaN(),
                             std::bit_cast<double>(0x7ff0000000000001ULL),  // signalling NaN
                             std::bit_cast<double>(0xfff8dead00000000ULL),  // negative NaN with payload
                             std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::infinity()};
  for (double d : specials) {
    const CurrencyRateRecord rate("XAU", d, -1);
    const CurrencyRateRecord back = lift<CurrencyRateRecord>(lower(rate));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back.ratePerUsd), std::bit_cast<std::uint64_t>(d));
  }
}

TEST(TopLevelStrings, RawBytesWithoutCount) {
  const long before = liveBuffers();
  const FfiBuffer empty = lowerString("");
  EXPECT_EQ(empty.len, 0u);
  EXPECT_NE(empty.data, nullptr);  // still a real core buffer
  EXPECT_EQ(liftString(empty), "");

  const FfiBuffer text = lowerString("中文 abc");
  EXPECT_EQ(bytesOf(text), Bytes(std::begin("中文 abc"), std::end("中文 abc") - 1));
  EXPECT_EQ(liftString(text), "中文 abc");

  // A null data pointer lifts as the empty string; the buffer still goes back.
  int freesBefore;
  {
    auto lk = stub::lock();
    freesBefore = stub::state().freeCalls;
  }
  EXPECT_EQ(liftString(FfiBuffer{0, 0, nullptr}), "");
  {
    auto lk = stub::lock();
    EXPECT_EQ(stub::state().freeCalls, freesBefore + 1);
  }
  EXPECT_EQ(liveBuffers(), before);
  EXPECT_EQ(invalidFrees(), 0);
}

// ---- malformed buffers -------------------------------------------------------------

TEST(MalformedBuffers, FailWithTheirErrorAndStillFreeTheBuffer) {
  Rng rng(5);
  const Bytes prefsBytes = writeValue(randomValue<UserPreferences>(rng));
  const Bytes batchBytes = writeValue(SearchResultBatch(9, SearchScope::file, {searchHitValue(true)}, 1, 10, true));
  const Bytes hitBytes = searchHitGolden(false);
  Bytes hitTag2 = searchHitGolden(false);
  hitTag2.back() = 2;
  Bytes hitKind0 = hitBytes;
  hitKind0[str("file:00000000000000ff").size() + 3] = 0;
  const Bytes ranges3Bad = cat({be32(3), be32(1), be32(1), be32(2), be32(2), be32(3)});  // third ends early

  using Kind = BindingError::Kind;
  struct Row {
    const char* what;
    std::function<void(FfiBuffer)> lift;
    Bytes bytes;
    Kind expected;
  };
  auto as = [](auto tag) {
    using T = decltype(tag);
    return std::function<void(FfiBuffer)>([](FfiBuffer b) { (void)tessarin::lift<T>(b); });
  };
  const Row rows[] = {
      {"trailing byte after a UserPreferences", as(randomValue<UserPreferences>(rng)), cat({prefsBytes, Bytes{0}}), Kind::incompleteData},
      {"trailing byte after a batch", as(randomValue<SearchResultBatch>(rng)), cat({batchBytes, Bytes{7}}),
       Kind::incompleteData},
      {"string count past the end", as(std::string()), cat({be32(10), Bytes{'a', 'b'}}), Kind::bufferOverflow},
      {"string cut inside a hit", as(searchHitValue(false)), Bytes(hitBytes.begin(), hitBytes.begin() + 12),
       Kind::bufferOverflow},
      {"negative string count", as(std::string()), be32(0xffffffff), Kind::bufferOverflow},
      {"negative sequence count", as(std::vector<MatchRange>{}), be32(0x80000000), Kind::bufferOverflow},
      {"huge sequence count", as(std::vector<SearchHit>{}), cat({be32(0x7fffffff), Bytes{0, 0, 0, 0}}),
       Kind::bufferOverflow},
      {"sequence failing on its third element", as(std::vector<MatchRange>{}), ranges3Bad, Kind::bufferOverflow},
      {"short u32", as(MatchRange(0, 0)), Bytes{0, 0, 0, 1, 0, 0}, Kind::bufferOverflow},
      {"empty buffer for a record", as(ExpandedSnippet("", 0)), Bytes{}, Kind::bufferOverflow},
      {"debug score tag 2", as(searchHitValue(false)), hitTag2, Kind::unexpectedOptionalTag},
      {"HitKind index 0", as(searchHitValue(false)), hitKind0, Kind::unexpectedEnumCase},
      {"HitKind index 17", as(HitKind::app), be32(17), Kind::unexpectedEnumCase},
      {"SearchScope index 0", as(SearchScope::file), be32(0), Kind::unexpectedEnumCase},
      {"SearchScope index 11", as(SearchScope::file), be32(11), Kind::unexpectedEnumCase},
      {"SearchScope index -1", as(SearchScope::file), be32(0xffffffff), Kind::unexpectedEnumCase},
      {"IconKey index 5", as(IconKey::sfSymbol("x")), cat({be32(5), str("x")}), Kind::unexpectedEnumCase},
      {"IndexStatus index 6", as(IndexStatus::scanning()), be32(6), Kind::unexpectedEnumCase},
      {"IndexStatus index 0", as(IndexStatus::scanning()), be32(0), Kind::unexpectedEnumCase},
      {"FfiEngineError index 2", as(FfiEngineError({""})), cat({be32(2), str("x")}), Kind::unexpectedEnumCase},
  };
  const long before = liveBuffers();
  for (const Row& r : rows) {
    const FfiBuffer buffer = coreBuffer(r.bytes);
    EXPECT_EQ(bindingErrorOf([&] { r.lift(buffer); }), r.expected) << r.what;
    EXPECT_EQ(liveBuffers(), before) << r.what << ": the buffer was not given back";
  }
  EXPECT_EQ(invalidFrees(), 0);
}

// A sequence count whose elements cannot fit in the bytes left fails before a
// single element is read; one that fits exactly still reads.
TEST(MalformedBuffers, SequenceCountsCheckedAgainstTheSmallestElement) {
  struct Row {
    const char* what;
    std::function<std::size_t(ByteReader&)> read;  // the elements read
    std::size_t smallest;                          // bytes, counted by hand
    bool zerosRead;                                // zero bytes read as smallest elements
  };
  auto seq = [](auto tag) {
    using T = decltype(tag);
    return std::function<std::size_t(ByteReader&)>(
        [](ByteReader& r) { return Converter<std::vector<T>>::read(r).size(); });
  };
  Rng rng(12);
  const Row rows[] = {
      {"strings", seq(std::string()), 4, true},
      {"match ranges", seq(MatchRange(0, 0)), 8, true},
      {"search hits", seq(searchHitValue(false)), 4 + 4 + 4 + 4 + 4 + 4 + 8 + 4 + 1 + 1 + 1, false},
      {"action items", seq(randomValue<ActionItem>(rng)), 6 * 4 + 2, true},
      {"applications", seq(randomValue<AppRecord>(rng)), 4 * 4 + 1, true},
      {"commands", seq(randomValue<CommandRecord>(rng)), 4 * 4 + 4 + 2 * 4 + 1, false},
      {"windows", seq(randomValue<WindowRecord>(rng)), 4 + 4 + 4 * 4 + 3 + 4, true},
      {"editor projects", seq(randomValue<WorkspaceRecord>(rng)), 6 * 4 + 8, true},
      {"browser entries", seq(randomValue<BrowserEntryRecord>(rng)), 4 * 4 + 1, true},
      {"currency rates", seq(randomValue<CurrencyRateRecord>(rng)), 4 + 8 + 8, true},
      {"snippets", seq(randomValue<SnippetRecord>(rng)), 4 * 4 + 8, true},
      {"web shortcuts", seq(randomValue<WebBangRecord>(rng)), 3 * 4, true},
      {"aliases", seq(randomValue<UserAliasRecord>(rng)), 2 * 4, true},
      {"hot keys", seq(randomValue<HotkeyBindingRecord>(rng)), 4 + 4 + 4 + 1, true},
      {"layout slots", seq(randomValue<WindowLayoutSlotRecord>(rng)), 4 + 4 + 4 * 8 + 4, true},
      {"layouts", seq(randomValue<WindowLayoutPresetRecord>(rng)), 3 * 4, true},
  };
  const Bytes body(64, 0);
  for (const Row& row : rows) {
    for (std::uint32_t count : {0x7fffffffu, static_cast<std::uint32_t>(body.size() / row.smallest + 1)}) {
      const Bytes bytes = cat({be32(count), body});
      ByteReader r(bytes.data(), bytes.size());
      EXPECT_EQ(bindingErrorOf([&] { row.read(r); }), BindingError::Kind::bufferOverflow) << row.what << ", " << count;
      EXPECT_EQ(r.offset(), 0u) << row.what << ", " << count << ": elements were read";
    }
    if (row.zerosRead) {
      const std::size_t fits = body.size() / row.smallest;
      const Bytes bytes = cat({be32(static_cast<std::uint32_t>(fits)), Bytes(fits * row.smallest, 0)});
      ByteReader r(bytes.data(), bytes.size());
      EXPECT_EQ(row.read(r), fits) << row.what;
      EXPECT_EQ(r.remaining(), 0u) << row.what;
    }
  }
}

TEST(MalformedBuffers, ReaderDoesNotMoveOnAFailedRead) {
  const Bytes bytes = {0, 0, 1};
  ByteReader r(bytes.data(), bytes.size());
  EXPECT_THROW(r.readInt32(), BindingError);
  EXPECT_EQ(r.offset(), 0u);
  EXPECT_EQ(r.readByte(), 0);
  EXPECT_THROW(r.readInt64(), BindingError);
  EXPECT_EQ(r.offset(), 1u);
}

TEST(EngineHandleInBuffer, NullHandleIsRejected) {
  const Bytes zero(8, 0);
  EXPECT_EQ(bindingErrorOf([&] { (void)readWhole<SearchEngine>(zero.data(), zero.size()); }),
            BindingError::Kind::unexpectedNullPointer);
}

}  // namespace
}  // namespace tessarin
