// Content search: the query's tokens, the folders searched, ripgrep and the
// in-process scan over one fixture folder, hits, and the ripgrep child's end
// on every way out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <future>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "../src/content_search.h"
#include "engine_test_util.h"
#include "kv/file_index/scanner.h"
#include "kv/providers/calculator.h"
#include "kv/text.h"

using namespace kv;
using namespace kv::providers::content;
using kv::test::TempDir;
using kv::test::write_file;

namespace {

constexpr const char* kRipgrep = "/usr/bin/rg";

bool have_ripgrep() {
  struct stat st {};
  return ::stat(kRipgrep, &st) == 0 && S_ISREG(st.st_mode);
}

// Nothing is left of any child: no running process, no zombie.
bool no_child_left() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

file_index::IgnoreRules rules_of(std::string_view text = {}) { return file_index::IgnoreRules::from_text(text, "/nonexistent-home"); }

std::set<std::string> found(const ContentSearchResult& r, const std::string& root) {
  std::set<std::string> out;
  for (const auto& h : r.hits) {
    std::string id = h.id;
    const std::string prefix = "content:" + root + "/";
    if (id.starts_with(prefix)) id = id.substr(prefix.size());
    out.insert(id);
  }
  return out;
}

// The fixture folder: text files, a binary file, a file over 1 MiB and an
// excluded folder.
class ContentFixture : public testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_ / "root";
    write_file(root_ + "/notes/a.md", "first line\nhello world and hello again\nthird hello\nhello four\n");
    write_file(root_ + "/notes/plan.TXT", "nothing\nHello plan\n");
    write_file(root_ + "/src/b.rs", "fn hello() {}\n");
    write_file(root_ + "/src/data.bin.txt", std::string("\0\0hello binary\n", 15));
    write_file(root_ + "/big.txt", std::string(1100 * 1024, 'x') + "\nhello big\n");
    write_file(root_ + "/node_modules/pkg/x.md", "hello module\n");
    write_file(root_ + "/photo.jpeg", "hello jpeg\n");
  }

  ContentSearchResult search(std::string_view query, const ContentSearchEnv& env, std::uint32_t limit = 50,
                             std::string_view home = "/nonexistent-home") {
    return search_file_contents(query, {root_}, rules_, home, limit, 1, generation_, env);
  }

  static ContentSearchEnv ripgrep_env() {
    ContentSearchEnv env;
    env.rg_candidates = {kRipgrep};
    env.rg_deadline = std::chrono::hours(1);  // a loaded machine still gets every hit
    return env;
  }
  static ContentSearchEnv scan_env() {
    ContentSearchEnv env;
    env.rg_candidates = {};
    return env;
  }

  TempDir tmp_;
  std::string root_;
  file_index::IgnoreRules rules_ = rules_of();
  std::atomic<std::uint64_t> generation_{1};
};

}  // namespace

// ---- the query -------------------------------------------------------------------

