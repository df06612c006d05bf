#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xxhash.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "kv/file_index/format.h"
#include "kv/file_index/mmap_index.h"
#include "kv/file_index/scanner.h"
#include "kv/testing/root_cases.h"
#include "test_util.h"

namespace kv::file_index {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void touch(const std::string& path, const std::string& text = "x") { test::write_file(path, text); }

void set_mtime(const std::string& path, std::int64_t secs, bool follow = true) {
  timespec ts[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, follow ? 0 : AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Runs `fn` on a thread that has given up the capabilities that let root
// read any folder. Capabilities belong to the thread, so the rest of the
// process keeps them.
template <class Fn>
void without_dac_override(Fn fn) {
  std::thread t([&] {
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &hdr, data) == 0) {
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
      ::syscall(SYS_capset, &hdr, data);
    }
    fn();
  });
  t.join();
}

std::string chain_to(int depth) {
  std::string out;
  for (int i = 1; i <= depth; ++i) out += "/c" + std::to_string(i);
  return out;
}

struct Scanned {
  std::string path;
  std::uint8_t flags;
  std::string ext;
};

// The fixture tree: every case of the scan in one place.
class ScanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tmp / "home";
    other = tmp / "other";
    const std::vector<std::string> dirs = {
        "home/docs",        "home/node_modules",  "home/App.app/Contents", "home/proj/build", "home/proj/builds",
        "home/proj/Dist",   "home/.config",       "home/.cache",           "home/Documents",  "home/netmount/inside",
        "other",            "home/Library/Caches", "home/Music/Pods",      "home/proj/DerivedData",
        "home/Documents/target/2025", "home/proj/target/debug/deps",
    };
    for (const auto& d : dirs) fs::create_directories(tmp / d);
    touch(tmp / "home/docs/a.txt");
    touch(tmp / "home/docs/Build.LOG");
    touch(tmp / "home/报告.pdf");
    touch(tmp / "home/cafe\xCC\x81.txt");  // decomposed é, stored as it is on disk
    touch(tmp / "home/bad\xFF.txt");       // not UTF-8: stored with U+FFFD
    touch(tmp / "home/.DS_Store");
    touch(tmp / "home/node_modules/x.js");
    touch(tmp / "home/App.app/Contents/Info.plist");
    touch(tmp / "home/proj/build/out.o");
    touch(tmp / "home/proj/builds/y");
    touch(tmp / "home/proj/Dist/z");
    touch(tmp / "home/.config/c");
    touch(tmp / "home/.cache/d");
    touch(tmp / "home/Documents/e");
    // Names that macOS gives to packages, system areas and Xcode or CocoaPods
    // output; on Linux they hold a user's files.
    touch(tmp / "home/Library/Caches/shelf.epub");
    touch(tmp / "home/Music/Pods/episode.mp3");
    touch(tmp / "home/proj/DerivedData/log.txt");
    touch(tmp / "home/Documents/target/2025/plan.txt");
    touch(tmp / "home/proj/target/debug/deps/x.rlib");
    touch(tmp / "home/old");
    touch(tmp / "other/f.txt");
    fs::create_directory_symlink(tmp / "home/docs", tmp / "home/link_to_docs");
    fs::create_symlink(tmp / "nowhere", tmp / "home/dangling");
    fs::create_directory_symlink(other, tmp / "otherlink");
    fs::create_directory_symlink(home, tmp / "homelink");
    std::string chain = home;
    for (int i = 1; i <= 50; ++i) {
      chain += "/c" + std::to_string(i);
      fs::create_directory(chain);
    }
    set_mtime(tmp / "home/docs/a.txt", 1000000000);
    set_mtime(tmp / "home/old", -100);
    set_mtime(tmp / "home/link_to_docs", 1234567890, false);
    set_mtime(tmp / "home/docs", 1500000000);
    mounts.add(tmp / "home/netmount");
  }

  IndexData scan(bool has_fda) {
    const IgnoreRules rules = IgnoreRules::load(std::nullopt, home);
    // Nested, linked, duplicate and missing roots.
    const std::vector<std::string> roots = {home,        tmp / "home/proj", tmp / "otherlink",
                                            home + "/", tmp / "homelink",  tmp / "missing"};
    ScanOptions opts;
    opts.foreign_mounts = &mounts;
    return build_full_index(roots, rules, has_fda, home, opts);
  }

  // Writes and maps the scan, then checks every structural promise of the
  // entry order and returns the entries.
  std::vector<Scanned> write_and_check(const IndexData& data) {
    const std::string path = tmp / "out/file_index.bin";
    auto written = write_index_file(path, data);
    EXPECT_TRUE(written.ok());
    auto opened = MmapIndex::open_and_verify_full(path);
    EXPECT_TRUE(opened.ok());
    if (!opened.ok()) return {};
    ix = *opened;
    const std::uint32_t n = ix->entry_count();
    std::vector<Scanned> out;
    std::map<std::string, std::uint32_t> index_of;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string p = reconstruct_path(*ix, i);
      out.push_back({p, ix->flags(i), std::string(ix->extension(i))});
      index_of[p] = i;
    }
    auto base = LazyMmapBase::from_opened(path, ix);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string& p = out[i].path;
      SCOPED_TRACE(p);
      // Parents: the entry one path component up, or none for a root.
      const std::uint32_t parent = ix->parent(i);
      if (parent == kNoEntry) {
        EXPECT_EQ(ix->name(i), p);
      } else {
        EXPECT_LT(parent, i);
        EXPECT_EQ(out[parent].path, p.substr(0, p.rfind('/')));
        EXPECT_EQ(ix->name(i), p.substr(p.rfind('/') + 1));
      }
      // Subtree ends: exactly the entries below the folder follow it.
      if (ix->is_dir(i)) {
        const auto end = dir_subtree_end(*ix, i);
        EXPECT_TRUE(end.has_value());
        if (!end) continue;
        std::set<std::string> inside, below;
        for (std::uint32_t j = i + 1; j < *end; ++j) inside.insert(out[j].path);
        for (const Scanned& s : out)
          if (s.path.starts_with(p + "/")) below.insert(s.path);
        EXPECT_EQ(inside, below);
      }
      auto hits = base->lookup_hash(name_hash(p, ix->header().lowercase_hashes()));
      EXPECT_TRUE(hits.ok());
      if (hits.ok()) {
        EXPECT_EQ(*hits, std::vector<std::uint32_t>{i});
      }
    }
    return out;
  }

  std::uint32_t index_of(const std::vector<Scanned>& v, const std::string& path) {
    for (std::uint32_t i = 0; i < v.size(); ++i)
      if (v[i].path == path) return i;
    ADD_FAILURE() << "missing " << path;
    return kNoEntry;
  }

  TempDir tmp;
  std::string home, other;
  ForeignMounts mounts;
  MmapIndex::Ptr ix;
};

