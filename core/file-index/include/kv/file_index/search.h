// File-name search over the published index snapshot, and the helpers the
// path browser and the recent-entries listing share with it.
#pragma once

#include "kv/fs.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "kv/ranking.h"
#include "kv/records.h"

namespace kv::file_index {

struct IndexSnapshot;

struct FileSearchResult {
  std::vector<SearchHit> hits;      // final order
  std::uint32_t total_matched = 0;  // saturates at UINT32_MAX
};

// Ranked File-scope search. Chunks of the base index run in `pool`; a chunk
// that starts after `current_generation` moved away from `generation`
// contributes nothing. Never fails: a missing or unloadable base leaves the
// overlay alone to search.
FileSearchResult search_files(tbb::task_arena& pool, const IndexSnapshot& snapshot, std::string_view query,
                              std::uint32_t limit, bool include_debug_score, const RankingState& ranking,
                              std::int64_t now, std::string_view home, std::uint64_t generation,
                              const std::atomic<std::uint64_t>& current_generation);

// Subtitle form of a path ("~" only at a path-component boundary).
using kv::fs::tilde_path;

// The path filter: every term occurs in the path (directly, or for a non-ASCII
// term in the pinyin of its Chinese components), no excluded term does.
// `excluded` holds lower-cased terms.
bool match_candidate(std::string_view text, const std::vector<std::string>& terms,
                     const std::vector<std::string>& excluded);

// The pinyin text the path filter searches for ASCII terms: for every path
// component with Chinese characters, its initials, full spelling and the
// alternative spellings present, each followed by a space.
std::string pinyin_text_of(std::string_view path);

// Ordered-letters test: text A-Z folded, needle bytes compared as they are.
bool is_ascii_subsequence(std::string_view text, std::string_view needle);

// The same test prepared for one needle, taking sixteen bytes of the text at
// a time: a text of up to 64 bytes is folded and compared in four vector
// steps per needle byte at most.
class OrderedLetters {
 public:
  OrderedLetters() = default;
  explicit OrderedLetters(std::string_view needle) : needle_(needle) {}
  // is_ascii_subsequence(text, needle). `readable`: how many bytes from
  // text.data() may be read (the vector steps read up to 64).
  bool test(std::string_view text, std::size_t readable) const;

 private:
  std::string needle_;
};

// Upper bound of the file matcher's score for an ASCII needle matched without
// regard to case in an ASCII text: the matcher's recurrence over the text's
// letters in order, loosened only where that keeps it above the matcher's
// score. The scan uses it to skip scoring matches that cannot enter a full
// top list.
class AsciiScoreBound {
 public:
  // `needle_lower`: ASCII, lower-case, at most 32 bytes (otherwise no bound).
  explicit AsciiScoreBound(std::string_view needle_lower);
  bool usable() const { return m_ > 0; }
  // Bound for `text` (ASCII bytes); 0 when the needle letters are not all present.
  std::uint32_t bound(std::string_view text) const;

 private:
  std::uint32_t pos_[256] = {};  // needle positions of each byte (either case)
  std::uint32_t m_ = 0;
};

// ---------------------------------------------------------------------------
// Selection records, exposed for tests of the bounded selections.

struct ScanCandidate {
  std::int32_t key = 0;
  std::uint32_t raw_score = 0;
  std::uint32_t entry = 0;
  bool via_pinyin = false;
  bool operator==(const ScanCandidate&) const = default;
};

struct RankedFileHit {
  std::string path;
  std::string name;
  std::string ext;
  std::vector<MatchRange> title_highlights;
  double score = 0.0;
  ScoreBreakdown breakdown;
  std::uint64_t path_hash = 0;
  bool is_dir = false;
  bool is_dataless = false;
};

// Bounded selections: keep the `capacity` best records; the kept set does not
// depend on arrival order. Candidates: higher key, then smaller entry. Hits:
// higher score, then smaller path hash. The vectors are heaps (worst on top).
void push_top_k(std::vector<ScanCandidate>& heap, const ScanCandidate& candidate, std::size_t capacity);
void push_top_hits(std::vector<RankedFileHit>& heap, RankedFileHit record, std::size_t capacity);
bool candidate_better(const ScanCandidate& a, const ScanCandidate& b);
bool hit_better(const RankedFileHit& a, const RankedFileHit& b);

// "file:" + 16 lower-case hex digits.
std::string file_hit_id(std::uint64_t path_hash);

}  // namespace kv::file_index
