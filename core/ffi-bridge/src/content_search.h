// Full-text search of local files for the Content scope: ripgrep as a child
// process under a watchdog, or an in-process scan when ripgrep is missing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kv/file_index/ignore.h"
#include "kv/records.h"
#include "ripgrep_json.h"

namespace kv::providers::content {

// Where ripgrep is looked for, the time limits, and how the watchdog thread
// is started. Tests point these at fakes.
struct ContentSearchEnv {
  std::vector<std::string> rg_candidates{"/opt/homebrew/bin/rg", "/usr/local/bin/rg", "/usr/bin/rg"};
  std::chrono::milliseconds rg_deadline{1400};
  std::chrono::milliseconds scan_deadline{1200};
  // Empty: a plain std::thread.
  std::function<std::thread(std::function<void()>)> start_watchdog;

  static const ContentSearchEnv& standard();
};

struct ContentQuery {
  std::string search_text;              // the remaining words joined with single spaces
  std::vector<std::string> extensions;  // lower-case, no leading dots
  std::optional<std::string> folder;    // from the last "in:" token
  bool operator==(const ContentQuery&) const = default;
};

ContentQuery parse_content_query(std::string_view query);

struct ContentSearchResult {
  std::vector<SearchHit> hits;
  std::uint32_t total = 0;
};

// The folders to search: the "in:" folder when it names a directory, else
// the usable roots (the home folder split into its unprotected subfolders
// when access is limited), one per real folder and none inside another.
std::vector<std::string> resolve_search_folders(const std::optional<std::string>& folder_filter,
                                                const std::vector<std::string>& roots, std::string_view home,
                                                bool has_fda);

// The whole search; never fails on a file-system problem (fewer hits).
ContentSearchResult search_file_contents(std::string_view query, const std::vector<std::string>& roots,
                                         const file_index::IgnoreRules& rules, std::string_view home,
                                         std::uint32_t limit, std::uint64_t query_id,
                                         const std::atomic<std::uint64_t>& generation,
                                         const ContentSearchEnv& env = ContentSearchEnv::standard());

// ripgrep's arguments after the program path.
std::vector<std::string> ripgrep_arguments(std::string_view search_text, const std::vector<std::string>& extensions,
                                           const std::vector<std::string>& folders,
                                           const file_index::IgnoreRules& rules);

// Runs ripgrep; nothing when it cannot be started or its output cannot be
// read. Throws std::system_error when the watchdog cannot be started, after
// killing and reaping the child.
std::optional<ContentSearchResult> search_with_ripgrep(const std::string& rg_path, std::string_view search_text,
                                                       const std::vector<std::string>& extensions,
                                                       const std::vector<std::string>& folders,
                                                       const file_index::IgnoreRules& rules, std::string_view home,
                                                       std::uint32_t limit, std::uint64_t query_id,
                                                       const std::atomic<std::uint64_t>& generation,
                                                       const ContentSearchEnv& env);

// The in-process scan: at most one hit per file.
ContentSearchResult scan_in_process(std::string_view search_text, const std::vector<std::string>& extensions,
                                    const std::vector<std::string>& folders, const file_index::IgnoreRules& rules,
                                    std::string_view home, bool has_fda, std::uint32_t limit,
                                    std::uint64_t query_id, const std::atomic<std::uint64_t>& generation,
                                    std::chrono::milliseconds deadline);

// One hit for a matching line; `line_text` is already trimmed.
SearchHit content_match_to_hit(std::string_view path, std::uint32_t line_number, std::string_view line_text,
                               std::string_view search_text, std::string_view home);

}  // namespace kv::providers::content