TEST_F(ScanFixture, ScansToTheExpectedEntries) {
  const IndexData data = scan(true);
  const std::vector<Scanned> got = write_and_check(data);

  std::map<std::string, std::pair<std::uint8_t, std::string>> expected = {
      {"home", {kFlagDir, ""}},
      {"home/docs", {kFlagDir, ""}},
      {"home/docs/a.txt", {0, "txt"}},
      {"home/docs/Build.LOG", {0, "log"}},
      {"home/报告.pdf", {kFlagPinyin, "pdf"}},
      {"home/cafe\xCC\x81.txt", {0, "txt"}},
      {"home/App.app", {kFlagDir, ""}},
      {"home/App.app/Contents", {kFlagDir, ""}},
      {"home/App.app/Contents/Info.plist", {0, "plist"}},
      {"home/Library", {kFlagDir, ""}},
      {"home/Library/Caches", {kFlagDir, ""}},
      {"home/Library/Caches/shelf.epub", {0, "epub"}},
      {"home/Music", {kFlagDir, ""}},
      {"home/Music/Pods", {kFlagDir, ""}},
      {"home/Music/Pods/episode.mp3", {0, "mp3"}},
      {"home/bad\xEF\xBF\xBD.txt", {0, "txt"}},
      {"home/proj/DerivedData", {kFlagDir, ""}},
      {"home/proj/DerivedData/log.txt", {0, "txt"}},
      {"home/Documents/target", {kFlagDir | kFlagBuild, ""}},
      {"home/Documents/target/2025", {kFlagDir | kFlagBuild, ""}},
      {"home/Documents/target/2025/plan.txt", {kFlagBuild, "txt"}},
      {"home/proj/target", {kFlagDir | kFlagBuild, ""}},
      {"home/proj/target/debug", {kFlagDir | kFlagBuild, ""}},
      {"home/proj", {kFlagDir, ""}},
      {"home/proj/build", {kFlagDir | kFlagBuild, ""}},
      {"home/proj/build/out.o", {kFlagBuild, "o"}},
      {"home/proj/builds", {kFlagDir, ""}},
      {"home/proj/builds/y", {0, ""}},
      {"home/proj/Dist", {kFlagDir | kFlagBuild, ""}},
      {"home/proj/Dist/z", {kFlagBuild, ""}},
      {"home/link_to_docs", {0, ""}},
      {"home/dangling", {0, ""}},
      {"home/.config", {kFlagDir | kFlagHidden, ""}},
      {"home/.config/c", {0, ""}},
      {"home/Documents", {kFlagDir, ""}},
      {"home/Documents/e", {0, ""}},
      {"home/netmount", {kFlagDir, ""}},
      {"home/old", {0, ""}},
      {"other", {kFlagDir, ""}},
      {"other/f.txt", {0, "txt"}},
  };
  std::string chain = "home";
  for (int i = 1; i <= 49; ++i) {
    chain += "/c" + std::to_string(i);
    expected[chain] = {kFlagDir, ""};
  }
  std::map<std::string, std::pair<std::uint8_t, std::string>> actual;
  const std::string prefix = tmp.path() + "/";
  for (const Scanned& s : got) {
    ASSERT_TRUE(s.path.starts_with(prefix)) << s.path;
    actual[s.path.substr(prefix.size())] = {s.flags, s.ext};
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(got.size(), expected.size());  // no path twice

  // Roots: the outer one first, the linked one named by its target.
  EXPECT_EQ(got[0].path, home);
  EXPECT_EQ(ix->parent(0), kNoEntry);
  const std::uint32_t other_root = index_of(got, other);
  EXPECT_EQ(ix->parent(other_root), kNoEntry);
  EXPECT_EQ(dir_subtree_end(*ix, 0), other_root);
  EXPECT_EQ(dir_subtree_end(*ix, other_root), got.size());

  // Folders that are stored but not read.
  for (const char* leaf : {"home/netmount", "home/link_to_docs"}) {
    const std::uint32_t i = index_of(got, tmp / leaf);
    if (ix->is_dir(i)) {
      EXPECT_EQ(dir_subtree_end(*ix, i), i + 1) << leaf;
    }
  }
  const std::uint32_t c48 = index_of(got, home + chain_to(48));
  const std::uint32_t c49 = index_of(got, home + chain_to(49));
  EXPECT_EQ(dir_subtree_end(*ix, c48), c48 + 2);
  EXPECT_EQ(dir_subtree_end(*ix, c49), c49 + 1);

  // Times: the entry's own, clamped; links are not followed; roots have none.
  EXPECT_EQ(ix->mtime(index_of(got, tmp / "home/docs/a.txt")), 1000000000u);
  EXPECT_EQ(ix->mtime(index_of(got, tmp / "home/docs")), 1500000000u);
  EXPECT_EQ(ix->mtime(index_of(got, tmp / "home/link_to_docs")), 1234567890u);
  EXPECT_EQ(ix->mtime(index_of(got, tmp / "home/old")), 0u);
  EXPECT_EQ(ix->mtime(index_of(got, tmp / "home/netmount")), 0u);
  EXPECT_EQ(ix->mtime(0), 0u);

  // Header facts of the scan.
  const IndexHeader& h = ix->header();
  EXPECT_EQ(h.lowercase_hashes(), path_is_case_insensitive(home));
  EXPECT_EQ(h.checkpoint_count, 1);  // both roots lie on one volume
  EXPECT_EQ(h.checkpoints[0].volume_uuid, volume_uuid_for(home));
  EXPECT_GT(h.checkpoints[0].event_id, 0u);
  const auto os = current_static_os_hash();
  EXPECT_EQ(h.os_hash_low, os[0]);
  EXPECT_EQ(h.os_hash_high, os[1]);
}

TEST_F(ScanFixture, LeavesProtectedFoldersOutWithoutFullDiskAccess) {
  const std::vector<Scanned> got = write_and_check(scan(false));
  for (const Scanned& s : got) EXPECT_FALSE(s.path.starts_with(home + "/Documents")) << s.path;
  EXPECT_NE(index_of(got, home + "/docs"), kNoEntry);
}

TEST(Scan, UnreadableFolderIsStoredWithoutChildren) {
  TempDir tmp;
  fs::create_directories(tmp / "root/locked");
  fs::create_directories(tmp / "root/open");
  touch(tmp / "root/locked/secret");
  touch(tmp / "root/open/x");
  ASSERT_EQ(::chmod((tmp / "root/locked").c_str(), 0), 0);

  bool locked_out = false;
  IndexData data;
  without_dac_override([&] {
    DIR* d = ::opendir((tmp / "root/locked").c_str());
    locked_out = d == nullptr;
    if (d) ::closedir(d);
    ForeignMounts none;
    ScanOptions opts;
    opts.foreign_mounts = &none;
    data = build_full_index({tmp / "root"}, IgnoreRules::load(std::nullopt, ""), true, "", opts);
  });
  if (!locked_out) GTEST_SKIP() << "permissions are not enforced for this process";

  ASSERT_TRUE(write_index_file(tmp / "ix.bin", data).ok());
  auto ix = MmapIndex::open_and_verify_header(tmp / "ix.bin");
  ASSERT_TRUE(ix.ok());
  std::set<std::string> paths;
  std::uint32_t locked = kNoEntry;
  for (std::uint32_t i = 0; i < (*ix)->entry_count(); ++i) {
    paths.insert(reconstruct_path(**ix, i));
    if (reconstruct_path(**ix, i) == tmp / "root/locked") locked = i;
  }
  EXPECT_EQ(paths, (std::set<std::string>{tmp / "root", tmp / "root/locked", tmp / "root/open",
                                          tmp / "root/open/x"}));
  ASSERT_NE(locked, kNoEntry);
  EXPECT_EQ(dir_subtree_end(**ix, locked), locked + 1);
}

// Every kind of entry keeps its own type and time, however the scan learns
// them: from the listing and a look at the entry, or from the folder itself
// when the folder is listed.
TEST(Scan, EachKindOfEntryKeepsItsTypeAndTime) {
  TempDir tmp;
  const std::string r = tmp / "r";
  fs::create_directories(r + "/read/inner");
  touch(r + "/read/inner/f");
  fs::create_directories(r + "/Tool.app/Contents");
  fs::create_directories(r + "/locked/hidden");
  fs::create_directories(r + "/empty");
  touch(r + "/file.txt");
  fs::create_directory_symlink(r + "/read", r + "/dirlink");
  fs::create_symlink(r + "/file.txt", r + "/filelink");
  fs::create_symlink(r + "/nowhere", r + "/dangling");
  fs::create_directories(r + "/node_modules/pkg");  // pruned: neither stored nor examined

  struct Case {
    const char* path;
    std::int64_t mtime;
    std::uint8_t flags;
    std::uint32_t stored_mtime;
  };
  const Case cases[] = {
      {"read", 1'100'000'000, kFlagDir, 1'100'000'000},
      {"read/inner", 1'200'000'000, kFlagDir, 1'200'000'000},
      {"read/inner/f", 1'300'000'000, 0, 1'300'000'000},
      {"Tool.app", 1'400'000'000, kFlagDir, 1'400'000'000},
      {"Tool.app/Contents", 1'450'000'000, kFlagDir, 1'450'000'000},
      {"locked", 1'500'000'000, kFlagDir, 1'500'000'000},
      {"empty", 1'550'000'000, kFlagDir, 1'550'000'000},
      {"file.txt", 1'600'000'000, 0, 1'600'000'000},
      {"dirlink", 1'700'000'000, 0, 1'700'000'000},
      {"filelink", 1'800'000'000, 0, 1'800'000'000},
      {"dangling", 1'900'000'000, 0, 1'900'000'000},
      {"far", -5, 0, 0},  // before 1970: clamped
  };
  touch(r + "/far");
  // Innermost first: changing a folder's contents changes its time.
  for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) set_mtime(r + "/" + it->path, it->mtime, false);
  ASSERT_EQ(::chmod((r + "/locked").c_str(), 0), 0);

  bool locked_out = false;
  IndexData data;
  without_dac_override([&] {
    DIR* d = ::opendir((r + "/locked").c_str());
    locked_out = d == nullptr;
    if (d) ::closedir(d);
    ForeignMounts none;
    ScanOptions opts;
    opts.foreign_mounts = &none;
    opts.threads = 3;
    data = build_full_index({r}, IgnoreRules::load(std::nullopt, ""), true, "", opts);
  });
  ::chmod((r + "/locked").c_str(), 0755);
  ASSERT_TRUE(write_index_file(tmp / "ix.bin", data).ok());
  auto ix = MmapIndex::open_and_verify_header(tmp / "ix.bin");
  ASSERT_TRUE(ix.ok());
  std::map<std::string, std::uint32_t> at;
  for (std::uint32_t i = 0; i < (*ix)->entry_count(); ++i) at[reconstruct_path(**ix, i)] = i;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto found = at.find(r + "/" + c.path);
    ASSERT_NE(found, at.end());
    EXPECT_EQ((*ix)->flags(found->second) & (kFlagDir | kFlagPackage), c.flags);
    EXPECT_EQ((*ix)->mtime(found->second), c.stored_mtime);
  }
  EXPECT_FALSE(at.contains(r + "/node_modules"));
  EXPECT_EQ(at.contains(r + "/locked/hidden"), !locked_out);
  EXPECT_EQ((*ix)->mtime(at.at(r)), 0u);  // a root has none
}

