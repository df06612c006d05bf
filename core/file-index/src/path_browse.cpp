#include "kv/file_index/path_browse.h"

#include <algorithm>
#include <string>
#include <utility>

#include "kv/file_index/format.h"
#include "kv/file_index/scanner.h"
#include "kv/file_index/search.h"
#include "kv/file_index/snapshot.h"
#include "kv/matcher/matcher.h"
#include "kv/text.h"

namespace kv::file_index {

namespace {

constexpr std::size_t kListingBuffer = 65536;
constexpr std::int64_t kFolderBonus = 20;
constexpr std::int64_t kFolderScore = 100;
constexpr std::int64_t kFileScore = 50;

struct Split {
  std::string folder;
  std::string partial;
};

Split split_query(std::string_view query, std::string_view home) {
  const std::string_view t = kv::text::trim(query);
  std::string path;
  if (t.starts_with("~/"))
    path = std::string(home) + "/" + std::string(t.substr(2));
  else if (t == "~")
    path = std::string(home) + "/";
  else
    path = std::string(t);

  Split s;
  if (!path.empty() && path.back() == '/') {
    s.folder = path;
  } else if (const std::size_t slash = path.rfind('/'); slash != std::string::npos) {
    s.folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    s.partial = path.substr(slash + 1);
  } else {
    s.folder = "/";
  }
  return s;
}

}  // namespace

bool path_ids_lowercased(const IndexSnapshot* snapshot, const std::string& folder) {
  if (snapshot != nullptr && snapshot->base) return snapshot->base->saved_header().lowercase_hashes();
  return path_is_case_insensitive(folder);
}

PathBrowseResult search_path_browse(std::string_view query, std::string_view home, std::uint32_t limit,
                                    const IndexSnapshot* snapshot) {
  PathBrowseResult result;
  const Split split = split_query(query, home);

  std::vector<char> buffer(kListingBuffer, '\0');
  const ForeignMounts mounts = ForeignMounts::current();
  const std::vector<DirEntryInfo> listing = read_dir_entries_bulk(split.folder, buffer, &mounts);
  if (listing.empty()) return result;

  const bool show_hidden = !split.partial.empty() && split.partial.front() == '.';
  const kv::matcher::QueryPattern pattern = kv::matcher::make_pattern(split.partial);
  const bool filtering = !pattern.text.empty();
  std::string display = kv::text::sanitize_utf8(split.folder);
  while (!display.empty() && display.back() == '/') display.pop_back();
  const bool lowercase = path_ids_lowercased(snapshot, split.folder);

  kv::matcher::MatcherConfig config = kv::matcher::MatcherConfig::path();
  config.prefer_prefix = false;
  kv::matcher::Matcher matcher(config);
  std::vector<std::uint32_t> indices;

  std::vector<std::pair<std::int64_t, SearchHit>> kept;
  kept.reserve(listing.size());
  for (const DirEntryInfo& e : listing) {
    if (!e.name.empty() && e.name.front() == '.' && !show_hidden) continue;
    // Names on disk may be decomposed; the typed name is composed. The
    // composed name is matched and shown, the name on disk forms the path.
    const std::string name = kv::text::nfc(e.name);
    std::int64_t score = 0;
    std::vector<MatchRange> highlights;
    if (filtering) {
      indices.clear();
      const auto s = matcher.score_utf8(pattern, name, &indices);
      if (!s) continue;
      score = static_cast<std::int64_t>(*s) + (e.is_dir ? kFolderBonus : 0);
      highlights = kv::matcher::pinyin::char_indices_to_utf16_ranges(name, indices);
    } else {
      score = e.is_dir ? kFolderScore : kFileScore;
    }
    std::string full = display.empty() ? "/" + e.name : display + "/" + e.name;
    const std::string ext = e.is_dir ? std::string() : extension_of(name);

    SearchHit hit;
    if (e.raw_name != e.name) {
      // Not UTF-8 on disk: shown with U+FFFD, opened by its own bytes.
      std::string disk = split.folder;
      while (disk.size() > 1 && disk.back() == '/') disk.pop_back();
      disk = join_path(disk, e.raw_name);
      hit.id = file_hit_id(disk_path_hash(disk));
      hit.original_path = kv::fs::escaped_path_bytes(disk);
    } else {
      hit.id = file_hit_id(name_hash(full, lowercase));
    }
    hit.kind = e.is_dir ? HitKind::Directory : HitKind::File;
    hit.title = name;
    hit.subtitle = tilde_path(full, home);
    hit.title_highlights = std::move(highlights);
    // On Linux a folder named like an application bundle is still a folder.
    hit.icon_key = IconKey::file_path(full, e.is_dir ? std::string("public.folder") : ext);
    hit.primary_target = std::move(full);
    hit.is_running = false;
    hit.is_dataless_icloud = e.is_dataless;
    kept.emplace_back(score, std::move(hit));
  }

  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second.title < b.second.title;
  });
  result.total_matched = kept.size() > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(kept.size());
  const std::size_t n = std::min<std::size_t>(limit, kept.size());
  result.hits.reserve(n);
  for (std::size_t i = 0; i < n; ++i) result.hits.push_back(std::move(kept[i].second));
  return result;
}

}  // namespace kv::file_index
