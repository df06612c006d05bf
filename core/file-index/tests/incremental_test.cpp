// Folding changed paths into the overlay over a base built from a real tree.
#include <gtest/gtest.h>

#include <algorithm>

#include "index_test_util.h"
#include "kv/file_index/incremental.h"
#include "kv/file_index/manager.h"

namespace kv::file_index {
namespace {

using test::TempDir;

class IncrementalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dir(root + "/docs/sub");
    test::make_dir(home);
    test::write_file(root + "/docs/a.txt", "a");
    test::write_file(root + "/docs/b.txt", "b");
    test::write_file(root + "/docs/sub/c.txt", "c");
    test::write_file(root + "/keep.txt", "k");
  }

  void index() { base = test::build_base({root}, rules, dir / "index.bin", home); }

  BatchOutcome apply(const std::vector<std::string>& paths, bool fda = true) {
    return apply_incremental_batch(paths, base.get(), overlay, rules, fda, home);
  }

  std::set<std::string> visible() { return test::visible_paths(base.get(), overlay); }

  const OverlayEntry* entry(const std::string& path) const {
    auto it = std::find_if(overlay.entries.begin(), overlay.entries.end(),
                           [&](const OverlayEntry& e) { return e.path == path; });
    return it == overlay.entries.end() ? nullptr : &*it;
  }

  TempDir dir;
  std::string root = dir / "tree";
  std::string home = dir / "home";
  IgnoreRules rules = IgnoreRules::load(std::nullopt, home);
  std::shared_ptr<LazyMmapBase> base;
  IndexOverlay overlay;
};

TEST(ChangedPaths, FolderRulesForFoldersFileRulesForFiles) {
  const IgnoreRules rules = IgnoreRules::load(std::nullopt, "/home/me");
  using K = ChangedKind;
  struct Case {
    const char* path;
    K kind;
    bool kept;
  };
  const Case cases[] = {
      {"/home/me/.profile", K::File, true},  // hidden files in the home folder are indexed
      {"/home/me/.profile", K::Folder, false},
      {"/home/me/.cache", K::Folder, false},
      {"/home/me/.config", K::Folder, true},
      {"/home/me/Library/notes.txt", K::File, true},
      {"/home/me/Library/Caches", K::Folder, true},  // a user's own folder on Linux
      {"/home/me/Music/Pods/episode.mp3", K::File, true},
      {"/r/.git", K::File, true},  // a worktree's .git file
      {"/r/.git", K::Folder, false},
      {"/r/.git", K::Gone, true},
      {"/r/.DS_Store", K::File, false},
      {"/r/.DS_Store", K::Folder, true},
      {"/r/.DS_Store", K::Gone, true},
      {"/r/.Trashes", K::Gone, false},  // neither a file nor a folder of that name is indexed
      {"/r/node_modules/x.js", K::File, false},
      {"/r/node_modules/x.js", K::Gone, false},
      {"/r/App.app/Contents", K::Folder, true},
      {"/r/target/debug/deps/x.rlib", K::File, false},
      {"/r/plain.txt", K::Gone, true},
  };
  for (const Case& c : cases) EXPECT_EQ(keep_changed_path(rules, c.path, c.kind), c.kept) << c.path << " " << int(c.kind);
}

// The rules apply below the root that holds a path, as in the full scan: a
// root in a hidden folder of the home folder, or in one a rule names, has
// its changes kept, and the rules still leave out what lies below it.
TEST(ChangedPaths, RulesApplyBelowTheRoot) {
  IgnoreRules rules = IgnoreRules::from_text("data\n", "/home/me");
  rules.set_roots({"/home/me/.notes/", "/home/me/data/Projects", "/srv/node_modules/pkg"});
  using K = ChangedKind;
  struct Case {
    const char* path;
    K kind;
    bool kept;
  };
  const Case cases[] = {
      {"/home/me/.notes", K::Folder, true},
      {"/home/me/.notes/a.txt", K::File, true},
      {"/home/me/.notes/sub", K::Folder, true},
      {"/home/me/.notes/sub/.git", K::Folder, false},
      {"/home/me/.notes/node_modules/x.js", K::File, false},
      {"/home/me/data/Projects/a.txt", K::File, true},
      {"/home/me/data/Projects/x/data/a.txt", K::File, false},
      {"/srv/node_modules/pkg/index.js", K::File, true},
      {"/home/me/.other/a.txt", K::File, false},  // in no root: every folder above counts
      {"/home/me/data/a.txt", K::File, false},
  };
  for (const Case& c : cases) EXPECT_EQ(keep_changed_path(rules, c.path, c.kind), c.kept) << c.path << " " << int(c.kind);
}