TEST(ContentQuery, Tokens) {
  struct Case {
    const char* query;
    ContentQuery expected;
  };
  const Case cases[] = {
      {"ext:md,.TXT invoice", {"invoice", {"md", "txt"}, std::nullopt}},
      {"ext: in: hi there", {"hi there", {}, std::nullopt}},
      {"in:~/Notes  meeting\tnotes", {"meeting notes", {}, std::string("~/Notes")}},
      {"in:a x in:b y", {"x y", {}, std::string("b")}},
      {"ext:..rs,, ext:Md x", {"x", {"rs", "md"}, std::nullopt}},
      {"EXT:md IN:x word", {"EXT:md IN:x word", {}, std::nullopt}},
      {"ext:md in:docs", {"", {"md"}, std::string("docs")}},
      {"\u3000全文\u00a0检索 ", {"全文 检索", {}, std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_content_query(c.query), c.expected) << c.query;
}

TEST(ContentQuery, TooShortOrOnlyFiltersFindNothing) {
  std::atomic<std::uint64_t> gen{1};
  const auto rules = rules_of();
  ContentSearchEnv env;
  env.rg_candidates = {"/nonexistent/rg"};
  for (const char* q : {"ext:md in:/tmp", "ext:md a", "x", ""})
    EXPECT_TRUE(search_file_contents(q, {"/tmp"}, rules, "", 10, 1, gen, env).hits.empty()) << q;
}

// ---- folders -----------------------------------------------------------------------

TEST(ContentFolders, Resolution) {
  TempDir tmp;
  const std::string home = tmp / "home";
  for (const char* d : {"Notes", "Desktop", "Documents", "Downloads", "Library", ".cache", "Projects", "Music"})
    std::filesystem::create_directories(home + "/" + d);
  write_file(home + "/loose.txt", "x");
  const std::string other = tmp / "other";
  std::filesystem::create_directories(other + "/inner");
  const std::string link = tmp / "link";
  std::filesystem::create_directory_symlink(other, link);

  struct Case {
    const char* name;
    std::optional<std::string> filter;
    std::vector<std::string> roots;
    std::string home;
    bool fda;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"absolute folder", other, {home}, home, true, {other}},
      {"tilde folder", std::string("~/Notes"), {other}, home, true, {home + "/Notes"}},
      {"relative, inside home", std::string("Notes"), {other}, home, true, {home + "/Notes"}},
      {"not a folder: roots", std::string("~/loose.txt"), {other}, home, true, {other}},
      {"missing: roots", std::string("Nowhere"), {other}, home, true, {other}},
      {"tilde without home: roots", std::string("~/Notes"), {other}, "", true, {other}},
      {"holding a NUL: roots", home + std::string("/Notes\0x", 8), {other}, home, true, {other}},
      {"system and missing roots left out",
       std::nullopt,
       {"/System/Library", "/Applications", tmp / "missing", other},
       home,
       true,
       {other}},
      {"home split without access",
       std::nullopt,
       {home, other},
       home,
       false,
       {home + "/Music", home + "/Notes", home + "/Projects", other}},
      {"home whole with access", std::nullopt, {home}, home, true, {home}},
      // Each real folder once, none inside another: the first given stays, by its own name.
      {"one folder by a link, a dot and a slash", std::nullopt, {other, link, other + "/.", other + "/"}, home, true,
       {other}},
      {"a link given first", std::nullopt, {link, other}, home, true, {link}},
      {"a root inside another", std::nullopt, {other + "/inner", link}, home, true, {link}},
      {"a root inside a subfolder of the split home", std::nullopt, {home, home + "/Notes/../Music"}, home, false,
       {home + "/Music", home + "/Notes", home + "/Projects"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = resolve_search_folders(c.filter, c.roots, c.home, c.fda);
    // Subfolders come in listing order, which the file system chooses.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.name;
  }
}

// ---- ripgrep's command line and output --------------------------------------------

TEST(Ripgrep, Arguments) {
  const auto rules = rules_of("build\n*.log\n!keep\nsecret/stuff\n");
  const auto args = ripgrep_arguments("-e text", {"md", "txt"}, {"/a", "/b c"}, rules);
  const std::vector<std::string> head = {"--json", "--smart-case", "--fixed-strings", "--max-filesize",
                                         "1M",     "--max-count",  "2"};
  ASSERT_GT(args.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), args.begin()));
  // The file index's folder rules, matched without case, then the user's
  // rules, then the extensions.
  std::vector<std::string> middle;
  for (const std::string& g : rules.builtin_exclude_globs()) middle.insert(middle.end(), {"--iglob", "!" + g});
  ASSERT_FALSE(middle.empty());
  // A rule on file names is a file type, which ripgrep applies to files only.
  const std::vector<std::string> tail = {
      "--glob", "!**/build/**", "--glob",     "!secret/stuff", "--type-add", "kvignored:*.log", "--type-not",
      "kvignored", "--iglob",   "*.md",       "--iglob",       "*.txt",      "--",              "-e text",
      "/a",     "/b c"};
  middle.insert(middle.end(), tail.begin(), tail.end());
  ASSERT_EQ(args.size(), head.size() + middle.size());
  EXPECT_TRUE(std::equal(middle.begin(), middle.end(), args.begin() + static_cast<long>(head.size())));
}

// Searched from a folder that lies in one a rule names, the rules hold
// below that folder only: a rule on names is tied to each folder searched,
// and a rule on one place is left to the reader.
TEST(Ripgrep, ArgumentsForFoldersInsideALeftOutFolder) {
  const auto rules = file_index::IgnoreRules::from_text("data\nsecret/stuff\n*.log\n", "/h");
  const auto args = ripgrep_arguments("t", {}, {"/h/data/p", "/h/q [1]/"}, rules);
  auto has = [&](const std::string& a) { return std::find(args.begin(), args.end(), a) != args.end(); };
  for (const char* present : {"!/h/data/p/**/data/**", "!/h/q \\[1\\]/**/data/**", "!/h/data/p/**/node_modules/**",
                              "!/h/q \\[1\\]/**/node_modules/**", "kvignored:*.log"})
    EXPECT_TRUE(has(present)) << present;
  for (const char* absent : {"!**/data/**", "!**/node_modules/**", "!secret/stuff", "!/h/.cache/**"})
    EXPECT_FALSE(has(absent)) << absent;
  // Elsewhere the rules go in as they are.
  const auto plain = ripgrep_arguments("t", {}, {"/h/docs"}, rules);
  for (const char* present : {"!**/data/**", "!**/node_modules/**", "!secret/stuff", "!/h/.cache/**"})
    EXPECT_NE(std::find(plain.begin(), plain.end(), present), plain.end()) << present;
}

// ripgrep refuses the whole search over one glob it cannot parse. The index
// takes a rule's text literally ("[ok]x" names that folder alone), and so do
// the globs: a hand-edited rule ripgrep could not parse as a glob reaches
// it escaped, and the others still apply.
TEST(Ripgrep, RulesRipgrepCannotParseAreLeftOut) {
  const auto rules = rules_of("[unclosed\n[z-a]\n{a,{b}}\n{open\ntrail\\\n[ok]x\nsecret\n");
  const auto args = ripgrep_arguments("text", {}, {"/a"}, rules);
  for (const char* bad : {"![unclosed", "![z-a]", "!{a,{b}}", "!{open", "!trail\\"})
    EXPECT_EQ(std::count_if(args.begin(), args.end(), [&](const std::string& a) { return a.find(bad) != std::string::npos; }), 0)
        << bad;
  for (const char* taken_literally :
       {"!**/\\[unclosed/**", "!**/\\[z-a\\]/**", "!**/\\{a,\\{b\\}\\}/**", "!**/trail\\\\/**", "!**/\\[ok\\]x/**"})
    EXPECT_NE(std::find(args.begin(), args.end(), taken_literally), args.end()) << taken_literally;
  EXPECT_NE(std::find(args.begin(), args.end(), "!**/secret/**"), args.end());
  // A file type's definition ends its glob at a ":": such a rule is left to the reader.
  const auto typed = ripgrep_arguments("text", {}, {"/a"}, rules_of("*.zz:q\n*.log\n"));
  EXPECT_EQ(std::count(typed.begin(), typed.end(), "kvignored:*.zz:q"), 0);
  EXPECT_EQ(std::count(typed.begin(), typed.end(), "kvignored:*.log"), 1);
}

namespace {

// ripgrep's form of a value: {"text": ...} when UTF-8, else {"bytes": base64}.
nlohmann::json rg_data(const std::string& s) {
  if (kv::text::is_valid_utf8(s)) return {{"text", s}};
  return {{"bytes", kv::providers::calculator::base64_encode(s)}};
}

// One "match" message as ripgrep writes it.
std::string match_record(const std::string& path, std::uint32_t line, const std::string& text) {
  const nlohmann::json m = {
      {"type", "match"},
      {"data",
       {{"path", rg_data(path)},
        {"lines", rg_data(text)},
        {"line_number", line},
        {"absolute_offset", 0},
        {"submatches", nlohmann::json::array({{{"match", {{"text", "x"}}}, {"start", 0}, {"end", 1}}})}}}};
  return m.dump();
}

}  // namespace

TEST(Ripgrep, OutputRecords) {
  using namespace std::string_literals;
  const std::string long_line = std::string(219, 'a') + "é tail";  // "é" spans bytes 219-220
  struct Case {
    const char* name;
    std::string record;
    std::optional<RgLine> expected;
  };
  const std::vector<Case> cases = {
      {"text path", match_record("/Users/x/a.txt", 12, "let x = a:b\n"), RgLine{"/Users/x/a.txt", 12, "let x = a:b"}},
      {"path holding a line feed and \": \"", match_record("/odd\nname: 3:1:x", 2, "x\r\n"),
       RgLine{"/odd\nname: 3:1:x", 2, "x"}},
      {"path in bytes: its exact bytes", match_record("/p/caf\xE9.md", 4, "t\n"), RgLine{"/p/caf\xE9.md", 4, "t"}},
      {"line in bytes", match_record("/p", 1, "latin \xE9\n"), RgLine{"/p", 1, "latin \xE9"}},
      {"line cut at 220 bytes, whole characters", match_record("/p", 1, long_line),
       RgLine{"/p", 1, std::string(219, 'a')}},
      {"members in another order, with the list of matches",
       R"({"data":{"submatches":[{"match":{"text":"no"}}],"line_number":7,"lines":{"text":"yes\n"},)"
       R"("path":{"text":"/q"}},"type":"match"})",
       RgLine{"/q", 7, "yes"}},
      {"line number absent", R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"}}})",
       RgLine{"/p", 1, "t"}},
      {"line number null", R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"},"line_number":null}})",
       RgLine{"/p", 1, "t"}},
      {"line number too large",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"},"line_number":4294967296}})",
       RgLine{"/p", 1, "t"}},
      {"line number negative",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"},"line_number":-3}})",
       RgLine{"/p", 1, "t"}},
      {"line number negative, two digits",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"},"line_number":-35}})",
       RgLine{"/p", 1, "t"}},
      {"line number with a fraction",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"},"line_number":2.5}})",
       RgLine{"/p", 1, "t"}},
      {"line number with an exponent",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"},"line_number":3e1}})",
       RgLine{"/p", 1, "t"}},
      {"line number zero", R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"},"line_number":0}})",
       RgLine{"/p", 1, "t"}},
      {"line number outside data",
       R"({"type":"match","x":{"line_number":5},"data":{"path":{"text":"/p"},"lines":{"text":"t"}}})",
       RgLine{"/p", 1, "t"}},
      // What is not a match names no file.
      {"binary-file warning", "/home/u/notes/server.log: WARNING: stopped searching binary file after match "
                              "(found \"\\0\" byte around offset 200012)",
       std::nullopt},
      {"escapes decoded, keys too",
       R"({"t\u0079pe":"match","data":{"path":{"text":"\/p\u00e9"},"lines":{"text":"a\tb \ud83d\ude00 \"q\"\r\n"},)"
       R"("line_number":2}})",
       RgLine{"/p\u00e9", 2, "a\tb \U0001F600 \"q\""}},
      {"long line in bytes, cut at 220 bytes", match_record("/p", 1, std::string(300, 'a') + "\xE9"),
       RgLine{"/p", 1, std::string(220, 'a')}},
      {"lone surrogate", R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"\ud83d x"}}})",
       std::nullopt},
      {"lone high surrogate ending a string",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"x\ud83d"}}})", std::nullopt},
      {"lone low surrogate", R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"\ude00 x"}}})",
       std::nullopt},
      {"high surrogate before another escape",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"\ud83d\n"}}})", std::nullopt},
      {"high surrogate before one that is not low",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"\ud83d\u0041"}}})", std::nullopt},
      {"two high surrogates", R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"\ud83d\ud83d"}}})",
       std::nullopt},
      {"begin message", R"({"type":"begin","data":{"path":{"text":"/p"}}})", std::nullopt},
      // Only a match is a hit: a line around one names its file too.
      {"context message",
       R"({"type":"context","data":{"path":{"text":"/p"},"lines":{"text":"t\n"},"line_number":3,)"
       R"("absolute_offset":0,"submatches":[]}})",
       std::nullopt},
      {"end message", R"({"type":"end","data":{"path":{"text":"/p"},"binary_offset":200012}})", std::nullopt},
      {"vimgrep line", "/p/a.txt\0"s "3:1:text", std::nullopt},
      {"cut short", match_record("/p", 1, "t").substr(0, 60), std::nullopt},
      {"two records on one line", match_record("/p", 1, "t") + match_record("/q", 1, "t"), std::nullopt},
      {"not UTF-8 outside a value", R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"}}} )"
                                    "\xE9",
       std::nullopt},
      {"no line", R"({"type":"match","data":{"path":{"text":"/p"}}})", std::nullopt},
      {"path outside data", R"({"type":"match","path":{"text":"/p"},"data":{"lines":{"text":"t"}}})", std::nullopt},
      {"path three deep outside data", R"({"type":"match","x":{"path":{"text":"/q"}},"data":{"lines":{"text":"t"}}})",
       std::nullopt},
      {"path and line three deep outside data, after data's",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"}},"x":{"path":{"text":"/q"},)"
       R"("lines":{"text":"u"}}})",
       RgLine{"/p", 1, "t"}},
      {"cut short after a whole member", R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"}})",
       std::nullopt},
      {"cut short, then a line feed", match_record("/p", 1, "t").substr(0, 60) + "\n", std::nullopt},
      {"cut short after a whole member, then a line feed",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"}})" "\n",
       std::nullopt},
      {"relative path", match_record("notes.txt", 1, "x"), std::nullopt},
      {"path holding a NUL", match_record("/p\0/q"s, 1, "x"), std::nullopt},
      {"nested too deep",
       R"({"type":"match","data":{"path":{"text":"/p"},"lines":{"text":"t"},"x":)" + std::string(40, '[') +
           std::string(40, ']') + "}}",
       std::nullopt},
      {"bytes that are not base64", R"({"type":"match","data":{"path":{"bytes":"L3A*"},"lines":{"text":"t"}}})",
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_rg_record(c.record), c.expected) << c.name;
}