TEST(Scan, NoRootsGiveAnEmptyLowerCasedIndex) {
  TempDir tmp;
  const IndexData data = build_full_index({"/", tmp / "missing", ""}, IgnoreRules::load(std::nullopt, ""), true, "");
  EXPECT_EQ(data.entry_count(), 0u);
  EXPECT_EQ(data.header_flags, kHeaderFlagU64Masks | kHeaderFlagLowercaseHashes);
  EXPECT_EQ(data.checkpoints.count, 0);
  ASSERT_TRUE(write_index_file(tmp / "ix.bin", data).ok());
  EXPECT_TRUE(MmapIndex::open_and_verify_full(tmp / "ix.bin").ok());
}

// ---------------------------------------------------------------------------
// The parallel scan against a one-thread depth-first walk written out here.

// The entry order and values of a one-thread walk: each folder's listing in
// the order the file system gives it, every folder followed by its subtree.
void reference_walk(IndexBuilder& b, const IgnoreRules& rules, const std::string& path, std::uint32_t parent,
                    bool in_build, int depth, std::vector<char>& scratch) {
  if (depth > kMaxScanDepth) return;
  for (const DirEntryInfo& e : read_dir_entries_bulk(path, scratch)) {
    const std::string child = join_path(path, e.name);
    if (!e.is_dir || e.is_symlink) {
      if (!rules.should_skip_file(child, e.name)) b.push_entry(e.name, child, parent, false, false, false, in_build, e.mtime);
      continue;
    }
    if (rules.should_prune_dir(child, e.name)) continue;
    const bool build = in_build || is_build_output_name(e.name);
    const auto pushed = b.push_entry(e.name, child, parent, true, false, false, build, e.mtime);
    reference_walk(b, rules, child, pushed.index, build, depth + 1, scratch);
    b.set_subtree_end(*pushed.dir_position, b.size());
  }
}

