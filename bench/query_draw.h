// Queries a user would type, drawn from the names of the tree being
// searched: many distinct ones per class, the same for the same seed. Each
// carries the peers' form of the same question (plocate's patterns).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Query {
  std::string ours;
  std::vector<std::string> locate;  // patterns of `plocate -i` (every one must occur in the path)
  std::string basename;             // pattern of `plocate -i -b` (the name only)
};

struct QueryClass {
  const char* name;
  std::vector<Query> queries;
};

namespace detail {

inline std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The words of a name, lower-cased: runs of ASCII letters, split where the
// case turns from lower to upper ("MeetingNotes_2019.md" → "meeting",
// "notes", "md") and before the last capital of a capital run that goes on
// in lower case ("HTMLParser" → "html", "parser").
inline std::vector<std::string> letter_words(std::string_view name) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(std::move(cur));
    cur.clear();
  };
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (!upper(c) && !lower(c)) {
      flush();
      continue;
    }
    if (!cur.empty() && upper(c)) {
      const char prev = name[i - 1];
      const bool next_lower = i + 1 < name.size() && lower(name[i + 1]);
      if (lower(prev) || (upper(prev) && next_lower)) flush();
    }
    cur.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  flush();
  return out;
}

// A name made by a program (a cache entry, a version-control object): a run
// of eight or more hex digits holding both digits and letters. Its letter
// runs are no words anyone types.
inline bool looks_hashed(std::string_view name) {
  std::size_t run = 0;
  bool digit = false, letter = false;
  for (char c : name) {
    const bool d = c >= '0' && c <= '9';
    const bool l = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!d && !l) {
      run = 0;
      digit = letter = false;
      continue;
    }
    ++run;
    digit |= d;
    letter |= l;
    if (run >= 8 && digit && letter) return true;
  }
  return false;
}

// Runs of three-byte UTF-8 sequences in the CJK ideograph block.
inline std::vector<std::string> ideograph_runs(std::string_view name) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b >= 0xE4 && b <= 0xE9 && i + 2 < name.size()) {
      cur.append(name.substr(i, 3));
      i += 3;
      continue;
    }
    if (cur.size() >= 6) out.push_back(cur);
    cur.clear();
    i += (b < 0x80) ? 1 : (b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2);
  }
  if (cur.size() >= 6) out.push_back(cur);
  return out;
}

inline std::string_view name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

inline std::string_view parent_name_of(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return name_of(path.substr(0, slash));
}

inline std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= name.size() || name.size() - dot > 6) return {};
  std::string ext = lower_ascii(name.substr(dot + 1));
  for (char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  return ext;
}

}  // namespace detail

