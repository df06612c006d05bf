// What the engine's built-in rules leave out of a tree, in the terms of the
// peer tools (updatedb, fdfind), so that every tool does the same work.
#pragma once

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kv/file_index/ignore.h"

namespace bench {

inline std::string join(const std::vector<std::string>& v, char sep) {
  std::string out;
  for (const std::string& s : v) {
    if (!out.empty()) out.push_back(sep);
    out += s;
  }
  return out;
}

// What the engine's built-in rules leave out of a tree, in the peers' terms:
// folder names left out wherever they occur, and single folders left out by
// a rule on their path (a name that is also kept elsewhere).
struct Exclusions {
  std::vector<std::string> names, paths;
};

inline Exclusions engine_exclusions(const std::string& tree, const std::string& home) {
  const auto rules = kv::file_index::IgnoreRules::load(std::nullopt, home);
  std::set<std::string> pruned_names, kept_names;
  std::vector<std::string> pruned;
  std::vector<std::string> stack = {tree};
  while (!stack.empty()) {
    const std::string dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
      const std::string path = it->path().string();
      const std::string name = it->path().filename().string();
      if (rules.should_prune_dir(path, name)) {
        pruned_names.insert(name);
        pruned.push_back(path);
      } else {
        kept_names.insert(name);
        stack.push_back(path);
      }
    }
  }
  Exclusions ex;
  for (const std::string& n : pruned_names)
    if (!kept_names.count(n) && n.find(' ') == std::string::npos) ex.names.push_back(n);
  for (const std::string& p : pruned) {
    const std::string name = std::filesystem::path(p).filename().string();
    if (std::find(ex.names.begin(), ex.names.end(), name) == ex.names.end()) ex.paths.push_back(p);
  }
  return ex;
}

// updatedb's arguments for the same exclusions (the lists are space-separated).
inline std::vector<std::string> updatedb_exclusion_args(const Exclusions& ex) {
  return {"--prunenames", join(ex.names, ' '), "--prunepaths", join(ex.paths, ' ')};
}

}  // namespace bench