// The output comes in pieces of any size; a record is read the same
// however it is split, and each ends at its line feed.
TEST(Ripgrep, RecordsReadTheSameHoweverTheOutputIsSplit) {
  const std::string output = match_record("/a", 1, "one\n") + "\n" + "not json\n\n" +
                             R"({"type":"match","data":{"path":{"text":"/b\u00e9"},"lines":{"text":"\ud83d\ude00 x"},)"
                             R"("line_number":12,"submatches":[{"match":{"text":"x"},"start":5,"end":6e0}]}})" "\r\n" +
                             match_record("/c", 3, std::string(10'000, 'c')) + "\n" + R"({"type":"end"})" "\n" +
                             match_record("/d", 4, "last");  // no final line feed
  const std::vector<std::optional<RgLine>> want = {
      RgLine{"/a", 1, "one"}, std::nullopt, std::nullopt, RgLine{"/b\u00e9", 12, "\U0001F600 x"},
      RgLine{"/c", 3, std::string(220, 'c')}, std::nullopt, RgLine{"/d", 4, "last"}};
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{8192}, output.size()}) {
    RgRecordReader reader;
    std::vector<std::optional<RgLine>> got;
    for (std::size_t at = 0; at < output.size(); at += piece) {
      std::string_view chunk = std::string_view(output).substr(at, piece);
      while (reader.feed(chunk)) got.push_back(reader.record());
    }
    if (reader.finish()) got.push_back(reader.record());
    EXPECT_EQ(got, want) << "pieces of " << piece;
  }
}

// ---- hits ----------------------------------------------------------------------------

TEST(ContentHit, Fields) {
  const SearchHit h = content_match_to_hit("/h/docs/Notes.TXT", 12, "Hello World", "world", "/h");
  EXPECT_EQ(h.id, "content:/h/docs/Notes.TXT:12");
  EXPECT_EQ(h.kind, HitKind::ContentMatch);
  EXPECT_EQ(h.title, "Notes.TXT:12  —  Hello World");
  EXPECT_EQ(h.subtitle, "~/docs/Notes.TXT");
  EXPECT_EQ(h.icon_key, IconKey::file_path("/h/docs/Notes.TXT", "txt"));
  EXPECT_EQ(h.primary_target, "/h/docs/Notes.TXT:12");
  EXPECT_EQ(h.title_highlights, (std::vector<MatchRange>{{23, 5}}));
  EXPECT_FALSE(h.debug_score.has_value());
}