// A tree of a few thousand entries: wide and deep folders, ".app" folders, build
// output, pruned folders, Chinese and decomposed names, many extensions.
void make_random_tree(const std::string& root, unsigned seed) {
  std::mt19937 rng(seed);
  const char* const words[] = {"report", "Build", "node_modules", "src", "照片", "cafe\xCC\x81", "x.app", "dist",
                               "notes", "a", ".hidden", "target", "会议记录", "Makefile", "ÄPFEL"};
  const char* const exts[] = {"", ".txt", ".pdf", ".JPG", ".tar.gz", ".rs", ".md", ".verylongextension1"};
  std::vector<std::string> dirs = {root};
  fs::create_directories(root);
  for (int i = 0; i < 3000; ++i) {
    const std::string& parent = dirs[rng() % dirs.size()];
    const std::string name = std::string(words[rng() % std::size(words)]) + std::to_string(rng() % 40) +
                             (rng() % 3 == 0 ? std::string() : std::string(exts[rng() % std::size(exts)]));
    const std::string path = parent + "/" + name;
    std::error_code ec;
    if (rng() % 4 == 0) {
      if (fs::create_directory(path, ec) && path.size() < 3000) dirs.push_back(path);
    } else if (const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); fd >= 0) {
      ::close(fd);  // a name taken by a folder stays a folder
    }
  }
}

