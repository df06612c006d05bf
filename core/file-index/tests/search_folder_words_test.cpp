// The pruned search (words tested once per folder, blocks skipped by letter
// pairs and by extension, chunks run in tasks) against the plain scan of an index without the
// search aids: the same hits in the same order and the same count.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "kv/file_index/search.h"
#include "search_fixture.h"

namespace kv::file_index {
namespace {

using test::IndexFixture;
using test::Searcher;
using test::TreeEntry;

constexpr std::uint32_t kOld = 1'000'000'000;
const std::string kKelvin = "\xE2\x84\xAA";   // lower-cases to k
const std::string kDottedI = "\xC4\xB0";     // lower-cases to i and a combining dot
const std::string kDecomposedE = "e\xCC\x81";  // composes to é

// Folders whose names hold the words only after composing or lower-casing,
// through their spellings, at a root, empty folders, a chain deeper than a
// path is kept, and filler over several chunks and letter-pair groups.
std::vector<TreeEntry> edge_tree(bool filler = true) {
  std::vector<TreeEntry> t = {{"/home/me", true, 0}};
  auto dir = [&](const std::string& p) { t.push_back({"/home/me/" + p, true, kOld}); };
  auto file = [&](const std::string& p) { t.push_back({"/home/me/" + p, false, kOld}); };
  dir("Projects");
  dir("Projects/internal");
  dir("Projects/internal/config");
  file("Projects/internal/config/app.toml");
  file("Projects/internal/config/report.md");
  dir("Projects/internal/empty");
  dir("Projects/empty2");
  file("Projects/internal-config.txt");
  file("Projects/configreport.txt");
  dir(kKelvin + "eys");
  file(kKelvin + "eys/a.txt");
  file(kKelvin + "eys/report.txt");
  dir(kDottedI + "nbox");
  file(kDottedI + "nbox/report.txt");
  dir("R" + kDecomposedE + "sum" + kDecomposedE);
  file("R" + kDecomposedE + "sum" + kDecomposedE + "/report.pdf");
  dir("报告");
  file("报告/notes.txt");
  dir("报告/年度");
  file("报告/年度/report.txt");
  file("BAOGAO.txt");
  dir("Archive");
  dir("Archive/old");
  file("Archive/old/report-old.txt");
  file("Archive/report.txt");
  std::string deep = "Deep";
  dir(deep);
  for (int i = 0; i < 135; ++i) {
    deep += "/level" + std::to_string(i);
    dir(deep);
    if (i % 40 == 0 || i > 125) file(deep + "/report deep.txt");
  }
  if (!filler) return t;
  static const char* const kWords[] = {"report", "notes", "config", "internal", "main", "data", "draft", "src"};
  std::mt19937 rng(99);
  for (int a = 0; a < 200; ++a) {
    const std::string d = std::string(kWords[a % 8]) + "_" + std::to_string(a);
    dir(d);
    if (a % 7 == 0) continue;  // empty folders too
    for (int c = 0; c < 60; ++c)
      file(d + "/" + kWords[rng() % 8] + (rng() % 2 ? "_" : " ") + kWords[rng() % 8] + std::to_string(rng() % 50) +
           (rng() % 3 ? ".txt" : ".md"));
  }
  // A name that composes into the word, among names without its letters.
  dir("zz_last");
  file("zz_last/" + kKelvin + "ey notes.txt");
  return t;
}

void expect_same(const FileSearchResult& a, const FileSearchResult& b, const std::string& q) {
  EXPECT_EQ(a.total_matched, b.total_matched) << q;
  ASSERT_EQ(a.hits.size(), b.hits.size()) << q;
  for (std::size_t i = 0; i < a.hits.size(); ++i) EXPECT_EQ(a.hits[i], b.hits[i]) << q << " #" << i;
}

TEST(SearchFolderWords, PrunedScanAnswersAsThePlainScan) {
  const auto tree = edge_tree();
  IndexFixture pruned(test::build_tree(tree)), plain(test::build_tree(tree), /*aids=*/false);
  for (IndexFixture* fx : {&pruned, &plain}) {
    // Overlay entries added and removed after the base.
    fx->remove("/home/me/Archive/old");
    fx->remove("/home/me/Projects/configreport.txt");
    fx->add_overlay("/home/me/Projects/internal/config/report new.md", false, kOld);
    fx->add_overlay("/home/me/Archive/old2", true, kOld);
    fx->add_overlay("/home/me/Archive/old2/report again.txt", false, kOld);
  }
  Searcher s(4);
  const char* const queries[] = {
      "config report",        // a folder word and a name word
      "internal config app",  // two folder words
      "internalconfig",       // no folder word spans a "/"
      "config/report",        // a word with "/" spans names
      "internal/config re",   //
      "key report",           // a folder that lower-cases into the word
      "keys a",               //
      "key notes",            // a name that composes into the word
      "inbox report",         // the dotted capital I
      "résumé report",        // a decomposed folder name
      "resume report",        // accents are not letters
      "baogao notes",         // a Chinese folder's spellings
      "bg report",            //
      "niandu report",        //
      "报告 report",           // ideographs as a folder word
      "home report",          // the root's own path
      "me/projects config",   //
      "level3 report",        // only inside the deep chain's last names
      "deep report",          // above the names a deep path keeps
      "level130 deep",        //
      "report -old",          // excluded words
      "report -archive",      //
      "report -报告",          //
      "config -internal re",  //
      "-key report",          //
      "in:config report",     // in: with nested folders
      "in:internal re",       //
      "in:empty2 re",         // an empty folder
      "in:archive report",    //
      "in:报告 report",        //
      "in:baogao re",         //
      "data draft main",      //
      "src notes ext:md",     //
      "ext:md",               // only the blocks holding an extension
      "ext:txt,md re",        //
      "ext:pdf",              //
      "ext:toml -config",     //
      "empty dir:",           //
      "ab cd",                // no folder holds it
      "re",                   // a short needle, no other word
      "r",                    //
      "rep",                  //
      "nts",                  //
      "z",                    //
  };
  for (const char* q : queries) {
    SCOPED_TRACE(q);
    for (std::uint32_t limit : {5u, 50u}) expect_same(s.run(pruned.snapshot(), q, limit), s.run(plain.snapshot(), q, limit), q);
  }
}

// What the path filter answers must be what the whole path gives, in both
// scans; a folder that only composes or lower-cases into the word counts.
TEST(SearchFolderWords, OtherWordsMatchTheWholePath) {
  const auto tree = edge_tree(/*filler=*/false);  // every match a finalist
  IndexFixture pruned(test::build_tree(tree)), plain(test::build_tree(tree), /*aids=*/false);
  Searcher s(2);
  for (const char* term : {"key", "keys", "inbox", "résumé", "baogao", "config", "internal", "projects", "level134"}) {
    for (const char* needle : {"a", "re", "report", "txt"}) {
      for (IndexFixture* fx : {&pruned, &plain}) {
        std::set<std::string> expected;
        for (const SearchHit& h : s.run(fx->snapshot(), needle, 100000).hits)
          if (match_candidate(h.primary_target, {term}, {})) expected.insert(h.primary_target);
        const std::string q = std::string(term) + " " + needle;
        const auto r = s.run(fx->snapshot(), q, 100000);
        const std::vector<std::string> got = test::targets(r);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected) << q << (fx == &plain ? " plain" : "");
      }
    }
  }
}

// Folder names are tested in slices of the folder list on the pool. Folders
// holding the words sit on both sides of every 64th position (so of every
// slice border), nested across it, with names read only after composing or
// lower-casing or through their spellings: the walk in slices answers as
// the plain scan's one walk.
TEST(SearchFolderWords, FolderSlicesAnswerAsOneWalk) {
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  std::uint32_t folders = 1;  // the root is the first
  auto dir = [&](const std::string& p) {
    t.push_back({p, true, kOld});
    ++folders;
  };
  auto file = [&](const std::string& p) { t.push_back({p, false, kOld}); };
  for (int i = 0; folders < 20000; ++i) {
    const std::string top = "/r/";
    const std::uint32_t at = folders % 64;
    if (at == 62 || at == 63 || at == 0) {
      // A folder holding the word with one holding it too inside, and a file in each.
      const std::string kind = i % 3 == 0 ? "border" : i % 3 == 1 ? kKelvin + "eyborder" : "报告border";
      const std::string outer = top + kind + std::to_string(i);
      dir(outer);
      file(outer + "/notes a.txt");
      dir(outer + "/inner " + kind);
      file(outer + "/inner " + kind + "/notes b.txt");
    } else {
      const std::string d = top + "d" + std::to_string(i);
      dir(d);
      if (i % 16 == 0) file(d + "/notes " + std::to_string(i) + ".txt");
    }
  }
  // A second root named in Chinese, after them all.
  t.push_back({"/data/项目", true, 0});
  t.push_back({"/data/项目/notes c.txt", false, kOld});
  t.push_back({"/data/项目/资料", true, kOld});
  t.push_back({"/data/项目/资料/notes d.txt", false, kOld});
  IndexFixture pruned(test::build_tree(t)), plain(test::build_tree(t), /*aids=*/false);
  Searcher s(4);
  for (const char* q : {"in:xiangmu notes", "in:xm notes", "in:ziliao notes", "in:data notes", "xiangmu notes",
                        "border notes", "in:border notes", "in:inner notes", "inner border notes", "notes -border",
                        "notes -inner", "key notes", "in:key notes", "in:keyborder notes", "baogao notes",
                        "in:baogao notes", "in:报告 notes", "报告 notes", "in:d1 notes", "d12 notes"}) {
    SCOPED_TRACE(q);
    for (std::uint32_t limit : {5u, 400u}) expect_same(s.run(pruned.snapshot(), q, limit), s.run(plain.snapshot(), q, limit), q);
  }
}

// Many small folders of in: run together in a task: each keeps its own best
// matches, so every match can reach the list when the limit allows.
TEST(SearchFolderWords, ManySmallFoldersKeepEveryMatch) {
  std::vector<TreeEntry> t = {{"/r", true, 0}};
  for (int i = 0; i < 150; ++i) {
    const std::string d = "/r/pick" + std::to_string(i);
    t.push_back({d, true, kOld});
    for (int f = 0; f < 5; ++f) t.push_back({d + "/alpha " + std::to_string(f) + ".txt", false, kOld});
    t.push_back({"/r/other" + std::to_string(i) + ".txt", false, kOld});  // the folders' ranges apart
  }
  IndexFixture fx(test::build_tree(t));
  Searcher s(4);
  const auto r = s.run(fx.snapshot(), "in:pick alpha", 1000);
  EXPECT_EQ(r.total_matched, 750u);
  EXPECT_EQ(r.hits.size(), 750u);
  const std::vector<std::string> got = test::targets(r);
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), 750u);
}