TEST(ContentHit, SubtitlesAndHighlights) {
  const std::string long_line = std::string(90, 'a') + " needle";
  struct Case {
    const char* name;
    std::string path;
    std::string line;
    std::string search;
    std::string home;
    std::string subtitle;
    std::vector<MatchRange> highlights;
  };
  const std::vector<Case> cases = {
      {"home only at a component boundary", "/home/ann2/a.md", "x", "zz", "/home/ann", "/home/ann2/a.md", {}},
      {"no home", "/home/ann/a.md", "x", "zz", "", "/home/ann/a.md", {}},
      // "😀" counts two UTF-16 units.
      {"astral characters", "/p/e.md", "😀 Café", "café", "", "/p/e.md", {{14, 4}}},
      // "İ" lower-cases into two characters; the range maps back to it.
      {"expanding lower case", "/p/i.md", "İstanbul", "stan", "", "/p/i.md", {{12, 4}}},
      {"cut off by the preview", "/p/x.md", long_line, "needle", "", "/p/x.md", {}},
      {"found in the file name instead", "/p/needle.md", long_line, "needle", "", "/p/needle.md", {{0, 6}}},
  };
  for (const Case& c : cases) {
    const SearchHit h = content_match_to_hit(c.path, 3, c.line, c.search, c.home);
    EXPECT_EQ(h.subtitle, c.subtitle) << c.name;
    EXPECT_EQ(h.title_highlights, c.highlights) << c.name;
  }
  EXPECT_EQ(content_match_to_hit("/p/.env", 1, "x", "x", "").icon_key.ext, "");
  EXPECT_EQ(content_match_to_hit("/p/x.md", 1, long_line, "x", "").title, "x.md:1  —  " + std::string(80, 'a'));
}

// ---- the two backends over the fixture -------------------------------------------------

