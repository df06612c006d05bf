#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include "kv/file_index/format.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/search_aids.h"
#include "sample_index.h"
#include "test_util.h"

namespace kv::file_index {
namespace {

using test::TempDir;

TEST(ReconstructPath, KeepsTheEntryAndIts127NearestAncestors) {
  TempDir dir;
  IndexBuilder b(false);
  std::string path = "/r";
  auto prev = b.push_entry("/r", path, kNoParent, true, false, false, false, 0);
  std::vector<std::size_t> positions{*prev.dir_position};
  for (int i = 1; i < 130; ++i) {
    const std::string name = "d" + std::to_string(i);
    path += "/" + name;
    prev = b.push_entry(name, path, prev.index, true, false, false, false, 0);
    positions.push_back(*prev.dir_position);
  }
  for (std::size_t p : positions) b.set_subtree_end(p, b.size());
  ASSERT_TRUE(write_index_file(dir / "ix.bin", b.finish({}, 0, 0)).ok());
  auto ix = MmapIndex::open_and_verify_header(dir / "ix.bin");
  ASSERT_TRUE(ix.ok());

  std::string expected;
  for (int i = 2; i < 130; ++i) expected += (i == 2 ? "d" : "/d") + std::to_string(i);
  EXPECT_EQ(reconstruct_path(**ix, 129), expected);  // 128 names, the root and d1 dropped
  EXPECT_EQ(reconstruct_path(**ix, 127), path.substr(0, path.rfind("/d128")));
  EXPECT_EQ(reconstruct_path(**ix, 130), "");
  EXPECT_EQ(reconstruct_path(**ix, kNoEntry), "");
  EXPECT_EQ(dir_subtree_end(**ix, 129), 130u);
}

TEST(ReconstructPath, JoinsWithoutDoublingSlashes) {
  TempDir dir;
  IndexBuilder b(false);
  b.push_entry("/", "/", kNoParent, true, false, false, false, 0);
  b.push_entry("etc", "/etc", 0, false, false, false, false, 0);
  b.push_entry("", "", kNoParent, true, false, false, false, 0);
  b.push_entry("x", "/x", 2, false, false, false, false, 0);
  IndexData d = b.finish({}, 0, 0);
  d.dir_ends = {2, 4};
  ASSERT_TRUE(write_index_file(dir / "ix.bin", d).ok());
  auto ix = MmapIndex::open_and_verify_header(dir / "ix.bin");
  ASSERT_TRUE(ix.ok());
  EXPECT_EQ(reconstruct_path(**ix, 1), "/etc");
  EXPECT_EQ(reconstruct_path(**ix, 3), "/x");  // an empty first name still gets the "/"
}

// ---------------------------------------------------------------------------

class HashSection : public ::testing::Test {
 protected:
  void write_records(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& recs, std::size_t pad = 0) {
    std::string bytes(pad, 'x');
    for (auto [h, e] : recs) {
      char r[16] = {};
      std::memcpy(r, &h, 8);
      std::memcpy(r + 8, &e, 4);
      bytes.append(r, 16);
    }
    test::write_file(path, bytes);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
  }
  TempDir dir;
  std::string path = dir / "h.bin";
  int fd = -1;
};

TEST_F(HashSection, FindsEveryRecordWithTheHash) {
  // Equal hashes on both sides of the first probe (position 4 of 9).
  write_records({{1, 10}, {2, 11}, {5, 12}, {5, 13}, {5, 14}, {5, 15}, {5, 16}, {7, 17}, {9, 18}}, 24);
  const std::pair<std::uint64_t, std::vector<std::uint32_t>> cases[] = {
      {5, {12, 13, 14, 15, 16}}, {1, {10}}, {9, {18}}, {0, {}}, {3, {}}, {10, {}}, {UINT64_MAX, {}},
  };
  for (const auto& [hash, expected] : cases) {
    auto r = pread_lookup_all(fd, 24, 9 * 16, hash);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, expected) << hash;
  }
}

TEST_F(HashSection, ShortSectionsAndReadsBehaveAsDocumented) {
  write_records({{5, 1}});
  auto tiny = pread_lookup_all(fd, 0, 15, 5);
  ASSERT_TRUE(tiny.ok());
  EXPECT_TRUE(tiny->empty());
  // A section that claims more records than the file holds ends in an error.
  auto past = pread_lookup_all(fd, 0, 16 * 64, 5);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().kind, IoError::Kind::UnexpectedEof);
}

// ---------------------------------------------------------------------------

class LazyBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_index_file(path, test::sample_index()).ok());
    auto ix = MmapIndex::open_and_verify_header(path);
    ASSERT_TRUE(ix.ok());
    base = LazyMmapBase::from_opened(path, *ix);
  }
  TempDir dir;
  std::string path = dir / "file_index.bin";
  std::shared_ptr<LazyMmapBase> base;
};

