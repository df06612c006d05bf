// What the scans of one chunk share: the per-call scratch (matcher, path
// filter), the kind and extension test, and the scans themselves.
//
//   search_scan.cpp           chunk scheduling: scan_chunks and the top lists
//   search_scan_ordinary.cpp  the scan of an ordinary needle over entries
//   search_scan_cjk.cpp       the scan of a needle with Chinese characters
//   search_candidates.h       the candidate scan over the mask column and pairs
//   search_path_filter.h      the path filter and its per-folder words
//   search_keys.h             keys, bonuses and the letter-starts key table
//   search_folder_words.cpp   folder ranges of words, "in:" and split terms
#pragma once

#include "search_internal.h"
#include "search_keys.h"
#include "search_path_filter.h"

namespace kv::file_index::search_internal {

inline Matcher& thread_matcher() {
  thread_local Matcher matcher{file_matcher_config()};
  return matcher;
}

// What one call of scan_chunks keeps for all its chunks.
struct Scratch {
  Scratch(const Ctx& c) : path(c.cols, c.p) {
    if (c.words != nullptr) ranged.emplace(c.cols, c.p, *c.words);
  }
  // Built once per thread: a query makes a Scratch per task, and the
  // matcher's tables cost more than many of those tasks.
  Matcher& matcher = thread_matcher();
  PathFilter path;
  std::optional<RangedWords> ranged;
  std::string name_buf;

  bool pass(std::uint32_t e, std::string_view name) {
    if (ranged)
      if (const std::optional<bool> r = ranged->pass(e, name)) return *r;
    return path.pass(e, name);
  }
};

// One of the facts' ascending lists of entries (names not UTF-8, not
// stored composed, that may fold), asked in ascending order: a cursor that
// only moves forward, so that a chunk costs one search, not one per entry.
struct Listed {
  const std::vector<std::uint32_t>& v;
  std::size_t at;
  bool holds(std::uint32_t e) {
    while (at < v.size() && v[at] < e) ++at;
    return at < v.size() && v[at] == e;
  }
};

inline Listed listed_from(const std::vector<std::uint32_t>& v, std::uint32_t begin) {
  return Listed{v, static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), begin) - v.begin())};
}

static inline __attribute__((always_inline)) bool kind_and_ext_pass(const Ctx& c, std::uint32_t e, std::uint8_t flags) {
  const bool dir = (flags & kFlagDir) != 0;
  if ((c.p.q.dirs_only && !dir) || (c.p.q.files_only && dir)) return false;
  if (!c.ext_ids.empty()) {
    const std::uint16_t id = c.cols.ext_id(e);
    if (std::find(c.ext_ids.begin(), c.ext_ids.end(), id) == c.ext_ids.end()) return false;
  }
  return true;
}

static inline std::optional<std::uint32_t> score_atoms(Matcher& m, const QueryPattern& pattern, std::string_view text) {
  return m.score_utf8(pattern, text, nullptr);
}

// The scan of entries [begin, end) for a needle without Chinese characters.
void scan_ordinary(const Ctx& c, std::uint32_t begin, std::uint32_t end, ChunkOut& out, Scratch& scratch);
// The scan of pinyin-list positions [begin, end) for a needle with Chinese characters.
void scan_cjk(const Ctx& c, std::uint32_t begin, std::uint32_t end, ChunkOut& out, Scratch& scratch);

}  // namespace kv::file_index::search_internal