TEST(ParallelScan, EntriesAndFileBytesEqualAOneThreadWalk) {
  TempDir tmp;
  make_random_tree(tmp / "r", 7);
  const IgnoreRules rules = IgnoreRules::load(std::nullopt, "");
  IndexCheckpoints cp;
  cp.count = 1;
  cp.slots[0].event_id = 42;

  IndexBuilder b(path_is_case_insensitive(tmp / "r"));
  const auto root = b.push_entry(tmp / "r", tmp / "r", kNoParent, true, false, false, false, 0);
  std::vector<char> scratch;
  reference_walk(b, rules, tmp / "r", root.index, false, 0, scratch);
  b.set_subtree_end(*root.dir_position, b.size());
  const auto os = current_static_os_hash();
  const IndexData expected = b.finish(cp, os[0], os[1]);
  ASSERT_GT(expected.entry_count(), 2000u);
  ASSERT_TRUE(write_index_file(tmp / "expected.bin", expected).ok());

  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    ScanOptions opts;
    opts.threads = threads;
    opts.checkpoints = cp;
    const IndexData got = build_full_index({tmp / "r"}, rules, true, "", opts);
    EXPECT_EQ(got.names, expected.names);
    EXPECT_EQ(got.parents, expected.parents);
    EXPECT_EQ(got.dir_ends, expected.dir_ends);
    EXPECT_EQ(got.ext_dict, expected.ext_dict);
    EXPECT_EQ(got.path_hashes, expected.path_hashes);

    const std::string path = tmp / ("streamed" + std::to_string(threads) + "/file_index.bin");
    ASSERT_TRUE(scan_to_index_file(path, {tmp / "r"}, rules, true, "", opts).ok());
    EXPECT_EQ(test::read_file(path), test::read_file(tmp / "expected.bin"));
  }
}

