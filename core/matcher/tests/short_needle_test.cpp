// score_utf8 without positions scores short needles over ASCII texts in a
// one-pass loop of its own; with positions it takes the general path, and a
// decoded text takes the scalar-value path. All three must agree exactly.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kv/matcher/matcher.h"
#include "u32.h"

namespace kv::matcher {
namespace {

// Texts in an order that reuses the matcher's buffers from longer to shorter
// and back, so stale cells of an earlier call would show.
std::vector<std::string> short_path_texts() {
  std::string long_tail = std::string(300, 'a') + "/che" + std::string(300, 'e');
  std::string repeated;
  for (int i = 0; i < 200; ++i) repeated += "che";
  // Either side of the length where the greedy pre-pass changes its search.
  const std::string at_64 = std::string(61, 'x') + "che";
  const std::string at_65 = std::string(60, 'x') + "c_h_e";
  const std::string at_63 = "Che" + std::string(60, 'e');
  return {long_tail,
          at_64,
          at_65,
          at_63,
          "CacheEntry.h",
          "cacheentry",
          "CACHE_ENTRY",
          repeated,
          "project_notes-2024.txt",
          "scheduler.cpp",
          "src/che/che.cpp",
          "/home/a/che",
          "chchchche",
          "eeeeche",
          "c h e",
          "c-h-e",
          "c\th\te",
          "abc123def",
          "a1b2c3",
          "MusicPlayer",
          "aaaaaaaaa",
          "aaaaaaaa",
          std::string(1000, 'A') + "Che",
          "Ünïcödé_che.txt",
          "über/Che",
          "café",
          "cache-entrié",  // the only non-ASCII bytes in the last 8
          "abcdefgé",
          "\xF0\x9F\x98\x80" "che",
          "",
          "x",
          "e",
          "ec"};
}

const char* const kShortPathNeedles[] = {"che", "ch",  "ce", "cE", "CE", "Che",      "e",         "c",
                                         "ee",  "eee", "a1", "12", "/c", "c/", "mp",       "ü",
                                         "ue",  "x",   "ec", "ca", "aaaaaaaa", "aaaaaaaaa", "che ent", "h e"};

// Scores `text` for `pattern` the three ways with `m`, and once more with a
// fresh matcher, and asserts that scores and positions are identical.
void expect_short_paths_agree(Matcher& m, const MatcherConfig& config, const QueryPattern& pattern,
                              const std::string& text) {
  const std::optional<std::uint32_t> one_pass = m.score_utf8(pattern, text);
  std::vector<std::uint32_t> general_pos;
  const std::optional<std::uint32_t> general = m.score_utf8(pattern, text, &general_pos);
  ASSERT_EQ(one_pass, general);

  // Scalar values, atom by atom, on a matcher that has never run.
  Matcher fresh(config);
  const std::u32string chars = test_text::u32(text);
  std::optional<std::uint32_t> decoded = 0;
  std::vector<std::uint32_t> decoded_pos;
  for (const Atom& atom : pattern.atoms) {
    std::optional<std::uint16_t> s = fresh.fuzzy_indices(chars, atom, decoded_pos);
    if (!s) {
      decoded.reset();
      break;
    }
    *decoded += *s;
    ASSERT_EQ(fresh.fuzzy_match(chars, atom), s);
  }
  ASSERT_EQ(general, decoded);
  if (decoded) {
    EXPECT_EQ(general_pos, decoded_pos);
  } else {
    EXPECT_TRUE(general_pos.empty());
  }
}

TEST(ShortNeedlePathTest, AgreesWithGeneralPathOnTrickyTexts) {
  MatcherConfig plain = MatcherConfig::path();
  MatcherConfig other = MatcherConfig::path();
  other.delimiter_chars = U"/_-";
  other.initial_char_is_delimiter = false;
  other.prefer_prefix = false;
  other.bonus_boundary_white = 5;
  MatcherConfig exact = MatcherConfig::path();
  exact.ignore_case = false;
  std::size_t matched = 0;
  for (const MatcherConfig& config : {plain, other, exact}) {
    Matcher m(config);
    for (CaseMatching cm : {CaseMatching::Smart, CaseMatching::Ignore, CaseMatching::Respect}) {
      for (const char* needle : kShortPathNeedles) {
        const QueryPattern pattern = make_pattern(needle, cm, Normalization::Smart);
        for (const std::string& text : short_path_texts()) {
          SCOPED_TRACE(std::string(needle) + " in \"" + text.substr(0, 40) + "\" (" + std::to_string(text.size()) +
                       " bytes), case mode " + std::to_string(static_cast<int>(cm)));
          ASSERT_NO_FATAL_FAILURE(expect_short_paths_agree(m, config, pattern, text));
          matched += m.score_utf8(pattern, text).has_value();
        }
      }
    }
  }
  // The table is not all misses.
  EXPECT_GT(matched, 300u);
}

TEST(ShortNeedlePathTest, AgreesWithGeneralPathOnRandomTexts) {
  Matcher m;
  const MatcherConfig config = MatcherConfig::path();
  std::mt19937 rng(20261215);
  const std::vector<std::string> pieces = {"a", "b", "c", "e", "A", "B", "C", "E", "/", "_", "-", ".",
                                           " ", "0", "1", "9", "é", "Ä"};
  const std::string needle_chars = "abceABCE01/_. ";
  for (int iter = 0; iter < 4000; ++iter) {
    std::string text;
    // Mostly ASCII, as file names are; a quarter with accented letters too.
    const bool ascii_only = rng() % 4 != 0;
    for (int i = 0, n = static_cast<int>(rng() % (iter % 10 == 0 ? 400 : 48)); i < n; ++i) {
      const std::string& p = pieces[rng() % (ascii_only ? pieces.size() - 2 : pieces.size())];
      text += p;
    }
    std::string needle;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 10); i < n; ++i)
      needle.push_back(needle_chars[rng() % needle_chars.size()]);
    const QueryPattern pattern = make_pattern(needle);
    SCOPED_TRACE("\"" + needle + "\" in \"" + text + "\"");
    ASSERT_NO_FATAL_FAILURE(expect_short_paths_agree(m, config, pattern, text));
  }
}

}  // namespace
}  // namespace kv::matcher