TEST_F(ContentFixture, InProcessScan) {
  const ContentSearchEnv env = scan_env();
  struct Case {
    std::string query;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      // One line per file; binary, oversize, unknown-extension and pruned files are skipped.
      {"hello", {"notes/a.md:2", "notes/plan.TXT:2", "src/b.rs:1"}},
      {"ext:rs hello", {"src/b.rs:1"}},
      {"ext:md,.TXT hello", {"notes/a.md:2", "notes/plan.TXT:2"}},
      {"ext:jpeg hello", {"photo.jpeg:1"}},
      // An "in:" word ends at white space: the folder is named from the home
      // folder, whatever characters the temporary folder's path holds.
      {"in:~/src hello", {"src/b.rs:1"}},
      {"third HELLO", {"notes/a.md:3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(search(c.query, env, 50, root_), root_), c.expected) << c.query;
  EXPECT_EQ(search("hello", env, 2).hits.size(), 2u);
}

TEST_F(ContentFixture, Ripgrep) {
  if (!have_ripgrep()) GTEST_SKIP() << "ripgrep is not installed";
  const ContentSearchEnv env = ripgrep_env();
  struct Case {
    std::string query;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      // Up to two lines per file (a.md has three); the line matching twice is one hit;
      // binary, oversize and excluded files are skipped.
      {"hello", {"notes/a.md:2", "notes/a.md:3", "notes/plan.TXT:2", "photo.jpeg:1", "src/b.rs:1"}},
      {"Hello", {"notes/plan.TXT:2"}},
      {"ext:rs hello", {"src/b.rs:1"}},
      {"ext:md,.TXT hello", {"notes/a.md:2", "notes/a.md:3", "notes/plan.TXT:2"}},
      {"in:~/src hello", {"src/b.rs:1"}},
  };
  for (const Case& c : cases) {
    const ContentSearchResult r = search(c.query, env, 50, root_);
    EXPECT_EQ(found(r, root_), c.expected) << c.query;
    EXPECT_EQ(r.hits.size(), c.expected.size()) << c.query;  // no line twice
    EXPECT_EQ(r.total, r.hits.size());
  }
  EXPECT_EQ(search("hello", env, 1).hits.size(), 1u);
  EXPECT_TRUE(no_child_left());
}

TEST_F(ContentFixture, RipgrepHonoursTheUserIgnoreRules) {
  if (!have_ripgrep()) GTEST_SKIP() << "ripgrep is not installed";
  rules_ = rules_of("notes\n");
  EXPECT_EQ(found(search("hello", ripgrep_env()), root_), (std::set<std::string>{"photo.jpeg:1", "src/b.rs:1"}));
  EXPECT_EQ(found(search("hello", scan_env()), root_), (std::set<std::string>{"src/b.rs:1"}));
}

// A folder reached twice among the roots (through a link, as "notes/." or
// "notes/" beside "notes", or inside another root) gives each line once.
TEST_F(ContentFixture, ARootGivenTwiceGivesEachLineOnce) {
  const std::string notes = root_ + "/notes";
  std::filesystem::create_directory_symlink(notes, tmp_ / "notes-link");
  const std::vector<std::string> roots = {notes, tmp_ / "notes-link", notes + "/.", notes + "/", root_ + "/notes/../notes"};
  std::vector<ContentSearchEnv> envs = {scan_env()};
  if (have_ripgrep()) envs.push_back(ripgrep_env());
  for (const ContentSearchEnv& env : envs) {
    const char* const backend = env.rg_candidates.empty() ? "scan" : "ripgrep";
    const auto once = search_file_contents("hello", {notes}, rules_, "", 50, 1, generation_, env);
    const auto r = search_file_contents("hello", roots, rules_, "", 50, 1, generation_, env);
    EXPECT_EQ(found(r, root_), found(once, root_)) << backend;
    EXPECT_EQ(r.hits.size(), once.hits.size()) << backend;
    EXPECT_EQ(r.total, once.total) << backend;
  }
}

// ripgrep's record of a line lists every match in it: a line of 960 KB
// matching 160,000 times makes one of megabytes, which still gives its hit.
TEST_F(ContentFixture, ALongLineMatchingThousandsOfTimesIsFound) {
  if (!have_ripgrep()) GTEST_SKIP() << "ripgrep is not installed";
  std::string line;
  for (int i = 0; i < 160'000; ++i) line += "kvmw  ";
  write_file(root_ + "/notes/long.txt", "first\n" + line + "\n");
  const auto r = search("kvmw", ripgrep_env());
  EXPECT_EQ(found(r, root_), (std::set<std::string>{"notes/long.txt:2"}));
  ASSERT_EQ(r.hits.size(), 1u);
  EXPECT_EQ(r.hits[0].title, "long.txt:2  —  " + line.substr(0, 80));
}

// A query holding a NUL finds nothing: ripgrep would be handed the text up
// to the NUL (or, for two of them, the empty pattern matching every line).
TEST_F(ContentFixture, AQueryHoldingANulFindsNothing) {
  using namespace std::string_literals;
  // Past the part checked for binary content, a NUL does not keep a file from the scan.
  write_file(root_ + "/notes/late.txt", std::string(5000, 'x') + "\nhello\0xyz\n"s);
  std::vector<ContentSearchEnv> envs = {scan_env()};
  if (have_ripgrep()) envs.push_back(ripgrep_env());
  for (const ContentSearchEnv& env : envs)
    for (const std::string& q : {"\0\0"s, "hello\0xyz"s})
      EXPECT_EQ(found(search(q, env), root_), std::set<std::string>{})
          << (env.rg_candidates.empty() ? "scan: " : "ripgrep: ") << kv::text::sanitize_utf8(q);
}

// Folders that are caches or application data on Linux stay out, also where a
// root lies inside a hidden folder; a user's folder named Library is searched.
TEST_F(ContentFixture, LinuxCachesStayOutAndUserFoldersAreSearched) {
  write_file(root_ + "/Library/books.md", "hello shelf\n");
  write_file(root_ + "/CloudStorage/c.md", "hello cloud\n");
  write_file(root_ + "/.local/share/Trash/files/t.md", "hello trash\n");
  write_file(root_ + "/.local/share/notes/n.md", "hello notes\n");
  write_file(root_ + "/.config/chromium/Default/Code Cache/js.txt", "hello cache\n");
  write_file(root_ + "/.config/chromium/Default/Preferences.json", "{\"hello\": 1}\n");
  write_file(root_ + "/snap/firefox/common/.cache/s.md", "hello snap\n");
  const std::vector<std::string> roots = {root_ + "/Library", root_ + "/CloudStorage", root_ + "/.local/share",
                                          root_ + "/.config", root_ + "/snap"};
  const std::set<std::string> want = {"Library/books.md:1", "CloudStorage/c.md:1", ".local/share/notes/n.md:1",
                                      ".config/chromium/Default/Preferences.json:1"};
  std::vector<ContentSearchEnv> envs = {scan_env()};
  if (have_ripgrep()) envs.push_back(ripgrep_env());
  for (const ContentSearchEnv& env : envs) {
    // root_ stands for the home folder, whose ~/.local the user takes back in.
    const auto rules = file_index::IgnoreRules::from_text("!.local\n", root_);
    const auto r = search_file_contents("hello", roots, rules, "/nonexistent-home", 50, 1, generation_, env);
    EXPECT_EQ(found(r, root_), want) << (env.rg_candidates.empty() ? "scan" : "ripgrep");
  }
}

namespace {

// The paths of the files and folders the file index holds of `root`.
std::set<std::string> held_by_index(const std::string& root, const file_index::IgnoreRules& rules,
                                    const std::string& home) {
  const file_index::IndexData data = file_index::build_full_index({root}, rules, true, home);
  std::vector<std::string> paths(data.entry_count());
  for (std::size_t i = 0; i < data.entry_count(); ++i) {
    const std::string name(data.names.data() + data.name_offsets[i], data.name_offsets[i + 1] - data.name_offsets[i]);
    const std::uint32_t p = data.parents[i];
    paths[i] = p == file_index::kNoParent ? name : paths[p] + "/" + name;
  }
  return {paths.begin(), paths.end()};
}

}  // namespace

// Content search leaves out the folders the file index leaves out, by the
// same rules, and no others: a folder that macOS would keep as a package,
// a system area or Xcode output is a user's own on Linux and is searched.
TEST_F(ContentFixture, SearchesWhatTheFileIndexIndexes) {
  const std::string home = root_;
  const std::vector<std::string> kept = {
      "Library/Books/b.md", "Music/Pods/p.md",           "Projects/shop.app/docs/s.md", "Documents/target/2025/g.md",
      "Documents/Carthage/c.md", "proj/DerivedData/d.md", "Projects/Tool.bundle/r.md",  "Downloads/setup.pkg/i.md"};
  const std::vector<std::string> left_out = {"proj/target/debug/deps/x.md", "proj/target/release/build/y.md",
                                             "go/pkg/mod/m.md", "anaconda3/lib/a.md", "proj/.git/o.md",
                                             "proj/__pycache__/q.md"};
  for (const auto& list : {kept, left_out})
    for (const std::string& f : list) write_file(home + "/" + f, "kvreach token\n");
  const auto rules = file_index::IgnoreRules::from_text("", home);

  // Of these files, the ones the file index holds.
  const std::set<std::string> held = held_by_index(root_, rules, home);
  std::set<std::string> indexed;
  for (const auto& list : {kept, left_out})
    for (const std::string& f : list)
      if (held.contains(root_ + "/" + f)) indexed.insert(f + ":1");
  std::set<std::string> want;
  for (const std::string& f : kept) want.insert(f + ":1");
  ASSERT_EQ(indexed, want);

  std::vector<ContentSearchEnv> envs = {scan_env()};
  if (have_ripgrep()) envs.push_back(ripgrep_env());
  for (const ContentSearchEnv& env : envs) {
    const auto r = search_file_contents("kvreach token", {root_}, rules, home, 50, 1, generation_, env);
    EXPECT_EQ(found(r, root_), want) << (env.rg_candidates.empty() ? "scan" : "ripgrep");
  }
}

// The user's rules leave out of content search what they leave out of the
// index: a "!" line keeps what it matches in both (ripgrep is not told to
// skip what such a line could take back), a rule on file names leaves no
// folder out, and a rule's text is taken literally. Searched from a root
// (or "in:" folder) that lies in a folder a rule names, the rules apply
// below it, as in the index.
TEST_F(ContentFixture, UserRulesLeaveOutWhatTheyLeaveOutOfTheIndex) {
  struct Case {
    const char* rules;
    std::vector<std::string> files;
    std::string root = {};  // the root searched, in the home folder; "": the home folder
  };
  const std::vector<Case> cases = {
      {"build\n!important/build\n", {"important/build/b.txt", "other/build/c.txt", "other/d.txt"}},
      {"build\n!build\n", {"x/build/b.txt", "x/c.txt"}},
      {"!build\nbuild\n", {"x/build/b.txt", "x/c.txt"}},
      {"*.log\n!keep.log\n", {"a/keep.log", "a/other.log", "a/n.txt"}},
      {"*.log\n!*.app.log\n", {"a/x.app.log", "a/y.log"}},
      {"*.txt\n", {"dir.txt/inner.md", "a/b.txt"}},
      {"secret\n!docs/x\n", {"secret/s.md", "docs/x/secret/s.md", "docs/y/secret/s.md"}},
      {"[ok]x\n", {"[ok]x/a.md", "ox/b.md", "kx/c.md"}},
      // A rule ripgrep cannot take as a file type (its definition ends at a ":").
      {"*.zz:q\n", {"a/x.zz:q", "a/y.txt"}},
      // A "!" line on a path keeps the built-in rules for other names.
      {"build\n!important/build\n", {"proj/node_modules/m.txt", "important/build/b.txt", "d.txt"}},
      {"!keep/node_modules\n", {"keep/node_modules/k.txt", "other/node_modules/o.txt", "d.txt"}},
      // Roots in folders that a rule or the built-in rules name.
      {"data\n", {"data/Projects/a.txt", "data/Projects/data/b.txt", "data/c.txt"}, "data/Projects"},
      {"", {".notes/a.txt", ".notes/.git/b.txt", "c.txt"}, ".notes"},
      {"", {".local/share/notes/a.txt", ".local/share/notes/node_modules/b.txt"}, ".local/share/notes"},
      {"", {"venv/docs/a.txt", "venv/docs/venv/b.txt"}, "venv/docs"},
      // A rule naming the home folder itself ("{home}": its name).
      {"{home}\n", {"a.txt", "sub/b.txt"}},
  };
  std::vector<ContentSearchEnv> envs = {scan_env()};
  if (have_ripgrep()) envs.push_back(ripgrep_env());
  int n = 0;
  for (const Case& c : cases) {
    const std::string home = tmp_ / ("home" + std::to_string(n++));
    for (const std::string& f : c.files) write_file(home + "/" + f, "kvrule token\n");
    const std::string root = c.root.empty() ? home : home + "/" + c.root;
    std::string text = c.rules;
    if (const auto at = text.find("{home}"); at != std::string::npos)
      text.replace(at, 6, std::filesystem::path(home).filename().string());
    const auto rules = file_index::IgnoreRules::from_text(text, home);
    const std::set<std::string> held = held_by_index(root, rules, home);
    std::set<std::string> want;
    for (const std::string& f : c.files)
      if (held.contains(home + "/" + f)) want.insert(f + ":1");
    ASSERT_FALSE(want.empty()) << c.rules << c.root;
    for (const ContentSearchEnv& env : envs) {
      const char* const backend = env.rg_candidates.empty() ? "scan: " : "ripgrep: ";
      const auto r = search_file_contents("kvrule token", {root}, rules, home, 50, 1, generation_, env);
      EXPECT_EQ(found(r, home), want) << backend << c.rules << c.root;
      // The same folder given as an "in:" folder.
      if (c.root.empty()) continue;
      const auto in = search_file_contents("in:~/" + c.root + " kvrule token", {tmp_ / "elsewhere"}, rules, home, 50,
                                           1, generation_, env);
      EXPECT_EQ(found(in, home), want) << backend << "in:~/" << c.root;
    }
  }
}

// A name may hold a line feed or ": ": every hit leads to the file that
// matched by its whole path, never to a relative path made of what follows
// the feed, nor to a path cut at a ":".
TEST_F(ContentFixture, NamesHoldingALineFeedOrAColonLeadToTheirOwnFiles) {
  write_file(root_ + "/a\nnotes.txt", "kvfeed token\n");
  write_file(root_ + "/x\nsub/plan.txt", "kvfeed token\n");
  write_file(root_ + "/minutes: 4:2:x.txt", "kvfeed token\n");
  std::vector<ContentSearchEnv> envs = {scan_env()};
  if (have_ripgrep()) envs.push_back(ripgrep_env());
  for (const ContentSearchEnv& env : envs) {
    const char* const backend = env.rg_candidates.empty() ? "scan" : "ripgrep";
    const auto r = search("kvfeed token", env);
    EXPECT_EQ(found(r, root_), (std::set<std::string>{"a\nnotes.txt:1", "x\nsub/plan.txt:1", "minutes: 4:2:x.txt:1"}))
        << backend;
    std::set<std::string> targets, titles;
    for (const auto& h : r.hits) {
      targets.insert(h.primary_target);
      titles.insert(h.title);
    }
    EXPECT_EQ(targets, (std::set<std::string>{root_ + "/a\nnotes.txt:1", root_ + "/x\nsub/plan.txt:1",
                                              root_ + "/minutes: 4:2:x.txt:1"}))
        << backend;
    EXPECT_EQ(titles, (std::set<std::string>{"a\nnotes.txt:1  —  kvfeed token", "plan.txt:1  —  kvfeed token",
                                             "minutes: 4:2:x.txt:1  —  kvfeed token"}))
        << backend;
  }
}

// A file whose path is not UTF-8 cannot be handed out (a hit's text must be
// UTF-8): content search leaves it out, in a folder so named too, and finds
// the rest as before.
TEST_F(ContentFixture, PathsThatAreNotUtf8AreLeftOutAndTheRestFound) {
  write_file(root_ + "/notes/caf\xE9.md", "kvbytes token\n");
  write_file(root_ + "/r\xE9sum\xE9/inner.md", "kvbytes token\n");
  write_file(root_ + "/notes/plain.md", "kvbytes token\n");
  std::vector<ContentSearchEnv> envs = {scan_env()};
  if (have_ripgrep()) envs.push_back(ripgrep_env());
  for (const ContentSearchEnv& env : envs) {
    const auto r = search("kvbytes token", env);
    EXPECT_EQ(found(r, root_), (std::set<std::string>{"notes/plain.md:1"}))
        << (env.rg_candidates.empty() ? "scan" : "ripgrep");
    for (const auto& h : r.hits) {
      EXPECT_TRUE(kv::text::is_valid_utf8(h.primary_target)) << h.primary_target;
      EXPECT_TRUE(kv::text::is_valid_utf8(h.id)) << h.id;
    }
  }
}

TEST_F(ContentFixture, AMissingRipgrepFallsBackToTheScan) {
  ContentSearchEnv env;
  env.rg_candidates = {tmp_ / "no-such-rg", root_ + "/notes"};  // missing, then a folder
  EXPECT_EQ(found(search("ext:rs hello", env), root_), (std::set<std::string>{"src/b.rs:1"}));
}

// ripgrep prints its summary whatever it finds: an end with status 2 having
// printed nothing is a search it refused (an argument it does not take), and
// the scan searches instead. Anything else is ripgrep's own answer.
TEST_F(ContentFixture, ARipgrepThatRefusesTheSearchFallsBackToTheScan) {
  struct Case {
    const char* body;
    bool scanned;
  };
  const Case cases[] = {
      {"exit 2", true},
      {"exit 1", false},
      {"echo '{\"type\":\"summary\"}'; exit 2", false},
      {"kill -9 $$", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string script = tmp_ / ("rg-" + std::to_string(n++));
    write_file(script, std::string("#!/bin/sh\n") + c.body + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    ContentSearchEnv env;
    env.rg_candidates = {script};
    EXPECT_EQ(found(search("ext:rs hello", env), root_),
              c.scanned ? std::set<std::string>{"src/b.rs:1"} : std::set<std::string>{})
        << c.body;
  }
  EXPECT_TRUE(no_child_left());
}

// An extension filter is taken literally and without case, by ripgrep as by
// the scan: the same files either way.
TEST_F(ContentFixture, ExtensionFiltersFindTheSameFilesEitherWay) {
  const std::string dir = tmp_ / "exts";
  for (const char* f : {"a.txt", "B.TXT", "c.[", "d.*", "e.md", "f.txt.md", ".txt"})
    write_file(dir + "/" + f, "kvext token\n");
  struct Case {
    std::string filter;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"ext:txt,[", {"a.txt:1", "B.TXT:1", "c.[:1"}},
      {"ext:*", {"d.*:1"}},
      {"ext:TXT", {"a.txt:1", "B.TXT:1"}},
      {"ext:a/b", {}},
      {"ext:a/b,md", {"e.md:1", "f.txt.md:1"}},
  };
  std::vector<ContentSearchEnv> envs = {scan_env()};
  if (have_ripgrep()) envs.push_back(ripgrep_env());
  for (const ContentSearchEnv& env : envs)
    for (const Case& c : cases) {
      const auto r = search_file_contents(c.filter + " kvext token", {dir}, rules_, "", 50, 1, generation_, env);
      EXPECT_EQ(found(r, dir), c.expected) << (env.rg_candidates.empty() ? "scan: " : "ripgrep: ") << c.filter;
    }
}

// ---- a ripgrep that never answers ---------------------------------------------------

namespace {

// A stand-in for ripgrep that reports its process id through a FIFO and
// then waits forever.
class SlowRipgrep {
 public:
  explicit SlowRipgrep(const TempDir& tmp) : fifo_(tmp / "pid.fifo"), script_(tmp / "rg") {
    if (::mkfifo(fifo_.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
    write_file(script_, "#!/bin/sh\necho $$ > '" + fifo_ + "'\nexec sleep 600\n");
    std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
  }
  const std::string& path() const { return script_; }
  // Blocks until the fake has started and returns its process id.
  pid_t wait_started() const {
    std::ifstream in(fifo_);
    pid_t pid = -1;
    in >> pid;
    return pid;
  }

 private:
  std::string fifo_;
  std::string script_;
};

}  // namespace

TEST_F(ContentFixture, ASlowRipgrepIsKilledAtItsDeadline) {
  SlowRipgrep fake(tmp_);
  ContentSearchEnv env;
  env.rg_candidates = {fake.path()};
  env.rg_deadline = std::chrono::milliseconds(200);
  auto running = std::async(std::launch::async, [&] { return search("hello", env); });
  const pid_t pid = fake.wait_started();
  ASSERT_GT(pid, 0);
  const ContentSearchResult r = running.get();
  EXPECT_TRUE(r.hits.empty());
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_TRUE(no_child_left());
}

TEST_F(ContentFixture, ANewerQueryEndsTheRipgrepRun) {
  SlowRipgrep fake(tmp_);
  ContentSearchEnv env;
  env.rg_candidates = {fake.path()};
  env.rg_deadline = std::chrono::hours(1);  // only the newer query can end it
  auto running = std::async(std::launch::async, [&] { return search("hello", env); });
  const pid_t pid = fake.wait_started();
  ASSERT_GT(pid, 0);
  generation_.store(2);
  EXPECT_TRUE(running.get().hits.empty());
  EXPECT_TRUE(no_child_left());
}

TEST_F(ContentFixture, AWatchdogThatCannotStartStillEndsTheChild) {
  SlowRipgrep fake(tmp_);
  ContentSearchEnv env;
  env.rg_candidates = {fake.path()};
  env.start_watchdog = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  EXPECT_THROW(search_with_ripgrep(fake.path(), "hello", {}, {root_}, rules_, "", 10, 1, generation_, env),
               std::system_error);
  EXPECT_TRUE(no_child_left());
}

// ---- through the engine ------------------------------------------------------------------

namespace {

class ContentEngineTest : public kv::test::EngineFixture {
 protected:
  // Submits query 1, whose ripgrep never answers and has no deadline to end
  // it, and waits until that ripgrep runs; returns its process id.
  pid_t start_hanging_ripgrep(const SlowRipgrep& fake, ffi::SearchEngine& engine) {
    auto env = std::make_shared<ContentSearchEnv>();
    env->rg_candidates = {fake.path()};
    env->rg_deadline = std::chrono::hours(1);
    engine.impl().content_env = env;
    auto hooks = std::make_shared<ffi::QueryHooks>();
    hooks->on_job_end = jobs_.hook();
    engine.impl().hooks = hooks;
    engine.submit_query(request(1, "in:" + tmp_.path() + " hello", SearchScope::Content));
    return fake.wait_started();
  }

  kv::test::JobCounter jobs_;
};

}  // namespace

TEST_F(ContentEngineTest, ANewerQueryIsAnsweredWhileRipgrepHangs) {
  SlowRipgrep fake(tmp_);
  auto engine = make_engine();
  ASSERT_GT(start_hanging_ripgrep(fake, *engine), 0);
  engine->submit_query(request(2, "x", SearchScope::Content));
  const auto second = front_.batch_for(2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->hits.at(0).id, "hint:content_rg");
  ASSERT_TRUE(jobs_.wait_ended(2));
  const auto batches = front_.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].query_id, 2u);
  EXPECT_TRUE(no_child_left());
}

// Releasing the engine moves the generation past every query: a ripgrep run
// that only that could end is killed, and its search ends with nothing sent.
TEST_F(ContentEngineTest, TheReleaseEndsAHangingRipgrepRun) {
  SlowRipgrep fake(tmp_);
  auto engine = make_engine();
  const pid_t pid = start_hanging_ripgrep(fake, *engine);
  ASSERT_GT(pid, 0);
  engine.reset();
  ASSERT_TRUE(jobs_.wait_ended(1));
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_TRUE(no_child_left());
  EXPECT_TRUE(front_.batches().empty());
}

TEST_F(ContentEngineTest, ContentQueryFindsFilesUnderTheRoots) {
  write_file(tmp_ / "home/docs/todo.md", "buy oat milk\n");
  auto engine = make_engine();
  auto env = std::make_shared<ContentSearchEnv>();
  env->rg_candidates = {};
  engine->impl().content_env = env;
  engine->submit_query(request(3, "  oat milk ", SearchScope::Content));
  const auto b = front_.batch_for(3);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->hits.size(), 1u);
  EXPECT_EQ(b->hits[0].id, "content:" + tmp_ / "home/docs/todo.md" + ":1");
  EXPECT_EQ(b->hits[0].subtitle, "~/docs/todo.md");
  EXPECT_EQ(b->total_matched, 1u);
}

// Roots are judged again when they are searched: one that has become a link
// into a system area since it was saved (here /proc/self/cwd, which leads
// to the working folder) is not read.
TEST_F(ContentEngineTest, ContentSearchReadsOnlyTheRootsTheRootRuleKeeps) {
  write_file(tmp_ / "work/notes.md", "purple walrus\n");
  write_file(tmp_ / "home/docs/todo.md", "purple walrus too\n");
  std::filesystem::create_directory_symlink("/proc/self/cwd", tmp_ / "cwd-link");
  const auto was = std::filesystem::current_path();
  std::filesystem::current_path(tmp_ / "work");
  auto engine = make_engine();
  auto env = std::make_shared<ContentSearchEnv>();
  env->rg_candidates = {};
  engine->impl().content_env = env;
  engine->impl().file_roots->store(
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{tmp_ / "cwd-link", tmp_ / "home/docs"}));
  engine->submit_query(request(4, "purple walrus", SearchScope::Content));
  const auto b = front_.batch_for(4);
  std::filesystem::current_path(was);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->hits.size(), 1u);
  EXPECT_EQ(b->hits[0].id, "content:" + tmp_ / "home/docs/todo.md" + ":1");
}

namespace {

// A stand-in for ripgrep that writes `output` and exits.
std::string fake_ripgrep(const TempDir& tmp, const std::string& output) {
  const std::string out = tmp / "rg-output";
  const std::string script = tmp / "rg-fake";
  write_file(out, output);
  write_file(script, "#!/bin/sh\nexec cat '" + out + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// Every hit's target is "path:line" of a file that exists and is one of `files`.
void expect_targets_among(const ContentSearchResult& r, const std::set<std::string>& files, const std::string& what) {
  for (const SearchHit& h : r.hits) {
    const std::string path = h.primary_target.substr(0, h.primary_target.rfind(':'));
    EXPECT_TRUE(files.contains(path)) << what << ": " << h.primary_target;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << what << ": " << h.primary_target;
  }
}

}  // namespace

// Whatever else the output holds, every hit is a match record's own file:
// a warning line between records, a path holding a line feed, a path given
// as bytes, a line that is not JSON or not UTF-8, a record of megabytes (a
// long line listing its every match: kept as its first bytes),
// a file gone since, each pass without merging into a neighbour.
TEST_F(ContentFixture, EveryHitOfTheOutputLeadsToItsOwnFile) {
  const std::string a = root_ + "/a.md", nl = root_ + "/x\ny: 2:1:z.md", u = root_ + "/ü.md", c = root_ + "/c.md",
                    latin = root_ + "/latin.md", after = root_ + "/after.md";
  for (const std::string& f : {a, nl, u, c, latin, after}) write_file(f, "pi\n");
  const std::string output = match_record(a, 1, "first pi\n") + "\n" +
                             root_ + "/server.log: WARNING: stopped searching binary file after match "
                                     "(found \"\\0\" byte around offset 200012)\n" +
                             match_record(nl, 2, "pi\n") + "\n" +
                             // A UTF-8 name given as bytes still names its file.
                             R"({"type":"match","data":{"path":{"bytes":")" + kv::providers::calculator::base64_encode(u) +
                             R"("},"lines":{"text":"pi"},"line_number":3}})" "\n" +
                             "{\"type\":\"match\",\"data\":{\"path\":{\"text\":\"" + a + "\xE9\"},\"lines\":{\"text\":\"pi\"}}}\n" +
                             match_record(root_ + "/caf\xE9.md", 1, "pi\n") + "\n" +
                             match_record(latin, 5, "latin \xE9 pi\n") + "\n" +
                             match_record(root_ + "/gone.md", 1, "pi\n") + "\n" +
                             match_record(c, 4, std::string(5 * 1024 * 1024, 'p')) + "\n" +
                             match_record(c, 6, "pi\n") + "\n" + match_record(c, 6, "pi\n") + "\n" +
                             match_record(after, 7, "last pi");  // no final line feed
  write_file(root_ + "/caf\xE9.md", "pi\n");
  ContentSearchEnv env;
  env.rg_candidates = {fake_ripgrep(tmp_, output)};
  const ContentSearchResult r = search("pi", env);
  std::vector<std::string> targets;
  for (const SearchHit& h : r.hits) {
    targets.push_back(h.primary_target);
    EXPECT_TRUE(kv::text::is_valid_utf8(h.title)) << h.title;
  }
  // A name that is not UTF-8 cannot be handed out and is left out, as before.
  EXPECT_EQ(targets, (std::vector<std::string>{a + ":1", nl + ":2", u + ":3", latin + ":5", c + ":4", c + ":6",
                                               after + ":7"}));
  expect_targets_among(r, {a, nl, u, c, latin, after}, "crafted");
  ASSERT_EQ(r.hits.size(), 7u);
  EXPECT_EQ(r.hits[1].title, "x\ny: 2:1:z.md:2  —  pi");
  EXPECT_NE(r.hits[3].title.find("latin \xEF\xBF\xBD pi"), std::string::npos) << r.hits[3].title;
  EXPECT_EQ(r.hits[4].title, "c.md:4  —  " + std::string(80, 'p'));
  EXPECT_EQ(r.total, 7u);
  EXPECT_TRUE(no_child_left());
}