// The rules the indexer is given know its roots, and learn new ones.
TEST(ChangedPaths, TheIndexersRulesKnowTheRoots) {
  TempDir dir;
  const std::string docs = dir / "venv/docs", modules = dir / "node_modules";
  FileIndexManager manager(dir / "data", {docs});
  EXPECT_TRUE(keep_changed_path(*manager.ignore_rules(), docs + "/a.txt", ChangedKind::File));
  manager.update_config({modules}, std::nullopt);
  EXPECT_TRUE(keep_changed_path(*manager.ignore_rules(), modules + "/a.txt", ChangedKind::File));
  EXPECT_FALSE(keep_changed_path(*manager.ignore_rules(), docs + "/a.txt", ChangedKind::File));
}

TEST_F(IncrementalTest, ChangesBelowARootInALeftOutFolderAreKeptAsTheScanKeepsThem) {
  const std::string notes = home + "/.notes";
  test::write_file(notes + "/a.txt", "a");
  rules.set_roots({notes});
  base = test::build_base({notes}, rules, dir / "index.bin", home);
  test::write_file(notes + "/new.txt", "n");
  test::write_file(notes + "/sub/c.txt", "c");
  test::write_file(notes + "/sub/node_modules/m.txt", "m");
  const std::vector<std::string> changed = {notes + "/new.txt", notes + "/sub", notes};
  for (const std::string& p : changed) EXPECT_TRUE(keep_changed_path(rules, p, changed_kind(p))) << p;
  apply(changed);
  const auto rebuilt = test::build_base({notes}, rules, dir / "again.bin", home);
  EXPECT_EQ(visible(), test::visible_paths(rebuilt.get(), IndexOverlay{}));
  EXPECT_TRUE(visible().contains(notes + "/new.txt"));
  EXPECT_TRUE(visible().contains(notes + "/sub/c.txt"));
}

TEST_F(IncrementalTest, OneBatchEqualsItsPathsAppliedOneByOne) {
  // Paths below one another in both orders, repeats, a trailing "/", new
  // and deleted ones: the batch keeps what each path, applied in turn, does.
  test::make_dir(root + "/new/inner");
  index();
  for (int i = 0; i < 40; ++i) test::write_file(root + "/new/f" + std::to_string(i), "x");
  test::write_file(root + "/new/inner/deep.txt", "d");
  test::write_file(root + "/docs/sub/d.txt", "d");
  std::filesystem::remove(root + "/docs/a.txt");
  std::vector<std::string> paths = {root + "/new/f3", root + "/new", root + "/new/inner/deep.txt", root + "/docs/sub/",
                                    root + "/docs/sub/d.txt", root + "/docs/a.txt", root + "/new/f3", root + "/docs",
                                    root + "/keep.txt", root + "/new/inner"};
  for (int i = 0; i < 40; i += 3) paths.push_back(root + "/new/f" + std::to_string(i));

  IndexOverlay together, one_by_one;
  apply_incremental_batch(paths, base.get(), together, rules, true, home);
  for (const std::string& p : paths) apply_incremental_batch({p}, base.get(), one_by_one, rules, true, home);
  ASSERT_EQ(together.entries.size(), one_by_one.entries.size());
  for (std::size_t i = 0; i < together.entries.size(); ++i) EXPECT_EQ(together.entries[i], one_by_one.entries[i]) << i;
  EXPECT_EQ(together.removed, one_by_one.removed);
}

TEST_F(IncrementalTest, DeletedFileLeavesTheViewAndAddsNothing) {
  index();
  std::filesystem::remove(root + "/docs/a.txt");
  apply({root + "/docs/a.txt"});
  EXPECT_FALSE(visible().contains(root + "/docs/a.txt"));
  EXPECT_TRUE(visible().contains(root + "/docs/b.txt"));
  EXPECT_TRUE(overlay.entries.empty());
  EXPECT_EQ(overlay.removed_count(), 1u);
}

TEST_F(IncrementalTest, CreatedAndChangedFilesShowWhatIsOnDiskNow) {
  index();
  test::write_file(root + "/docs/new.txt", "n");
  test::set_mtime(root + "/keep.txt", 1234);
  apply({root + "/docs/new.txt", root + "/keep.txt"});

  EXPECT_TRUE(visible().contains(root + "/docs/new.txt"));
  const OverlayEntry* kept = entry(root + "/keep.txt");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->mtime, 1234u);
  EXPECT_EQ(kept->name, "keep.txt");
  EXPECT_EQ(kept->ext, "txt");
  EXPECT_EQ(overlay.removed_count(), 1u);  // the stored keep.txt; new.txt was never stored
}

