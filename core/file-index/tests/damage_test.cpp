// An index file cut short by someone else while it is mapped: searches and
// reads go on without ending the process, and the index is rebuilt.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "kv/file_index/mmap_index.h"
#include "kv/file_index/search.h"
#include "search_fixture.h"

namespace kv::file_index {
namespace {

using test::TreeEntry;

std::vector<TreeEntry> some_tree(int files_per_folder = 100) {
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  for (int d = 0; d < 30; ++d) {
    t.push_back({"/r/folder" + std::to_string(d), true, 0});
    for (int f = 0; f < files_per_folder; ++f)
      t.push_back({"/r/folder" + std::to_string(d) + "/file_" + std::to_string(f) + ".txt", false, 0});
  }
  return t;
}

class MappedIndexDamage : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MappedIndexDamage, SearchOfAFileCutShortNeverEndsTheProcess) {
  EXPECT_EXIT(
      {
        test::IndexFixture fx(test::build_tree(some_tree()));
        std::atomic<int> damaged{0};
        fx.base()->set_damage_handler([&] { ++damaged; });
        fx.add_overlay("/r/folder1/file_new.txt", false, 0);
        test::Searcher s(2);
        const bool before = s.run(fx.snapshot(), "file").total_matched == 3001;
        ASSERT_EQ(::truncate(fx.path().c_str(), 600), 0);
        const FileSearchResult r = s.run(fx.snapshot(), "file");
        const bool overlay_only = r.total_matched == 1 && r.hits.size() == 1;
        s.run(fx.snapshot(), "file");
        std::exit(before && overlay_only && damaged == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(MappedIndexDamage, AReadPastTheCutSeesZerosAndIsMarked) {
  EXPECT_EXIT(
      {
        // Over 4 MiB, so that where the page cache keeps large pages the
        // mapping holds one, and the cut takes it away under the reads.
        test::IndexFixture fx(test::build_tree(some_tree(4000)));
        const MmapIndex::Ptr ix = fx.base()->get_or_load().value();
        ASSERT_EQ(::truncate(fx.path().c_str(), 600), 0);
        std::size_t paths = 0;
        for (std::uint32_t i = 0; i < ix->entry_count(); ++i) paths += reconstruct_path(*ix, i).size();  // reads past the cut
        const bool marked = ix->read_faulted() && fx.base()->mapping_faulted() && !fx.base()->file_intact();
        std::exit(marked && paths < 100 * ix->entry_count() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(MappedIndexGuard, FaultsOutsideAGuardedMappingStillEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        test::IndexFixture fx(test::build_tree(some_tree()));  // installs the handler
        ::raise(SIGBUS);
      },
      // Ended by the signal, or by a sanitizer's handler that was there first.
      [](int status) { return WIFSIGNALED(status); }, "");
}

}  // namespace
}  // namespace kv::file_index
