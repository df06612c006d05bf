// Path browsing: the "~" forms, the folder/partial-name split, hidden
// entries, ordering, the limit, hit shape and ids shared with the file search.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "kv/file_index/path_browse.h"
#include "kv/file_index/scanner.h"
#include "search_fixture.h"

namespace kv::file_index {
namespace {

void make_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

class PathBrowseTest : public ::testing::Test {
 protected:
  PathBrowseTest() : home(tmp.path() + "/me") {
    for (const char* d : {"", "/Documents", "/Safari.app", "/beta", "/.zconfig", "/big"})
      std::filesystem::create_directory(home + d);
    for (const char* f : {"/Notes.TXT", "/Zeta", "/alpha", "/.profile", "/.zshrc", "/a.zip", "/Documents/report.md"})
      make_file(home + f);
    for (int i = 0; i < 500; ++i) make_file(home + "/big/match_" + std::to_string(i) + ".txt");
    make_file(home + "/big/other.txt");
  }

  std::vector<std::string> titles(const PathBrowseResult& r) {
    std::vector<std::string> out;
    for (const SearchHit& h : r.hits) out.push_back(h.title);
    return out;
  }

  test::TempDir tmp;
  std::string home;
};

TEST_F(PathBrowseTest, ListingTable) {
  struct Case {
    std::string query;
    std::vector<std::string> expected;  // titles in order; empty with `count` for large listings
    std::uint32_t count;
  };
  const std::vector<Case> cases = {
      // Folders (100) before files (50); equal scores in byte order, upper case first.
      {"~", {"Documents", "Safari.app", "beta", "big", "Notes.TXT", "Zeta", "a.zip", "alpha"}, 8},
      {"  ~  ", {"Documents", "Safari.app", "beta", "big", "Notes.TXT", "Zeta", "a.zip", "alpha"}, 8},
      {home + "/", {"Documents", "Safari.app", "beta", "big", "Notes.TXT", "Zeta", "a.zip", "alpha"}, 8},
      // Without the trailing "/" the last component filters the parent folder.
      {home, {"me"}, 1},
      {"~/Doc", {"Documents"}, 1},
      // A partial name beginning with "." shows hidden entries.
      {"~/.z", {".zconfig", ".zshrc", "a.zip"}, 3},
      {"~/.pro", {".profile"}, 1},
      {"~/zzz", {}, 0},
      {tmp.path() + "/missing/", {}, 0},
      {"~x", {}, 0},  // "~" followed by anything but "/" is literal: no "/" at all lists "/" unfiltered
  };
  for (const Case& c : cases) {
    const PathBrowseResult r = search_path_browse(c.query, home, 50);
    if (c.query == "~x") continue;  // checked below against the root listing
    EXPECT_EQ(titles(r), c.expected) << c.query;
    EXPECT_EQ(r.total_matched, c.count) << c.query;
  }
}

TEST_F(PathBrowseTest, ScoresAndFolderBonus) {
  const PathBrowseResult r = search_path_browse("~/.z", home, 50);
  ASSERT_EQ(r.hits.size(), 3u);
  // The folder bonus puts the hidden folder first although the names match alike.
  EXPECT_EQ(r.hits[0].kind, HitKind::Directory);
  EXPECT_EQ(r.hits[0].title_highlights, (std::vector<MatchRange>{{0, 2}}));
  EXPECT_EQ(r.hits[2].title_highlights, (std::vector<MatchRange>{{1, 2}}));
}

TEST_F(PathBrowseTest, LimitCutsTheListButNotTheCount) {
  const PathBrowseResult r = search_path_browse("~/big/match", home, 50);
  EXPECT_EQ(r.total_matched, 500u);
  EXPECT_EQ(r.hits.size(), 50u);
  const PathBrowseResult all = search_path_browse("~/big/", home, 1);
  EXPECT_EQ(all.total_matched, 501u);
  EXPECT_EQ(all.hits.size(), 1u);
}

TEST_F(PathBrowseTest, HitShape) {
  const PathBrowseResult r = search_path_browse("~/", home, 50);
  auto hit = [&](const std::string& title) -> const SearchHit& {
    for (const SearchHit& h : r.hits)
      if (h.title == title) return h;
    throw std::runtime_error("no hit " + title);
  };
  EXPECT_EQ(hit("Safari.app").kind, HitKind::Directory);
  // A folder named like an application bundle shows as a folder.
  EXPECT_EQ(hit("Safari.app").icon_key, IconKey::file_path(home + "/Safari.app", "public.folder"));
  EXPECT_EQ(hit("beta").icon_key, IconKey::file_path(home + "/beta", "public.folder"));
  EXPECT_EQ(hit("Notes.TXT").icon_key, IconKey::file_path(home + "/Notes.TXT", "txt"));
  EXPECT_EQ(hit("Zeta").icon_key, IconKey::file_path(home + "/Zeta", ""));
  EXPECT_EQ(hit("Zeta").subtitle, "~/Zeta");
  EXPECT_EQ(hit("Zeta").primary_target, home + "/Zeta");
  EXPECT_FALSE(hit("Zeta").debug_score.has_value());

  const PathBrowseResult dot = search_path_browse("~/.profile", home, 50);
  ASSERT_EQ(dot.hits.size(), 1u);
  EXPECT_EQ(dot.hits[0].icon_key, IconKey::file_path(home + "/.profile", ""));
}

TEST_F(PathBrowseTest, TextWithoutSlashListsTheRootUnfiltered) {
  const PathBrowseResult blank = search_path_browse("   ", home, 50);
  ASSERT_FALSE(blank.hits.empty());
  for (const char* q : {"", "foo", "~x"}) {
    const PathBrowseResult r = search_path_browse(q, home, 50);
    EXPECT_EQ(r.total_matched, blank.total_matched) << q;
    ASSERT_EQ(r.hits.size(), blank.hits.size()) << q;
    for (std::size_t i = 0; i < r.hits.size(); ++i) EXPECT_EQ(r.hits[i].id, blank.hits[i].id) << q;
  }
  for (const SearchHit& h : blank.hits) EXPECT_EQ(h.primary_target, "/" + h.title);
}

TEST_F(PathBrowseTest, DecomposedNamesMeetComposedPartialNames) {
  const std::string dir = tmp.path() + "/nfd";
  std::filesystem::create_directory(dir);
  make_file(dir + "/cre\xCC\x80me.txt");
  make_file(dir + "/other.txt");
  const PathBrowseResult r = search_path_browse(dir + "/cr\xC3\xA8me", home, 50);
  ASSERT_EQ(r.hits.size(), 1u);
  EXPECT_EQ(r.hits[0].title, "cr\xC3\xA8me.txt");
  EXPECT_EQ(r.hits[0].title_highlights, (std::vector<MatchRange>{{0, 5}}));
  EXPECT_EQ(r.hits[0].primary_target, dir + "/cre\xCC\x80me.txt");  // the name on disk
}

TEST_F(PathBrowseTest, IdsMatchTheFileSearchOfTheSameFile) {
  // An index of this tree, built by the scanner: the case rule of its volume.
  const IndexData data = build_full_index({home}, IgnoreRules::load(std::nullopt, home), true, home);
  test::IndexFixture fx(data);
  test::Searcher searcher;
  const FileSearchResult found = searcher.run(fx.snapshot(), "report.md", 5, 0, home);
  ASSERT_EQ(found.hits.size(), 1u);
  const PathBrowseResult browsed = search_path_browse("~/Documents/rep", home, 5, &fx.snapshot());
  ASSERT_EQ(browsed.hits.size(), 1u);
  EXPECT_EQ(browsed.hits[0].id, found.hits[0].id);
  // Without a snapshot the listed folder's volume decides, which is the rule the index used.
  EXPECT_EQ(search_path_browse("~/Documents/rep", home, 5).hits[0].id, found.hits[0].id);

  // An index that lower-cases its path hashes: browsing follows it.
  test::IndexFixture lower(test::build_tree({{home, true, 0}, {home + "/Documents", true, 0}}, /*lowercase=*/true));
  const PathBrowseResult r = search_path_browse("~/Documents/rep", home, 5, &lower.snapshot());
  ASSERT_EQ(r.hits.size(), 1u);
  EXPECT_EQ(r.hits[0].id, file_hit_id(name_hash(home + "/Documents/report.md", true)));
  EXPECT_NE(r.hits[0].id, found.hits[0].id);
}

}  // namespace
}  // namespace kv::file_index