TEST_F(IncrementalTest, RenamedFolderSwapsItsWholeSubtree) {
  index();
  std::filesystem::rename(root + "/docs", root + "/papers");
  apply({root + "/docs", root + "/papers"});

  const std::set<std::string> v = visible();
  for (const char* gone : {"/docs", "/docs/a.txt", "/docs/sub", "/docs/sub/c.txt"})
    EXPECT_FALSE(v.contains(root + gone)) << gone;
  for (const char* now : {"/papers", "/papers/a.txt", "/papers/b.txt", "/papers/sub", "/papers/sub/c.txt"})
    EXPECT_TRUE(v.contains(root + now)) << now;
  EXPECT_EQ(overlay.removed_count(), 5u);  // docs and its four entries, as one range
  EXPECT_EQ(overlay.entries.size(), 5u);
}

TEST_F(IncrementalTest, PathWithAndWithoutTrailingSlashEndsWithOneSet) {
  index();
  apply({root + "/docs/", root + "/docs"});
  EXPECT_EQ(overlay.entries.size(), 5u);
  apply({root + "/docs"});
  EXPECT_EQ(overlay.entries.size(), 5u);
  EXPECT_EQ(overlay.removed_count(), 5u);
}

TEST_F(IncrementalTest, UnreadableBaseStillUpdatesTheOverlay) {
  test::write_file(root + "/docs/new.txt", "n");
  apply_incremental_batch({root + "/docs/new.txt"}, nullptr, overlay, rules, true, home);
  ASSERT_EQ(overlay.entries.size(), 1u);
  std::filesystem::remove(root + "/docs/new.txt");
  apply_incremental_batch({root + "/docs/new.txt"}, nullptr, overlay, rules, true, home);
  EXPECT_TRUE(overlay.entries.empty());
}

TEST_F(IncrementalTest, BuildOutputFlagComesFromTheChangedItemsOwnName) {
  test::make_dir(root + "/build");
  index();
  test::write_file(root + "/build/out.o", "o");
  test::make_dir(root + "/dist/js");
  test::write_file(root + "/dist/js/app.js", "x");
  apply({root + "/build/out.o", root + "/dist"});

  ASSERT_NE(entry(root + "/build/out.o"), nullptr);
  EXPECT_EQ(entry(root + "/build/out.o")->flags & kFlagBuild, 0);  // a changed file never has it
  for (const char* p : {"/dist", "/dist/js", "/dist/js/app.js"}) {
    ASSERT_NE(entry(root + p), nullptr) << p;
    EXPECT_NE(entry(root + p)->flags & kFlagBuild, 0) << p;
  }
}

TEST_F(IncrementalTest, IgnoredAndProtectedPlacesAddNothing) {
  index();
  test::make_dir(root + "/node_modules/pkg");
  test::write_file(root + "/node_modules/pkg/index.js", "x");
  test::make_dir(home + "/Documents");
  test::write_file(home + "/Documents/secret.txt", "x");

  apply({root + "/node_modules", root + "/node_modules/pkg/index.js", home + "/Documents"}, /*fda=*/false);
  EXPECT_TRUE(overlay.entries.empty());

  apply({home + "/Documents"}, /*fda=*/true);
  EXPECT_NE(entry(home + "/Documents/secret.txt"), nullptr);
}

// Folders that macOS keeps as packages or system areas are a user's own on
// Linux: they come in with everything inside, whichever path reports them.
TEST_F(IncrementalTest, FoldersNamedAsMacPackagesComeInWithTheirContents) {
  index();
  const std::vector<std::string> files = {root + "/Tool.app/Contents/Info.plist", root + "/Pods/episode.mp3",
                                          root + "/Carthage/notes.md", home + "/Library/Books/novel.epub"};
  for (const std::string& f : files) test::write_file(f, "x");
  apply({root + "/Tool.app/Contents/Info.plist", root + "/Tool.app", root + "/Pods", root + "/Carthage/notes.md",
         home + "/Library"});
  const std::set<std::string> seen = visible();
  for (const std::string& f : files) EXPECT_TRUE(seen.contains(f)) << f;
  for (const OverlayEntry& e : overlay.entries) {
    EXPECT_EQ(e.flags & kFlagPackage, 0) << e.path;
  }
  EXPECT_EQ(entry(root + "/Tool.app")->ext, "");
}