TEST(ParallelScan, EveryListedFolderIsAnnouncedBeforeItIsListed) {
  TempDir tmp;
  make_random_tree(tmp / "r", 11);
  std::mutex m;
  std::map<std::string, bool> announced;
  std::map<int, std::string> tokens;  // what each call returned, for its children
  ScanOptions opts;
  opts.threads = 4;
  opts.on_folder = [&](const std::string& path, int parent) {
    int token;
    {
      std::lock_guard<std::mutex> lock(m);
      announced[path] = parent == ScanOptions::kRootFolder;
      if (parent != ScanOptions::kRootFolder) {
        EXPECT_EQ(tokens.at(parent) + "/" + path.substr(path.rfind('/') + 1), path);
      }
      token = static_cast<int>(tokens.size());
      tokens[token] = path;
    }
    // Made between the watch and the listing: the scan must see it.
    touch(path + "/made-while-watched");
    return token;
  };
  const IndexData data = build_full_index({tmp / "r"}, IgnoreRules::load(std::nullopt, ""), true, "", opts);
  ASSERT_TRUE(write_index_file(tmp / "ix.bin", data).ok());
  auto ix = MmapIndex::open_and_verify_header(tmp / "ix.bin");
  ASSERT_TRUE(ix.ok());

  std::set<std::string> listed, seen;
  for (std::uint32_t i = 0; i < (*ix)->entry_count(); ++i) {
    const std::string p = reconstruct_path(**ix, i);
    seen.insert(p);
    if ((*ix)->is_dir(i)) listed.insert(p);
  }
  std::set<std::string> announced_paths;
  for (const auto& [p, is_root] : announced) {
    announced_paths.insert(p);
    EXPECT_EQ(is_root, p == tmp / "r") << p;
    EXPECT_TRUE(seen.contains(p + "/made-while-watched")) << p;
  }
  EXPECT_EQ(announced_paths, listed);
}

