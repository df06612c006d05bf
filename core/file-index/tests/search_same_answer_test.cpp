// A file is found the same way whether it was indexed by a full scan or
// added to the overlay after the index was ready, and whether or not the
// index's search aids are prepared yet: the same hits, in the same order,
// and the same count. Names that fold (accents, a dotted capital I), that
// compose into other letters (a Kelvin sign, a compatibility ideograph) or
// carry pinyin spellings are where the quick tests could tell them apart.

#include <gtest/gtest.h>

#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <cstring>
#include <set>

#include "index_test_util.h"
#include "kv/file_index/incremental.h"
#include "kv/file_index/search.h"
#include "kv/file_index/search_aids.h"
#include "search_fixture.h"

namespace kv::file_index {
namespace same_answer {
namespace {

using test::TempDir;

constexpr std::int64_t kNow = 1'800'000'000;

// The hits as the user sees them: the target, its score and highlights.
std::vector<std::string> shown(const FileSearchResult& r) {
  std::vector<std::string> out;
  for (const SearchHit& h : r.hits) {
    std::string line = h.primary_target + " " + std::to_string(h.debug_score ? h.debug_score->total : 0.0);
    for (const MatchRange& m : h.title_highlights) line += " " + std::to_string(m.start_utf16) + "+" + std::to_string(m.len_utf16);
    out.push_back(std::move(line));
  }
  return out;
}

class SameAnswerTest : public ::testing::Test {
 protected:
  // What sits in the tree before the first index is built.
  void SetUp() override {
    test::make_dir(root + "/docs");
    test::make_dir(root + "/code");
    test::make_dir(home);
    test::write_file(root + "/docs/plan.txt", "p");
    test::write_file(root + "/docs/Alpha Beta.txt", "a");
    // Names that begin with the query: they outrank an exact name only when
    // that name lost its exact-name weight.
    for (int i = 0; i < 60; ++i) test::write_file(root + "/code/video.go." + std::to_string(i), "v");
  }