TEST_F(IncrementalTest, RescanStopsAtTheOverlayCap) {
  index();
  test::make_dir(root + "/big");
  for (int i = 0; i < 10600; ++i) test::write_file(root + "/big/f" + std::to_string(i), "");
  const BatchOutcome out = apply({root + "/big"});
  EXPECT_TRUE(out.cap_reached);
  EXPECT_EQ(overlay.entries.size(), kRescanOverlayCap + 1);

  IndexOverlay small;
  test::make_dir(root + "/small");
  for (int i = 0; i < 50; ++i) test::write_file(root + "/small/f" + std::to_string(i), "");
  EXPECT_FALSE(apply_incremental_batch({root + "/small"}, base.get(), small, rules, true, home).cap_reached);
  EXPECT_EQ(small.entries.size(), 51u);
}

// Bases whose hashes were taken lower-cased match an event whatever its case.
TEST(IncrementalCaseTest, LowerCasedBaseMatchesEventsIgnoringCase) {
  for (const bool lowercase : {true, false}) {
    TempDir dir;
    IndexBuilder b(lowercase);
    auto r = b.push_entry("/x", "/x", kNoParent, true, false, false, false, 0);
    b.push_entry("foo.txt", "/x/foo.txt", 0, false, false, false, false, 0);
    b.set_subtree_end(*r.dir_position, 2);
    ASSERT_TRUE(write_index_file(dir / "i.bin", b.finish({}, 0, 0)));
    auto opened = MmapIndex::open_and_verify_header(dir / "i.bin");
    ASSERT_TRUE(opened);
    auto base = LazyMmapBase::from_opened(dir / "i.bin", opened.value());
    IndexOverlay overlay;
    const IgnoreRules rules = IgnoreRules::load(std::nullopt, "");
    apply_incremental_batch({"/x/Foo.txt"}, base.get(), overlay, rules, true, "");
    EXPECT_EQ(overlay.removed.contains(1), lowercase) << "lowercase=" << lowercase;
  }
}

TEST(OverlayEntryTest, DerivedValuesMatchTheIndexRules) {
  struct Case {
    const char* name;
    bool is_dir, is_package;
    const char* ext;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {"Report.PDF", false, false, "pdf", 0},
      {".bashrc", false, false, "", kFlagHidden},
      {"archive.tar.GZ", false, false, "gz", 0},
      {"name.abcdefghijklmnopq", false, false, "", 0},  // 17 bytes: no extension
      {"photos.d", true, false, "", kFlagDir},          // plain folders have none
      {"Tool.app", true, true, "app", kFlagDir | kFlagPackage},
      {"报告.txt", false, false, "txt", kFlagPinyin},
  };
  for (const Case& c : cases) {
    const std::string path = std::string("/r/") + c.name;
    const OverlayEntry e = make_overlay_entry(path, c.name, c.is_dir, c.is_package, false, false, 5, false);
    EXPECT_EQ(e.ext, c.ext) << c.name;
    EXPECT_EQ(e.flags, c.flags) << c.name;
    EXPECT_EQ(e.path_hash, name_hash(path, false)) << c.name;
    EXPECT_EQ(e.pinyin.has_value(), (c.flags & kFlagPinyin) != 0) << c.name;
  }
  const OverlayEntry upper = make_overlay_entry("/R/Ä.txt", "Ä.txt", false, false, true, false, -7, true);
  EXPECT_EQ(upper.path_lower, "/r/ä.txt");
  EXPECT_EQ(upper.path_hash, name_hash("/r/ä.txt", false));
  EXPECT_EQ(upper.mtime, 0u);
  EXPECT_NE(upper.flags & kFlagDataless, 0);
}

TEST(CheckpointMatchTest, StoredVolumesDecide) {
  TempDir dir;
  const auto uuid = volume_uuid_for(dir.path());
  IndexHeader h{};
  EXPECT_TRUE(checkpoints_match_current_volumes({}, h));
  EXPECT_TRUE(checkpoints_match_current_volumes({dir / "missing"}, h));  // not examinable: not tested
  if (uuid == std::array<std::uint8_t, 16>{}) GTEST_SKIP() << "this file system has no volume id";

  EXPECT_FALSE(checkpoints_match_current_volumes({dir.path()}, h));  // no checkpoints at all
  h.checkpoint_count = 2;
  h.checkpoints[1].volume_uuid = uuid;
  EXPECT_TRUE(checkpoints_match_current_volumes({dir.path()}, h));
  h.checkpoint_count = 1;  // only the first slot counts now
  EXPECT_FALSE(checkpoints_match_current_volumes({dir.path()}, h));
}

}  // namespace
}  // namespace kv::file_index
