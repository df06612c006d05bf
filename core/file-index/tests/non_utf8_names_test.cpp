// Names that are not valid UTF-8 on disk: indexed by the full scan, the
// overlay and the watcher alike, found by their valid parts, shown with
// U+FFFD, and carried to the hit with their own bytes so that the file opens.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <filesystem>

#include "index_test_util.h"
#include "kv/file_index/incremental.h"
#include "kv/file_index/search.h"
#include "kv/file_index/watcher.h"
#include "kv/fs.h"
#include "kv/testing/inotify_probe.h"

namespace kv::file_index {
namespace non_utf8 {
namespace {

using test::TempDir;

constexpr std::int64_t kNow = 1'800'000'000;
#define FFFD "\xEF\xBF\xBD"  // U+FFFD

struct Case {
  const char* what;
  std::string raw;    // below the root, as on disk
  std::string shown;  // below the root, as stored and shown
  const char* query;
};

// The folder case holds its file; the twins share one shown name.
const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"Latin-1 byte", "/caf\xE9 menu.txt", "/caf" FFFD " menu.txt", "menu"},
      {"Latin-1 byte, the name's start", "/caf\xE9 menu.txt", "/caf" FFFD " menu.txt", "caf"},
      {"Latin-1 byte, the extension", "/caf\xE9 menu.txt", "/caf" FFFD " menu.txt", "menu.txt"},
      {"overlong encoding of /", "/over\xC0\xAFlong.txt", "/over" FFFD FFFD "long.txt", "long.txt"},
      {"lone continuation byte", "/lone\x80" "byte.md", "/lone" FFFD "byte.md", "byte.md"},
      {"truncated sequence", "/cut\xE2\x82.log", "/cut" FFFD ".log", "cut"},
      {"folder so named", "/r\xE9sum\xE9", "/r" FFFD "sum" FFFD, "sum"},
      {"file in that folder", "/r\xE9sum\xE9/notes.txt", "/r" FFFD "sum" FFFD "/notes.txt", "notes.txt"},
      {"file in that folder, by in:", "/r\xE9sum\xE9/notes.txt", "/r" FFFD "sum" FFFD "/notes.txt", "notes in:sum"},
      {"one twin", "/twin\xE9.txt", "/twin" FFFD ".txt", "twin"},
      {"the other twin", "/twin\xE8.txt", "/twin" FFFD ".txt", "twin"},
  };
  return c;
}

// What a test creates at the root, and what it reports as changed.
const std::vector<std::string>& top_items() {
  static const std::vector<std::string> t = {"/caf\xE9 menu.txt", "/over\xC0\xAFlong.txt", "/lone\x80" "byte.md",
                                             "/cut\xE2\x82.log",  "/r\xE9sum\xE9",        "/twin\xE9.txt",
                                             "/twin\xE8.txt"};
  return t;
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

class NonUtf8NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::make_dir(root + "/docs");
    test::make_dir(home);
    test::write_file(root + "/docs/plain.txt", "p");
  }

  void create_all(const std::string& prefix = "") {
    for (const std::string& t : top_items()) {
      const std::string path = root + prefix + t;
      if (t == "/r\xE9sum\xE9") {
        test::make_dir(path);
        test::write_file(path + "/notes.txt", "n");
      } else {
        test::write_file(path, t);
      }
    }
  }

  std::vector<std::string> reported(const std::string& prefix = "") const {
    std::vector<std::string> out;
    for (const std::string& t : top_items()) out.push_back(root + prefix + t);
    return out;
  }

  FileSearchResult run(const IndexSnapshot& snap, std::string_view query) {
    return search_files(arena, snap, query, 50, false, RankingState{}, kNow, home, 1, generation);
  }

  // The hit of this case, by the bytes it carries; null when none.
  const SearchHit* find(const FileSearchResult& r, const Case& c, const std::string& prefix = "") {
    const std::string raw = root + prefix + c.raw;
    for (const SearchHit& h : r.hits)
      if (h.original_path == kv::fs::escaped_path_bytes(raw)) return &h;
    return nullptr;
  }

  // Every case is found by its query, shown with U+FFFD, and its hit's bytes
  // name the file on disk.
  void expect_all_found(const IndexSnapshot& snap, const std::string& how, const std::string& prefix = "") {
    for (const Case& c : cases()) {
      SCOPED_TRACE(how + ": " + c.what);
      const FileSearchResult r = run(snap, c.query);
      const SearchHit* h = find(r, c, prefix);
      ASSERT_NE(h, nullptr) << "not found by \"" << c.query << "\"";
      const std::string shown_path = root + prefix + c.shown;
      EXPECT_EQ(h->primary_target, shown_path);
      EXPECT_EQ(h->title, shown_path.substr(shown_path.rfind('/') + 1));
      const std::string disk = unescape(h->original_path);
      EXPECT_EQ(disk, root + prefix + c.raw);
      EXPECT_TRUE(exists(disk));
      EXPECT_FALSE(exists(h->primary_target));
    }
    // The twins stay two hits, known apart.
    const FileSearchResult twins = run(snap, "twin");
    ASSERT_EQ(twins.hits.size(), 2u) << how;
    EXPECT_NE(twins.hits[0].id, twins.hits[1].id) << how;
  }

  void expect_none_found(const IndexSnapshot& snap, const std::string& how, const std::string& prefix = "") {
    for (const Case& c : cases()) {
      SCOPED_TRACE(how + ": " + c.what);
      EXPECT_EQ(find(run(snap, c.query), c, prefix), nullptr);
    }
  }

  // Deleting one twin leaves the other found.
  void expect_one_twin_goes(IndexSnapshot& snap, const std::string& how) {
    const std::string gone = root + "/twin\xE9.txt";
    ASSERT_TRUE(std::filesystem::remove(gone));
    apply_incremental_batch({gone}, snap.base.get(), snap.overlay, rules, true, home);
    snap.seal();
    const FileSearchResult r = run(snap, "twin");
    ASSERT_EQ(r.hits.size(), 1u) << how;
    EXPECT_EQ(unescape(r.hits[0].original_path), root + "/twin\xE8.txt") << how;
  }

  TempDir dir;
  std::string root = dir / "tree";
  std::string home = dir / "home";
  IgnoreRules rules = IgnoreRules::load(std::nullopt, home);
  tbb::task_arena arena{2};
  std::atomic<std::uint64_t> generation{1};
};

