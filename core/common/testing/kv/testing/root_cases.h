// The index roots every way in is tried with: each root as the user may
// write it, and whether the one root rule keeps it. The folders and links
// the cases name are made under a test's own folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kv/testing/temp_dir.h"

namespace kv::test_support {

struct RootCase {
  std::string name;
  std::string written;
  bool kept = false;
};

// Makes `dir`/docs (a folder), `dir`/notes.txt (a file), `dir`/docs-link
// (a link to docs), `dir`/cwd-link (a link to /proc/self/cwd: it resolves to
// the working folder, an ordinary folder) and `dir`/proc-link (a link to
// /proc/self), and returns the cases.
inline std::vector<RootCase> root_rule_cases(const std::string& dir) {
  std::filesystem::create_directories(dir + "/docs");
  // Enough ".." to climb from `dir` to "/" wherever the temporary folder
  // lies, by its written and by its real path; more stay at "/".
  const auto depth = [](const std::filesystem::path& p) {
    std::size_t n = 0;
    for (const auto& part : p.relative_path().lexically_normal()) n += part.empty() ? 0 : 1;
    return n;
  };
  const std::size_t climbs = std::max(depth(dir), depth(std::filesystem::canonical(dir)));
  std::string dotted = dir;
  for (std::size_t i = 0; i < climbs; ++i) dotted += "/..";
  dotted += "/proc/self";
  write_file(dir + "/notes.txt", "x");
  std::filesystem::create_directory_symlink(dir + "/docs", dir + "/docs-link");
  std::filesystem::create_directory_symlink("/proc/self/cwd", dir + "/cwd-link");
  std::filesystem::create_directory_symlink("/proc/self", dir + "/proc-link");
  return {
      {"relative", "relative/dir", false},
      {"whole disk", "/", false},
      {"proc", "/proc", false},
      {"proc self", "/proc/self", false},
      {"dotted into proc", dotted, false},
      {"link to the working folder through proc", dir + "/cwd-link", false},
      {"below a link into proc", dir + "/cwd-link/sub", false},
      {"link to proc self", dir + "/proc-link", false},
      {"a file", dir + "/notes.txt", false},
      {"not mounted yet", dir + "/media/usb-stick/photos", true},
      {"folder", dir + "/docs", true},
      {"link to a folder", dir + "/docs-link", true},
  };
}

}  // namespace kv::test_support