// Outside the folders holding an other word, a name is read for the word
// before the needle is tried: names of every length around the vector
// steps' 16-byte pieces and past 64 bytes, the word at every place and in
// any case, near misses, names with other characters. Every path holding
// the word is counted.
TEST(SearchFolderWords, OtherWordInTheNameAtAnyPlace) {
  std::vector<TreeEntry> t = {{"/r", true, 0}, {"/r/plain", true, kOld}};
  std::vector<std::string> paths;
  static const char* const kWords[] = {"cargo", "CarGo", "CARGO", "carg", "argo", "c_argo", "cargo", "cArgO"};
  std::mt19937 rng(77);
  for (int i = 0; i < 3000; ++i) {
    const std::size_t len = rng() % 90;
    std::string name;
    for (std::size_t k = 0; k < len; ++k) name += "abcgor_-XO"[rng() % 10];
    const std::string w = kWords[rng() % 8];
    name.insert(name.size() == 0 ? 0 : rng() % (name.size() + 1), w);
    if (rng() % 9 == 0) name.insert(rng() % (name.size() + 1), "\xC3\xA9");  // é
    name += std::to_string(i) + ".txt";
    paths.push_back("/r/plain/" + name);
    t.push_back({paths.back(), false, kOld});
  }
  t.push_back({"/r/Cargo box", true, kOld});
  for (int i = 0; i < 40; ++i) {
    paths.push_back("/r/Cargo box/item" + std::to_string(i) + ".txt");
    t.push_back({paths.back(), false, kOld});
  }
  std::uint32_t expected = 0;
  for (const std::string& path : paths) expected += match_candidate(path, {"cargo"}, {}) ? 1 : 0;
  ASSERT_GT(expected, 1000u);
  IndexFixture pruned(test::build_tree(t)), plain(test::build_tree(t), /*aids=*/false);
  Searcher s(2);
  for (IndexFixture* fx : {&pruned, &plain}) {
    EXPECT_EQ(s.run(fx->snapshot(), "cargo txt", 20).total_matched, expected) << (fx == &plain ? "plain" : "");
    EXPECT_EQ(s.run(fx->snapshot(), "CARGO txt", 20).total_matched, expected) << (fx == &plain ? "plain" : "");
  }
}