TEST_F(LazyBase, UnloadsAndMapsAgainSharingTheDictionary) {
  EXPECT_TRUE(base->is_mapped());
  auto held = base->get_or_load();
  ASSERT_TRUE(held.ok());
  base->unload();
  EXPECT_FALSE(base->is_mapped());
  // A reader that held the old mapping keeps a working view.
  EXPECT_EQ(reconstruct_path(**held, 2), "/Users/me/文档/报告.PDF");

  auto again = base->get_or_load();
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(base->is_mapped());
  EXPECT_NE(again->get(), held->get());
  EXPECT_EQ((*again)->extension_names(), (*held)->extension_names());  // not parsed again
  EXPECT_EQ(reconstruct_path(**again, 7), "/Users/me/音乐/乐.mp3");
  EXPECT_EQ(base->load_count(), 1u);
}

TEST_F(LazyBase, ConcurrentFirstUsesMapTheFileOnce) {
  for (int round = 0; round < 20; ++round) {
    base->unload();
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<const MmapIndex*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        auto r = base->get_or_load();
        seen[t] = r.ok() ? r->get() : nullptr;
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(std::set<const MmapIndex*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_NE(seen[0], nullptr);
  }
  EXPECT_EQ(base->load_count(), 20u);
}

TEST_F(LazyBase, DeletedFileFailsAndStaysUnloaded) {
  base->unload();
  ASSERT_EQ(::unlink(path.c_str()), 0);
  auto r = base->get_or_load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, IoError::Kind::Os);
  EXPECT_EQ(r.error().os_error, ENOENT);
  EXPECT_FALSE(base->is_mapped());
}

TEST_F(LazyBase, InPlaceRewriteWithTheSameLengthIsOpenedInFull) {
  auto before = base->get_or_load();
  ASSERT_TRUE(before.ok());
  base->unload();
  // Same columns, different OS hash: same length, different header.
  IndexData d = test::sample_index();
  d.os_hash_low = 0x9999;
  const std::string other = dir / "other.bin";
  ASSERT_TRUE(write_index_file(other, d).ok());
  const std::string bytes = test::read_file(other);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);

  auto after = base->get_or_load();
  ASSERT_TRUE(after.ok());
  EXPECT_EQ((*after)->header().os_hash_low, 0x9999u);
  EXPECT_NE((*after)->extension_names(), (*before)->extension_names());  // parsed afresh
}

TEST_F(LazyBase, ReplacedFileIsFollowedToItsNewContents) {
  base->unload();
  IndexData d = IndexBuilder(false).finish({}, 7, 7);
  ASSERT_TRUE(write_index_file(path, d).ok());  // rename over the old file
  auto r = base->get_or_load();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->entry_count(), 0u);
}

TEST_F(LazyBase, LooksUpEntriesByPathHash) {
  auto hits = base->lookup_hash(name_hash("/Users/me/音乐/乐.mp3", false));
  ASSERT_TRUE(hits.ok());
  EXPECT_EQ(*hits, std::vector<std::uint32_t>{7});
  auto none = base->lookup_hash(name_hash("/Users/me/nothing", false));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// ---------------------------------------------------------------------------

// Whatever reads a file of the index meets a FIFO, a folder or a link in its
// place: it fails at once, and never waits for a writer to the FIFO.
TEST(IndexFiles, EveryReaderRefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  ASSERT_TRUE(write_index_file(dir / "good.bin", test::sample_index()).ok());
  auto good = MmapIndex::open_and_verify_header(dir / "good.bin");
  ASSERT_TRUE(good.ok());
  const IndexHeader header = good.value()->header();

  struct Reader {
    const char* name;
    std::function<bool(const std::string& path)> opens;
  };
  const Reader readers[] = {
      {"index", [](const std::string& p) { return MmapIndex::open_and_verify_header(p).ok(); }},
      {"search aids", [&](const std::string& p) { return prepare_search_aids(p, header).ok(); }},
      {"pairs", [&](const std::string& p) { return PairIndex::open(p, header).ok(); }},
      {"lazy base", [](const std::string& p) { return LazyMmapBase::from_opened(p, nullptr)->get_or_load().ok(); }},
  };
  struct Thing {
    const char* name;
    void (*make)(const std::string& path, const std::string& good);
  };
  const Thing things[] = {
      {"fifo", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"folder", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
      {"link", [](const std::string& p, const std::string& g) { ASSERT_EQ(::symlink(g.c_str(), p.c_str()), 0); }},
  };
  for (const Reader& r : readers) {
    for (const Thing& t : things) {
      SCOPED_TRACE(std::string(r.name) + " on a " + t.name);
      const std::string path = dir / (std::string("odd-") + r.name + "-" + t.name);
      t.make(path, dir / "good.bin");
      auto opened = std::async(std::launch::async, [&] { return r.opens(path); });
      const bool returned = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      if (!returned) {
        // Lets a reader stuck on the FIFO go, so the test fails rather than hangs.
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
      EXPECT_TRUE(returned) << "the reader waited on the FIFO";
      EXPECT_FALSE(opened.get());
    }
  }
}

}  // namespace
}  // namespace kv::file_index