// Draws `per_class` distinct queries per class from `paths` (absolute
// paths; folders may end in "/"). `matches_nothing` decides a miss: a
// random string is kept only when it answers no hit at all.
inline std::vector<QueryClass> draw_queries(const std::vector<std::string>& paths, std::size_t per_class,
                                            std::uint64_t seed,
                                            const std::function<bool(const std::string&)>& matches_nothing) {
  using namespace detail;
  std::mt19937_64 rng(seed);
  std::vector<QueryClass> classes = {{"2-3 letters", {}}, {"word", {}},    {"two words", {}}, {"abbreviation", {}},
                                     {"ext: filter", {}}, {"in:", {}},     {"Chinese", {}},   {"miss", {}}};
  std::vector<std::set<std::string>> seen(classes.size());
  auto add = [&](std::size_t c, Query q) {
    if (classes[c].queries.size() >= per_class || !seen[c].insert(q.ours).second) return;
    classes[c].queries.push_back(std::move(q));
  };
  auto full = [&](std::size_t c) { return classes[c].queries.size() >= per_class; };
  if (paths.empty()) return classes;

  // Sample paths until every class is full or the tries run out.
  const std::size_t tries = std::max<std::size_t>(200'000, per_class * 2'000);
  for (std::size_t t = 0; t < tries; ++t) {
    bool all = true;
    for (std::size_t c = 0; c + 1 < classes.size(); ++c) all &= full(c);
    if (all) break;
    std::string_view path = paths[rng() % paths.size()];
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::string_view name = name_of(path);
    const std::vector<std::string> words = letter_words(name);
    const std::string ext = extension_of(name);
    // The name's words, without its extension ("mp3" leaves no "mp").
    const std::vector<std::string> stem_words =
        ext.empty() ? words : letter_words(name.substr(0, name.size() - ext.size() - 1));

    switch (t % 7) {
      case 0:  // 2-3 letters from inside a name
        if (!stem_words.empty()) {
          const std::string& w = stem_words[rng() % stem_words.size()];
          const std::size_t len = 2 + rng() % 2;
          if (w.size() >= len) {
            const std::string s = w.substr(rng() % (w.size() - len + 1), len);
            add(0, {s, {s}, s});
          }
        }
        break;
      case 1:  // a whole word of a name
        if (!stem_words.empty() && !looks_hashed(name)) {
          const std::string& w = stem_words[rng() % stem_words.size()];
          if (w.size() >= 4) add(1, {w, {w}, w});
        }
        break;
      case 2: {  // a word of the folder and a word of the name
        const std::vector<std::string> pw = letter_words(parent_name_of(path));
        if (!pw.empty() && !stem_words.empty()) {
          const std::string& a = pw[rng() % pw.size()];
          const std::string& b = stem_words[rng() % stem_words.size()];
          if (a.size() >= 3 && b.size() >= 3 && a != b) add(2, {a + " " + b, {a, b}, b});
        }
        break;
      }
      case 3: {  // the initials of 3-4 consecutive words of a name
        const std::size_t len = 3 + rng() % 2;
        if (stem_words.size() >= len && !looks_hashed(name)) {
          const std::size_t start = rng() % (stem_words.size() - len + 1);
          std::string a;
          for (std::size_t w = start; w < start + len; ++w) a.push_back(stem_words[w][0]);
          add(3, {a, {a}, a});
        }
        break;
      }
      case 4:  // ext: with a word of the name, or alone
        if (!ext.empty()) {
          if (!stem_words.empty() && rng() % 4 != 0) {
            const std::string& w = stem_words[rng() % stem_words.size()];
            if (w.size() >= 3) add(4, {"ext:" + ext + " " + w, {w, "." + ext}, w});
          } else {
            add(4, {"ext:" + ext, {"." + ext}, "." + ext});
          }
        }
        break;
      case 5: {  // in: a folder above, with a word of the name
        const std::string folder(parent_name_of(path));
        if (!folder.empty() && folder.find(' ') == std::string::npos && !stem_words.empty()) {
          const std::string& w = stem_words[rng() % stem_words.size()];
          if (w.size() >= 3) add(5, {"in:" + folder + " " + w, {"/" + folder + "/", w}, w});
        }
        break;
      }
      case 6: {  // two or more ideographs of a name
        const std::vector<std::string> runs = ideograph_runs(name);
        if (!runs.empty()) {
          const std::string& r = runs[rng() % runs.size()];
          const std::size_t chars = r.size() / 3;
          const std::size_t len = std::min<std::size_t>(chars, 2 + rng() % 3);
          const std::size_t start = rng() % (chars - len + 1);
          const std::string s = r.substr(start * 3, len * 3);
          add(6, {s, {s}, s});
        }
        break;
      }
    }
  }

  // Misses: random letter strings that really match nothing.
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  for (std::size_t t = 0; t < per_class * 200 && !full(7); ++t) {
    std::string s;
    const std::size_t len = 5 + rng() % 4;
    for (std::size_t i = 0; i < len; ++i) s.push_back(kLetters[rng() % 26]);
    if (seen[7].count(s) || !matches_nothing(s)) continue;
    add(7, {s, {s}, s});
  }
  return classes;
}

inline void print_queries(const std::vector<QueryClass>& classes) {
  for (const QueryClass& qc : classes) {
    std::printf("%s (%zu):", qc.name, qc.queries.size());
    for (const Query& q : qc.queries) std::printf(" [%s]", q.ours.c_str());
    std::printf("\n");
  }
}

}  // namespace bench