TEST_F(NonUtf8NamesTest, TheFullScanIndexesThemAndAnEventFindsTheRightTwin) {
  create_all();
  IndexSnapshot snap;
  snap.base = test::build_base({root}, rules, dir / "index.bin", home);
  snap.seal();
  expect_all_found(snap, "full scan");
  // The stored file holds them too: a fresh open reads their bytes back.
  auto opened = MmapIndex::open_and_verify_full(dir / "index.bin");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened.value()->has_raw_names());
  expect_one_twin_goes(snap, "full scan");
}

TEST_F(NonUtf8NamesTest, TheOverlayIndexesThemAndAnEventFindsTheRightTwin) {
  IndexSnapshot snap;
  snap.base = test::build_base({root}, rules, dir / "index.bin", home);
  create_all();
  apply_incremental_batch(reported(), snap.base.get(), snap.overlay, rules, true, home);
  snap.seal();
  expect_all_found(snap, "overlay");
  expect_one_twin_goes(snap, "overlay");
}

TEST_F(NonUtf8NamesTest, TheWatchersEventsAddMoveAndRemoveThem) {
  KV_SKIP_WHEN_INOTIFY_USED_UP(16);
  IndexSnapshot snap;
  snap.base = test::build_base({root}, rules, dir / "index.bin", home);
  auto channel = make_index_channel();
  WatchRequest request;
  request.roots = {root};
  request.home = home;
  request.rules = std::make_shared<const IgnoreRules>(rules);
  request.sender = channel.first;
  auto watcher = InotifyWatcher::spawn(std::move(request));
  watcher->wait_ready();

  // What the watcher reports, kept as the indexer keeps it, until every
  // expected path was among it (or a bound that only a hang reaches).
  auto apply_events = [&](std::vector<std::string> expected) {
    std::set<std::string> seen;
    const Nanos deadline = channel.second.clock()->now() + std::chrono::seconds(10);
    IndexCommand c;
    auto all_seen = [&] {
      return std::all_of(expected.begin(), expected.end(), [&](const std::string& p) { return seen.contains(p); });
    };
    while (!all_seen() && channel.second.recv(deadline, c) == IndexReceiver::Status::Command)
      if (auto* ev = std::get_if<FsEvents>(&c)) seen.insert(ev->paths.begin(), ev->paths.end());
    EXPECT_TRUE(all_seen());
    std::vector<std::string> kept;
    for (const std::string& p : seen)
      if (keep_changed_path(rules, p, changed_kind(p))) kept.push_back(p);
    apply_incremental_batch(kept, snap.base.get(), snap.overlay, rules, true, home);
    snap.seal();
  };

  create_all();
  apply_events(reported());
  expect_all_found(snap, "created");

  // Renamed into a folder: found there, no longer where they were.
  test::make_dir(root + "/moved");
  apply_events({root + "/moved"});
  for (const std::string& t : top_items()) std::filesystem::rename(root + t, root + "/moved" + t);
  std::vector<std::string> both = reported();
  for (const std::string& p : reported("/moved")) both.push_back(p);
  apply_events(both);
  expect_all_found(snap, "renamed", "/moved");
  expect_none_found(snap, "renamed, old place");

  for (const std::string& t : top_items()) std::filesystem::remove_all(root + "/moved" + t);
  apply_events(reported("/moved"));
  expect_none_found(snap, "deleted", "/moved");

  watcher->stop();
  watcher->join();
}

}  // namespace
}  // namespace non_utf8
}  // namespace kv::file_index

#undef FFFD
