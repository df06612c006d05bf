// Pieces of the scanner that the full scan, the watcher and the incremental
// update share inside the file index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kv/file_index/scanner.h"

namespace kv::file_index::detail {

// One folder listing with the names kept together in one buffer.
struct Listing {
  struct Item {
    std::uint32_t name_at = 0;
    std::uint32_t name_len = 0;
    std::uint32_t mtime = 0;
    bool is_dir = false;
    bool is_symlink = false;
    bool is_foreign_mount = false;  // never examined, never entered
  };
  std::string names;
  std::vector<Item> items;

  std::string_view name(const Item& i) const { return std::string_view(names).substr(i.name_at, i.name_len); }
  void clear() {
    names.clear();
    items.clear();
  }
};

// What read_dir_entries_bulk lists, into `out` (cleared first). With
// `need_times` false, entries whose type the listing already gives are not
// examined (no mtime then).
void list_dir(const std::string& dir_path, std::vector<char>& scratch, const ForeignMounts* mounts, Listing& out,
              bool need_times = true);

// A root the full scan keeps.
struct KeptRoot {
  std::string system_path;  // what is opened: the real path
  std::string scan_path;    // the resolved path of a link, else the root as given
  std::string display;      // stored as the root entry's name and path
  std::string canonical;
};

// Existing roots resolved; roots inside another root, "/" and the system
// volumes left out; in the order of the scan.
std::vector<KeptRoot> resolve_roots(const std::vector<std::string>& roots);

std::string strip_trailing_slashes(std::string s);

}  // namespace kv::file_index::detail