  // What the user adds once the index is ready.
  std::vector<std::string> add_files() {
    const std::vector<std::string> files = {
        "/docs/caf\xC3\xA9.txt",                          // composed accent
        "/docs/cafe\xCC\x81 au lait.txt",                 // decomposed accent
        "/docs/r\xC3\xA9sum\xC3\xA9.txt",                 // composed
        "/docs/re\xCC\x81sume\xCC\x81 2024.pdf",          // decomposed
        "/docs/\xE2\x84\xAA" "elvin report.txt",          // Kelvin sign: "K" once composed
        "/\xE2\x84\xAA" "elvin_dir/india_file.md",       // in a folder so named
        "/\xEF\xA4\x80\xE5\xAD\x97test.txt",             // a compatibility ideograph: U+8C48 once composed
        "/docs/crab.txt",
        "/\xE6\x95\xB0\xE6\x8D\xAE\xE6\xA8\xA1\xE5\x9E\x8B.pdf",  // 数据模型.pdf
        "/RenamedBig/one.txt",
        "/RenamedBig/inner/two.txt",
        "/code/video.go",
        "/docs/\xC4\xB0stanbul.txt",  // a dotted capital I
        "/docs/\xC3\x98resund.txt",   // a stroke, not a mark
        "/docs/gr\xFC\xDF.log",       // Latin-1 bytes: not UTF-8, shown with U+FFFD
        "/\xE9t\xE9_dir/zed.md",       // in a folder so named
    };
    std::vector<std::string> changed;
    for (const std::string& f : files) {
      const std::string path = root + f;
      test::make_dir(std::filesystem::path(path).parent_path().string());
      test::write_file(path, "x");
      test::set_mtime(path, 1'500'000'000);
      // The watcher reports a new folder, or a new file in a known one.
      const std::size_t second = f.find('/', 1);
      const std::string reported = second == std::string::npos || f.starts_with("/docs/") || f.starts_with("/code/")
                                       ? path
                                       : root + f.substr(0, second);
      if (std::find(changed.begin(), changed.end(), reported) == changed.end()) changed.push_back(reported);
    }
    return changed;
  }

  // A base with the aids the indexer prepares once it is open; without
  // them the search reads every name itself.
  std::shared_ptr<LazyMmapBase> open_base(const std::string& name, bool with_aids = true) {
    const std::string index_path = dir / name;
    auto base = test::build_base({root}, rules, index_path, home);
    if (!with_aids) return base;
    auto loaded = base->get_or_load();
    if (!loaded) throw std::runtime_error("cannot load the index");
    auto aids = prepare_search_aids(index_path, loaded.value()->header());
    if (!aids || !aids->pairs_ready) throw std::runtime_error("cannot prepare the search aids");
    base->set_search_aids(std::move(*aids));
    return base;
  }

  FileSearchResult run(const IndexSnapshot& snap, std::string_view query) {
    return search_files(arena, snap, query, 50, true, RankingState{}, kNow, home, 1, generation);
  }

  TempDir dir;
  std::string root = dir / "tree";
  std::string home = dir / "home";
  IgnoreRules rules = IgnoreRules::load(std::nullopt, home);
  tbb::task_arena arena{4};
  std::atomic<std::uint64_t> generation{1};
};

TEST_F(SameAnswerTest, AFileIsFoundAlikeFromTheFullIndexAndFromTheOverlay) {
  // The overlay: the files added after the first index was built.
  IndexSnapshot overlaid;
  overlaid.base = open_base("first.bin");
  const std::vector<std::string> changed = add_files();
  apply_incremental_batch(changed, overlaid.base.get(), overlaid.overlay, rules, true, home);
  overlaid.seal();
  ASSERT_GE(overlaid.overlay.entries.size(), 12u);
  // The full index: the same tree, rebuilt; also before its aids are ready.
  IndexSnapshot rebuilt, bare;
  rebuilt.base = open_base("rebuilt.bin");
  bare.base = open_base("bare.bin", false);

  struct Case {
    const char* query;
    std::set<std::string> found;  // among the added files and folders (below the tree)
  };
  const std::string docs = "/docs/";
  const std::string kelvin_dir = "/\xE2\x84\xAA" "elvin_dir";
  const std::string data_model = "/\xE6\x95\xB0\xE6\x8D\xAE\xE6\xA8\xA1\xE5\x9E\x8B.pdf";
  const Case cases[] = {
      // Accents are ignored by a query typed without them.
      {"cafe", {docs + "caf\xC3\xA9.txt", docs + "cafe\xCC\x81 au lait.txt"}},
      {"resume", {docs + "r\xC3\xA9sum\xC3\xA9.txt", docs + "re\xCC\x81sume\xCC\x81 2024.pdf"}},
      {"rsm", {docs + "r\xC3\xA9sum\xC3\xA9.txt", docs + "re\xCC\x81sume\xCC\x81 2024.pdf"}},
      {"caf\xC3\xA9", {docs + "caf\xC3\xA9.txt", docs + "cafe\xCC\x81 au lait.txt"}},
      {"Cafe", {}},  // upper case asks for upper case
      // Letters that only the composed name holds.
      {"kelvin", {docs + "\xE2\x84\xAA" "elvin report.txt", kelvin_dir}},
      {"Kelvin", {docs + "\xE2\x84\xAA" "elvin report.txt", kelvin_dir}},
      {"kr", {docs + "\xE2\x84\xAA" "elvin report.txt", kelvin_dir}},
      {"india in:kelvin", {kelvin_dir + "/india_file.md"}},
      {"in:kelvin", {kelvin_dir, kelvin_dir + "/india_file.md"}},
      {"\xE8\xB1\x88", {"/\xEF\xA4\x80\xE5\xAD\x97test.txt"}},  // 豈
      {"\xE8\xB1\x88\xE5\xAD\x97", {"/\xEF\xA4\x80\xE5\xAD\x97test.txt"}},
      // A short needle needs a word that begins with its first letter.
      {"ab", {docs + "Alpha Beta.txt"}},
      // Spellings: initials, the full spelling and the other reading of 数.
      {"sjmx", {data_model}},
      {"shujumoxing", {data_model}},
      {"shuoju", {data_model}},
      {"pdfsj", {data_model}},
      // A folder found by "in:" is itself a hit.
      {"in:renamedbig", {"/RenamedBig", "/RenamedBig/one.txt", "/RenamedBig/inner", "/RenamedBig/inner/two.txt"}},
      {"in:renamedbig two", {"/RenamedBig/inner/two.txt"}},
      // An exact name keeps its place above names that only begin with it.
      {"video.go", {"/code/video.go"}},
      {"istanbul", {docs + "\xC4\xB0stanbul.txt"}},
      {"oresund", {docs + "\xC3\x98resund.txt"}},
      // Names that are not UTF-8, by their valid parts.
      {"log", {docs + "gr\xEF\xBF\xBD\xEF\xBF\xBD.log"}},
      {"zed", {"/\xEF\xBF\xBDt\xEF\xBF\xBD_dir/zed.md"}},
  };
  for (const Case& c : cases) {
    const FileSearchResult full = run(rebuilt, c.query);
    const FileSearchResult over = run(overlaid, c.query);
    const FileSearchResult plain = run(bare, c.query);
    for (const FileSearchResult* r : {&full, &over, &plain}) {
      std::set<std::string> found;
      for (const SearchHit& h : r->hits) {
        const std::string rel = h.primary_target.substr(root.size());
        const bool filler = rel.empty() || rel.starts_with("/docs/plan") || rel.starts_with("/code/video.go.");
        if (!filler) found.insert(rel);
      }
      EXPECT_EQ(found, c.found) << c.query << (r == &full ? " (full index)" : r == &over ? " (overlay)" : " (no aids)");
    }
    EXPECT_EQ(full.total_matched, over.total_matched) << c.query;
    EXPECT_EQ(shown(full), shown(over)) << c.query;
    EXPECT_TRUE(full.hits == over.hits) << c.query;
    EXPECT_EQ(full.total_matched, plain.total_matched) << c.query;
    EXPECT_EQ(shown(full), shown(plain)) << c.query;
  }
  // The exact name comes first, from either.
  for (const IndexSnapshot* s : {&rebuilt, &overlaid}) {
    const FileSearchResult r = run(*s, "video.go");
    ASSERT_FALSE(r.hits.empty());
    EXPECT_EQ(r.hits[0].primary_target, root + "/code/video.go");
    EXPECT_EQ(r.total_matched, 61u);
  }
}

// Many names that fold, compose or carry spellings, each either in the
// index or added to the overlay over an index without it: every query
// answers alike, its count included.
TEST(SameAnswer, NamesAnswerAlikeFromTheIndexAndFromTheOverlay) {
  const char* const stems[] = {"caf\xC3\xA9", "Cafe\xCC\x81", "r\xC3\xA9sum\xC3\xA9", "\xE2\x84\xAA" "elvin",
                               "\xC4\xB0stanbul", "\xC3\x98re", "\xE6\x95\xB0\xE6\x8D\xAE",
                               "\xE6\x8A\xA5\xE5\x91\x8A caf\xC3\xA9", "\xEF\xA4\x80\xE5\xAD\x97", "report",
                               "crab", "Alpha Beta", "video.go", "Na\xC3\xAFve", "kr"};
  const char* const folders[] = {"/data", "/data/\xE2\x84\xAA" "elvin_dir", "/data/\xE6\x95\xB0\xE6\x8D\xAE",
                                 "/data/Caf\xC3\xA9s", "/data/plain"};
  std::vector<test::TreeEntry> all;
  std::vector<bool> added;  // per entry of `all`: made after the index
  for (std::size_t f = 0; f < std::size(folders); ++f) {
    all.push_back({folders[f], true, 1'000'000'000});
    added.push_back(false);
    for (std::size_t i = 0; i < std::size(stems); ++i)
      for (const char* suffix : {".txt", " 2.pdf", "x.md"}) {
        all.push_back({std::string(folders[f]) + "/" + stems[i] + suffix, false, 1'000'000'000});
        added.push_back((i + f + std::strlen(suffix)) % 3 == 0);
      }
  }
  test::IndexFixture full(test::build_tree(all));
  std::vector<test::TreeEntry> first;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (!added[i]) first.push_back(all[i]);
  test::IndexFixture split(test::build_tree(first));
  for (std::size_t i = 0; i < all.size(); ++i)
    if (added[i]) split.add_overlay(all[i].path, all[i].dir, all[i].mtime);
  test::Searcher s(2);
  for (const char* q : {"cafe", "caf\xC3\xA9", "Cafe", "CAFE", "resume", "rsm", "kelvin", "Kelvin", "kr", "k", "ke",
                        "istanbul", "is", "i", "ore", "oresund", "naive", "na\xC3\xAFve", "ab", "crab", "cr",
                        "video.go", "video", "sj", "shuju", "shuoju", "bg", "baogao", "bgcafe", "txtsj", "pdfsj",
                        "\xE6\x95\xB0", "\xE8\xB1\x88", "\xE8\xB1\x88\xE5\xAD\x97", "\xE6\x8A\xA5" "cafe",
                        "in:kelvin", "in:kelvin cafe", "in:shuju", "in:sj k", "in:caf\xC3\xA9s r", "in:cafes",
                        "in:data/k", "ext:pdf cafe", "dir: k", "kelvin -pdf", "data cafe", "re ext:md",
                        "\xC4\xB0stanbul pdf", "stanbul -\xC4\xB0stanbul", "istanbul pdf", "in:\xC4\xB0"}) {
    const FileSearchResult a = s.run(full.snapshot(), q, 1000);
    const FileSearchResult b = s.run(split.snapshot(), q, 1000);
    EXPECT_EQ(a.total_matched, b.total_matched) << q;
    EXPECT_EQ(shown(a), shown(b)) << q;
  }
}

// A needle of ideographs scans the names with spellings in chunks; names
// stored decomposed, or not UTF-8, lie in several of them, far from a
// chunk's start. Each is read as it is wherever it lies.
TEST(SameAnswer, IdeographNamesAnswerAlikeAcrossChunks) {
  std::vector<test::TreeEntry> all = {{"/t", true, 1}};
  std::vector<std::string> expected, others;
  for (int i = 0; i < 12000; ++i) {
    std::string path = "/t/\xE6\x8A\xA5\xE5\x91\x8A " + std::to_string(i);  // 报告 i
    if (i % 2500 == 7) {
      path = "/t/\xEF\xA4\x80 " + std::to_string(i);  // a compatibility ideograph: 豈 once composed
      expected.push_back(path);
    } else if (i % 2500 == 9) {
      path = "/t/\xE8\xB1\x88 caf" "e\xCC\x81 " + std::to_string(i);  // 豈 café, stored decomposed
      expected.push_back(path);
    } else if (i % 2500 == 11) {
      path = "/t/\xE8\xB1\x88 \xFF " + std::to_string(i);  // not UTF-8: read as the empty name
    } else if (i % 2500 == 13) {
      path = "/t/\xF0\xAF\xA0\x80 caf" "e\xCC\x81 " + std::to_string(i);  // 丽 once composed, beyond U+FFFF
      others.push_back(path);
    }
    all.push_back({path, false, 1});
  }
  test::IndexFixture full(test::build_tree(all));
  test::IndexFixture bare(test::build_tree(all), false);
  test::Searcher s(2);
  for (test::IndexFixture* f : {&full, &bare}) {
    const FileSearchResult r = s.run(f->snapshot(), "\xE8\xB1\x88", 100);
    std::vector<std::string> found = test::targets(r);
    std::sort(found.begin(), found.end());
    std::vector<std::string> want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want) << (f == &full ? "full index" : "no aids");
    EXPECT_EQ(r.total_matched, want.size());
  }
  for (test::IndexFixture* f : {&full, &bare})
    EXPECT_EQ(test::targets(s.run(f->snapshot(), "\xE4\xB8\xBD", 100)).size(), others.size());  // 丽
  // The decomposed names with another word, whichever comes last.
  for (const char* q : {"\xE8\xB1\x88 cafe", "cafe \xE8\xB1\x88"})
    for (test::IndexFixture* f : {&full, &bare})
      EXPECT_EQ(s.run(f->snapshot(), q, 100).total_matched, 5u) << q;
}

// Every word of a query, an "in:" folder and an excluded word ignore accents
// as the last word does, unless they hold one themselves; full spellings of
// Chinese names count for every word as their initials do. The answer is the
// same whichever word comes last, from the full index, without its aids, and
// from the overlay.
TEST(SameAnswer, EveryWordFoldsAccentsAsTheLastWordDoes) {
  const std::string zurich = "/t/notes/Z\xC3\xBCrich report.md";
  const std::string sao_paulo = "/t/notes/S\xC3\xA3o Paulo.txt";
  const std::string creme = "/t/notes/cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e.txt";
  const std::string cafe_report = "/t/notes/caf\xC3\xA9 report.md";
  const std::string plain_cafe = "/t/notes/cafe report plain.md";
  const std::string plain_report = "/t/notes/plain report.md";
  const std::string cafe_dir = "/t/caf\xC3\xA9";
  const std::string izmir = "/t/\xC4\xB0zmir";
  const std::string koln = "/t/Ko\xCC\x88ln";                            // stored decomposed
  const std::string izmir_voyage = "/t/notes/i\xCC\x87zmir voyage.md";  // a dot above that composes with no letter
  const std::string geneve = "/t/Gen\xC3\xA8ve";
  const std::string data_dir = "/t/\xE6\x95\xB0\xE6\x8D\xAE";                                     // 数据
  const std::string data_report = "/t/\xE6\x95\xB0\xE6\x8D\xAE report.md";                        // 数据 report.md
  const std::string model_report = "/t/\xE6\x95\xB0\xE6\x8D\xAE\xE6\xA8\xA1\xE5\x9E\x8B report.md";  // 数据模型 report.md
  const std::vector<test::TreeEntry> base = {{"/t", true, 1}, {"/t/notes", true, 1}, {"/t/notes/filler.txt", false, 1}};
  const std::vector<test::TreeEntry> later = {
      {zurich, false, 1}, {sao_paulo, false, 1}, {creme, false, 1}, {cafe_report, false, 1},
      {plain_cafe, false, 1}, {plain_report, false, 1}, {izmir_voyage, false, 1}, {cafe_dir, true, 1},
      {cafe_dir + "/india.txt", false, 1}, {cafe_dir + "/menu.txt", false, 1}, {izmir, true, 1}, {izmir + "/plan.md", false, 1}, {geneve, true, 1},
      {geneve + "/budget.xlsx", false, 1}, {data_dir, true, 1}, {data_dir + "/india.txt", false, 1},
      {data_report, false, 1}, {model_report, false, 1}, {koln, true, 1}, {koln + "/plan.md", false, 1},
  };
  std::vector<test::TreeEntry> all = base;
  all.insert(all.end(), later.begin(), later.end());
  test::IndexFixture full(test::build_tree(all));
  test::IndexFixture bare(test::build_tree(all), false);
  test::IndexFixture split(test::build_tree(base));
  for (const test::TreeEntry& e : later) split.add_overlay(e.path, e.dir, e.mtime);
  test::Searcher s(2);

  struct Case {
    const char* query;
    std::set<std::string> found;
  };
  const std::set<std::string> reports_but_cafe = {zurich, plain_report, data_report, model_report};
  std::set<std::string> reports_but_accented_cafe = reports_but_cafe;
  reports_but_accented_cafe.insert(plain_cafe);
  const Case cases[] = {
      // Other words.
      {"zurich report", {zurich}},
      {"report zurich", {zurich}},
      {"Zurich report", {zurich}},
      {"sao paulo", {sao_paulo}},
      {"paulo sao", {sao_paulo}},
      {"creme brulee", {creme}},
      {"brulee creme", {creme}},
      {"geneve budget", {geneve + "/budget.xlsx"}},
      {"geneve/budget xlsx", {geneve + "/budget.xlsx"}},
      // A word with an accent asks for it.
      {"cafe report", {cafe_report, plain_cafe}},
      {"caf\xC3\xA9 report", {cafe_report}},
      {"gen\xC3\xA8ve budget", {geneve + "/budget.xlsx"}},
      // "in:" folders.
      {"in:cafe india", {cafe_dir + "/india.txt"}},
      {"in:caf\xC3\xA9 india", {cafe_dir + "/india.txt"}},
      {"in:cafe", {cafe_dir, cafe_dir + "/india.txt", cafe_dir + "/menu.txt"}},
      {"in:izmir", {izmir, izmir + "/plan.md"}},
      {"in:IZMIR plan", {izmir + "/plan.md"}},
      {"in:geneve", {geneve, geneve + "/budget.xlsx"}},
      // Excluded words.
      {"report -cafe", reports_but_cafe},
      {"report -caf\xC3\xA9", reports_but_accented_cafe},
      {"report -zurich", {plain_report, cafe_report, plain_cafe, data_report, model_report}},
      {"india -cafe", {data_dir + "/india.txt"}},
      // A dotted capital I lower-cases into an i and a dot above, which
      // every word but the last holds as an accent; a lone dot above in a
      // name is an accent too.
      {"in:\xC4\xB0zmir", {izmir, izmir + "/plan.md"}},
      {"\xC4\xB0zmir plan", {izmir + "/plan.md"}},
      {"plan -\xC4\xB0zmir", {plain_report, plain_cafe, koln + "/plan.md"}},
      {"plan -izmir", {plain_report, plain_cafe, koln + "/plan.md"}},
      {"\xC4\xB0zmir voyage", {izmir_voyage}},
      {"izmir voyage", {izmir_voyage}},
      {"voyage izmir", {izmir_voyage}},
      {"voyage -izmir", {}},
      // A name stored decomposed reads as composed.
      {"in:koln", {koln, koln + "/plan.md"}},
      {"in:k\xC3\xB6ln plan", {koln + "/plan.md"}},
      {"koln plan", {koln + "/plan.md"}},
      {"plan -ko\xCC\x88ln", {plain_report, plain_cafe, izmir + "/plan.md"}},
      // Spellings of Chinese names, full and initials.
      {"shuju report", {data_report, model_report}},
      {"shujumoxing report", {model_report}},
      {"sjmx report", {model_report}},
      {"report shuju", {data_report, model_report}},
      {"in:shuju india", {data_dir + "/india.txt"}},
      {"in:sj india", {data_dir + "/india.txt"}},
      {"shuju india", {data_dir + "/india.txt"}},
  };
  for (const Case& c : cases) {
    const FileSearchResult a = s.run(full.snapshot(), c.query);
    const FileSearchResult b = s.run(bare.snapshot(), c.query);
    const FileSearchResult o = s.run(split.snapshot(), c.query);
    for (const FileSearchResult* r : {&a, &b, &o}) {
      std::set<std::string> found;
      for (const SearchHit& h : r->hits) found.insert(h.primary_target);
      EXPECT_EQ(found, c.found) << c.query << (r == &a ? " (full index)" : r == &o ? " (overlay)" : " (no aids)");
      EXPECT_EQ(r->total_matched, c.found.size()) << c.query;
    }
    EXPECT_EQ(shown(a), shown(b)) << c.query;
    EXPECT_EQ(shown(a), shown(o)) << c.query;
  }
}

}  // namespace
}  // namespace same_answer
}  // namespace kv::file_index