// ripgrep prints "<path>: WARNING: stopped searching binary file after
// match" on its output when a file turns out binary after a match; with a
// few such files among plain ones, in any order ripgrep's threads write
// them, every hit still leads to the file it came from.
TEST_F(ContentFixture, BinaryFilesFoundAfterAMatchLeaveEveryHitItsOwnFile) {
  if (!have_ripgrep()) GTEST_SKIP() << "ripgrep is not installed";
  const std::string dir = tmp_ / "logs";
  std::set<std::string> files;
  for (int i = 0; i < 3; ++i) {
    const std::string f = dir + "/server" + std::to_string(i) + ".log";
    write_file(f, "kvbinary token at the start\n" + std::string(200'000, 'x') + std::string(1, '\0') + "\n");
    files.insert(f);
  }
  for (int i = 0; i < 20; ++i) {
    const std::string f = dir + "/note" + std::to_string(i) + ".txt";
    write_file(f, "kvbinary token\n");
    files.insert(f);
  }
  for (int run = 0; run < 20; ++run) {
    const ContentSearchResult r = search("in:~/logs kvbinary token", ripgrep_env(), 50, tmp_.path());
    std::set<std::string> targets;
    for (const SearchHit& h : r.hits) targets.insert(h.primary_target);
    EXPECT_EQ(targets.size(), r.hits.size()) << "run " << run;
    expect_targets_among(r, files, "run " + std::to_string(run));
    // ripgrep itself sometimes sees a file as binary before its match and
    // reports nothing of it; the plain files are always found.
    for (int i = 0; i < 20; ++i) {
      const std::string note = dir + "/note" + std::to_string(i) + ".txt:1";
      EXPECT_TRUE(targets.contains(note)) << "run " << run << ": " << note;
    }
  }
  EXPECT_TRUE(no_child_left());
}

TEST_F(ContentFixture, RipgrepInheritsNoEndOfItsOwnPipe) {
  // The fake lists each of its open descriptors and what it refers to.
  const std::string listing = tmp_ / "fds.txt";
  const std::string script = tmp_ / "rg-fds";
  write_file(script, "#!/bin/sh\nexec find /proc/self/fd/ -mindepth 1 -fprintf '" + listing + "' '%f %l\\n'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ContentSearchEnv env;
  env.rg_candidates = {script};
  (void)search("pi", env);
  std::map<std::string, std::string> targets;  // descriptor -> what it refers to
  std::ifstream in(listing);
  for (std::string fd, target; in >> fd >> target;) targets[fd] = target;
  ASSERT_TRUE(targets["1"].starts_with("pipe:")) << targets["1"];
  // Had the read end leaked, a second descriptor would refer to that pipe.
  for (const auto& [fd, target] : targets) {
    if (fd != "1") {
      EXPECT_NE(target, targets["1"]) << fd;
    }
  }
  EXPECT_TRUE(no_child_left());
}