// Random trees and queries of several words, excluded words and in:, with a
// fixed seed.
TEST(SearchFolderWords, RandomQueriesAnswerAsThePlainScan) {
  static const char* const kParts[] = {"ab", "cd", "abc", "x", "报", "告", "K", kKelvin.c_str(), "é", "1", "-", "ra"};
  std::mt19937 rng(4242);
  auto word = [&](int parts) {
    std::string w;
    for (int i = 0; i < parts; ++i) w += kParts[rng() % 12];
    return w;
  };
  for (int round = 0; round < 3; ++round) {
    std::vector<TreeEntry> t = {{"/r", true, 0}};
    std::vector<std::string> open = {"/r"};
    for (int i = 0; i < 6000; ++i) {
      while (open.size() > 1 && rng() % 5 == 0) open.pop_back();
      const std::string path = open.back() + "/" + word(1 + rng() % 3) + std::to_string(i);
      const bool is_dir = rng() % 4 == 0;
      t.push_back({path, is_dir, kOld});
      if (is_dir) open.push_back(path);
    }
    IndexFixture pruned(test::build_tree(t)), plain(test::build_tree(t), /*aids=*/false);
    for (IndexFixture* fx : {&pruned, &plain}) fx->remove(t[1 + round * 7].path);
    Searcher s(3);
    for (int qi = 0; qi < 60; ++qi) {
      std::string q;
      const int words = 1 + rng() % 3;
      for (int w = 0; w < words; ++w) q += word(1 + rng() % 2) + " ";
      if (rng() % 3 == 0) q += "-" + word(1) + " ";
      if (rng() % 4 == 0) q += "in:" + word(1) + " ";
      q += word(1);
      SCOPED_TRACE(q);
      expect_same(s.run(pruned.snapshot(), q, 20), s.run(plain.snapshot(), q, 20), q);
    }
  }
}

}  // namespace
}  // namespace kv::file_index