// A scan asked to stop lists no further folder: each thread ends with the
// folder in hand, whichever way the scan was called, and the stored index
// and its temporary file are left alone.
TEST(ParallelScan, AStopEndsTheScanBetweenFoldersAndLeavesTheStoredIndex) {
  TempDir tmp;
  for (int d = 0; d < 60; ++d)
    for (int f = 0; f < 3; ++f) touch(tmp / ("r/d" + std::to_string(d) + "/sub/f" + std::to_string(f)));
  const IgnoreRules rules = IgnoreRules::load(std::nullopt, "");
  const std::string path = tmp / "index/file_index.bin";
  ASSERT_TRUE(scan_to_index_file(path, {tmp / "r"}, rules, true, "").ok());
  const std::string before = test::read_file(path);

  constexpr unsigned kThreads = 4;
  constexpr int kBeforeStop = 5;  // of 121 folders
  for (bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "scanned to the file" : "scanned into memory");
    StopFlag stop{false};
    std::atomic<int> announced{0};
    ScanOptions opts;
    opts.threads = kThreads;
    opts.stop = &stop;
    opts.on_folder = [&](const std::string&, int) {
      if (++announced == kBeforeStop) stop.store(true);
      return 0;
    };
    if (streamed) {
      auto r = scan_to_index_file(path, {tmp / "r"}, rules, true, "", opts);
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.error().is_stopped()) << r.error().message();
    } else {
      EXPECT_THROW(build_full_index({tmp / "r"}, rules, true, "", opts), ScanStopped);
    }
    // The folders in hand when the stop came are listed; no other.
    EXPECT_LE(announced.load(), kBeforeStop + static_cast<int>(kThreads) - 1);
    EXPECT_EQ(test::read_file(path), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path_for(path))));
  }
}

// ---------------------------------------------------------------------------

