// Path scope: list one folder live, filtered and ranked by the typed rest of
// the path.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kv/records.h"

namespace kv::file_index {

struct IndexSnapshot;

struct PathBrowseResult {
  std::vector<SearchHit> hits;      // final order, at most `limit`
  std::uint32_t total_matched = 0;  // entries that passed the filters
};

// "~" and "~/..." expand to `home`; the text after the last "/" filters the
// folder before it. Hit ids hash the full path with the index's lower-casing
// rule so a file has the same id here as in the file search: the snapshot's
// base header flag when an index is loaded, otherwise the case sensitivity of
// the listed folder's volume. An unreadable folder gives no hits.
PathBrowseResult search_path_browse(std::string_view query, std::string_view home, std::uint32_t limit,
                                    const IndexSnapshot* snapshot = nullptr);

// The lower-casing rule for ids as above, for a folder path.
bool path_ids_lowercased(const IndexSnapshot* snapshot, const std::string& folder);

}  // namespace kv::file_index