TEST(ReadDirEntries, ListsLargeFoldersAcrossSeveralBatches) {
  TempDir tmp;
  const std::string long_tail(80, 'n');
  std::set<std::string> expected;
  for (int i = 0; i < 4000; ++i) {
    const std::string name = std::to_string(i) + long_tail;
    touch(tmp / name);
    expected.insert(name);
  }
  fs::create_directory(tmp / "sub");
  expected.insert("sub");
  std::vector<char> scratch;
  const auto entries = read_dir_entries_bulk(tmp.path(), scratch);
  EXPECT_EQ(scratch.size(), 131072u);
  std::set<std::string> got;
  for (const DirEntryInfo& e : entries) {
    got.insert(e.name);
    EXPECT_EQ(e.raw_name, e.name);
    EXPECT_EQ(e.is_dir, e.name == "sub");
    EXPECT_FALSE(e.is_symlink);
    EXPECT_FALSE(e.is_dataless);
    EXPECT_GT(e.mtime, 0u);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(entries.size(), expected.size());
}

TEST(ReadDirEntries, UnreadablePathsGiveNothing) {
  TempDir tmp;
  touch(tmp / "file");
  std::vector<char> scratch(200000);
  EXPECT_TRUE(read_dir_entries_bulk(tmp / "missing", scratch).empty());
  EXPECT_TRUE(read_dir_entries_bulk(tmp / "file", scratch).empty());
  EXPECT_TRUE(read_dir_entries_bulk(std::string("a\0b", 3), scratch).empty());
  EXPECT_EQ(scratch.size(), 200000u);  // a large enough buffer is used as it is
}

TEST(ForeignMountsTest, ReadsNetworkAndFuseMountsFromMountinfo) {
  const std::string text =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:40 / /mnt/nas rw shared:5 - nfs4 nas:/export rw\n"
      "41 22 0:41 / /home/me/My\\040Drive rw - fuse.rclone drive: rw\n"
      "42 22 0:42 / /media/usb rw - vfat /dev/sdb1 rw\n"
      "43 22 0:43 / /mnt/win rw shared:7 master:2 - cifs //srv/share rw\n"
      "garbage line\n";
  const ForeignMounts m = ForeignMounts::from_mountinfo(text);
  EXPECT_TRUE(m.contains("/mnt/nas"));
  EXPECT_TRUE(m.contains("/home/me/My Drive"));
  EXPECT_TRUE(m.contains("/mnt/win"));
  EXPECT_FALSE(m.contains("/media/usb"));
  EXPECT_FALSE(m.contains("/"));
  EXPECT_TRUE(m.has_child_of("/home/me"));
  EXPECT_TRUE(m.has_child_of("/mnt/"));
  EXPECT_FALSE(m.has_child_of("/media"));
}

TEST(SystemFacts, OsHashAndRootsAndMountPoints) {
  const char* unknown = "macos-unknown";
  const XXH128_hash_t h = XXH3_128bits(unknown, 13);
  EXPECT_EQ(os_hash_of(std::nullopt), (std::array<std::uint64_t, 2>{h.low64, h.high64}));
  EXPECT_NE(os_hash_of("6.1.0-1"), os_hash_of("6.1.0-2"));
  EXPECT_EQ(current_static_os_hash(), current_static_os_hash());

  EXPECT_TRUE(default_root_set("").empty());
  EXPECT_EQ(default_root_set("/h"), (std::vector<std::string>{"/h"}));

  TempDir tmp;
  const auto mp = mount_point_for_path(tmp.path());
  ASSERT_TRUE(mp.has_value());
  EXPECT_TRUE(*mp == "/" || tmp.path().starts_with(*mp + "/")) << *mp;
  EXPECT_EQ(mount_point_for_path(tmp / "missing"), std::nullopt);
}

TEST(SystemFacts, CheckpointsOnePerVolume) {
  TempDir tmp;
  fs::create_directory(tmp / "a");
  const IndexCheckpoints cp = capture_dynamic_checkpoints({tmp.path(), tmp / "a", tmp / "missing"});
  EXPECT_EQ(cp.count, 1);
  EXPECT_EQ(cp.slots[0].volume_uuid, volume_uuid_for(tmp.path()));
  EXPECT_EQ(cp.slots[1], Checkpoint{});
}

TEST(NormalizeBasename, KeepsTheOnDiskName) {
  EXPECT_EQ(normalize_basename(".report.pdf.icloud", 0).name, ".report.pdf.icloud");
  EXPECT_EQ(normalize_basename("cafe\xCC\x81", 0).name, "cafe\xCC\x81");
  EXPECT_FALSE(normalize_basename("a", 0).is_dataless);
  EXPECT_TRUE(normalize_basename("a", 0x40000000u).is_dataless);
}

// The scan reads only the roots the one root rule keeps, whatever reached
// its list: a relative root, a system area or a link into one adds nothing.
TEST(Scan, ReadsOnlyTheRootsTheRootRuleKeeps) {
  TempDir tmp;
  const std::string dir = tmp / "roots";
  const auto cases = kv::test_support::root_rule_cases(dir);
  touch(dir + "/docs/a.txt");
  touch(dir + "/relative/dir/rel.txt");
  // Relative roots and /proc/self/cwd name the working folder: make it one
  // with files of its own.
  const std::string was = fs::current_path();
  fs::current_path(dir);
  std::vector<std::string> written;
  for (const auto& c : cases) written.push_back(c.written);
  const IgnoreRules rules = IgnoreRules::load(std::nullopt, "");
  const IndexData all = build_full_index(written, rules, true, "");
  fs::current_path(was);
  const IndexData docs = build_full_index({dir + "/docs"}, rules, true, "");
  ASSERT_EQ(docs.entry_count(), 2u);  // the root and its file
  EXPECT_EQ(all.entry_count(), docs.entry_count());
}

}  // namespace
}  // namespace kv::file_index
